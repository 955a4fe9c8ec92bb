// The relay normalises every number a client writes (registration and "to"), and the bounds per
// network read every peer's address: neither may read past its input. A number that passes is nine
// ASCII digits, the digits of the input in order, and passes again unchanged; a network is stable.
#include "basis/netzbereich.hpp"
#include "basis/normierung.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* daten, std::size_t laenge) {
  const std::string_view text(reinterpret_cast<const char*>(daten), laenge);
  if (const auto nummer = basis::normierung::geraetenummer(text)) {
    if (nummer->size() != 9 ||
        !std::all_of(nummer->begin(), nummer->end(), [](char c) { return c >= '0' && c <= '9'; }))
      std::abort();
    std::string ziffern;
    std::copy_if(text.begin(), text.end(), std::back_inserter(ziffern), [](char c) { return c >= '0' && c <= '9'; });
    if (ziffern != *nummer || basis::normierung::geraetenummer(*nummer) != nummer) std::abort();
  }
  // A text that is no address is its own network; an address's network names itself again (its
  // first address is in it).
  const auto adresse = basis::netzbereich::ohne_port(text);
  const auto netz = basis::netzbereich::von(adresse);
  if (netz != adresse) {
    const auto schraegstrich = netz.rfind('/');
    if (schraegstrich == std::string::npos ||
        basis::netzbereich::von(std::string_view(netz).substr(0, schraegstrich)) != netz)
      std::abort();
  }
  return 0;
}
