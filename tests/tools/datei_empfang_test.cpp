// A file the host sends reaches the viewer, and the viewer's user sees it come: the application as
// viewer on one private X server, a host session (tools/sitzung) on another, the relay on
// 127.0.0.1. The viewer's transfers list opens by itself for each file, a window on the viewer's
// screen, and shows the file running and then received (the list writes what its rows show while it
// is shown); the file in the viewer's receive folder has the source's SHA-256, with nothing partial
// left beside it. Opened so, the list leaves the keyboard to the session: what the viewer's user
// types while it shows reaches the host's desktop, and the list stays; it closes by itself after the
// file. On sway (the application as a Wayland client, as a sway session starts it) the list opens
// whole on the screen beside the session window, which keeps the keyboard.
#include "anwendungsviewer.hpp"
#include "bildschirmfoto.hpp"
#include "dateihilfen.hpp"
#include "prozess.hpp"
#include "sitzungskennungen.hpp"
#include "sway_desktop.hpp"
#include "tastenaufzeichnung.hpp"
#include "vermittlung_prozess.hpp"
#include "warten.hpp"
#include "xvfb.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace std::chrono_literals;
using test::Aufzeichner;
using test::Druck;
using test::programm;
using test::Prozess;
using test::taste;
using test::Vermittlung;
using test::xdotool;

namespace {

using testsupport::host_id;

// The host session on its X display, waiting with the fixed password of the folder's access file;
// it sends the files the test names on its standard input.
Prozess wartender_host(const Vermittlung& v, const std::string& display, const test::TempOrdner& ordner) {
  return test::sitzung({"--eigene-id", host_id, "--url", v.url(), "--host", "--wartet", "--zeilen", "--zugangsart", "2",
                        "--zugang-datei", (ordner / "zugang.json").string()},
                       {{"DISPLAY", display}, {"QUANDEL_UDP_ADDR", "127.0.0.1:0"}}, true, true);
}

// The visible windows on the display whose title is the transfers list's ("Übertragungen", matched
// without its first letter: xdotool's pattern goes by bytes), as xdotool finds them.
std::size_t sichtbare_listen(const std::string& display) {
  Prozess p({programm("xdotool"), "search", "--onlyvisible", "--name", "^.+bertragungen$"}, {{"DISPLAY", display}});
  while (p.zeile(5s)) {
  }
  p.warten(5s);
  return p.verlauf().size();
}

// The lines the viewer's transfers list wrote for the file, in order.
std::vector<std::string> listenzeilen(Prozess& viewer, const std::string& name) {
  viewer.lesen_fuer(0ms);
  std::vector<std::string> z;
  for (const auto& l : viewer.verlauf())
    if (l.starts_with("UEBERTRAGUNGSLISTE ") && l.ends_with(" name=" + name)) z.push_back(l);
  return z;
}

// Whether the list's last line for the file shows it received.
bool zeigt_empfangen(Prozess& viewer, const std::string& name) {
  const auto z = listenzeilen(viewer, name);
  return !z.empty() && z.back().find(" stand=empfangen ") != std::string::npos;
}

// The changes between two screenshots below the session window's toolbar and above its footer
// (whose clock ticks): the box they fill, or none.
std::optional<std::pair<int, int>> geaenderte_spalten(const test::Foto& vorher, const test::Foto& jetzt) {
  if (vorher.w != jetzt.w || vorher.h != jetzt.h || vorher.w == 0) return std::nullopt;
  int links = vorher.w, rechts = -1;
  for (int y = 60; y < vorher.h - 40; ++y)
    for (int x = 0; x < vorher.w; ++x) {
      const auto& a = vorher.at(x, y);
      const auto& b = jetzt.at(x, y);
      if (std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]) > 48) {
        links = std::min(links, x);
        rechts = std::max(rechts, x);
      }
    }
  if (rechts < 0) return std::nullopt;
  return std::pair{links, rechts};
}

}  // namespace

