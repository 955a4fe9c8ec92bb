#include "nal.h"

namespace {

// The first start code at or after from: its offset and the offset of the unit behind it.
bool find_start_code(const uint8_t* d, size_t len, size_t from, size_t* code, size_t* unit) {
  for (size_t i = from; i + 3 <= len; ++i) {
    if (d[i] != 0 || d[i + 1] != 0) continue;
    if (d[i + 2] == 1) {
      *code = i;
      *unit = i + 3;
      return true;
    }
    if (i + 4 <= len && d[i + 2] == 0 && d[i + 3] == 1) {
      *code = i;
      *unit = i + 4;
      return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int32_t nal_next(const uint8_t* data, size_t len, size_t* pos, NalRange* out) {
  if (data == nullptr || pos == nullptr || out == nullptr) return 0;
  size_t code = 0, start = 0;
  if (*pos > len || !find_start_code(data, len, *pos, &code, &start)) {
    *pos = len;
    return 0;
  }
  for (;;) {
    size_t next_code = 0, next_start = 0;
    const bool more = find_start_code(data, len, start, &next_code, &next_start);
    size_t end = len;
    if (more) {
      end = next_start - 3;
      if (end > start && data[end - 1] == 0) --end;
    }
    if (start < end) {
      *pos = more ? next_code : len;
      *out = {start, end};
      return 1;
    }
    if (!more) {
      *pos = len;
      return 0;
    }
    start = next_start;
  }
}
