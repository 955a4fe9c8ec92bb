// Input posted through the shim, heard by its event tap, on a private X server.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <xkbcommon/xkbcommon.h>

#include "basis/griff.hpp"
#include "eingabe/wl_belegung.hpp"
#include "inp.h"
#include "warten.hpp"
#include "xvfb.hpp"

namespace {

using namespace std::chrono_literals;

struct Rec {
  uint32_t type;
  int32_t keycode;
  uint64_t flags;
  int32_t axis1, axis2;
  double x, y;
  std::string text;
};

std::vector<Rec> lesen() {
  std::vector<Rec> out;
  for (int i = 0; i < inp_tap_count(); ++i) {
    Rec r{};
    char text[32];
    if (inp_tap_get(i, &r.type, &r.keycode, &r.flags, &r.axis1, &r.axis2, &r.x, &r.y, text, sizeof text) == 0) {
      r.text = text;
      out.push_back(r);
    }
  }
  return out;
}

// The records once n have come (or 2 s passed) and a short while brought no more.
std::vector<Rec> warten(int n) {
  testsupport::warte_bis([&] { return inp_tap_count() >= n; }, 2s, 5ms);
  std::this_thread::sleep_for(50ms);
  return lesen();
}

class Inp : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_XVFB();
    ASSERT_EQ(inp_tap_start(), 0);
    inp_tap_reset();
  }
  void TearDown() override { inp_tap_stop(); }
  // Typing through a spare key while the tap records leaves Xvfb 21.1.7 in a state in which its
  // next large write to any client (a 1 MB property, a screen grab) crashes it (SIGSEGV in
  // WriteToClient), seen from a separate client too: the tests after these get a fresh server.
  // The input shim's connection learns of the loss only when a request on it fails (the first
  // call after the restart fails, the next one connects anew): one move takes it across.
  static void TearDownTestSuite() {
    testsupport::xvfb_neu_starten();
    testsupport::warte_bis([] { return inp_post_mouse(0, 0, 0, 1, 1) == 0; }, 2s, 10ms);
  }
};

constexpr uint64_t kShift = 0x20000, kControl = 0x40000, kOption = 0x80000, kCommand = 0x100000;

TEST_F(Inp, MouseButtonsAreHeardInOrderWhereTheyHappened) {
  ASSERT_EQ(inp_post_mouse(0, 0, 0, 640, 480), 0);  // a move is not recorded
  ASSERT_EQ(inp_post_mouse(1, 0, 1, 100.4, 200.6), 0);
  ASSERT_EQ(inp_post_mouse(3, 0, 0, 150, 250), 0);  // neither is a drag
  ASSERT_EQ(inp_post_mouse(2, 0, 1, 150, 250), 0);
  ASSERT_EQ(inp_post_mouse(1, 1, 1, 1919, 1079), 0);
  ASSERT_EQ(inp_post_mouse(2, 1, 1, 0, 0), 0);
  const auto r = warten(4);
  ASSERT_EQ(r.size(), 4u);
  const struct {
    uint32_t type;
    double x, y;
  } soll[] = {{1, 100, 201}, {2, 150, 250}, {3, 1919, 1079}, {4, 0, 0}};
  for (std::size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(r[i].type, soll[i].type);
    EXPECT_EQ(r[i].x, soll[i].x);
    EXPECT_EQ(r[i].y, soll[i].y);
    EXPECT_EQ(r[i].flags, 0u);
  }
  double x = -1, y = -1;
  ASSERT_EQ(inp_cursor_position(&x, &y), 0);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
}

TEST_F(Inp, BadMouseKindsAndPointsPostNothing) {
  EXPECT_EQ(inp_post_mouse(4, 0, 1, 10, 10), INP_ERR_MOUSE_KIND);
  EXPECT_EQ(inp_post_mouse(-1, 0, 1, 10, 10), INP_ERR_MOUSE_KIND);
  EXPECT_EQ(inp_post_mouse(1, 0, 1, NAN, 10), INP_ERR_EVENT);
  EXPECT_EQ(inp_post_scroll(1, 0, 10, INFINITY), INP_ERR_EVENT);
  ASSERT_EQ(inp_post_mouse(1, 1, 1, 3, 4), 0);  // the first event the tap hears
  const auto r = warten(1);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].type, 3u);
  ASSERT_EQ(inp_post_mouse(2, 1, 1, 3, 4), 0);
}

