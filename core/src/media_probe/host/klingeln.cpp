#include "media_probe/host/klingeln.hpp"

#include "media_probe/host/klingel_buch.hpp"
#include "media_probe/host/klingel_schlange.hpp"
#include "media_probe/leser.hpp"
#include "basis/normierung.hpp"
#include "quandel/protokoll.hpp"
#include "quandel/signalisierung/signal.hpp"

#include <fmt/format.h>

#include <utility>
#include <variant>

namespace quandel::media_probe {

namespace asio = boost::asio;

namespace {

// The next waiting ring the ledger takes now; the others of the queue that it does not take hear
// that the host is busy.
std::optional<Klingeln> aus_der_schlange(const std::string& id, const signalweg::Schlange::Sender& ausgang) {
  auto& schlange = Klingelschlange::instanz();
  while (auto e = schlange.naechste(id)) {
    if (KlingelBuch::instanz().annehmen(e->anrufer)) {
      protokoll::log().info("[{}] Klingeln von {} hat gewartet — jetzt angenommen", id, e->anrufer.nummer);
      return Klingeln{std::move(e->anrufer), e->art};
    }
    protokoll::log().warn("[{}] wartendes Klingeln von {} — zu viele stumme Klingeln, besetzt", id, e->anrufer.nummer);
    abweisung_senden(ausgang, e->anrufer.nummer, id, "besetzt", std::nullopt);
  }
  return std::nullopt;
}

}  // namespace

asio::awaitable<Ergebnis<std::optional<Klingeln>>> auf_klingeln_warten(ws::Verbindung& verbindung,
                                                                       const anmeldung::Anmeldung& anmeldung,
                                                                       ereignis::Ereignisse& senke,
                                                                       const signalweg::Schlange::Sender& ausgang,
                                                                       bool& ueberlastet, bool wieder) {
  const auto& id = anmeldung.id();
  // A proof's outcome is told only when it is a refusal: the host's message to itself, behind it,
  // comes back once the registration stands.
  bool angemeldet = !anmeldung.beweist();
  // A proving host may send to a caller only once its proof went: the relay refuses the rest.
  if (!anmeldung.beweist())
    if (auto k = aus_der_schlange(id, ausgang)) co_return std::move(*k);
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
        ausgang.senden(signal::Signal{signal::Signal::Ice{id, id, basis::json::Value()}});
        if (auto k = aus_der_schlange(id, ausgang)) co_return std::move(*k);
        continue;
      }
      // A caller refused as busy has left since (one that waited in the queue, say): nothing to do.
      if (f->grund == "ziel_unbekannt") continue;
      // The message to itself behind a proof that met a connection since replaced: the
      // registration on this one follows its challenge.
      if (f->grund == "nicht_angemeldet" && !angemeldet) continue;
      // The relay has no room now for this registration's proof (a flood of them, say): the host
      // tries again later instead of ending its wait. Once the registration stands, the refusal is
      // of a message (a busy refusal to a caller): the wait goes on.
      if (f->grund == "vermittlung_ueberlastet") {
        protokoll::log().warn("[{}] Vermittlung überlastet: {}", id, f->text);
        if (angemeldet) continue;
        ueberlastet = true;
        verbindung.abbrechen();
        co_return std::nullopt;
      }
      // Registered anew while the relay still holds the broken connection, or the proof answered
      // the challenge of a connection since replaced: try again shortly. A number the relay says is
      // bound to another key (its seconds) stays refused however often this side tries.
      if (wieder && ((f->grund == "id_belegt" && !f->sekunden) || f->grund == "nachweis_ungueltig")) {
        protokoll::log().warn("[{}] Nummer noch von der alten Verbindung belegt — neuer Versuch", id);
        verbindung.abbrechen();
        co_return std::nullopt;
      }
      protokoll::zeile(senke, fmt::format("SIGNALING fehler={}{}", f->grund,
                                          f->sekunden ? fmt::format(" frei_in_s={}", *f->sekunden) : std::string()));
      vermittlung_fehler_melden(senke, *f);
      co_return Fehler{fmt::format("[{}] Vermittlung: {}", id, f->text), {}};
    }
    if (const auto* e = std::get_if<signal::Signal::Ice>(&s->wert);
        e && !angemeldet &&
        basis::normierung::normiere_sitzungspasswort(e->from) == basis::normierung::normiere_sitzungspasswort(id)) {
      angemeldet = true;
      if (std::exchange(ueberlastet, false)) {
        protokoll::zeile(senke, fmt::format("SIGNALING angemeldet id={}", id));
        senke.zustand(ereignis::Zustand::wartet);
      }
      continue;
    }
    // Register, Offer, Answer, Ice, Pake before the ring: dropped unread.
  }
}

Nebenklingel klingel_waehrend_sitzung(const std::string& id, const signal::Signal::Klingel& k,
                                      const Sitzungsblick& sitzung, const signalweg::Schlange::Sender& ausgang) {
  const auto von = basis::normierung::normiere_sitzungspasswort(k.from);
  if (von.empty()) return Nebenklingel::nichts;
  KlingelBuch::Anrufer anrufer{von, k.netz, k.bewiesen};
  const auto art = zugang::parse_zugang_art(k.zugang).value_or(zugang::ZugangArt::Unbenannt);
  const auto besetzt = [&](std::string_view warum) {
    protokoll::log().warn("[{}] Klingeln von {} während laufender Sitzung — {}, besetzt", id, von, warum);
    abweisung_senden(ausgang, von, id, "besetzt", std::nullopt);
    return Nebenklingel::nichts;
  };
  if (von == sitzung.gegenueber.nummer) {
    // Only the device the relay vouches for rings under a proven number: the admitted peer has
    // restarted (its old process is gone or let go of the number). Its new ring is served first.
    if (sitzung.zugelassen && k.bewiesen && sitzung.gegenueber.bewiesen &&
        Klingelschlange::instanz().vormerken({.host = id, .anrufer = std::move(anrufer), .art = art}).angenommen) {
      protokoll::log().warn("[{}] Klingeln von {} unter bewiesener Nummer — die Gegenstelle ist neu gestartet", id,
                            von);
      return Nebenklingel::ersetzt;
    }
    protokoll::log().warn("[{}] Klingeln von {} während laufender Sitzung — ignoriert", id, von);
    return Nebenklingel::nichts;
  }
  if (sitzung.zugelassen || sitzung.hallo_da) return besetzt("angenommen");
  if (!KlingelBuch::instanz().nimmt(anrufer)) return besetzt("zu viele stumme Klingeln");
  const bool vorrang = anrufer.bewiesen && !sitzung.gegenueber.bewiesen;
  auto v = Klingelschlange::instanz().vormerken({.host = id, .anrufer = std::move(anrufer), .art = art});
  for (const auto& n : v.verdraengt) abweisung_senden(ausgang, n, id, "besetzt", std::nullopt);
  if (!v.angenommen) return besetzt("keine Wartestelle frei");
  protokoll::log().info("[{}] Klingeln von {} wartet, bis der Anrufer vor ihm geantwortet hat", id, von);
  return vorrang ? Nebenklingel::vorrang : Nebenklingel::nichts;
}

void wartende_abweisen(const std::string& id, const signalweg::Schlange::Sender& ausgang) {
  for (const auto& n : Klingelschlange::instanz().leeren(id)) abweisung_senden(ausgang, n, id, "besetzt", std::nullopt);
}

}  // namespace quandel::media_probe
