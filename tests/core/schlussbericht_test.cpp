// The report lines of a session: end lines of both roles, once each and in order, whether the
// session ends in order or is torn down; their figures; the interim lines and task; the
// negotiation lines; the acknowledgement sink guard.
#include "ereignis_mitschrift.hpp"
#include "media_probe/schlussbericht.hpp"
#include "quandel/input.hpp"
#include "zaehlanzeige.hpp"

#include "inp.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <thread>

using namespace quandel;
using namespace quandel::media_probe;
using namespace std::chrono_literals;
using testempfang::ZaehlAnzeige;
using testsupport::Ereignismitschrift;

namespace {

// An arbitrary base for picture times. The cases give offsets from it, and the expected figures
// depend on the distance between first and last picture, not on t0.
const Zeitpunkt t0 = Zeitpunkt{} + 1h;

Schlussrolle empfaenger(RxStatsPtr rx, bool anzeige = true, bool eingabe = true) {
  return Schlussrolle{Schlussrolle::Empfaenger{anzeige, eingabe, std::move(rx)}};
}

// Builds the expected line from the live counters, which are shared by the whole process and may
// already have been moved by other tests. Fixed numbers would tie the result to the order in which
// the tests run.
std::string tastatur_zeile() {
  namespace k = input::channel;
  return fmt::format("ANZEIGE-TASTATUR kuerzel={} sondertasten={} zeichen={}", k::FWD_KUERZEL.load(),
                     k::FWD_SONDERTASTEN.load(), k::FWD_ZEICHEN.load());
}

}  // namespace

// Runs a viewer's reporter twice over: asked for its lines in turn, or just dropped. Both ways
// must leave the same tags in the same order. What differs is the first line, art=budget after a
// call with false and art=abbau after a drop without any call.
TEST(Schlusswaechter, EmpfaengerZeilenInOrdnungUndBeimAbbau) {
  struct Fall {
    std::string name;
    bool geordnet, anzeige, eingabe;
    std::vector<std::string> tags;
  };
  const std::vector<std::string> ergebnis{"SITZUNGSENDE", "EMPFAENGER-ERGEBNIS", "EMPFAENGER-VERLUST"};
  const std::vector<std::string> mit_anzeige{"SITZUNGSENDE",     "EMPFAENGER-ERGEBNIS", "EMPFAENGER-VERLUST",
                                             "ANZEIGE-ERGEBNIS", "ANZEIGE-EINGABE",     "ANZEIGE-TASTATUR"};
  // The window line needs both display and input: without input the list ends at ANZEIGE-TASTATUR,
  // and without a display the three result lines are all that remains.
  auto mit_fenster = mit_anzeige;
  mit_fenster.push_back("FENSTER-WEITERLEITUNG");
  const std::vector<Fall> faelle{
      {"geordnet", true, true, true, mit_fenster},
      {"abbau", false, true, true, mit_fenster},
      {"ohne Eingabe", true, true, false, mit_anzeige},
      {"ohne Anzeige", true, false, true, ergebnis},
      {"ohne Anzeige abgebaut", false, false, false, ergebnis},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    // The sink is held outside the inner block, so it outlives the reporter. The block's end drops
    // w, and the lines written by that drop are in the sink before the checks read it.
    auto senke = std::make_shared<Ereignismitschrift>();
    {
      auto w = Schlusswaechter::neu("444555666", senke,
                                    empfaenger(std::make_shared<GeteilteRxStats>(), f.anzeige, f.eingabe));
      if (f.geordnet) {
        // Asked for twice, yet the tag list holds these lines once: a repeated call must not write
        // them again, nor may the drop that follows.
        w->empfaenger_zahlen(false);
        w->empfaenger_zahlen(false);
        w->anzeige_zahlen(false);
        // A host method on a viewer writes nothing.
        w->sender_zahlen(false);
        w->host_eingabe(false);
      }
    }
    EXPECT_EQ(senke->tags(), f.tags);
    EXPECT_EQ(senke->zeilen.front(),
              f.geordnet ? "SITZUNGSENDE art=budget rolle=empfaenger" : "SITZUNGSENDE art=abbau rolle=empfaenger");
  }
}

