#include "media_probe/host/host_zweig.hpp"

#include "media_probe/bild_fehlt.hpp"
#include "media_probe/host/aufnahme_kodierung.hpp"
#include "media_probe/host/bitrate_regler.hpp"
#include "media_probe/leser.hpp"
#include "media_probe/host/rtcp_rueckmeldung.hpp"

#include "peer/peer.hpp"
#include "quandel/input.hpp"
#include "quandel/protokoll.hpp"

#include "inp.h"
#include "sck.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>
#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <optional>
#include <thread>

namespace quandel::media_probe {

namespace asio = boost::asio;
using namespace std::chrono_literals;
// In the anonymous namespace like the other files of this namespace that name the clock so: in a
// unity batch the declarations then agree instead of one shadowing the other.
namespace {
using Uhr = std::chrono::steady_clock;
}  // namespace

namespace {

Fehler fehler(std::string meldung) { return Fehler{std::move(meldung), {}}; }

std::shared_ptr<rtc::DataChannel> kanal_mit(const std::vector<std::shared_ptr<rtc::DataChannel>>& kanaele,
                                            std::string_view label) {
  const auto it = std::find_if(kanaele.begin(), kanaele.end(), [&](const auto& k) { return k->label() == label; });
  return it == kanaele.end() ? nullptr : *it;
}

std::string_view sendeweg_wort(std::uint8_t sendeweg) {
  switch (sendeweg) {
    case 1: return "gpu";
    case 2: return "cpu";
    default: return "auto";
  }
}

// Ends the bitrate task however the host branch is left.
struct BitrateHalt {
  std::shared_ptr<Abbruch> abbruch;
  ~BitrateHalt() { abbruch->ausloesen(); }
};

void zeile_und_log(ereignis::Ereignisse& senke, const std::string& id, const std::string& text) {
  protokoll::zeile(senke, text);
  protokoll::log().info("[{}] {}", id, text);
}

// From the release of the first frame on: "BILD-HINAUS" once the first frame went out (only then
// does the host say its picture goes out); a desktop that gave none within kBildFrist is named on
// both sides, once.
asio::awaitable<void> bild_wache(std::string id, ereignis::EreignissePtr senke, std::shared_ptr<HostZaehler> zaehler,
                                 std::shared_ptr<Abbruch> abbruch,
                                 std::function<void(std::string_view, std::uint64_t)> melden) {
  auto takt = Zeitgeber::system();
  const auto start = Uhr::now();
  bool gemeldet = false;
  while (!abbruch->gesetzt.load()) {
    if (zaehler->frames_gesendet->load() > 0) {
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Uhr::now() - start).count();
      zeile_und_log(*senke, id, fmt::format("BILD-HINAUS nach_ms={}", ms));
      co_return;
    }
    if (!gemeldet && Uhr::now() - start >= kBildFrist) {
      gemeldet = true;
      const auto wort = desktop_wort();
      const auto s = static_cast<std::uint64_t>(kBildFrist.count());
      zeile_und_log(*senke, id, bild_fehlt_zeile(true, wort, s));
      if (melden) melden(wort, s);
    }
    co_await takt.schlafen_bis(Uhr::now() + 100ms);
  }
}

// The host's line FREIGABE-DIALOG and the viewer's word (`dialog`, may be empty) that the desktop
// asks its user now, for at most `noch` seconds.
void dialog_sagen(const std::string& id, ereignis::Ereignisse* senke, const std::function<void(std::uint64_t)>& dialog,
                  std::int32_t noch) {
  const auto zeile = fmt::format("FREIGABE-DIALOG am=host frist_s={}", noch);
  protokoll::log().info("[{}] {} — der Desktop fragt seinen Benutzer", id, zeile);
  if (senke) protokoll::zeile(*senke, zeile);
  if (dialog) dialog(static_cast<std::uint64_t>(noch));
}

// From the release of the first frame on: each time the desktop asks its user again (a monitor
// change without a kept approval), both sides hear it as at the first share.
asio::awaitable<void> dialog_wache(std::string id, ereignis::EreignissePtr senke, std::shared_ptr<Abbruch> abbruch,
                                   std::function<void(std::uint64_t)> dialog) {
  auto takt = Zeitgeber::system();
  bool fragt = false;
  while (!abbruch->gesetzt.load()) {
    const auto noch = sck_approval_wait_s();
    if (noch >= 0 && !fragt) dialog_sagen(id, senke.get(), dialog, noch);
    fragt = noch >= 0;
    co_await takt.schlafen_bis(Uhr::now() + 100ms);
  }
}

// The session's failure for a capture that did not start, or that ended because the desktop asked
// its user again and got no yes: its code (SCK_ERR_*) in words, and the reason the viewer hears.
Fehler aufnahme_fehler(const std::string& id, std::int32_t code) {
  const std::string_view backend = sck_backend();
  const auto text = backend == "x11"       ? aufnahme_fehlertext(code)
                    : backend == "wlroots" ? aufnahme_fehlertext_wlroots(code)
                    : backend == "portal"  ? aufnahme_fehlertext_portal(code)
                    : backend == "kwin"    ? aufnahme_fehlertext_kwin(code)
                                           : aufnahme_fehlertext_wayland(code);
  return Fehler{fmt::format("[{}] {} (Code {})", id, text, code),
                code == SCK_ERR_REFUSED                          ? std::optional<std::string>(kFreigabeAbgelehnt)
                : code == SCK_ERR_UNANSWERED                     ? std::optional<std::string>(kFreigabeUnbeantwortet)
                : backend == "portal" && code == SCK_ERR_CONTENT ? std::optional<std::string>(kFreigabeUnmoeglich)
                // Every refusal of KWin's own way: no grant, no stream, no format.
                : backend == "kwin" ? std::optional<std::string>(kFreigabeKwin)
                                    : std::nullopt};
}

void endzeilen(const MediaProbeConfig& config, const HostZweig& zweig, const HostZaehler& z, std::uint32_t start_kbps) {
  const auto& id = config.eigene_id;
  auto& senke = *zweig.senke;
  zeile_und_log(senke, id, regelung_zeile(config.regler, start_kbps, z.schritte.kopie()));
  const auto pli = fmt::format("PLI-BELEG pli_empfangen={} keyframes_bei={}", z.pli_empfangen.load(),
                               liste(z.keyframes_bei.kopie()));
  zeile_und_log(senke, id, pli);
  zeile_und_log(senke, id, fmt::format("KEYFRAME-QUELLEN quellen={}", liste(z.keyframe_quellen.kopie())));
  const auto gesendet = gesendet_summen(zweig.pc->stats());
  zeile_und_log(senke, id,
                fmt::format("NACK-BELEG nack_pakete_empfangen={} angeforderte_sequenznummern={} rtp_pakete_gesendet={} "
                            "rtp_bytes_gesendet={}",
                            z.nack_pakete.load(), z.nack_seq.load(), gesendet.pakete, gesendet.bytes));
  if (config.verlust_promille > 0 && zweig.verlust) {
    const auto zeile =
        verlustprobe_zeile(config.verlust_promille, zweig.verlust->gesehen.load(), zweig.verlust->verworfen.load());
    protokoll::zeile(senke, zeile);
    protokoll::log().info("{}", zeile);
  }
}

}  // namespace

