#include "nal.h"

namespace {

// The first start code at or after from: its offset and the offset of the unit behind it.
bool startcode_finden(const uint8_t* d, size_t len, size_t ab, size_t* code, size_t* einheit) {
  for (size_t i = ab; i + 3 <= len; ++i) {
    if (d[i] != 0 || d[i + 1] != 0) continue;
    if (d[i + 2] == 1) {
      *code = i;
      *einheit = i + 3;
      return true;
    }
    if (i + 4 <= len && d[i + 2] == 0 && d[i + 3] == 1) {
      *code = i;
      *einheit = i + 4;
      return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int32_t nal_next(const uint8_t* data, size_t len, size_t* pos, NalRange* out) {
  if (data == nullptr || pos == nullptr || out == nullptr) return 0;
  size_t code = 0, start = 0;
  if (*pos > len || !startcode_finden(data, len, *pos, &code, &start)) {
    *pos = len;
    return 0;
  }
  for (;;) {
    size_t naechster_code = 0, naechster_start = 0;
    const bool weitere = startcode_finden(data, len, start, &naechster_code, &naechster_start);
    size_t ende = len;
    if (weitere) {
      ende = naechster_start - 3;
      if (ende > start && data[ende - 1] == 0) --ende;
    }
    if (start < ende) {
      *pos = weitere ? naechster_code : len;
      *out = {start, ende};
      return 1;
    }
    if (!weitere) {
      *pos = len;
      return 0;
    }
    start = naechster_start;
  }
}
