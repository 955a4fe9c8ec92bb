// Any bytes as a signalling text: a Signal or an error text; what was read is written and read
// back unchanged, and its payload conversions never crash.
#include "quandel/signalisierung/signal.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace sig = quandel::signal;
  auto s = sig::lesen(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!s) return 0;
  auto back = sig::lesen(sig::schreiben(*s));
  if (!back || *back != *s) std::abort();
  std::visit(
      [](const auto& v) {
        if constexpr (requires { v.payload; }) {
          auto d = sig::beschreibung_aus_wert(v.payload);
          if (d && sig::beschreibung_aus_wert(sig::als_wert(*d)).value() != *d) std::abort();
          auto c = sig::kandidat_aus_wert(v.payload);
          if (c && sig::kandidat_aus_wert(sig::als_wert(*c)).value() != *c) std::abort();
        }
      },
      s->wert);
  return 0;
}
