// One party with an IPv6 /48 against the real relay, a real waiting host and a real viewer (session
// drivers on X servers of their own), in two network namespaces of the test's own: the attacker
// speaks from 48 /64s of fd00:2::/48, the office of the host's viewer from fd00:3::/48. The
// attacker holds no more slots than its /48's share however many /64s it uses, and its silent
// rings, each from a fresh number and a fresh /64, cost the host no more than one network's
// share: a good client of another network registers, and the viewer is admitted.
#include "anteil_client.hpp"
#include "dateihilfen.hpp"
#include "netzpaar.hpp"
#include "prozess.hpp"
#include "sitzungskennungen.hpp"
#include "umfang.hpp"
#include "vermittlung_prozess.hpp"
#include "xvfb.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using quandel::signal::Signal;

namespace {

// The attacker's /64s: six in each of eight /56s of fd00:2::/48.
std::vector<std::string> slash48_quellen() {
  std::vector<std::string> q;
  for (int n56 = 1; n56 <= 8; ++n56)
    for (int n64 = 0; n64 < 6; ++n64) {
      char adresse[64];
      std::snprintf(adresse, sizeof adresse, "fd00:2:0:%02x%02x::1", n56, n64);
      q.emplace_back(adresse);
    }
  return q;
}

// A silent ring as the host's screen shows it: its own event (the session's end repeats the reason
// in the text of another and is not counted again), when it came and whom the host had taken.
struct StummesKlingeln {
  long long t_ms;
  std::string von;
};

std::string zitat_nach(const std::string& zeile, std::string_view vor) {
  const auto a = zeile.find(vor);
  if (a == std::string::npos) return {};
  const auto b = zeile.find('"', a + vor.size());
  return zeile.substr(a + vor.size(), b == std::string::npos ? std::string::npos : b - a - vor.size());
}

std::vector<StummesKlingeln> stumme_klingeln(const std::vector<std::string>& verlauf) {
  std::vector<StummesKlingeln> stumme;
  std::string von;  // the host takes one caller at a time: its silent ring is the one it took last
  for (const auto& z : verlauf) {
    if (z.starts_with("EREIGNIS art=klingel ")) von = zitat_nach(z, "text1=\"");
    const auto t = z.find(" t_ms=");
    if (z.starts_with("EREIGNIS art=fehler a=0 b=0 c=0 d=0 text1=\"klingel_stumm\"") && t != std::string::npos)
      stumme.push_back({std::stoll(z.substr(t + 6)), von});
  }
  return stumme;
}

// The most of them in any one minute.
std::size_t hoechstens_je_minute(const std::vector<StummesKlingeln>& stumme) {
  std::size_t meiste = 0;
  for (std::size_t a = 0, b = 0; b < stumme.size(); ++b) {
    while (stumme[b].t_ms - stumme[a].t_ms >= 60'000) ++a;
    meiste = std::max(meiste, b - a + 1);
  }
  return meiste;
}

}  // namespace

// Each network holds at most 2 connections, so a /56 8 and a /48 32, of 48. The attacker opens two
// connections from each of its 48 /64s and registers them: 32 stay (a /64 past 2, a /56 past 8
// refused), and a client of another /48 still registers. Then it rings the waiting host five times
// a second, each time from the next /64 under a new number, and never answers: the relay names
// all its rings as one network, so the host takes no more than its share of them in its minute
// and refuses the rest at once. A viewer of the office rings meanwhile and is admitted.
TEST(VermittlungSlash48, EinSlash48BleibtInSeinemAnteil) {
  REQUIRE_XVFB();
  if (::geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
  test::Netzpaar netz("tvs" + std::to_string(::getpid()));
  if (!netz.ok()) GTEST_SKIP() << "no network namespaces on this machine";
  const auto quellen = slash48_quellen();
  ASSERT_TRUE(netz.ipv6(quellen));
  test::Vermittlung v({"--max-verbindungen", "48", "--max-je-adresse", "2", "--anmelde-ms", "30000"},
                      "::", netz.in(netz.a()));
  const std::string relais = "fd00:1::1";
  const auto url = v.url("ws", ("[" + relais + "]").c_str());

  // The slots: 96 tries from the /48, 32 held.
  std::vector<std::unique_ptr<test::AnteilClient>> gehalten;
  int versucht = 0;
  bool gut_hinein = false;
  test::im_namensraum(netz.b(), [&] {
    for (const auto& q : quellen) {
      for (int j = 0; j < 2; ++j) {
        auto c = std::make_unique<test::AnteilClient>(q, relais, v.port());
        if (c->anmelden(std::to_string(700'000'000 + 10 * versucht++))) gehalten.push_back(std::move(c));
      }
    }
    test::AnteilClient gut("fd00:3::1", relais, v.port());
    gut_hinein = gut.anmelden("800000001");
  });
  EXPECT_EQ(gehalten.size(), 32u) << "of " << versucht;
  EXPECT_TRUE(gut_hinein);
  // The refusal names the network that is full with its own share: the first /56's 8.
  EXPECT_TRUE(v.prozess().warte_auf("abgewiesen: schon 8 Verbindungen aus fd00:2:0:100::/56", 10s))
      << v.prozess().verlauf_text(20);
  const auto gehalten_n = gehalten.size();
  gehalten.clear();

  // The host waits in namespace a (the relay's), the viewer rings from namespace b (fd00:3::1).
  testsupport::XServer anzeige_host, anzeige_viewer;
  ASSERT_FALSE(anzeige_host.display().empty() || anzeige_viewer.display().empty());
  test::TempOrdner wurzel{"telvarin-slash48", {"h", "v"}};
  const auto seite = [&](const std::string& ns, const std::string& udp, const std::string& name,
                         const std::string& display, const std::vector<std::string>& flags) {
    return test::sitzung_im_netz(netz, ns, udp, wurzel.pfad(), name, display, flags);
  };
  auto host = seite(
      netz.a(), "10.199.1.1", "h", anzeige_host.display(),
      {"--eigene-id", testsupport::host_id, "--url", url, "--host", "--wartet", "--sitzungen", "30", "--zeitstempel"});
  ASSERT_TRUE(host->warte_auf("KLINGEL wartet", 30s * testsupport::zeitfaktor)) << host->verlauf_text(30);

  std::atomic<int> klingeln{0};
  // Stopped and joined when the test leaves, however it leaves.
  const std::jthread angreifer([&](const std::stop_token& halt) {
    test::im_namensraum(netz.b(), [&] {
      std::deque<std::unique_ptr<test::AnteilClient>> offen;  // each rings, stays silent 3 s, goes
      for (int i = 0; !halt.stop_requested(); ++i) {
        const auto nummer = std::to_string(710'000'000 + i);
        auto c = std::make_unique<test::AnteilClient>(quellen[static_cast<std::size_t>(i) % quellen.size()], relais,
                                                      v.port());
        if (c->offen() && c->senden(Signal{Signal::Register{nummer}}) &&
            c->senden(Signal{Signal::Klingel{testsupport::host_id, nummer, "code", basis::json::Value()}}))
          ++klingeln;
        offen.push_back(std::move(c));
        if (offen.size() > 15) offen.pop_front();
        std::this_thread::sleep_for(200ms);
      }
    });
  });

  // Long enough for the host's share of the /48 to be used up and more rings refused.
  host->lesen_fuer(15s);
  const auto klingelt = std::chrono::steady_clock::now();
  auto viewer =
      seite(netz.b(), "10.199.1.2", "v", anzeige_viewer.display(),
            {"--eigene-id", testsupport::viewer_id, "--ziel-id", testsupport::host_id, "--url", url, "--klingelt"});
  const bool zugelassen = viewer->warte_auf("EREIGNIS art=zustand a=4 ", 30s * testsupport::zeitfaktor).has_value();
  const auto nach_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - klingelt).count();
  host->lesen_fuer(200ms);
  const auto stumme = stumme_klingeln(host->verlauf());
  std::vector<StummesKlingeln> vom_angreifer;
  std::copy_if(stumme.begin(), stumme.end(), std::back_inserter(vom_angreifer),
               [](const StummesKlingeln& k) { return k.von.starts_with("71"); });
  EXPECT_TRUE(zugelassen) << viewer->verlauf_text(40) << "---- host\n"
                          << host->verlauf_text(40) << "---- relay\n"
                          << v.prozess().verlauf_text(40);
  // One network's share: 4 silent rings in a minute (KlingelBuch::je_netz), the ring in progress
  // counted with them, so that a fifth is not taken while the fourth is still silent. The host took
  // the first ones as fast as they went silent; then it refuses the /48's rings however they come.
  EXPECT_LE(hoechstens_je_minute(vom_angreifer), 4u) << "of " << klingeln.load() << " rings\n"
                                                     << host->verlauf_text(80);
  EXPECT_GE(vom_angreifer.size(), 1u) << host->verlauf_text(80);
  EXPECT_GE(klingeln.load(), 30);
  std::printf(
      "SLASH48 plaetze_versucht=%d gehalten=%zu gut_hinein=%d klingeln=%d stumm_genommen=%zu "
      "stumm_vom_angreifer=%zu je_minute=%zu viewer_zugelassen=%d nach_s=%.1f\n",
      versucht, gehalten_n, gut_hinein ? 1 : 0, klingeln.load(), stumme.size(), vom_angreifer.size(),
      hoechstens_je_minute(vom_angreifer), zugelassen ? 1 : 0, nach_s);
}
