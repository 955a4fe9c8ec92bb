// The C functions of libquandel. No exception leaves them: every entry point either cannot throw
// or runs through basis::guarded, which answers with its documented failure value.
#include "quandel.h"

#include "disp.h"
#include "sck.h"

#include "ffi_senke.hpp"
#include "sitzung_konfig.hpp"
#include "quandel/anzeige_naht.hpp"
#include "quandel/daten.hpp"
#include "quandel/input.hpp"
#include "quandel/input/macos.hpp"
#include "quandel/laufzeit.hpp"
#include "quandel/media.hpp"
#include "quandel/media_probe.hpp"
#include "quandel/protokoll.hpp"
#include "quandel/update_signatur.hpp"
#include "quandel/viewer_vorrat.hpp"
#include "basis/normierung.hpp"
#include "quandel/zugang/zugang.hpp"

#include "basis/drucken.hpp"
#include "basis/guard.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/strand.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <type_traits>
#include <chrono>
#include <cstdio>
#include <cstring>

// The record an application holds between quandel_verbinden, which hands it out as a raw pointer,
// and quandel_trennen, which takes it back and deletes it. The sink is shared because the session
// task and its configuration hold it too, so it can outlive this record.
struct QuandelSitzung {
  std::unique_ptr<quandel::Laufzeit> laufzeit;
  std::shared_ptr<quandel::ffi::FfiSenke> senke;
};

namespace {

namespace asio = boost::asio;
using namespace quandel;

// unbekannt stands until quandel_start has stored an answer; verbinden then reports no line at all
// rather than a wrong "nein".
enum class Hauptschlange : std::uint8_t { unbekannt, nein, ja };
std::atomic<Hauptschlange> hauptschlange{Hauptschlange::unbekannt};

// Used for the printed line in quandel_start and for the event line in verbinden, so both carry
// the same text.
std::string hauptschlange_zeile(bool bedient) {
  return fmt::format("MAINQUEUE_BEDIENT gemeldet={}", bedient ? "ja" : "nein");
}

// The session task: runs the session to its end and reports how it ended.
asio::awaitable<void> sitzung_laufen(media_probe::MediaProbeConfig config, ereignis::EreignissePtr senke) {
  // An error result and an exception both land here, so either failure sends one fehler event, and
  // sends it before getrennt.
  std::optional<std::string> fehler;
  try {
    auto ergebnis = co_await media_probe::run_media_probe(std::move(config));
    if (!ergebnis) fehler = ergebnis.error().meldung;
  } catch (const std::exception& e) {
    fehler = fmt::format("interner Fehler: {}", e.what());
  }
  if (fehler) senke->fehler("sitzung", *fehler);
  // Sent after a normal end as well as after a failure. A task dropped while suspended does not
  // get here, which is why quandel_trennen gives the sink its final state itself.
  senke->zustand(ereignis::Zustand::getrennt);
}

// Builds a session in an order that lets failures be told: the sink comes first, then
// configuration and runtime, whose refusals go out as fehler events before the null result. Only a
// null konfig is refused without an event, because the sink itself needs a field of it.
QuandelSitzung* verbinden(const QuandelKonfig* konfig, QuandelRueckruf rueckruf, void* kontext) {
  protokoll::einschalten();
  if (konfig == nullptr) return nullptr;
  auto senke = std::make_shared<ffi::FfiSenke>(rueckruf, kontext, konfig->zeilen);
  // quandel_start has its answer before this sink exists, so the stored value is repeated to each
  // new session.
  if (const auto h = hauptschlange.load(); h != Hauptschlange::unbekannt)
    senke->zeile(hauptschlange_zeile(h == Hauptschlange::ja));

  auto gebaut = ffi::konfig_bauen(*konfig, senke);
  // After this branch the variant can only hold the configuration, which the std::get further down
  // relies on.
  if (auto* abgelehnt = std::get_if<ffi::Ablehnung>(&gebaut)) {
    senke->fehler(abgelehnt->code, abgelehnt->meldung);
    return nullptr;
  }
  auto laufzeit = Laufzeit::bauen("quandel-ffi");
  if (!laufzeit) {
    senke->fehler("laufzeit", laufzeit.error().meldung);
    return nullptr;
  }
  // Sent before the task is spawned, so it precedes any event the task sends from a runtime
  // thread.
  senke->zustand(ereignis::Zustand::signaling);
  // Owned by a unique_ptr until the task is spawned, so an exception on the way frees the runtime
  // instead of leaking it.
  auto sitzung = std::make_unique<QuandelSitzung>(QuandelSitzung{std::move(*laufzeit), senke});
  // One strand carries the whole session, so its tasks share the signalling connection safely.
  asio::co_spawn(asio::make_strand(sitzung->laufzeit->io()),
                 sitzung_laufen(std::move(std::get<media_probe::MediaProbeConfig>(gebaut)), senke), asio::detached);
  return sitzung.release();
}

}  // namespace

