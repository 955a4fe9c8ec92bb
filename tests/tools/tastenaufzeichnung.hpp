#pragma once
// Keys and wheel presses as an X client covering a display receives them (xev), xdotool to type
// and click on a display, and the middle of a display's largest window.
#include "dateihilfen.hpp"
#include "prozess.hpp"

#include <xcb/xcb.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <utility>
#include <vector>

namespace test {

// One press as an X client sees it: a key by its keysym, or a wheel button, with the modifier state.
struct Druck {
  std::string was;  // "key 0x61" or "button 4"
  unsigned zustand = 0;
  friend bool operator==(const Druck&, const Druck&) = default;
};
inline std::ostream& operator<<(std::ostream& o, const Druck& d) {
  return o << d.was << " state 0x" << std::hex << d.zustand;
}

inline Druck taste(unsigned keysym, unsigned zustand = 0) {
  char text[32];
  std::snprintf(text, sizeof text, "key 0x%x", keysym);
  return {text, zustand};
}
inline Druck rad(int knopf) { return {"button " + std::to_string(knopf), 0}; }

// xev over the whole host screen: its key and button presses (mit_knoepfen: buttons too), modifier
// keys left out; and apart from them its key and button releases, modifier keys among them.
class Aufzeichner {
 public:
  explicit Aufzeichner(const std::string& display, bool mit_knoepfen = true)
      : xev_(mit_knoepfen ? std::vector<std::string>{programm("stdbuf"), "-oL", programm("xev"), "-geometry",
                                                     "1920x1080+0+0", "-event", "keyboard", "-event", "button"}
                          : std::vector<std::string>{programm("stdbuf"), "-oL", programm("xev"), "-geometry",
                                                     "1920x1080+0+0", "-event", "keyboard"},
             {{"DISPLAY", display}}) {}

  // Waits until n presses more than `ab` have come (or the limit passed), and a moment longer for
  // stray ones; returns those after `ab`.
  std::vector<Druck> nach(std::size_t ab, std::size_t n, std::chrono::milliseconds frist) {
    const auto ende = std::chrono::steady_clock::now() + frist;
    while (drucke_.size() < ab + n && std::chrono::steady_clock::now() < ende) lesen(std::chrono::milliseconds(50));
    lesen(std::chrono::milliseconds(300));
    return {drucke_.begin() + static_cast<std::ptrdiff_t>(std::min(ab, drucke_.size())), drucke_.end()};
  }
  std::size_t anzahl() {
    lesen(std::chrono::milliseconds(0));
    return drucke_.size();
  }
  // The releases so far, once n have come (or the limit passed).
  std::vector<Druck> losgelassen(std::size_t n, std::chrono::milliseconds frist) {
    const auto ende = std::chrono::steady_clock::now() + frist;
    do lesen(std::chrono::milliseconds(10));
    while (losgelassen_.size() < n && std::chrono::steady_clock::now() < ende);
    return losgelassen_;
  }
  // xev's first lines: it is up.
  bool bereit() { return xev_.warte_auf("Outer window is", std::chrono::seconds(10)).has_value(); }

 private:
  void lesen(std::chrono::milliseconds frist) {
    const auto ende = std::chrono::steady_clock::now() + frist;
    do {
      auto z = xev_.zeile(std::chrono::milliseconds(10));
      if (!z) continue;
      if (z->starts_with("KeyPress event") || z->starts_with("ButtonPress event")) art_ = z->substr(0, 3);
      if (z->starts_with("KeyRelease event") || z->starts_with("ButtonRelease event")) art_ = "-" + z->substr(0, 3);
      std::smatch m;
      static const std::regex taste_re(R"(state 0x([0-9a-f]+), keycode \d+ \(keysym 0x([0-9a-f]+),)");
      static const std::regex knopf_re(R"(state 0x([0-9a-f]+), button (\d+),)");
      if (art_.starts_with("-") && (std::regex_search(*z, m, taste_re) || std::regex_search(*z, m, knopf_re))) {
        const bool ist_taste = art_ == "-Key";
        losgelassen_.push_back(
            ist_taste ? test::taste(std::stoul(m[2], nullptr, 16), std::stoul(m[1], nullptr, 16) & 0xff)
                      : Druck{"button " + m[2].str(), static_cast<unsigned>(std::stoul(m[1], nullptr, 16) & 0xff)});
        art_.clear();
      } else if (art_ == "Key" && std::regex_search(*z, m, taste_re)) {
        const unsigned keysym = std::stoul(m[2], nullptr, 16);
        const bool modifier = (keysym >= 0xffe1 && keysym <= 0xffee) || keysym == 0xfe03;
        if (!modifier) drucke_.push_back(taste(keysym, std::stoul(m[1], nullptr, 16) & 0xff));
        art_.clear();
      } else if (art_ == "But" && std::regex_search(*z, m, knopf_re)) {
        drucke_.push_back({"button " + m[2].str(), static_cast<unsigned>(std::stoul(m[1], nullptr, 16) & 0xff)});
        art_.clear();
      }
    } while (std::chrono::steady_clock::now() < ende);
  }

  Prozess xev_;
  std::string art_;
  std::vector<Druck> drucke_, losgelassen_;
};

inline int xdotool(const std::string& display, std::vector<std::string> args) {
  args.insert(args.begin(), programm("xdotool"));
  Prozess p(std::move(args), {{"DISPLAY", display}});
  return p.warten(std::chrono::seconds(10)).value_or(-1);
}

// A connection to a display for the few requests the test makes itself.
struct XVerbindung {
  explicit XVerbindung(const std::string& display) : c(xcb_connect(display.c_str(), nullptr)) {}
  ~XVerbindung() { xcb_disconnect(c); }
  xcb_screen_t* bildschirm() const { return xcb_setup_roots_iterator(xcb_get_setup(c)).data; }
  xcb_connection_t* c;
};

// The middle of the largest window on the display: the application's main window.
inline std::optional<std::pair<int, int>> fenstermitte(const std::string& display) {
  XVerbindung x(display);
  auto* baum = xcb_query_tree_reply(x.c, xcb_query_tree(x.c, x.bildschirm()->root), nullptr);
  if (baum == nullptr) return std::nullopt;
  std::optional<std::pair<int, int>> mitte;
  int groesste = 0;
  const auto* kinder = xcb_query_tree_children(baum);
  for (int i = 0; i < xcb_query_tree_children_length(baum); ++i) {
    auto* attr = xcb_get_window_attributes_reply(x.c, xcb_get_window_attributes(x.c, kinder[i]), nullptr);
    auto* geo = xcb_get_geometry_reply(x.c, xcb_get_geometry(x.c, kinder[i]), nullptr);
    if (attr && geo && attr->map_state == XCB_MAP_STATE_VIEWABLE && geo->width * geo->height > groesste) {
      groesste = geo->width * geo->height;
      mitte = std::pair{geo->x + geo->width / 2, geo->y + geo->height / 2};
    }
    std::free(attr);
    std::free(geo);
  }
  std::free(baum);
  return mitte;
}

}  // namespace test
