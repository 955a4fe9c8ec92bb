// The WebSocket URL reader takes text from the settings: it must never read out of bounds.
#include "signalisierung/ws_url.hpp"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* daten, std::size_t laenge) {
  const auto url = quandel::ws::url_lesen(std::string_view(reinterpret_cast<const char*>(daten), laenge));
  if (url) (void)url->port_oder_standard();
  return 0;
}
