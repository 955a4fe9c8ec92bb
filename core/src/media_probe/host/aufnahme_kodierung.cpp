#include "media_probe/host/aufnahme_kodierung.hpp"

#include "quandel/input/macos.hpp"
#include "quandel/protokoll.hpp"

#include "sck.h"

#include <fmt/format.h>
#include <pthread.h>

#include <algorithm>
#include <charconv>
#include <deque>
#include <chrono>
#include <limits>
#include <thread>

namespace quandel::media_probe {

namespace {

using Uhr = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::uint32_t kRahmenBreite = 1920;
constexpr std::uint32_t kRahmenHoehe = 1080;
constexpr std::chrono::nanoseconds kBildabstand{33'333'000};
// While the still picture's repeats are pending, the screen loop waits for a frame this long
// before it counts a quiet step; else until something happens.
constexpr std::chrono::milliseconds kWarteschritt{20};
// While it holds the first key frame the thread looks this often whether the screen changed (about
// the capture's period) and whether the session still wants frames; the release ends a wait at once.
constexpr std::chrono::milliseconds kHalteschritt{16};
// After a change, the still picture is encoded again this many times, each after five quiet steps;
// then nothing is sent until the screen changes or a key frame is asked for. The viewer repaints
// from its own last picture, and a lost picture is asked for again (NACK, key-frame request).
constexpr std::uint32_t kNachbesserungen = 6;
constexpr std::uint32_t kRuheschritte = 5;
std::uint64_t ns_seit(Uhr::time_point start) {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(Uhr::now() - start).count());
}

// The typed capture layer names the shim's code as "code=N" in the failure's cause.
std::int32_t code_aus(const Fehler& f) {
  std::int32_t code = -1;
  if (!f.ursache || !f.ursache->starts_with("code=")) return code;
  const auto text = std::string_view(*f.ursache).substr(5);
  if (std::from_chars(text.data(), text.data() + text.size(), code).ec != std::errc{}) return -1;
  return code;
}

void erster_frame_abwarten(media::ScreenCapture& aufnahme) {
  const auto frist = Uhr::now() + 5s;
  while (Uhr::now() < frist) {
    if (aufnahme.acquire_latest()) return;
    std::this_thread::sleep_for(10ms);
  }
}

void quellbild_melden(media::ScreenCapture& aufnahme, ereignis::Ereignisse& senke) {
  erster_frame_abwarten(aufnahme);
  if (auto zeile = quellbild_beleg(aufnahme)) {
    protokoll::log().info("{}", *zeile);
    protokoll::zeile(senke, *zeile);
  } else if (aufnahme.acquire_latest()) {
    protokoll::log().warn("Aufnahme-Frame nicht auswertbar (Schwarzrand-Messung)");
  } else {
    protokoll::log().warn("{} lieferte binnen 5 s keinen Frame", aufnahmedienst());
  }
}

// The line and the event of a send geometry.
void geometrie_melden(const SendeGeometrie& g, ereignis::Ereignisse& senke) {
  protokoll::zeile(senke, sendegeometrie_zeile(g));
  senke.geometrie(static_cast<std::int32_t>(g.bild.breite), static_cast<std::int32_t>(g.bild.hoehe));
}

}  // namespace

std::optional<media::Encoder> encoder_machen(const EncoderWahl& wahl, media::Groesse g, std::uint32_t kbps) {
  auto e = media::Encoder::neu_mit_optionen(static_cast<std::int32_t>(g.breite), static_cast<std::int32_t>(g.hoehe),
                                            kBilderProSekunde, static_cast<std::int32_t>(kbps), wahl.messbalken,
                                            wahl.stellweg);
  if (!e) protokoll::log().warn("{}-Encoder konnte nicht erstellt werden", media::kCodecName);
  if (e) e->set_keyframe_interval(static_cast<std::int32_t>(wahl.pli_probe ? 1'000'000 : kKeyframeAbstand));
  return e;
}

