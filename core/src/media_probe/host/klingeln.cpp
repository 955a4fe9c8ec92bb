#include "media_probe/host/klingeln.hpp"

#include "media_probe/host/klingel_buch.hpp"
#include "media_probe/leser.hpp"
#include "basis/normierung.hpp"
#include "quandel/protokoll.hpp"
#include "quandel/signalisierung/signal.hpp"

#include <fmt/format.h>

#include <variant>

namespace quandel::media_probe {

namespace asio = boost::asio;

asio::awaitable<Ergebnis<std::optional<Klingeln>>> auf_klingeln_warten(ws::Verbindung& verbindung,
                                                                       const anmeldung::Anmeldung& anmeldung,
                                                                       ereignis::Ereignisse& senke,
                                                                       const signalweg::Schlange::Sender& ausgang,
                                                                       bool wieder) {
  const auto& id = anmeldung.id();
  for (;;) {
    auto gelesen = co_await verbindung.lesen();
    if (!gelesen) {
      protokoll::log().warn("[{}] WebSocket-Fehler beim Warten: {}", id, gelesen.error().meldung);
      co_return std::nullopt;
    }
    switch (gelesen->art) {
      case ws::Nachricht::Art::geschlossen:
      case ws::Nachricht::Art::ende:
        protokoll::log().warn("[{}] die Vermittlung hat die Verbindung geschlossen, bevor jemand geklingelt hat", id);
        co_return std::nullopt;
      case ws::Nachricht::Art::binaer: continue;
      case ws::Nachricht::Art::text: break;
    }
    auto s = signal::lesen(gelesen->text);
    if (!s) {
      protokoll::log().warn("[{}] ungültiges Signal beim Warten: {}", id, s.error().message());
      continue;
    }
    if (const auto* k = std::get_if<signal::Signal::Klingel>(&s->wert)) {
      auto von = basis::normierung::normiere_sitzungspasswort(k->from);
      if (von.empty()) {
        protokoll::log().warn("[{}] Klingeln ohne Absender — ignoriert", id);
        continue;
      }
      // Rang before and stayed silent, too often: the caller hears at once that this host is busy.
      KlingelBuch::Anrufer anrufer{von, k->netz, k->bewiesen};
      if (!KlingelBuch::instanz().annehmen(anrufer)) {
        protokoll::log().warn("[{}] Klingeln von {} — zu viele stumme Klingeln, besetzt", id, von);
        abweisung_senden(ausgang, von, id, "besetzt", std::nullopt);
        continue;
      }
      co_return Klingeln{std::move(anrufer),
                         zugang::parse_zugang_art(k->zugang).value_or(zugang::ZugangArt::Unbenannt)};
    }
    if (const auto* f = std::get_if<signal::Signal::Fehler>(&s->wert)) {
      // Only the server's own reports end the wait; a client's refusal belongs to no exchange yet.
      if (!f->from.empty()) {
        protokoll::log().warn("[{}] Abweisung von {} vor dem Klingeln — verworfen", id, f->from);
        continue;
      }
      // The relay asks for proof that the number is this device's.
      if (auto antwort = anmeldung.beantworten(*f)) {
        ausgang.senden(std::move(*antwort));
        continue;
      }
      // Registered anew while the relay still holds the broken connection, or the proof answered
      // the challenge of a connection since replaced: try again shortly.
      if (wieder && (f->grund == "id_belegt" || f->grund == "nachweis_ungueltig")) {
        protokoll::log().warn("[{}] Nummer noch von der alten Verbindung belegt — neuer Versuch", id);
        verbindung.abbrechen();
        co_return std::nullopt;
      }
      protokoll::zeile(senke, fmt::format("SIGNALING fehler={}", f->grund));
      senke.fehler(f->grund, f->text);
      co_return Fehler{fmt::format("[{}] Vermittlung: {}", id, f->text), {}};
    }
    // Register, Offer, Answer, Ice, Pake before the ring: dropped unread.
  }
}

}  // namespace quandel::media_probe
