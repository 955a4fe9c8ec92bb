// Any bytes as a data-channel text and as a binary chunk frame: a message, a frame or an error;
// what was read is written and read back unchanged.
#include "quandel/daten/daten_msg.hpp"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace daten = quandel::daten;
  auto m = daten::lesen(std::string_view(reinterpret_cast<const char*>(data), size));
  if (m) {
    auto back = daten::lesen(daten::schreiben(*m));
    if (!back || *back != *m) std::abort();
    if (const auto* t = std::get_if<daten::Text>(&m->wert)) {
      daten::TextSammler sammler;
      sammler.teil(t->x, t->p, t->g);
    }
  }
  auto r = daten::rahmen_lesen(std::span<const std::uint8_t>(data, size));
  if (r && daten::rahmen_schreiben(r->id, r->index, r->nutzdaten) != std::vector<std::uint8_t>(data, data + size))
    std::abort();
  return 0;
}
