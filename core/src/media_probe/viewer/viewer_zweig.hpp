#pragma once
// The viewer's share of the session run loop: while the peer connection is built it prepares
// receiving (receive transceiver, track callback, decode-and-display thread, window input); after
// admission it starts the input forwarding, waits for the end of the session and writes the
// viewer's end lines.

#include "media_probe/viewer/au_schlange.hpp"
#include "media_probe/viewer/rx_stats.hpp"
#include "media_probe/viewer/viewer_vorrat.hpp"
#include "media_probe/schlussbericht.hpp"
#include "quandel/anzeige_naht.hpp"
#include "quandel/ereignis.hpp"
#include "quandel/fehler.hpp"
#include "quandel/input.hpp"
#include "quandel/postfach.hpp"

#include <rtc/data_channel.hpp>
#include <rtc/peer_connection.hpp>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

namespace quandel::media_probe {

// Incoming data channels; the handler puts the "input" channel here.
using KanalEingang = Postfach<std::shared_ptr<rtc::DataChannel>>;

struct ViewerVorbauArgs {
  std::string id;
  ereignis::EreignissePtr senke;
  boost::asio::any_io_executor ex;  // the session's runtime (a strand)
  std::shared_ptr<rtc::PeerConnection> pc;
  RxStatsPtr rx;
  std::shared_ptr<media::Anzeige> anzeige;
  bool anzeige_an = true;  // the display layer is fed
  bool eingabe = true;
  // Wakes the run loop's waits (called on the stack's thread when a remote track ends).
  std::function<void()> wecken;
  // What the viewer prepared before it rang (none: nothing): taken here, its decoder the session's
  // when it prepared the display the session decodes in.
  std::shared_ptr<ViewerVorrat> vorrat;
};

// What the preparation leaves for the branch after admission. Dropping it lets go of the
// access-unit sender that new tracks would get, so the decode thread ends with the last reader.
class ViewerVorbau {
 public:
  ~ViewerVorbau();
  ViewerVorbau(const ViewerVorbau&) = delete;
  ViewerVorbau& operator=(const ViewerVorbau&) = delete;

  const std::shared_ptr<KanalEingang>& eingang() const { return eingang_; }
  const input::channel::FensterEmpfaenger& fenster() const { return fenster_; }
  // True once a remote track has ended.
  bool spur_beendet() const { return spur_beendet_->load(); }
  // Asks the host for a keyframe (a still screen sends nothing by itself): after the path came
  // back, the picture lost in the gap is replaced at once.
  void keyframe_anfordern() const;

  struct Anschluss;

 private:
  friend Ergebnis<std::unique_ptr<ViewerVorbau>> viewer_vorbereiten(ViewerVorbauArgs a);
  ViewerVorbau() = default;
  std::shared_ptr<Anschluss> anschluss_;
  std::shared_ptr<KanalEingang> eingang_ = std::make_shared<KanalEingang>();
  input::channel::FensterEmpfaenger fenster_;
  std::shared_ptr<std::atomic<bool>> spur_beendet_ = std::make_shared<std::atomic<bool>>(false);
  std::thread dekodierfaden_;  // closed and joined with the branch
};

// Before the offer is applied: the viewer's preparation taken, a receive-only video transceiver,
// the access-unit queue and the decode-and-display thread, the track callback and, with input and display, the window
// input channel. Fails with the stack's error text when the transceiver cannot be added.
Ergebnis<std::unique_ptr<ViewerVorbau>> viewer_vorbereiten(ViewerVorbauArgs a);

// The run loop's ended notification: whether the connection has ended, and a wait that a
// wakeup (or the time) ends.
struct Endesignal {
  std::function<bool()> beendet;
  std::function<boost::asio::awaitable<void>(std::chrono::steady_clock::time_point)> warten_bis;
};

struct ViewerZweigArgs {
  std::string id;
  boost::asio::any_io_executor ex;
  ViewerVorbau& vorbau;
  Schlusswaechter& schluss;
  std::shared_ptr<media::Anzeige> anzeige;
  Endesignal ende;
  bool anzeige_an = true;
  bool eingabe = true;
  std::uint64_t bild_budget = UINT64_MAX;
  std::chrono::milliseconds kanal_frist = std::chrono::seconds(10);  // "input" to arrive, and to open
  ereignis::EreignissePtr senke;  // where the host's "nur Ansicht" is told; none: not told
  bool quittungen = false;        // every acknowledgement of the host told to senke too
};

struct ViewerEnde {
  // "input" never came: the session goes on without input and ends with this failure.
  std::optional<Fehler> aufgeschoben;
};

// After admission, up to the end lines. A failure is immediate (the "input" channel did not open);
// the run loop then skips its final path line and returns it.
boost::asio::awaitable<Ergebnis<ViewerEnde>> viewer_zweig(ViewerZweigArgs a);

}  // namespace quandel::media_probe