EingabeDienste EingabeDienste::plattform() {
  namespace m = input::macos;
  return EingabeDienste{m::main_display_bounds,
                        m::main_display_pixels,
                        m::is_trusted,
                        m::request_trust,
                        m::tcc_hinweis,
                        m::tap_start,
                        [] {
                          // The table is built once the X server is known, which it is by now.
                          if (inp_layout_tasten() == 0) inp_layout_beim_laden();
                          return m::layout_tasten();
                        },
                        [] { return std::string_view(sck_backend()) == "x11"; }};
}

asio::awaitable<Ergebnis<std::optional<input::macos::Rechteck>>> ensure_input_ready(std::string id,
                                                                                    bool freigabe_anstossen,
                                                                                    ereignis::EreignissePtr senke_ptr,
                                                                                    EingabeDienste d, Zeitgeber takt) {
  auto& senke = *senke_ptr;
  if (!d.is_trusted() && d.nachfrage_hilft && !d.nachfrage_hilft()) {
    // Nobody can allow it during the session: the picture goes out all the same, both sides say
    // that it is only shown, and there is no rectangle for input to tell.
    protokoll::log().warn("[{}] Eingaben lassen sich nicht absetzen — nur Ansicht", id);
    protokoll::zeile(senke, input::channel::kNurAnsichtHost);
    co_return std::optional<input::macos::Rechteck>();
  }
  const auto r = d.display_bounds();
  const auto px = d.display_pixels();
  // The desktop's scale: pixels per point of its mode.
  const double faktor = px.pt_w > 0 ? static_cast<double>(px.px_w) / px.pt_w : 0.0;
  // The input's rectangle is the mode's points, or (Wayland desktops, whose input counts the
  // picture's pixels) its pixels.
  const auto gleich = [&r](std::uint32_t w, std::uint32_t h) {
    return std::abs(static_cast<double>(w) - r.w) <= 1.0 && std::abs(static_cast<double>(h) - r.h) <= 1.0;
  };
  const bool einig = gleich(px.pt_w, px.pt_h) || gleich(px.px_w, px.px_h);
  protokoll::log().info(
      "[{}] Host-Display: {:.0f}x{:.0f} Punkte (Modus {}x{} Punkte) · {}x{} Pixel · Retina-Faktor {:.2f}", id, r.w, r.h,
      px.pt_w, px.pt_h, px.px_w, px.px_h, faktor);
  protokoll::zeile(senke, fmt::format("HOST-DISPLAY punkte={:.0f}x{:.0f} modus_punkte={}x{} pixel={}x{} faktor={:.2f} "
                                      "quellen_einig={}",
                                      r.w, r.h, px.pt_w, px.pt_h, px.px_w, px.px_h, faktor, einig ? "ja" : "NEIN"));
  if (!einig)
    co_return fehler(
        fmt::format("[{}] Display-Geometrie widersprüchlich: Grenzen {:.0f}x{:.0f} Punkte, Modus {}x{} "
                    "Punkte — die Umrechnung normalisiert -> Punkte wäre nicht belegbar",
                    id, r.w, r.h, px.pt_w, px.pt_h));

  if (!d.is_trusted()) {
    const auto hinweis = d.tcc_hinweis();
    protokoll::log().warn("[{}] {}", id, hinweis);
    protokoll::zeile(senke, fmt::format("BEDIENUNGSHILFEN-FEHLT\n{}", hinweis));
    senke.freigabe_fehlt(1, hinweis);
    if (freigabe_anstossen && !d.is_trusted()) {
      d.request_trust();
    } else {
      protokoll::log().info(
          "[{}] Bedienungshilfen-Dialog nicht aus dem Kern angestossen — die Oberflaeche zeigt ihn (Ereignis ist "
          "raus). "
          "Es wird gewartet.",
          id);
    }
    const auto frist = takt.jetzt() + 60s;
    while (takt.jetzt() < frist) {
      co_await takt.schlafen_bis(takt.jetzt() + 500ms);
      if (d.is_trusted()) {
        protokoll::log().info("[{}] Bedienungshilfen-Freigabe erteilt", id);
        break;
      }
    }
    if (!d.is_trusted()) co_return fehler(fmt::format("[{}] {}", id, d.tcc_hinweis()));
  }

  if (d.nachfrage_hilft && !d.nachfrage_hilft()) {
    // A Wayland desktop takes input through its compositor; an X11 tap (on its Xwayland) would see
    // none of it. What the desktop can do was said above (NUR-ANSICHT when it cannot).
    protokoll::log().info("[{}] Eingaben über den Compositor — kein Event-Tap", id);
    protokoll::zeile(senke, "HOST-EVENT-TAP aktiv=nein grund=wayland");
  } else if (const auto tap = d.tap_start(); tap) {
    protokoll::log().info("[{}] Event-Tap läuft — Tastatur/Scroll/rechte Taste sind belegbar", id);
    protokoll::zeile(senke, "HOST-EVENT-TAP aktiv=ja");
  } else {
    const auto code = tap.error().wert;
    protokoll::log().warn(
        "[{}] Event-Tap nicht startbar (Code {}) — Tastatur, Scrollrad und rechte Taste werden injiziert, sind aber "
        "nicht zurücklesbar",
        id, code);
    protokoll::zeile(senke, fmt::format("HOST-EVENT-TAP aktiv=NEIN code={}", code));
  }

  const int tasten = d.layout_tasten();
  if (tasten < 1)
    protokoll::log().warn(
        "[{}] Host-Tastaturlayout leer — Tastenkürzel (Strg+C/V/A) gehen als Zeichen hinaus, nicht als Tasten des "
        "Layouts",
        id);
  else
    protokoll::log().info("[{}] Host-Tastaturlayout: {} Tasten übersetzt", id, tasten);
  protokoll::zeile(senke, fmt::format("HOST-TASTATURLAYOUT tasten={}", tasten));
  co_return std::optional(r);
}

