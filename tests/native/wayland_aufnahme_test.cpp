// The Wayland host's capture on a headless GNOME desktop (with its Xwayland on DISPLAY as every
// GNOME session has it, and once without): the session chooses the portal's back-end; the portal's
// dialog approved once gives
// the known picture of a fullscreen client region by region; after the whole desktop restarted the
// kept approval starts without a dialog, also on a session prepared ahead, and a preparation dropped
// unused leaves no session open; a refused dialog is a refusal. Monitor changes one after another,
// while frames come and a consumer takes them, each give a new stream at the monitor's new size;
// one without a kept approval asks in the dialog again, which goes with the capture.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>

#include "bild/einzelbild.hpp"
#include "shim_griffe.hpp"
#include "umgebung.hpp"
#include "warten.hpp"
#include "wayland_desktop.hpp"
#include "wirt/backend.hpp"
#include "wirt/wahl/wahl.hpp"
#include "wirt/dienste/portal_sitzung.hpp"
#include "wirt/dienste/pw_strom.hpp"
#include "wirt/gnome/backend.hpp"

namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testsupport::WaylandDesktop;
namespace portal = shim::portal;

// The frame matches the four quadrants: every point of a grid inside each quadrant (away from the
// middle lines, where the pointer may be drawn) within a small tolerance, and the edges lie where
// they belong (a shrunken or shifted picture fails there). Empty when it matches, else the first
// difference.
std::string vergleichen(SckFrame* f) {
  const int w = sck_frame_width(f), h = sck_frame_height(f);
  if (w != WaylandDesktop::kBreite || h != WaylandDesktop::kHoehe)
    return "Größe " + std::to_string(w) + "x" + std::to_string(h);
  auto pixel = [&](int x, int y) {
    const std::uint8_t* p = sck_frame_data(f) + static_cast<size_t>(y) * sck_frame_stride(f) + x * 4;
    return std::array<int, 4>{p[2], p[1], p[0], p[3]};
  };
  auto passt = [&](int x, int y, std::uint32_t rgb) -> std::string {
    const auto p = pixel(x, y);
    const int soll[3] = {int(rgb >> 16), int((rgb >> 8) & 0xff), int(rgb & 0xff)};
    for (int k = 0; k < 3; ++k)
      if (std::abs(p[k] - soll[k]) > 6 || p[3] != 255)
        return "bei " + std::to_string(x) + "," + std::to_string(y) + ": " + std::to_string(p[0]) + "," +
               std::to_string(p[1]) + "," + std::to_string(p[2]) + "," + std::to_string(p[3]);
    return {};
  };
  for (int q = 0; q < 4; ++q) {
    const int x0 = (q % 2) * w / 2, y0 = (q / 2) * h / 2;
    for (int gy = 1; gy < 8; ++gy)
      for (int gx = 1; gx < 8; ++gx) {
        const int x = x0 + gx * (w / 2) / 8, y = y0 + gy * (h / 2) / 8;
        if (std::abs(x - w / 2) < 48 && std::abs(y - h / 2) < 48) continue;
        if (auto d = passt(x, y, WaylandDesktop::kFarben[q]); !d.empty())
          return "Quadrant " + std::to_string(q) + " " + d;
      }
  }
  // Edges: the outermost pixels and the two sides of each middle line.
  const struct {
    int x, y, q;
  } kanten[] = {{0, 0, 0},
                {w - 1, 0, 1},
                {0, h - 1, 2},
                {w - 1, h - 1, 3},
                {w / 2 - 2, h / 4, 0},
                {w / 2 + 1, h / 4, 1},
                {w / 4, h / 2 - 2, 0},
                {w / 4, h / 2 + 1, 2}};
  for (const auto& k : kanten)
    if (auto d = passt(k.x, k.y, WaylandDesktop::kFarben[k.q]); !d.empty()) return "Kante " + d;
  return {};
}

class WaylandAufnahme : public ::testing::TestWithParam<testsupport::Xwayland> {
 protected:
  void SetUp() override {
    REQUIRE_WAYLAND_DESKTOP();
    heim_ = fs::temp_directory_path() / ("telvarin-wayland-" + std::to_string(getpid()));
    fs::create_directories(heim_);
  }
  void TearDown() override {
    sitzung_.reset();
    std::error_code f;
    fs::remove_all(heim_, f);
  }

  // This process joins the desktop's session as a host started there: its environment (DISPLAY
  // naming its Xwayland), its bus, its approval kept under the desktop's home. The session's choice
  // is the portal's back-end.
  void umgebung_von(const WaylandDesktop& d) {
    sitzung_.reset();  // the last desktop's values go first
    sitzung_.emplace(d.umgebung());
    const auto wahl = shim::wirt::waehlen(shim::wirt::sitzung_lesen());
    EXPECT_STREQ(shim::wirt::art_name(wahl.art), "gnome-wayland") << wahl.grund;
  }

