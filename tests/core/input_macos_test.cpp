// The typed input layer on a private X server: what the host posts is what its tap reports.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "quandel/input/macos.hpp"
#include "warten.hpp"
#include "xvfb.hpp"

namespace {

using namespace std::chrono_literals;
namespace m = quandel::input::macos;
using quandel::input::Button;
using quandel::input::Observed;
using quandel::input::SpecialKey;

// Polls until n events are there, then waits 50 ms more so that surplus events show up in the
// count too. The poll's result is ignored: after 2 s without n events the shorter list is
// returned, and the caller's size check fails. This relies on tap_take() leaving the events in
// place, since the poll calls it repeatedly before the last call returns them.
std::vector<Observed> warten(std::size_t n) {
  testsupport::warte_bis([&] { return m::tap_take().size() >= n; }, 2s, 5ms);
  std::this_thread::sleep_for(50ms);
  return m::tap_take();
}

class InputMacos : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_XVFB();
    ASSERT_TRUE(m::tap_start());
    // Drops what the tap recorded before the test, because the tests compare exact event counts.
    m::tap_reset();
  }
  // GoogleTest calls TearDown even when SetUp failed, so tap_stop() can run without a successful
  // tap_start().
  void TearDown() override { m::tap_stop(); }
};

struct Soll {
  std::int32_t ty, kc;
  std::uint64_t fl;
  const char* tx;
};

void vergleichen(const std::vector<Observed>& ist, const std::vector<Soll>& soll) {
  // Keeps ist[i] in range below. A failure leaves only this function, not the test, so vergleichen
  // comes last in its tests.
  ASSERT_EQ(ist.size(), soll.size());
  for (std::size_t i = 0; i < soll.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(ist[i].ty, soll[i].ty);
    EXPECT_EQ(ist[i].kc, soll[i].kc);
    EXPECT_EQ(ist[i].fl, soll[i].fl);
    EXPECT_EQ(ist[i].tx, soll[i].tx);
  }
}

// Upper-case A as a shortcut with Command finds the key of the lower-case a. On X11 Command is
// Control, the modifier of shortcuts there.
TEST_F(InputMacos, ShortcutPressesModifiersAndUsesTheLayoutsKey) {
  ASSERT_TRUE(m::key_shortcut("A", true, 8));
  ASSERT_TRUE(m::key_shortcut("A", false, 8));
  // The press call sends the modifier and then the key, the release call the key and then the
  // modifier, which stays down in between. The upper-case A adds no Shift: the flags stay 0x40000,
  // and the text is the control character of Ctrl+A.
  vergleichen(warten(4), {{12, 0, 0x40000, ""}, {10, 0, 0x40000, "\x01"}, {11, 0, 0x40000, "\x01"}, {12, 0, 0, ""}});
}

// All four modifiers: pressed Shift first with the flags gathered so far, released Command first.
// Command is a second Control key: Control stays until both are up.
TEST_F(InputMacos, AllModifiersGoDownInOrderAndUpInReverse) {
  ASSERT_TRUE(m::key_shortcut("c", true, 15));
  ASSERT_TRUE(m::key_shortcut("c", false, 15));
  // Four modifiers down, the key down and up, four modifiers up: ten events. The flags grow
  // 0x20000, 0x60000, 0xE0000, and the fourth press adds nothing because Control is already set.
  // In reverse, the first release therefore still shows 0xE0000.
  vergleichen(warten(10), {{12, 0, 0x20000, ""},
                           {12, 0, 0x60000, ""},
                           {12, 0, 0xE0000, ""},
                           {12, 0, 0xE0000, ""},
                           {10, 8, 0xE0000, "\x03"},
                           {11, 8, 0xE0000, "\x03"},
                           {12, 0, 0xE0000, ""},
                           {12, 0, 0x60000, ""},
                           {12, 0, 0x20000, ""},
                           {12, 0, 0, ""}});
}

TEST_F(InputMacos, ShortcutWithoutAKeyTypesTheText) {
  ASSERT_TRUE(m::key_shortcut("é", true, 8));
  ASSERT_TRUE(m::key_shortcut("é", false, 8));
  // With no key for é the text itself arrives, not a control character, still between the Control
  // press and release.
  vergleichen(warten(4), {{12, 0, 0x40000, ""}, {10, 0, 0x40000, "é"}, {11, 0, 0x40000, "é"}, {12, 0, 0, ""}});
}

TEST_F(InputMacos, TextAndSpecialKeys) {
  // Refused without posting anything: the eight events expected below all come from the four calls
  // after it.
  EXPECT_EQ(m::key_text("", true, 0).error(), m::kNichtsZuSenden);
  ASSERT_TRUE(m::key_text("ß", true, 0));
  ASSERT_TRUE(m::key_text("ß", false, 0));
  ASSERT_TRUE(m::key_special(SpecialKey::Return, true, 1));  // with Shift
  ASSERT_TRUE(m::key_special(SpecialKey::Return, false, 1));
  // Unlike a shortcut, a special key wraps its press and its release each in their own Shift down
  // and up, so Return takes six events.
  vergleichen(warten(8), {{10, 0, 0, "ß"},
                          {11, 0, 0, "ß"},
                          {12, 0, 0x20000, ""},
                          {10, 36, 0x20000, "\r"},
                          {12, 0, 0, ""},
                          {12, 0, 0x20000, ""},
                          {11, 36, 0x20000, "\r"},
                          {12, 0, 0, ""}});
}

