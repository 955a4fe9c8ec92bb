// A viewer sends a host four large files into a receive folder on a small file system of the
// test's own (a tmpfs in a private mount namespace): the host takes only what fits with the safety
// margin, and the file system never fills. (This viewer sends one file after another; receptions
// running at once and reserving their space are checked on the folder itself in the core tests.)
// Then the file system fills from outside during a reception: it ends at its first failed write,
// with its reason, instead of taking the rest of the data.
#include "dateihilfen.hpp"
#include "verlaufszeilen.hpp"
#include "umfang.hpp"
#include "prozess.hpp"
#include "vermittlung_prozess.hpp"
#include "xvfb.hpp"

#include <gtest/gtest.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using test::Prozess;
using test::Vermittlung;

namespace {

constexpr auto empfang_frist = 10s;
using testsupport::mib;

// Used share of the file system at the path, 0 to 1.
double belegt(const std::filesystem::path& p) {
  struct statvfs s {};
  if (::statvfs(p.c_str(), &s) != 0 || s.f_blocks == 0) return -1;
  return 1.0 - static_cast<double>(s.f_bavail) / static_cast<double>(s.f_blocks);
}

using testsupport::zeilen_mit;

}  // namespace

TEST(EmpfangPlatz, KleinePlatteLaeuftNieVollUndSchreibfehlerBeendet) {
  REQUIRE_XVFB();
  if (std::system("unshare -rm sh -c 'mount -t tmpfs -o size=1m tmpfs /mnt' >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "kein privater Mount-Namensraum (unshare -rm mit tmpfs) auf dieser Maschine";
  testsupport::XServer anzeige_host, anzeige_viewer;
  ASSERT_FALSE(anzeige_host.display().empty() || anzeige_viewer.display().empty());
  test::TempOrdner wurzel{"telvarin-platz", {"host", "viewer", "empfang", "quelle"}};
  const auto empfang = wurzel / "empfang";
  Vermittlung v;
  const std::map<std::string, std::string> basis{{"QUANDEL_UDP_ADDR", "127.0.0.1:0"}};
  auto env_host = basis, env_viewer = basis;
  env_host["HOME"] = (wurzel / "host").string();
  env_host["DISPLAY"] = anzeige_host.display();
  env_host["QUANDEL_ZUGANG_DATEI"] = (wurzel / "host" / "zugang.json").string();
  env_viewer["HOME"] = (wurzel / "viewer").string();
  env_viewer["DISPLAY"] = anzeige_viewer.display();
  env_viewer["QUANDEL_ZUGANG_DATEI"] = (wurzel / "viewer" / "zugang.json").string();

  // The host's receive folder is a 110 MiB tmpfs that only the host process sees.
  Prozess host({"/usr/bin/unshare", "-rm", "sh", "-c", "mount -t tmpfs -o size=110m tmpfs \"$0\" && exec \"$@\"",
                empfang.string(), SITZUNG_PROGRAMM, "--eigene-id", "111222333", "--url", v.url(), "--host", "--wartet",
                "--zeilen", "--zugangsart", "1", "--empfangsordner", empfang.string()},
               env_host, false, true);
  const auto code_zeile = host.warte_auf("EREIGNIS art=einmalcode", empfang_frist);
  ASSERT_TRUE(code_zeile.has_value());
  const auto a = code_zeile->find("text1=\"") + 7;
  const auto code = code_zeile->substr(a, code_zeile->find('"', a) - a);
  test::warte_bis_angemeldet(v.url(), "111222333");
  // The host's view of its folder, through its own root.
  const auto platte = std::filesystem::path("/proc") / std::to_string(host.pid()) / "root" / empfang.relative_path();
  ASSERT_LT(belegt(platte), 0.01) << platte;

  Prozess viewer({SITZUNG_PROGRAMM, "--eigene-id", "444555666", "--ziel-id", "111222333", "--url", v.url(),
                  "--klingelt", "--zeilen", "--zugangsart", "1", "--geheimnis", code},
                 env_viewer, false, true);
  ASSERT_TRUE(host.warte_auf("EREIGNIS art=zustand a=4 ", 25s));
  ASSERT_TRUE(viewer.warte_auf("EREIGNIS art=zustand a=4 ", empfang_frist));

  // Four files of 40 MiB: each alone fits with the 64 MiB margin, together they would fill it.
  for (int i = 0; i < 4; ++i) {
    const auto quelle = wurzel / "quelle" / ("f" + std::to_string(i) + ".bin");
    test::zufallsdatei(quelle, 40 * mib, static_cast<std::uint64_t>(i + 1));
    ASSERT_TRUE(viewer.eingeben("datei " + quelle.string() + "\n"));
  }
  double hoechstens = 0;
  const auto ende = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < ende &&
         zeilen_mit(host, "DATEI empfangen ") + zeilen_mit(host, "DATEI abgelehnt ") < 4) {
    hoechstens = std::max(hoechstens, belegt(platte));
    host.lesen_fuer(50ms);
  }
  EXPECT_EQ(zeilen_mit(host, "DATEI empfangen "), 1u);
  EXPECT_EQ(zeilen_mit(host, "DATEI abgelehnt grund=kein_platz"), 3u);
  EXPECT_LT(hoechstens, 0.5);
  std::cout << "ANGRIFF-PLATTE angenommen=" << zeilen_mit(host, "DATEI empfangen ")
            << " von=4 hoechste_belegung=" << hoechstens << "\n";

  // A fifth file starts; then the file system fills from outside: the reception ends with its
  // reason at the first failed write instead of taking data to the end.
  for (const auto& e : std::filesystem::directory_iterator(platte)) std::filesystem::remove(e.path());
  const auto quelle = wurzel / "quelle" / "f4.bin";
  test::zufallsdatei(quelle, 44 * mib, 9);
  ASSERT_TRUE(viewer.eingeben("datei " + quelle.string() + "\n"));
  ASSERT_TRUE(host.warte_auf("EREIGNIS art=datei a=0 ", empfang_frist));
  {
    std::ofstream fueller(platte / "fueller", std::ios::binary);
    const std::string block(mib, 'f');
    for (int i = 0; i < 120 && fueller.write(block.data(), static_cast<std::streamsize>(block.size())); ++i) {
    }
  }
  const auto abbruch = host.warte_auf("DATEI abgebrochen grund=", empfang_frist);
  ASSERT_TRUE(abbruch.has_value());
  EXPECT_NE(abbruch->find("grund=schreibfehler"), std::string::npos) << *abbruch;
  const auto bytes_pos = abbruch->find(" bytes=");
  ASSERT_NE(bytes_pos, std::string::npos) << *abbruch;
  const auto genommen = std::stoull(abbruch->substr(bytes_pos + 7));
  EXPECT_LT(genommen, 44 * mib) << *abbruch;
  std::cout << "ANGRIFF-SCHREIBFEHLER genommen_nach_fehler_bis_mib=" << genommen / mib << " von=44\n";
  EXPECT_TRUE(viewer.warte_auf("EREIGNIS art=datei a=4 ", empfang_frist));
}