asio::awaitable<Ergebnis<HostVorbereitung>> host_vorbereiten(
    const MediaProbeConfig& config, rtc::PeerConnection& pc,
    const std::vector<std::shared_ptr<rtc::DataChannel>>& kanaele, ereignis::EreignissePtr senke) {
  const auto& id = config.eigene_id;
  const auto ex = co_await asio::this_coro::executor;
  HostVorbereitung v;
  auto track = pc.add_track(rtc::LocalTrackInit{"quandel-stream", "quandel-video", "quandel-video-label"});
  if (!track) co_return fehler(track.error().message);
  v.track = std::move(*track);

  if (config.eingabe) {
    // Named: GCC 12 mishandles temporaries in a full expression with co_await.
    auto dienste = EingabeDienste::plattform();
    auto takt = Zeitgeber::system();
    auto bereich =
        co_await ensure_input_ready(id, config.freigabe_anstossen, senke, std::move(dienste), std::move(takt));
    if (!bereich) co_return bereich.error();
    auto eingabe = kanal_mit(kanaele, "input");
    if (!eingabe) co_return fehler("Datenkanal \"input\" fehlt");
    if (*bereich)
      v.weg_still = input::channel::spawn_host_loop(ex, std::move(eingabe), id, **bereich, nullptr);
    else
      input::channel::spawn_nur_ansicht_loop(ex, std::move(eingabe), id);
  }

  co_return v;
}

