// The relay reads a registration's key and proof from any client: the hex and DER readers must
// never read past their input, and only the key's own signature over challenge and number passes.
#include "basis/openssl.hpp"
#include "quandel/signalisierung/anmeldenachweis.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// The input's next part up to a line feed (the rest when there is none).
std::string_view teil(std::string_view& rest) {
  const auto ende = rest.find('\n');
  const auto t = rest.substr(0, ende);
  rest = ende == std::string_view::npos ? std::string_view{} : rest.substr(ende + 1);
  return t;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* daten, std::size_t laenge) {
  using namespace quandel::anmeldenachweis;
  std::string_view rest(reinterpret_cast<const char*>(daten), laenge);
  const auto schluessel = teil(rest), nachweis = teil(rest), herausforderung = teil(rest), nummer = rest;
  (void)pruefen(schluessel, nachweis, herausforderung, nummer);

  // With a real key: its signature passes for exactly what it signed.
  static const basis::PkeyGriff geraet(EVP_EC_gen("P-256"));
  static const std::string eigener = schluessel_hex(geraet.get()).value();
  const auto unterschrift = unterschreiben(geraet.get(), herausforderung, nummer);
  if (!unterschrift || !pruefen(eigener, *unterschrift, herausforderung, nummer)) std::abort();
  if (pruefen(eigener, *unterschrift, nachweis, nummer) != (nachweis == herausforderung)) std::abort();
  return 0;
}
