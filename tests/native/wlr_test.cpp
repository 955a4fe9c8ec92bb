// The wlroots back-end on a headless sway desktop: the picture through screencopy matches the
// desktop's background region by region and comes again only after a change; keys, a shifted key,
// Return, characters the keymap lacks and a click through the virtual keyboard and pointer reach a
// Wayland client (wev) on that desktop.
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "wl_kopierer.hpp"
#include "eingabe/tastatur.hpp"
#include "pb.h"
#include "prozess.hpp"
#include "sck.h"
#include "sck_pixel.hpp"
#include "shim_griffe.hpp"
#include "sway_desktop.hpp"
#include "umgebung.hpp"
#include "warten.hpp"
#include "wirt/wlroots/backend.hpp"

namespace {

using namespace std::chrono_literals;
using testsupport::SwayDesktop;
using Frame = shim::SckFrameGriff;

constexpr std::array<std::uint32_t, 4> kFarben{0x20c020, 0x2020d0, 0xd0d020, 0x20d0d0};

using testsupport::rgb;

std::string programm(const std::string& name) {
  for (const char* ordner : {"/usr/bin/", "/usr/local/bin/", "/bin/"})
    if (std::filesystem::exists(ordner + name)) return ordner + name;
  return {};
}

// The back-end connects through WAYLAND_DISPLAY in the runtime folder: the desktop's, for the test.
class Wlr : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!desktop_.fehler().empty()) GTEST_SKIP() << "no sway desktop: " << desktop_.fehler();
    sitzung_.emplace(desktop_.umgebung());
  }
  void TearDown() override { sitzung_.reset(); }
  SwayDesktop desktop_{SwayDesktop::viertel(kFarben)};
  std::optional<testsupport::UmgebungAufZeit> sitzung_;  // DISPLAY among them: the shared Xvfb's again after
};

}  // namespace

