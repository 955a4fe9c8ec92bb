// Silent rings from rotating caller numbers must not make a waiting host refuse everybody. Two
// network namespaces of the test's own, joined by a veth pair: the relay and a real host (a session
// driver on an X server of its own) in one, in the other two attackers, each from an IPv6 /64 of
// its own, that register a new number for every ring and never answer, and a real viewer from a
// third /64. Once the attackers' silent rings have used up the host's share for everybody (8 a
// minute), the real viewer still rings through and is admitted; the attackers' rings are refused
// at once.
#include "dateihilfen.hpp"
#include "sitzungskennungen.hpp"
#include "netzpaar.hpp"
#include "prozess.hpp"
#include "umfang.hpp"
#include "vermittlung_prozess.hpp"
#include "xvfb.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using quandel::signal::Signal;
using test::Netzpaar;
using test::Prozess;
using Uhr = std::chrono::steady_clock;

namespace {

using testsupport::host_id;
const std::string stumm = "EREIGNIS art=fehler a=0 b=0 c=0 d=0 text1=\"klingel_stumm\"";

}  // namespace

TEST(KlingelNetze, StummeKlingelnFremderNetzeSperrenDenEchtenViewerNicht) {
  REQUIRE_XVFB();
  if (::geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
  Netzpaar netz("tvk" + std::to_string(::getpid()));
  if (!netz.ok()) GTEST_SKIP() << "no network namespaces on this machine";
  const auto ip = [&](const std::string& ns, std::vector<std::string> rest) {
    std::vector<std::string> argv{test::ip_programm, "-n", ns, "-6"};
    argv.insert(argv.end(), rest.begin(), rest.end());
    return test::ausfuehren(argv) == 0;
  };
  const auto a = netz.a(), b = netz.b();
  const std::string va = "va" + a.substr(0, a.size() - 1), vb = "vb" + b.substr(0, b.size() - 1);
  // The relay answers at three addresses; each is reached from namespace b from another /64.
  struct Weg {
    std::string relay, quelle;
  };
  const std::vector<Weg> wege{{"fd00:1::1", "fd00:3::1"}, {"fd00:1::2", "fd00:2::1"}, {"fd00:1::3", "fd00:4::1"}};
  for (const auto& w : wege) {
    ASSERT_TRUE(ip(a, {"addr", "add", w.relay + "/64", "dev", va, "nodad"}));
    ASSERT_TRUE(ip(b, {"addr", "add", w.quelle + "/64", "dev", vb, "nodad"}));
    ASSERT_TRUE(ip(b, {"route", "add", w.relay + "/128", "dev", vb, "src", w.quelle}));
  }
  ASSERT_TRUE(ip(a, {"route", "add", "fd00::/16", "dev", va}));

  test::Vermittlung v({}, "::", netz.in(a));
  const auto url = [&](const Weg& w) { return v.url("ws", ("[" + w.relay + "]").c_str()); };
  testsupport::XServer anzeige_host, anzeige_viewer;
  ASSERT_FALSE(anzeige_host.display().empty() || anzeige_viewer.display().empty());
  test::TempOrdner wurzel{"telvarin-klingel-netze", {"h", "v"}};
  const auto seite = [&](const std::string& ns, const std::string& udp, const std::string& name,
                         const std::string& display, std::vector<std::string> flags) {
    auto argv = netz.in(ns);
    argv.push_back(SITZUNG_PROGRAMM);
    argv.insert(argv.end(), flags.begin(), flags.end());
    for (const auto* f : {"--zeilen", "--zugangsart", "1", "--geheimnis", "AbCd2345", "--zertifikat"})
      argv.emplace_back(f);
    argv.push_back((wurzel.pfad() / (name + ".pem")).string());
    return std::make_unique<Prozess>(
        argv,
        std::map<std::string, std::string>{
            {"QUANDEL_UDP_ADDR", udp + ":0"}, {"HOME", (wurzel.pfad() / name).string()}, {"DISPLAY", display}},
        true);
  };
  auto host = seite(a, "10.199.1.1", "h", anzeige_host.display(),
                    {"--eigene-id", host_id, "--url", url(wege[0]), "--host", "--wartet", "--sitzungen", "12"});
  ASSERT_TRUE(host->warte_auf("KLINGEL wartet", 30s)) << testing::PrintToString(host->verlauf());

  // Two attackers, each from its own /64, ring every 200 ms from a new number each time.
  std::atomic<bool> aufhoeren{false};
  std::atomic<int> klingeln{0};
  std::vector<std::thread> angreifer;
  for (int n = 1; n <= 2; ++n) {
    angreifer.emplace_back([&, n] {
      test::im_namensraum(b, [&] {
        try {
          test::Client c(url(wege[static_cast<std::size_t>(n)]));
          for (int i = 0; !aufhoeren; ++i) {
            const auto nummer = std::to_string(500'000'000 + n * 1'000'000 + i);
            c.senden(Signal{Signal::Register{nummer}});
            c.senden(Signal{Signal::Klingel{host_id, nummer, "code", basis::json::Value()}});
            ++klingeln;
            std::this_thread::sleep_for(200ms);
          }
        } catch (const std::exception& e) {
          ADD_FAILURE() << "attacker " << n << ": " << e.what();
        }
      });
    });
  }
  const struct Ende {
    std::atomic<bool>& aufhoeren;
    std::vector<std::thread>& faeden;
    ~Ende() {
      aufhoeren = true;
      for (auto& t : faeden) t.join();
    }
  } ende{aufhoeren, angreifer};

  // The host's share for everybody: 8 silent rings, 5 s each.
  const auto anfang = Uhr::now();
  Uhr::time_point erster_stumm;
  for (int i = 0; i < 8; ++i) {
    ASSERT_TRUE(host->warte_auf(stumm, 20000ms * testsupport::zeitfaktor)) << i << "\n"
                                                                           << testing::PrintToString(host->verlauf());
    if (i == 0) erster_stumm = Uhr::now();
  }
  const auto stumm_s = std::chrono::duration<double>(Uhr::now() - anfang).count();
  // The viewer rings once the host waits again, as a person rings a host whose window says so: each
  // silent ring ends the host's attempt, and a ring in the moment it registers anew finds nobody.
  ASSERT_TRUE(host->warte_auf("KLINGEL wartet", 20000ms * testsupport::zeitfaktor))
      << testing::PrintToString(host->verlauf());
  // Each silent ring costs the host 5 s and its registration anew: on a machine slow enough, the
  // first of the eight leaves the minute before the viewer rings, and an attacker's next ring is
  // rightly taken again (the host is then busy with it). The share is no longer used up then.
  if (const auto vergangen = Uhr::now() - erster_stumm; vergangen > 50s)
    GTEST_SKIP() << "the eight silent rings took "
                 << std::chrono::duration_cast<std::chrono::seconds>(vergangen).count()
                 << " s from the first: its minute is over before the viewer rings";

  const auto klingelt = Uhr::now();
  auto viewer = seite(b, "10.199.1.2", "v", anzeige_viewer.display(),
                      {"--eigene-id", "444555666", "--ziel-id", host_id, "--url", url(wege[0]), "--klingelt"});
  const bool zugelassen = viewer->warte_auf("EREIGNIS art=zustand a=4 ", 30000ms * testsupport::zeitfaktor).has_value();
  const auto zugelassen_s = std::chrono::duration<double>(Uhr::now() - klingelt).count();
  EXPECT_TRUE(zugelassen) << viewer->verlauf_text(40) << "----\n"
                          << host->verlauf_text(40) << "---- relay\n"
                          << v.prozess().verlauf_text(40);
  for (const auto& zeile : viewer->verlauf()) EXPECT_EQ(zeile.find("besetzt"), std::string::npos) << zeile;
  std::printf("KLINGEL-NETZE stumme_klingeln=8 in_s=%.1f angreifer_klingeln=%d viewer_zugelassen=%d nach_s=%.1f\n",
              stumm_s, klingeln.load(), zugelassen ? 1 : 0, zugelassen_s);
}
