#pragma once
// The host's picture from the main display to encoded frames: the send geometry, the capture
// start, the source-picture line, one capture-and-encode step, and the thread that runs those
// steps (for the screen as soon as the capture delivers a changed picture, for generated pictures
// at 30 frames per second) and hands every encoded frame to the sample writer.

#include "media_probe/host/host_zaehler.hpp"

#include "media/capture.hpp"
#include "media/encoder.hpp"
#include "quandel/ereignis.hpp"
#include "quandel/media.hpp"
#include "quandel/media_probe.hpp"

#include <boost/system/result.hpp>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <string>

namespace quandel::media_probe {

inline constexpr std::uint32_t kBilderProSekunde = 30;
// The screen is grabbed after each change, at most this often.
inline constexpr std::uint32_t kAufnahmeHoechstrate = 60;
// Frames between periodic key frames: rare, as NACK and PLI repair losses.
inline constexpr std::uint64_t kKeyframeAbstand = 10 * kBilderProSekunde;

// The rate the encoder is given for a target of ziel_kbps after it was fed `bilder` frames in the
// last second. It reckons every frame as 1/kBilderProSekunde s of its rate, so the screen loop,
// which feeds up to kAufnahmeHoechstrate frames a second, would overshoot the target by the
// ratio: a faster feed gets a proportionally lower rate (never below the target's share at the
// top rate, never above the target).
std::uint32_t encoderrate_kbps(std::uint32_t ziel_kbps, std::size_t bilder);
// Whether the encoder's rate is set again: a new target always, a changed feed only once it moves
// the rate by more than a tenth (each change reconfigures the encoder).
bool encoderrate_neu_stellen(std::uint32_t gegeben_kbps, std::uint32_t neu_kbps, bool ziel_geaendert);

struct SendeGeometrie {
  std::string quelle_px;  // "{w}x{h}" of the display, "unbekannt" or "synthetisch"
  media::Groesse bild;
  friend bool operator==(const SendeGeometrie&, const SendeGeometrie&) = default;
};

// The send size for a display of px_w x px_h pixels inside the 1920 x 1080 box (even, aspect
// kept); the box itself when the size is unknown or the source is not the screen.
SendeGeometrie sendegeometrie_fuer(bool screen, std::uint32_t px_w, std::uint32_t px_h);
std::string sendegeometrie_zeile(const SendeGeometrie& g);

// The line and the event of a send geometry.
void geometrie_melden(const SendeGeometrie& g, ereignis::Ereignisse& senke);
// Reads the main display's pixel size, reports the geometry line and raises `geometrie`.
media::Groesse sendegeometrie(const std::string& id, bool screen, ereignis::Ereignisse& senke);

// Starts display capture, on the preparation when there is one; a failure gives the shim's code
// (-1 when it gave none).
boost::system::result<media::ScreenCapture, std::int32_t> aufnahme_starten(
    std::int32_t w, std::int32_t h, std::int32_t fps, media::AufnahmeVorbereitung vorbereitung = {});
// The name the session's lines give the capture service of this desktop (X11 or Wayland).
std::string_view aufnahmedienst();
// The session's failure message for a capture code (without the id and code around it).
std::string_view aufnahme_fehlertext(std::int32_t code);
// The same for the capture through the Wayland desktop's portal.
std::string_view aufnahme_fehlertext_wayland(std::int32_t code);
// The same for the portal back-end (KDE Plasma and other desktops without one of their own).
std::string_view aufnahme_fehlertext_portal(std::int32_t code);
// The same for KWin's own interfaces (unattended KDE hosts).
std::string_view aufnahme_fehlertext_kwin(std::int32_t code);
// The same for the capture through wlroots' screencopy.
std::string_view aufnahme_fehlertext_wlroots(std::int32_t code);

// "SENDE-QUELLBILD ..." of the newest frame; none when no frame can be taken or measured.
std::optional<std::string> quellbild_beleg(media::ScreenCapture& aufnahme);

struct Geholt {
  std::uint64_t acquire_ns = 0;
  std::uint64_t encode_ns = 0;
  std::optional<Einzelbild> bild;
};
// Takes the newest frame (or, without a capture, the generated test picture) and encodes it as
// frame frame_no.
Geholt holen_und_codieren(media::ScreenCapture* aufnahme, media::Encoder& encoder, std::uint64_t frame_no);

// Opens the way of the encoded frames to the track once the media path stands. Until then the
// capture thread holds the first key frame, made again whenever the screen changed, so that the
// first picture goes out the moment the path can carry it, and is the newest one.
class Sendefreigabe {
 public:
  void geben();
  // True once given; false when the time ran out first.
  bool warten(std::chrono::milliseconds frist);

 private:
  std::mutex sperre_;
  std::condition_variable signal_;
  bool gegeben_ = false;
};

struct AufnahmeParameter {
  std::optional<media::ScreenCapture> aufnahme;  // none: generated test pictures
  ereignis::EreignissePtr senke;
  std::shared_ptr<HostZaehler> zaehler;
  BildSchlange::Sender ausgang;
  std::uint64_t bild_budget = 0;
  std::uint32_t breite = 0;
  std::uint32_t hoehe = 0;
  std::uint32_t start_kbps = 0;
  FrameSource quelle = FrameSource::Screen;
  // None: every frame goes out as soon as it is encoded.
  std::shared_ptr<Sendefreigabe> freigabe{};
  // Made beforehand (while the capture starts); none: the thread makes it.
  std::optional<media::Encoder> encoder{};
};

// The encoder for frames of size g at kbps, as the thread sets it up (it sets the average bit rate,
// the control path "mean" of the lines, and stamps no capture-time strip); none (with its line)
// when it cannot be made.
std::optional<media::Encoder> encoder_machen(media::Groesse g, std::uint32_t kbps);

// Runs the capture-and-encode loop on a thread of its own. With a release it encodes the first key
// frame at once and holds it until the release; the frame budget and its time start then. It ends
// when the encoder cannot be made, when the desktop ended the capture (zaehler's freigabe_beendet),
// after bild_budget frames (for the screen also once the time of bild_budget frames at 30 per second
// has passed, as a still screen sends none), or once the queue's receiver is gone (its leaving
// wakes the wait for a changed picture, as a key-frame request does; while the thread holds the
// first frame, within one frame period); then capture stops and the queue closes.
// Dropping the handle waits for that end, so drop it only after the receiver: a thread that
// outlives its session would still log and report when the process is already tearing down.
[[nodiscard]] std::jthread aufnahme_thread_starten(AufnahmeParameter p);
// The same loop (Aufnahmeschleife on the screen, the encoder and the steady clock) on the calling
// thread.
void aufnahme_laufen(AufnahmeParameter p);

}  // namespace quandel::media_probe