void aufnahme_laufen(AufnahmeParameter p) {
  pthread_setname_np(pthread_self(), "bildschleife");  // for per-thread figures (bench/stille.sh)
  auto& z = *p.zaehler;
  media::Groesse groesse{p.breite, p.hoehe};
  auto encoder = p.encoder ? std::move(p.encoder) : encoder_machen(p.encoder_wahl(), groesse, p.start_kbps);
  if (!encoder) return;  // capture and queue sender go with p
  std::uint64_t gop_frames = kKeyframeAbstand;
  if (p.pli_probe) {
    gop_frames = 1;
    protokoll::log().info("PLI-Probe: GOP-Keyframe praktisch abgeschaltet (nur anfängliches IDR)");
  }
  protokoll::log().info("Encoder Hardware-beschleunigt: {} · Quelle: {}", encoder->using_hardware(),
                        p.quelle == FrameSource::Screen ? "Screen" : "Synthetic");
  const auto weg = media::stellweg_name(p.stellweg);
  protokoll::log().info("BITRATE-STELLWEG weg={} erzwingt_keyframe={} gop_frames={}", weg, "nein", gop_frames);
  if (p.aufnahme) quellbild_melden(*p.aufnahme, *p.senke);

  auto* aufnahme = p.aufnahme ? &*p.aufnahme : nullptr;
  // A key-frame request and the receiver's leaving end the wait for a changed picture at once.
  const auto wecken = [aufnahme] {
    if (aufnahme) aufnahme->wecken();
  };
  const auto wecker_keyframe = z.keyframe.bei_anforderung(wecken);
  const auto wecker_abgang = p.ausgang.bei_abgang(wecken);
  // The newest picture as the encoder's next frame: each encoded frame has a number of its own,
  // also one that is encoded and never sent.
  std::uint64_t kodiert = 0;
  const auto kodieren = [&]() -> std::optional<Einzelbild> {
    z.frames_in.fetch_add(1);
    auto geholt = holen_und_codieren(aufnahme, *encoder, kodiert++);
    z.acquire_ns.fetch_add(geholt.acquire_ns);
    z.encode_ns.fetch_add(geholt.encode_ns);
    if (geholt.bild) z.frames_out.fetch_add(1);
    return std::move(geholt.bild);
  };
  std::optional<std::uint64_t> letztes_keyframe;
  // Frame `nummer` to the sample writer; false once nobody takes frames.
  const auto abgeben = [&](Einzelbild bild, std::uint64_t nummer) {
    if (bild.keyframe) {
      z.keyframes_bei.anhaengen(nummer);
      z.keyframe_quellen.anhaengen(nummer);
      letztes_keyframe = nummer;
    }
    return p.ausgang.senden(std::move(bild)) == BildSchlange::Abgabe::angenommen;
  };
  std::uint32_t angewandt = p.start_kbps;  // the target last taken
  std::uint32_t gegeben = p.start_kbps;    // the rate the encoder runs at
  std::uint64_t gesehen = 0;               // capture frames taken so far

  // Until the release, the first key frame waits, made again whenever the screen changed; once the
  // path stands, a picture that changed meanwhile or a start rate of another path (the key frame's
  // size is held to the rate) makes it once more.
  std::optional<Einzelbild> gehalten;
  if (p.freigabe) {
    const auto frisch_kodieren = [&] {
      gesehen = aufnahme ? aufnahme->frames_delivered() : 0;
      encoder->request_keyframe();
      gehalten = kodieren();
    };
    for (bool frei = false; !frei;) {
      if (!gehalten) {
        frisch_kodieren();
        if (gehalten)
          protokoll::log().info("Erstes Bild kodiert: {} Bytes, wartet auf den Weg", gehalten->daten.size());
      } else if (aufnahme && aufnahme->frames_delivered() > gesehen) {
        frisch_kodieren();
      }
      if (!p.ausgang.empfaenger_da()) return;
      frei = p.freigabe->warten(kHalteschritt);
    }
    // A request for a key frame that came meanwhile is answered by the held one.
    z.keyframe.nehmen();
    const auto ziel = z.soll_kbps.load();
    const bool andere_rate = ziel >= 1 && ziel != angewandt;
    if (andere_rate) {
      encoder->set_bitrate(
          static_cast<std::int32_t>(std::min<std::uint32_t>(ziel, std::numeric_limits<std::int32_t>::max())));
      angewandt = gegeben = ziel;
    }
    const bool neu_gemacht = !gehalten || andere_rate || (aufnahme && aufnahme->frames_delivered() > gesehen);
    if (neu_gemacht) frisch_kodieren();
    protokoll::log().info("Erstes Bild freigegeben: {} Bytes, {}", gehalten ? gehalten->daten.size() : 0,
                          neu_gemacht ? "jetzt kodiert" : "gehalten");
  }

  // How often the capture's monitor had changed when the send size was last made for it.
  std::uint32_t quelle_stand = aufnahme ? aufnahme->quelle().aenderungen : 0;
  std::deque<Uhr::time_point> zugefuehrt;  // when the frames of the last second were fed
  const auto t0 = Uhr::now();
  // The screen's time limit: as long as the budget's frames would take at the nominal rate.
  const auto ende = p.bild_budget >= std::numeric_limits<std::uint64_t>::max() / kBildabstand.count()
                        ? Uhr::time_point::max()
                        : t0 + kBildabstand * static_cast<std::int64_t>(p.bild_budget);
  std::uint32_t nachbessern = 0;  // repeats of a still picture left
  std::uint32_t ruhe = 0;         // quiet steps since the last frame
  std::uint64_t i = 0;
  if (gehalten && p.bild_budget > 0) {
    // A still screen then gets its sharpening repeats as after any change.
    zugefuehrt.push_back(t0);
    nachbessern = kNachbesserungen;
    if (!abgeben(std::move(*gehalten), i++)) i = p.bild_budget;
  }
  while (i < p.bild_budget) {
    if (aufnahme == nullptr) {
      const auto faellig = t0 + kBildabstand * static_cast<std::int64_t>(i);
      if (faellig > Uhr::now()) std::this_thread::sleep_until(faellig);
    } else {
      // Encode as soon as a changed picture comes; while none comes, nothing is sent, except a
      // key frame when one is asked for and a few repeats that let the encoder sharpen the still
      // picture (its rate control made the last frames of a change, and a key frame held to the
      // buffer's size, coarse).
      const auto jetzt = Uhr::now();
      if (jetzt >= ende || !p.ausgang.empfaenger_da()) break;
      // Without repeats pending it sleeps until a frame, a request, the receiver's leaving, the
      // capture's end or the screen's time limit.
      const auto frist = nachbessern > 0 ? kWarteschritt
                                         : std::chrono::ceil<std::chrono::milliseconds>(
                                               std::min<Uhr::duration>(ende - jetzt, std::chrono::hours(24)));
      const bool neu = aufnahme->warte_auf_bild(gesehen, frist);
      if (!neu && aufnahme->beendet()) {
        protokoll::log().info("{}: die Bildschirmfreigabe wurde am Host beendet", aufnahmedienst());
        z.freigabe_beendet.store(true);
        break;
      }
      // Another monitor or another mode: the picture follows it with a send size of its own, and
      // a new encoder for that size starts with a key frame the viewer's decoder resizes to.
      if (const auto q = aufnahme->quelle(); q.aenderungen != quelle_stand) {
        quelle_stand = q.aenderungen;
        const auto g = sendegeometrie_fuer(true, static_cast<std::uint32_t>(std::max(0, q.breite)),
                                           static_cast<std::uint32_t>(std::max(0, q.hoehe)));
        protokoll::log().info("{}: Quelle jetzt {}x{}+{}+{}", aufnahmedienst(), q.breite, q.hoehe, q.x, q.y);
        geometrie_melden(g, *p.senke);
        if (g.bild != groesse) {
          groesse = g.bild;
          aufnahme->bildgroesse_setzen(groesse.breite, groesse.hoehe);
          encoder = encoder_machen(p.encoder_wahl(), groesse, gegeben);
          if (!encoder) break;
        }
      }
      const bool key_faellig = z.keyframe.steht();
      if (neu || key_faellig) {
        if (neu) gesehen = aufnahme->frames_delivered();
        nachbessern = kNachbesserungen;
      } else {
        if (nachbessern == 0 || ++ruhe < kRuheschritte) continue;
        --nachbessern;
      }
      ruhe = 0;
    }
    if (p.rampe && i == p.bild_budget / 2) {
      z.soll_kbps.store(2000);
      protokoll::log().info("BITRATE-RAMPE Frame {} -> Ziel {} kbit/s", i, 2000);
    }
    if (z.keyframe.nehmen()) encoder->request_keyframe();
    // The encoder's rate follows the target and how fast it is fed (encoderrate_kbps).
    const auto jetzt = Uhr::now();
    zugefuehrt.push_back(jetzt);
    while (jetzt - zugefuehrt.front() > 1s) zugefuehrt.pop_front();
    const auto ziel = z.soll_kbps.load();
    if (const auto fuer_encoder = encoderrate_kbps(ziel, zugefuehrt.size());
        ziel >= 1 && encoderrate_neu_stellen(gegeben, fuer_encoder, ziel != angewandt)) {
      encoder->set_bitrate(
          static_cast<std::int32_t>(std::min<std::uint32_t>(fuer_encoder, std::numeric_limits<std::int32_t>::max())));
      gegeben = fuer_encoder;
    }
    if (ziel != angewandt) {
      bool gop_grenze = false;
      if (gop_frames <= 1)
        gop_grenze = true;
      else if (letztes_keyframe)
        gop_grenze = i > *letztes_keyframe && (i - *letztes_keyframe) % gop_frames == 0;
      else
        gop_grenze = i % gop_frames == 0;
      protokoll::log().info(
          "BITRATE-STELL frame={} von_kbps={} auf_kbps={} weg={} gop_grenze={} wartezeit_frames={} "
          "erzwingt_keyframe={} letztes_keyframe={} phase=eingabe gestellt={}",
          i, angewandt, ziel, weg, gop_grenze ? "ja" : "nein", 0, "nein",
          letztes_keyframe ? std::to_string(*letztes_keyframe) : std::string("-"), "ja");
      angewandt = ziel;
    }
    auto bild = kodieren();
    const auto nummer = i++;
    if (!bild) {
      protokoll::log().warn("Encode von Frame {} fehlgeschlagen", nummer);
      continue;
    }
    if (!abgeben(std::move(*bild), nummer)) break;
  }
  if (aufnahme)
    protokoll::log().info("{}: {} Frames vom Stream geliefert", aufnahmedienst(), aufnahme->frames_delivered());
}

