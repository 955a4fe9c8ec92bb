// The event sink's mapping onto C records, and its closing: nothing after quandel_trennen.
#include "aufzeichnung.hpp"
#include "ffi_senke.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

using namespace std::chrono_literals;
using quandel::ffi::FfiSenke;
namespace d = quandel::ereignis::datei;
using quandel::ereignis::Zustand;

namespace {

// Optional texts keep a NULL field apart from an empty one: the clipboard call with nullopt
// expects {}, the one with an empty view expects "".
struct Erwartet {
  int32_t art, a, b;
  uint64_t c, d;
  std::optional<std::string> text1, text2;
};

// EXPECT rather than ASSERT, so one wrong record reports every field that differs; the caller's
// SCOPED_TRACE adds its index.
void pruefe(const Aufgezeichnet& e, const Erwartet& w) {
  EXPECT_EQ(e.art, w.art);
  EXPECT_EQ(e.a, w.a);
  EXPECT_EQ(e.b, w.b);
  EXPECT_EQ(e.c, w.c);
  EXPECT_EQ(e.d, w.d);
  EXPECT_EQ(e.text1, w.text1);
  EXPECT_EQ(e.text2, w.text2);
}

}  // namespace

TEST(FfiSenke, JedeOperationErgibtIhrenDatensatz) {
  Aufzeichnung auf;
  // The last argument lets zeile through. With false the first record would be missing and all
  // later rows would be compared one place off.
  FfiSenke s(&Aufzeichnung::rueckruf, &auf, true);
  using namespace std::string_literals;
  s.zeile("ZEILE a=1");
  s.zustand(Zustand::bild_laeuft);
  s.sicherheit("123456", "AB:CD", true, false);
  s.einmalcode("Code2345");
  s.geometrie(1920, 1080);
  s.weg("direkt udp", true);
  s.zwischenablage(1, 42, std::nullopt);
  s.zwischenablage(0, 7, std::string_view(""));
  s.datei(d::Beginnt{"a.txt", 100});
  s.datei(d::Fortschritt{"a.txt", 50, 100});
  s.datei(d::Empfangen{"a.txt", "0badc0de", "a (1).txt", 100});
  // The rate 2.5 arrives as b = 3, rounded by the rule that
  // RateWirdKaufmaennischGerundetUndBegrenzt tests.
  s.datei(d::Gesendet{"a.txt", 100, 2.5});
  s.datei(d::Abgelehnt{"zu_gross", ""});
  s.datei(d::Abgelehnt{"pruefsumme", "a.txt"});
  s.fehler("sitzung", "kaputt");
  // Has no record type of its own: it arrives as art 9, like fehler, with the seconds as the text
  // "30".
  s.gesperrt_fuer(30);
  s.freigabe_fehlt(1, "Hinweis");
  s.klingel("987654321", "code");
  // Joined as std::string because a plain literal "x\0y" would be cut at the NUL when its length
  // is taken.
  s.sicherheit("x"s + '\0' + "y", "fp", false, true);

  // One row per call above, in call order; a new call needs its row at the same place.
  const Erwartet erwartet[] = {
      {10, 0, 0, 0, 0, "ZEILE a=1", {}},
      {1, 5, 0, 0, 0, "bild_laeuft", {}},
      {3, 1, 0, 0, 0, "123456", "AB:CD"},
      {2, 0, 0, 0, 0, "Code2345", {}},
      {4, 1920, 1080, 0, 0, {}, {}},
      {5, 1, 0, 0, 0, "direkt udp", {}},
      {6, 1, 42, 0, 0, {}, {}},
      {6, 0, 7, 0, 0, "", {}},
      {7, 0, 0, 0, 100, "a.txt", {}},
      {7, 1, 0, 50, 100, "a.txt", {}},
      {7, 2, 0, 100, 100, "a.txt (0badc0de)", "a (1).txt"},
      {7, 3, 3, 100, 100, "a.txt", {}},
      {7, 4, 0, 0, 0, "zu_gross", {}},
      {7, 4, 0, 0, 0, "pruefsumme", "a.txt"},
      {9, 0, 0, 0, 0, "sitzung", "kaputt"},
      {9, 0, 0, 0, 0, "gesperrt", "30"},
      {8, 1, 0, 0, 0, "Hinweis", {}},
      {11, 0, 0, 0, 0, "987654321", "code"},
      // A text with a NUL byte goes out as NULL; the other text is unaffected.
      {3, 0, 1, 0, 0, {}, "fp"},
  };
  const auto alle = auf.alle();
  // ASSERT, since the loop indexes erwartet by the size of alle and would run past the array if
  // more records came.
  ASSERT_EQ(alle.size(), std::size(erwartet));
  for (std::size_t i = 0; i < alle.size(); ++i) {
    SCOPED_TRACE(i);
    pruefe(alle[i], erwartet[i]);
  }
}

