/*
 * Sends queued signals over a WebSocket, one after the other, until the queue yields no more or a
 * send fails. The failure is kept in a mutex-guarded SendeFehler, where others can read it.
 */
#include "quandel/signalweg.hpp"

#include "quandel/protokoll.hpp"

#include <fmt/format.h>

namespace quandel::signalweg {

void SendeFehler::setzen(Fehler f) {
  std::lock_guard lock(sperre_);
  // The first error stays; later ones are usually its consequences.
  if (!fehler_) fehler_ = std::move(f);
}

std::optional<Fehler> SendeFehler::lesen() const {
  std::lock_guard lock(sperre_);
  return fehler_;
}

boost::asio::awaitable<void> schreiber(Schlange::Empfaenger eingang, ws::Verbindung verbindung,
                                       std::shared_ptr<SendeFehler> sendefehler, std::string id) {
  while (auto s = co_await eingang.empfangen()) {
    auto gesendet = co_await verbindung.senden(signal::schreiben(*s));
    if (!gesendet) {
      protokoll::log().warn("[{}] Signal nicht sendbar: {}", id, gesendet.error().meldung);
      sendefehler->setzen(Fehler{fmt::format("[{}] Signal nicht sendbar: {}", id, gesendet.error().meldung), {}});
      // Wakes a read pending on the same connection.
      verbindung.abbrechen();
      co_return;
    }
  }
}

}  // namespace quandel::signalweg
