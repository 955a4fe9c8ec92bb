// The X host's keyboard as the viewer's keys reach it and as the host's own user keeps it: a key of
// the viewer's goes down and up at its press (the server never repeats it while a release is on its
// way over a slow link), each repeated press types again, a modifier key is held, and the host's
// layout switched during a session (setxkbmap) is the one characters are typed with. An X client of
// the test's own that selects the root window's key events says what the server delivered, read
// against the server's mapping at that moment.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "inp.h"
#include "prozess.hpp"
#include "warten.hpp"
#include "xvfb.hpp"

namespace {

using namespace std::chrono_literals;

// A connection of the test's own to the shared X server.
class Lauscher {
 public:
  Lauscher() : c_(xcb_connect(testsupport::xvfb_display().c_str(), nullptr)) {
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    const std::uint32_t maske = XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE;
    std::free(xcb_request_check(c_, xcb_change_window_attributes_checked(c_, root_, XCB_CW_EVENT_MASK, &maske)));
  }
  ~Lauscher() { xcb_disconnect(c_); }
  Lauscher(const Lauscher&) = delete;
  Lauscher& operator=(const Lauscher&) = delete;

  // Whether the server repeats a key held down (its per-key repeat).
  bool wiederholt(std::uint8_t taste) {
    auto* r = xcb_get_keyboard_control_reply(c_, xcb_get_keyboard_control(c_), nullptr);
    const bool an = r != nullptr && (r->auto_repeats[taste / 8] & (1u << (taste % 8))) != 0;
    std::free(r);
    return an;
  }

  // The key events since the last call, as "+" (down) or "-" (up) and the key's keysym (unshifted)
  // with the modifier state when not 0 ("+0x61/1"), once the server has handled what was sent.
  std::vector<std::string> schritte() {
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    std::vector<std::string> out;
    for (const auto& [runter, keysym, zustand] : ereignisse()) {
      char text[32];
      std::snprintf(text, sizeof text, "%c0x%x", runter ? '+' : '-', keysym);
      out.push_back(std::string(text) + (zustand != 0 ? "/" + std::to_string(zustand) : ""));
    }
    return out;
  }

  // The keysyms (unshifted) of the keys pressed since the last call, once one came (2 s at most).
  std::vector<std::uint32_t> gedrueckt() {
    std::vector<std::uint32_t> out;
    testsupport::warte_bis(
        [&] {
          for (const auto& [runter, keysym, zustand] : ereignisse())
            if (runter) out.push_back(keysym);
          return !out.empty();
        },
        2s, 5ms);
    return out;
  }
  // Forgets what came so far.
  void leeren() {
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    ereignisse();
  }

 private:
  std::vector<std::tuple<bool, std::uint32_t, std::uint16_t>> ereignisse() {
    std::vector<std::tuple<bool, std::uint32_t, std::uint16_t>> out;
    while (auto* e = xcb_poll_for_event(c_)) {
      const auto art = e->response_type & 0x7f;
      if (art == XCB_KEY_PRESS || art == XCB_KEY_RELEASE) {
        const auto* k = reinterpret_cast<xcb_key_press_event_t*>(e);
        auto* m = xcb_get_keyboard_mapping_reply(c_, xcb_get_keyboard_mapping(c_, k->detail, 1), nullptr);
        const bool da = m != nullptr && xcb_get_keyboard_mapping_keysyms_length(m) > 0;
        out.emplace_back(art == XCB_KEY_PRESS, da ? xcb_get_keyboard_mapping_keysyms(m)[0] : 0, k->state & 0xff);
        std::free(m);
      }
      std::free(e);
    }
    return out;
  }

  xcb_connection_t* c_;
  xcb_window_t root_;
};

int tippen(const std::u16string& text, bool runter) {
  return inp_post_key(reinterpret_cast<const uint16_t*>(text.data()), static_cast<int>(text.size()), 0, runter, 0);
}

// A key of the viewer's goes down and up at its press, a repeated press (the viewer's own repeat)
// types again, and its release sends nothing; a modifier key goes down with the viewer's and stays
// down until its release, the keys typed meanwhile with it. The server's repeat settings, the host
// user's, stay as they were.
TEST(TastenlageAnschlag, EineTasteGehtBeimDrueckenRunterUndHoch) {
  REQUIRE_XVFB();
  Lauscher x;
  constexpr std::uint8_t a = 38;
  const bool wiederholt_vorher = x.wiederholt(a);
  x.schritte();
  struct Schritt {
    const char* name;
    std::u16string text;
    int virtuell;
    int runter;
    std::vector<std::string> soll;
  };
  const Schritt schritte[] = {
      {"a runter", u"", 0, 1, {"+0x61", "-0x61"}},
      {"a wiederholt", u"", 0, 1, {"+0x61", "-0x61"}},
      {"a hoch", u"", 0, 0, {}},
      {"x als Zeichen runter", u"x", -1, 1, {"+0x78", "-0x78"}},
      {"x als Zeichen hoch", u"x", -1, 0, {}},
      {"Shift runter", u"", 56, 1, {"+0xffe1"}},
      {"a mit Shift", u"", 0, 1, {"+0x61/1", "-0x61/1"}},
      {"Shift hoch", u"", 56, 0, {"-0xffe1/1"}},
  };
  for (const auto& f : schritte) {
    SCOPED_TRACE(f.name);
    ASSERT_EQ(inp_post_key(f.text.empty() ? nullptr : reinterpret_cast<const uint16_t*>(f.text.data()),
                           static_cast<int>(f.text.size()), f.virtuell, f.runter, 0),
              0);
    EXPECT_EQ(x.schritte(), f.soll);
    EXPECT_EQ(x.wiederholt(a), wiederholt_vorher);
  }
}

// The layout switched on the host during a session: ä typed after each switch arrives as ä (through
// the layout's own key where it has one, else through a spare key), and the layout table the
// shortcuts use follows (z moves to the key of y on a German keyboard).
TEST(TastenlageBelegung, EineUmgeschalteteBelegungWirdBefolgt) {
  REQUIRE_XVFB();
  const std::string setxkbmap = "/usr/bin/setxkbmap";
  if (!std::filesystem::exists(setxkbmap)) GTEST_SKIP() << "setxkbmap fehlt (x11-xkb-utils)";
  Lauscher x;
  const auto umschalten = [&](const std::string& lage) {
    test::Prozess p({setxkbmap, "-display", testsupport::xvfb_display(), lage});
    return p.warten(10s) == 0;
  };
  struct Fall {
    const char* lage;
    int z_virtuell;  // the virtual key code of the key that types z
  };
  const Fall faelle[] = {{"us", 6}, {"de", 16}, {"us", 6}, {"de", 16}, {"us", 6}};
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.lage);
    ASSERT_TRUE(umschalten(f.lage));
    x.leeren();
    ASSERT_EQ(tippen(u"ä", true), 0);
    ASSERT_EQ(tippen(u"ä", false), 0);
    EXPECT_EQ(x.gedrueckt(), std::vector<std::uint32_t>{0xe4});
    EXPECT_EQ(inp_keycode_for_char(u'z'), f.z_virtuell);
  }
}

}  // namespace