TEST(FfiSenke, ZeilenNurMitFlag) {
  Aufzeichnung auf;
  FfiSenke s(&Aufzeichnung::rueckruf, &auf, false);
  s.zeile("ZEILE");
  s.zustand(Zustand::wartet);
  const auto alle = auf.alle();
  ASSERT_EQ(alle.size(), 1u);
  EXPECT_EQ(alle[0].art, QUANDEL_EV_ZUSTAND);
}

TEST(FfiSenke, RateWirdKaufmaennischGerundetUndBegrenzt) {
  // Halves go away from zero (2.5 to 3, -2.5 to -3), NaN gives 0, and values outside int32_t stop
  // at its limits.
  const std::pair<double, int32_t> faelle[] = {
      {2.5, 3},
      {2.4, 2},
      {-2.5, -3},
      {0.0, 0},
      {std::nan(""), 0},
      {1e12, std::numeric_limits<int32_t>::max()},
      {-1e12, std::numeric_limits<int32_t>::min()},
      {std::numeric_limits<double>::infinity(), std::numeric_limits<int32_t>::max()},
  };
  for (const auto& [rate, b] : faelle) EXPECT_EQ(quandel::ffi::rate_gerundet(rate), b) << rate;
}

// A limit no test reaches.
std::chrono::steady_clock::time_point spaeter() { return std::chrono::steady_clock::now() + std::chrono::minutes(1); }

// Has no expectations: it passes when the calls and the closing return without calling through the
// null pointer.
TEST(FfiSenke, OhneRueckrufWirdVerworfen) {
  FfiSenke s(nullptr, nullptr, true);
  s.zeile("x");
  s.fehler("a", "b");
  s.schliessen_mit(Zustand::getrennt, spaeter());
}

// Closing waits for a callback that is running on another thread and lets nothing through
// afterwards; the final state is the last event.
TEST(FfiSenke, SchliessenWartetAufLaufendeRueckrufeUndSperrtDanach) {
  // The callback sets drin once it is running and then holds until the test sets weiter; both are
  // atomic because two threads share them.
  struct Kontext {
    Aufzeichnung auf;
    std::atomic<bool> drin{false};
    std::atomic<bool> weiter{false};
  } k;
  // Captures nothing, so it converts to a plain function pointer; its state comes through kontext.
  // The geometry event is recorded only after weiter, so auf stays empty while the callback is
  // held.
  auto rueckruf = [](void* kontext, const QuandelEreignis* e) {
    auto* self = static_cast<Kontext*>(kontext);
    if (e->art == QUANDEL_EV_GEOMETRIE) {
      self->drin = true;
      while (!self->weiter) std::this_thread::sleep_for(1ms);
    }
    Aufzeichnung::rueckruf(&self->auf, e);
  };
  auto senke = std::make_shared<FfiSenke>(rueckruf, &k, true);
  std::thread langsam([&] { senke->geometrie(1, 1); });
  while (!k.drin) std::this_thread::sleep_for(1ms);
  std::thread schliesser([&] { senke->schliessen_mit(Zustand::getrennt, spaeter()); });
  // Gives the closing thread time to deliver its final state, which would show up in auf if it did
  // not wait.
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(k.auf.alle().empty()) << "closing must wait for the running callback";
  // Must come before the joins: the closing waits for the callback, and the callback waits for
  // weiter.
  k.weiter = true;
  schliesser.join();
  langsam.join();
  // Neither this error nor the second closing may add a record, hence exactly two below.
  senke->fehler("spaet", "nach dem Schliessen");
  senke->schliessen_mit(Zustand::getrennt, spaeter());
  const auto alle = k.auf.alle();
  ASSERT_EQ(alle.size(), 2u);
  EXPECT_EQ(alle[0].art, QUANDEL_EV_GEOMETRIE);
  EXPECT_EQ(alle[1].art, QUANDEL_EV_ZUSTAND);
  EXPECT_EQ(alle[1].a, 6);
}

// quandel_trennen from inside the callback is not allowed, but closing from a callback thread
// must not wait for itself.
TEST(FfiSenke, SchliessenAusDemRueckrufBlockiertNicht) {
  // The sink gets only a raw pointer to k, so the shared_ptr in here makes no ownership cycle.
  struct Kontext {
    std::shared_ptr<FfiSenke> senke;
    int zustaende = 0;
  } k;
  auto rueckruf = [](void* kontext, const QuandelEreignis* e) {
    auto* self = static_cast<Kontext*>(kontext);
    if (e->art == QUANDEL_EV_FEHLER) self->senke->schliessen_mit(Zustand::getrennt, spaeter());
    if (e->art == QUANDEL_EV_ZUSTAND) ++self->zustaende;
  };
  k.senke = std::make_shared<FfiSenke>(rueckruf, &k, true);
  k.senke->fehler("x", "y");
  k.senke->zustand(Zustand::wartet);
  // The one state is getrennt from the closing; wartet, sent afterwards, must not be counted.
  EXPECT_EQ(k.zustaende, 1);
}