TEST_F(Inp, AScrollIsOneRecordWithItsLineDeltas) {
  ASSERT_EQ(inp_post_scroll(-3, 0, 500, 400), 0);
  auto r = warten(1);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].type, 22u);
  EXPECT_EQ(r[0].axis1, -3);
  EXPECT_EQ(r[0].axis2, 0);
  EXPECT_EQ(r[0].x, 500);
  EXPECT_EQ(r[0].y, 400);

  inp_tap_reset();
  ASSERT_EQ(inp_post_scroll(2, -1, 500, 400), 0);
  r = warten(1);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].axis1, 2);
  EXPECT_EQ(r[0].axis2, -1);

  // A hostile delta does not turn into billions of clicks.
  inp_tap_reset();
  ASSERT_EQ(inp_post_scroll(INT32_MIN, 0, 500, 400), 0);
  r = warten(1);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].axis1, -INP_SCROLL_MAX);
}

TEST_F(Inp, KeysByVirtualKeyCode) {
  ASSERT_EQ(inp_post_key(nullptr, 0, 0, 1, 0), 0);  // a
  ASSERT_EQ(inp_post_key(nullptr, 0, 0, 0, 0), 0);
  ASSERT_EQ(inp_post_key(nullptr, 0, 36, 1, 0), 0);  // return
  ASSERT_EQ(inp_post_key(nullptr, 0, 36, 0, 0), 0);
  ASSERT_EQ(inp_post_key(nullptr, 0, 123, 1, 0), 0);             // left arrow: no character
  EXPECT_EQ(inp_post_key(nullptr, 0, 52, 1, 0), INP_ERR_EVENT);  // no key of ours
  EXPECT_EQ(inp_post_key(nullptr, 0, 500, 1, 0), INP_ERR_EVENT);
  // Each key goes down and up at its press; its release posts nothing.
  const auto r = warten(6);
  ASSERT_EQ(r.size(), 6u);
  const struct {
    uint32_t type;
    int32_t kc;
    const char* text;
  } soll[] = {{10, 0, "a"}, {11, 0, "a"}, {10, 36, "\r"}, {11, 36, "\r"}, {10, 123, ""}, {11, 123, ""}};
  for (std::size_t i = 0; i < 6; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(r[i].type, soll[i].type);
    EXPECT_EQ(r[i].keycode, soll[i].kc);
    EXPECT_EQ(r[i].text, soll[i].text);
    EXPECT_EQ(r[i].flags, 0u);
  }
  ASSERT_EQ(inp_post_key(nullptr, 0, 123, 0, 0), 0);
}

std::u16string u(const char16_t* s) { return s; }

TEST_F(Inp, TextOutsideTheKeymapIsTypedThroughASpareKey) {
  for (const auto& [text, utf8] : {std::pair{u(u"é"), std::string("é")}, std::pair{u(u"€"), std::string("€")},
                                   std::pair{u(u"é"), std::string("é")}, std::pair{u(u"A"), std::string("A")}}) {
    SCOPED_TRACE(utf8);
    inp_tap_reset();
    const auto* p = reinterpret_cast<const uint16_t*>(text.data());
    ASSERT_EQ(inp_post_key(p, static_cast<int>(text.size()), 0, 1, 0), 0);
    ASSERT_EQ(inp_post_key(p, static_cast<int>(text.size()), 0, 0, 0), 0);
    const auto r = warten(2);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].type, 10u);
    EXPECT_EQ(r[1].type, 11u);
    for (const auto& e : r) {
      EXPECT_EQ(e.text, utf8);
      EXPECT_EQ(e.flags, 0u);  // no Shift needed, none claimed
    }
  }
  const char16_t einsam[] = {0xd800};
  EXPECT_EQ(inp_post_key(reinterpret_cast<const uint16_t*>(einsam), 1, 0, 1, 0), INP_ERR_EVENT);
}

