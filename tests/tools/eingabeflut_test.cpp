// An admitted viewer floods its host with 200,000 scroll steps (issue 34, item 5) through the
// real relay and two real sessions. The host's queued input stays bounded (what it queues, its
// memory), the host keeps answering (its interim figures keep coming), and a file the host sends
// while the flood runs reaches the viewer whole (SHA-256 on the viewer's side).
#include "dateihilfen.hpp"
#include "prozess.hpp"
#include "tastenaufzeichnung.hpp"
#include "umfang.hpp"
#include "vermittlung_prozess.hpp"
#include "xvfb.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <thread>

using namespace std::chrono_literals;
using test::Prozess;
using test::Vermittlung;

namespace {

using Uhr = std::chrono::steady_clock;
constexpr auto flut_frist = 10s;
using testsupport::mib;

// The process's resident set now and at its peak, in KiB (0 when unreadable).
std::pair<long, long> rss_kib(pid_t pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/status");
  long jetzt = 0, spitze = 0;
  for (std::string z; std::getline(f, z);) {
    if (z.rfind("VmRSS:", 0) == 0) jetzt = std::atol(z.c_str() + 6);
    if (z.rfind("VmHWM:", 0) == 0) spitze = std::atol(z.c_str() + 6);
  }
  return {jetzt, spitze};
}

// The number after "name=" in a line, if any.
std::optional<long long> feld(const std::string& zeile, std::string_view name) {
  const auto p = zeile.find(std::string(name) + "=");
  if (p == std::string::npos) return std::nullopt;
  return std::atoll(zeile.c_str() + p + name.size() + 1);
}

}  // namespace

