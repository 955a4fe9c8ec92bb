#pragma once
// The host's share of a session: before the offer the video track and the input side with its loop
// on the "input" channel; from admission on capture and encoding, which hold the first key frame
// while the connection is made; once it stands sending, the sample loop that feeds the track until
// the capture thread ends, and the host's end lines.

#include "media_probe/host/aufnahme_kodierung.hpp"
#include "media_probe/host/encoder_vorrat.hpp"
#include "media_probe/host/host_zaehler.hpp"
#include "media_probe/host/zeitgeber.hpp"

#include "media_probe/schlussbericht.hpp"
#include "quandel/daten.hpp"
#include "quandel/ereignis.hpp"
#include "quandel/fehler.hpp"
#include "quandel/input/macos.hpp"
#include "quandel/media_probe.hpp"
#include "quandel/zugang/zugang.hpp"
#include "peer/verlusttest.hpp"

#include <rtc/data_channel.hpp>
#include <rtc/peer_connection.hpp>
#include <rtc/track.hpp>

#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace quandel::media_probe {

// What the input preparation asks of the host desktop; tests put in their own.
struct EingabeDienste {
  std::function<input::macos::Rechteck()> display_bounds;
  std::function<input::macos::Pixelmass()> display_pixels;
  std::function<bool()> is_trusted;
  std::function<bool()> request_trust;
  std::function<std::string()> tcc_hinweis;
  std::function<input::macos::Ergebnis<>()> tap_start;
  std::function<int()> layout_tasten;
  // Whether waiting for the permission may still give it (X11: the server may get XTEST); none
  // counts as yes. A Wayland desktop's refusal or missing remote input is final: the host shows
  // but does not control.
  std::function<bool()> nachfrage_hilft;
  static EingabeDienste plattform();
};

// Input preparation: display geometry (sources must agree), the permission to post input (waited
// for up to 60 s where waiting may help), the event tap and the keyboard layout, each with its
// line. The display bounds for the input loop; none when the host can only show its screen ("nur
// Ansicht", its line kNurAnsichtHost); or the session's failure.
boost::asio::awaitable<Ergebnis<std::optional<input::macos::Rechteck>>> ensure_input_ready(
    std::string id, bool freigabe_anstossen, ereignis::EreignissePtr senke, EingabeDienste dienste, Zeitgeber takt);

struct HostVorbereitung {
  std::shared_ptr<rtc::LocalTrack> track;
  // Lets go of what the viewer holds when the path goes quiet; none without an input loop.
  std::function<void()> weg_still;
};

// Before the offer: adds the video track, prepares input and starts the host input loop on the
// "input" channel (with `eingabe`). The channels are the ones this side made.
boost::asio::awaitable<Ergebnis<HostVorbereitung>> host_vorbereiten(
    const MediaProbeConfig& config, rtc::PeerConnection& pc,
    const std::vector<std::shared_ptr<rtc::DataChannel>>& kanaele, ereignis::EreignissePtr senke);

// What the host starts the moment the peer is admitted, while ICE and DTLS still connect: the send
// geometry, the capture (whose start may wait for the desktop's dialog) and the capture thread with
// its encoder, which encodes the first key frame and holds it until the path stands. Nothing of
// the screen is taken before admission: what was prepared when the call rang (`vorbereitung`, the
// Wayland portal's session up to the choice of its monitor) only saves the start those steps, and
// the encoder made while the host waited (`vorrat`) is taken when it fits the send size.
// Dropping it ends the thread (the queue's receiver goes first).
class HostVorstart {
  struct Schluessel {
    explicit Schluessel() = default;
  };

 public:
  static std::unique_ptr<HostVorstart> starten(const MediaProbeConfig& config, ereignis::EreignissePtr senke,
                                               media::AufnahmeVorbereitung vorbereitung = {},
                                               std::unique_ptr<EncoderVorrat> vorrat = nullptr);
  explicit HostVorstart(Schluessel);  // made by starten() alone
  ~HostVorstart();
  HostVorstart(const HostVorstart&) = delete;
  HostVorstart& operator=(const HostVorstart&) = delete;

  const std::shared_ptr<HostZaehler>& zaehler() const { return zaehler_; }
  // Until the capture has started (at once for generated pictures): its failure with the text for
  // the user, or nothing.
  // While the desktop's dialog waits (no stored approval), `dialog` (may be empty) hears once how
  // many seconds it waits at most, and the host's line FREIGABE-DIALOG says so.
  boost::asio::awaitable<Ergebnis<>> aufnahme_abwarten(const std::string& id, ereignis::Ereignisse* senke = nullptr,
                                                       const std::function<void(std::uint64_t)>& dialog = {});
  // The path stands: frames go out from now on, at the start rate `kbps` (the held key frame is made
  // again for another rate). The frames' queue, once.
  BildSchlange::Empfaenger freigeben(std::uint32_t kbps);

 private:
  struct Start;

  media::Groesse groesse_;
  std::shared_ptr<HostZaehler> zaehler_;
  std::shared_ptr<Sendefreigabe> freigabe_;
  std::shared_ptr<Start> start_;
  std::jthread faden_;
  std::optional<BildSchlange::Empfaenger> eingang_;  // declared after the thread: it goes first
};

struct HostZweig {
  std::shared_ptr<rtc::PeerConnection> pc;
  ereignis::EreignissePtr senke;
  HostVorbereitung vorbereitung;
  std::shared_ptr<verlusttest::VerlustZaehler> verlust;
  // The session's end reporter and the frame count it reports; none in tests of the branch alone.
  Schlusswaechter* schluss = nullptr;
  std::shared_ptr<std::atomic<std::uint64_t>> frames_gesendet;
  // Registers what runs when the path answers again after a silence; none in tests of the branch alone.
  std::function<void(std::function<void()>)> bei_rueckkehr;
  // Started at admission; none: the branch starts it itself.
  std::unique_ptr<HostVorstart> vorstart{};
  // Tells the viewer that the host's desktop asks its user, and for how many seconds at most.
  std::function<void(std::uint64_t)> dialog_melden{};
  // Tells the viewer that the host's desktop gives no picture (its word, seconds waited).
  std::function<void(std::string_view, std::uint64_t)> bild_fehlt_melden{};
};

// Once the connection stands, until the capture thread ends: the end of the media start, the
// release of the first frame, the sample loop and the end lines. A failure of the media start
// fails the session.
boost::asio::awaitable<Ergebnis<>> host_zweig(const MediaProbeConfig& config, HostZweig zweig);

// Writes every frame of the queue to the track as one sample of 1/30 s, counting bytes, write
// time and frames written, until the queue is closed and empty.
boost::asio::awaitable<void> sample_schleife(BildSchlange::Empfaenger eingang, rtc::LocalTrack& track,
                                             HostZaehler& zaehler);

// End lines of the host.
std::string regelung_zeile(bool regler, std::uint32_t start_kbps, const std::vector<Schritt>& schritte);
// "[a, b, c]"
std::string liste(const std::vector<std::uint64_t>& werte);
std::string verlustprobe_zeile(std::uint32_t promille, std::uint64_t gesehen, std::uint64_t verworfen);

}  // namespace quandel::media_probe