std::uint32_t encoderrate_kbps(std::uint32_t ziel_kbps, std::size_t bilder) {
  const auto rate = std::clamp<std::uint64_t>(bilder, kBilderProSekunde, kAufnahmeHoechstrate);
  return static_cast<std::uint32_t>(std::max<std::uint64_t>(1, std::uint64_t{ziel_kbps} * kBilderProSekunde / rate));
}

bool encoderrate_neu_stellen(std::uint32_t gegeben_kbps, std::uint32_t neu_kbps, bool ziel_geaendert) {
  if (ziel_geaendert) return true;
  const auto abstand = neu_kbps > gegeben_kbps ? neu_kbps - gegeben_kbps : gegeben_kbps - neu_kbps;
  return std::uint64_t{abstand} * 10 > gegeben_kbps;
}

SendeGeometrie sendegeometrie_fuer(bool screen, std::uint32_t px_w, std::uint32_t px_h) {
  if (!screen) return {"synthetisch", {kRahmenBreite, kRahmenHoehe}};
  if (px_w < 1 || px_h < 1) return {"unbekannt", {kRahmenBreite, kRahmenHoehe}};
  return {fmt::format("{}x{}", px_w, px_h), media::sendegroesse(px_w, px_h, kRahmenBreite, kRahmenHoehe)};
}

