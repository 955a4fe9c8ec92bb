/*
 * Turns the core's events into C records and hands them to the application's callback on the
 * raising thread, with no queue between. The event methods fill a record and its owned texts and
 * pass both to senden, which counts the running callbacks under sperre_ and makes the call outside
 * it. schliessen_mit sets the closed flag, waits for that count to fall or the deadline to pass,
 * then delivers the last state itself.
 */
#include "ffi_senke.hpp"

#include <fmt/format.h>

#include <cmath>
#include <limits>

namespace quandel::ffi {
namespace {

// A text with a NUL byte cannot travel as a C string: it goes out as NULL.
std::optional<std::string> c_text(std::string_view s) {
  // An empty text passes this test and goes out as "", so the callback can tell it from NULL.
  if (s.find('\0') != std::string_view::npos) return std::nullopt;
  return std::string(s);
}

QuandelEreignis datensatz(std::int32_t art, std::int32_t a = 0, std::int32_t b = 0, std::uint64_t c = 0,
                          std::uint64_t d = 0) {
  QuandelEreignis e{};
  e.art = art;
  e.a = a;
  e.b = b;
  e.c = c;
  e.d = d;
  return e;
}

// Depth of callbacks running on this thread, so that closing from inside one does not wait
// for itself.
thread_local int im_rueckruf = 0;

}  // namespace

std::int32_t rate_gerundet(double mbit_s) {
  // NaN would fail both comparisons below and reach the cast, where converting it is undefined.
  if (std::isnan(mbit_s)) return 0;
  const double r = std::round(mbit_s);
  // Both limits are exact as doubles, so clamping first keeps the cast in range: 3e9 gives
  // 2147483647.
  if (r >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
    return std::numeric_limits<std::int32_t>::max();
  if (r <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
    return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(r);
}

FfiSenke::FfiSenke(QuandelRueckruf rueckruf, void* kontext, bool zeilen)
    : rueckruf_(rueckruf), kontext_(kontext), zeilen_(zeilen) {}

void FfiSenke::aufrufen(QuandelEreignis& e, const Texte& texte) {
  // The record only borrows these pointers; texte belongs to the caller and outlives the callback.
  e.text1 = texte.text1 ? texte.text1->c_str() : nullptr;
  e.text2 = texte.text2 ? texte.text2->c_str() : nullptr;
  ++im_rueckruf;
  rueckruf_(kontext_, &e);
  --im_rueckruf;
}

void FfiSenke::senden(QuandelEreignis e, Texte texte) {
  if (rueckruf_ == nullptr) return;
  {
    // The closed check and the increment share one lock, so a closing thread either sees this
    // callback counted or has already shut it out.
    std::lock_guard lock(sperre_);
    if (geschlossen_) return;
    ++laufend_;
  }
  // Called without sperre_, which is not recursive: a callback may raise another event on this
  // thread, and other threads can deliver meanwhile.
  aufrufen(e, texte);
  std::lock_guard lock(sperre_);
  if (--laufend_ == 0) ruhig_.notify_all();
}

void FfiSenke::schliessen_mit(ereignis::Zustand letzter, std::chrono::steady_clock::time_point frist) {
  {
    std::unique_lock lock(sperre_);
    // A second close returns at once, without waiting for the first one or sending another final
    // event.
    if (geschlossen_) return;
    geschlossen_ = true;
    const int eigene = im_rueckruf;
    // A callback that does not come back is left running: the caller was promised a bounded wait,
    // and nothing new gets in once the sink is closed.
    ruhig_.wait_until(lock, frist, [&] { return laufend_ <= eigene; });
  }
  if (rueckruf_ == nullptr) return;
  auto e = datensatz(QUANDEL_EV_ZUSTAND, static_cast<std::int32_t>(letzter));
  // Goes straight to aufrufen, since senden drops everything once geschlossen_ is set. After a
  // timed-out wait this event can overlap a callback still running.
  aufrufen(e, {c_text(ereignis::zustand_name(letzter)), std::nullopt});
}

void FfiSenke::zeile(std::string_view zeile) {
  if (!zeilen_) return;
  senden(datensatz(QUANDEL_EV_ZEILE), {c_text(zeile), std::nullopt});
}

void FfiSenke::zustand(ereignis::Zustand z) {
  senden(datensatz(QUANDEL_EV_ZUSTAND, static_cast<std::int32_t>(z)),
         {c_text(ereignis::zustand_name(z)), std::nullopt});
}

void FfiSenke::sicherheit(std::string_view kurzcode, std::string_view fingerprint, bool bekannt, bool geaendert) {
  senden(datensatz(QUANDEL_EV_SICHERHEIT, bekannt ? 1 : 0, geaendert ? 1 : 0), {c_text(kurzcode), c_text(fingerprint)});
}

void FfiSenke::einmalcode(std::string_view code) {
  senden(datensatz(QUANDEL_EV_EINMALCODE), {c_text(code), std::nullopt});
}

void FfiSenke::geometrie(std::int32_t breite, std::int32_t hoehe) {
  senden(datensatz(QUANDEL_EV_GEOMETRIE, breite, hoehe), {});
}

void FfiSenke::weg(std::string_view weg, bool relay) {
  senden(datensatz(QUANDEL_EV_WEG, relay ? 1 : 0), {c_text(weg), std::nullopt});
}

void FfiSenke::zwischenablage(std::int32_t richtung, std::int32_t laenge, std::optional<std::string_view> grund) {
  // No reason gives NULL, while an empty reason gives "".
  senden(datensatz(QUANDEL_EV_ZWISCHENABLAGE, richtung, laenge), {grund ? c_text(*grund) : std::nullopt, std::nullopt});
}

void FfiSenke::datei(ereignis::DateiEreignis ereignis) {
  namespace d = ereignis::datei;
  // Field a carries the stage, 0 to 4; for stages 0 to 3, c holds the bytes so far and d the
  // total.
  std::visit(
      [&](auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, d::Beginnt>) {
          senden(datensatz(QUANDEL_EV_DATEI, 0, 0, 0, v.gesamt), {c_text(v.name), std::nullopt});
        } else if constexpr (std::is_same_v<T, d::Fortschritt>) {
          senden(datensatz(QUANDEL_EV_DATEI, 1, 0, v.bisher, v.gesamt), {c_text(v.name), std::nullopt});
        } else if constexpr (std::is_same_v<T, d::Empfangen>) {
          // Complete, so c equals d. A NUL in the name turns the whole of text1 into NULL.
          senden(datensatz(QUANDEL_EV_DATEI, 2, 0, v.bytes, v.bytes),
                 {c_text(fmt::format("{} ({})", v.name, v.sha8)), c_text(v.zielname)});
        } else if constexpr (std::is_same_v<T, d::Gesendet>) {
          senden(datensatz(QUANDEL_EV_DATEI, 3, rate_gerundet(v.mbit_s), v.bytes, v.bytes),
                 {c_text(v.name), std::nullopt});
        } else {
          // Here text1 is the reason and the name moves to text2, NULL when empty.
          senden(datensatz(QUANDEL_EV_DATEI, 4), {c_text(v.grund), v.name.empty() ? std::nullopt : c_text(v.name)});
        }
      },
      ereignis);
}

void FfiSenke::fehler(std::string_view code, std::string_view meldung) {
  senden(datensatz(QUANDEL_EV_FEHLER), {c_text(code), c_text(meldung)});
}

void FfiSenke::gesperrt_fuer(std::uint64_t sekunden) {
  // The seconds travel as decimal digits in text2, with a and c left 0: 30 arrives as "30".
  senden(datensatz(QUANDEL_EV_FEHLER), {std::string("gesperrt"), fmt::format("{}", sekunden)});
}

void FfiSenke::nummer_gebunden(std::string_view meldung, std::uint64_t frei_in_s) {
  // a = 1 tells the receiver that c holds seconds, leaving text2 free for the message.
  senden(datensatz(QUANDEL_EV_FEHLER, 1, 0, frei_in_s), {std::string("id_belegt"), c_text(meldung)});
}

void FfiSenke::freigabe_fehlt(std::int32_t freigabe, std::string_view hinweis) {
  senden(datensatz(QUANDEL_EV_FREIGABE_FEHLT, freigabe), {c_text(hinweis), std::nullopt});
}

void FfiSenke::klingel(std::string_view von, std::string_view zugang) {
  senden(datensatz(QUANDEL_EV_KLINGEL), {c_text(von), c_text(zugang)});
}

}  // namespace quandel::ffi
