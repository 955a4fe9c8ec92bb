/*
 * Runs the sending side's picture work: it starts the capture, works out the picture size, builds
 * the encoder and hands both to the Aufnahmeschleife on a thread of its own. The loop sees them
 * only through two small adapters, so it treats a real screen and the generated test picture
 * alike. For each picture it calls the encoder adapter, which fetches the latest frame, encodes it
 * and measures both steps. Error codes from starting the capture are turned into text by one
 * function per backend, each falling back to a more general one. Sendefreigabe is a gate that one
 * thread opens and another waits at.
 */
#include "media_probe/host/aufnahme_kodierung.hpp"

#include "media_probe/host/aufnahmeschleife.hpp"

#include "quandel/input/macos.hpp"
#include "quandel/protokoll.hpp"

#include "sck.h"

#include <fmt/format.h>
#include <pthread.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <limits>
#include <thread>

namespace quandel::media_probe {

namespace {

using Uhr = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::uint32_t kRahmenBreite = media::kGroessterRahmen.breite;
constexpr std::uint32_t kRahmenHoehe = media::kGroessterRahmen.hoehe;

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

// Polls every 10 ms and returns without a result even if 5 s pass with no frame; the caller finds
// that out by asking for the picture.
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

}  // namespace

std::optional<media::Encoder> encoder_machen(media::Groesse g, std::uint32_t kbps) {
  auto e = media::Encoder::neu(static_cast<std::int32_t>(g.breite), static_cast<std::int32_t>(g.hoehe),
                               kBilderProSekunde, static_cast<std::int32_t>(kbps));
  if (!e) protokoll::log().warn("{}-Encoder konnte nicht erstellt werden", media::kCodecName);
  // Replacement encoders made by the loop also come through here, so they keep the same key frame
  // interval.
  if (e) e->set_keyframe_interval(static_cast<std::int32_t>(kKeyframeAbstand));
  return e;
}

namespace {

// The screen capture and the H.264 encoder as the loop takes them.
class Bildschirmquelle final : public Aufnahmeschleife::Bildquelle {
 public:
  // Holds only a reference: the capture has to outlive the loop that uses this adapter.
  explicit Bildschirmquelle(media::ScreenCapture& aufnahme) : aufnahme_(aufnahme) {}
  std::uint64_t geliefert() override { return aufnahme_.frames_delivered(); }
  bool warte_auf_bild(std::uint64_t gesehen, std::chrono::milliseconds frist) override {
    return aufnahme_.warte_auf_bild(gesehen, frist);
  }
  bool beendet() override { return aufnahme_.beendet(); }
  std::int32_t endgrund() override { return aufnahme_.endgrund(); }
  media::ScreenCapture::Quelle quelle() override { return aufnahme_.quelle(); }
  void bildgroesse_setzen(media::Groesse g) override { aufnahme_.bildgroesse_setzen(g.breite, g.hoehe); }
  void wecken() override { aufnahme_.wecken(); }

 private:
  media::ScreenCapture& aufnahme_;
};

class EncoderKodierer final : public Aufnahmeschleife::Kodierer {
 public:
  // Without a capture it encodes the generated test picture.
  EncoderKodierer(media::Encoder encoder, media::ScreenCapture* aufnahme)
      : encoder_(std::move(encoder)), aufnahme_(aufnahme) {}
  Geholt kodieren(std::uint64_t nummer) override { return holen_und_codieren(aufnahme_, encoder_, nummer); }
  void keyframe_anfordern() override { encoder_.request_keyframe(); }
  void rate_setzen(std::uint32_t kbps) override {
    // Capped before the cast, since a value above 2147483647 would not fit the signed parameter.
    encoder_.set_bitrate(
        static_cast<std::int32_t>(std::min<std::uint32_t>(kbps, std::numeric_limits<std::int32_t>::max())));
  }

