// A host only encodes: it maps none of the decoder's libraries (Debian's libavcodec and the ~50 it
// brings, 9-12 MB resident), waiting or sending. A viewer loads them when its decoder is made and
// shows the host's picture with them. Host and viewer are session processes, the host on a private
// X server, the relay on 127.0.0.1; the maps are the processes' own.
#include "dateihilfen.hpp"
#include "prozess.hpp"
#include "sitzungskennungen.hpp"
#include "vermittlung_prozess.hpp"
#include "xvfb.hpp"

#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <sstream>
#include <string>

using namespace std::chrono_literals;
using test::Prozess;
using test::Vermittlung;

namespace {

using testsupport::festes_passwort;

// Whether process p maps a file whose path holds name.
bool bildet_ab(const Prozess& p, const std::string& name) {
  std::ifstream maps("/proc/" + std::to_string(p.pid()) + "/maps");
  std::stringstream inhalt;
  inhalt << maps.rdbuf();
  return inhalt.str().find(name) != std::string::npos;
}

}  // namespace

TEST(Bibliotheken, DerHostBildetKeinenDecoderAbDerViewerLaedtIhnFuerSeinBild) {
  testsupport::XServer host_x;
  ASSERT_FALSE(host_x.display().empty()) << host_x.fehler();
  const test::TempOrdner ordner{"telvarin-bibliotheken", {}};
  const auto zugang = ordner / "zugang.json";
  ASSERT_TRUE(test::zugang_schreiben(zugang, festes_passwort));

  Vermittlung v;
  auto host = test::sitzung({"--eigene-id", "111222333", "--url", v.url(), "--host", "--wartet", "--zeilen",
                             "--zugangsart", "0", "--zugang-datei", zugang.string()},
                            {{"DISPLAY", host_x.display()}, {"QUANDEL_UDP_ADDR", "127.0.0.1:0"}}, true);
  ASSERT_TRUE(host.warte_auf("EREIGNIS art=zustand a=2 ", 15s)) << host.verlauf_text();
  ASSERT_TRUE(bildet_ab(host, "libx264")) << "the maps of the waiting host were not read";
  EXPECT_FALSE(bildet_ab(host, "libavcodec")) << "waiting";
  test::warte_bis_angemeldet(v.url(), "111222333");
  auto viewer = test::sitzung({"--eigene-id", "444555666", "--ziel-id", "111222333", "--url", v.url(), "--klingelt",
                               "--zeilen", "--zugangsart", "0", "--geheimnis", std::string(festes_passwort)},
                              {{"QUANDEL_UDP_ADDR", "127.0.0.1:0"}, {"DISPLAY", ""}}, true);
  // The viewer's first picture, decoded: the host is sending.
  ASSERT_TRUE(viewer.warte_auf("EREIGNIS art=zustand a=5 ", 30s)) << viewer.verlauf_text() << host.verlauf_text();
  EXPECT_TRUE(bildet_ab(viewer, "libavcodec"));
  EXPECT_FALSE(bildet_ab(host, "libavcodec")) << "sending";
  viewer.signal(SIGINT);
  EXPECT_EQ(viewer.warten(10s), 0);
}
