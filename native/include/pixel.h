#pragma once
/* Pixel routines of the media path: BGRA scaling, BGRA to NV12, NV12 to BGRA, the generated test
 * pattern and the capture-time strip. The capture, encoder and decoder shims use them, and the
 * core's frame module wraps them for pictures held in memory. BGRA is 4 bytes per pixel in the
 * order B, G, R, A; colours are BT.709 with limited range (libyuv has no BT.709 path from RGB,
 * so the conversion is ours, with AVX2 where the processor has it). Large pictures are split by
 * rows over workers made once for the process; every call returns only when all rows are done. */

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The capture-time strip: 64 blocks of 24 x 24 pixels side by side in the top-left corner, block i
 * carrying bit 63 - i of a 64-bit time; only in pictures at least 1536 pixels wide. */
#define PX_STRIP_BLOCK 24
#define PX_STRIP_BITS 64
#define PX_STRIP_WIDTH (PX_STRIP_BLOCK * PX_STRIP_BITS)

/* Content hash: FNV-1a over sampled pixels (even columns of even rows from row 24 on). */
#define PX_HASH_START UINT64_C(0x14650FB0739D0383)
#define PX_HASH_PRIME UINT64_C(0x100000001B3)

/* The machine's parallelism, found once: what the row-split routines may use at most. */
uint32_t px_thread_count(void);

/* Where a sw x sh picture lands when fitted into dw x dh with its aspect kept: left and top
 * offset, width and height (each at least 1 when both destination sizes are). */
void px_fit(uint32_t sw, uint32_t sh, uint32_t dw, uint32_t dh, uint32_t *left, uint32_t *top, uint32_t *fw,
            uint32_t *fh);

/* Aspect-fitted bilinear scaling with opaque black bars; a source of zero size gives an all-black
 * destination. Uses min(fitted rows / 64, max_threads) threads when that is at least 2. */
void px_scale_bgra(const uint8_t *src, uint32_t sw, uint32_t sh, uint32_t sstride, uint8_t *dst, uint32_t dw,
                   uint32_t dh, uint32_t dstride, uint32_t max_threads);

/* The same fit, bars and opaque fourth byte, scaled with a SIMD box filter (each pixel the mean of
 * the source area it covers): at exactly 2:1 our own, the rounded mean of each 2 x 2 block, which are
 * the bytes px_scale_bgra gives there; at other ratios libyuv's, whose 7-bit weights make plain areas
 * up to 1 % darker: three to six times faster, but not the bilinear rule above. Writes only the
 * destination rows [first_row, last_row), the same bytes as a whole run gives them (at the same size, or with a size of
 * 0, px_scale_bgra writes all). Rows spread as there. */
void px_scale_bgra_fast(const uint8_t *src, uint32_t sw, uint32_t sh, uint32_t sstride, uint8_t *dst, uint32_t dw,
                        uint32_t dh, uint32_t dstride, uint32_t first_row, uint32_t last_row, uint32_t max_threads);

/* BGRA to a luma plane and an interleaved Cb/Cr plane; an odd last row is left out, an odd last
 * column gets luma only. Uses min(rows / 128, max_threads) threads when that is at least 2. */
void px_bgra_to_nv12(const uint8_t *src, uint32_t w, uint32_t h, uint32_t sstride, uint8_t *y, uint32_t ystride,
                     uint8_t *uv, uint32_t uvstride, uint32_t max_threads);

/* The same for only some rows, into NV12 planes that hold the picture as it was: the rows from
 * first on of those bands of band_rows rows (even) whose entry in changed (one per band, bands
 * entries) is above since; the other rows keep what the planes hold. The picture's height must be
 * at most bands * band_rows. */
void px_bgra_to_nv12_changed(const uint8_t *src, uint32_t w, uint32_t h, uint32_t sstride, uint8_t *y, uint32_t ystride,
                             uint8_t *uv, uint32_t uvstride, uint32_t first, const uint64_t *changed, size_t bands,
                             uint32_t band_rows, uint64_t since, uint32_t max_threads);

/* NV12 (luma rows ystride apart, chroma plane at uv_offset with the same stride) to BGRA with
 * nearest-neighbour scaling. Bytes outside src_len read as black; pixels beyond dst_len are
 * skipped. */
void px_nv12_to_bgra(const uint8_t *src, size_t src_len, uint32_t sw, uint32_t sh, uint32_t ystride, size_t uv_offset,
                     uint8_t *dst, size_t dst_len, uint32_t dw, uint32_t dh, uint32_t dstride);

/* The test pattern of frame n: B = n + x, G = n + y, R = 2n + x + y, A = 255, modulo 256. */
void px_synthetic_bgra(uint8_t *dst, uint32_t w, uint32_t h, uint32_t stride, uint64_t n);

/* Stamps the strip; the caller guarantees PX_STRIP_WIDTH pixels and PX_STRIP_BLOCK rows. */
void px_stamp_strip_bgra(uint8_t *dst, uint32_t stride, uint64_t time);

/* One limited-range BT.709 pixel to B, G, R (each clamped to 0..255). */
static inline void px_yuv_to_bgr(uint8_t y, uint8_t cb, uint8_t cr, uint8_t bgr[3]) {
  const int32_t c = 298 * ((int32_t)y - 16) + 128, d = (int32_t)cb - 128, e = (int32_t)cr - 128;
  const int32_t v[3] = {(c + 541 * d) / 256, (c - 55 * d - 136 * e) / 256, (c + 459 * e) / 256};
  for (int i = 0; i < 3; ++i) bgr[i] = (uint8_t)(v[i] < 0 ? 0 : v[i] > 255 ? 255 : v[i]);
}

/* The monotonic raw clock in nanoseconds: the capture time the strip carries. */
uint64_t px_capture_clock_ns(void);

#ifdef __cplusplus
}
#endif
