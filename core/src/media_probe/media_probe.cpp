#include "quandel/media_probe.hpp"

#include "peer/ice_bilanz.hpp"
#include "media_probe/daten_lauf.hpp"
#include "media_probe/handler.hpp"
#include "media_probe/host/host_zweig.hpp"
#include "media_probe/host/klingel_buch.hpp"
#include "media_probe/host/klingeln.hpp"
#include "media_probe/leser.hpp"
#include "media_probe/host/prozess_sperre.hpp"
#include "media_probe/host/rueckzug.hpp"
#include "media_probe/schlussbericht.hpp"
#include "media_probe/viewer/viewer_zweig.hpp"
#include "media_probe/zellen.hpp"
#include "media_probe/zulassung.hpp"
#include "peer/peer.hpp"
#include "basis/normierung.hpp"
#include "quandel/zugang/pake.hpp"
#include "quandel/protokoll.hpp"
#include "quandel/signalisierung/signal.hpp"
#include "quandel/signalisierung/ws.hpp"
#include "zugang/sicherheit.hpp"
#include "signalisierung/signalweg.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>
#include <rtc/certificate.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

namespace quandel::media_probe {

namespace asio = boost::asio;
using ereignis::Zustand;

namespace {

using SignalSchlange = signalweg::Schlange;

Fehler fehler(std::string meldung) { return Fehler{std::move(meldung), {}}; }

// Which side admits the other.
struct Seite {
  bool zulassend;
};

Seite seite_bestimmen(const MediaProbeConfig& c) {
  if (c.wartet_auf_klingeln) return {true};
  return {!c.klingelt && !c.sender};
}

// The bytes a secret brings to the exchange; a code to take over brings none of its own.
std::span<const std::uint8_t> bytes_von(const zugang::Geheimnis& g) {
  if (const auto* n = std::get_if<zugang::ClientZugang>(&g)) return n->bytes;
  if (const auto* p = std::get_if<zugang::Sitzungspasswort>(&g)) return p->bytes;
  return {};
}

// The kind of access this side asks for with its secret.
zugang::ZugangArt art_von(const zugang::Geheimnis& g) {
  const auto* n = std::get_if<zugang::ClientZugang>(&g);
  return n ? n->art : zugang::ZugangArt::Unbenannt;
}

const std::array<std::string_view, 3> kanal_namen{"input", "zwischenablage", "datei"};

std::optional<rtc::CertificatePem> als_pem(const std::optional<sicherheit::Zertifikat>& z) {
  if (!z) return std::nullopt;
  auto c = rtc::Certificate::from_der(z->zertifikat_der(), z->schluessel_pkcs8_der());
  if (!c) return std::nullopt;
  return rtc::CertificatePem{c->to_pem(), {}};
}

// What every phase of one session uses: its id, its event sink and its runtime (a strand).
struct Lauf {
  std::string id;
  ereignis::EreignissePtr senke_ptr;
  ereignis::Ereignisse& senke;
  asio::any_io_executor ex;

  void zeile(std::string_view text) const { protokoll::zeile(senke, text); }
};

// The secrets of this side: which side it is and what it proves or checks admission with.
struct Zugangsstand {
  Seite seite;
  std::optional<zugang::EigeneGeheimnisse> geheimnisse;
};

// The connection to the signalling server (replaced when it broke under a running session) and the
// queue its writer task sends from.
struct Signalweg {
  std::shared_ptr<signalweg::Leitung> leitung;
  SignalSchlange::Sender ausgang;
  std::shared_ptr<signalweg::SendeFehler> sendefehler;
  std::shared_ptr<const quandel::anmeldung::Anmeldung> anmeldung;

