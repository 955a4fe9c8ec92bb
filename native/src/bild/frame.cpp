/*
 * Hands out frames with plain-memory pixels and takes them back for reuse once their reference
 * count reaches zero. take prefers a spare over a new allocation; sck_release_frame gives the
 * frame to its pool, which keeps at most five spares, or frees a frame without a pool. Spares and
 * pool refer to each other until close breaks the cycle. The C functions at the end read a frame's
 * fields and measure its black borders.
 */
#include <algorithm>

#include "basis/guard.hpp"
#include "bild/frame.hpp"

namespace {

// Spare frames kept per capture: the capture service's queue depth.
constexpr size_t kSpareFrames = 5;

}  // namespace

namespace shim {

std::unique_ptr<SckFrame> make_frame(int32_t w, int32_t h, uint32_t format) {
  if (w <= 0 || h <= 0) return nullptr;
  auto frame = std::make_unique<SckFrame>();
  frame->width = w;
  frame->height = h;
  frame->stride = w * 4;
  frame->format = format;
  // A failed allocation ends in null here instead of an exception reaching the caller.
  if (!basis::guarded(false, [&] {
        frame->pixels.resize(static_cast<size_t>(frame->stride) * h);
        return true;
      }))
    return nullptr;
  return frame;
}

}  // namespace shim

SckFrame* FramePool::take(const std::shared_ptr<FramePool>& self) {
  std::unique_ptr<SckFrame> frame;
  {
    std::lock_guard guard(lock);
    if (!spare.empty()) {
      frame = std::move(spare.back());
      spare.pop_back();
    }
  }
  // The lock is already released here, so allocating does not block give_back. The pool is set
  // once and stays set while the frame circulates.
  if (!frame) {
    frame = shim::make_frame(width, height, SCK_FORMAT_BGRA);
    if (!frame) return nullptr;
    frame->pool = self;
  }
  frame->refs.store(1, std::memory_order_relaxed);
  return frame.release();
}

// The caller must hold its own reference to the pool, since deleting the frame drops the frame's.
void FramePool::give_back(SckFrame* frame) {
  // Outlives the guard below, so a surplus frame is freed after the lock is released.
  std::unique_ptr<SckFrame> owned(frame);
  std::lock_guard guard(lock);
  if (!closed && spare.size() < kSpareFrames) spare.push_back(std::move(owned));
}

void FramePool::adopt(std::vector<std::unique_ptr<SckFrame>> frames, const std::shared_ptr<FramePool>& self) {
  std::lock_guard guard(lock);
  for (auto& frame : frames) {
    // Ends at the first frame that does not fit or once the pool is full or closed; frames not
    // moved out are freed with the vector.
    if (closed || spare.size() >= kSpareFrames || frame->width != width || frame->height != height) break;
    frame->pool = self;
    spare.push_back(std::move(frame));
  }
}

std::vector<std::unique_ptr<SckFrame>> FramePool::close() {
  std::vector<std::unique_ptr<SckFrame>> spares;
  {
    std::lock_guard guard(lock);
    // Set under the same lock that give_back takes, so a frame returned afterwards cannot become a
    // spare.
    closed = true;
    spares.swap(spare);
  }
  // Without this the spares handed out would keep the closed pool alive.
  for (auto& frame : spares) frame->pool.reset();
  return spares;
}

extern "C" {

SckFrame* sck_frame_create(int32_t w, int32_t h, uint32_t format) {
  return basis::guarded(static_cast<SckFrame*>(nullptr), [&] { return shim::make_frame(w, h, format).release(); });
}

void sck_release_frame(SckFrame* frame) {
  // Only the caller that takes the count from 1 to 0 goes on; every other one returns here.
  if (frame == nullptr || frame->refs.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  if (frame->pool) {
    // Keeps the pool and its lock alive through give_back, even if this frame held the last
    // reference.
    std::shared_ptr<FramePool> pool = frame->pool;
    pool->give_back(frame);
  } else {
    std::unique_ptr<SckFrame> owned(frame);
  }
}

int32_t sck_frame_width(const SckFrame* frame) { return frame ? frame->width : 0; }
int32_t sck_frame_height(const SckFrame* frame) { return frame ? frame->height : 0; }
int32_t sck_frame_stride(const SckFrame* frame) { return frame ? frame->stride : 0; }
uint32_t sck_frame_format(const SckFrame* frame) { return frame ? frame->format : 0; }
uint64_t sck_frame_capture_ns(const SckFrame* frame) { return frame ? frame->capture_ns : 0; }
uint8_t* sck_frame_data(SckFrame* frame) { return frame ? frame->pixels.data() : nullptr; }

// Returns 0 on success. On -1 (null frame), -2 (not BGRA) or -3 (no pixels) the outputs are left
// untouched.
int32_t vt_frame_schwarzrand(const SckFrame* frame, int32_t* out_w, int32_t* out_h, int32_t* out_left,
                             int32_t* out_right, int32_t* out_top, int32_t* out_bottom) {
  if (frame == nullptr) return -1;
  if (frame->format != SCK_FORMAT_BGRA) return -2;
  const int32_t w = frame->width, h = frame->height;
  if (frame->pixels.empty() || w <= 0 || h <= 0) return -3;
  const uint8_t* base = frame->pixels.data();
  auto black = [&](int32_t x, int32_t y) {
    const uint8_t* p = base + static_cast<size_t>(y) * frame->stride + static_cast<size_t>(x) * 4;
    return p[0] == 0 && p[1] == 0 && p[2] == 0;
  };
  // At h = 1080 the scan starts at row 24; at h = 24 or less it covers every row.
  const int32_t s = h > 24 ? 24 : 0;
  auto column_black = [&](int32_t x) {
    for (int32_t y = s; y < h; ++y)
      if (!black(x, y)) return false;
    return true;
  };
  // A row counts as black only if B, G and R are exactly 0 across its full width; the fourth byte
  // is ignored.
  auto row_black = [&](int32_t y) {
    for (int32_t x = 0; x < w; ++x)
      if (!black(x, y)) return false;
    return true;
  };
  int32_t left = 0;
  while (left < w && column_black(left)) ++left;
  int32_t right = 0;
  while (right < w && column_black(w - 1 - right)) ++right;
  // Counted from row s: if rows 24 to 33 are black and row 34 is not, top is 10.
  int32_t top = 0;
  while (s + top < h && row_black(s + top)) ++top;
  int32_t bottom = 0;
  while (h - 1 - bottom >= s && row_black(h - 1 - bottom)) ++bottom;
  // Each output pointer may be null on its own.
  if (out_w) *out_w = w;
  if (out_h) *out_h = h;
  if (out_left) *out_left = left;
  if (out_right) *out_right = right;
  if (out_top) *out_top = top;
  if (out_bottom) *out_bottom = bottom;
  return 0;
}

}  // extern "C"
