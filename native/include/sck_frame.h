#pragma once
/* The reference-counted BGRA frames the screen capture (sck.h) hands out and its consumers make.
 * Callable from any thread. */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct SckFrame SckFrame;

/* Four-character code of BGRA frames: 4 bytes per pixel in the order B, G, R, A. */
#define SCK_FORMAT_BGRA UINT32_C(0x42475241)

/* Drops one reference to a frame; the last one frees it. NULL ignored. */
void sck_release_frame(SckFrame *frame);

/* A new frame of w x h pixels in the given format (4 bytes per pixel), zero-filled, with one
 * reference for the caller; NULL when a size is 0 or less. */
SckFrame *sck_frame_create(int32_t w, int32_t h, uint32_t format);

/* Frame properties; 0 (NULL for the data) for a NULL frame. Rows are sck_frame_stride bytes apart.
 * The pixels of a frame handed out by sck_acquire_latest are shared and must not be written. */
int32_t sck_frame_width(const SckFrame *frame);
int32_t sck_frame_height(const SckFrame *frame);
int32_t sck_frame_stride(const SckFrame *frame);
uint32_t sck_frame_format(const SckFrame *frame);
uint8_t *sck_frame_data(SckFrame *frame);
/* The monotonic raw clock (px_capture_clock_ns) when the frame was grabbed; 0 for frames made by
 * sck_frame_create and for NULL. */
uint64_t sck_frame_capture_ns(const SckFrame *frame);

/* Black borders of a frame (a pixel is black when B, G and R are 0), measured from row 24 on in
 * frames taller than 24 rows so that the capture-time strip does not count. 0 and the six
 * measures; -1 NULL frame; -2 not BGRA; -3 no pixels or zero size. NULL outputs are skipped. */
int32_t vt_frame_schwarzrand(const SckFrame *frame, int32_t *w, int32_t *h, int32_t *left, int32_t *right, int32_t *top,
                             int32_t *bottom);

#ifdef __cplusplus
}
#endif