  // A failure after a send error is a consequence of it: report the send error.
  Fehler scheitern(Fehler f) const { return sendefehler->lesen().value_or(std::move(f)); }
  Ergebnis<> einreihen(signal::Signal s) const {
    if (ausgang.senden(std::move(s)) != SignalSchlange::Abgabe::angenommen) return scheitern(fehler("channel closed"));
    return {};
  }
};

// Who the session is with and the kind of access it asks for or was asked for.
struct Gegenueber {
  std::string peer_id;
  zugang::ZugangArt art;
  KlingelBuch::Anrufer anrufer{};  // as the ring named it: what a silent ring is booked under
};

// The peer connection and what hangs on it until the session ends.
struct Verbindungsbau {
  std::shared_ptr<Zellen> zellen;
  std::shared_ptr<ice_bilanz::IceBilanz> bilanz;
  std::shared_ptr<verlusttest::VerlustZaehler> verlust;
  std::shared_ptr<rtc::PeerConnection> pc;
  std::shared_ptr<daten::kanal::DatenSitzung> datensitzung;  // none without data channels
  std::shared_ptr<Handler> handler;
  RxStatsPtr rx;
  std::shared_ptr<media::Anzeige> anzeige;
  std::unique_ptr<ViewerVorbau> vorbau;  // the viewer's
  std::shared_ptr<Neustartauftrag> auftrag = std::make_shared<Neustartauftrag>();
};

// What the host's offer leaves for the admission and the media: the caller's gate and the
// prepared video track and input side.
struct Angebot {
  std::optional<pake::PakeGate> gate;
  std::optional<HostVorbereitung> host_teil;
};

// The admitted peer as the exchange left it.
struct Zugelassen {
  std::optional<std::pair<std::string, std::string>> zulassung;  // short code, peer fingerprint
  Gegenueber gegenueber;
};

// However the session ends (also when its runtime is shut down), the reader stops, the handler
// lets go and the peer connection closes: after close() no callback of it runs. Then the data
// side ends: its receive loops and a running grace wait let go of the data session and the
// channels (which keep the connection's context).
struct Ende {
  std::shared_ptr<rtc::PeerConnection> pc;
  std::shared_ptr<Handler> handler;
  std::shared_ptr<std::atomic<bool>> abgebrochen;
  std::shared_ptr<signalweg::Leitung> leitung;
  std::shared_ptr<daten::kanal::DatenSitzung> daten;
  ~Ende() {
    *abgebrochen = true;
    auto verbindung = leitung->aktuell();
    verbindung.abbrechen();
    handler->loesen();
    pc->close();
    if (daten) daten->verbindung_weg();
  }
};

// Secrets: which side this is, the secrets it admits or proves with, and their lines.
Ergebnis<Zugangsstand> geheimnisse_vorbereiten(const MediaProbeConfig& config, const Lauf& lauf) {
  Zugangsstand stand{.seite = seite_bestimmen(config), .geheimnisse = std::nullopt};
  const auto geheimnis = bytes_von(config.geheimnis);
  // Only an admitting side that offers an access makes its secrets itself.
  if ((!stand.seite.zulassend || !config.angebot) && geheimnis.empty())
    return fehler(fmt::format(
        "[{}] kein Zugangspasswort — es kommt ausschließlich aus der Umgebungsvariablen QUANDEL_ZUGANG_PASS (nie als "
        "Flag). PAKE ist Pflicht.",
        lauf.id));
  bool uebernommen = false;
  if (stand.seite.zulassend && !config.angebot) {
    auto g = zugang::EigeneGeheimnisse::aus_passwort(geheimnis);
    if (!g) return g.error();
    stand.geheimnisse = std::move(*g);
  } else if (stand.seite.zulassend) {
    const auto* code = std::get_if<zugang::UebernahmeCode>(&config.geheimnis);
    auto g = zugang::EigeneGeheimnisse::neu_mit_code(*config.angebot, config.zugang_datei.value_or(""),
                                                     code ? std::optional<std::string_view>(code->code) : std::nullopt);
    if (!g) return g.error();
    stand.geheimnisse = std::move(g->geheimnisse);
    uebernommen = g->uebernommen;
  } else if (config.klingelt) {
    auto g = zugang::EigeneGeheimnisse::getippt(art_von(config.geheimnis), geheimnis);
    if (!g) return g.error();
    stand.geheimnisse = std::move(*g);
  }
  if (stand.seite.zulassend && stand.geheimnisse && stand.geheimnisse->einmalcode) {
    const auto& code = *stand.geheimnisse->einmalcode;
    lauf.zeile(
        fmt::format("ZUGANG einmalcode={} laenge={}", zugang::maskiert(code), basis::normierung::zeichenzahl(code)));
    lauf.senke.einmalcode(code);
    lauf.zeile(fmt::format("ZUGANG-KENNUNG sha16={} uebernommen={}",
                           zugang::kennung(std::span(reinterpret_cast<const std::uint8_t*>(code.data()), code.size())),
                           uebernommen ? "ja" : "nein"));
  }
  if (config.angebot) lauf.zeile(fmt::format("ZUGANG bereit modus={} annahmen=1", zugang::wort(*config.angebot)));

  // Sessions carry no capture-time strip in their pictures; the line says so, and being both an
  // event and a log line it ties the two clocks together (bench/erstes_bild.sh).
  const auto messbalken =
      fmt::format("MESSBALKEN aus=ja rolle={} bits=64 block_px=24", config.sender ? "sender" : "empfaenger");
  lauf.zeile(messbalken);
  protokoll::log().info("{}", messbalken);
  return stand;
}

ws::Optionen ws_optionen(const MediaProbeConfig& config) {
  ws::Optionen optionen;
  optionen.ruhe_frist = config.signal_ruhe;
  return optionen;
}

// How this side registers. With a kept certificate a waiting host and a ringing viewer prove their
// number with the certificate's key at every registration: a viewer's number is what its peer
// answers, and whoever else held it while the viewer was away would be answered. A side that calls
// at once (neither rings nor waits) would send before the relay has the proof, and registers
// plainly.
Ergebnis<std::shared_ptr<const anmeldung::Anmeldung>> anmeldung_vorbereiten(const MediaProbeConfig& config,
                                                                            const Lauf& lauf) {
  if (!config.zertifikat || !(config.wartet_auf_klingeln || config.klingelt))
    return std::make_shared<const anmeldung::Anmeldung>(lauf.id);
  auto zertifikat = sicherheit::zertifikat_laden_oder_erzeugen(*config.zertifikat);
  if (!zertifikat) return zertifikat.error();
  auto a = anmeldung::Anmeldung::mit_geraet(lauf.id, std::move(*zertifikat));
  if (!a) return a.error();
  return std::make_shared<const anmeldung::Anmeldung>(std::move(*a));
}

// Register: the signalling connection, its writer task (handed out through schreiber) and the
// registration under this side's id.
asio::awaitable<Ergebnis<Signalweg>> anmelden(const MediaProbeConfig& config, const Lauf& lauf,
                                              std::shared_ptr<signalweg::Schreiber>& schreiber) {
  auto anmeldung = anmeldung_vorbereiten(config, lauf);
  if (!anmeldung) co_return anmeldung.error();
  protokoll::log().info("[{}] verbinde zum Signaling {}", lauf.id, config.signaling_url);
  lauf.senke.zustand(Zustand::signaling);
  auto verbunden = co_await ws::Verbindung::aufbauen(config.signaling_url, ws_optionen(config));
  if (!verbunden) co_return verbunden.error();
  auto schlange = SignalSchlange::neu();
  Signalweg weg{.leitung = std::make_shared<signalweg::Leitung>(std::move(*verbunden)),
                .ausgang = std::move(schlange.first),
                .sendefehler = std::make_shared<signalweg::SendeFehler>(),
                .anmeldung = std::move(*anmeldung)};
  schreiber = signalweg::Schreiber::starten(lauf.ex, std::move(schlange.second), weg.leitung, weg.sendefehler, lauf.id);
  if (auto r = weg.einreihen(weg.anmeldung->erste()); !r) co_return r.error();
  if (!config.sender) lauf.senke.zustand(Zustand::wartet);
  co_return weg;
}

// Ring: the ringing viewer rings, the waiting host waits for a ring and refuses a kind of access
// it does not offer; the admitting host refuses a locked peer. All before anything of the peer
// connection is built.
asio::awaitable<Ergebnis<Gegenueber>> klingeln(const MediaProbeConfig& config, const Lauf& lauf, Signalweg& weg,
                                               const Zugangsstand& stand) {
  const auto& id = lauf.id;
  // The number as typed may be grouped ("111 222 333"); the relay and the peer speak it plain.
  Gegenueber gegenueber{.peer_id = basis::normierung::normiere_sitzungspasswort(config.ziel_id),
                        .art = art_von(config.geheimnis)};
  auto& peer_id = gegenueber.peer_id;
  if (config.klingelt) {
    const auto art = std::string(zugang::wort(gegenueber.art));
    // A side that proves its number sends nothing before the relay's challenge: the reader rings
    // right behind the proof, which the relay takes first.
    if (!weg.anmeldung->beweist()) {
      if (auto r = weg.einreihen(signal::Signal{signal::Signal::Klingel{peer_id, id, art, basis::json::Value()}}); !r)
        co_return r.error();
    }
    lauf.zeile(fmt::format("KLINGEL an={} art={}", peer_id, art));
  }
  if (config.wartet_auf_klingeln) {
    lauf.zeile(fmt::format("KLINGEL wartet id={}", id));
    lauf.senke.zustand(Zustand::wartet);
    // The wait connects anew when the relay goes: a proof answer that met the dying connection is
    // dropped, and the writer lives on for the new one's challenge (ended, it left the host
    // re-registering every few seconds and never bound).
    weg.leitung->ersetzbar = true;
    std::optional<Klingeln> klingeln;
    // Refused for the relay's overload, the host tries again after a pause that doubles each time
    // the refusal comes again, up to 30 s, each drawn between half and all of it: a flood at the
    // relay ends, a host that gave up would wait for nobody, and the hosts refused together come
    // back apart.
    bool ueberlastet = false;
    Rueckzug rueckzug;
    asio::steady_timer rueckzug_uhr(lauf.ex);
    for (bool wieder = false; !klingeln; wieder = true) {
      auto verbindung = weg.leitung->aktuell();
      auto gelesen =
          co_await auf_klingeln_warten(verbindung, *weg.anmeldung, lauf.senke, weg.ausgang, ueberlastet, wieder);
      if (!gelesen) co_return weg.scheitern(gelesen.error());
      klingeln = std::move(*gelesen);
      if (klingeln) break;
      if (ueberlastet) {
        const auto pause = rueckzug.naechste();
        lauf.zeile(fmt::format("SIGNALING ueberlastet id={} neuer_versuch_in_ms={}", id, pause.count()));
        lauf.senke.zustand(Zustand::signaling);
        rueckzug_uhr.expires_after(pause);
        co_await rueckzug_uhr.async_wait(asio::as_tuple(asio::use_awaitable));
      } else {
        rueckzug.vergessen();
      }
      // The relay went away: the host waits on at a new connection, under the same number.
      std::function<bool()> nie = [] { return false; };
      auto neu =
          co_await signalweg::neu_anmelden(config.signaling_url, ws_optionen(config), weg.anmeldung, std::move(nie));
      if (!neu) co_return fehler(fmt::format("[{}] Vermittlung getrennt, kein Klingeln", id));
      weg.leitung->ersetzen(std::move(*neu));
      lauf.zeile(fmt::format("SIGNALING wieder_angemeldet id={}", id));
    }
    weg.leitung->ersetzbar = false;
    gegenueber = Gegenueber{.peer_id = klingeln->anrufer.nummer, .art = klingeln->art, .anrufer = klingeln->anrufer};
    lauf.zeile(fmt::format("KLINGEL von={} art={}", peer_id, zugang::wort(gegenueber.art)));
    lauf.senke.klingel(peer_id, zugang::wort(gegenueber.art));

    // A ring for a kind of access this host does not offer can only be refused; nothing of the
    // peer connection is needed to know that, so it is refused before one is built. Nobody
    // guessed anything: the refusal has its own reason, which counts towards no lockout, and the
    // caller learns that the other kind would do.
    if (!stand.geheimnisse) co_return fehler(fmt::format("[{}] wartend ohne eigene Geheimnisse", id));
    if (!stand.geheimnisse->pake_material(gegenueber.art)) {
      const auto grund = std::string(art_nicht_angeboten);
      lauf.zeile(fmt::format("ZUGANG verweigert grund={} art={}", grund, zugang::wort(gegenueber.art)));
      lauf.senke.fehler(grund, gegenueber.art == zugang::ZugangArt::Fest
                                   ? "Ein Anruf mit festem Passwort wurde abgewiesen — dieser Rechner nimmt nur das "
                                     "Passwort dieser Sitzung an."
                                   : "Ein Anruf mit dem Passwort einer Sitzung wurde abgewiesen — dieser Rechner nimmt "
                                     "nur sein festes Passwort an.");
      lauf.senke.zustand(Zustand::abgewiesen);
      abweisung_senden(weg.ausgang, peer_id, id, grund, std::nullopt);
      co_return fehler(fmt::format("[{}] Zugang verweigert (grund={}, verlangte Art {} gibt es hier nicht)", id, grund,
                                   zugang::wort(gegenueber.art)));
    }
  }

  if (stand.seite.zulassend && !peer_id.empty()) {
    if (auto s = ProzessSperre::instanz(config.zugang_datei).gesperrt(peer_id)) {
      gesperrt_melden(lauf.senke, id, peer_id, *s);
      abweisung_senden(weg.ausgang, peer_id, id, "gesperrt", s);
      co_return fehler(fmt::format("[{}] Zugang verweigert (grund=falsches_passwort)", id));
    }
  }
  co_return gegenueber;
}

// Build the peer: ICE servers and certificate, the connection with its handler and data session,
// and on the viewer the receiving side, ready before the offer is applied.
Ergebnis<Verbindungsbau> peer_bauen(const MediaProbeConfig& config, const Lauf& lauf, const Signalweg& weg,
                                    const Gegenueber& gegenueber) {
  auto server = peer::ice_servers(config.stun, config.turn, config.turn_benutzer, config.turn_passwort);
  if (!server) return server.error();
  auto zertifikat = sicherheit::zertifikat_optional(config.zertifikat);
  if (!zertifikat) return zertifikat.error();
  Verbindungsbau bau;
  bau.zellen = std::make_shared<Zellen>();
  bau.zellen->anstoss = std::make_shared<Anstoss>(lauf.ex);
  bau.zellen->art = gegenueber.art;
  bau.zellen->peer_id = gegenueber.peer_id;
  bau.bilanz = std::make_shared<ice_bilanz::IceBilanz>(!config.turn.empty(), config.nur_relay);
  const peer::Aufbau aufbau{.ice_servers = std::move(*server),
                            .nur_relay = config.nur_relay,
                            .zertifikat = als_pem(*zertifikat),
                            .udp_adresse = config.udp_adresse,
                            .verlust_promille = config.verlust_promille};
  bau.verlust = aufbau.verlust;
  auto gebaut = peer::bauen(aufbau);
  if (!gebaut) return gebaut.error();
  bau.pc = std::move(*gebaut);
  bau.datensitzung = daten_sitzung_anlegen(config, lauf.senke_ptr);
  bau.rx = std::make_shared<GeteilteRxStats>();
  bau.handler = std::make_shared<Handler>(lauf.id, weg.ausgang, lauf.senke_ptr, bau.zellen, bau.bilanz, lauf.ex,
                                          bau.datensitzung, config.sender ? nullptr : bau.rx);
  bau.handler->installieren(*bau.pc);
  bau.anzeige = media::prozess_anzeige();
  if (!config.sender) {
    auto v = viewer_vorbereiten({.id = lauf.id,
                                 .senke = lauf.senke_ptr,
                                 .ex = lauf.ex,
                                 .pc = bau.pc,
                                 .rx = bau.rx,
                                 .anzeige = bau.anzeige,
                                 .anzeige_an = config.anzeige,
                                 .eingabe = config.eingabe,
                                 .wecken =
                                     [w = std::weak_ptr(bau.zellen->anstoss)] {
                                       if (auto anstoss = w.lock()) anstoss->wecken();
                                     },
                                 .vorrat = viewer_vorrat_nehmen()});
    if (!v) return v.error();
    bau.vorbau = std::move(*v);
    bau.handler->eingang_weiterleiten(bau.vorbau->eingang());
    // The handler lets go of this before the preparation goes (Ende runs first).
    bau.handler->bei_rueckkehr([vorbau = bau.vorbau.get()] { vorbau->keyframe_anfordern(); });
  }
  return bau;
}

// Offer (the host): its data channels, the video track and input side, the offer and the caller's
// first PAKE message.
asio::awaitable<Ergebnis<Angebot>> angebot_machen(const MediaProbeConfig& config, const Lauf& lauf,
                                                  const Signalweg& weg, const Gegenueber& gegenueber,
                                                  const Zugangsstand& stand, const Verbindungsbau& bau) {
  const auto& id = lauf.id;
  const auto& peer_id = gegenueber.peer_id;
  auto& pc = *bau.pc;
  std::vector<std::shared_ptr<rtc::DataChannel>> eigene;
  for (const auto label : kanal_namen) {
    auto k = pc.create_data_channel(std::string(label));
    if (!k) co_return fehler(k.error().message);
    eigene.push_back(*k);
    if (bau.datensitzung && label != "input")
      daten::kanal::spawn_kanal_loop(lauf.ex, *k, std::string(label), bau.datensitzung);
    bau.handler->eigener_kanal(std::move(*k));
  }
  auto vorbereitet = co_await host_vorbereiten(config, pc, eigene, lauf.senke_ptr);
  if (!vorbereitet) co_return vorbereitet.error();
  if (vorbereitet->weg_still) bau.handler->bei_unterbrechung(vorbereitet->weg_still);
  Angebot angebot{.gate = std::nullopt, .host_teil = std::move(*vorbereitet)};
  auto offer = pc.create_offer();
  if (!offer) co_return fehler(offer.error().message);
  if (auto r = pc.set_local_description(*offer); !r) co_return fehler(r.error().message);
  auto lokal = pc.local_description();
  auto eigener_fp = lokal ? pake::sdp_fingerprint(lokal->sdp) : std::nullopt;
  if (!eigener_fp) co_return fehler(fmt::format("[{}] eigenes Offer ohne Fingerprint-Zeile", id));
  const auto identitaet = zugang::identitaet_mit_art(peer_id, gegenueber.art);
  const auto geheimnis = bytes_von(config.geheimnis);
  std::vector<std::uint8_t> material(geheimnis.begin(), geheimnis.end());
  if (config.wartet_auf_klingeln) {
    material = *stand.geheimnisse->pake_material(gegenueber.art);  // checked at the ring
  } else if (art_von(config.geheimnis) == zugang::ZugangArt::Fest) {
    // The caller speaks first and cannot learn the other side's salt: its own file's serves.
    auto v = zugang::fester_verifier(geheimnis, std::nullopt, config.zugang_datei.value_or(""));
    if (!v) co_return v.error();
    material.assign(v->begin(), v->end());
  }
  auto start = pake::PakeGate::anrufer(material, id, identitaet, *eigener_fp);
  if (!start) co_return fehler(fmt::format("[{}] PAKE-Start (Anrufer): {}", id, start.error().meldung));
  if (config.wartet_auf_klingeln) start->nachricht.argon2 = stand.geheimnisse->ableitung_fuer(gegenueber.art);
  angebot.gate = std::move(start->gate);
  if (auto r =
          weg.einreihen(signal::Signal{signal::Signal::Offer{peer_id, id, signal::als_wert(peer::aus_rtc(*lokal))}});
      !r)
    co_return r.error();
  protokoll::log().info("[{}] Offer an {} gesendet", id, peer_id);
  melde_nack(id, "Offer", lokal->sdp, lauf.senke);
  if (config.daten) melde_sctp(id, "Offer", lokal->sdp, lauf.senke);
  peer::sende_pake(weg.ausgang, peer_id, id, pake::PakeNachricht{start->nachricht});
  lauf.senke.zustand(Zustand::prueft_zugang);
  co_return angebot;
}

// Admission: the signalling reader runs the exchange; the run loop waits until the peer is refused,
// the admission limit has passed or the connection stands, whichever zulassung_pruefen names. The
// moment the peer is admitted (the connection is made after that), bei_zulassung runs, once.
asio::awaitable<Ergebnis<Zugelassen>> zulassung_abwarten(const MediaProbeConfig& config, const Lauf& lauf,
                                                         const Signalweg& weg, const KlingelBuch::Anrufer& anrufer,
                                                         zugang::ZugangArt art, signalweg::Schreiber& schreiber,
                                                         Zugangsstand stand, std::optional<pake::PakeGate> gate,
                                                         const Verbindungsbau& bau,
                                                         const std::shared_ptr<std::atomic<bool>>& abgebrochen,
                                                         const std::function<void()>& bei_zulassung) {
  const auto& id = lauf.id;
  auto& zellen = *bau.zellen;
  Leser leser{.gate = std::move(gate),
              .id = id,
              .geheimnisse = std::move(stand.geheimnisse),
              .leitung = weg.leitung,
              .anmeldung = weg.anmeldung,
              .url = config.signaling_url,
              .optionen = ws_optionen(config),
              .pc = bau.pc,
              .senke = lauf.senke_ptr,
              .zellen = bau.zellen,
              .ausgang = weg.ausgang,
              .bilanz = bau.bilanz,
              .zulassend = stand.seite.zulassend,
              .abgebrochen = abgebrochen,
              .anrufer = config.sender,
              .klingelt = config.klingelt,
              .zugang_datei = config.zugang_datei.value_or(""),
              .sperre = &ProzessSperre::instanz(config.zugang_datei),
              .auftrag = bau.auftrag,
              .neustart_vollzogen =
                  [h = std::weak_ptr(bau.handler)] {
                    if (auto handler = h.lock()) handler->neustart_vollzogen();
                  },
              .gerufen = config.wartet_auf_klingeln ? std::optional(anrufer) : std::nullopt};
  asio::co_spawn(lauf.ex, lesen(std::move(leser)), asio::detached);
  const auto frist = std::chrono::steady_clock::now() + zulassung_frist;
  // A caller that rang must answer the call back soon: a silent one would hold the host. Once a
  // proven caller waits behind it, it is let go at once.
  const auto antwort_frist = klingel_antwort_frist(anrufer.bewiesen, art);
  const auto hallo_frist = config.wartet_auf_klingeln ? std::chrono::steady_clock::now() + antwort_frist
                                                      : std::chrono::steady_clock::time_point::max();
  auto ausgang = Zulassungsausgang::offen;
  bool zulassung_gemeldet = false;
  for (;;) {
    const auto antwort_bis = zellen.vorrang ? std::chrono::steady_clock::time_point::min() : hallo_frist;
    ausgang = zulassung_pruefen({.verweigert = zellen.verweigert,
                                 .verbunden = zellen.verbunden,
                                 .hallo_da = zellen.hallo_da,
                                 .jetzt = std::chrono::steady_clock::now(),
                                 .frist = frist,
                                 .hallo_frist = antwort_bis});
    // Only a session that goes on with an admitted peer: not one that is refused or over.
    const bool geht_weiter = ausgang == Zulassungsausgang::verbunden || ausgang == Zulassungsausgang::offen;
    if (geht_weiter && zellen.zugelassen && !std::exchange(zulassung_gemeldet, true)) {
      if (config.wartet_auf_klingeln) wartende_abweisen(id, weg.ausgang);
      bei_zulassung();
    }
    if (ausgang != Zulassungsausgang::offen) break;
    co_await zellen.anstoss->warten_bis(zellen.hallo_da ? frist : std::min(frist, hallo_frist));
  }

  std::string grund;
  std::optional<std::pair<std::string, std::string>> zulassung;
  {
    std::lock_guard lock(zellen.sperre);
    if (ausgang == Zulassungsausgang::verbunden)
      co_return Zugelassen{.zulassung = zellen.zulassung, .gegenueber = {.peer_id = zellen.peer_id, .art = zellen.art}};
    grund = zellen.grund;
    zulassung = zellen.zulassung;
  }
  *abgebrochen = true;
  const bool verweigert = ausgang == Zulassungsausgang::verweigert;
  lauf.zeile(bau.bilanz->zeile(verweigert ? "verweigert" : "timeout"));
  bau.pc->close();
  if (verweigert) {
    // A caller that refused the call back (or left) before its first step counts as a silent one:
    // refusing every call back would else hold the host without end.
    if (config.wartet_auf_klingeln && !zellen.hallo_da) KlingelBuch::instanz().stumm(anrufer);
    // The refusal sent to the peer leaves before the connection is let go.
    co_await schreiber.ausgeliefert(weg.ausgang, std::chrono::seconds(1));
    if (grund == "ziel_unbekannt")
      co_return fehler(fmt::format("[{}] Vermittlung: unter {} wartet niemand", id, config.ziel_id));
    co_return fehler(fmt::format("[{}] Zugang verweigert (grund={})", id, grund.empty() ? "unbekannt" : grund));
  }
  if (ausgang == Zulassungsausgang::stumm) {
    KlingelBuch::instanz().stumm(anrufer);
    lauf.zeile(fmt::format("ZUGANG timeout grund=klingel_stumm sekunden={}{}", antwort_frist.count(),
                           zellen.vorrang ? " vorrang=ja" : ""));
    lauf.senke.fehler("klingel_stumm", "Der Anrufer hat nicht geantwortet");
    co_return fehler(fmt::format("[{}] Timeout: der Anrufer hat nicht geantwortet (grund=klingel_stumm)", id));
  }
  const std::string_view warum = zulassung ? "medien_ausgeblieben" : "zugang_unbestaetigt";
  lauf.zeile(fmt::format("ZUGANG timeout grund={} sekunden={}", warum, zulassung_frist.count()));
  lauf.senke.fehler(warum, "Verbindung kam nicht zustande");
  co_return fehler(fmt::format("[{}] Timeout: Verbindung kam nicht zustande (grund={})", id, warum));
}

// Connected: the lines and events of the admitted connection, the peer's recognition and the
// first look at the connection's path.
asio::awaitable<void> verbunden_melden(const MediaProbeConfig& config, const Lauf& lauf, const Zugelassen& z,
                                       const Verbindungsbau& bau) {
  const auto& peer_id = z.gegenueber.peer_id;
  const auto art = z.gegenueber.art;
  protokoll::log().info("[{}] verbunden — starte Medienpfad", lauf.id);
  lauf.zeile(fmt::format("ZUGANG verbunden art={} peer={}", zugang::wort(art), peer_id));
  lauf.senke.zustand(Zustand::verbunden);
  if (auto erkennung = sicherheit::zeige_sicherheit(lauf.id, peer_id, config.bekannte, z.zulassung);
      erkennung && z.zulassung) {
    const bool geaendert = *erkennung && (*erkennung)->art == sicherheit::Erkennung::Art::Geaendert;
    const bool bekannt = geaendert || (*erkennung && (*erkennung)->art == sicherheit::Erkennung::Art::Bekannt);
    lauf.senke.sicherheit(z.zulassung->first, z.zulassung->second, bekannt, geaendert);
  }
  co_await peer::melde_verbindungsweg_frueh(lauf.id, bau.pc, lauf.senke_ptr);
  lauf.zeile(bau.bilanz->zeile("verbunden"));
}

// Media: the data side, the end reporter with its interim lines and the role's media work, up to
// the final path line.
asio::awaitable<Ergebnis<>> medien_fuehren(
    const MediaProbeConfig& config, const Lauf& lauf, Verbindungsbau& bau, std::optional<HostVorbereitung> host_teil,
    std::unique_ptr<HostVorstart> vorstart, zugang::ZugangArt zugelassen,
    const std::function<asio::awaitable<void>(std::string_view)>& ablehnung_melden,
    const std::function<void(std::uint64_t)>& dialog_melden,
    const std::function<void(std::string_view, std::uint64_t)>& bild_fehlt_melden) {
  const auto& ex = lauf.ex;
  // Both roles run the data side; the command slot is installed before the line announces it.
  std::unique_ptr<DatenLauf> datenlauf;
  if (bau.datensitzung) {
    datenlauf = DatenLauf::starten(ex, config, bau.datensitzung, zugelassen);
    lauf.zeile(fmt::format("DATEN bereit rolle={}", config.sender ? "aktiv" : "passiv"));
  }

  // The end reporter; for the host it counts the frames written to the video track.
  const auto frames_gesendet = std::make_shared<std::atomic<std::uint64_t>>(0);
  auto rolle =
      config.sender
          ? Schlussrolle{Schlussrolle::Host{
                .eingabe = config.eingabe, .tippziel = config.tippziel, .frames_gesendet = frames_gesendet}}
          : Schlussrolle{Schlussrolle::Empfaenger{.anzeige = config.anzeige, .eingabe = config.eingabe, .rx = bau.rx}};
  const auto schluss = Schlusswaechter::neu(lauf.id, lauf.senke_ptr, std::move(rolle), bau.anzeige);
  if (config.zwischenstand && config.zwischenstand->count() > 0)
    schluss->takt_uebernehmen(zwischenstand_takt(
        ex, lauf.senke_ptr, *config.zwischenstand,
        config.sender ? ZwischenRolle{ZwischenRolle::Host{}} : ZwischenRolle{ZwischenRolle::Empfaenger{.rx = bau.rx}}));

  std::optional<Fehler> aufgeschoben;
  if (!config.sender) {
    const auto zellen = bau.zellen;
    // Named: GCC 12 destroys a braced temporary in a co_await expression twice.
    ViewerZweigArgs zweig{
        .id = lauf.id,
        .ex = ex,
        .vorbau = *bau.vorbau,
        .schluss = *schluss,
        .anzeige = bau.anzeige,
        .ende = Endesignal{.beendet = [zellen] { return zellen->beendet.load(); },
                           .warten_bis = [w = zellen->anstoss](
                                             std::chrono::steady_clock::time_point bis) { return w->warten_bis(bis); }},
        .anzeige_an = config.anzeige,
        .eingabe = config.eingabe,
        .bild_budget = config.bild_budget,
        .senke = lauf.senke_ptr,
        .quittungen = config.quittungsbeleg};
    auto r = co_await viewer_zweig(std::move(zweig));
    if (!r) co_return r.error();
    aufgeschoben = std::move(r->aufgeschoben);
  } else {
    HostZweig zweig{.pc = bau.pc,
                    .senke = lauf.senke_ptr,
                    .vorbereitung = std::move(*host_teil),
                    .verlust = bau.verlust,
                    .schluss = schluss.get(),
                    .frames_gesendet = frames_gesendet,
                    .bei_rueckkehr = [h = bau.handler](std::function<void()> f) { h->bei_rueckkehr(std::move(f)); },
                    .vorstart = std::move(vorstart),
                    .dialog_melden = dialog_melden,
                    .bild_fehlt_melden = bild_fehlt_melden};
    auto r = co_await host_zweig(config, std::move(zweig));
    if (!r) {
      if (const auto& u = r.error().ursache; u == kFreigabeAbgelehnt || u == kFreigabeUnbeantwortet ||
                                             u == kFreigabeBeendet || u == kFreigabeUnmoeglich || u == kFreigabeKwin) {
        // The viewer hears why before this side's end reaches it on the direct path: the word goes
        // out through the relay first, and the connection stays a moment for it to arrive.
        co_await ablehnung_melden(*u);
        asio::steady_timer nachlauf(ex, std::chrono::milliseconds(500));
        co_await nachlauf.async_wait(asio::as_tuple(asio::use_awaitable));
      }
      co_return r.error();
    }
  }

  peer::log_verbindungsweg(lauf.id, *bau.pc, lauf.senke);
  bau.pc->close();
  if (aufgeschoben) co_return *aufgeschoben;
  co_return Ergebnis<>{};
}

// The session up to the point this build reaches, phase by phase; hands out its writer task so
// that the caller can let queued signals go out after it returned.
asio::awaitable<Ergebnis<>> sitzung_fuehren(MediaProbeConfig config, std::shared_ptr<signalweg::Schreiber>& schreiber) {
  const auto senke_ptr = config.ereignisse ? config.ereignisse : ereignis::nur_stdout();
  auto ex = co_await asio::this_coro::executor;
  const Lauf lauf{.id = config.eigene_id, .senke_ptr = senke_ptr, .senke = *senke_ptr, .ex = std::move(ex)};

  auto stand = geheimnisse_vorbereiten(config, lauf);
  if (!stand) co_return stand.error();
  // A waiting host makes its encoder while nobody rings (nothing of the screen is taken for it),
  // begun before the registration's round trips so that it is ready for a ring that follows them.
  auto vorrat = config.sender && config.wartet_auf_klingeln ? EncoderVorrat::anlegen(config) : nullptr;
  auto weg = co_await anmelden(config, lauf, schreiber);
  if (!weg) co_return weg.error();
  auto gegenueber = co_await klingeln(config, lauf, *weg, *stand);
  if (!gegenueber) co_return gegenueber.error();
  // What the capture's start needs that shows nothing and asks nothing (the Wayland portal's session
  // up to the choice of its monitor) is made while the call is admitted; closed unused when it is not.
  auto vorbereitung = config.sender && config.quelle == FrameSource::Screen ? media::AufnahmeVorbereitung::beginnen()
                                                                            : media::AufnahmeVorbereitung();
  auto bau = peer_bauen(config, lauf, *weg, *gegenueber);
  if (!bau) co_return bau.error();
  const auto abgebrochen = std::make_shared<std::atomic<bool>>(false);
  const Ende ende{.pc = bau->pc,
                  .handler = bau->handler,
                  .abgebrochen = abgebrochen,
                  .leitung = weg->leitung,
                  .daten = bau->datensitzung};

  Angebot angebot;
  if (config.sender) {
    auto a = co_await angebot_machen(config, lauf, *weg, *gegenueber, *stand, *bau);
    if (!a) co_return a.error();
    angebot = std::move(*a);
  }
  // The host starts capture and encoder the moment the peer is admitted, never before: the first key
  // frame is encoded while ICE and DTLS connect, and goes out as soon as the path stands.
  std::unique_ptr<HostVorstart> vorstart;
  const std::function<void()> bei_zulassung = [&] {
    if (config.sender)
      vorstart = HostVorstart::starten(config, lauf.senke_ptr, std::move(vorbereitung), std::move(vorrat));
  };
  auto zugelassen =
      co_await zulassung_abwarten(config, lauf, *weg, gegenueber->anrufer, gegenueber->art, *schreiber,
                                  std::move(*stand), std::move(angebot.gate), *bau, abgebrochen, bei_zulassung);
  if (!zugelassen) co_return zugelassen.error();
  // From here the media path carries the session: a broken relay connection is only replaced.
  weg->leitung->ersetzbar = true;
  co_await verbunden_melden(config, lauf, *zugelassen, *bau);
  // A new address or a long quiet path renews the path by an ICE restart, without a new admission.
  asio::co_spawn(lauf.ex,
                 neustart_wache({.id = lauf.id,
                                 .zellen = bau->zellen,
                                 .auftrag = bau->auftrag,
                                 .abgebrochen = abgebrochen,
                                 .viewer = !config.sender}),
                 asio::detached);
  // The viewer hears why the host does not share (any more), instead of a session that ends or
  // stays without a picture. Named: GCC 12 destroys a lambda temporary of a co_await expression twice.
  const std::function<asio::awaitable<void>(std::string_view)> ablehnung_melden =
      [&](std::string_view grund) -> asio::awaitable<void> {
    abweisung_senden(weg->ausgang, zugelassen->gegenueber.peer_id, lauf.id, grund, std::nullopt);
    co_await schreiber->ausgeliefert(weg->ausgang, std::chrono::seconds(1));
  };
  // The viewer hears that the host's desktop asks its user (a message, not an end).
  const std::function<void(std::uint64_t)> dialog_melden = [&](std::uint64_t sekunden) {
    abweisung_senden(weg->ausgang, zugelassen->gegenueber.peer_id, lauf.id, kFreigabeDialog, sekunden);
  };
  const std::function<void(std::string_view, std::uint64_t)> bild_fehlt_melden = [&](std::string_view wort,
                                                                                     std::uint64_t sekunden) {
    bild_fehlt_senden(weg->ausgang, zugelassen->gegenueber.peer_id, lauf.id, wort, sekunden);
  };
  co_return co_await medien_fuehren(config, lauf, *bau, std::move(angebot.host_teil), std::move(vorstart),
                                    zugelassen->gegenueber.art, ablehnung_melden, dialog_melden, bild_fehlt_melden);
}

}  // namespace

asio::awaitable<Ergebnis<>> run_media_probe(MediaProbeConfig config) {
  std::shared_ptr<signalweg::Schreiber> schreiber;
  auto ergebnis = co_await sitzung_fuehren(std::move(config), schreiber);
  // The session's own end drops the last sender: what was queued (a ring, say) still goes out
  // before the session reports its end, for at most two seconds.
  if (schreiber) co_await schreiber->abwarten(std::chrono::seconds(2));
  co_return ergebnis;
}

}  // namespace quandel::media_probe