TEST_F(InputMacos, PointerAndScroll) {
  ASSERT_TRUE(m::move_to(std::nullopt, 10, 20));
  ASSERT_TRUE(m::button_down(Button::Right, 30, 40));
  ASSERT_TRUE(m::move_to(Button::Right, 50, 60));
  ASSERT_TRUE(m::button_up(Button::Right, 50, 60));
  ASSERT_TRUE(m::scroll(-3, 2, 70, 80));
  // Five calls but three events: neither the plain move nor the one with the button held is
  // reported.
  const auto o = warten(3);
  ASSERT_EQ(o.size(), 3u);
  EXPECT_EQ(o[0].ty, 3);
  EXPECT_EQ(o[0].ox, 30);
  EXPECT_EQ(o[0].oy, 40);
  EXPECT_EQ(o[1].ty, 4);
  EXPECT_EQ(o[1].ox, 50);
  EXPECT_EQ(o[2].ty, 22);
  EXPECT_EQ(o[2].sy, -3);
  EXPECT_EQ(o[2].sx, 2);
  EXPECT_EQ(o[2].oy, 80);
  // The pointer stands at 70/80, not at the release point 50/60, so scroll() moves it to its own
  // position.
  const auto pos = m::cursor_position();
  ASSERT_TRUE(pos);
  EXPECT_EQ(pos->first, 70);
  EXPECT_EQ(pos->second, 80);
}

TEST(InputMacosOhneTap, DisplayPermissionAndTables) {
  REQUIRE_XVFB();
  EXPECT_TRUE(m::is_trusted());
  EXPECT_TRUE(m::request_trust());
  const auto r = m::main_display_bounds();
  EXPECT_EQ(r.w, 1920);
  EXPECT_EQ(r.h, 1080);
  const auto p = m::main_display_pixels();
  EXPECT_EQ(p.px_w, 1920u);
  EXPECT_EQ(p.pt_h, 1080u);
  // The four modifier bits give 0x20000 + 0x40000 + 0x80000 + 0x100000 = 0x1E0000; the fifth bit
  // adds nothing.
  EXPECT_EQ(m::flags_fuer(0b11111), 0x1E0000u);  // the shortcut mark never reaches an event
  EXPECT_EQ(m::keycode_fuer(SpecialKey::Backspace), 51);
  EXPECT_EQ(m::keycode_fuer(SpecialKey::Down), 125);
  // A coordinate that is not a number comes back as an error.
  EXPECT_EQ(m::move_to(std::nullopt, NAN, 0).error().wert, -1);
  const auto hinweis = m::tcc_hinweis();
  EXPECT_EQ(hinweis.rfind("Bedienungshilfen-Freigabe fehlt — ", 0), 0u);
  EXPECT_NE(hinweis.find("Das laufende Binary ist: /"), std::string::npos);
  // Expects the running binary to be called test_core; renaming the test program breaks this line.
  EXPECT_NE(hinweis.find("test_core\nNach dem Beheben die Probe neu starten."), std::string::npos);
  // The Linux causes, each with what to do, and the display the process was given.
  for (const char* teil : {"\nKein X-Server erreichbar: ", "\nX-Server ohne XTEST: ", "\nWayland-Sitzung: "})
    EXPECT_NE(hinweis.find(teil), std::string::npos) << teil;
  const char* anzeige = std::getenv("DISPLAY");
  // An empty DISPLAY is reported like an unset one.
  EXPECT_NE(hinweis.find(std::string("(DISPLAY=") + (anzeige && *anzeige ? anzeige : "<nicht gesetzt>")),
            std::string::npos);
}

// The host screen as the private X server describes it, and its record line in every variant of
// the second measurement.
TEST(InputMacosOhneTap, HostScreenAndItsRecordLine) {
  REQUIRE_XVFB();
  const auto b = m::host_bildschirm();
  EXPECT_EQ(b.px_w, 1920);
  EXPECT_EQ(b.px_h, 1080);
  EXPECT_EQ(b.virt_w, 1920);
  EXPECT_EQ(b.virt_h, 1080);
  EXPECT_EQ(b.monitore, 1);
  EXPECT_EQ(b.fensterstation, std::getenv("DISPLAY"));
  const m::Rechteck r{0, 0, 1920, 1080};
  // 174 is the length of the expected text. The desktop and window station after it depend on the
  // machine, so a changed field needs a new count.
  EXPECT_EQ(b.belegzeile(r).substr(0, 174),
            "injektionsflaeche=1920x1080 bildschirm_px=1920x1080 quelle2_px=1920x1080 virt_desktop_px=1920x1080 "
            "virt_ursprung=0,0 monitore=1 dpi_bewusst=ja dpi_stufe=100% quellen_einig=ja");

  // No second measurement gives "-" and "unbekannt", missing names give "?". The desktop is 2560 +
  // 1920 = 4480 wide and starts at -1920, left of the main screen.
  m::HostBildschirm zwei{std::nullopt, std::nullopt, "150%", 2560, 1440, 4480, 1440, -1920, 0, std::nullopt, 2, false};
  EXPECT_EQ(zwei.belegzeile({0, 0, 2560.4, 1440}),
            "injektionsflaeche=2560x1440 bildschirm_px=2560x1440 quelle2_px=- virt_desktop_px=4480x1440 "
            "virt_ursprung=-1920,0 monitore=2 dpi_bewusst=nein dpi_stufe=150% quellen_einig=unbekannt desktop=? "
            "fensterstation=?");
  // 1280x720 contradicts the first measurement of 2560x1440, which turns the verdict to NEIN.
  zwei.quelle2_px = std::pair{1280, 720};
  zwei.desktop = "GNOME";
  EXPECT_NE(zwei.belegzeile({}).find("quelle2_px=1280x720 "), std::string::npos);
  EXPECT_NE(zwei.belegzeile({}).find("quellen_einig=NEIN desktop=GNOME "), std::string::npos);
}

}  // namespace