TEST(DateiEmpfang, DerViewerSiehtDieDateiDesHostsInSeinerListeAnkommen) {
#ifndef TELVARIN_PROGRAMM
  GTEST_SKIP() << "ohne die Anwendung gebaut";
#else
  for (const char* p : {"xdotool", "xev", "stdbuf"})
    if (programm(p).empty()) GTEST_SKIP() << p << " fehlt (scripts/install-deps)";
  testsupport::XServer host_x, viewer_x;
  ASSERT_FALSE(host_x.display().empty()) << host_x.fehler();
  ASSERT_FALSE(viewer_x.display().empty()) << viewer_x.fehler();
  const test::TempOrdner ordner{"telvarin-dateiempfang",
                                {"home/.config/Telvarin", "home/.config/telvarin", "run", "quelle"}};
  ASSERT_TRUE(test::anwendung_vorbereiten(ordner));
  // Large enough that their progress is reported on the way (the core reports every few MiB); the
  // first one still runs while the viewer's user types (loopback carries some 100 MiB/s).
  const std::vector<std::filesystem::path> quellen{ordner / "quelle" / "bericht vom host.bin",
                                                   ordner / "quelle" / "zweiter.bin"};
  const std::vector<std::size_t> groessen{192u << 20, 24u << 20};
  for (std::size_t i = 0; i < quellen.size(); ++i) test::zufallsdatei(quellen[i], groessen[i], 52 + i);

  Vermittlung v;
  // The host's desktop, as an X client covering it receives its keys.
  Aufzeichner host_xev(host_x.display(), false);
  ASSERT_TRUE(host_xev.bereit());
  auto host = wartender_host(v, host_x.display(), ordner);
  ASSERT_TRUE(host.warte_auf("EREIGNIS art=zustand a=2 ", 15s)) << host.verlauf_text();
  test::warte_bis_angemeldet(v.url(), host_id);

  test::anwendung_einrichten(ordner.pfad(), v.url());
  auto umgebung = test::anwendung_als_viewer(ordner.pfad(), v.url());
  umgebung.insert({{"DISPLAY", viewer_x.display()}, {"QT_QPA_PLATFORM", "xcb"}});
  Prozess viewer({TELVARIN_PROGRAMM}, umgebung, true);
  ASSERT_TRUE(viewer.warte_auf("EINGABE fenster=", 45s)) << viewer.verlauf_text() << host.verlauf_text();
  ASSERT_TRUE(host.warte_auf("DATEN bereit", 20s)) << host.verlauf_text();
  // Nothing of the list shows before a transfer.
  EXPECT_EQ(sichtbare_listen(viewer_x.display()), 0u);
  // One click into the picture: the session window has the keyboard, and a key reaches the host.
  const auto mitte = test::fenstermitte(viewer_x.display());
  ASSERT_TRUE(mitte);
  ASSERT_EQ(xdotool(viewer_x.display(),
                    {"mousemove", std::to_string(mitte->first), std::to_string(mitte->second), "click", "1"}),
            0);
  ASSERT_TRUE(testsupport::warte_bis(
      [&] {
        const auto ab = host_xev.anzahl();
        return xdotool(viewer_x.display(), {"key", "a"}) == 0 && !host_xev.nach(ab, 1, 2s).empty();
      },
      20s, 100ms))
      << viewer.verlauf_text() << host.verlauf_text();

  // The second file comes after the list closed by itself: it opens again for it.
  const std::vector<std::vector<std::string>> getippt{{"x", "y", "z"}, {"1", "2"}};
  std::size_t nr = 0;
  for (const auto& quelle : quellen) {
    const auto name = quelle.filename().string();
    SCOPED_TRACE(name);
    ASSERT_TRUE(host.eingeben("datei " + quelle.string() + "\n"));
    ASSERT_TRUE(host.warte_auf("BEFEHL datei angenommen=ja", 10s)) << host.verlauf_text();
    // The list opened on the viewer's screen while the file came, and shows it received.
    EXPECT_TRUE(testsupport::warte_bis([&] { return sichtbare_listen(viewer_x.display()) == 1; }, 20s, 100ms))
        << viewer.verlauf_text();
    // The user goes on typing while it shows: the keys reach the host's desktop, each once, and the
    // list stays open. A list that took the keyboard would swallow them.
    const auto& tasten = getippt[nr++];
    std::vector<Druck> soll;
    for (const auto& t : tasten) soll.push_back(taste(static_cast<unsigned char>(t[0])));
    const auto ab = host_xev.anzahl();
    std::vector<std::string> tippen{"key", "--delay", "40"};
    tippen.insert(tippen.end(), tasten.begin(), tasten.end());
    ASSERT_EQ(xdotool(viewer_x.display(), tippen), 0);
    EXPECT_EQ(host_xev.nach(ab, soll.size(), 10s), soll) << viewer.verlauf_text();
    EXPECT_EQ(sichtbare_listen(viewer_x.display()), 1u);
    // The large first file was still coming then (the second may be in already: the list stays a
    // few seconds after it).
    if (nr == 1) {
      EXPECT_TRUE(std::ranges::none_of(listenzeilen(viewer, name), [](const std::string& z) {
        return z.find(" stand=empfangen ") != std::string::npos;
      })) << viewer.verlauf_text();
    }
    ASSERT_TRUE(testsupport::warte_bis([&] { return zeigt_empfangen(viewer, name); }, 60s, 100ms))
        << viewer.verlauf_text() << host.verlauf_text();
    const auto zeilen = listenzeilen(viewer, name);
    // It was seen running first, as a reception, with its bar short of the end.
    ASSERT_GE(zeilen.size(), 2u) << viewer.verlauf_text();
    static const std::regex laeuft(R"(^UEBERTRAGUNGSLISTE richtung=empfang stand=laeuft anteil=(\d+|-) name=)");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(zeilen.front(), m, laeuft)) << zeilen.front();
    if (m[1] != "-") {
      EXPECT_LT(std::stoi(m[1]), 100) << zeilen.front();
    }
    EXPECT_EQ(zeilen.back(), "UEBERTRAGUNGSLISTE richtung=empfang stand=empfangen anteil=- name=" + name);
    EXPECT_EQ(sichtbare_listen(viewer_x.display()), 1u);
    // What arrived is the file, whole.
    EXPECT_EQ(test::sha256_datei(ordner / "home/Downloads/Telvarin" / name), test::sha256_datei(quelle));
    if (const char* bilder = std::getenv("TELVARIN_BILDSCHIRME")) {
      Prozess foto({"/bin/sh", "-c", std::string("import -window root '") + bilder + "/empfang-" + name + ".png'"},
                   {{"DISPLAY", viewer_x.display()}});
      foto.warten(20s);
    }
    // It closes by itself once the file is in.
    EXPECT_TRUE(testsupport::warte_bis([&] { return sichtbare_listen(viewer_x.display()) == 0; }, 15s, 100ms));
  }
  // Nothing partial is left beside the files.
  std::set<std::string> im_ordner;
  for (const auto& e : std::filesystem::directory_iterator(ordner / "home/Downloads/Telvarin"))
    im_ordner.insert(e.path().filename().string());
  EXPECT_EQ(im_ordner, (std::set<std::string>{quellen[0].filename().string(), quellen[1].filename().string()}));