TEST_F(Inp, TextWithFlagsPressesTheModifiersAroundTheKey) {
  const char16_t a[] = u"a";
  ASSERT_EQ(inp_post_key(reinterpret_cast<const uint16_t*>(a), 1, 0, 1, kShift | kControl), 0);
  const auto r = warten(10);
  ASSERT_EQ(r.size(), 10u);
  EXPECT_EQ(r[0].type, 12u);
  EXPECT_EQ(r[0].flags, kShift);
  EXPECT_EQ(r[1].flags, kShift | kControl);
  EXPECT_EQ(r[2].type, 10u);
  EXPECT_EQ(r[2].flags, kShift | kControl);
  EXPECT_EQ(r[2].text, "\x01");  // the text a, typed with Control held
  EXPECT_EQ(r[3].flags, kShift);
  EXPECT_EQ(r[4].flags, 0u);
  // The key goes up at its press, under the same modifiers.
  const uint64_t hoch[] = {kShift, kShift | kControl, kShift | kControl, kShift, 0};
  for (std::size_t i = 5; i < 10; ++i) {
    EXPECT_EQ(r[i].type, i == 7 ? 11u : 12u) << i;
    EXPECT_EQ(r[i].flags, hoch[i - 5]) << i;
  }
  ASSERT_EQ(inp_post_key(reinterpret_cast<const uint16_t*>(a), 1, 0, 0, 0), 0);
}

TEST_F(Inp, SeveralCharactersAreTypedOneAfterTheOther) {
  const char16_t text[] = u"xé";
  ASSERT_EQ(inp_post_key(reinterpret_cast<const uint16_t*>(text), 2, 0, 1, 0), 0);
  ASSERT_EQ(inp_post_key(reinterpret_cast<const uint16_t*>(text), 2, 0, 0, 0), 0);
  const auto r = warten(4);
  ASSERT_EQ(r.size(), 4u);
  const struct {
    uint32_t type;
    const char* text;
  } soll[] = {{10, "x"}, {11, "x"}, {10, "é"}, {11, "é"}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(r[i].type, soll[i].type) << i;
    EXPECT_EQ(r[i].text, soll[i].text) << i;
  }
}

// A shortcut as the host's typed layer posts it: modifiers pressed one by one with the flags
// gathered so far, the key with all of them, then released Command first. Command is pressed as
// Control (the right-hand key), which is what shortcuts on X11 desktops use.
TEST_F(Inp, ModifierStepsAndAShortcut) {
  const struct {
    int keycode;
    uint64_t flags;
  } schritte[] = {{56, kShift}, {58, kShift | kOption}, {55, kShift | kOption | kCommand}};
  for (auto s : schritte) ASSERT_EQ(inp_post_modifier(s.keycode, s.flags), 0);
  const uint64_t alle = kShift | kOption | kCommand;
  ASSERT_EQ(inp_post_key(nullptr, 0, 8, 1, alle), 0);  // c
  ASSERT_EQ(inp_post_key(nullptr, 0, 8, 0, alle), 0);
  const struct {
    int keycode;
    uint64_t flags;
  } loesen[] = {{55, kShift | kOption}, {58, kShift}, {56, 0}};
  for (auto s : loesen) ASSERT_EQ(inp_post_modifier(s.keycode, s.flags), 0);

  const auto r = warten(8);
  ASSERT_EQ(r.size(), 8u);
  const uint64_t gesehen = kShift | kOption | kControl;
  const uint64_t soll_flags[] = {kShift, kShift | kOption, gesehen, gesehen, gesehen, kShift | kOption, kShift, 0};
  for (std::size_t i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(r[i].flags, soll_flags[i]);
    EXPECT_EQ(r[i].type, i == 3 ? 10u : i == 4 ? 11u : 12u);
    EXPECT_EQ(r[i].keycode, i == 3 || i == 4 ? 8 : 0);
  }
  EXPECT_EQ(inp_post_modifier(8, kCommand), INP_ERR_EVENT);  // c is no modifier
}

