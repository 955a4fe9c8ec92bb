// Fifty sessions started and ended back to back in one process through the C interface, ended at
// different steps (ringing, admission, connected): nothing crashes, leaks (checked by the
// sanitizer build) or calls back after quandel_trennen returned.
#include "quandel.h"
#include "umfang.hpp"
#include "umgebung.hpp"
#include "vermittlung_prozess.hpp"
#include "warten.hpp"
#include "xvfb.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>

using namespace std::chrono_literals;

namespace {

struct Beobachter {
  testsupport::Ablage ablage;
  std::string code;
  int zustand = 0;
  bool zugang = false;  // state 3 seen
  bool verbunden = false;
  std::atomic<bool> getrennt{false};
  std::atomic<int> spaet{0};

  static void rueckruf(void* kontext, const QuandelEreignis* e) {
    auto& b = *static_cast<Beobachter*>(kontext);
    if (b.getrennt) ++b.spaet;
    b.ablage.merken([&] {
      if (e->art == QUANDEL_EV_EINMALCODE && e->text1 != nullptr) b.code = e->text1;
      if (e->art == QUANDEL_EV_ZUSTAND) {
        b.zustand = e->a;
        if (e->a == 3) b.zugang = true;
        if (e->a == 4) b.verbunden = true;
      }
    });
  }

  template <class P>
  bool warte(P bedingung, std::chrono::milliseconds frist = 10s) {
    return ablage.warten([&] { return bedingung(*this); }, frist);
  }
};

QuandelKonfig konfig(const std::string& id, const std::string& ziel, const std::string& url, bool host,
                     const std::string& geheimnis) {
  QuandelKonfig k{};
  k.eigene_id = id.c_str();
  k.ziel_id = ziel.c_str();
  k.signaling_url = url.c_str();
  k.stun = "";
  k.turn = "";
  k.turn_benutzer = "";
  k.turn_passwort = "";
  k.rolle = host ? 1 : 0;
  k.zugangsart = 1;
  k.geheimnis = geheimnis.c_str();
  k.zugang_datei = "";
  k.zertifikat = "";
  k.bekannte = "";
  k.empfangsordner = "";
  k.modus = -1;
  k.wartet_auf_klingeln = host;
  k.klingelt = !host;
  return k;
}

}  // namespace

TEST(Sitzungsreihe, FuenfzigSitzungenHintereinanderInEinemProzess) {
  REQUIRE_XVFB();  // the hosts capture the screen and take input
  // The hosts' lockout file beside an access file of this test's own, not the user's. The sessions
  // run in this process: the variables hold for this test only, not for those after it.
  const auto zugang =
      std::filesystem::temp_directory_path() / ("telvarin-reihe-" + std::to_string(getpid())) / "zugang.json";
  const testsupport::UmgebungAufZeit umgebung({{"QUANDEL_UDP_ADDR", "127.0.0.1:0"},
                                               {"QUANDEL_ZWISCHENSTAND_S", "0"},
                                               {"QUANDEL_ZUGANG_DATEI", zugang.string()}});
  test::Vermittlung v;
  const auto url = v.url();
  quandel_start();
  // Under the sanitizers a quarter of them: the same turns of endings, at a quarter of the cost.
  const int sitzungen = static_cast<int>(testsupport::umfang(50));
  int verbunden = 0;
  for (int i = 0; i < sitzungen; ++i) {
    SCOPED_TRACE(i);
    const auto host_nr = std::to_string(100000000 + i), viewer_nr = std::to_string(200000000 + i);
    Beobachter host_b, viewer_b;
    const std::string leer;  // konfig keeps pointers into its strings
    const auto hk = konfig(host_nr, leer, url, true, leer);
    QuandelSitzung* host = quandel_verbinden(&hk, Beobachter::rueckruf, &host_b);
    ASSERT_NE(host, nullptr);
    ASSERT_TRUE(host_b.warte([](auto& b) { return b.zustand == 2 && !b.code.empty(); }));
    QuandelSitzung* viewer = nullptr;
    const std::string code = host_b.ablage.lesen([&] { return host_b.code; });
    const auto vk = konfig(viewer_nr, host_nr, url, false, code);
    if (i % 3 != 0) {
      test::warte_bis_angemeldet(url, host_nr);
      viewer = quandel_verbinden(&vk, Beobachter::rueckruf, &viewer_b);
      ASSERT_NE(viewer, nullptr);
      if (i % 3 == 1) {
        EXPECT_TRUE(host_b.warte([](auto& b) { return b.zugang; }));  // mid-admission
      } else {
        EXPECT_TRUE(host_b.warte([](auto& b) { return b.verbunden; }));
        EXPECT_TRUE(viewer_b.warte([](auto& b) { return b.verbunden; }));
        ++verbunden;
      }
    }
    // Ended from either side first, in turn.
    auto erst = i % 2 == 0 ? host : viewer;
    auto& erst_b = i % 2 == 0 ? host_b : viewer_b;
    auto dann = i % 2 == 0 ? viewer : host;
    auto& dann_b = i % 2 == 0 ? viewer_b : host_b;
    if (erst != nullptr) {
      quandel_trennen(erst);
      erst_b.getrennt = true;
    }
    if (dann != nullptr) {
      quandel_trennen(dann);
      dann_b.getrennt = true;
    }
    EXPECT_EQ(host_b.spaet.load(), 0);
    EXPECT_EQ(viewer_b.spaet.load(), 0);
  }
  EXPECT_EQ(verbunden, sitzungen / 3);  // every third, from the third on
}
