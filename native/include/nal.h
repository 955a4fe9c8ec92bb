#pragma once
/* Finding the NAL units of an H.264 Annex-B byte stream (3- and 4-byte start codes). */

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct NalRange {
  size_t start; /* first byte of the unit, behind its start code */
  size_t end;   /* one past its last byte */
} NalRange;

/* The next non-empty unit at or after *pos: returns 1, writes its range and moves *pos on to
 * where the search continues; returns 0 when no unit is left. Bytes before the first start code
 * belong to no unit; the leading zero of a 4-byte start code does not belong to the unit in
 * front of it. Start with *pos = 0. */
int32_t nal_next(const uint8_t *data, size_t len, size_t *pos, NalRange *out);

#ifdef __cplusplus
}
#endif
