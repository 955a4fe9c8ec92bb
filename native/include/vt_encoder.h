#pragma once
/* H.264 encoder: one encoder per handle, one frame at a time, synchronously; every frame comes
 * back as Annex-B bytes with 4-byte start codes, the sequence and picture parameter sets in front
 * of every key frame. Constrained Baseline, no frame reordering, no frame delay. Bit-rate changes
 * and key-frame requests may come from any thread and act at the next frame; everything else is
 * called from one thread. Optionally stamps the capture time as a strip of black and white blocks
 * into frames at least 1536 pixels wide (pixel.h). */

#include <stdint.h>

#include "sck.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VtEncoder VtEncoder;

/* Encode results. */
#define VT_ENC_OK 0
#define VT_ENC_REFUSED (-1)   /* the encoder refused the frame */
#define VT_ENC_NO_OUTPUT (-2) /* the frame produced no output */
#define VT_ENC_NO_SOURCE (-10)
#define VT_ENC_NOT_BGRA (-11)
#define VT_ENC_NO_PIXELS (-12)

/* A new encoder of w x h (even sizes) at fps frames per second and kbps kbit/s, stamping the
 * strip when strip is not 0; NULL when it cannot be set up. */
VtEncoder *vt_encoder_create(int32_t w, int32_t h, int32_t fps, int32_t kbps, int32_t strip);

/* Encodes a frame: copied into the encoder's own picture (cut to the encoder's size; what it does
 * not cover keeps the previous picture), stamped, encoded. A frame of the encoder's size from the
 * capture whose frame came last is converted only in the rows the capture marks as changed. *out_ts_ns gets the capture
 * time (monotonic raw clock) unless src is NULL or not BGRA. On success *out_data points to the encoder's output, valid
 * until the next encode call or vt_encoder_destroy. */
int32_t vt_encoder_encode_pixelbuffer(VtEncoder *enc, const SckFrame *src, uint64_t frame_no, uint64_t *out_ts_ns,
                                      uint8_t **out_data, int32_t *out_len, int32_t *out_key);

/* The same with the generated test pattern of frame_no (pixel.h) in place of a captured frame. */
int32_t vt_encoder_encode_synthetic(VtEncoder *enc, uint64_t frame_no, uint64_t *out_ts_ns, uint8_t **out_data,
                                    int32_t *out_len, int32_t *out_key);

/* The bit rate for the next frame; values of 0 or less are ignored. Any thread. */
void vt_encoder_set_bitrate(VtEncoder *enc, int32_t kbps);

/* Forces a key frame at the next frame. Any thread. */
void vt_encoder_request_keyframe(VtEncoder *enc);

/* The longest run of frames between key frames, from the next frame on; 0 or less is ignored. */
void vt_encoder_set_keyframe_interval(VtEncoder *enc, int32_t frames);

/* 1 when a hardware encoder is in use (never, here), else 0; 0 for NULL. */
int32_t vt_encoder_using_hw(VtEncoder *enc);

void vt_encoder_destroy(VtEncoder *enc);

#ifdef __cplusplus
}
#endif
