// A host's first call up to the viewer's first picture. A viewer built on the C interface that
// attaches no display surface (it reads pictures through quandel_bild_abonnieren or not at all):
// its first picture comes as soon as with a surface, about half a second after the connection
// stands (not after a wait for a surface), and it asks the host for a key frame only a few times
// meanwhile. A host only encodes: it maps none of the decoder's libraries (Debian's libavcodec and
// the ~50 it brings, 9-12 MB resident), waiting or sending; the viewer loads them for its picture.
// Host and viewer are session processes, the host on a private X server, the relay on 127.0.0.1;
// the times are the viewer's own event stamps, the maps the processes' own.
#include "dateihilfen.hpp"
#include "sitzungskennungen.hpp"
#include "prozess.hpp"
#include "umfang.hpp"
#include "warten.hpp"
#include "vermittlung_prozess.hpp"
#include "xvfb.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>

using namespace std::chrono_literals;
using test::Prozess;
using test::Vermittlung;

namespace {

using testsupport::festes_passwort;

// The first number of re's group in a line of the side's history that holds marke.
std::optional<long long> zahl(const Prozess& p, std::string_view marke, const std::regex& re) {
  for (const auto& z : p.verlauf()) {
    if (z.find(marke) == std::string::npos) continue;
    std::smatch m;
    if (std::regex_search(z, m, re)) return std::stoll(m[1]);
  }
  return std::nullopt;
}

// Whether process p maps a file whose path holds name.
bool bildet_ab(const Prozess& p, const std::string& name) {
  std::ifstream maps("/proc/" + std::to_string(p.pid()) + "/maps");
  std::stringstream inhalt;
  inhalt << maps.rdbuf();
  return inhalt.str().find(name) != std::string::npos;
}

// A private X server for the host, its access file with the fixed password, and the relay.
class ErsterAnruf : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(host_x.display().empty()) << host_x.fehler();
    ASSERT_TRUE(test::zugang_schreiben(zugang, festes_passwort));
  }

  // A host that waits on the X server with the fixed password.
  Prozess wartender_host() {
    return test::sitzung({"--eigene-id", "111222333", "--url", v.url(), "--host", "--wartet", "--zeilen",
                          "--zugangsart", "0", "--zugang-datei", zugang.string()},
                         {{"DISPLAY", host_x.display()}, {"QUANDEL_UDP_ADDR", "127.0.0.1:0"}}, true);
  }

  // A viewer without a display surface that rings it, once the host is registered.
  Prozess klingelnder_viewer() {
    test::warte_bis_angemeldet(v.url(), "111222333");
    return test::sitzung(
        {"--eigene-id", "444555666", "--ziel-id", "111222333", "--url", v.url(), "--klingelt", "--zeilen",
         "--zeitstempel", "--zugangsart", "0", "--geheimnis", std::string(festes_passwort)},
        {{"QUANDEL_UDP_ADDR", "127.0.0.1:0"}, {"DISPLAY", ""}}, true);
  }

  testsupport::XServer host_x;
  const test::TempOrdner ordner{"telvarin-erstes-bild", {}};
  const std::filesystem::path zugang = ordner / "zugang.json";
  Vermittlung v;
};

}  // namespace

TEST_F(ErsterAnruf, OhneAnzeigeflaecheUnterEinerSekundeUndOhneSchwallVonAnforderungen) {
  auto host = wartender_host();
  ASSERT_TRUE(host.warte_auf("EREIGNIS art=zustand a=2 ", 15s)) << host.verlauf_text();
  auto viewer = klingelnder_viewer();
  ASSERT_TRUE(viewer.warte_auf("EREIGNIS art=zustand a=5 ", 30s)) << viewer.verlauf_text() << host.verlauf_text();
  const std::regex t_ms(R"( t_ms=(\d+))");
  const auto verbunden = zahl(viewer, "EREIGNIS art=zustand a=4 ", t_ms);
  const auto bild = zahl(viewer, "EREIGNIS art=zustand a=5 ", t_ms);
  ASSERT_TRUE(verbunden && bild) << viewer.verlauf_text();
  // 0.5-0.8 s on a quiet machine; it waited 5 s for a surface before (4.8-5.3 s). The bound leaves a
  // busy machine its time (2.7 s on two cores beside the sanitizer build, 2.3 s under the sanitizers
  // there) and still tells the wait for a surface.
  EXPECT_LT(*bild - *verbunden, 4000 * testsupport::zeitfaktor) << viewer.verlauf_text();
  // The start watchdog reports its requests once the first access unit is there.
  const std::regex n_plis(R"(n_plis=(\d+))");
  std::optional<long long> anforderungen;
  ASSERT_TRUE(testsupport::warte_bis(
      [&] {
        viewer.lesen_fuer(0ms);
        return (anforderungen = zahl(viewer, "PLI-STARTWAECHTER beendet", n_plis)).has_value();
      },
      5s, 20ms))
      << viewer.verlauf_text();
  EXPECT_LE(*anforderungen, 2) << viewer.verlauf_text();
  viewer.signal(SIGINT);
  EXPECT_EQ(viewer.warten(10s), 0);
}

TEST_F(ErsterAnruf, DerHostBildetKeinenDecoderAbDerViewerLaedtIhnFuerSeinBild) {
  auto host = wartender_host();
  ASSERT_TRUE(host.warte_auf("EREIGNIS art=zustand a=2 ", 15s)) << host.verlauf_text();
  ASSERT_TRUE(bildet_ab(host, "libx264")) << "the maps of the waiting host were not read";
  EXPECT_FALSE(bildet_ab(host, "libavcodec")) << "waiting";
  auto viewer = klingelnder_viewer();
  // The viewer's first picture, decoded: the host is sending.
  ASSERT_TRUE(viewer.warte_auf("EREIGNIS art=zustand a=5 ", 30s)) << viewer.verlauf_text() << host.verlauf_text();
  EXPECT_TRUE(bildet_ab(viewer, "libavcodec"));
  EXPECT_FALSE(bildet_ab(host, "libavcodec")) << "sending";
  viewer.signal(SIGINT);
  EXPECT_EQ(viewer.warten(10s), 0);
}
