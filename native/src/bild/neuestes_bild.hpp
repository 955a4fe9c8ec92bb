#pragma once
// The newest frame of a capture and how many frames it delivered: what the capture writes with
// each frame and its owner reads (sck_acquire_latest, sck_frames_delivered). Guarded by the
// capture's own lock, which guards more of the capture beside it; the frame a newer one replaces
// is handed back, so that it goes back to its pool after that lock.

#include <atomic>
#include <cstdint>
#include <utility>

#include "bild/einzelbild.hpp"
#include "shim_griffe.hpp"

namespace shim {

class NeuestesBild {
 public:
  // Keeps frame as the newest (its reference goes to the slot) and counts it: the one before.
  [[nodiscard]] SckFrameGriff ablegen(SckFrame* bild) {
    ++anzahl_;
    return std::exchange(bild_, SckFrameGriff(bild));
  }

  // The newest frame with one reference for the caller, or null.
  SckFrame* nehmen() const {
    if (bild_) bild_->verweise.fetch_add(1, std::memory_order_relaxed);
    return bild_.get();
  }

  // The newest frame without a reference of its own: to be looked at while the lock is held.
  SckFrame* ansehen() const { return bild_.get(); }

  // The newest frame, taken out (at the capture's end).
  [[nodiscard]] SckFrameGriff leeren() { return std::move(bild_); }

  std::uint64_t anzahl() const { return anzahl_; }

 private:
  SckFrameGriff bild_;
  std::uint64_t anzahl_ = 0;
};

}  // namespace shim