// Whatever a session left down (a shortcut's modifiers, a held button) is released at its end; the
// keys typed went up at their presses, also one whose release names it in the other case.
TEST_F(Inp, ReleaseAllLeavesNothingDown) {
  const char16_t gross[] = u"\u00d1", klein[] = u"\u00f1", x[] = u"x";
  ASSERT_EQ(inp_post_key(reinterpret_cast<const uint16_t*>(gross), 1, 0, 1, kShift), 0);
  ASSERT_EQ(inp_post_key(reinterpret_cast<const uint16_t*>(klein), 1, 0, 0, 0), 0);  // Shift went up first
  ASSERT_EQ(inp_post_modifier(55, kCommand), 0);
  ASSERT_EQ(inp_post_key(reinterpret_cast<const uint16_t*>(x), 1, 0, 1, kCommand), 0);
  ASSERT_EQ(inp_post_mouse(1, 1, 1, 40, 40), 0);
  auto r = warten(10);
  ASSERT_EQ(r.size(), 10u);
  EXPECT_EQ(r[4].type, 11u);  // Shift, Ñ, Shift, Shift, then the key that went down for Ñ went up
  EXPECT_EQ(r[4].text, "\u00d1");
  EXPECT_EQ(r[8].type, 11u);  // x went up at its press
  inp_tap_reset();
  inp_release_all();
  r = warten(2);
  ASSERT_EQ(r.size(), 2u);  // Control_R and the right button; nothing else was down
  std::vector<uint32_t> typen;
  for (const auto& e : r) typen.push_back(e.type);
  std::sort(typen.begin(), typen.end());
  EXPECT_EQ(typen, (std::vector<uint32_t>{4, 12}));
  inp_tap_reset();
  inp_release_all();  // nothing left to release
  EXPECT_EQ(warten(0).size(), 0u);
}

TEST_F(Inp, KeepsTheFirst32Records) {
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(inp_post_key(nullptr, 0, i % 10, 1, 0), 0);
    ASSERT_EQ(inp_post_key(nullptr, 0, i % 10, 0, 0), 0);
  }
  const auto r = warten(32);
  ASSERT_EQ(r.size(), 32u);
  EXPECT_EQ(r[31].type, 11u);
  EXPECT_EQ(r[31].keycode, 15 % 10);
  // Reading leaves the records in place; a reset clears them.
  EXPECT_EQ(inp_tap_count(), 32);
  inp_tap_reset();
  EXPECT_EQ(inp_tap_count(), 0);
}

TEST_F(Inp, GetChecksItsIndexAndCapacity) {
  ASSERT_EQ(inp_post_key(nullptr, 0, 14, 1, 0), 0);  // e, down and up
  ASSERT_EQ(warten(2).size(), 2u);
  uint32_t type = 99;
  char text[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(inp_tap_get(2, &type, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, text, 4), -1);
  EXPECT_EQ(inp_tap_get(-1, &type, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, text, 4), -1);
  EXPECT_EQ(type, 99u);
  EXPECT_EQ(text[0], 'x');
  EXPECT_EQ(inp_tap_get(0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, text, 1), 0);
  EXPECT_EQ(text[0], '\0');
  EXPECT_EQ(text[1], 'x');
  EXPECT_EQ(inp_tap_get(0, &type, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0), 0);
  EXPECT_EQ(type, 10u);
  ASSERT_EQ(inp_post_key(nullptr, 0, 14, 0, 0), 0);
}

TEST_F(Inp, StartsOnceAndStartsAgainAfterAStop) {
  EXPECT_EQ(inp_tap_start(), 0);  // already running
  inp_tap_stop();
  inp_tap_stop();                               // stopping a stopped tap does nothing
  ASSERT_EQ(inp_post_mouse(1, 0, 1, 5, 5), 0);  // nobody listens
  ASSERT_EQ(inp_post_mouse(2, 0, 1, 5, 5), 0);
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(inp_tap_count(), 0);
  ASSERT_EQ(inp_tap_start(), 0);
  ASSERT_EQ(inp_post_mouse(1, 0, 1, 6, 6), 0);
  const auto r = warten(1);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].x, 6);
  ASSERT_EQ(inp_post_mouse(2, 0, 1, 6, 6), 0);
}

