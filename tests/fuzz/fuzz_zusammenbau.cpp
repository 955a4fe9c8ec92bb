// Any bytes as a run of chunk frames into one reception, and as an announced file name: counts
// stay consistent and a cleaned name is never a path, never empty and never over 120 bytes.
#include "daten/name.hpp"
#include "quandel/daten/daten_msg.hpp"
#include "quandel/daten/zusammenbau.hpp"

#include <cstdlib>
#include <span>
#include <string_view>

namespace daten = quandel::daten;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto name = daten::name::entschaerfen_mit(text, 1);
  if (name.empty() || name.size() > daten::name::max_bytes || name.find_first_of("/\\") != std::string::npos)
    std::abort();

  auto z = daten::Zusammenbau::neu(1, name, size, 64).value();
  std::span<const std::uint8_t> rest(data, size);
  std::uint64_t bytes = 0;
  std::uint32_t frames = 0;
  // Frames of the length given by the first byte, until the input runs out.
  while (!rest.empty()) {
    const std::size_t n = std::min<std::size_t>(rest.size(), 1 + rest[0] % 32);
    auto r = daten::rahmen_lesen(rest.first(n));
    rest = rest.subspan(n);
    if (!r) continue;
    z.chunk(r->index, r->nutzdaten);
    bytes += r->nutzdaten.size();
    ++frames;
  }
  if (z.bytes() != bytes || z.chunks() != frames) std::abort();
  const auto e = std::move(z).abschluss(daten::sha256_hex(text), frames);
  if (e.gleich && e.bytes != size) std::abort();
  return 0;
}
