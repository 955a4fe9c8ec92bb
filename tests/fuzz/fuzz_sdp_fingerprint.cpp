// The SDP fingerprint and ICE username readers and the secret normalisation on arbitrary text.
#include "basis/normierung.hpp"
#include "quandel/zugang/pake.hpp"
#include "quandel/zugang/zugang.hpp"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* daten, std::size_t laenge) {
  const std::string_view text(reinterpret_cast<const char*>(daten), laenge);
  (void)quandel::pake::sdp_fingerprint(text);
  (void)quandel::pake::sdp_ice_ufrag(text);
  (void)basis::normierung::normiere_sitzungspasswort(text);
  (void)basis::normierung::normiere_festes_passwort(text);
  (void)quandel::zugang::parse_zugang_art(text);
  (void)quandel::zugang::art_aus_identitaet(text);
  (void)quandel::zugang::hex_dekodieren(text);
  return 0;
}
