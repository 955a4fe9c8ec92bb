// A side that lost its relay tries again at once when the network comes back, not when its back-off
// (1, 2, 4, 8, 16 s) runs out. A waiting host (a session driver on an X server of its own) in one of
// two network namespaces of the test's own, the relay in the other: the relay goes away (the host's
// try after 1 s is refused), then the host's link too, for 7 s (its tries after 3 and 7 s find no
// network); the relay and the link come back, and the host is registered again within about a
// second instead of at its next try after 15 s.
#include "netzpaar.hpp"
#include "prozess.hpp"
#include "umfang.hpp"
#include "vermittlung_prozess.hpp"
#include "xvfb.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>

using namespace std::chrono_literals;
using test::Netzpaar;
using test::Prozess;
using Uhr = std::chrono::steady_clock;

TEST(NetzZurueck, VermittlungSofortWiederWennDasNetzZurueckkommt) {
  REQUIRE_XVFB();
  if (::geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
  Netzpaar netz("tvw" + std::to_string(::getpid()));
  if (!netz.ok()) GTEST_SKIP() << "no network namespaces on this machine";
  const auto b = netz.b();
  const std::string vb = "vb" + b.substr(0, b.size() - 1);
  auto v = std::make_unique<test::Vermittlung>(std::vector<std::string>{}, "10.199.1.1", netz.in(netz.a()));
  const auto port = std::to_string(v->port());
  const auto url = v->url();
  testsupport::XServer anzeige;
  ASSERT_FALSE(anzeige.display().empty()) << anzeige.fehler();
  auto argv = netz.in(b);
  for (const auto* f : {SITZUNG_PROGRAMM, "--eigene-id", "111222333", "--url", url.c_str(), "--host", "--wartet",
                        "--zeilen", "--zugangsart", "1", "--geheimnis", "AbCd2345"})
    argv.emplace_back(f);
  Prozess host(argv, {{"QUANDEL_UDP_ADDR", "10.199.1.2:0"}, {"DISPLAY", anzeige.display()}, {"TELVARIN_TRACE", "info"}},
               true);
  ASSERT_TRUE(host.warte_auf("KLINGEL wartet", 30s)) << testing::PrintToString(host.verlauf());

  v.reset();  // killed: the host's connection ends, its tries begin; the first, after 1 s, is refused
  ASSERT_TRUE(host.warte_auf("Vermittlung noch nicht erreichbar", 10s)) << testing::PrintToString(host.verlauf());
  ASSERT_EQ(test::ausfuehren({test::ip_programm, "-n", b, "link", "set", vb, "down"}), 0);
  // The deliberate gap: the host's tries after 3 and 7 s find no network.
  std::this_thread::sleep_for(7s);
  v = std::make_unique<test::Vermittlung>(std::vector<std::string>{"--port", port}, "10.199.1.1", netz.in(netz.a()));
  const auto zurueck = Uhr::now();
  ASSERT_EQ(test::ausfuehren({test::ip_programm, "-n", b, "link", "set", vb, "up"}), 0);
  const bool wieder = host.warte_auf("SIGNALING wieder_angemeldet", 20s).has_value();
  const auto nach_ms = std::chrono::duration_cast<std::chrono::milliseconds>(Uhr::now() - zurueck).count();
  ASSERT_TRUE(wieder) << testing::PrintToString(host.verlauf());
  EXPECT_LT(nach_ms, 3000 * testsupport::zeitfaktor) << "the host waited out its back-off";
  std::printf("NETZWECHSEL wieder_angemeldet_nach_ms=%lld\n", static_cast<long long>(nach_ms));
}
