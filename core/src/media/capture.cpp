/*
 * Wraps the screen capture shim in owning C++ types. ScreenCapture::start yields the one object
 * that holds the shim's capture, and the other methods pass its handle on; frames leave as
 * PixelBuffer, each owning its reference. A typical reader notes frames_delivered, waits in
 * warte_auf_bild for more than that and then calls acquire_latest.
 */
#include "media/capture.hpp"

#include "quandel/protokoll.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

namespace quandel::media {

std::optional<Schwarzrand> PixelBuffer::schwarzrand() const {
  Schwarzrand r;
  if (vt_frame_schwarzrand(frame_.get(), &r.breite, &r.hoehe, &r.links, &r.rechts, &r.oben, &r.unten) != 0)
    return std::nullopt;
  return r;
}

Ergebnis<ScreenCapture> ScreenCapture::start(std::uint32_t w, std::uint32_t h, std::uint32_t fps,
                                             AufnahmeVorbereitung vorbereitung) {
  constexpr std::uint32_t grenze = std::numeric_limits<std::int32_t>::max();
  std::int32_t code = 0;
  SckCapture* capture = nullptr;
  // The shim takes signed 32-bit numbers. A value beyond that skips the call, so capture stays
  // null, code stays 0, and the failure path below reports -1. The preparation is then still owned
  // by the parameter and closed with it; release() gives it away only when the call is made.
  if (w <= grenze && h <= grenze && fps <= grenze)
    capture = sck_start_prepared(vorbereitung.vorbereitung_.release(), static_cast<std::int32_t>(w),
                                 static_cast<std::int32_t>(h), static_cast<std::int32_t>(fps), &code);
  if (capture == nullptr) {
    const std::int32_t gemeldet = code != 0 ? code : -1;
    protokoll::log().warn("Bildschirmaufnahme {}x{} @{} ließ sich nicht starten: code={}", w, h, fps, gemeldet);
    return Fehler{"Bildschirmaufnahme ließ sich nicht starten", fmt::format("code={}", gemeldet)};
  }
  return ScreenCapture(capture);
}

ScreenCapture::Quelle ScreenCapture::quelle() {
  Quelle q;
  // The call fills in the rectangle through the pointers and returns the count of changes.
  q.aenderungen = sck_source_rect(capture_.get(), &q.x, &q.y, &q.breite, &q.hoehe);
  return q;
}

void ScreenCapture::bildgroesse_setzen(std::uint32_t w, std::uint32_t h) {
  constexpr std::uint32_t grenze = std::numeric_limits<std::int32_t>::max();
  // A size the shim cannot represent is ignored, and the frame size stays as it was.
  if (w <= grenze && h <= grenze)
    sck_set_frame_size(capture_.get(), static_cast<std::int32_t>(w), static_cast<std::int32_t>(h));
}

bool ScreenCapture::beendet() { return sck_capture_ended(capture_.get()) == 1; }

std::int32_t ScreenCapture::endgrund() { return sck_capture_end_reason(capture_.get()); }

std::optional<PixelBuffer> ScreenCapture::acquire_latest() {
  SckFrame* frame = sck_acquire_latest(capture_.get());
  if (frame == nullptr) return std::nullopt;
  return PixelBuffer(frame);
}

std::uint64_t ScreenCapture::frames_delivered() { return sck_frames_delivered(capture_.get()); }

bool ScreenCapture::warte_auf_bild(std::uint64_t gesehen, std::chrono::milliseconds frist) {
  // A negative limit becomes 0, and one beyond 2147483647 ms, about 24.8 days, is cut to that, so
  // the cast below cannot turn a long wait into a negative one.
  const auto ms =
      std::clamp<std::chrono::milliseconds::rep>(frist.count(), 0, std::numeric_limits<std::int32_t>::max());
  return sck_wait_frame(capture_.get(), gesehen, static_cast<std::int32_t>(ms)) == 1;
}

void ScreenCapture::wecken() { sck_wake(capture_.get()); }

}  // namespace quandel::media
