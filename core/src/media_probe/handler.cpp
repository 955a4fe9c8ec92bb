/*
 * Turns the events of one peer connection into actions for the session. Local candidates are
 * counted and sent to the peer through the signal queue, connection states drive the shared cells,
 * the state sink and the data session, and incoming channels are sorted by label. A drop and a
 * return come as a pair through the flag unterbrochen, which keeps repeated states from being
 * reported twice. The mutex guards the queue sender, the channels and the registered functions,
 * which loesen empties at the end.
 */
#include "media_probe/handler.hpp"

#include "media_probe/leser.hpp"
#include "peer/peer.hpp"
#include "quandel/input.hpp"
#include "quandel/protokoll.hpp"
#include "quandel/signalisierung/signal.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <chrono>

namespace quandel::media_probe {

namespace asio = boost::asio;
using ereignis::Zustand;

namespace {

std::string typ_debug(rtc::CandidateType t) {
  switch (t) {
    case rtc::CandidateType::host: return "Host";
    case rtc::CandidateType::srflx: return "Srflx";
    case rtc::CandidateType::prflx: return "Prflx";
    case rtc::CandidateType::relay: return "Relay";
    case rtc::CandidateType::unspecified: break;
  }
  return "Unspecified";
}

// Holds the data session until the grace has run out or the session ended (its end ends the wait).
asio::awaitable<void> weg_nach_frist(std::shared_ptr<daten::kanal::DatenSitzung> daten) {
  co_await daten->verbindung_weg_nach_frist(std::chrono::seconds(30));
}

}  // namespace

Handler::Handler(std::string id, signalweg::Schlange::Sender ausgang, ereignis::EreignissePtr senke,
                 std::shared_ptr<Zellen> zellen, std::shared_ptr<ice_bilanz::IceBilanz> bilanz,
                 asio::any_io_executor ex, std::shared_ptr<daten::kanal::DatenSitzung> daten, RxStatsPtr rx)
    : id_(std::move(id)),
      ausgang_(std::move(ausgang)),
      senke_(std::move(senke)),
      zellen_(std::move(zellen)),
      bilanz_(std::move(bilanz)),
      ex_(std::move(ex)),
      daten_(std::move(daten)),
      rx_(std::move(rx)) {}

void Handler::installieren(rtc::PeerConnection& pc) {
  // Needs the handler to be owned by a shared_ptr already, so this can't run from the constructor.
  // Each callback holds a strong reference, which keeps the handler alive as long as the
  // connection keeps its callbacks.
  auto selbst = shared_from_this();
  pc.on_local_candidate([selbst](const rtc::Candidate& k) { selbst->kandidat(k); });
  pc.on_ice_connection_state([selbst](rtc::IceConnectionState s) {
    protokoll::log().info("[{}] ICE-Verbindungszustand: {}", selbst->id_, rtc::to_string(s));
    selbst->bilanz_->ice_setzen(std::string(rtc::to_string(s)));
  });
  pc.on_gathering_state([selbst](rtc::IceGatheringState s) {
    protokoll::log().info("[{}] ICE-Sammelzustand: {}", selbst->id_, rtc::to_string(s));
    if (selbst->bilanz_->gathering_setzen(std::string(rtc::to_string(s))))
      protokoll::zeile(*selbst->senke_, selbst->bilanz_->zeile("gathering"));
  });
  pc.on_connection_state([selbst](rtc::PeerConnectionState s) { selbst->zustand(s); });
  pc.on_data_channel([selbst](std::shared_ptr<rtc::DataChannel> k) { selbst->kanal(std::move(k)); });
}

void Handler::eigener_kanal(std::shared_ptr<rtc::DataChannel> k) {
  // Captures copies of the id and label, not the channel itself: a channel whose own callback held
  // it would never be released.
  k->on_open([id = id_, label = k->label()] { protokoll::log().info("[{}] DATEN kanal={} offen", id, label); });
  std::lock_guard lock(sperre_);
  kanaele_.push_back(std::move(k));
}

void Handler::eingang_weiterleiten(std::shared_ptr<KanalEingang> eingang) {
  std::lock_guard lock(sperre_);
  eingang_ = std::move(eingang);
}

void Handler::bei_rueckkehr(std::function<void()> f) {
  std::lock_guard lock(sperre_);
  rueckkehr_ = std::move(f);
}

void Handler::bei_unterbrechung(std::function<void()> f) {
  std::lock_guard lock(sperre_);
  unterbrechung_ = std::move(f);
}

void Handler::neustart_vollzogen() {
  using std::chrono::milliseconds;
  boost::asio::co_spawn(
      ex_,
      [w = weak_from_this()]() -> boost::asio::awaitable<void> {
        const auto start = std::chrono::steady_clock::now();
        boost::asio::steady_timer takt(co_await boost::asio::this_coro::executor);
        for (const auto nach : {milliseconds(300), milliseconds(1000), milliseconds(3000)}) {
          // Deadlines count from the common start, not from the previous round: the calls fall at
          // 0.3, 1 and 3 s, where chained waits would give 0.3, 1.3 and 4.3 s.
          takt.expires_at(start + nach);
          // as_tuple returns a timer error as a value, so the wait does not throw out of the
          // detached coroutine.
          co_await takt.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
          std::function<void()> rueckkehr;
          if (auto h = w.lock()) {
            std::lock_guard lock(h->sperre_);
            rueckkehr = h->rueckkehr_;
          }
          if (!rueckkehr) co_return;  // the session has ended
          // Called on a copy after the lock is released, so the function may use the handler's
          // locking methods without a deadlock.
          rueckkehr();
        }
      },
      boost::asio::detached);
}

// Afterwards late callbacks still log and count, but send no signals, and a pending repeat from
// neustart_vollzogen finds no function and stops.
void Handler::loesen() {
  std::lock_guard lock(sperre_);
  ausgang_.reset();
  kanaele_.clear();
  rueckkehr_ = nullptr;
  unterbrechung_ = nullptr;
}

void Handler::kandidat(const rtc::Candidate& k) {
  protokoll::log().info("[{}] lokaler ICE-Kandidat: typ={} {}:{}", id_, typ_debug(k.type), k.address, k.port);
  bilanz_->lokal(rtc::to_string(k.type));
  auto wert = signal::als_wert(peer::aus_rtc(k.to_init()));
  // Taken only for sending: the conversion above needs no shared state, while the check and the
  // send must not be split by loesen resetting the queue.
  std::lock_guard lock(sperre_);
  if (ausgang_) ausgang_->senden(signal::Signal{signal::Signal::Ice{zellen_->peer(), id_, std::move(wert)}});
}

void Handler::zustand(rtc::PeerConnectionState s) {
  protokoll::log().info("[{}] Verbindungszustand: {}", id_, rtc::to_string(s));
  bilanz_->pc_setzen(std::string(rtc::to_string(s)));
  if (daten_) daten_folgen(s);
  // Read before the switch changes it. Nothing here sets it back to false, so it tells whether the
  // connection had stood at some time, even if it is interrupted now.
  const bool stand = zellen_->verbunden;
  switch (s) {
    case rtc::PeerConnectionState::connected:
      zellen_->verbunden = true;
      // On the first connect the flag is still false, so nothing is reported as restored; after a
      // drop, exchange clears it and the return is handled once.
      if (zellen_->unterbrochen.exchange(false)) wiederhergestellt();
      // Wakes the waiter only after the cells are set, so that it finds the connection marked as
      // standing.
      zellen_->anstoss->wecken();
      break;
    // A quiet path is not the end: the session, its admission and its DTLS association wait for
    // it; only 30 s without a datagram (failed) end it.
    case rtc::PeerConnectionState::disconnected:
      // A drop before the first connect is no interruption, and a repeated disconnected state
      // finds the flag already set.
      if (stand && !zellen_->unterbrochen.exchange(true)) unterbrochen();
      break;
    case rtc::PeerConnectionState::failed:
      // The reason is passed only if the connection had stood; an attempt that never connected
      // ends without one.
      sitzung_endet(*zellen_, *senke_, stand ? std::optional(verbindung_abgebrochen) : std::nullopt);
      break;
    // Reported only for the peer's close_notify: after our own close() no callback runs.
    case rtc::PeerConnectionState::closed:
      sitzung_endet(*zellen_, *senke_, stand ? std::optional(gegenstelle_beendet) : std::nullopt);
      break;
    case rtc::PeerConnectionState::new_:
    case rtc::PeerConnectionState::connecting: break;
  }
}

void Handler::unterbrochen() {
  protokoll::log().warn("[{}] Verbindung unterbrochen — die Sitzung wartet bis zu 30 s auf den Weg", id_);
  if (rx_) input::channel::eingabe_unterbrochen(true);
  senke_->zustand(Zustand::unterbrochen);
  // Whether the peer is at the relay: the end-of-candidates marker goes to it through the relay,
  // which answers "ziel_unbekannt" for a number that has left (the reader asks again then).
  std::lock_guard lock(sperre_);
  // Runs with sperre_ held, so the registered function must not call back into a method of this
  // handler that takes the lock.
  if (unterbrechung_) unterbrechung_();
  if (ausgang_) ausgang_->senden(anwesenheitsfrage(zellen_->peer(), id_));
}

void Handler::wiederhergestellt() {
  protokoll::log().info("[{}] Verbindung wiederhergestellt", id_);
  if (rx_) input::channel::eingabe_unterbrochen(false);
  senke_->zustand(Zustand::verbunden);
  std::function<void()> rueckkehr;
  {
    std::lock_guard lock(sperre_);
    rueckkehr = rueckkehr_;
  }
  if (rueckkehr) rueckkehr();
  if (!rx_) return;
  // The sink was just set to verbunden, so a viewer that already had its first picture must be
  // moved on to bild_laeuft again. The receive counts are locked only for the read, not during the
  // call to the sink.
  bool bild = false;
  {
    std::lock_guard lock(rx_->sperre);
    bild = rx_->werte.erstes_bild.has_value();
  }
  if (bild) senke_->zustand(Zustand::bild_laeuft);
}

// The data session follows the connection: up while connected; a drop is given 30 s to come
// back before open receptions end; failed or closed ends them and wakes waiting senders.
void Handler::daten_folgen(rtc::PeerConnectionState s) {
  // The caller has checked that daten_ is set.
  switch (s) {
    case rtc::PeerConnectionState::connected: daten_->verbindung_steht(true); break;
    case rtc::PeerConnectionState::disconnected:
      daten_->verbindung_steht(false);
      // The coroutine takes its own reference to the data session, so the grace period runs on
      // even if the handler goes first.
      asio::co_spawn(ex_, weg_nach_frist(daten_), asio::detached);
      break;
    case rtc::PeerConnectionState::failed:
    case rtc::PeerConnectionState::closed:
      daten_->verbindung_steht(false);
      daten_->verbindung_weg();
      break;
    case rtc::PeerConnectionState::new_:
    case rtc::PeerConnectionState::connecting: break;
  }
}

void Handler::kanal(std::shared_ptr<rtc::DataChannel> k) {
  const auto label = k->label();
  if (label == "input") {
    protokoll::log().info("[{}] Eingabekanal '{}' vom Host empfangen", id_, label);
    std::lock_guard lock(sperre_);
    // A copy goes to the viewer's branch because k is still needed for the list below. Without a
    // registered receiver the channel is only kept.
    if (eingang_) eingang_->legen(k);
  } else if (label == "zwischenablage" || label == "datei") {
    // Clipboard and file channels need both the peer's admission and a data session; a refused
    // channel returns here and is not kept.
    if (!zellen_->zugelassen || !daten_) {
      protokoll::log().warn("[{}] DATEN kanal={} vor dem Gate abgewiesen", id_, label);
      return;
    }
    protokoll::log().info("[{}] DATEN kanal={} angenommen", id_, label);
    daten::kanal::spawn_kanal_loop(ex_, k, label, daten_);
  } else {
    protokoll::log().warn("[{}] unerwarteter DataChannel '{}' — ignoriert", id_, label);
    return;
  }
  // The lock of the "input" branch ended with its block, so taking the mutex again here does not
  // block on itself.
  std::lock_guard lock(sperre_);
  kanaele_.push_back(std::move(k));
}

}  // namespace quandel::media_probe
