#pragma once
/* H.264 decoder used to measure received pictures: it reads the capture-time strip back to compute
 * the latency, hashes the picture's content (only when asked) and remembers its size; the last
 * picture is kept for whoever wants to show it. One handle is used by one thread. */

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VtDecoder VtDecoder;

/* A new decoder; w and h are the expected size (informational). The codec is opened at the first
 * access unit with slices after both parameter sets were seen. The first call loads libavcodec;
 * NULL without memory or without libavcodec. */
VtDecoder *vt_decoder_create(int32_t w, int32_t h);

/* Decodes one Annex-B access unit. Returns 1 when a picture came out, else 0. *out_decoded is set
 * to 0 at once and to 1 on success; then *out_latency_ns (monotonic raw clock now minus the strip
 * value, modulo 2^64) and, when not NULL, *out_hash are written: the content hash while hashing is
 * switched on (vt_decoder_set_hashing), else 0. The hash covers the picture's luma from row 24 on
 * (every second row), so equal pictures hash equal and the strip does not count. */
int32_t vt_decoder_decode(VtDecoder *dec, const uint8_t *annexb, int32_t len, uint64_t *out_latency_ns,
                          int32_t *out_decoded, uint64_t *out_hash);

/* Switches the content hash of every decoder of the process on (1) or off (0). It costs a pass
 * over each picture, so it is off unless a test asks for it, here or with TELVARIN_BILDHASH=1 in
 * the environment at start. */
void vt_decoder_set_hashing(int32_t on);
int32_t vt_decoder_hashing(void);

/* 1 and the last decoded size when both are above 0, else 0; NULL outputs skipped. */
int32_t vt_decoder_last_size(VtDecoder *dec, int32_t *w, int32_t *h);

/* Writes the last decoded picture (of vt_decoder_last_size) as BGRA, opaque, rows stride bytes
 * apart. Returns 1, or 0 without a picture or when dst_len or stride is too small for it. */
int32_t vt_decoder_last_picture_bgra(VtDecoder *dec, uint8_t *dst, size_t dst_len, int32_t stride);

/* The same scaled to w x h (bilinear), rows stride bytes apart; 1, or 0 as above. */
int32_t vt_decoder_last_picture_scaled_bgra(VtDecoder *dec, uint8_t *dst, size_t dst_len, int32_t stride, int32_t w,
                                            int32_t h);

/* The number of the last decoded picture: it grows with every picture and is never one of another
 * decoder's; 0 before the first picture. */
uint64_t vt_decoder_last_number(VtDecoder *dec);

/* As vt_decoder_last_picture_scaled_bgra, into a buffer that shows picture `shown` (a number of
 * vt_decoder_last_number) of this decoder as this call would write it (the same w, h and stride):
 * only the rows that changed since are written, so the buffer then holds what a whole conversion
 * would, byte for byte. Any other shown (0 for a buffer of unknown content) converts the whole
 * picture, as do pictures not compared yet (this decoder compares each picture with the one before
 * from its first call on). *out_first and *out_rows (when not NULL) are the rows written: from,
 * and how many (0 when nothing changed). Returns 1, or 0 as above; then the buffer's content is
 * unknown. */
int32_t vt_decoder_update_scaled_bgra(VtDecoder *dec, uint8_t *dst, size_t dst_len, int32_t stride, int32_t w,
                                      int32_t h, uint64_t shown, int32_t *out_first, int32_t *out_rows);

/* The rows vt_decoder_update_scaled_bgra writes into a buffer that shows picture `shown` at w x h,
 * as runs: up to max_runs pairs (first row, number of rows), top to bottom, into runs (the last one
 * reaching over any more); their number (0 when nothing changed), or -1 when it would write the
 * whole picture (shown unknown, or a scale that converts whole). */
int32_t vt_decoder_changed_runs(VtDecoder *dec, int32_t w, int32_t h, uint64_t shown, int32_t *runs, int32_t max_runs);

/* Makes the memory of n pictures up to w x h ready and touched before the stream comes, so that the
 * first pictures do not wait for fresh pages; a larger picture later gets memory of its own. Calls
 * with a growing n add one picture each. Before the stream's first picture it also opens the codec
 * on a grey w x h key frame of its own and decodes it, so that libavcodec's set-up and its tables
 * for that size are made; nothing of that picture is kept (no size, no number; its buffer, one more,
 * serves the stream once its key frame came), and the stream's parameter sets go to the codec so
 * opened. Returns how many are ready; 0 when none could be made. */
int32_t vt_decoder_prepare(VtDecoder *dec, int32_t w, int32_t h, int32_t n);

/* How many picture buffers the decoder made so far, those made ready ahead included. */
uint64_t vt_decoder_pictures_made(VtDecoder *dec);

/* 1 when a hardware decoder is in use (never, here), else 0. */
int32_t vt_decoder_using_hw(VtDecoder *dec);

void vt_decoder_destroy(VtDecoder *dec);

/* The content hash of a BGRA picture: FNV-1a (pixel.h) over B, G, R of every second pixel of every
 * second row from row 24 on; pictures of 24 rows or fewer hash to the start value. */
uint64_t vt_content_hash_bgra(const uint8_t *bgra, int32_t w, int32_t h, int32_t stride);

/* The strip value of a BGRA picture: the centre pixel of each block is a 1 when B + G + R > 386;
 * 0 for pictures narrower than 1536 or shorter than 24 rows. */
uint64_t vt_read_strip_bgra(const uint8_t *bgra, int32_t w, int32_t h, int32_t stride);

#ifdef __cplusplus
}
#endif