std::string sendegeometrie_zeile(const SendeGeometrie& g) {
  return fmt::format("SENDE-GEOMETRIE quelle_px={} rahmen={}x{} bild={}x{}", g.quelle_px, kRahmenBreite, kRahmenHoehe,
                     g.bild.breite, g.bild.hoehe);
}

media::Groesse sendegeometrie(const std::string& id, bool screen, ereignis::Ereignisse& senke) {
  const auto px = screen ? input::macos::main_display_pixels() : input::macos::Pixelmass{};
  const auto g = sendegeometrie_fuer(screen, px.px_w, px.px_h);
  protokoll::log().info("[{}] {}", id, sendegeometrie_zeile(g));
  geometrie_melden(g, senke);
  return g.bild;
}

boost::system::result<media::ScreenCapture, std::int32_t> aufnahme_starten(std::int32_t w, std::int32_t h,
                                                                           std::int32_t fps,
                                                                           media::AufnahmeVorbereitung vorbereitung) {
  if (w < 0 || h < 0 || fps < 0) return std::int32_t{-1};
  auto aufnahme = media::ScreenCapture::start(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h),
                                              static_cast<std::uint32_t>(fps), std::move(vorbereitung));
  if (!aufnahme) return code_aus(aufnahme.error());
  return std::move(*aufnahme);
}