TEST(Schlusswaechter, HostZeilenInOrdnungUndBeimAbbau) {
  // The layout figures come from the input library and depend on the machine, so they are read
  // here and put into the expected line. The test relies on them staying the same until the
  // reporter writes its own.
  const auto tasten = inp_layout_tasten(), nachbau = inp_layout_nachbau();
  const auto layout = fmt::format("HOST-TASTATURLAYOUT-ENDE tasten={} nachbau={}", tasten, nachbau);
  struct Fall {
    std::string name;
    bool geordnet, eingabe, tippziel;
    // What the display double gives as typed text. The string a, quote, b, newline has four
    // characters and appears as four asterisks with zeichen=4, so neither the text nor its quote
    // or line break gets into the report. Without a value the line reads text="" and zeichen=0.
    std::optional<std::string> getippt;
    std::vector<std::string> tags;
    // The exact last line. It differs by case because input and typing target decide how far the
    // list of lines goes: without input it ends at SENDER-ERGEBNIS, even though host_eingabe is
    // called.
    std::string letzte;
  };
  const std::vector<Fall> faelle{
      {"abbau",
       false,
       true,
       false,
       std::nullopt,
       {"SITZUNGSENDE", "SENDER-ERGEBNIS", "HOST-EINGABE", "HOST-TASTATUR", "HOST-TASTATURLAYOUT-ENDE"},
       layout},
      {"geordnet mit Tippziel",
       true,
       true,
       true,
       "a\"b\n",
       {"SITZUNGSENDE", "SENDER-ERGEBNIS", "HOST-EINGABE", "HOST-TASTATUR", "HOST-TASTATURLAYOUT-ENDE",
        "HOST-TIPPZIEL"},
       "HOST-TIPPZIEL text=\"****\" zeichen=4"},
      {"Tippziel ohne Text",
       false,
       true,
       true,
       std::nullopt,
       {"SITZUNGSENDE", "SENDER-ERGEBNIS", "HOST-EINGABE", "HOST-TASTATUR", "HOST-TASTATURLAYOUT-ENDE",
        "HOST-TIPPZIEL"},
       "HOST-TIPPZIEL text=\"\" zeichen=0"},
      {"ohne Eingabe",
       true,
       false,
       false,
       std::nullopt,
       {"SITZUNGSENDE", "SENDER-ERGEBNIS"},
       "SENDER-ERGEBNIS gesendet=42"},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    auto senke = std::make_shared<Ereignismitschrift>();
    auto anzeige = std::make_shared<ZaehlAnzeige>();
    anzeige->getippt = f.getippt;
    {
      Schlussrolle::Host h{f.eingabe, f.tippziel};
      *h.frames_gesendet = 42;
      auto w = Schlusswaechter::neu("111222333", senke, Schlussrolle{h}, anzeige);
      if (f.geordnet) {
        w->sender_zahlen(false);
        w->empfaenger_zahlen(false);  // a viewer method on a host writes nothing
        w->anzeige_zahlen(false);
        w->host_eingabe(false);
        w->host_eingabe(false);
      }
    }
    EXPECT_EQ(senke->tags(), f.tags);
    EXPECT_EQ(senke->zeilen.front(),
              f.geordnet ? "SITZUNGSENDE art=budget rolle=host" : "SITZUNGSENDE art=abbau rolle=host");
    EXPECT_EQ(senke->zeilen[1], "SENDER-ERGEBNIS gesendet=42");
    EXPECT_EQ(senke->zeilen.back(), f.letzte);
  }
}

TEST(Schlusswaechter, EmpfaengerErgebnisUndVerlust) {
  // Gives the n distinct values 1 to n, so one more than the record's limit is sure to overflow
  // it.
  auto viele_hashes = [](std::size_t n) {
    std::vector<std::uint64_t> h(n);
    for (std::size_t i = 0; i < n; ++i) h[i] = i + 1;
    return h;
  };
  struct Fall {
    std::string name;
    std::vector<std::uint64_t> hashes;
    std::uint64_t decoded;
    // Offsets from t0. With both absent the line shows fps=0.0 and dauer_s=0.0, so a session
    // without pictures does not divide by an empty span.
    std::optional<std::chrono::milliseconds> erstes, letztes;
    std::string zeile;
  };
  // In the two-second case the span is 3000 - 1000 = 2000 ms and fps is 61 / 2.0 = 30.5: the rate
  // divides all decoded pictures by the span, not the 60 gaps between them. The hashes 1, 2, 2, 3
  // count as four hashed and three distinct. In the last case 4097 distinct values exceed the
  // limit of 4096, hence 4096+.
  const std::vector<Fall> faelle{
      {"nichts dekodiert",
       {},
       0,
       std::nullopt,
       std::nullopt,
       "EMPFAENGER-ERGEBNIS assembled=7 decoded=0 lat_min_ms=- lat_med_ms=- lat_p95_ms=- lat_max_ms=- ueber100ms=- "
       "fps=0.0 dauer_s=0.0 frames_gehasht=0 verschiedene_bilder=0"},
      {"zwei Sekunden",
       {1, 2, 2, 3},
       61,
       1000ms,
       3000ms,
       "EMPFAENGER-ERGEBNIS assembled=7 decoded=61 lat_min_ms=- lat_med_ms=- lat_p95_ms=- lat_max_ms=- ueber100ms=- "
       "fps=30.5 dauer_s=2.0 frames_gehasht=4 verschiedene_bilder=3"},
      // More distinct pictures than the record keeps: it says so instead of a count too small.
      {"mehr verschiedene als gezaehlt", viele_hashes(BildHashes::kHoechstzahl + 1), 4097, std::nullopt, std::nullopt,
       "EMPFAENGER-ERGEBNIS assembled=7 decoded=4097 lat_min_ms=- lat_med_ms=- lat_p95_ms=- lat_max_ms=- "
       "ueber100ms=- fps=0.0 dauer_s=0.0 frames_gehasht=4097 verschiedene_bilder=4096+"},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    auto rx = std::make_shared<GeteilteRxStats>();
    auto& s = rx->werte;
    s.assembled = 7;
    for (const auto h : f.hashes) s.hashes.aufnehmen(h);
    s.decoded = f.decoded;
    if (f.erstes) s.erstes_bild = t0 + *f.erstes;
    if (f.letztes) s.letztes_bild = t0 + *f.letztes;
    s.nachgeliefert = 3;
    s.verworfen = 4;
    s.unvollstaendige_aus = 5;
    s.verlust_plis = 6;
    auto senke = std::make_shared<Ereignismitschrift>();
    // The reporter is a temporary and is gone at the end of this statement, so its drop has
    // already run when the lines are counted. Exactly three lines means the drop added nothing to
    // what the call wrote.
    Schlusswaechter::neu("v", senke, empfaenger(rx, false))->empfaenger_zahlen(false);
    // Fatal, because the checks below index into the lines.
    ASSERT_EQ(senke->zeilen.size(), 3u);
    EXPECT_EQ(senke->zeilen[1], f.zeile);
    EXPECT_EQ(senke->zeilen[2], "EMPFAENGER-VERLUST nachgeliefert=3 verworfen=4 unvollstaendige_aus=5 verlust_plis=6");
  }
}

