// Silent rings from rotating caller numbers must not make a waiting host refuse everybody. Two
// network namespaces of the test's own, joined by a veth pair: the relay and a real host (a session
// driver on an X server of its own) in one, in the other two attackers, each from an IPv6 /64 of
// its own, that register a new number for every ring and never answer, and a real viewer from a
// third /64. Once the attackers' silent rings have used up the host's share for everybody (8 a
// minute), the real viewer still rings through and is admitted; the attackers' rings are refused
// at once.
// Besides: strangers ringing from a new /24 each time do not keep viewers out, and a viewer that
// restarts at once is admitted again at once.
#include "dateihilfen.hpp"
#include "sitzungskennungen.hpp"
#include "netzpaar.hpp"
#include "prozess.hpp"
#include "umfang.hpp"
#include "vermittlung_prozess.hpp"
#include "xvfb.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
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

const std::string vorrang_verbunden = "EREIGNIS art=zustand a=4 ";

double vorrang_sekunden_seit(Uhr::time_point t) { return std::chrono::duration<double>(Uhr::now() - t).count(); }

// A session driver (under vorsatz, a namespace's "ip netns exec NS") with the role's flags, one code
// and a certificate of its own, so that it proves its number at the relay; its home, access file and
// certificate in ordner/name.
std::unique_ptr<test::Prozess> vorrang_sitzung(std::vector<std::string> vorsatz, std::vector<std::string> rolle,
                                               const std::filesystem::path& ordner, const std::string& name) {
  const auto heim = ordner / name;
  std::filesystem::create_directories(heim);
  vorsatz.push_back(SITZUNG_PROGRAMM);
  vorsatz.insert(vorsatz.end(), rolle.begin(), rolle.end());
  for (const auto* f : {"--zeilen", "--zugangsart", "1", "--geheimnis", "AbCd2345", "--zertifikat"})
    vorsatz.emplace_back(f);
  vorsatz.push_back((heim / "geraet.pem").string());
  return std::make_unique<test::Prozess>(
      vorsatz,
      std::map<std::string, std::string>{{"QUANDEL_UDP_ADDR", "127.0.0.1:0"},
                                         {"HOME", heim.string()},
                                         {"QUANDEL_ZUGANG_DATEI", (heim / "zugang.json").string()},
                                         {"XDG_SESSION_TYPE", "x11"},
                                         {"WAYLAND_DISPLAY", ""}},
      true);
}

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
                         const std::string& display, const std::vector<std::string>& flags) {
    return test::sitzung_im_netz(netz, ns, udp, wurzel.pfad(), name, display, flags);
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

// Strangers ring five times a second, each time under a new number from a new /24 (loopback
// addresses 127.N.M.1 in a network namespace of the test's own, where each connection's source is
// the address it dialled), and never answer. Five viewers ring one after the other meanwhile: at
// least four are admitted, each within seconds. (Before, every stranger's ring held the host for
// 5 s and the viewers heard "besetzt".)
TEST(KlingelNetze, StummeKlingelnAusFrischenNetzenHaltenEchteViewerNichtAuf) {
  REQUIRE_XVFB();
  if (::geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
  test::Netzpaar netz("tvv" + std::to_string(::getpid()));
  if (!netz.ok()) GTEST_SKIP() << "no network namespaces on this machine";
  const auto ns = netz.a();
  // Without a preferred source on the loopback route, a connection to 127.N.M.1 comes from there.
  ASSERT_EQ(test::ausfuehren({test::ip_programm, "-n", ns, "route", "replace", "local", "127.0.0.0/8", "dev", "lo",
                              "table", "local"}),
            0);
  test::Vermittlung v({}, "0.0.0.0", netz.in(ns));
  const auto url = v.url("ws", "127.0.0.1");
  test::TempOrdner wurzel{"telvarin-klingel-vorrang", {}};
  const auto starten = [&](std::vector<std::string> rolle, const std::string& name) {
    return vorrang_sitzung(netz.in(ns), std::move(rolle), wurzel.pfad(), name);
  };
  auto host =
      starten({"--eigene-id", testsupport::host_id, "--url", url, "--host", "--wartet", "--sitzungen", "60"}, "h");
  ASSERT_TRUE(host->warte_auf("KLINGEL wartet", 30s)) << testing::PrintToString(host->verlauf());

  std::atomic<bool> aufhoeren{false};
  std::atomic<int> klingeln{0};
  std::thread angreifer([&] {
    test::im_namensraum(ns, [&] {
      std::vector<std::unique_ptr<test::Client>> stumme;  // registered and silent while the test runs
      try {
        for (int i = 0; !aufhoeren; ++i) {
          const auto adresse = "127." + std::to_string(10 + i / 200) + "." + std::to_string(i % 200) + ".1";
          const auto nummer = std::to_string(700'000'000 + i);
          auto c = std::make_unique<test::Client>(v.url("ws", adresse.c_str()));
          c->senden(Signal{Signal::Register{nummer}});
          c->senden(Signal{Signal::Klingel{testsupport::host_id, nummer, "code", basis::json::Value()}});
          stumme.push_back(std::move(c));
          ++klingeln;
          std::this_thread::sleep_for(200ms);
        }
      } catch (const std::exception& e) {
        ADD_FAILURE() << "attacker: " << e.what();
      }
    });
  });
  const struct Ende {
    std::atomic<bool>& aufhoeren;
    std::thread& faden;
    ~Ende() {
      aufhoeren = true;
      faden.join();
    }
  } ende{aufhoeren, angreifer};
  ASSERT_TRUE(host->warte_auf("KLINGEL von=7", 10s * testsupport::zeitfaktor))
      << testing::PrintToString(host->verlauf());

  int zugelassen = 0;
  std::string zeiten, verpasst;
  for (int n = 0; n < 5; ++n) {
    const auto name = "v" + std::to_string(n);
    const auto klingelt = Uhr::now();
    auto viewer = starten(
        {"--eigene-id", "44455566" + std::to_string(n), "--ziel-id", testsupport::host_id, "--url", url, "--klingelt"},
        name);
    const bool da = viewer->warte_auf(vorrang_verbunden, 15s * testsupport::zeitfaktor).has_value();
    zeiten += fmt::format(" {:.1f}", vorrang_sekunden_seit(klingelt));
    if (da)
      ++zugelassen;
    else
      verpasst += name + " not admitted\n" + viewer->verlauf_text(30) + "\n";
    viewer->signal(SIGTERM);
    EXPECT_TRUE(viewer->warten(10s).has_value());
  }
  EXPECT_GE(zugelassen, 4) << verpasst << host->verlauf_text(60);
  std::printf("KLINGEL-VORRANG stumme_klingeln=%d viewer_zugelassen=%d/5 nach_s=%s\n", klingeln.load(), zugelassen,
              zeiten.c_str());
}

// A connected viewer ends (killed, or with TERM) and is started again at once under its number and
// certificate: its new ring ends the host's session with the old process (which the host would
// otherwise wait for during its grace) and it is admitted within 2 s of ringing. A stranger that
// rings meanwhile under a number of its own ends nothing: the viewer stays connected.
TEST(KlingelNetze, NeugestarteterViewerWirdSofortWiederZugelassen) {
  REQUIRE_XVFB();
  test::TempOrdner wurzel{"telvarin-neustart-viewer", {}};
  test::Vermittlung v;
  const auto url = v.url();
  auto host =
      vorrang_sitzung({}, {"--eigene-id", testsupport::host_id, "--url", url, "--host", "--wartet", "--sitzungen", "4"},
                      wurzel.pfad(), "h");
  ASSERT_TRUE(host->warte_auf("KLINGEL wartet", 30s)) << testing::PrintToString(host->verlauf());
  test::warte_bis_angemeldet(url, testsupport::host_id);
  const auto viewer_starten = [&] {
    return vorrang_sitzung(
        {}, {"--eigene-id", testsupport::viewer_id, "--ziel-id", testsupport::host_id, "--url", url, "--klingelt"},
        wurzel.pfad(), "v");
  };
  auto viewer = viewer_starten();
  ASSERT_TRUE(viewer->warte_auf(vorrang_verbunden, 20s * testsupport::zeitfaktor)) << viewer->verlauf_text(30);

  // The stranger: heard as busy, the session goes on.
  {
    test::Client fremd(url);
    test::anmelden(fremd, "999888777");
    fremd.senden(Signal{Signal::Klingel{testsupport::host_id, testsupport::viewer_id, "code", basis::json::Value()}});
    const auto antwort = fremd.lesen_signal();
    const auto* f = std::get_if<Signal::Fehler>(&antwort.wert);
    ASSERT_NE(f, nullptr) << quandel::signal::schreiben(antwort);
    EXPECT_EQ(f->grund, "besetzt");
    EXPECT_FALSE(viewer->warte_auf("EREIGNIS art=zustand a=6 ", 1s)) << viewer->verlauf_text(20);
  }

  struct Fall {
    const char* name;
    int signal;
  };
  for (const auto& f : {Fall{"killed", SIGKILL}, Fall{"ended with TERM", SIGTERM}}) {
    SCOPED_TRACE(f.name);
    viewer->signal(f.signal);
    ASSERT_TRUE(viewer->warten(10s).has_value());
    viewer = viewer_starten();
    ASSERT_TRUE(viewer->warte_auf("KLINGEL an=", 20s * testsupport::zeitfaktor)) << viewer->verlauf_text(30);
    const auto klingelt = Uhr::now();
    const bool da = viewer->warte_auf(vorrang_verbunden, 10s * testsupport::zeitfaktor).has_value();
    const auto nach_s = vorrang_sekunden_seit(klingelt);
    ASSERT_TRUE(da) << viewer->verlauf_text(30) << "---- host\n" << host->verlauf_text(40);
    EXPECT_LT(nach_s, 2.0 * testsupport::zeitfaktor);
    std::printf("KLINGEL-NEUSTART %s zugelassen_nach_s=%.2f\n", f.name, nach_s);
  }
}