extern "C" {

QUANDEL_API void quandel_start(void) {
  basis::guarded([] {
    protokoll::einschalten();
    const bool bedient = daten::zwischenablage::mainqueue_bedient_melden();
    // Stored before printing, so later sessions get the answer even if printing throws.
    hauptschlange.store(bedient ? Hauptschlange::ja : Hauptschlange::nein);
    basis::drucken(hauptschlange_zeile(bedient));
  });
}

QUANDEL_API int32_t quandel_wirt_waehlen(const char* name) {
  return basis::guarded<int32_t>(-1, [&] { return sck_choose_backend(name); });
}

QUANDEL_API void quandel_freigabe_fenster(const char* fenster) {
  basis::guarded([&] { sck_approval_parent_window(fenster); });
}

// 1 means the viewer stock was ready within the wait; 0 covers both a timeout and an exception.
QUANDEL_API int32_t quandel_viewer_vorbereiten(int32_t warten_ms) {
  return basis::guarded<int32_t>(0, [&] {
    protokoll::einschalten();
    media_probe::viewer_vorrat_anlegen();
    // Keeps the caller's wait between 0 and 10 seconds: -5 becomes 0, 60000 becomes 10000.
    const auto frist = std::chrono::milliseconds(std::clamp(warten_ms, 0, 10'000));
    return media_probe::viewer_vorrat_fertig(frist) ? 1 : 0;
  });
}

QUANDEL_API QuandelSitzung* quandel_verbinden(const QuandelKonfig* konfig, QuandelRueckruf rueckruf, void* kontext) {
  return basis::guarded<QuandelSitzung*>(nullptr, [&] { return verbinden(konfig, rueckruf, kontext); });
}

// Ends the session and frees the handle, which must not be used afterwards. Ownership is taken
// outside the guard, so the record is deleted even when shutting down throws.
QUANDEL_API void quandel_trennen(QuandelSitzung* sitzung) {
  if (sitzung == nullptr) return;
  std::unique_ptr<QuandelSitzung> besitz(sitzung);
  basis::guarded([&] {
    // One limit for the whole call, also when the application's callback blocks a worker.
    const auto frist = std::chrono::steady_clock::now() + std::chrono::milliseconds(4500);
    // Stopping the runtime drops the session task at its suspension point; whatever is still
    // running at the limit is abandoned, but the closed sink lets none of it through.
    besitz->laufzeit->herunterfahren(
        std::chrono::ceil<std::chrono::milliseconds>(frist - std::chrono::steady_clock::now()));
    // Comes after the runtime's shutdown and gets the same absolute deadline, not a fresh one: if
    // the shutdown took 3000 ms, 1500 ms remain here.
    besitz->senke->schliessen_mit(ereignis::Zustand::getrennt, frist);
  });
}

QUANDEL_API void quandel_eingabe(QuandelSitzung* sitzung, int32_t kind, double nx, double ny, int32_t i1, int32_t i2,
                                 const char* text) {
  // The handle only decides whether the event is accepted; neither call below receives it.
  if (sitzung == nullptr) return;
  basis::guarded([&] {
    auto t = ffi::text_oder_leer(text);
    // Must stay ahead of the next call, which moves the text away. Note that the next call also
    // takes the positions last, unlike this function.
    media::prozess_anzeige()->eingabe_gemeldet(kind, i1, t);
    input::channel::window_input_callback(kind, i1, i2, std::move(t), nx, ny);
  });
}

// A false result comes with an event naming the reason, except for a null handle or an exception.
// A null path and one that is not valid UTF-8 both arrive as the empty string and are reported as
// pfad_fehlt.
QUANDEL_API bool quandel_datei_senden(QuandelSitzung* sitzung, const char* pfad) {
  if (sitzung == nullptr) return false;
  return basis::guarded(false, [&] {
    auto p = ffi::text_oder_leer(pfad);
    if (p.empty()) {
      sitzung->senke->fehler("pfad_fehlt", "quandel_datei_senden ohne Pfad");
      return false;
    }
    if (daten::befehl::datei_senden(std::move(p))) return true;
    sitzung->senke->fehler("keine_sitzung", "Die Datenkanäle stehen noch nicht — erst verbinden, dann senden");
    return false;
  });
}

QUANDEL_API void quandel_zwischenablage_setzen(QuandelSitzung* sitzung, bool an) {
  if (sitzung == nullptr) return;
  basis::guarded([&] {
    // There is no return value, so the event is the only sign that the switch was not taken.
    if (!daten::befehl::zwischenablage_setzen(an))
      sitzung->senke->fehler("keine_sitzung", "Die Datenkanäle stehen noch nicht — erst verbinden, dann umschalten");
  });
}

QUANDEL_API void quandel_anzeige_setzen(QuandelSitzung* sitzung, void* layer) {
  if (sitzung == nullptr) return;
  basis::guarded([&] {
    // The null check short-circuits, so a null layer never reaches the display; it is reported
    // like a layer the display refused.
    if (layer == nullptr || !media::display_attach_layer(layer))
      sitzung->senke->fehler("anzeige", "Render-Fläche ließ sich nicht übernehmen");
  });
}

QUANDEL_API void quandel_anzeige_loesen(QuandelSitzung* sitzung) {
  if (sitzung == nullptr) return;
  media::display_detach_layer();
}

// The picture functions are the display's own, behind the guard of this interface: the callback
// and the buffers pass between the display and the application without a layer in between.
static_assert(std::is_same_v<QuandelBildRueckruf, DispBildRueckruf>);

QUANDEL_API int32_t quandel_bild_abonnieren(QuandelBildRueckruf rueckruf, void* kontext) {
  // -4 is not among the results documented for disp_attach_picture (0, -3, -5), so the caller can
  // tell an exception from the display's own refusals.
  return basis::guarded<int32_t>(-4, [&] { return disp_attach_picture(rueckruf, kontext); });
}

QUANDEL_API void quandel_bild_abbestellen(void) {
  // The same detach call as in quandel_anzeige_loesen, but without needing a session handle.
  basis::guarded([] { media::display_detach_layer(); });
}

namespace {
void bild_setzen(QuandelBild* bild, const DispBild& b) {
  if (bild != nullptr) *bild = QuandelBild{b.folge, b.w, b.h};
}
}  // namespace

QUANDEL_API int32_t quandel_bild_holen(uint64_t seit, uint8_t* ziel, size_t groesse, int32_t breite, int32_t hoehe,
                                       int32_t zeile, QuandelBild* bild) {
  // Zeroed so that bild gets number 0 and size 0 x 0 when the call throws, as it does when there
  // is no picture. With -2 it carries the newest picture's size, from which the caller can make a
  // fitting buffer and ask again.
  DispBild b{};
  const int32_t rc =
      basis::guarded<int32_t>(-1, [&] { return disp_take_picture(seit, ziel, groesse, breite, hoehe, zeile, &b); });
  bild_setzen(bild, b);
  return rc;
}

QUANDEL_API int32_t quandel_bild_leihen(uint64_t seit, const uint8_t** pixel, int32_t* zeile, void** griff,
                                        QuandelBild* bild) {
  DispBild b{};
  // The handle goes into a local first, so a loan can still be returned when the caller passed no
  // griff.
  void* geliehen = nullptr;
  const int32_t rc = basis::guarded<int32_t>(-1, [&] { return disp_lend_picture(seit, pixel, zeile, &geliehen, &b); });
  bild_setzen(bild, b);
  // Only 1 is a loan. On every other result griff stays unwritten, and the caller has nothing to
  // give back.
  if (rc != 1) return rc;
  // Without a place for the handle it could never come back.
  if (griff == nullptr) {
    disp_return_picture(geliehen);
    return -1;
  }
  *griff = geliehen;
  return rc;
}

QUANDEL_API void quandel_bild_zurueckgeben(void* griff) { disp_return_picture(griff); }

QUANDEL_API int32_t quandel_bild_flaeche(int32_t breite, int32_t hoehe) {
  // An exception answers -1, the same as the display's answer without a picture way.
  return basis::guarded<int32_t>(-1, [&] { return disp_picture_area(breite, hoehe); });
}

QUANDEL_API void quandel_anzeige_groesse(QuandelSitzung* sitzung, uint32_t, uint32_t) {
  if (sitzung == nullptr) return;
  basis::guarded([&] {
    sitzung->senke->fehler("anzeige_nicht_verfuegbar", "Die Größe der Anzeige-Fläche meldet nur die Windows-App");
  });
}

QUANDEL_API void quandel_anzeige_setzen_win(QuandelSitzung* sitzung, intptr_t, intptr_t, void** aus) {
  // Cleared before the session check, so the caller never reads a stale pointer, even with a null
  // session.
  if (aus != nullptr) *aus = nullptr;
  if (sitzung == nullptr) return;
  basis::guarded(
      [&] { sitzung->senke->fehler("anzeige_nicht_verfuegbar", "Die Composition-Swapchain gibt es nur auf Windows"); });
}

QUANDEL_API void quandel_keyframe_anfordern(QuandelSitzung* sitzung) {
  if (sitzung == nullptr) return;
  basis::guarded([&] { sitzung->senke->fehler("nicht_gebaut", "Keyframe-Anforderung kommt in Scheibe B"); });
}

// Results: 0 written, 1 password empty after normalising (null and invalid UTF-8 included), 2 no
// access record could be made, 3 saving failed, 4 an exception.
QUANDEL_API int32_t quandel_zugangsdatei_schreiben(const char* pfad, const char* passwort) {
  return basis::guarded<int32_t>(4, [&] {
    const auto p = ffi::text_oder_leer(pfad);
    // The optional holds a view into p, so p must stay a named local.
    // quandel_zugangsdatei_vorhanden and konfig_bauen resolve the path the same way, so all three
    // agree on the file.
    const auto ziel = zugang::zugang_datei_pfad(p.empty() ? std::nullopt : std::optional<std::string_view>(p));
    const auto normiert = basis::normierung::normiere_festes_passwort(ffi::text_oder_leer(passwort));
    if (normiert.empty()) return 1;
    auto datei =
        zugang::ZugangDatei::neu(std::span(reinterpret_cast<const std::uint8_t*>(normiert.data()), normiert.size()));
    if (!datei) return 2;
    if (!datei->speichern(ziel)) return 3;
    return 0;
  });
}

QUANDEL_API bool quandel_zugangsdatei_vorhanden(const char* pfad) {
  return basis::guarded(false, [&] {
    const auto p = ffi::text_oder_leer(pfad);
    const auto ziel = zugang::zugang_datei_pfad(p.empty() ? std::nullopt : std::optional<std::string_view>(p));
    auto datei = zugang::ZugangDatei::laden(ziel);
    // More than an existence check: a file that loads but holds no w value also counts as absent.
    return datei && datei->w().has_value();
  });
}

QUANDEL_API int32_t quandel_update_signatur_pruefen(const uint8_t* daten, size_t laenge, const char* signatur) {
  if (laenge == 0 || daten == nullptr || signatur == nullptr) return -2;
  return basis::guarded<int32_t>(-2, [&] {
    const auto ergebnis = update_signatur::pruefen(std::span(daten, laenge), ffi::text_oder_leer(signatur));
    if (ergebnis) return 0;
    // Only PasstNicht gives -1. Every other error shares -2 with missing arguments and exceptions,
    // so a mismatch stays distinguishable.
    return ergebnis.error() == update_signatur::Fehler::PasstNicht ? -1 : -2;
  });
}

// Returns the hint's full length without the NUL, whatever was copied, so a result of groesse or
// more means the text was cut. A call with a null ziel just asks for the length.
QUANDEL_API size_t quandel_bedienungshilfen_hinweis(char* ziel, size_t groesse) {
  return basis::guarded<size_t>(0, [&] {
    const auto hinweis = input::macos::tcc_hinweis();
    if (ziel != nullptr && groesse > 0) {
      // The check above keeps groesse - 1 from wrapping at 0. With a 100-byte hint and groesse 40,
      // 39 bytes are copied, the NUL goes to index 39 and the result is 100.
      const auto n = std::min(hinweis.size(), groesse - 1);
      std::memcpy(ziel, hinweis.data(), n);
      ziel[n] = '\0';
    }
    return hinweis.size();
  });
}

// The project's version, handed in by the build.
QUANDEL_API const char* quandel_version(void) { return QUANDEL_FASSUNG; }

QUANDEL_API void quandel_version_teile(int32_t* major, int32_t* minor, int32_t* patch) {
  // Each output may be null on its own, so a caller can ask for a single part.
  if (major != nullptr) *major = QUANDEL_FASSUNG_MAJOR;
  if (minor != nullptr) *minor = QUANDEL_FASSUNG_MINOR;
  if (patch != nullptr) *patch = QUANDEL_FASSUNG_PATCH;
}

}  // extern "C"
