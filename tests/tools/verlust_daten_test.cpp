// A file between two sessions in two network namespaces of the test's own, joined by a veth
// pair, while 20 % of the UDP packets are dropped each way (iptables statistic): it keeps moving
// and, once the loss ends, arrives within seconds with the same SHA-256; over a long link without
// loss (the test's TUN link, 300 ms round trip) a file comes in seconds. Besides, a measurement of
// how often a caller with a session code is taken for silent over a lossy, slow link: the host
// waits beside the relay, the viewer rings from the far side of the test's link (150 ms each way,
// a fifth of the packets lost each way), and the host gives an unproven caller 2 s from its call
// back to the caller's first step. It runs only when TELVARIN_KLINGEL_STARTS names how many
// session starts to make, and prints how each ended; TELVARIN_KLINGEL_SYSCTL (NAME=VALUE) sets a
// kernel setting in both namespaces first, to compare with it.
#include "dateihilfen.hpp"
#include "langsame_leitung.hpp"
#include "netzpaar.hpp"
#include "prozess.hpp"
#include "sitzungskennungen.hpp"
#include "umfang.hpp"
#include "vermittlung_prozess.hpp"
#include "xvfb.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <thread>

using namespace std::chrono_literals;
using test::Netzpaar;
using test::Prozess;

namespace {

// The connection-state lines of a side, for a failure message.
std::string zustaende(const Prozess& p) {
  std::string s;
  for (const auto& z : p.verlauf())
    if (z.find("Verbindungszustand") != std::string::npos || z.find("art=zustand") != std::string::npos ||
        z.find("art=datei a=4") != std::string::npos)
      s += z + "\n";
  return s;
}

// One side of a session with a fixed password, run through `netzaufruf` (into its namespace),
// bound to `addr`; its home and receive folder are wurzel/<home> and wurzel/e<home>.
Prozess seite(std::vector<std::string> netzaufruf, const std::string& addr, const std::filesystem::path& wurzel,
              const std::string& home, std::vector<std::string> rolle, std::map<std::string, std::string> env = {}) {
  auto argv = std::move(netzaufruf);
  argv.push_back(SITZUNG_PROGRAMM);
  argv.insert(argv.end(), rolle.begin(), rolle.end());
  for (const auto& f :
       {std::string("--zeilen"), std::string("--zugangsart"), std::string("1"), std::string("--geheimnis"),
        std::string("AbCd2345"), std::string("--empfangsordner"), (wurzel / ("e" + home)).string()})
    argv.push_back(f);
  env.insert({{"QUANDEL_UDP_ADDR", addr + ":0"}, {"HOME", (wurzel / home).string()}});
  return Prozess(argv, env, true, true);
}

// The command that runs a side in namespace ns at the link's priority: the measure is the
// transport over a long link, not how long a CPU shared with the other tests' sessions keeps it
// waiting.
std::vector<std::string> vorne(const test::LangsameLeitung& netz, const std::string& ns) {
  auto argv = netz.in(ns);
  for (const auto& a : {std::string("nice"), std::string("-n"), std::to_string(test::LangsameLeitung::kVorrang)})
    argv.push_back(a);
  return argv;
}

std::vector<std::string> als_host(const std::string& url) {
  return {"--eigene-id", "111222333", "--url", url, "--host", "--wartet"};
}
std::vector<std::string> als_viewer(const std::string& url) {
  return {"--eigene-id", "444555666", "--ziel-id", "111222333", "--url", url, "--klingelt"};
}

}  // namespace

