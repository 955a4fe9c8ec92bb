/*
 * Scales, converts, stamps and hashes raw BGRA and NV12 pictures in buffers that belong to the
 * caller. Most pixel work goes to the px_ functions, usually after passt has compared the buffer
 * with the claimed size and stride. A capture time can be drawn as a strip of light and dark
 * blocks at the top of a picture and read back from the luma plane. Writer, reader and hash share
 * the PX_STRIP_ constants, so a change to the strip's layout concerns all of them.
 */
#include "quandel/media/frame.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "pixel.h"

namespace quandel::media::frame {
namespace {

// White and black of video-range luma. Both lie far from the reader's threshold of 128, so a bit
// survives the small shifts that lossy coding brings.
constexpr std::uint8_t kLumaEins = 235;
constexpr std::uint8_t kLumaNull = 16;

// Whether a buffer holds rows of `bytes_per_row` bytes, `hoehe` of them `stride` apart.
Ergebnis<void> passt(std::size_t groesse, std::uint64_t bytes_per_row, std::uint32_t hoehe, std::uint64_t stride,
                     const char* was) {
  // An empty picture fits any buffer. This must come first, since hoehe - 1 would wrap around for
  // a height of 0.
  if (hoehe == 0 || bytes_per_row == 0) return {};
  // The last row needs only its own bytes, not a full stride: 3 rows of 8 bytes, 16 apart, need 2
  // * 16 + 8 = 40 bytes, not 48.
  if (stride < bytes_per_row || (hoehe - 1) * stride + bytes_per_row > groesse)
    return Fehler{
        fmt::format("{}: Puffer zu klein", was),
        fmt::format("{} Bytes für {} Zeilen zu {} Bytes im Abstand {}", groesse, hoehe, bytes_per_row, stride)};
  return {};
}

}  // namespace

std::uint32_t thread_anzahl() { return px_thread_count(); }

Ergebnis<void> scale_bgra(std::span<const std::uint8_t> quelle, std::uint32_t qb, std::uint32_t qh,
                          std::uint32_t q_stride, std::span<std::uint8_t> ziel, std::uint32_t zb, std::uint32_t zh,
                          std::uint32_t z_stride) {
  // An empty target is a success with nothing to do, and the source is not even checked.
  if (zb == 0 || zh == 0) return {};
  if (auto ok = passt(quelle.size(), std::uint64_t{qb} * 4, qh, q_stride, "Skalieren (Quelle)"); !ok) return ok;
  if (auto ok = passt(ziel.size(), std::uint64_t{zb} * 4, zh, z_stride, "Skalieren (Ziel)"); !ok) return ok;
  px_scale_bgra(quelle.data(), qb, qh, q_stride, ziel.data(), zb, zh, z_stride, thread_anzahl());
  return {};
}

Ergebnis<void> bgra_to_nv12(std::span<const std::uint8_t> quelle, std::uint32_t breite, std::uint32_t hoehe,
                            std::uint32_t q_stride, std::span<std::uint8_t> ziel) {
  if (breite == 0 || hoehe == 0) return {};
  if (auto ok = passt(quelle.size(), std::uint64_t{breite} * 4, hoehe, q_stride, "NV12 (Quelle)"); !ok) return ok;
  // The target is tightly packed: the luma plane, then interleaved chroma at half the height, both
  // with breite as stride. 1920x1080 needs 2,073,600 + 1,036,800 = 3,110,400 bytes.
  const std::uint64_t luma = std::uint64_t{breite} * hoehe;
  if (ziel.size() < luma + std::uint64_t{breite} * (hoehe / 2))
    return Fehler{"NV12 (Ziel): Puffer zu klein", fmt::format("{} Bytes", ziel.size())};
  px_bgra_to_nv12(quelle.data(), breite, hoehe, q_stride, ziel.data(), breite, ziel.data() + luma, breite,
                  thread_anzahl());
  return {};
}

void nv12_zu_bgra(std::span<const std::uint8_t> quelle, std::uint32_t qb, std::uint32_t qh, std::uint32_t luma_stride,
                  std::size_t chroma_offset, std::span<std::uint8_t> ziel, std::uint32_t zb, std::uint32_t zh,
                  std::uint32_t z_stride) {
  // No check happens on this side; both buffer sizes go along with the pointers.
  px_nv12_to_bgra(quelle.data(), quelle.size(), qb, qh, luma_stride, chroma_offset, ziel.data(), ziel.size(), zb, zh,
                  z_stride);
}

Ergebnis<void> synthetic_bgra(std::span<std::uint8_t> ziel, std::uint32_t breite, std::uint32_t hoehe,
                              std::uint32_t stride, std::uint64_t n) {
  if (auto ok = passt(ziel.size(), std::uint64_t{breite} * 4, hoehe, stride, "Testbild"); !ok) return ok;
  px_synthetic_bgra(ziel.data(), breite, hoehe, stride, n);
  return {};
}

Ergebnis<void> embed_timestamp(std::span<std::uint8_t> bgra, std::uint32_t stride, std::uint64_t zeit) {
  // Only the strip's own area has to fit, not a whole picture. A buffer too small for it is an
  // error here, while embed_timestamp_nv12 silently leaves such a picture unstamped.
  if (auto ok = passt(bgra.size(), std::uint64_t{PX_STRIP_WIDTH} * 4, PX_STRIP_BLOCK, stride, "Messbalken"); !ok)
    return ok;
  px_stamp_strip_bgra(bgra.data(), stride, zeit);
  return {};
}

void embed_timestamp_nv12(std::span<std::uint8_t> nv12, std::uint32_t breite, std::uint32_t hoehe, std::uint64_t zeit) {
  const std::uint64_t luma = std::uint64_t{breite} * hoehe;
  if (breite < PX_STRIP_WIDTH || hoehe < PX_STRIP_BLOCK || nv12.size() < luma + std::uint64_t{breite} * (hoehe / 2))
    return;
  for (std::uint32_t y = 0; y < PX_STRIP_BLOCK; ++y)
    for (std::uint32_t i = 0; i < PX_STRIP_BITS; ++i) {
      // The highest bit goes into the leftmost block; read_timestamp_nv12_stride shifts the bits
      // in again in the same order.
      const bool eins = ((zeit >> (PX_STRIP_BITS - 1 - i)) & 1) != 0;
      std::uint8_t* block = nv12.data() + std::size_t{y} * breite + std::size_t{PX_STRIP_BLOCK} * i;
      std::fill(block, block + PX_STRIP_BLOCK, eins ? kLumaEins : kLumaNull);
    }
  // The chroma under the strip is set to 128, which is neutral, so that the blocks are pure grey.
  // Chroma has half as many rows as luma but equally long ones, because its two components
  // alternate.
  for (std::uint32_t y = 0; y < PX_STRIP_BLOCK / 2; ++y) {
    const std::size_t anfang = luma + std::size_t{y} * breite;
    if (anfang >= nv12.size()) break;
    const std::size_t ende = std::min(nv12.size(), anfang + PX_STRIP_WIDTH);
    std::fill(nv12.begin() + static_cast<std::ptrdiff_t>(anfang), nv12.begin() + static_cast<std::ptrdiff_t>(ende),
              std::uint8_t{128});
  }
}

std::uint64_t read_timestamp_nv12_stride(std::span<const std::uint8_t> nv12, std::uint32_t stride) {
  // Samples the middle row of the strip, and below the middle column of each block, where blurring
  // at the block edges matters least. The result 0 also stands for a stride or buffer too small to
  // hold the strip.
  const std::size_t zeile = std::size_t{PX_STRIP_BLOCK / 2} * stride;
  if (stride < PX_STRIP_WIDTH || nv12.size() < zeile + PX_STRIP_WIDTH) return 0;
  std::uint64_t wert = 0;
  for (std::uint32_t i = 0; i < PX_STRIP_BITS; ++i)
    wert = (wert << 1) | (nv12[zeile + PX_STRIP_BLOCK * i + PX_STRIP_BLOCK / 2] > 128 ? 1u : 0u);
  return wert;
}

std::uint64_t read_timestamp_nv12(std::span<const std::uint8_t> nv12, std::uint32_t breite) {
  return read_timestamp_nv12_stride(nv12, breite);
}

// Hashes every second pixel of every second row, starting below the strip, so that a changing
// capture time alone does not make two pictures differ. A picture no taller than the strip gives
// the bare start value, and a short buffer ends the hash at the last row that fits.
std::uint64_t content_hash_nv12(std::span<const std::uint8_t> luma, std::uint32_t breite, std::uint32_t hoehe,
                                std::uint32_t stride) {
  std::uint64_t hash = PX_HASH_START;
  if (hoehe <= PX_STRIP_BLOCK || stride < breite || breite == 0) return hash;
  for (std::uint32_t y = PX_STRIP_BLOCK; y < hoehe; y += 2) {
    const std::size_t anfang = std::size_t{y} * stride;
    if (anfang + breite > luma.size()) break;
    for (std::uint32_t x = 0; x < breite; x += 2) hash = (hash ^ luma[anfang + x]) * PX_HASH_PRIME;
  }
  return hash;
}

}  // namespace quandel::media::frame