struct HostVorstart::Start {
  bool bildschirm = false;
  std::atomic<bool> fertig{false};
  std::optional<std::int32_t> fehlercode;  // written before `fertig`
};

HostVorstart::HostVorstart(Schluessel)
    : zaehler_(std::make_shared<HostZaehler>()),
      freigabe_(std::make_shared<Sendefreigabe>()),
      start_(std::make_shared<Start>()) {}

// A session that ends while the desktop's dialog still asks takes the dialog away: it would stay and
// ask for nothing, and the capture thread joined below would wait for its answer.
HostVorstart::~HostVorstart() {
  if (start_->bildschirm && !start_->fertig.load()) sck_approval_cancel();
}

std::unique_ptr<HostVorstart> HostVorstart::starten(const MediaProbeConfig& config, ereignis::EreignissePtr senke,
                                                    media::AufnahmeVorbereitung vorbereitung,
                                                    std::unique_ptr<EncoderVorrat> vorrat) {
  const auto& id = config.eigene_id;
  auto v = std::make_unique<HostVorstart>(Schluessel{});
  v->start_->bildschirm = config.quelle == FrameSource::Screen;
  v->groesse_ = sendegeometrie(id, v->start_->bildschirm, *senke);
  if (v->start_->bildschirm) sendegroesse_merken(v->groesse_);
  protokoll::zeile(*senke, fmt::format("SENDEWEG gewuenscht={}", sendeweg_wort(config.sendeweg)));
  // The first key frame is made for the path the session expects; another path's rate makes it again.
  const auto erwartet = startwert_fuer_weg(config.startwert_kbps, config.nur_relay).kbps;
  v->zaehler_->soll_kbps.store(erwartet);
  auto [ausgang, eingang] = BildSchlange::neu();
  v->eingang_.emplace(std::move(eingang));
  AufnahmeParameter p{.aufnahme = std::nullopt,
                      .senke = std::move(senke),
                      .zaehler = v->zaehler_,
                      .ausgang = std::move(ausgang),
                      .bild_budget = config.bild_budget,
                      .breite = v->groesse_.breite,
                      .hoehe = v->groesse_.hoehe,
                      .start_kbps = erwartet,
                      .quelle = config.quelle,
                      .freigabe = v->freigabe_};
  // The capture's start may wait for the user (the Wayland desktop's dialog): on the thread, so that
  // signalling and the connection go on meanwhile. The encoder is made beside it, unless the one the
  // waiting host made fits.
  v->faden_ = std::jthread([p = std::move(p), start = v->start_, id, vorbereitung = std::move(vorbereitung),
                            vorrat = std::move(vorrat)]() mutable {
    std::jthread encoder_bau([&] {
      const media::Groesse g{p.breite, p.hoehe};
      if (vorrat) p.encoder = vorrat->nehmen(g);
      if (!p.encoder) p.encoder = encoder_machen(g, p.start_kbps);
    });
    if (start->bildschirm) {
      auto gestartet = aufnahme_starten(static_cast<std::int32_t>(p.breite), static_cast<std::int32_t>(p.hoehe),
                                        kAufnahmeHoechstrate, std::move(vorbereitung));
      if (!gestartet) {
        start->fehlercode = gestartet.error();
        start->fertig.store(true);
        return;
      }
      protokoll::log().info("[{}] {} gestartet — echter Bildschirm {}x{}@{}", id, aufnahmedienst(), p.breite, p.hoehe,
                            kAufnahmeHoechstrate);
      p.aufnahme = std::move(*gestartet);
    }
    start->fertig.store(true);
    encoder_bau.join();
    aufnahme_laufen(std::move(p));
  });
  return v;
}