std::string_view aufnahmedienst() {
  return std::string_view(sck_backend()) == "x11" ? "X11-Aufnahme" : "Wayland-Aufnahme";
}

std::string_view aufnahme_fehlertext(std::int32_t code) {
  switch (code) {
    case 1:
      return "X11-Aufnahme: kein X-Server erreichbar — ohne ihn gibt es keine Bildschirmaufnahme. DISPLAY auf den "
             "laufenden X-Server setzen (z. B. DISPLAY=:0) oder Telvarin in der grafischen Sitzung starten; eine "
             "Wayland-Sitzung gibt ihren Bildschirm nicht her: beim Anmelden eine X11-Sitzung wählen.";
    case 2: return "X11-Aufnahme: der X-Server meldet keinen Bildschirm.";
    case 3: return "X11-Aufnahme: der Abgriff über gemeinsamen Speicher (MIT-SHM) ließ sich nicht einrichten.";
    case 4: return "X11-Aufnahme: das erste Bild kam nicht binnen 10 s.";
    case 5:
      return "Bildschirmfreigabe abgelehnt: der Dialog des Desktops wurde abgelehnt oder geschlossen — "
             "„Erneut prüfen“ in der Freigabe fragt noch einmal.";
    case 6:
      return "Bildschirmfreigabe nicht bestätigt: der Dialog des Desktops blieb unbeantwortet, bis seine Frist ablief "
             "— an diesem Rechner war niemand, der „Freigeben“ drückte. Einmal am Rechner bestätigt (mit „Auswahl "
             "merken“), teilt Telvarin den Bildschirm künftig ohne Nachfrage.";
    default: return "X11-Aufnahme: unbekannter Fehler.";
  }
}

std::string_view aufnahme_fehlertext_wlroots(std::int32_t code) {
  switch (code) {
    case 1:
      return "Wayland-Aufnahme: der Compositor ist nicht erreichbar (WAYLAND_DISPLAY) — ohne ihn gibt es keine "
             "Bildschirmaufnahme.";
    case 2: return "Wayland-Aufnahme: der Compositor meldet keinen Bildschirm.";
    case 3:
      return "Wayland-Aufnahme: der Compositor bietet keine Bildschirmkopie über gemeinsamen Speicher "
             "(zwlr_screencopy_manager_v1).";
    case 4: return "Wayland-Aufnahme: das erste Bild kam nicht binnen 10 s.";
    default: return aufnahme_fehlertext(code);
  }
}

