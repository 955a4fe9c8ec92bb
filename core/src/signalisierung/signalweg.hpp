#pragma once
// The sending side of a session's signalling connection: the outgoing queue (any number of
// senders, one reader) and the writer task that turns each queued signal into one text message.

#include "signalisierung/anmeldung.hpp"
#include "signalisierung/siegel.hpp"
#include "quandel/fehler.hpp"
#include "quandel/signalisierung/signal.hpp"
#include "quandel/warteschlange.hpp"
#include "quandel/signalisierung/ws.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <functional>

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace quandel::signalweg {

using Schlange = Warteschlange<signal::Signal>;

// The writer's first send error. Whoever then finds the connection broken reports this in place
// of the follow-up failure.
class SendeFehler {
 public:
  void setzen(Fehler f);
  std::optional<Fehler> lesen() const;

 private:
  mutable std::mutex sperre_;
  std::optional<Fehler> fehler_;
};

// The session's connection to the relay. A running session replaces it when it broke and came
// back; the writer always sends on the current one. Used on the session's strand only.
class Leitung {
 public:
  explicit Leitung(ws::Verbindung verbindung) : aktuell_(std::move(verbindung)) {}
  const ws::Verbindung& aktuell() const { return aktuell_; }
  void ersetzen(ws::Verbindung neu) { aktuell_ = std::move(neu); }
  // Set while a broken connection is replaced rather than ending the session (a waiting host's wait,
  // and once the media path carries the session): a failed send is then dropped and the writer goes
  // on to the new connection instead of ending.
  bool ersetzbar = false;
  // Set at the admission: from then on the writer seals what goes to the peer, in the order sent.
  std::optional<siegel::Siegler> siegler;

 private:
  ws::Verbindung aktuell_;
};

// Connects to the relay anew after its connection broke and registers the number again (with the
// device key when there is one; whoever reads the new connection answers the relay's challenge):
// the first try after 1 s, then at pauses doubling up to 30 s; a change of the machine's network
// (address, route, link) brings the next try at once and starts the pauses anew. Gives up only
// when aufhoeren says so (checked every 100 ms). sofort: the first try at once (the connection was
// given up because the network changed, not because the relay went).
boost::asio::awaitable<std::optional<ws::Verbindung>> neu_anmelden(
    std::string url, ws::Optionen optionen, std::shared_ptr<const anmeldung::Anmeldung> anmeldung,
    std::function<bool()> aufhoeren, bool sofort = false);

// Sends the queued signals in order until every sender is gone. A failed send is kept as
// "[{id}] Signal nicht sendbar: {}", ends the connection (so a pending read stops at once) and
// ends the task; later puts into the queue are then refused.
// sendet, when given, is told when a send begins (true) and has ended (false).
boost::asio::awaitable<void> schreiber(Schlange::Empfaenger eingang, ws::Verbindung verbindung,
                                       std::shared_ptr<SendeFehler> sendefehler, std::string id,
                                       std::function<void(bool)> sendet = {});
// The same on a connection that may be replaced (see Leitung::ersetzbar).
boost::asio::awaitable<void> schreiber(Schlange::Empfaenger eingang, std::shared_ptr<Leitung> leitung,
                                       std::shared_ptr<SendeFehler> sendefehler, std::string id,
                                       std::function<void(bool)> sendet = {});

// The writer task started on an executor (the session's strand), and whether it has ended.
class Schreiber {
 public:
  static std::shared_ptr<Schreiber> starten(boost::asio::any_io_executor ex, Schlange::Empfaenger eingang,
                                            ws::Verbindung verbindung, std::shared_ptr<SendeFehler> sendefehler,
                                            std::string id);
  static std::shared_ptr<Schreiber> starten(boost::asio::any_io_executor ex, Schlange::Empfaenger eingang,
                                            std::shared_ptr<Leitung> leitung, std::shared_ptr<SendeFehler> sendefehler,
                                            std::string id);
  // Waits until the writer has ended, at most frist. Once every sender is gone it ends as soon as
  // what was queued is written. Must run on the writer's executor.
  boost::asio::awaitable<void> abwarten(std::chrono::milliseconds frist);
  // Waits until what ausgang's queue holds has been written (or the writer ended), at most frist:
  // a last message leaves before the session lets go of its connection. On the writer's executor.
  boost::asio::awaitable<void> ausgeliefert(const Schlange::Sender& ausgang, std::chrono::milliseconds frist);

  explicit Schreiber(boost::asio::any_io_executor ex) : wecker_(std::move(ex)) {}

 private:
  boost::asio::steady_timer wecker_;
  bool beendet_ = false;
  bool sendet_ = false;
};

}  // namespace quandel::signalweg
