#pragma once
// The core's typed layer over the screen capture shim (sck.h).

#include <chrono>
#include <cstdint>
#include <optional>

#include "quandel/fehler.hpp"
#include "shim_griffe.hpp"

namespace quandel::media {

struct Schwarzrand {
  std::int32_t breite = 0;
  std::int32_t hoehe = 0;
  std::int32_t links = 0;
  std::int32_t rechts = 0;
  std::int32_t oben = 0;
  std::int32_t unten = 0;
  bool operator==(const Schwarzrand&) const = default;
};

// One reference to a captured frame; dropping it releases the reference.
class PixelBuffer {
 public:
  // Takes over one reference the caller holds.
  explicit PixelBuffer(SckFrame* frame) : frame_(frame) {}

  // The black borders (vt_frame_schwarzrand); none when they cannot be measured.
  std::optional<Schwarzrand> schwarzrand() const;
  const SckFrame* roh() const { return frame_.get(); }

 private:
  shim::SckFrameGriff frame_;
};

// A capture prepared in the background ahead of its start (sck_prepare): nothing is captured and
// nobody is asked. Dropped unused it closes what it opened. Empty where there is nothing to prepare.
class AufnahmeVorbereitung {
 public:
  AufnahmeVorbereitung() = default;
  // Returns at once.
  static AufnahmeVorbereitung beginnen() { return AufnahmeVorbereitung(sck_prepare()); }

 private:
  friend class ScreenCapture;
  explicit AufnahmeVorbereitung(SckPreparation* p) : vorbereitung_(p) {}
  shim::SckPreparationGriff vorbereitung_;
};

class ScreenCapture {
 public:
  // Starts capturing at w x h and fps, on the preparation when there is one; the error names the
  // shim's code ("code=N", -1 when it gave none).
  static Ergebnis<ScreenCapture> start(std::uint32_t w, std::uint32_t h, std::uint32_t fps,
                                       AufnahmeVorbereitung vorbereitung = {});

  // The rectangle of the X screen the capture shows, and how often it changed since the start.
  struct Quelle {
    std::int32_t x = 0, y = 0, breite = 0, hoehe = 0;
    std::uint32_t aenderungen = 0;
  };
  Quelle quelle();
  // Frames from the next grab on come at w x h (after the source changed size).
  void bildgroesse_setzen(std::uint32_t w, std::uint32_t h);

  // Whether the desktop ended the capture: its user stopped sharing there (sck_capture_ended).
  bool beendet();
  // Why, once it ended: 0 the user stopped sharing, else the SCK_ERR_* of the desktop's answer when
  // it asked again after a monitor change (sck_capture_end_reason).
  std::int32_t endgrund();

  std::optional<PixelBuffer> acquire_latest();
  std::uint64_t frames_delivered();
  // True once more than gesehen frames were delivered; false after the time ran out, after wecken()
  // and once the desktop ended the capture.
  bool warte_auf_bild(std::uint64_t gesehen, std::chrono::milliseconds frist);
  // From any thread: ends the wait of warte_auf_bild at once, or the next one when none runs
  // (sck_wake).
  void wecken();

 private:
  explicit ScreenCapture(SckCapture* capture) : capture_(capture) {}
  shim::SckCaptureGriff capture_;
};

}  // namespace quandel::media