 private:
  media::Encoder encoder_;
  media::ScreenCapture* aufnahme_;
};

}  // namespace

void aufnahme_laufen(AufnahmeParameter p) {
  pthread_setname_np(pthread_self(), "bildschleife");  // for per-thread figures (bench/stille.sh)
  const media::Groesse groesse{p.breite, p.hoehe};
  // An encoder prepared by the caller is used first; otherwise one is built at the starting rate.
  auto encoder = p.encoder ? std::move(p.encoder) : encoder_machen(groesse, p.start_kbps);
  if (!encoder) return;  // capture and queue sender go with p
  protokoll::log().info("Encoder Hardware-beschleunigt: {} · Quelle: {}", encoder->using_hardware(),
                        p.quelle == FrameSource::Screen ? "Screen" : "Synthetic");
  protokoll::log().info("BITRATE-STELLWEG weg=mean erzwingt_keyframe=nein gop_frames={}", kKeyframeAbstand);
  // May block this thread for up to 5 s while it waits for the first frame, before the loop
  // starts.
  if (p.aufnahme) quellbild_melden(*p.aufnahme, *p.senke);

  // Points into p, which lives until this function returns, so the adapters and the factory below
  // may keep the pointer for the whole run. Null means the test picture.
  auto* aufnahme = p.aufnahme ? &*p.aufnahme : nullptr;
  Aufnahmeschleife::Werkzeuge werkzeuge{
      .quelle = aufnahme ? std::make_unique<Bildschirmquelle>(*aufnahme) : nullptr,
      .kodierer = std::make_unique<EncoderKodierer>(std::move(*encoder), aufnahme),
      .neuer_kodierer = [aufnahme](media::Groesse g,
                                   std::uint32_t kbps) -> std::unique_ptr<Aufnahmeschleife::Kodierer> {
        auto neu = encoder_machen(g, kbps);
        if (!neu) return nullptr;
        return std::make_unique<EncoderKodierer>(std::move(*neu), aufnahme);
      }};
  // The loop is a temporary: laufen blocks until the loop ends, and the tools moved into it are
  // gone before the frame count below is logged.
  Aufnahmeschleife({.senke = p.senke,
                    .zaehler = p.zaehler,
                    .ausgang = std::move(p.ausgang),
                    .bild_budget = p.bild_budget,
                    .groesse = groesse,
                    .start_kbps = p.start_kbps,
                    .freigabe = p.freigabe},
                   std::move(werkzeuge))
      .laufen();
  if (aufnahme)
    protokoll::log().info("{}: {} Frames vom Stream geliefert", aufnahmedienst(), aufnahme->frames_delivered());
}

// Spreads the target rate over the pictures really sent, on the reading that the encoder budgets
// its bits for kBilderProSekunde. With twice that many pictures, if still within
// kAufnahmeHoechstrate, a target of 8000 gives 4000. Fewer pictures never raise the rate above the
// target, since the clamp lifts the count to kBilderProSekunde, and the result is at least 1.
std::uint32_t encoderrate_kbps(std::uint32_t ziel_kbps, std::size_t bilder) {
  const auto rate = std::clamp<std::uint64_t>(bilder, kBilderProSekunde, kAufnahmeHoechstrate);
  return static_cast<std::uint32_t>(std::max<std::uint64_t>(1, std::uint64_t{ziel_kbps} * kBilderProSekunde / rate));
}

// A changed target is applied at once; otherwise only a step of more than a tenth counts, so small
// swings in the picture count leave the encoder alone. From 1000, a new rate of 1100 is left out
// (100 * 10 is not above 1000) and 1101 is taken.
bool encoderrate_neu_stellen(std::uint32_t gegeben_kbps, std::uint32_t neu_kbps, bool ziel_geaendert) {
  if (ziel_geaendert) return true;
  const auto abstand = neu_kbps > gegeben_kbps ? neu_kbps - gegeben_kbps : gegeben_kbps - neu_kbps;
  // Widened to 64 bits because ten times a large distance would overflow 32 bits.
  return std::uint64_t{abstand} * 10 > gegeben_kbps;
}

SendeGeometrie sendegeometrie_fuer(bool screen, std::uint32_t px_w, std::uint32_t px_h) {
  if (!screen) return {"synthetisch", {kRahmenBreite, kRahmenHoehe}};
  // A screen whose size can't be read, reported as 0 in either direction, is sent at the full
  // frame size instead of being scaled from nothing.
  if (px_w < 1 || px_h < 1) return {"unbekannt", {kRahmenBreite, kRahmenHoehe}};
  return {fmt::format("{}x{}", px_w, px_h), media::sendegroesse(px_w, px_h, kRahmenBreite, kRahmenHoehe)};
}

std::string sendegeometrie_zeile(const SendeGeometrie& g) {
  return fmt::format("SENDE-GEOMETRIE quelle_px={} rahmen={}x{} bild={}x{}", g.quelle_px, kRahmenBreite, kRahmenHoehe,
                     g.bild.breite, g.bild.hoehe);
}

void geometrie_melden(const SendeGeometrie& g, ereignis::Ereignisse& senke) {
  protokoll::zeile(senke, sendegeometrie_zeile(g));
  senke.geometrie(static_cast<std::int32_t>(g.bild.breite), static_cast<std::int32_t>(g.bild.hoehe));
}

media::Groesse sendegeometrie(const std::string& id, bool screen, ereignis::Ereignisse& senke) {
  // The display is asked only for a real screen; the empty size for the test picture is not looked
  // at by sendegeometrie_fuer.
  const auto px = screen ? input::macos::main_display_pixels() : input::macos::Pixelmass{};
  const auto g = sendegeometrie_fuer(screen, px.px_w, px.px_h);
  protokoll::log().info("[{}] {}", id, sendegeometrie_zeile(g));
  geometrie_melden(g, senke);
  return g.bild;
}

boost::system::result<media::ScreenCapture, std::int32_t> aufnahme_starten(std::int32_t w, std::int32_t h,
                                                                           std::int32_t fps,
                                                                           media::AufnahmeVorbereitung vorbereitung) {
  // Checked before the casts, which would turn a negative size or rate into a huge unsigned one.
  if (w < 0 || h < 0 || fps < 0) return std::int32_t{-1};
  auto aufnahme = media::ScreenCapture::start(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h),
                                              static_cast<std::uint32_t>(fps), std::move(vorbereitung));
  if (!aufnahme) return code_aus(aufnahme.error());
  return std::move(*aufnahme);
}