// The status numbers 0 to 2 have names of their own. Others, below as well as above that range,
// keep their number and read "kein Layer", as -1 and 7 show.
TEST(Schlusswaechter, AnzeigeZeilen) {
  struct Fall {
    std::int32_t status;
    std::string text;
  };
  for (const auto& f : std::vector<Fall>{{0, "0 (Unknown)"},
                                         {1, "1 (Rendering)"},
                                         {2, "2 (Failed)"},
                                         {-1, "-1 (kein Layer)"},
                                         {7, "7 (kein Layer)"}}) {
    SCOPED_TRACE(f.status);
    auto senke = std::make_shared<Ereignismitschrift>();
    auto anzeige = std::make_shared<ZaehlAnzeige>();
    // Filled by position, so the order of the fields matters: 120 comes out as eingereiht, 2 as
    // fehler, 9 as nicht_bereit, and the status last.
    anzeige->statistik = {120, 2, 9, f.status};
    anzeige->eingabe_ereignisse = 33;
    anzeige->ups = {4, 0};
    Schlusswaechter::neu("v", senke, empfaenger(std::make_shared<GeteilteRxStats>(), true, false), anzeige)
        ->anzeige_zahlen(false);
    // The reporter's drop writes the receive lines that were not asked for: after the display lines.
    ASSERT_EQ(senke->tags(),
              (std::vector<std::string>{"SITZUNGSENDE", "ANZEIGE-ERGEBNIS", "ANZEIGE-EINGABE", "ANZEIGE-TASTATUR",
                                        "EMPFAENGER-ERGEBNIS", "EMPFAENGER-VERLUST"}));
    EXPECT_EQ(senke->zeilen[0], "SITZUNGSENDE art=budget rolle=empfaenger");
    EXPECT_EQ(senke->zeilen[1], "ANZEIGE-ERGEBNIS eingereiht=120 fehler=2 nicht_bereit=9 layer_status=" + f.text);
    EXPECT_EQ(senke->zeilen[2], "ANZEIGE-EINGABE erfasste_maus_ereignisse=33 up_geklemmt=4 up_nachgeholt=0");
    EXPECT_EQ(senke->zeilen[3], tastatur_zeile());
  }
}

TEST(Zwischenstand, Zeilen) {
  struct Fall {
    std::string name;
    std::optional<std::chrono::milliseconds> letztes;
    std::string zeile;
  };
  const std::vector<Fall> faelle{
      {"erste Sekunde", 900ms, "EMPFAENGER-ZWISCHENSTAND fps=- lat_med_ms=- dauer_s=0.9 decoded=27"},
      {"noch kein Bild", std::nullopt, "EMPFAENGER-ZWISCHENSTAND fps=- lat_med_ms=- dauer_s=0.0 decoded=27"},
      {"nach zwei Sekunden", 2000ms, "EMPFAENGER-ZWISCHENSTAND fps=13.5 lat_med_ms=- dauer_s=2.0 decoded=27"},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    auto rx = std::make_shared<GeteilteRxStats>();
    rx->werte.decoded = 27;
    if (f.letztes) {
      rx->werte.erstes_bild = t0;
      rx->werte.letztes_bild = t0 + *f.letztes;
    }
    EXPECT_EQ(zwischenstand_zeile(ZwischenRolle{ZwischenRolle::Empfaenger{rx}}), f.zeile);
  }
  // The host's line reads process-wide counters, so the expectation is formatted from the same
  // ones and holds as long as nothing injects input in between.
  EXPECT_EQ(zwischenstand_zeile(ZwischenRolle{ZwischenRolle::Host{}}),
            fmt::format("HOST-ZWISCHENSTAND injizierte={} zeichen={}", input::channel::INJECTED.load(),
                        input::channel::ZEICHEN_INJIZIERT.load()));
}

