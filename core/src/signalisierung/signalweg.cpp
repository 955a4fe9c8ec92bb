/*
 * Carries a session's outgoing signals to the relay and brings a broken connection back. The
 * writer takes signals from the queue one at a time, seals them once a Siegler is set, and sends
 * them on the current connection of a Leitung, which may be exchanged while the writer runs.
 * neu_anmelden() supplies such a new connection, already registered. Schreiber runs the writer as
 * a detached task and records its state in two flags that abwarten() and ausgeliefert() watch. The
 * flags have no lock, so task and waits must share one executor.
 */
#include "signalisierung/signalweg.hpp"

#include "quandel/protokoll.hpp"
#include "signalisierung/netzwechsel.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include <algorithm>

namespace quandel::signalweg {

void SendeFehler::setzen(Fehler f) {
  std::lock_guard lock(sperre_);
  if (!fehler_) fehler_ = std::move(f);
}

// Hands out a copy made under the lock, so a later setzen() cannot change what the caller holds.
std::optional<Fehler> SendeFehler::lesen() const {
  std::lock_guard lock(sperre_);
  return fehler_;
}

boost::asio::awaitable<std::optional<ws::Verbindung>> neu_anmelden(
    std::string url, ws::Optionen optionen, std::shared_ptr<const anmeldung::Anmeldung> anmeldung,
    std::function<bool()> aufhoeren, bool sofort) {
  // A reference into anmeldung, which the coroutine keeps alive because it takes its parameters by
  // value; a reference parameter could dangle after the first suspension.
  const auto& id = anmeldung->id();
  boost::asio::steady_timer takt(co_await boost::asio::this_coro::executor);
  // May be none; the pauses then simply run their full length.
  auto wechsel = netzwechsel::oeffnen(co_await boost::asio::this_coro::executor, id);
  constexpr auto erste_pause = std::chrono::milliseconds(1000);
  // With sofort the last try is dated back by one pause, so the first deadline has already passed
  // and the wait below is skipped.
  auto letzter_versuch = std::chrono::steady_clock::now() - (sofort ? erste_pause : std::chrono::milliseconds(0));
  // Without a network change the pauses are 1, 2, 4, 8, 16 and then 30 s. They count from the
  // start of the last try, so a slow attempt uses up part of the pause that follows it.
  for (auto pause = erste_pause;; pause = std::min(pause * 2, std::chrono::milliseconds(30'000))) {
    for (auto bis = letzter_versuch + pause; std::chrono::steady_clock::now() < bis;) {
      if (aufhoeren()) co_return std::nullopt;
      // The network changed (an address, a route, a link): the next try comes at once (but never
      // sooner than the first pause after the last one, whatever the network keeps reporting),
      // and the pauses start anew.
      if (wechsel && netzwechsel::gemeldet(*wechsel) && bis > letzter_versuch + erste_pause) {
        protokoll::log().info("[{}] Netz geändert — neuer Versuch gleich", id);
        // Half of the first pause, because the loop step doubles it: if the coming try fails, the
        // next pause is 1000 ms again.
        pause = erste_pause / 2;
        bis = letzter_versuch + erste_pause;
        continue;
      }
      takt.expires_after(std::chrono::milliseconds(100));
      co_await takt.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
    }
    letzter_versuch = std::chrono::steady_clock::now();
    // Asked again, since with sofort the wait loop, and the question in it, may not have run at
    // all.
    if (aufhoeren()) co_return std::nullopt;
    auto neu = co_await ws::Verbindung::aufbauen(url, optionen);
    if (!neu) {
      protokoll::log().warn("[{}] Vermittlung noch nicht erreichbar: {}", id, neu.error().meldung);
      continue;
    }
    // Named: GCC 12 mishandles temporaries in a full expression with co_await.
    auto text = signal::schreiben(anmeldung->erste());
    auto r = co_await neu->senden(std::move(text));
    if (!r) {
      protokoll::log().warn("[{}] Anmeldung an der Vermittlung gescheitert: {}", id, r.error().meldung);
      continue;
    }
    protokoll::log().info("[{}] an der Vermittlung wieder angemeldet", id);
    co_return std::move(*neu);
  }
}

// Wraps the connection in a Leitung of its own. Its ersetzbar stays false, so the first failed
// send ends the writer.
boost::asio::awaitable<void> schreiber(Schlange::Empfaenger eingang, ws::Verbindung verbindung,
                                       std::shared_ptr<SendeFehler> sendefehler, std::string id,
                                       std::function<void(bool)> sendet) {
  co_await schreiber(std::move(eingang), std::make_shared<Leitung>(std::move(verbindung)), std::move(sendefehler),
                     std::move(id), std::move(sendet));
}

boost::asio::awaitable<void> schreiber(Schlange::Empfaenger eingang, std::shared_ptr<Leitung> leitung,
                                       std::shared_ptr<SendeFehler> sendefehler, std::string id,
                                       std::function<void(bool)> sendet) {
  while (auto s = co_await eingang.empfangen()) {
    if (sendet) sendet(true);
    // Sealed here and not when queued, so that the count follows the order of sending, which
    // Pruefer depends on. A signal that is sealed and then dropped leaves a gap in the count, and
    // Pruefer accepts gaps.
    if (leitung->siegler) s = leitung->siegler->versiegeln(std::move(*s));
    // An object of its own instead of a reference: ersetzen() may run while the send is suspended,
    // and the abort below must then hit the connection that failed and not its replacement.
    auto verbindung = leitung->aktuell();
    auto gesendet = co_await verbindung.senden(signal::schreiben(*s));
    if (sendet) sendet(false);
    // The broken connection ends at once, so that a pending read stops and the reader reconnects.
    if (!gesendet && leitung->ersetzbar) {
      protokoll::log().warn("[{}] Signal nicht sendbar, verworfen (die Verbindung zur Vermittlung wird ersetzt): {}",
                            id, gesendet.error().meldung);
      verbindung.abbrechen();
      continue;
    }
    if (!gesendet) {
      protokoll::log().warn("[{}] Signal nicht sendbar: {}", id, gesendet.error().meldung);
      // Stored before the abort, so that a reader stopped by it already finds the cause.
      sendefehler->setzen(Fehler{fmt::format("[{}] Signal nicht sendbar: {}", id, gesendet.error().meldung), {}});
      verbindung.abbrechen();
      co_return;
    }
  }
}

std::shared_ptr<Schreiber> Schreiber::starten(boost::asio::any_io_executor ex, Schlange::Empfaenger eingang,
                                              ws::Verbindung verbindung, std::shared_ptr<SendeFehler> sendefehler,
                                              std::string id) {
  return starten(std::move(ex), std::move(eingang), std::make_shared<Leitung>(std::move(verbindung)),
                 std::move(sendefehler), std::move(id));
}

std::shared_ptr<Schreiber> Schreiber::starten(boost::asio::any_io_executor ex, Schlange::Empfaenger eingang,
                                              std::shared_ptr<Leitung> leitung,
                                              std::shared_ptr<SendeFehler> sendefehler, std::string id) {
  // The task below holds this pointer too, so the object lives until the writer has ended, even
  // when the caller lets go of it earlier.
  auto s = std::make_shared<Schreiber>(ex);
  boost::asio::co_spawn(
      ex,
      [s, eingang = std::move(eingang), leitung = std::move(leitung), sendefehler = std::move(sendefehler),
       id = std::move(id)]() mutable -> boost::asio::awaitable<void> {
        // Named: GCC 12 destroys a lambda temporary of a co_await expression twice when the task is
        // destroyed at that suspension point (a stopped runtime), releasing s once too often.
        std::function<void(bool)> sendet = [s](bool b) { s->sendet_ = b; };
        co_await schreiber(std::move(eingang), std::move(leitung), std::move(sendefehler), std::move(id),
                           std::move(sendet));
        // The flag is set before the timer is cancelled: a wait in progress is woken by the
        // cancel, and one that starts later sees the flag and returns at once.
        s->beendet_ = true;
        s->wecker_.cancel();
      },
      boost::asio::detached);
  return s;
}

boost::asio::awaitable<void> Schreiber::abwarten(std::chrono::milliseconds frist) {
  if (beendet_) co_return;
  // Setting a new expiry cancels a wait already pending on this timer, so only one abwarten() may
  // be under way at a time.
  wecker_.expires_after(frist);
  // Being cancelled is the normal way to wake up here; as_tuple delivers it as a value where it
  // would otherwise throw. The caller is not told whether the writer ended or the time ran out.
  co_await wecker_.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
}

boost::asio::awaitable<void> Schreiber::ausgeliefert(const Schlange::Sender& ausgang, std::chrono::milliseconds frist) {
  const auto bis = std::chrono::steady_clock::now() + frist;
  boost::asio::steady_timer takt(co_await boost::asio::this_coro::executor);
  // An empty queue is not enough: the signal being sent has already left it, and sendet_ covers
  // that one. Both are polled every 5 ms, as nothing wakes this wait.
  while (!beendet_ && (sendet_ || ausgang.wartend() > 0) && std::chrono::steady_clock::now() < bis) {
    takt.expires_after(std::chrono::milliseconds(5));
    co_await takt.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
  }
}

}  // namespace quandel::signalweg
