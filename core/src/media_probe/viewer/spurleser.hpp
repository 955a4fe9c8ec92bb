#pragma once
// The viewer's side of a remote video track: the reader puts the RTP packets back in order, asks
// for a keyframe when packets stay missing and assembles H.264 access units for the decode
// thread; the start watchdog asks for a keyframe until the first access unit is there.

#include "media_probe/viewer/au_schlange.hpp"
#include "media_probe/viewer/reorder.hpp"
#include "media_probe/viewer/rx_stats.hpp"
#include "quandel/ereignis.hpp"
#include "quandel/fehler.hpp"

#include <rtc/h264.hpp>
#include <rtc/peer_connection.hpp>
#include <rtc/track.hpp>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quandel::media_probe {

// One RTCP picture loss indication, sender SSRC 0.
Ergebnis<> send_pli(rtc::PeerConnection& pc, std::uint32_t media_ssrc);

// Hands a completed unit to the decode thread (or just empties it without a sender).
void flush_au(Zugriffseinheit& au, const AuSchlange::Sender* sender, GeteilteRxStats* rx);

// What came of one picture loss request for the track: it went out; it cannot go out yet (the
// media is keyed only once DTLS stands, which may take seconds after the track is known); or it
// never will (the connection is gone or closed).
enum class PliVersuch { gesendet, noch_nicht, vorbei };
using PliSenden = std::function<PliVersuch()>;

struct SpurUmgebung {
  std::string id;
  ereignis::EreignissePtr senke;
  std::optional<AuSchlange::Sender> au;
  RxStatsPtr rx;
  // Milliseconds from the track's start to its first access unit, at least 1; 0 until then.
  std::shared_ptr<std::atomic<std::uint64_t>> erste_au_ms = std::make_shared<std::atomic<std::uint64_t>>(0);
  PliSenden pli;
};

// The reader of one track; fed one event at a time, with the time it happened.
class SpurLeser {
 public:
  SpurLeser(SpurUmgebung u, Zeitpunkt start);

  void paket(const rtc::RtpPacketInfo& p, Zeitpunkt jetzt);
  // The track ended: what is buffered goes out, the unit under assembly does not; the queue
  // sender is let go.
  void ende(Zeitpunkt jetzt);

  std::uint64_t fertige_aus() const { return fertige_aus_; }
  std::uint64_t unvollstaendige_aus() const { return unvollstaendige_aus_; }
  std::uint64_t verlust_plis() const { return verlust_plis_; }
  const Reorder<rtc::RtpPacketInfo>& reorder() const { return reorder_; }

 private:
  void behandeln(std::vector<ReorderOut<rtc::RtpPacketInfo>> freigegeben, Zeitpunkt jetzt);
  void luecke(std::uint64_t n, Zeitpunkt jetzt);
  void zusammensetzen(const rtc::RtpPacketInfo& p, Zeitpunkt jetzt);
  void zaehler_kopieren();

  SpurUmgebung u_;
  Zeitpunkt start_;
  Reorder<rtc::RtpPacketInfo> reorder_;
  rtc::h264::Depacketizer depack_;
  std::uint64_t fertige_aus_ = 0;
  std::uint64_t unvollstaendige_aus_ = 0;
  std::uint64_t verlust_plis_ = 0;
  Zeitpunkt letzte_verlust_pli_;
};

// When the start watchdog asks for a keyframe: first 200 ms after the track's start, then every
// 3 s until the first access unit is there.
class StartWaechter {
 public:
  enum class Schritt { warten, senden, fertig };
  explicit StartWaechter(Zeitpunkt start) : start_(start) {}
  Schritt pruefen(Zeitpunkt jetzt, std::uint64_t erste_au_ms) const;
  void gesendet(Zeitpunkt jetzt) {
    ++n_plis_;
    letzte_ = jetzt;
  }
  std::uint64_t n_plis() const { return n_plis_; }

 private:
  Zeitpunkt start_;
  Zeitpunkt letzte_{};
  std::uint64_t n_plis_ = 0;
};

// The watchdog's run: every 100 ms it asks the state above what to do and sends; a request that
// cannot go out yet is tried again at the next tick and not counted. It ends with a line to the
// sink ("PLI-STARTWAECHTER beendet nach n_plis=N erste_au_nach_ms=M") once the first unit is there,
// or silently when the connection is gone.
boost::asio::awaitable<void> startwaechter(std::string id, ereignis::EreignissePtr senke, Zeitpunkt start,
                                           PliSenden pli, std::shared_ptr<std::atomic<std::uint64_t>> erste_au_ms);

// What a viewer's track callback needs; the peer connection is held weakly (it owns the callback).
struct EmpfangsKontext {
  std::string id;
  ereignis::EreignissePtr senke;
  boost::asio::any_io_executor ex;
  std::weak_ptr<rtc::PeerConnection> pc;
  std::optional<AuSchlange::Sender> au;
  RxStatsPtr rx;
  // Called once per track after its final release (the viewer's track-end signal).
  std::function<void()> spur_ende;
};

// The handler's track callback: starts the watchdog and the reader.
void spur_empfangen(const EmpfangsKontext& k, std::shared_ptr<rtc::RemoteTrack> spur);

}  // namespace quandel::media_probe