TEST(InpOhneServer, ATapThatCannotListenFailsForGood) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("DISPLAY", ":4711", 1);
        const bool ok = inp_tap_start() == -1 && inp_tap_start() == -1 && inp_is_trusted(0) == 0 &&
                        inp_post_mouse(0, 0, 0, 1, 1) == INP_ERR_EVENT && inp_cursor_position(nullptr, nullptr) == -1;
        double w = 7;
        uint32_t px = 7;
        inp_main_display_bounds(nullptr, nullptr, &w, nullptr);
        inp_main_display_pixels(&px, nullptr, nullptr, nullptr);
        std::exit(ok && w == 0 && px == 0 ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(InpBildschirm, MainDisplayIsTheScreen) {
  REQUIRE_XVFB();
  EXPECT_EQ(inp_is_trusted(1), 1);
  double x = -1, y = -1, w = 0, h = 0;
  inp_main_display_bounds(&x, &y, &w, &h);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(y, 0);
  EXPECT_EQ(w, 1920);
  EXPECT_EQ(h, 1080);
  inp_main_display_bounds(nullptr, nullptr, nullptr, nullptr);
  uint32_t px_w = 0, px_h = 0, pt_w = 0, pt_h = 0;
  inp_main_display_pixels(&px_w, &px_h, &pt_w, &pt_h);
  EXPECT_EQ(px_w, 1920u);
  EXPECT_EQ(px_h, 1080u);
  EXPECT_EQ(pt_w, 1920u);
  EXPECT_EQ(pt_h, 1080u);
}

TEST(InpLayout, TableFollowsTheServersKeymap) {
  REQUIRE_XVFB();
  inp_layout_beim_laden();
  const int nachbau = inp_layout_nachbau();
  EXPECT_GE(inp_layout_tasten(), 48);
  EXPECT_EQ(inp_keycode_for_char(u'a'), 0);
  EXPECT_EQ(inp_keycode_for_char(u'c'), 8);
  EXPECT_EQ(inp_keycode_for_char(u'\r'), 36);
  EXPECT_EQ(inp_keycode_for_char(u' '), 49);
  // On the main block and the keypad alike: the lower code wins; on the keypad only: that one.
  EXPECT_EQ(inp_keycode_for_char(u'/'), 44);
  EXPECT_EQ(inp_keycode_for_char(u'-'), 27);
  EXPECT_EQ(inp_keycode_for_char(u'+'), 69);
  EXPECT_EQ(inp_keycode_for_char(u'A'), -1);  // only unshifted characters
  EXPECT_EQ(inp_keycode_for_char(u'é'), -1);
  EXPECT_EQ(inp_keycode_for_char(0), -1);
  EXPECT_EQ(inp_layout_nachbau(), nachbau);  // a built table is not built again
}

// A Wayland desktop's keymap is counted as the X server's table: the same US layout gives the same
// count (a key looked up by evdev code instead of X keycode would not), a keymap without symbols
// nothing.
TEST(InpLayout, WaylandKeymapZaehltWieDieTabelleDesXServers) {
  REQUIRE_XVFB();
  inp_layout_beim_laden();
  const int x_tabelle = inp_layout_tasten();
  ASSERT_GE(x_tabelle, 48);
  basis::Griff<xkb_context, xkb_context_unref> k(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
  ASSERT_TRUE(k);
  const xkb_rule_names namen{
      .rules = nullptr, .model = nullptr, .layout = "us", .variant = nullptr, .options = nullptr};
  basis::Griff<xkb_keymap, xkb_keymap_unref> us(
      xkb_keymap_new_from_names(k.get(), &namen, XKB_KEYMAP_COMPILE_NO_FLAGS));
  ASSERT_TRUE(us);
  EXPECT_EQ(shim::wl::layout_tasten(us.get()), x_tabelle);
  basis::Griff<xkb_keymap, xkb_keymap_unref> leer(xkb_keymap_new_from_string(
      k.get(),
      "xkb_keymap { xkb_keycodes { minimum = 8; maximum = 255; <AC01> = 38; }; xkb_types { include \"basic\" }; "
      "xkb_compatibility { }; xkb_symbols { }; };",
      XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS));
  ASSERT_TRUE(leer);
  EXPECT_EQ(shim::wl::layout_tasten(leer.get()), 0);
}

TEST(InpLayout, ALookupWithoutATableBuildsOneAndCountsIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        setenv("DISPLAY", ":4711", 1);  // no server: nothing to build from
        const bool leer = inp_keycode_for_char(u'a') == -1 && inp_keycode_for_char(u'a') == -1 &&
                          inp_layout_nachbau() == 2 && inp_layout_tasten() == 0;
        std::exit(leer ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