TEST(Zwischenstand, TaktEndetMitDerErstenSchlusszeile) {
  boost::asio::io_context io;
  // Keeps io.run() from returning while no work is queued; otherwise the service thread could end
  // before the ticker is started.
  auto arbeit = boost::asio::make_work_guard(io);
  std::thread dienst([&] { io.run(); });
  auto senke = std::make_shared<Ereignismitschrift>();
  const auto rx = std::make_shared<GeteilteRxStats>();
  auto w = Schlusswaechter::neu("v", senke, empfaenger(rx, false));
  // Taken before the ticker starts, so the measured time cannot come out shorter than the time the
  // ticker really ran.
  const auto start = std::chrono::steady_clock::now();
  // The reporter takes the ticker over, which lets its first end line stop the interim lines. Both
  // write to the same sink, so their order can be checked there.
  w->takt_uebernehmen(
      zwischenstand_takt(boost::asio::make_strand(io), senke, 40ms, ZwischenRolle{ZwischenRolle::Empfaenger{rx}}));
  // Two lines at a period of 40 ms need at least 80 ms if the immediate tick is skipped. If it
  // wrote a line, the second would be there after about 40 ms.
  ASSERT_TRUE(senke->warten([&] { return senke->zeilen.size() >= 2; }));
  // The tick at once is passed over: the first line comes one period after the start.
  EXPECT_GE(std::chrono::steady_clock::now() - start, 80ms);
  w->empfaenger_zahlen(false);
  const auto bisher = senke->lesen([&] { return senke->mit("EMPFAENGER-ZWISCHENSTAND").size(); });
  // More than three periods of 40 ms, time enough for a ticker still running to add lines and
  // raise the count.
  std::this_thread::sleep_for(150ms);
  senke->lesen([&] {
    EXPECT_EQ(senke->mit("EMPFAENGER-ZWISCHENSTAND").size(), bisher);
    EXPECT_EQ(senke->tags().back(), "EMPFAENGER-VERLUST");
  });
  // The reporter goes first, while the service thread still runs. Releasing the guard then lets
  // io.run() return once its work is done, and the join has to come before the thread object is
  // destroyed.
  w.reset();
  arbeit.reset();
  dienst.join();
}

// Plain nack counts when it is the whole feedback value: "nack pli" asks for something else and
// "nackt" is another word. Extra spaces, CR LF and a last line without a line end must not change
// the answer. For SCTP an m=application line is enough.
TEST(Aushandlung, NackUndSctpAusDemSdp) {
  struct Fall {
    std::string name;
    std::string sdp;
    bool nack, sctp;
  };
  const std::vector<Fall> faelle{
      {"schlichtes nack", "v=0\nm=video 9 UDP/TLS/RTP/SAVPF 102\na=rtcp-fb:102 nack\n", true, false},
      {"nur nack pli und ccm fir", "m=video 9 x 102\na=rtcp-fb:102 nack pli\na=rtcp-fb:102 ccm fir\n", false, false},
      {"CRLF", "v=0\r\na=rtcp-fb:96 nack\r\nm=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\n", true, true},
      {"Leerraum", "a=rtcp-fb:102   nack  \n", true, false},
      {"ohne Zeilenende", "m=application 9 x", false, true},
      {"anderes Wort", "a=rtcp-fb:102 nackt\n", false, false},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(nack_ausgehandelt(f.sdp), f.nack);
    EXPECT_EQ(sctp_ausgehandelt(f.sdp), f.sctp);
  }
  Ereignismitschrift senke;
  // The cases are picked by index: the second has no plain nack and the third has an application
  // section. Reordering the table would change what these two lines must say.
  melde_nack("444555666", "Answer", faelle[1].sdp, senke);
  melde_sctp("111222333", "Offer", faelle[2].sdp, senke);
  EXPECT_EQ(senke.zeilen, (std::vector<std::string>{"NACK-AUSHANDLUNG rolle=444555666 sdp=Answer nack=NEIN",
                                                    "SCTP-AUSHANDLUNG rolle=111222333 sdp=Offer sctp=ja"}));
}
