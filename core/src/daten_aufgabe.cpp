/*
 * Hands commands from callers to one coroutine that carries them out on a data session. A single
 * slot under a mutex holds the current mailbox; installing a new one closes the former, and
 * daten_aufgabe reads its mailbox until that is closed. Each file send is awaited, so commands
 * that come meanwhile wait their turn.
 */
#include "quandel/daten.hpp"

#include "quandel/protokoll.hpp"

#include <boost/asio/this_coro.hpp>
#include <fmt/format.h>

#include <mutex>

namespace quandel::daten {

namespace befehl {
namespace {

std::mutex slot_sperre;
Empfaenger slot;

}  // namespace

Empfaenger install_befehlskanal() {
  auto neu = std::make_shared<Postfach<Befehl>>();
  Empfaenger alt;
  {
    std::lock_guard lock(slot_sperre);
    alt = std::exchange(slot, neu);
  }
  // Closed outside the lock, so nothing that closing wakes meets a held mutex.
  if (alt) alt->schliessen();
  return neu;
}

void schliesse_befehlskanal() {
  Empfaenger alt;
  {
    std::lock_guard lock(slot_sperre);
    alt = std::exchange(slot, nullptr);
  }
  if (alt) alt->schliessen();
}

bool senden(Befehl b) {
  Empfaenger e;
  {
    std::lock_guard lock(slot_sperre);
    // The copied pointer keeps the mailbox alive if it is replaced before legen runs. False means
    // that there is no mailbox or that it did not take the command.
    e = slot;
  }
  return e && e->legen(std::move(b));
}

bool datei_senden(std::string pfad) { return senden(DateiSenden{std::move(pfad)}); }
bool zwischenablage_setzen(bool an) { return senden(ZwischenablageSetzen{an}); }

}  // namespace befehl

boost::asio::awaitable<void> daten_aufgabe(befehl::Empfaenger befehle, std::shared_ptr<kanal::DatenSitzung> sitzung,
                                           ereignis::EreignissePtr ereignisse,
                                           std::shared_ptr<std::atomic<bool>> zb_stop,
                                           std::shared_ptr<quandel::zwischenablage::ZbSync> zb) {
  if (!zb_stop) zb_stop = std::make_shared<std::atomic<bool>>(false);
  std::uint32_t naechste_id = 1;
  for (;;) {
    auto genommen = co_await befehle->nehmen();
    if (!genommen.wert) break;
    if (std::holds_alternative<befehl::DateiSenden>(*genommen.wert)) {
      // Numbers start at 1, since Zusammenbau::neu refuses 0, and a failed send uses its number
      // up.
      const auto id = naechste_id++;
      std::string pfad = std::get<befehl::DateiSenden>(*genommen.wert).pfad;
      auto r = co_await kanal::sende_datei(sitzung, id, std::move(pfad));
      if (!r) {
        protokoll::log().warn("DATEI senden gescheitert u={}: {}", id, r.error().meldung);
        ereignisse->fehler("datei_senden", r.error().meldung);
      }
    } else {
      const bool an = std::get<befehl::ZwischenablageSetzen>(*genommen.wert).an;
      // The old sync's flag stays true for good. The new sync gets a flag of its own, because
      // resetting a shared one could revive work that has not looked at it yet.
      zb_stop->store(true);
      sitzung->text_empfaenger_setzen(nullptr);  // texts from the peer no longer reach the pasteboard
      if (zb) std::exchange(zb, nullptr)->bilanz();
      // Off as well as on goes through starten: the peer learns the new mode either way.
      zb_stop = std::make_shared<std::atomic<bool>>(false);
      const auto ex = co_await boost::asio::this_coro::executor;
      zb = quandel::zwischenablage::starten(ex, sitzung, an, 0, zb_stop);
      protokoll::log().info("ZWISCHENABLAGE umgeschaltet an={}", an);
    }
  }
  // Later commands are refused: this task no longer reads them.
  befehle->schliessen();
  if (zb) zb->bilanz();
}

}  // namespace quandel::daten
