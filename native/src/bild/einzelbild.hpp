#pragma once
// What an SckFrame is inside the shims: pixels with a reference count, and the pool of the capture
// that made it, which takes the frame back for reuse when its last reference goes.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "sck_frame.h"
#include "basis/grossspeicher.hpp"

struct Einzelbildvorrat;

namespace shim {

class ShmSpeicher;

// Rows per band of what-changed bookkeeping: small enough that a box's change stays small, large
// enough that the bookkeeping costs nothing. Even, as the colour conversion takes row pairs.
inline constexpr uint32_t kBandZeilen = 16;

inline size_t band_anzahl(int32_t height) { return height > 0 ? (size_t(height) + kBandZeilen - 1) / kBandZeilen : 0; }

// A frame of w x h, its pixels in shared memory when `geteilt` asks for it and it can be had, else
// in plain memory; null when there is no memory.
std::unique_ptr<SckFrame> bild_anlegen(int32_t w, int32_t h, uint32_t format, bool geteilt = false);

}  // namespace shim

struct SckFrame {
  std::atomic<int32_t> verweise{1};
  int32_t breite = 0;
  int32_t hoehe = 0;
  int32_t schritt = 0;
  uint32_t format = SCK_FORMAT_BGRA;
  uint64_t aufnahme_ns = 0;  // px_capture_clock_ns at the grab; 0 for frames not captured
  // What changed, for consumers that keep what they made of an earlier frame of the same capture:
  // the capture's id (0: not from a capture), the number of the grab this frame shows (its pixels
  // as of that grab), and for each band of kBandZeilen rows the number of the last grab that changed
  // it. A band whose number is not above the grab a consumer last used is as it was then.
  uint64_t aufnahme_kennung = 0;
  uint64_t griff_nr = 0;
  std::vector<uint64_t> band_griffe;
  std::shared_ptr<Einzelbildvorrat> vorrat;
  // Whether the fourth byte of every pixel is 255. The X11 capture's straight grabs leave the X
  // server's padding there, which the encoder ignores; sck_frame_data makes it opaque for callers
  // of the C interface the first time they look (shim::deckend_machen).
  std::atomic<bool> deckend{true};
  std::mutex deckend_sperre;

  // The pixels, schritt * hoehe bytes: in plain memory, or in shared memory the X11 capture's
  // X server grabs into.
  uint8_t* daten() const { return daten_; }
  size_t groesse() const { return groesse_; }
  bool geteilt() const { return geteilte_pixel_ != nullptr; }
  const std::shared_ptr<shim::ShmSpeicher>& geteilte_pixel() const { return geteilte_pixel_; }

 private:
  friend std::unique_ptr<SckFrame> shim::bild_anlegen(int32_t, int32_t, uint32_t, bool);
  basis::Bildbytes eigene_pixel_;
  std::shared_ptr<shim::ShmSpeicher> geteilte_pixel_;
  uint8_t* daten_ = nullptr;
  size_t groesse_ = 0;
};

namespace shim {

// Sets the fourth byte of every pixel to 255 unless it is so already; safe while other threads
// read the colours.
void deckend_machen(SckFrame& bild);

}  // namespace shim

// Frames of one size kept for reuse, so that a running capture does not map fresh memory for
// every frame. Shared by the capture and its frames: a frame released after sck_stop still has a
// pool to return to.
struct Einzelbildvorrat {
  std::mutex sperre;
  std::vector<std::unique_ptr<SckFrame>> reserve;
  int32_t breite = 0;
  int32_t hoehe = 0;
  bool geteilt = false;  // new frames in shared memory (bild_anlegen)
  bool geschlossen = false;

  // A frame with one reference: a spare one when there is one, else a new one.
  SckFrame* nehmen(const std::shared_ptr<Einzelbildvorrat>& selbst);
  // Keeps the frame as a spare, or frees it once the pool is closed or full. The caller holds a
  // reference to the pool for the duration.
  void zurueckgeben(SckFrame* bild);
  // Takes frames of the pool's size and memory made elsewhere (kept from an earlier capture) as
  // spares.
  void uebernehmen(std::vector<std::unique_ptr<SckFrame>> bilder, const std::shared_ptr<Einzelbildvorrat>& selbst);
  // Frees every frame returned from now on and hands out the spares, no longer tied to the pool
  // (dropped when the caller does not keep them): spares refer to their pool, so an open pool with
  // spares would keep itself alive.
  std::vector<std::unique_ptr<SckFrame>> schliessen();
};
