// The certificate file reader (PEM blocks, PKCS#8 key, DER certificate) on arbitrary text.
#include "zugang/sicherheit.hpp"

#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* daten, std::size_t laenge) {
  (void)quandel::sicherheit::Zertifikat::aus_text(std::string_view(reinterpret_cast<const char*>(daten), laenge));
  return 0;
}
