/*
 * Reaches the Mac pasteboard through the pb_ C functions and turns their error codes into empty
 * optionals. It also parses on/off words and keeps a process-wide flag telling whether the main
 * queue is being served, which the main thread sets and other threads query.
 */
#include "quandel/zwischenablage/plattform.hpp"

#include "basis/normierung.hpp"

#include "pb.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <limits>
#include <thread>

namespace quandel::zwischenablage {
namespace {

// Set on the main thread and not cleared here, so it stays true once serving has begun.
std::atomic<bool> MAINQUEUE_BEDIENT{false};

}  // namespace

std::string MacZwischenablage::name() const { return pb_quelle(); }

std::optional<std::int64_t> MacZwischenablage::zaehler() {
  const auto z = pb_zaehler();
  if (z < 0) return std::nullopt;
  return z;
}

// The text is copied by its length, then handed back with pb_frei before the UTF-8 check, so a
// rejected text is released too.
std::optional<Gelesen> MacZwischenablage::lesen() {
  char* text = nullptr;
  std::int32_t laenge = 0;
  std::int64_t zaehler = 0;
  if (pb_lesen(&text, &laenge, &zaehler) != 0) return std::nullopt;
  Gelesen g{std::string(text, static_cast<std::size_t>(laenge)), zaehler};
  pb_frei(text);
  if (!basis::normierung::ist_gueltiges_utf8(g.text)) return std::nullopt;
  return g;
}

std::optional<std::int64_t> MacZwischenablage::schreiben(std::string_view text) {
  // The C function takes a 32-bit length; a longer text would be cut or turn negative in the cast.
  if (text.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) return std::nullopt;
  const auto z = pb_schreiben(text.data(), static_cast<std::int32_t>(text.size()));
  if (z < 0) return std::nullopt;
  return z;
}

std::shared_ptr<Zwischenablage> plattform() { return std::make_shared<MacZwischenablage>(); }

// " Ja " is trimmed and lower-cased to "ja" and gives an. Other words give unbekannt, leaving the
// default to the caller.
Flag flag_parsen(std::string_view text) {
  std::string wort(basis::normierung::trimme_leerraum(text));
  std::transform(wort.begin(), wort.end(), wort.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  constexpr std::array<std::string_view, 6> an{"1", "an", "on", "ja", "ein", "true"};
  constexpr std::array<std::string_view, 5> aus{"0", "aus", "off", "nein", "false"};
  if (std::find(an.begin(), an.end(), wort) != an.end()) return Flag::an;
  if (std::find(aus.begin(), aus.end(), wort) != aus.end()) return Flag::aus;
  return Flag::unbekannt;
}

bool ist_main_thread() { return pb_ist_main_thread() == 1; }

bool mainqueue_pumpen(double sekunden) { return pb_mainqueue_pumpen(sekunden) == 1; }

bool mainqueue_bedient_melden() {
  if (!ist_main_thread()) return false;
  // Started before the flag is stored with release order, so a thread that reads true with acquire
  // order also sees the service started.
  pb_mainqueue_dienst_starten();
  MAINQUEUE_BEDIENT.store(true, std::memory_order_release);
  return true;
}

bool mainqueue_wird_bedient() { return MAINQUEUE_BEDIENT.load(std::memory_order_acquire); }

// Blocks until stop is set, noticing it after about 50 ms. Off the main thread it only waits and
// leaves the flag alone.
void mainqueue_bedienen(const std::atomic<bool>& stop) {
  const bool haupt = ist_main_thread();
  if (haupt) MAINQUEUE_BEDIENT.store(true, std::memory_order_release);
  while (!stop.load()) {
    if (haupt)
      mainqueue_pumpen(0.05);
    else
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

}  // namespace quandel::zwischenablage