asio::awaitable<Ergebnis<>> HostVorstart::aufnahme_abwarten(const std::string& id, ereignis::Ereignisse* senke,
                                                            const std::function<void(std::uint64_t)>& dialog) {
  auto warten = Zeitgeber::system();
  bool gemeldet = false;
  bool benachrichtigt = false;
  while (!start_->fertig.load()) {
    const auto noch = sck_approval_wait_s();
    // A desktop that asks nobody (KDE Plasma for a program without an app id) is said as such: no
    // dialog is waited for, on neither side.
    if (noch == -2 && !std::exchange(benachrichtigt, true)) {
      const auto zeile = fmt::format(
          "FREIGABE-BENACHRICHTIGUNG am=host — {} fragt nicht nach: es gibt den Bildschirm ohne Dialog "
          "frei und zeigt dazu nur eine Benachrichtigung.",
          desktop_name(desktop_wort()).value_or("Der Desktop"));
      protokoll::log().info("[{}] {}", id, zeile);
      if (senke) protokoll::zeile(*senke, zeile);
    }
    if (!gemeldet && noch >= 0) {
      gemeldet = true;
      dialog_sagen(id, senke, dialog, noch);
    }
    co_await warten.schlafen_bis(warten.jetzt() + 5ms);
  }
  if (!start_->fehlercode) co_return Ergebnis<>{};
  co_return aufnahme_fehler(id, *start_->fehlercode);
}

BildSchlange::Empfaenger HostVorstart::freigeben(std::uint32_t kbps) {
  zaehler_->soll_kbps.store(kbps);
  freigabe_->geben();
  auto eingang = std::move(*eingang_);
  eingang_.reset();
  return eingang;
}

asio::awaitable<Ergebnis<>> host_zweig(const MediaProbeConfig& config, HostZweig zweig) {
  const auto& id = config.eigene_id;
  auto& senke = *zweig.senke;
  const auto ex = co_await asio::this_coro::executor;
  const auto& track = zweig.vorbereitung.track;

  // However the branch ends, the frames' receiver (declared later) goes first and the capture
  // thread, noticing, ends before the branch does.
  const auto vorstart = zweig.vorstart ? std::move(zweig.vorstart) : HostVorstart::starten(config, zweig.senke);
  if (track->payload_type() == 0) co_return fehler("Sender ohne ausgehandelten Codec");
  if (track->ssrc() == 0) co_return fehler("Track ohne SSRC");

  const auto zaehler = vorstart->zaehler();
  if (zweig.frames_gesendet) zaehler->frames_gesendet = zweig.frames_gesendet;
  // A still screen sends nothing, so what was lost during a silence comes only with a key frame:
  // asked for the moment the path answers again, without waiting for the viewer's request.
  if (zweig.bei_rueckkehr) {
    zweig.bei_rueckkehr([w = std::weak_ptr(zaehler), id] {
      if (auto z = w.lock()) {
        z->keyframe.anfordern();
        protokoll::log().info("[{}] Weg wieder da -> Keyframe", id);
      }
    });
  }
  rtcp_aufgabe_starten(ex, id, track, zaehler);
  if (auto gestartet = co_await vorstart->aufnahme_abwarten(id, zweig.senke.get(), zweig.dialog_melden); !gestartet)
    co_return gestartet.error();

  const auto pc = zweig.pc;
  std::function<Ergebnis<peer::Verbindungsweg>()> abfrage = [pc] { return peer::verbindungsweg(*pc); };
  auto takt = Zeitgeber::system();
  const auto weg = co_await startweg_ermitteln(std::move(abfrage), takt);
  const auto start = startwert_fuer_weg(config.startwert_kbps, weg.relayed);
  zeile_und_log(senke, id, bitrate_start_zeile(weg, start, config.regler));
  auto eingang = vorstart->freigeben(start.kbps);

  BitrateHalt halt{std::make_shared<Abbruch>()};
  asio::co_spawn(ex,
                 bitrate_aufgabe(id, pc, zaehler, ReglerGrenzen::zum_start(start.kbps), config.regler, halt.abbruch),
                 asio::detached);
  asio::co_spawn(ex, bild_wache(id, zweig.senke, zaehler, halt.abbruch, zweig.bild_fehlt_melden), asio::detached);
  asio::co_spawn(ex, dialog_wache(id, zweig.senke, halt.abbruch, zweig.dialog_melden), asio::detached);

  // The host's main wait: until the capture thread has ended.
  co_await sample_schleife(std::move(eingang), *track, *zaehler);

  halt.abbruch->ausloesen();
  // Sharing stopped on the host tears the session down; otherwise the frames' budget or the
  // receiver's leaving ended it.
  if (zweig.schluss) zweig.schluss->sender_zahlen(zaehler->freigabe_beendet.load());
  endzeilen(config, zweig, *zaehler, start.kbps);
  if (zweig.schluss) zweig.schluss->host_eingabe(false);
  // The desktop asked again after a monitor change and got no yes: that is the reason, on both sides.
  if (const auto grund = zaehler->freigabe_endgrund.load(); zaehler->freigabe_beendet.load() && grund != 0)
    co_return aufnahme_fehler(id, grund);
  if (zaehler->freigabe_beendet.load())
    co_return Fehler{
        fmt::format("[{}] Bildschirmfreigabe beendet: das Teilen des Bildschirms wurde am Host beendet.", id),
        std::string(kFreigabeBeendet)};
  co_await takt.schlafen_bis(Uhr::now() + 2s);
  co_return Ergebnis<>{};
}