std::string_view aufnahme_fehlertext_wayland(std::int32_t code) {
  switch (code) {
    case 1:
      return "Wayland-Aufnahme: das Desktop-Portal ist nicht erreichbar (xdg-desktop-portal mit dem Backend des "
             "Desktops, PipeWire) — ohne es gibt es keine Bildschirmaufnahme.";
    case 3: return "Wayland-Aufnahme: der Bildstrom über PipeWire ließ sich nicht verbinden.";
    case 4: return "Wayland-Aufnahme: das erste Bild kam nicht binnen 10 s.";
    default: return aufnahme_fehlertext(code);
  }
}

std::string_view aufnahme_fehlertext_portal(std::int32_t code) {
  switch (code) {
    case 1:
      return "Wayland-Aufnahme: dieser Desktop lässt sich nicht teilen — er hat kein eigenes Back-end in Telvarin "
             "(GNOME, wlroots), und sein Desktop-Portal bietet keine Fernsteuerung (RemoteDesktop) mit "
             "Bildschirmfreigabe (ScreenCast), oder es ist nicht erreichbar (xdg-desktop-portal mit dem Backend des "
             "Desktops, auf KDE Plasma xdg-desktop-portal-kde, und PipeWire).";
    case 4: return "Wayland-Aufnahme: der Bildstrom des Portals bekam binnen 10 s kein Format.";
    default: return aufnahme_fehlertext_wayland(code);
  }
}

std::string_view aufnahme_fehlertext_kwin(std::int32_t code) {
  switch (code) {
    case 1:
      return "Wayland-Aufnahme: KWin zeigt Telvarin seine eigene Bildschirmaufnahme und Eingabe nicht — der Weg für "
             "unbeaufsichtigte KDE-Hosts braucht die Freigabe in einer .desktop-Datei (Einstellungen), und KWin "
             "liest sie erst binnen einiger Sekunden.";
    case 3: return "Wayland-Aufnahme: KWin gab keinen Bildstrom (PipeWire).";
    default: return aufnahme_fehlertext_portal(code);
  }
}

std::optional<std::string> quellbild_beleg(media::ScreenCapture& aufnahme) {
  const auto bild = aufnahme.acquire_latest();
  if (!bild) return std::nullopt;
  const auto rand = bild->schwarzrand();
  if (!rand) return std::nullopt;
  return fmt::format("SENDE-QUELLBILD bild={}x{} schwarzrand_px=links{}/rechts{}/oben{}/unten{}", rand->breite,
                     rand->hoehe, rand->links, rand->rechts, rand->oben, rand->unten);
}

Geholt holen_und_codieren(media::ScreenCapture* aufnahme, media::Encoder& encoder, std::uint64_t frame_no) {
  Geholt g;
  std::optional<media::Zugriffseinheit> einheit;
  if (aufnahme == nullptr) {
    const auto start = Uhr::now();
    einheit = encoder.encode(frame_no);
    g.encode_ns = ns_seit(start);
  } else {
    const auto start = Uhr::now();
    auto bild = aufnahme->acquire_latest();
    g.acquire_ns = ns_seit(start);
    if (!bild) {
      protokoll::log().warn("kein Screen-Frame verfuegbar (Frame {})", frame_no);
      return g;
    }
    const auto kodier_start = Uhr::now();
    einheit = encoder.encode_pixelbuffer(*bild, frame_no);
    g.encode_ns = ns_seit(kodier_start);
  }
  if (einheit && !einheit->daten.empty()) g.bild = Einzelbild{std::move(einheit->daten), einheit->ts_ns, einheit->key};
  return g;
}

void Sendefreigabe::geben() {
  {
    std::lock_guard lock(sperre_);
    gegeben_ = true;
  }
  signal_.notify_all();
}

bool Sendefreigabe::warten(std::chrono::milliseconds frist) {
  std::unique_lock lock(sperre_);
  return signal_.wait_for(lock, frist, [&] { return gegeben_; });
}

std::jthread aufnahme_thread_starten(AufnahmeParameter p) {
  return std::jthread([p = std::move(p)]() mutable { aufnahme_laufen(std::move(p)); });
}

}  // namespace quandel::media_probe