std::string_view aufnahmedienst() {
  return std::string_view(sck_backend()) == "x11" ? "X11-Aufnahme" : "Wayland-Aufnahme";
}

// The last stop of the fallback chain: it holds the texts for a refused or unanswered dialog (5
// and 6), which the other functions don't handle themselves, and the text for unknown codes such
// as -1.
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

// Falls back straight to the general texts, not through the portal ones, because this backend
// copies the screen from the compositor.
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

// Overrides only the codes whose cause differs here; code 3, for example, passes on to the
// PipeWire text of aufnahme_fehlertext_wayland.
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

// The most specific link: an unhandled code goes through the portal and Wayland texts to the
// general ones. Code 5 has no case in any of the three and ends at the refused dialog.
std::string_view aufnahme_fehlertext_kwin(std::int32_t code) {
  switch (code) {
    case 1:
      return "Wayland-Aufnahme: KWin zeigt Telvarin seine eigene Bildschirmaufnahme und Eingabe nicht — der Weg für "
             "unbeaufsichtigte KDE-Hosts braucht die Freigabe in einer .desktop-Datei (Einstellungen), und KWin "
             "liest sie erst binnen einiger Sekunden.";
    case 3: return "Wayland-Aufnahme: KWin gab keinen Bildstrom (PipeWire).";
    case 4: return "Wayland-Aufnahme: KWins Bildstrom bekam binnen 10 s kein Format.";
    default: return aufnahme_fehlertext_portal(code);
  }
}

// Gives nothing both when there is no frame and when its black border can't be measured;
// quellbild_melden tells the two apart.
std::optional<std::string> quellbild_beleg(media::ScreenCapture& aufnahme) {
  const auto bild = aufnahme.acquire_latest();
  if (!bild) return std::nullopt;
  const auto rand = bild->schwarzrand();
  if (!rand) return std::nullopt;
  return fmt::format("SENDE-QUELLBILD bild={}x{} schwarzrand_px=links{}/rechts{}/oben{}/unten{}", rand->breite,
                     rand->hoehe, rand->links, rand->rechts, rand->oben, rand->unten);
}

// Without a capture the encoder makes the test picture from the frame number, and only the
// encoding time is set. With one, fetching and encoding are timed apart, so a slow capture can be
// told from a slow encoder.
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
      // The result carries the fetch time but no picture, so the caller must check bild before
      // sending.
      return g;
    }
    const auto kodier_start = Uhr::now();
    einheit = encoder.encode_pixelbuffer(*bild, frame_no);
    g.encode_ns = ns_seit(kodier_start);
  }
  // An encoder may return nothing or an empty unit for a frame; both count as no picture, so no
  // empty data goes out.
  if (einheit && !einheit->daten.empty()) g.bild = Einzelbild{std::move(einheit->daten), einheit->ts_ns, einheit->key};
  return g;
}

void Sendefreigabe::geben() {
  {
    std::lock_guard lock(sperre_);
    // Set under the lock so that a waiter can't miss it between its check and its sleep. Nothing
    // here takes it back: once given, later calls to warten return at once.
    gegeben_ = true;
  }
  signal_.notify_all();
}

bool Sendefreigabe::warten(std::chrono::milliseconds frist) {
  std::unique_lock lock(sperre_);
  // Returns the state of the flag, not whether a signal came: spurious wakeups go back to waiting,
  // and a release just at the deadline still counts as true.
  return signal_.wait_for(lock, frist, [&] { return gegeben_; });
}

std::jthread aufnahme_thread_starten(AufnahmeParameter p) {
  // The lambda is mutable because it moves p on into the loop. It takes no stop token, so
  // destroying the jthread waits until the loop ends by its own conditions.
  return std::jthread([p = std::move(p)]() mutable { aufnahme_laufen(std::move(p)); });
}

}  // namespace quandel::media_probe