asio::awaitable<void> sample_schleife(BildSchlange::Empfaenger eingang, rtc::LocalTrack& track, HostZaehler& zaehler) {
  // Each picture's timestamp is its capture time since the first's: a still screen sends nothing
  // for seconds and a moving one up to 60 pictures a second, and the receiver's reports (its
  // jitter) and the sender's (the clock against the wall) hold only on the pictures' own times.
  std::optional<std::uint64_t> erstes_ns;
  while (auto bild = co_await eingang.empfangen()) {
    zaehler.enc_bytes.fetch_add(bild->daten.size());
    if (!erstes_ns) erstes_ns = bild->zeit_ns;
    const auto seit = std::chrono::nanoseconds(bild->zeit_ns > *erstes_ns ? bild->zeit_ns - *erstes_ns : 0);
    const auto vorher = Uhr::now();
    const auto r = track.write_sample_at(bild->daten, seit);
    zaehler.write_ns.fetch_add(
        static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(Uhr::now() - vorher).count()));
    if (r)
      zaehler.frames_gesendet->fetch_add(1);
    else
      protokoll::log().warn("write_sample: {}", r.error().message);
  }
}

std::string regelung_zeile(bool regler, std::uint32_t start_kbps, const std::vector<Schritt>& schritte) {
  std::string liste_text;
  std::uint32_t min = start_kbps, max = start_kbps;
  for (std::size_t i = 0; i < schritte.size(); ++i) {
    const auto& s = schritte[i];
    liste_text += fmt::format("{}({},{},{:.2f})", i == 0 ? "" : ",", s.t, s.kbps, s.verlust);
    min = i == 0 ? s.kbps : std::min(min, s.kbps);
    max = i == 0 ? s.kbps : std::max(max, s.kbps);
  }
  return fmt::format("BITRATE-REGELUNG regler={} start_kbps={} schritte=[{}] min={} max={}", regler ? "an" : "aus",
                     start_kbps, liste_text, min, max);
}

std::string liste(const std::vector<std::uint64_t>& werte) { return fmt::format("[{}]", fmt::join(werte, ", ")); }

std::string verlustprobe_zeile(std::uint32_t promille, std::uint64_t gesehen, std::uint64_t verworfen) {
  const double prozent = gesehen == 0 ? 0.0 : static_cast<double>(verworfen) * 100.0 / static_cast<double>(gesehen);
  return fmt::format("VERLUSTPROBE-ERGEBNIS soll_promille={} rtp_gesehen={} rtp_verworfen={} ist_prozent={:.2f}",
                     promille, gesehen, verworfen, prozent);
}

}  // namespace quandel::media_probe