#endif
}

TEST(DateiEmpfang, AufSwayOeffnetSichDieListeGanz) {
#ifndef TELVARIN_PROGRAMM
  GTEST_SKIP() << "ohne die Anwendung gebaut";
#else
  for (const char* p : {"grim", "swaymsg"})
    if (programm(p).empty()) GTEST_SKIP() << p << " fehlt (scripts/install-deps)";
  testsupport::SwayDesktop sway;
  if (!sway.fehler().empty()) GTEST_SKIP() << sway.fehler();
  testsupport::XServer host_x;
  ASSERT_FALSE(host_x.display().empty()) << host_x.fehler();
  const test::TempOrdner ordner{"telvarin-dateiempfang-sway",
                                {"home/.config/Telvarin", "home/.config/telvarin", "run", "quelle"}};
  ASSERT_TRUE(test::anwendung_vorbereiten(ordner));
  const auto quelle = ordner / "quelle" / "bericht vom host.bin";
  test::zufallsdatei(quelle, 64u << 20, 54);

  Vermittlung v;
  auto host = wartender_host(v, host_x.display(), ordner);
  ASSERT_TRUE(host.warte_auf("EREIGNIS art=zustand a=2 ", 15s)) << host.verlauf_text();
  test::warte_bis_angemeldet(v.url(), host_id);
  test::anwendung_einrichten(ordner.pfad(), v.url());
  // The application in the sway session's environment: Qt takes its Wayland plugin there.
  auto umgebung = test::anwendung_als_viewer(ordner.pfad(), v.url());
  for (const auto& [name, wert] : sway.umgebung()) umgebung[name] = wert;
  Prozess viewer({TELVARIN_PROGRAMM}, umgebung, true);
  ASSERT_TRUE(viewer.warte_auf("EINGABE fenster=", 45s)) << viewer.verlauf_text() << host.verlauf_text();
  ASSERT_TRUE(host.warte_auf("DATEN bereit", 20s)) << host.verlauf_text();

  const auto foto_datei = ordner / "foto.ppm";
  const auto foto = [&] {
    Prozess grim({programm("grim"), "-t", "ppm", foto_datei.string()}, sway.umgebung(), true);
    return grim.warten(10s) == 0 ? test::ppm_lesen(foto_datei) : test::Foto{};
  };
  // The session as it stands before the file (the host's screen is still).
  viewer.lesen_fuer(1s);
  const auto vorher = foto();
  ASSERT_GT(vorher.w, 0);

  const auto name = quelle.filename().string();
  ASSERT_TRUE(host.eingeben("datei " + quelle.string() + "\n"));
  ASSERT_TRUE(host.warte_auf("BEFEHL datei angenommen=ja", 10s)) << host.verlauf_text();
  ASSERT_TRUE(testsupport::warte_bis([&] { return !listenzeilen(viewer, name).empty(); }, 20s, 100ms))
      << viewer.verlauf_text();
  // The list shows on the screen whole: all its 380 pixels of width (at the default text size).
  // Placed where sway centred a session window narrower than its tile, sway cut 77 of them.
  const auto mit_liste = geaenderte_spalten(vorher, foto());
  ASSERT_TRUE(mit_liste) << "the list does not show";
  EXPECT_GE(mit_liste->second - mit_liste->first + 1, 378) << mit_liste->first << ".." << mit_liste->second;
  EXPECT_LT(mit_liste->second, vorher.w);
  // It leaves the keyboard to the session window.
  EXPECT_TRUE(sway.befehl({"[app_id=\"org.telvarin.Telvarin\" con_id=__focused__] nop"}));

  ASSERT_TRUE(testsupport::warte_bis([&] { return zeigt_empfangen(viewer, name); }, 60s, 100ms))
      << viewer.verlauf_text() << host.verlauf_text();
  EXPECT_EQ(test::sha256_datei(ordner / "home/Downloads/Telvarin" / name), test::sha256_datei(quelle));
  // And it closes by itself: the session shows as before.
  EXPECT_TRUE(testsupport::warte_bis([&] { return !geaenderte_spalten(vorher, foto()); }, 15s, 200ms));
#endif
}
