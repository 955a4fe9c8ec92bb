// The X host's keyboard as the session leaves it to its own user and follows it: a key held for the
// viewer does not repeat on the server while held (its release may come late over a slow link),
// and the host's layout switched during a session (setxkbmap) is the one characters are typed with.
// An X client of the test's own that selects the root window's key presses says what the server
// delivered, read against the server's mapping at that moment.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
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
    const std::uint32_t maske = XCB_EVENT_MASK_KEY_PRESS;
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
  void wiederholung(std::uint8_t taste, bool an) {
    const std::uint32_t werte[] = {taste, an ? XCB_AUTO_REPEAT_MODE_ON : XCB_AUTO_REPEAT_MODE_OFF};
    std::free(
        xcb_request_check(c_, xcb_change_keyboard_control_checked(c_, XCB_KB_KEY | XCB_KB_AUTO_REPEAT_MODE, werte)));
  }

  // The keysyms (unshifted) of the keys pressed since the last call, once one came (2 s at most).
  std::vector<std::uint32_t> gedrueckt() {
    std::vector<std::uint32_t> out;
    testsupport::warte_bis([&] { return nehmen(out); }, 2s, 5ms);
    return out;
  }
  // Forgets what came so far.
  void leeren() {
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    std::vector<std::uint32_t> weg;
    nehmen(weg);
  }

 private:
  bool nehmen(std::vector<std::uint32_t>& out) {
    while (auto* e = xcb_poll_for_event(c_)) {
      if ((e->response_type & 0x7f) == XCB_KEY_PRESS) {
        const auto taste = reinterpret_cast<xcb_key_press_event_t*>(e)->detail;
        auto* m = xcb_get_keyboard_mapping_reply(c_, xcb_get_keyboard_mapping(c_, taste, 1), nullptr);
        const bool da = m != nullptr && xcb_get_keyboard_mapping_keysyms_length(m) > 0;
        out.push_back(da ? xcb_get_keyboard_mapping_keysyms(m)[0] : 0);
        std::free(m);
      }
      std::free(e);
    }
    return !out.empty();
  }

  xcb_connection_t* c_;
  xcb_window_t root_;
};

int tippen(const std::u16string& text, bool runter) {
  return inp_post_key(reinterpret_cast<const uint16_t*>(text.data()), static_cast<int>(text.size()), 0, runter, 0);
}

// While a key is held for the viewer the server does not repeat it; once it is let go (by its
// release or by letting everything go at the session's end) its repeat is as before. Other keys
// keep their repeat all along, and a key whose repeat the host's user turned off stays off.
TEST(TastenlageWiederholung, NurDieGehalteneTasteWiederholtNichtUndDanachWieVorher) {
  REQUIRE_XVFB();
  Lauscher x;
  constexpr std::uint8_t a = 38, s = 39, d = 40;  // X keys of the virtual codes 0, 1, 2
  x.wiederholung(s, false);
  struct Fall {
    const char* name;
    int virtuell;
    std::uint8_t taste;
    bool vorher;
    bool alles_loslassen;  // let go by the session's end, not by its own release
  };
  const Fall faelle[] = {
      {"a, losgelassen", 0, a, true, false},
      {"a, am Sitzungsende", 0, a, true, true},
      {"s, vom Nutzer abgeschaltet", 1, s, false, false},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    ASSERT_EQ(x.wiederholt(f.taste), f.vorher);
    ASSERT_EQ(inp_post_key(nullptr, 0, f.virtuell, 1, 0), 0);
    EXPECT_FALSE(x.wiederholt(f.taste));
    EXPECT_TRUE(x.wiederholt(d));
    ASSERT_EQ(inp_post_key(nullptr, 0, f.virtuell, 1, 0), 0);  // the viewer's own repeat
    EXPECT_FALSE(x.wiederholt(f.taste));
    if (f.alles_loslassen)
      inp_release_all();
    else
      ASSERT_EQ(inp_post_key(nullptr, 0, f.virtuell, 0, 0), 0);
    EXPECT_EQ(x.wiederholt(f.taste), f.vorher);
    EXPECT_TRUE(x.wiederholt(d));
  }
  x.wiederholung(s, true);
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