  // Connects to the stream the portal gave; the frame that matches the four colours, or why not.
  static std::string aufnehmen(portal::Freigabe f, portal::Ausgang* ausgang = nullptr) {
    if (ausgang) *ausgang = f.ausgang;
    if (f.ausgang != portal::Ausgang::Freigegeben) return "nicht freigegeben: " + f.grund;
    std::int32_t fehler = 0;
    auto a = shim::pw::verbinden(std::move(f.fd), f.knoten, WaylandDesktop::kBreite, WaylandDesktop::kHoehe, f.sitzung,
                                 &fehler);
    if (!a) return "kein Bild, Fehler " + std::to_string(fehler);
    std::string zuletzt = "kein Bild";
    // The client may still be coming up on the first frames: a still screen sends no more, so a
    // match is waited for as long as frames come.
    testsupport::warte_bis(
        [&] {
          shim::SckFrameGriff bild(a->neuestes());
          zuletzt = vergleichen(bild.get());
          return zuletzt.empty();
        },
        5s, 50ms);
    return zuletzt;
  }

  fs::path heim_;
  std::optional<testsupport::UmgebungAufZeit> sitzung_;
};

TEST_P(WaylandAufnahme, EinmalFreigegebenZeigtDasBildAuchNachNeustart) {
  {
    WaylandDesktop desktop(heim_, GetParam());
    ASSERT_EQ(desktop.fehler(), "");
    umgebung_von(desktop);
    auto client = desktop.vierfarben();
    ASSERT_TRUE(client);
    auto klicker = desktop.dialog_beantworten(true);
    EXPECT_EQ(aufnehmen(portal::bildschirm_anfragen(30)), "");
  }
  // The approval is kept for this user only.
  const auto datei = portal::freigabe_datei();
  EXPECT_EQ(datei, (heim_ / ".config" / "Telvarin" / "bildschirmfreigabe").string());
  struct stat st {};
  ASSERT_EQ(stat(datei.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // Mutter, PipeWire, the portal and the bus all new: nobody answers a dialog now.
  WaylandDesktop desktop(heim_, GetParam());
  ASSERT_EQ(desktop.fehler(), "");
  umgebung_von(desktop);
  auto client = desktop.vierfarben();
  ASSERT_TRUE(client);
  // Prepared and dropped unused, while its steps run: nothing stays open.
  { portal::Vorlauf verworfen; }
  EXPECT_TRUE(testsupport::warte_bis([&] { return desktop.portal_sitzungen() == 0; }, 5s, 100ms));
  portal::Vorlauf vorlauf;
  EXPECT_EQ(aufnehmen(vorlauf.freigeben(8)), "") << "a dialog was asked for again";
}

TEST_P(WaylandAufnahme, AbgelehnterDialogIstEineAblehnung) {
  WaylandDesktop desktop(heim_, GetParam());
  ASSERT_EQ(desktop.fehler(), "");
  umgebung_von(desktop);
  auto klicker = desktop.dialog_beantworten(false);
  portal::Ausgang ausgang{};
  EXPECT_NE(aufnehmen(portal::bildschirm_anfragen(30), &ausgang), "");
  EXPECT_EQ(ausgang, portal::Ausgang::Abgelehnt);
  EXPECT_FALSE(fs::exists(portal::freigabe_datei())) << "nothing kept after a refusal";
}

// The session that asked is over while the desktop's dialog still waits: the wait ends at once and
// the dialog is taken away (on GNOME Shell, where the test can see the desktop's windows).
TEST_P(WaylandAufnahme, AbgebrochenerDialogVerschwindet) {
  if (const auto fehlt = WaylandDesktop::fehlendes_fuer_gnome_shell(); !fehlt.empty())
    GTEST_SKIP() << "no headless GNOME Shell for this test: " << fehlt << " is missing (scripts/install-deps)";
  WaylandDesktop desktop(heim_, GetParam(), testsupport::Shell::gnome_shell);
  ASSERT_EQ(desktop.fehler(), "");
  umgebung_von(desktop);
  const auto dialoge = [&] {
    return desktop
        .shell_auswerten(
            "global.get_window_actors().filter(a => a.meta_window.get_wm_class() == 'xdg-desktop-portal-gnome').length")
        .value_or("?");
  };
  auto anfrage = std::async(std::launch::async, [] { return portal::bildschirm_anfragen(120); });
  ASSERT_TRUE(testsupport::warte_bis([&] { return dialoge() == "1"; }, 30s, 100ms)) << dialoge();
  portal::dialog_abbrechen();
  ASSERT_EQ(anfrage.wait_for(10s), std::future_status::ready) << "the wait went on";
  const auto f = anfrage.get();
  EXPECT_NE(f.ausgang, portal::Ausgang::Freigegeben);
  EXPECT_NE(f.ausgang, portal::Ausgang::Abgelehnt) << "nobody refused";
  EXPECT_EQ(portal::dialog_wartet_noch_s(), -1);
  EXPECT_TRUE(testsupport::warte_bis([&] { return dialoge() == "0"; }, 10s, 100ms)) << "the dialog stayed";
}

// Many monitor changes in one capture while the screen moves and a consumer takes frames as the
// encoder does: each change closes mutter's screencast, the capture asks for it again and lets the
// old stream go (on whichever thread held it last) while frames still come; each new stream shows
// the monitor as it is now.
TEST_P(WaylandAufnahme, VieleMonitorwechselInEinerAufnahme) {
  WaylandDesktop desktop(heim_, GetParam());
  ASSERT_EQ(desktop.fehler(), "");
  umgebung_von(desktop);
  auto client = desktop.vierfarben({"--bewegt"});
  ASSERT_TRUE(client);
  auto klicker = desktop.dialog_beantworten(true);
  std::int32_t fehler = 0;
  std::shared_ptr<shim::wirt::Aufnahme> a = shim::gnome::aufnahme_starten(640, 360, 30, &fehler);
  ASSERT_TRUE(a) << "Fehler " << fehler;
  klicker.reset();
  std::jthread verbraucher([a](std::stop_token halt) {
    while (!halt.stop_requested()) {
      if (a->warten(a->geliefert(), 50)) {
        const shim::SckFrameGriff bild(a->neuestes());
      }
    }
  });
  constexpr int kWechsel = 12;
  for (int i = 1; i <= kWechsel; ++i) {
    SCOPED_TRACE("change " + std::to_string(i));
    const int drehung = i % 2;
    ASSERT_TRUE(desktop.monitor_drehen(drehung));
    const int soll_w = drehung ? WaylandDesktop::kHoehe : WaylandDesktop::kBreite;
    const int soll_h = drehung ? WaylandDesktop::kBreite : WaylandDesktop::kHoehe;
    std::int32_t w = 0, h = 0;
    ASSERT_TRUE(testsupport::warte_bis(
        [&] { return a->quelle(nullptr, nullptr, &w, &h) == static_cast<std::uint32_t>(i) || a->beendet(); }, 30s,
        20ms))
        << "not asked for again";
    ASSERT_FALSE(a->beendet());
    EXPECT_EQ(w, soll_w);
    EXPECT_EQ(h, soll_h);
    // The new stream delivers: frames keep coming after the change.
    const auto gesehen = a->geliefert();
    EXPECT_TRUE(testsupport::warte_bis([&] { return a->geliefert() > gesehen + 3; }, 10s, 20ms));
  }
  // The consumer ends, then the capture goes while the screen still moves.
}

// A monitor change without a kept approval: the capture asks again in the desktop's dialog, with
// the first one's longest wait. The capture dropped while it asks (the session ended) ends the wait
// at once and takes the dialog away, instead of holding its end up for as long as the dialog may
// wait and leaving it to ask for nothing.
TEST_P(WaylandAufnahme, DialogNachMonitorwechselGehtMitDerAufnahme) {
  WaylandDesktop desktop(heim_, GetParam());
  ASSERT_EQ(desktop.fehler(), "");
  umgebung_von(desktop);
  auto client = desktop.vierfarben();
  ASSERT_TRUE(client);
  auto klicker = desktop.dialog_beantworten(true);
  std::int32_t fehler = 0;
  auto a = shim::gnome::aufnahme_starten(640, 360, 30, &fehler);
  ASSERT_TRUE(a) << "Fehler " << fehler;
  klicker.reset();
  ASSERT_TRUE(fs::remove(portal::freigabe_datei()));
  ASSERT_TRUE(desktop.monitor_drehen(1));
  ASSERT_TRUE(testsupport::warte_bis([&] { return desktop.dialog_offen(); }, 30s, 100ms)) << "no dialog";
  const auto noch = portal::dialog_wartet_noch_s();
  EXPECT_GT(noch, portal::dialog_frist() - 30) << "not the first dialog's wait";
  EXPECT_FALSE(a->beendet());
  const auto vorher = std::chrono::steady_clock::now();
  a.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - vorher, 5s) << "the capture's end waited for the dialog";
  EXPECT_EQ(portal::dialog_wartet_noch_s(), -1);
  EXPECT_TRUE(testsupport::warte_bis([&] { return !desktop.dialog_offen(); }, 10s, 100ms)) << "the dialog stayed";
}

INSTANTIATE_TEST_SUITE_P(Sitzung, WaylandAufnahme,
                         ::testing::Values(testsupport::Xwayland::mit, testsupport::Xwayland::ohne),
                         testsupport::xwayland_name);

}  // namespace
