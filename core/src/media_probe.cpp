#include "quandel/media_probe.hpp"

#include "quandel/normierung.hpp"
#include "quandel/protokoll.hpp"
#include "quandel/signal.hpp"
#include "quandel/signalweg.hpp"
#include "quandel/ws.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>
#include <fmt/format.h>


namespace quandel::media_probe {

namespace asio = boost::asio;
using ereignis::Zustand;

namespace {

using SignalSchlange = signalweg::Schlange;

Fehler fehler(std::string meldung) { return Fehler{std::move(meldung), {}}; }

struct Klingeln {
  std::string von;
  zugang::ZugangArt art;
};

// The waiting host reads until a usable ring arrives; every other ending ends the session.
asio::awaitable<Ergebnis<Klingeln>> auf_klingeln_warten(ws::Verbindung& verbindung, const std::string& id,
                                                       ereignis::Ereignisse& senke) {
  for (;;) {
    auto gelesen = co_await verbindung.lesen();
    if (!gelesen) co_return fehler(fmt::format("[{}] WebSocket-Fehler beim Warten: {}", id, gelesen.error().meldung));
    switch (gelesen->art) {
      case ws::Nachricht::Art::geschlossen:
        co_return fehler(fmt::format("[{}] Vermittlung getrennt, kein Klingeln", id));
      case ws::Nachricht::Art::ende:
        co_return fehler(
            fmt::format("[{}] die Vermittlung hat die Verbindung geschlossen, bevor jemand geklingelt hat", id));
      case ws::Nachricht::Art::binaer:
        continue;
      case ws::Nachricht::Art::text:
        break;
    }
    auto s = signal::lesen(gelesen->text);
    if (!s) {
      protokoll::log().warn("[{}] ungültiges Signal beim Warten: {}", id, s.error().message());
      continue;
    }
    if (const auto* k = std::get_if<signal::Signal::Klingel>(&s->wert)) {
      auto von = normierung::normiere_sitzungspasswort(k->from);
      if (von.empty()) {
        protokoll::log().warn("[{}] Klingeln ohne Absender — ignoriert", id);
        continue;
      }
      co_return Klingeln{std::move(von), zugang::parse_zugang_art(k->zugang).value_or(zugang::ZugangArt::Unbenannt)};
    }
    if (const auto* f = std::get_if<signal::Signal::Fehler>(&s->wert)) {
      protokoll::zeile(senke, fmt::format("SIGNALING fehler={}", f->grund));
      senke.fehler(f->grund, f->text);
      co_return fehler(fmt::format("[{}] Vermittlung: {}", id, f->text));
    }
    // Register, Offer, Answer, Ice, Pake before the ring: dropped unread.
  }
}

// Which side admits the other and whether it needs a secret of its own.
struct Seite {
  bool zulassend;
  bool geheimnis_noetig;
};

Seite seite_bestimmen(const MediaProbeConfig& c) {
  if (c.wartet_auf_klingeln) return {true, !c.angebot};
  if (c.klingelt) return {false, true};
  if (c.sender) return {false, true};
  return {true, !c.angebot};
}

}  // namespace

// GCC 12 sees Asio's recycling frame allocator inlined into this coroutine and mistakes its
// matching operator delete for a mismatch.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
// The session up to the point this build reaches; hands out its writer task so that the caller
// can let queued signals go out after it returned.
static asio::awaitable<Ergebnis<>> sitzung_fuehren(MediaProbeConfig config, std::shared_ptr<signalweg::Schreiber>& schreiber) {
  const auto id = config.eigene_id;
  auto peer_id = config.ziel_id;
  const auto senke_ptr = config.ereignisse ? config.ereignisse : ereignis::nur_stdout();
  auto& senke = *senke_ptr;
  auto zeile = [&](std::string text) { protokoll::zeile(senke, text); };

  // Secrets
  const auto seite = seite_bestimmen(config);
  if (seite.geheimnis_noetig && config.geheimnis.empty())
    co_return fehler(fmt::format(
        "[{}] kein Zugangspasswort — es kommt ausschließlich aus der Umgebungsvariablen QUANDEL_ZUGANG_PASS (nie als "
        "Flag). PAKE ist Pflicht.",
        id));
  std::optional<zugang::HostGeheimnisse> geheimnisse;
  bool uebernommen = false;
  if (seite.zulassend && !config.angebot) {
    auto g = zugang::HostGeheimnisse::aus_passwort(config.geheimnis);
    if (!g) co_return g.error();
    geheimnisse = std::move(*g);
  } else if (seite.zulassend) {
    auto g = zugang::HostGeheimnisse::neu_mit_code(*config.angebot, config.zugang_datei.value_or(""),
                                                   config.einmalcode ? std::optional<std::string_view>(*config.einmalcode)
                                                                     : std::nullopt);
    if (!g) co_return g.error();
    geheimnisse = std::move(g->geheimnisse);
    uebernommen = g->uebernommen;
  } else if (config.klingelt) {
    auto g = zugang::HostGeheimnisse::getippt(config.client_art, config.geheimnis);
    if (!g) co_return g.error();
    geheimnisse = std::move(*g);
  }
  if (seite.zulassend && geheimnisse && geheimnisse->einmalcode) {
    const auto& code = *geheimnisse->einmalcode;
    zeile(fmt::format("ZUGANG einmalcode={} laenge={}", zugang::maskiert(code), normierung::zeichenzahl(code)));
    senke.einmalcode(code);
    zeile(fmt::format("ZUGANG-KENNUNG sha16={} uebernommen={}",
                      zugang::kennung(std::span(reinterpret_cast<const std::uint8_t*>(code.data()), code.size())),
                      uebernommen ? "ja" : "nein"));
  }
  if (config.angebot) zeile(fmt::format("ZUGANG bereit modus={} annahmen=1", zugang::wort(*config.angebot)));

  const auto messbalken = fmt::format("MESSBALKEN aus={} rolle={} bits=64 block_px=24",
                                      config.messbalken_aus ? "ja" : "nein", config.sender ? "sender" : "empfaenger");
  zeile(messbalken);
  protokoll::log().info("{}", messbalken);

  // Signalling connection and registration
  protokoll::log().info("[{}] verbinde zum Signaling {}", id, config.signaling_url);
  senke.zustand(Zustand::signaling);
  ws::Optionen optionen;
  optionen.ruhe_frist = config.signal_ruhe;
  auto verbunden = co_await ws::Verbindung::aufbauen(config.signaling_url, optionen);
  if (!verbunden) co_return verbunden.error();
  auto verbindung = std::move(*verbunden);

  auto ex = co_await asio::this_coro::executor;
  auto schlange = SignalSchlange::neu(ex);
  auto& ausgang = schlange.first;  // a named variable: lambdas below refer to it
  auto sendefehler = std::make_shared<signalweg::SendeFehler>();
  schreiber = signalweg::Schreiber::starten(ex, std::move(schlange.second), verbindung, sendefehler, id);
  // A failure after a send error is a consequence of it: report the send error.
  auto scheitern = [&](Fehler f) { return sendefehler->lesen().value_or(std::move(f)); };
  auto einreihen = [&](signal::Signal s) -> Ergebnis<> {
    if (ausgang.senden(std::move(s)) != SignalSchlange::Abgabe::angenommen) return scheitern(fehler("channel closed"));
    return {};
  };

  if (auto r = einreihen(signal::Signal{signal::Signal::Register{id}}); !r) co_return r.error();
  if (!config.sender) senke.zustand(Zustand::wartet);
  auto art = config.client_art;

  // Ringing
  if (config.klingelt) {
    if (auto r = einreihen(signal::Signal{signal::Signal::Klingel{peer_id, id, std::string(zugang::wort(art)), json::Value()}}); !r)
      co_return r.error();
    zeile(fmt::format("KLINGEL an={} art={}", peer_id, zugang::wort(art)));
  }
  if (config.wartet_auf_klingeln) {
    zeile(fmt::format("KLINGEL wartet id={}", id));
    senke.zustand(Zustand::wartet);
    auto klingeln = co_await auf_klingeln_warten(verbindung, id, senke);
    if (!klingeln) co_return scheitern(klingeln.error());
    peer_id = std::move(klingeln->von);
    art = klingeln->art;
    zeile(fmt::format("KLINGEL von={} art={}", peer_id, zugang::wort(art)));
    senke.klingel(peer_id, zugang::wort(art));

    // A ring for a kind of access this host does not offer can only be refused; nothing of the
    // peer connection is needed to know that, so it is refused before one is built.
    if (!geheimnisse) co_return fehler(fmt::format("[{}] wartend ohne eigene Geheimnisse", id));
    if (!geheimnisse->pake_material(art)) {
      zeile("ZUGANG verweigert grund=falsches_passwort");
      senke.zustand(Zustand::abgewiesen);
      senke.fehler("falsches_passwort", "Zugang verweigert");
      co_return fehler(fmt::format("[{}] Zugang verweigert (grund=falsches_passwort, verlangte Art {} gibt es hier nicht)",
                                   id, zugang::wort(art)));
    }
  }

  // Peer connection: this build has no WebRTC stack wired in yet.
  co_return scheitern(fehler(fmt::format("[{}] keine WebRTC-Laufzeit verfügbar — die Peer-Verbindung fehlt in diesem Stand", id)));
}

asio::awaitable<Ergebnis<>> run_media_probe(MediaProbeConfig config) {
  std::shared_ptr<signalweg::Schreiber> schreiber;
  auto ergebnis = co_await sitzung_fuehren(std::move(config), schreiber);
  // The session's own end drops the last sender: what was queued (a ring, say) still goes out
  // before the session reports its end, for at most two seconds.
  if (schreiber) co_await schreiber->abwarten(std::chrono::seconds(2));
  co_return ergebnis;
}

}  // namespace quandel::media_probe