TEST(VerlustDaten, DateiKommtUnterZwanzigProzentVerlustAnUndErholtSichInSekunden) {
  REQUIRE_XVFB();
  if (::geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
  Netzpaar netz("tvl" + std::to_string(::getpid()));
  if (!netz.ok()) GTEST_SKIP() << "no network namespaces on this machine";
  const test::TempOrdner wurzel("telvarin-verlust", {"h", "v", "eh", "ev"});

  test::Vermittlung v({}, "10.199.1.1", netz.in(netz.a()));
  auto host =
      seite(netz.in(netz.a()), "10.199.1.1", wurzel.pfad(), "h", als_host(v.url()), {{"TELVARIN_TRACE", "info"}});
  ASSERT_TRUE(host.warte_auf("EREIGNIS art=zustand a=2 ", 15s));
  test::im_namensraum(netz.a(), [&] { test::warte_bis_angemeldet(v.url(), "111222333"); });
  auto viewer =
      seite(netz.in(netz.b()), "10.199.1.2", wurzel.pfad(), "v", als_viewer(v.url()), {{"TELVARIN_TRACE", "info"}});
  ASSERT_TRUE(viewer.warte_auf("DATEN bereit rolle=passiv", 30s));
  ASSERT_TRUE(host.warte_auf("DATEN bereit rolle=aktiv", 15s));

  const auto quelle = wurzel / "q.bin";
  test::zufallsdatei(quelle, 16u << 20, 5);
  ASSERT_TRUE(netz.verlust(0.2));
  ASSERT_TRUE(viewer.eingeben("datei " + quelle.string() + "\n"));
  // Under loss the transfer goes on: progress beyond the first chunks within the loss period.
  const auto fortschritt = viewer.warte_auf("EREIGNIS art=datei a=1 ", 8s);
  std::this_thread::sleep_for(8s);
  // Still on its way (else this run would not show the recovery).
  ASSERT_FALSE(host.warte_auf("EREIGNIS art=datei a=2 ", 100ms));
  ASSERT_TRUE(netz.verlust(0));
  EXPECT_TRUE(fortschritt);
  const auto ende_verlust = std::chrono::steady_clock::now();
  ASSERT_TRUE(host.warte_auf("EREIGNIS art=datei a=2 ", 20s)) << zustaende(host) << zustaende(viewer);
  const auto erholung = std::chrono::steady_clock::now() - ende_verlust;
  EXPECT_LT(erholung, 6s * testsupport::zeitfaktor)
      << std::chrono::duration_cast<std::chrono::milliseconds>(erholung).count() << " ms";
  EXPECT_TRUE(viewer.warte_auf("EREIGNIS art=datei a=3 ", 10s));
  EXPECT_EQ(test::sha256_datei(wurzel / "eh" / "q.bin"), test::sha256_datei(quelle));
  std::printf("ERHOLUNG ms=%lld\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(erholung).count()));
}

TEST(KlingelVerlust, StummeKlingelnBeiZwanzigProzentVerlust) {
  const char* wunsch = std::getenv("TELVARIN_KLINGEL_STARTS");
  if (wunsch == nullptr) GTEST_SKIP() << "a measurement: TELVARIN_KLINGEL_STARTS=24 runs it";
  const int starts = std::atoi(wunsch);
  if (::geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
  test::LangsameLeitung netz("tvv" + std::to_string(::getpid()), 150ms, 0.20, 51);
  if (!netz.ok()) GTEST_SKIP() << "no network namespaces or no TUN device";
  if (const char* einstellung = std::getenv("TELVARIN_KLINGEL_SYSCTL")) {
    for (const auto& ns : {netz.a(), netz.b()}) {
      ASSERT_EQ(test::ausfuehren({test::ip_programm, "netns", "exec", ns, "sysctl", "-w", einstellung}), 0);
    }
  }
  testsupport::XServer host_x, viewer_x;
  ASSERT_FALSE(host_x.display().empty()) << host_x.fehler();
  ASSERT_FALSE(viewer_x.display().empty()) << viewer_x.fehler();
  const test::TempOrdner ordner{"telvarin-klingelverlust", {}};
  test::Vermittlung v({}, "10.199.2.1", netz.in(netz.a()));

  const auto seite = [&](const std::string& ns, const std::string& display, const std::string& udp, int lauf,
                         std::vector<std::string> flags) {
    auto argv = netz.in(ns);
    argv.push_back(SITZUNG_PROGRAMM);
    argv.insert(argv.end(), flags.begin(), flags.end());
    for (const auto* f : {"--zeilen", "--zugangsart", "1", "--geheimnis", "AbCd2345"}) argv.emplace_back(f);
    return test::Prozess(std::move(argv),
                         {{"DISPLAY", display},
                          {"QUANDEL_UDP_ADDR", udp},
                          {"XDG_SESSION_TYPE", "x11"},
                          {"WAYLAND_DISPLAY", ""},
                          {"QUANDEL_ZUGANG_DATEI", (ordner / (ns + std::to_string(lauf) + ".json")).string()}},
                         true);
  };
  int zugelassen = 0, stumm = 0, anders = 0;
  for (int lauf = 0; lauf < starts; ++lauf) {
    auto host = seite(netz.a(), host_x.display(), "10.199.2.1:0", lauf,
                      {"--eigene-id", testsupport::host_id, "--url", v.url(), "--host", "--wartet"});
    ASSERT_TRUE(host.warte_auf("EREIGNIS art=zustand a=2 ", 30s)) << host.verlauf_text();
    test::im_namensraum(netz.a(), [&] { test::warte_bis_angemeldet(v.url(), testsupport::host_id); });
    auto viewer = seite(
        netz.b(), viewer_x.display(), "10.199.2.2:0", lauf,
        {"--eigene-id", testsupport::viewer_id, "--ziel-id", testsupport::host_id, "--url", v.url(), "--klingelt"});
    const char* ausgang = "anders";
    const auto bis = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < bis) {
      const auto z = host.zeile(1s);
      if (!z) continue;
      if (z->find("EREIGNIS art=zustand a=4 ") != std::string::npos) {
        ausgang = "zugelassen";
        break;
      }
      if (z->find("grund=klingel_stumm") != std::string::npos) {
        ausgang = "klingel_stumm";
        break;
      }
    }
    ++(ausgang[0] == 'z' ? zugelassen : ausgang[0] == 'k' ? stumm : anders);
    std::printf("KLINGEL-VERLUST lauf=%d ausgang=%s\n", lauf, ausgang);
  }
  std::printf("KLINGEL-VERLUST starts=%d zugelassen=%d klingel_stumm=%d anders=%d getragen=%llu verloren=%llu\n",
              starts, zugelassen, stumm, anders, static_cast<unsigned long long>(netz.getragen()),
              static_cast<unsigned long long>(netz.verloren()));
}

// A file over a long link (150 ms each way, the test's TUN link, nothing lost): it comes at the
// rate such a link carries, not at the crawl of a transport whose retransmission timer fires while
// the acknowledgements are merely late. With an acknowledgement only for every 16th packet, a flight
// of a few packets waited for the receiver's delayed acknowledgement beyond a timeout of a round
// trip and a few milliseconds: each such timeout cut the window to one packet, and 32 MB took over
// two minutes (235 kB/s) where a TCP stream on the same link carries 7 MB/s.
TEST(VerlustDaten, UeberEineLangeLeitungKommtDieDateiInSekundenAn) {
  REQUIRE_XVFB();
  if (::geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
  test::LangsameLeitung netz("tvs" + std::to_string(::getpid()), 150ms, 0, 53);
  if (!netz.ok()) GTEST_SKIP() << "no network namespaces or no TUN device";
  const test::TempOrdner wurzel("telvarin-lange-leitung", {"h", "v", "eh", "ev"});

  test::Vermittlung v({}, "10.199.2.1", netz.in(netz.a()));
  auto host = seite(vorne(netz, netz.a()), "10.199.2.1", wurzel.pfad(), "h", als_host(v.url()));
  ASSERT_TRUE(host.warte_auf("EREIGNIS art=zustand a=2 ", 15s));
  test::im_namensraum(netz.a(), [&] { test::warte_bis_angemeldet(v.url(), "111222333"); });
  auto viewer = seite(vorne(netz, netz.b()), "10.199.2.2", wurzel.pfad(), "v", als_viewer(v.url()));
  ASSERT_TRUE(viewer.warte_auf("DATEN bereit rolle=passiv", 30s));
  ASSERT_TRUE(host.warte_auf("DATEN bereit rolle=aktiv", 15s));

  const auto quelle = wurzel / "q.bin";
  test::zufallsdatei(quelle, 32u << 20, 6);
  const auto beginn = std::chrono::steady_clock::now();
  ASSERT_TRUE(viewer.eingeben("datei " + quelle.string() + "\n"));
  const bool angekommen = host.warte_auf("EREIGNIS art=datei a=2 ", 30s * testsupport::zeitfaktor).has_value();
  const auto dauer = std::chrono::steady_clock::now() - beginn;
  std::printf("LANGE-LEITUNG ms=%lld angekommen=%d\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(dauer).count()),
              angekommen ? 1 : 0);
  ASSERT_TRUE(angekommen) << zustaende(host) << zustaende(viewer);
  EXPECT_EQ(test::sha256_datei(wurzel / "eh" / "q.bin"), test::sha256_datei(quelle));
}

namespace {

// How one file through a cut of the long link went.
struct Schnittlauf {
  bool offen = false;                             // the session's data channel opened
  bool zu_frueh = false;                          // the file arrived before the cut: the run shows nothing
  bool angekommen = false;                        // within the time allowed after the cut
  bool gleich = false;                            // with the sender's SHA-256
  bool zweite = false;                            // and the session's next file arrived after it, the same too
  std::chrono::milliseconds nach_dem_schnitt{0};  // from the link's return to the file's arrival
  std::string zustaende;                          // both sides' states, when something failed
};

// The files a run sends: quelle of quelle_mib MiB, then zweite of zweite_mib MiB.
struct Dateien {
  std::filesystem::path quelle, zweite;
};
Dateien zwei_dateien(const test::TempOrdner& wurzel, std::uint64_t quelle_mib, std::uint64_t zweite_mib) {
  Dateien d{wurzel / "q.bin", wurzel / "q2.bin"};
  test::zufallsdatei(d.quelle, quelle_mib * testsupport::mib, 9);
  test::zufallsdatei(d.zweite, zweite_mib * testsupport::mib, 10);
  return d;
}

// One session over the long link (the relay beside the host, both sides at the link's priority):
// the viewer sends quelle to the host, the link is cut for 8 s `vorher` into the send (the relay
// is cut off from the viewer too) and comes back with `verlust`; then the viewer sends zweite.
// wurzel/<name>h and wurzel/<name>v are the sides' homes.
Schnittlauf durch_den_schnitt(test::LangsameLeitung& netz, double verlust, const test::Vermittlung& v,
                              const std::filesystem::path& wurzel, const std::string& name, const Dateien& dateien,
                              std::chrono::seconds vorher, std::chrono::seconds frist) {
  const auto& [quelle, zweite] = dateien;
  Schnittlauf lauf;
  const auto h = name + "h", vw = name + "v";
  for (const auto& ordner : {h, vw, "e" + h, "e" + vw}) std::filesystem::create_directories(wurzel / ordner);
  auto host = seite(vorne(netz, netz.a()), "10.199.2.1", wurzel, h, als_host(v.url()));
  if (!host.warte_auf("EREIGNIS art=zustand a=2 ", 15s)) return lauf;
  test::im_namensraum(netz.a(), [&] { test::warte_bis_angemeldet(v.url(), "111222333"); });
  auto viewer = seite(vorne(netz, netz.b()), "10.199.2.2", wurzel, vw, als_viewer(v.url()));
  lauf.offen = viewer.warte_auf("DATEN bereit rolle=passiv", 30s) && host.warte_auf("DATEN bereit rolle=aktiv", 15s);
  if (lauf.offen && viewer.eingeben("datei " + quelle.string() + "\n")) {
    std::this_thread::sleep_for(vorher);
    host.lesen_fuer(0ms);
    lauf.zu_frueh = std::ranges::any_of(
        host.verlauf(), [](const std::string& z) { return z.find("EREIGNIS art=datei a=2 ") != std::string::npos; });
    netz.verlust(1.0);
    std::this_thread::sleep_for(8s);
    netz.verlust(verlust);
    const auto zurueck = std::chrono::steady_clock::now();
    lauf.angekommen = host.warte_auf("EREIGNIS art=datei a=2 ", frist).has_value();
    lauf.nach_dem_schnitt =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - zurueck);
    const auto empfang = wurzel / ("e" + h);
    lauf.gleich = lauf.angekommen && test::sha256_datei(empfang / quelle.filename()) == test::sha256_datei(quelle);
    lauf.zweite = lauf.angekommen && viewer.eingeben("datei " + zweite.string() + "\n") &&
                  host.warte_auf("EREIGNIS art=datei a=2 ", 60s).has_value() &&
                  test::sha256_datei(empfang / zweite.filename()) == test::sha256_datei(zweite);
  }
  if (!lauf.gleich || !lauf.zweite) lauf.zustaende = zustaende(host) + "----\n" + zustaende(viewer);
  return lauf;
}

}  // namespace

// A file on its way over a long link (150 ms each way) when the link is cut for 8 s goes on at
// the link's rate once it is back, and the next file of the session arrives after it. The outage's
// timeouts left SCTP's slow-start threshold at a few packets, from which its window grew by one
// packet a round trip and was cut again by the next spurious timeout: 32 MB were not in after
// minutes (about 100-200 kB/s); the transport now starts its congestion control afresh when the
// path comes back.
TEST(VerlustDaten, NachEinemSchnittDerLangenLeitungGehtDieDateiZuegigWeiter) {
  REQUIRE_XVFB();
  if (::geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
  test::LangsameLeitung netz("tvc" + std::to_string(::getpid()), 150ms, 0, 57);
  if (!netz.ok()) GTEST_SKIP() << "no network namespaces or no TUN device";
  const test::TempOrdner wurzel("telvarin-schnitt-lange-leitung", {});
  const auto dateien = zwei_dateien(wurzel, 32, 4);
  test::Vermittlung v({}, "10.199.2.1", netz.in(netz.a()));
  const auto lauf = durch_den_schnitt(netz, 0, v, wurzel.pfad(), "", dateien, 2s, 30s * testsupport::zeitfaktor);
  std::printf("SCHNITT-LANGE-LEITUNG ms_nach_schnitt=%lld angekommen=%d\n",
              static_cast<long long>(lauf.nach_dem_schnitt.count()), lauf.angekommen ? 1 : 0);
  ASSERT_TRUE(lauf.offen);
  ASSERT_FALSE(lauf.zu_frueh) << "the file arrived before the cut: the test shows nothing";
  EXPECT_TRUE(lauf.angekommen) << lauf.zustaende;
  EXPECT_TRUE(lauf.gleich) << lauf.zustaende;
  EXPECT_TRUE(lauf.zweite) << lauf.zustaende;
}

// A measurement: the same with 200 MB, and TELVARIN_SCHNITT_VERLUST of the packets lost each way
// besides, as many sessions in turn as TELVARIN_SCHNITT_LAEUFE names (it runs only then); prints
// how each transfer ended.
TEST(SchnittLangeLeitung, ZweihundertMegabyteDurchEinenSchnittInSitzungenNacheinander) {
  const char* wunsch = std::getenv("TELVARIN_SCHNITT_LAEUFE");
  if (wunsch == nullptr) GTEST_SKIP() << "a measurement: TELVARIN_SCHNITT_LAEUFE=20 runs it";
  REQUIRE_XVFB();
  const int laeufe = std::atoi(wunsch);
  const char* verlust = std::getenv("TELVARIN_SCHNITT_VERLUST");
  const double anteil = verlust != nullptr ? std::atof(verlust) : 0.0;
  if (::geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
  test::LangsameLeitung netz("tvm" + std::to_string(::getpid()), 150ms, anteil, 58);
  if (!netz.ok()) GTEST_SKIP() << "no network namespaces or no TUN device";
  const test::TempOrdner wurzel("telvarin-schnitt-messung", {});
  const auto dateien = zwei_dateien(wurzel, 200, 8);
  test::Vermittlung v({}, "10.199.2.1", netz.in(netz.a()));
  int ganz = 0, zweite_ganz = 0;
  for (int i = 0; i < laeufe; ++i) {
    const auto lauf = durch_den_schnitt(netz, anteil, v, wurzel.pfad(), std::to_string(i), dateien, 3s, 600s);
    ganz += lauf.gleich ? 1 : 0;
    zweite_ganz += lauf.zweite ? 1 : 0;
    std::printf("SCHNITT lauf=%d zu_frueh=%d angekommen=%d gleich=%d ms_nach_schnitt=%lld zweite=%d\n%s", i,
                lauf.zu_frueh ? 1 : 0, lauf.angekommen ? 1 : 0, lauf.gleich ? 1 : 0,
                static_cast<long long>(lauf.nach_dem_schnitt.count()), lauf.zweite ? 1 : 0, lauf.zustaende.c_str());
    std::fflush(stdout);
  }
  std::printf("SCHNITT laeufe=%d ganz=%d zweite=%d getragen=%llu verloren=%llu\n", laeufe, ganz, zweite_ganz,
              static_cast<unsigned long long>(netz.getragen()), static_cast<unsigned long long>(netz.verloren()));
  EXPECT_EQ(ganz, laeufe);
  EXPECT_EQ(zweite_ganz, laeufe);
}