TEST_F(Wlr, BildschirmkopieZeigtDenDesktopUndKommtNurNachAenderungen) {
  const auto angebot = shim::wlr::angebot();
  EXPECT_TRUE(angebot.aufnahme && angebot.tastatur && angebot.zeiger);
  std::int32_t fehler = -1;
  auto aufnahme = shim::wlr::Aufnahme::starten(SwayDesktop::kBreite, SwayDesktop::kHoehe, 30, &fehler);
  ASSERT_TRUE(aufnahme) << "code " << fehler;
  Frame f;
  // The background is drawn a moment after the output appears.
  testsupport::warte_bis([&] { return (f = Frame(aufnahme->neuestes())) && rgb(f.get(), 10, 10) == kFarben[0]; }, 5s,
                         20ms);
  ASSERT_TRUE(f);
  ASSERT_EQ(sck_frame_width(f.get()), SwayDesktop::kBreite);
  ASSERT_EQ(sck_frame_height(f.get()), SwayDesktop::kHoehe);
  const int w = SwayDesktop::kBreite, h = SwayDesktop::kHoehe;
  struct Punkt {
    int x, y;
    std::uint32_t farbe;
  };
  for (const auto& p : {Punkt{w / 4, h / 4, kFarben[0]},
                        {3 * w / 4, h / 4, kFarben[1]},
                        {w / 4, 3 * h / 4, kFarben[2]},
                        {3 * w / 4, 3 * h / 4, kFarben[3]},
                        {w / 2 - 1, h / 2 - 1, kFarben[0]},
                        {w / 2, h / 2 - 1, kFarben[1]},
                        {w / 2 - 1, h / 2, kFarben[2]},
                        {w - 1, h - 1, kFarben[3]},
                        {0, h - 1, kFarben[2]}})
    EXPECT_EQ(rgb(f.get(), p.x, p.y), p.farbe) << p.x << "," << p.y;
  EXPECT_EQ(sck_frame_data(f.get())[3], 255);

  // A still desktop brings no frame; a window that opens does. Sway may draw a few more frames while
  // it settles (longer on a busy machine): a still stretch of 700 ms must come, and no frame after it.
  std::uint64_t bisher = 0;
  ASSERT_TRUE(testsupport::warte_bis(
      [&] {
        bisher = aufnahme->geliefert();
        return !aufnahme->warten(bisher, 700);
      },
      10s, 0ms))
      << "frames keep coming on a still desktop";
  // A wake (a key-frame request on the still screen) ends a long wait at once, whether it comes
  // before the wait or during it.
  const auto start = std::chrono::steady_clock::now();
  aufnahme->wecken();
  EXPECT_FALSE(aufnahme->warten(bisher, 60'000));
  {
    std::jthread wecker([&] {
      std::this_thread::sleep_for(100ms);
      aufnahme->wecken();
    });
    EXPECT_FALSE(aufnahme->warten(bisher, 60'000));
  }
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  test::Prozess fenster({programm("wev")}, desktop_.umgebung());
  EXPECT_TRUE(aufnahme->warten(bisher, 5000));
  EXPECT_TRUE(testsupport::warte_bis(
      [&] { return (f = Frame(aufnahme->neuestes())) && rgb(f.get(), w / 4, h / 4) != kFarben[0]; }, 5s, 20ms));
}

// Another mode of the output: the capture tells the new size, gives frames at the size asked for
// then, and pointer events take the new size as theirs.
TEST_F(Wlr, FolgtEinemAnderenModus) {
  std::int32_t fehler = -1;
  auto aufnahme = shim::wlr::Aufnahme::starten(SwayDesktop::kBreite, SwayDesktop::kHoehe, 30, &fehler);
  ASSERT_TRUE(aufnahme) << "code " << fehler;
  ASSERT_TRUE(testsupport::warte_bis(
      [&] {
        Frame f(aufnahme->neuestes());
        return f && rgb(f.get(), 10, 10) == kFarben[0];
      },
      5s, 20ms));
  std::int32_t x = -1, y = -1, w = -1, h = -1;
  EXPECT_EQ(aufnahme->quelle(&x, &y, &w, &h), 0u);
  EXPECT_EQ(std::tuple(x, y, w, h), std::tuple(0, 0, SwayDesktop::kBreite, SwayDesktop::kHoehe));

  ASSERT_TRUE(desktop_.befehl({"output", "HEADLESS-1", "mode", "1024x768"}));
  EXPECT_TRUE(testsupport::warte_bis([&] { return aufnahme->quelle(&x, &y, &w, &h) == 1; }, 5s, 20ms));
  EXPECT_EQ(std::tuple(x, y, w, h), std::tuple(0, 0, 1024, 768));
  aufnahme->bildgroesse(1024, 768);
  // The background stretched over the new mode: its quadrants at the new size, a still desktop.
  Frame f;
  testsupport::warte_bis([&] { return (f = Frame(aufnahme->neuestes())) && sck_frame_width(f.get()) == 1024; }, 5s,
                         20ms);
  ASSERT_TRUE(f);
  EXPECT_EQ(sck_frame_height(f.get()), 768);
  for (const auto& [px, py, farbe] :
       {std::tuple{256, 192, kFarben[0]}, {768, 192, kFarben[1]}, {256, 576, kFarben[2]}, {768, 576, kFarben[3]}})
    EXPECT_EQ(rgb(f.get(), px, py), farbe) << px << "," << py;
  double bx = -1, by = -1, bw = -1, bh = -1;
  ASSERT_TRUE(shim::wlr::eingabe::bildschirm(&bx, &by, &bw, &bh));
  EXPECT_EQ(std::tuple(bw, bh), std::tuple(1024.0, 768.0));
}

TEST_F(Wlr, TastenUndKlickErreichenDenClient) {
  if (programm("wev").empty() || programm("stdbuf").empty()) GTEST_SKIP() << "wev fehlt (scripts/install-deps)";
  test::Prozess wev({programm("stdbuf"), "-oL", programm("wev")}, desktop_.umgebung());
  ASSERT_TRUE(wev.warte_auf("xdg_toplevel] configure", 10s));
  ASSERT_EQ(shim::wlr::eingabe::vertraut(), 1);
  double x = 0, y = 0, bw = 0, bh = 0;
  ASSERT_TRUE(shim::wlr::eingabe::bildschirm(&x, &y, &bw, &bh));
  EXPECT_EQ(bw, SwayDesktop::kBreite);
  EXPECT_EQ(bh, SwayDesktop::kHoehe);

  // The keysyms of the keys wev saw go down, modifier keys left out; and the buttons. wev binds
  // the keyboard once for each time the seat announces it: only the first one counts.
  std::vector<std::string> gesehen;
  bool taste_unten = false;
  int losgelassen = 0;  // keys that went up
  std::string tastatur;
  const auto lesen = [&](std::chrono::milliseconds frist) {
    static const std::regex sym_re(R"(sym: (\S+))"), knopf_re(R"(button: (\d+) \(\w+\), state: 1)"),
        taste_re(R"(\[(\d+):\s+wl_keyboard\] key:.*state: (\d))");
    const auto ende = std::chrono::steady_clock::now() + frist;
    while (std::chrono::steady_clock::now() < ende) {
      auto z = wev.zeile(20ms);
      if (!z) continue;
      std::smatch m;
      if (std::regex_search(*z, m, taste_re)) {
        if (tastatur.empty()) tastatur = m[1];
        taste_unten = m[1] == tastatur && m[2] == "1";
        if (m[1] == tastatur && m[2] == "0") ++losgelassen;
      }
      if (taste_unten && std::regex_search(*z, m, sym_re)) {
        if (!m[1].str().starts_with("Shift") && !m[1].str().starts_with("Control")) gesehen.push_back(m[1]);
        taste_unten = false;
      }
      if (std::regex_search(*z, m, knopf_re)) gesehen.push_back("button " + m[1].str());
    }
  };
  const auto text = [](std::u16string s, int runter, std::uint64_t flags) {
    return shim::wlr::eingabe::taste(reinterpret_cast<const std::uint16_t*>(s.data()), int(s.size()), 0, runter, flags);
  };
  namespace t = shim::tastatur;
  struct Reihe {
    std::string name;
    std::function<int()> tun;
    std::vector<std::string> soll;
  };
  const std::vector<Reihe> reihen{
      {"Buchstaben",
       [&] { return text(u"a", 1, 0) | text(u"a", 0, 0) | text(u"b", 1, 0) | text(u"b", 0, 0); },
       {"a", "b"}},
      {"Grossbuchstabe", [&] { return text(u"Q", 1, 0) | text(u"Q", 0, 0); }, {"Q"}},
      {"Shift+h", [&] { return text(u"h", 1, t::kFlagShift) | text(u"h", 0, t::kFlagShift); }, {"H"}},
      {"Return",
       [] { return shim::wlr::eingabe::taste(nullptr, 0, 36, 1, 0) | shim::wlr::eingabe::taste(nullptr, 0, 36, 0, 0); },
       {"Return"}},
      {"Klick",
       [] { return shim::wlr::eingabe::maus(1, 0, 640, 360) | shim::wlr::eingabe::maus(2, 0, 640, 360); },
       {"button 272"}},
      // Not on the US keymap: keys bound to them, the keymap sent again.
      {"ä é ä",
       [&] {
         return text(u"ä", 1, 0) | text(u"ä", 0, 0) | text(u"é", 1, 0) | text(u"é", 0, 0) | text(u"ä", 1, 0) |
                text(u"ä", 0, 0);
       },
       {"adiaeresis", "eacute", "adiaeresis"}},
      {"danach a", [&] { return text(u"a", 1, 0) | text(u"a", 0, 0); }, {"a"}},
  };
  for (const auto& r : reihen) {
    SCOPED_TRACE(r.name);
    gesehen.clear();
    EXPECT_EQ(r.tun(), 0);
    lesen(400ms);
    EXPECT_EQ(gesehen, r.soll);
  }
  // A key the viewer still holds is up for the client at once: a client repeats a held key on its
  // own after the compositor's delay, and over a slow link the viewer's release may come later.
  // The release, when it comes, adds nothing.
  gesehen.clear();
  losgelassen = 0;
  EXPECT_EQ(text(u"b", 1, 0), 0);
  lesen(400ms);
  EXPECT_EQ(gesehen, std::vector<std::string>{"b"});
  EXPECT_EQ(losgelassen, 1);
  EXPECT_EQ(text(u"b", 0, 0), 0);
  lesen(200ms);
  EXPECT_EQ(losgelassen, 1);
  shim::wlr::eingabe::alles_loslassen();
}

// The clipboard on a wlroots desktop is the compositor's own, through data-control: a text set here
// is what a Wayland client there reads (wl-paste), and one a client copies (wl-copy) is read here,
// each counted as a change of the clipboard. The process's clipboard is chosen at its first use:
// this case needs a process in which no clipboard call came before (ctest runs each case alone).
TEST_F(Wlr, ZwischenablageIstDieDesCompositors) {
  if (programm("wl-copy").empty() || programm("wl-paste").empty())
    GTEST_SKIP() << "wl-clipboard fehlt (scripts/install-deps)";
  const auto vorher = pb_zaehler();
  ASSERT_GE(vorher, 0);
  // Texts end with a line break: the clients' output is read line by line.
  const std::string hier = "Von hier: Grüße\n";
  const auto gesetzt = pb_schreiben(hier.data(), static_cast<std::int32_t>(hier.size()));
  EXPECT_EQ(gesetzt, vorher + 1);
  test::Prozess paste({programm("wl-paste"), "--no-newline"}, desktop_.umgebung());
  EXPECT_EQ(paste.zeile(5s).value_or("(nichts)") + "\n", hier);
  paste.warten(5s);

  const std::string dort = "Vom Wayland-Client: äöü\n";
  testsupport::WlKopierer kopierer(desktop_.umgebung(), dort);
  ASSERT_TRUE(testsupport::warte_bis([&] { return pb_zaehler() > gesetzt; }, 5s, 20ms));
  char* text = nullptr;
  std::int32_t laenge = 0;
  std::int64_t zaehler = -1;
  ASSERT_EQ(pb_lesen(&text, &laenge, &zaehler), 0);
  EXPECT_EQ(std::string(text, std::size_t(laenge)), dort);
  EXPECT_GT(zaehler, gesetzt);
  pb_frei(text);
}
