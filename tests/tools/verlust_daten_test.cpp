// A file between two sessions in two network namespaces of the test's own, joined by a veth
// pair, while 20 % of the UDP packets are dropped each way (iptables statistic): it keeps moving
// and, once the loss ends, arrives within seconds with the same SHA-256.
#include "dateihilfen.hpp"
#include "netzpaar.hpp"
#include "prozess.hpp"
#include "umfang.hpp"
#include "vermittlung_prozess.hpp"
#include "xvfb.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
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

}  // namespace

TEST(VerlustDaten, DateiKommtUnterZwanzigProzentVerlustAnUndErholtSichInSekunden) {
  REQUIRE_XVFB();
  if (::geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
  Netzpaar netz("tvl" + std::to_string(::getpid()));
  if (!netz.ok()) GTEST_SKIP() << "no network namespaces on this machine";
  const test::TempOrdner wurzel("telvarin-verlust", {"h", "v", "eh", "ev"});

  test::Vermittlung v({}, "10.199.1.1", netz.in(netz.a()));
  const auto starten = [&](const std::string& ns, const std::string& addr, const std::string& home,
                           std::vector<std::string> flags) {
    auto argv = netz.in(ns);
    argv.push_back(SITZUNG_PROGRAMM);
    argv.insert(argv.end(), flags.begin(), flags.end());
    return Prozess(argv,
                   {{"QUANDEL_UDP_ADDR", addr + ":0"}, {"HOME", (wurzel / home).string()}, {"TELVARIN_TRACE", "info"}},
                   true, true);
  };
  auto host = starten(netz.a(), "10.199.1.1", "h",
                      {"--eigene-id", "111222333", "--url", v.url(), "--host", "--wartet", "--zeilen", "--zugangsart",
                       "1", "--geheimnis", "AbCd2345", "--empfangsordner", (wurzel / "eh").string()});
  ASSERT_TRUE(host.warte_auf("EREIGNIS art=zustand a=2 ", 15s));
  test::im_namensraum(netz.a(), [&] { test::warte_bis_angemeldet(v.url(), "111222333"); });
  auto viewer =
      starten(netz.b(), "10.199.1.2", "v",
              {"--eigene-id", "444555666", "--ziel-id", "111222333", "--url", v.url(), "--klingelt", "--zeilen",
               "--zugangsart", "1", "--geheimnis", "AbCd2345", "--empfangsordner", (wurzel / "ev").string()});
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
