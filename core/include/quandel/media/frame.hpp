#pragma once
// Pictures held in memory: BGRA scaling, BGRA to NV12 and back, the test pattern, the
// capture-time strip and the NV12 content hash. BGRA is 4 bytes per pixel (B, G, R, A); NV12 is a
// luma plane followed by an interleaved Cb/Cr plane of half the rows; colours BT.709, limited
// range. Buffers too small for the sizes given are refused with an error and left untouched.

#include <cstddef>
#include <cstdint>
#include <span>

#include "quandel/fehler.hpp"

namespace quandel::media::frame {

// Threads the large-picture routines split their rows over: the machine's parallelism.
std::uint32_t thread_anzahl();

// Aspect-fitted bilinear scaling with opaque black bars.
Ergebnis<void> scale_bgra(std::span<const std::uint8_t> quelle, std::uint32_t qb, std::uint32_t qh,
                          std::uint32_t q_stride, std::span<std::uint8_t> ziel, std::uint32_t zb, std::uint32_t zh,
                          std::uint32_t z_stride);

// BGRA to NV12 with rows width bytes apart; the destination holds width x height + width x
// (height / 2) bytes.
Ergebnis<void> bgra_to_nv12(std::span<const std::uint8_t> quelle, std::uint32_t breite, std::uint32_t hoehe,
                            std::uint32_t q_stride, std::span<std::uint8_t> ziel);

// NV12 (chroma plane at chroma_offset) to BGRA with nearest-neighbour scaling; bytes outside the
// source read as black, pixels outside the destination are skipped.
void nv12_zu_bgra(std::span<const std::uint8_t> quelle, std::uint32_t qb, std::uint32_t qh, std::uint32_t luma_stride,
                  std::size_t chroma_offset, std::span<std::uint8_t> ziel, std::uint32_t zb, std::uint32_t zh,
                  std::uint32_t z_stride);

// The test pattern of frame n: B = n + x, G = n + y, R = 2n + x + y, A = 255, modulo 256.
Ergebnis<void> synthetic_bgra(std::span<std::uint8_t> ziel, std::uint32_t breite, std::uint32_t hoehe,
                              std::uint32_t stride, std::uint64_t n);

// Stamps the strip into a BGRA picture at least 1536 pixels wide and 24 rows high.
Ergebnis<void> embed_timestamp(std::span<std::uint8_t> bgra, std::uint32_t stride, std::uint64_t zeit);

// Stamps the strip into NV12 (luma 235 for a 1, 16 for a 0, neutral chroma beneath) when the
// picture is at least 1536 x 24 and the buffer holds it.
void embed_timestamp_nv12(std::span<std::uint8_t> nv12, std::uint32_t breite, std::uint32_t hoehe, std::uint64_t zeit);
// The strip value of an NV12 picture; 0 when there is none.
std::uint64_t read_timestamp_nv12(std::span<const std::uint8_t> nv12, std::uint32_t breite);
std::uint64_t read_timestamp_nv12_stride(std::span<const std::uint8_t> nv12, std::uint32_t stride);

// FNV-1a over the luma of every second pixel of every second row from row 24 on.
std::uint64_t content_hash_nv12(std::span<const std::uint8_t> luma, std::uint32_t breite, std::uint32_t hoehe,
                                std::uint32_t stride);

}  // namespace quandel::media::frame