TEST(EingabeFlut, ScrollFlutBleibtBeschraenktUndDateiKommtDurch) {
  REQUIRE_XVFB();
  for (const char* p : {"xev", "stdbuf"})
    if (test::programm(p).empty()) GTEST_SKIP() << p << " fehlt (scripts/install-deps)";
  testsupport::XServer anzeige_host, anzeige_viewer;
  ASSERT_FALSE(anzeige_host.display().empty() || anzeige_viewer.display().empty());
  // An X client covering the host's screen takes the viewer's keys (not the flood's wheel presses,
  // whose hundreds of thousands of lines would only measure xev).
  test::Aufzeichner drucke(anzeige_host.display(), false);
  ASSERT_TRUE(drucke.bereit());
  test::TempOrdner wurzel{"telvarin-eingabeflut", {"host", "viewer", "empfang", "quelle"}};
  Vermittlung v;
  const std::map<std::string, std::string> basis{{"QUANDEL_UDP_ADDR", "127.0.0.1:0"}};
  auto env_host = basis, env_viewer = basis;
  env_host["HOME"] = (wurzel / "host").string();
  env_host["DISPLAY"] = anzeige_host.display();
  env_host["QUANDEL_ZUGANG_DATEI"] = (wurzel / "host" / "zugang.json").string();
  env_host["TELVARIN_TRACE"] = "info";
  env_viewer["HOME"] = (wurzel / "viewer").string();
  env_viewer["DISPLAY"] = anzeige_viewer.display();
  env_viewer["QUANDEL_ZUGANG_DATEI"] = (wurzel / "viewer" / "zugang.json").string();

  Prozess host({SITZUNG_PROGRAMM, "--eigene-id", "111222333", "--url", v.url(), "--host", "--wartet", "--zeilen",
                "--zugangsart", "1"},
               env_host, true, true);
  const auto code_zeile = host.warte_auf("EREIGNIS art=einmalcode", flut_frist);
  ASSERT_TRUE(code_zeile.has_value());
  const auto a = code_zeile->find("text1=\"") + 7;
  const auto code = code_zeile->substr(a, code_zeile->find('"', a) - a);
  test::warte_bis_angemeldet(v.url(), "111222333");
  Prozess viewer(
      {SITZUNG_PROGRAMM, "--eigene-id", "444555666", "--ziel-id", "111222333", "--url", v.url(), "--klingelt",
       "--zeilen", "--zugangsart", "1", "--geheimnis", code, "--empfangsordner", (wurzel / "empfang").string()},
      env_viewer, false, true);
  ASSERT_TRUE(host.warte_auf("EREIGNIS art=zustand a=4 ", 25s));
  ASSERT_TRUE(viewer.warte_auf("EREIGNIS art=zustand a=4 ", flut_frist));
  ASSERT_TRUE(host.warte_auf("Eingabekanal offen", flut_frist));
  // The session settles (its encoder and buffers are there) before the host's memory is taken.
  host.lesen_fuer(2s);
  const auto rss_vorher = rss_kib(host.pid()).first;

  // 200,000 scroll steps (a quarter in a sanitizer build), as fast as the viewer's window queue
  // takes them.
  const auto schritte = static_cast<int>(testsupport::umfang(200'000));
  std::string flut;
  for (int i = 0; i < schritte; ++i) flut += "eingabe 5 0.5 0.5 1 0\n";
  // A key typed right behind the flood meets the host's queue full of it: it is queued all the same
  // (the flood's steps are dropped first), typed once.
  flut += "eingabe 6 0.5 0.5 -1 0 k\neingabe 7 0.5 0.5 -1 0 k\n";
  const auto beginn = Uhr::now();
  std::thread schreiber([&] { viewer.eingeben(flut); });

  // While it runs the host sends a file.
  const auto quelle = wurzel / "quelle" / "mitten.bin";
  test::zufallsdatei(quelle, 8 * mib, 34);
  std::this_thread::sleep_for(300ms);
  const auto datei_start = Uhr::now();
  ASSERT_TRUE(host.eingeben("datei " + quelle.string() + "\n"));

  long rss_hoechst = 0;
  int zwischenstaende = 0;
  std::optional<double> datei_s;
  const auto bis = Uhr::now() + 60s * testsupport::zeitfaktor;
  while (Uhr::now() < bis && !datei_s) {
    if (auto z = viewer.zeile(20ms)) {
      if (z->find("EREIGNIS art=datei a=2 ") != std::string::npos)
        datei_s = std::chrono::duration<double>(Uhr::now() - datei_start).count();
    }
    while (auto z = host.zeile(0ms))
      if (z->find("HOST-ZWISCHENSTAND") != std::string::npos) ++zwischenstaende;
    rss_hoechst = std::max(rss_hoechst, rss_kib(host.pid()).first);
  }
  schreiber.join();
  ASSERT_TRUE(datei_s.has_value()) << "the file never arrived";
  const auto empfangen = wurzel / "empfang" / "mitten.bin";
  EXPECT_EQ(test::sha256_datei(empfangen), test::sha256_datei(quelle));

  // The key typed behind the flood reaches the client on the host's screen. How soon depends
  // mostly on how fast the viewer gets its own flood out.
  const auto taste_start = Uhr::now();
  std::optional<double> taste_s;
  while (Uhr::now() < taste_start + 60s * testsupport::zeitfaktor && !taste_s) {
    if (drucke.anzahl() > 0) taste_s = std::chrono::duration<double>(Uhr::now() - taste_start).count();
    while (auto z = host.zeile(20ms))
      if (z->find("HOST-ZWISCHENSTAND") != std::string::npos) ++zwischenstaende;
    rss_hoechst = std::max(rss_hoechst, rss_kib(host.pid()).first);
  }
  ASSERT_TRUE(taste_s.has_value()) << "the key typed behind the flood never reached the host's screen";
  EXPECT_EQ(drucke.nach(0, 1, 0ms).front(), test::taste('k'));
  const double gesamt_s = std::chrono::duration<double>(Uhr::now() - beginn).count();

  // The host's own account of its input queue, when it gives one.
  host.signal(SIGINT);
  std::optional<long long> stau, verworfen, zusammengefasst;
  if (const auto z = host.warte_auf("HOST-EINGABE ", flut_frist)) {
    stau = feld(*z, "warteschlange_hoechstens");
    verworfen = feld(*z, "verworfen");
    zusammengefasst = feld(*z, "zusammengefasst");
  }
  std::cout << "EINGABE-FLUT schritte=" << schritte << " datei_8mib_s=" << *datei_s << " taste_danach_s=" << *taste_s
            << " bis_taste_s=" << gesamt_s << " host_rss_vorher_kib=" << rss_vorher
            << " host_rss_hoechst_kib=" << rss_hoechst << " zwischenstaende=" << zwischenstaende
            << " warteschlange_hoechstens=" << (stau ? std::to_string(*stau) : "-")
            << " verworfen=" << (verworfen ? std::to_string(*verworfen) : "-")
            << " zusammengefasst=" << (zusammengefasst ? std::to_string(*zusammengefasst) : "-") << "\n";
  ASSERT_TRUE(stau.has_value()) << "the host gave no account of its input queue";
  EXPECT_LE(*stau, 1024);
#if !defined(TELVARIN_SANITIZED)
  // (A sanitizer build keeps freed memory in its quarantine: its resident set says nothing here.)
  EXPECT_LT(rss_hoechst - rss_vorher, 32 * 1024);
#endif
  // The bounded queue above is the check here; the file's time only catches a file that never gets
  // through. On two cores shared with two busy loops it came in 1.1 s (whole on the viewer's disk
  // 1.4 s after it was written). The 38 s once seen on two cores were this test's own reading: the
  // viewer wrote a line per input command, and the file's line waited behind 200,000 of them.
  EXPECT_LT(*datei_s, 30.0 * testsupport::zeitfaktor);
}
