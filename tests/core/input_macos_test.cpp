// The typed input layer on a private X server: what the host posts is what its tap reports.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "quandel/input/macos.hpp"
#include "xvfb.hpp"

namespace {

using namespace std::chrono_literals;
namespace m = quandel::input::macos;
using quandel::input::Button;
using quandel::input::Observed;
using quandel::input::SpecialKey;

std::vector<Observed> warten(std::size_t n) {
  const auto ende = std::chrono::steady_clock::now() + 2s;
  while (m::tap_take().size() < n && std::chrono::steady_clock::now() < ende) std::this_thread::sleep_for(5ms);
  std::this_thread::sleep_for(50ms);
  return m::tap_take();
}

class InputMacos : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_XVFB();
    ASSERT_TRUE(m::tap_start());
    m::tap_reset();
  }
  void TearDown() override { m::tap_stop(); }
};

struct Soll {
  std::int32_t ty, kc;
  std::uint64_t fl;
  const char* tx;
};

void vergleichen(const std::vector<Observed>& ist, const std::vector<Soll>& soll) {
  ASSERT_EQ(ist.size(), soll.size());
  for (std::size_t i = 0; i < soll.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(ist[i].ty, soll[i].ty);
    EXPECT_EQ(ist[i].kc, soll[i].kc);
    EXPECT_EQ(ist[i].fl, soll[i].fl);
    EXPECT_EQ(ist[i].tx, soll[i].tx);
  }
}

// Upper-case A as a shortcut with Command finds the key of the lower-case a.
TEST_F(InputMacos, ShortcutPressesModifiersAndUsesTheLayoutsKey) {
  ASSERT_TRUE(m::key_shortcut("A", true, 8));
  ASSERT_TRUE(m::key_shortcut("A", false, 8));
  vergleichen(warten(4), {{12, 0, 0x100000, ""}, {10, 0, 0x100000, "a"}, {11, 0, 0x100000, "a"}, {12, 0, 0, ""}});
}

// All four modifiers: pressed Shift first with the flags gathered so far, released Command first.
TEST_F(InputMacos, AllModifiersGoDownInOrderAndUpInReverse) {
  ASSERT_TRUE(m::key_shortcut("c", true, 15));
  ASSERT_TRUE(m::key_shortcut("c", false, 15));
  vergleichen(warten(10), {{12, 0, 0x20000, ""},
                           {12, 0, 0x60000, ""},
                           {12, 0, 0xE0000, ""},
                           {12, 0, 0x1E0000, ""},
                           {10, 8, 0x1E0000, "\x03"},
                           {11, 8, 0x1E0000, "\x03"},
                           {12, 0, 0xE0000, ""},
                           {12, 0, 0x60000, ""},
                           {12, 0, 0x20000, ""},
                           {12, 0, 0, ""}});
}

TEST_F(InputMacos, ShortcutWithoutAKeyTypesTheText) {
  ASSERT_TRUE(m::key_shortcut("é", true, 8));
  ASSERT_TRUE(m::key_shortcut("é", false, 8));
  vergleichen(warten(4), {{12, 0, 0x100000, ""}, {10, 0, 0x100000, "é"}, {11, 0, 0x100000, "é"}, {12, 0, 0, ""}});
}

TEST_F(InputMacos, TextAndSpecialKeys) {
  EXPECT_EQ(m::key_text("", true, 0).error(), m::kNichtsZuSenden);
  ASSERT_TRUE(m::key_text("ß", true, 0));
  ASSERT_TRUE(m::key_text("ß", false, 0));
  ASSERT_TRUE(m::key_special(SpecialKey::Return, true, 1));  // with Shift
  ASSERT_TRUE(m::key_special(SpecialKey::Return, false, 1));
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
  EXPECT_EQ(m::flags_fuer(0b11111), 0x1E0000u);  // the shortcut mark never reaches an event
  EXPECT_EQ(m::keycode_fuer(SpecialKey::Backspace), 51);
  EXPECT_EQ(m::keycode_fuer(SpecialKey::Down), 125);
  EXPECT_EQ(m::move_to(std::nullopt, NAN, 0).error().wert, -1);
  const auto hinweis = m::tcc_hinweis();
  EXPECT_EQ(hinweis.rfind("Bedienungshilfen-Freigabe fehlt — ", 0), 0u);
  EXPECT_NE(hinweis.find("Das laufende Binary ist: /"), std::string::npos);
  EXPECT_NE(hinweis.find("test_core\nNach dem Beheben die Probe neu starten."), std::string::npos);
  // The Linux causes, each with what to do, and the display the process was given.
  for (const char* teil : {"\nKein X-Server erreichbar: ", "\nX-Server ohne XTEST: ", "\nWayland-Sitzung: "})
    EXPECT_NE(hinweis.find(teil), std::string::npos) << teil;
  const char* anzeige = std::getenv("DISPLAY");
  EXPECT_NE(hinweis.find(std::string("(DISPLAY=") + (anzeige && *anzeige ? anzeige : "<nicht gesetzt>")),
            std::string::npos);
}

}  // namespace
