// The X11 back-end's input (a wirt::Eingabe): posting through XTEST on one process-wide connection,
// and the layout table of the server's keyboard mapping.

#include "eingabe/anschlag.hpp"
#include "eingabe/tastatur.hpp"
#include "eingabe/zeichen_tasten.hpp"
#include "inp.h"
#include "verbindung/xcb_raii.hpp"
#include "wirt/backend.hpp"
#include "wirt/x11/backend.hpp"
#include "wirt/x11/hauptmonitor.hpp"

#include <xcb/randr.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

namespace {

namespace t = shim::tastatur;
using shim::xcb_raii::Antwort;
using shim::xcb_raii::Verbindung;

struct Rechteck {
  double x, y, w, h;
};

// The posting connection with the keyboard mapping it posts against. Reconnects when the server
// was lost. Guarded by its mutex; every public function holds it for its whole work, so events
// of concurrent callers never interleave.
class Injektor {
 public:
  std::mutex sperre;

  // Under sperre: whether a usable connection with XTEST is there.
  bool bereit() {
    if (c_ && !xcb_connection_has_error(c_.get())) return true;
    int nr = 0;
    c_ = shim::xcb_raii::verbinden(&nr);
    if (!c_) return false;
    const auto* ext = xcb_get_extension_data(c_.get(), &xcb_test_id);
    const auto* s = shim::xcb_raii::bildschirm(c_.get(), nr);
    if (!ext || !ext->present || !s) {
      c_.reset();
      return false;
    }
    root_ = s->root;
    randr_erstes_ = shim::monitore_beobachten(c_.get(), root_);
    monitor_.reset();
    frei_.clear();
    gebunden_.clear();
    unten_.clear();
    knoepfe_.clear();
    zeichen_.vergessen();
    belegung_laden();
    return true;
  }

  xcb_connection_t* c() const { return c_.get(); }
  xcb_window_t root() const { return root_; }
  const t::Belegung& belegung() const { return belegung_; }

  // Posts one event and keeps track of the keys and buttons this process holds down.
  void posten(std::uint8_t typ, std::uint8_t detail, std::int16_t x = 0, std::int16_t y = 0) {
    xcb_test_fake_input(c_.get(), typ, detail, XCB_CURRENT_TIME, root_, x, y, 0);
    if (typ == XCB_KEY_PRESS) unten_.insert(detail);
    if (typ == XCB_KEY_RELEASE) unten_.erase(detail);
    if (typ == XCB_BUTTON_PRESS && detail <= 3) knoepfe_.insert(detail);
    if (typ == XCB_BUTTON_RELEASE) knoepfe_.erase(detail);
  }

  // One key of the viewer's: a character by the key of the mapping that types it under the Shift
  // and Lock bits held and asked for, else by a spare key bound to it now; down and up at the
  // viewer's press (anschlag.hpp). Then as abschliessen.
  int taste(const std::uint16_t* text, int len, int keycode, bool runter, std::uint64_t flags) {
    ereignisse_nehmen();  // a layout changed since the last key counts for this one
    const int r = t::anschlagen(keycode, text != nullptr && len > 0, runter, flags, [&](bool ab, std::uint64_t f) {
      const std::uint16_t gehalten = zustand();
      const std::uint16_t wirksam = gehalten | t::zustand_aus_flags(f);
      return zeichen_.taste(
          text, len, keycode, ab, f, gehalten,
          [&](char32_t c) -> std::optional<t::Tastenort> {
            const auto taste = taste_fuer(c, wirksam);
            if (taste == 0) return std::nullopt;
            return t::Tastenort{taste - t::kEvdevVersatz, false};
          },
          [&](std::uint32_t evdev, bool druck) {
            posten(druck ? XCB_KEY_PRESS : XCB_KEY_RELEASE, static_cast<std::uint8_t>(evdev + t::kEvdevVersatz));
          });
    });
    const int fertig = abschliessen();
    return r != 0 ? r : fertig;
  }

  // Releases every key and button this process holds down.
  void alles_loslassen() {
    for (const auto taste : std::set(unten_)) posten(XCB_KEY_RELEASE, taste);
    for (const auto knopf : std::set(knoepfe_)) posten(XCB_BUTTON_RELEASE, knopf);
    zeichen_.vergessen();
  }

  // The pointer goes to (x, y); false for coordinates that are no number.
  bool bewegen(double x, double y) {
    if (!std::isfinite(x) || !std::isfinite(y)) return false;
    const auto punkt = [](double v) { return static_cast<std::int16_t>(std::clamp(std::lround(v), -32768L, 32767L)); };
    posten(XCB_MOTION_NOTIFY, 0, punkt(x), punkt(y));
    return true;
  }

  // Modifier and button state, 0 when it cannot be read.
  std::uint16_t zustand() {
    Antwort<xcb_query_pointer_reply_t> r(
        xcb_query_pointer_reply(c_.get(), xcb_query_pointer(c_.get(), root_), nullptr));
    return r ? r->mask : 0;
  }

  // The key that types c under the Shift and Lock bits of zustand: a key of the mapping, else a
  // spare key bound to c now; 0 when neither can be had.
  std::uint8_t taste_fuer(char32_t c, std::uint16_t zustand) {
    const std::uint32_t ks = t::keysym_fuer(c);
    if (ks == 0) return 0;
    const auto ebene = static_cast<std::uint16_t>(zustand & (t::kXShift | t::kXLock));
    const auto* setup = xcb_get_setup(c_.get());
    for (int k = setup->min_keycode; k <= setup->max_keycode; ++k) {
      const auto taste = static_cast<std::uint8_t>(k);
      if (!t::modifier_bit(taste) && belegung_.keysym(taste, ebene) == ks) return taste;
    }
    if (auto it = gebunden_.find(ks); it != gebunden_.end()) {
      frei_.splice(frei_.end(), frei_, std::find(frei_.begin(), frei_.end(), it->second));
      return it->second;
    }
    // The least recently used spare key gets the character, on both shift levels, so that the
    // modifiers held with it do not change what it types. Never one still held: its release would
    // let go of the new character, and a client reading the held one's events late would see it.
    const auto frei = std::find_if(frei_.begin(), frei_.end(), [&](std::uint8_t k) { return !unten_.contains(k); });
    if (frei == frei_.end()) return 0;
    const std::uint8_t taste = *frei;
    frei_.splice(frei_.end(), frei_, frei);
    std::erase_if(gebunden_, [&](const auto& p) { return p.second == taste; });
    const std::uint32_t syms[2] = {ks, ks};
    xcb_change_keyboard_mapping(c_.get(), 1, taste, 2, syms);
    belegung_.ersetzen(taste, 1, 2, syms);
    gebunden_[ks] = taste;
    return taste;
  }

  // Sends what was queued and waits until the server has handled it; -1 when it reported an
  // error or went away. Mapping changes by other clients are taken in on the way.
  int abschliessen() {
    Antwort<xcb_get_input_focus_reply_t> r(xcb_get_input_focus_reply(c_.get(), xcb_get_input_focus(c_.get()), nullptr));
    bool fehler = !r;
    if (ereignisse_nehmen()) fehler = true;
    return fehler ? INP_ERR_EVENT : 0;
  }

  // Takes the events that came: a changed keyboard mapping is read again, a changed monitor
  // layout makes the next hauptbildschirm ask the server. True when one was an error.
  bool ereignisse_nehmen() {
    bool fehler = false;
    while (Antwort<xcb_generic_event_t> e{xcb_poll_for_event(c_.get())}) {
      const auto art = e->response_type & 0x7f;
      if (art == 0) fehler = true;
      if (art == XCB_MAPPING_NOTIFY &&
          reinterpret_cast<xcb_mapping_notify_event_t*>(e.get())->request == XCB_MAPPING_KEYBOARD)
        belegung_laden();
      if (shim::ist_monitor_ereignis(randr_erstes_, e.get())) monitor_.reset();
    }
    return fehler;
  }

  // The root window's size and the number of active monitors (1 without RandR).
  std::pair<Rechteck, int> gesamtbildschirm() {
    const auto* s = bildschirm_daten();
    // The size now: the setup's figures stay those of the connection's start.
    Antwort<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c_.get(), xcb_get_geometry(c_.get(), root_), nullptr));
    const double w = g ? g->width : s->width_in_pixels, h = g ? g->height : s->height_in_pixels;
    int monitore = 1;
    const auto* randr = xcb_get_extension_data(c_.get(), &xcb_randr_id);
    if (randr && randr->present) {
      Antwort<xcb_randr_get_monitors_reply_t> m(
          xcb_randr_get_monitors_reply(c_.get(), xcb_randr_get_monitors(c_.get(), root_, 1), nullptr));
      if (m && m->nMonitors > 0) monitore = static_cast<int>(m->nMonitors);
    }
    return {Rechteck{0, 0, w, h}, monitore};
  }

  // The monitor the shared picture shows, where pointer events land.
  // Asked of the server when RandR told of a changed layout, and besides at most twice a second
  // (a change some RandR requests announce with no event): a flood of pointer events costs no
  // round trip each.
  std::optional<Rechteck> hauptbildschirm() {
    ereignisse_nehmen();
    const auto jetzt = std::chrono::steady_clock::now();
    if (monitor_ && jetzt - monitor_gefragt_ < std::chrono::milliseconds(500)) return monitor_;
    const auto m = shim::hauptmonitor(c_.get(), bildschirm_daten());
    if (!m) return std::nullopt;
    monitor_ = Rechteck{double(m->x), double(m->y), double(m->w), double(m->h)};
    monitor_gefragt_ = jetzt;
    return monitor_;
  }

 private:
  const xcb_screen_t* bildschirm_daten() const {
    const auto* s = xcb_setup_roots_iterator(xcb_get_setup(c_.get())).data;
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(c_.get())); it.rem; xcb_screen_next(&it))
      if (it.data->root == root_) s = it.data;
    return s;
  }

  // Reads the whole keyboard mapping and with it the spare keys: keycodes with nothing bound that
  // no virtual key code stands for, and those bound here to a character that still type it. A new
  // layout (setxkbmap) overwrites such bindings: the characters are bound anew when typed.
  void belegung_laden() {
    const auto* setup = xcb_get_setup(c_.get());
    const int anzahl = setup->max_keycode - setup->min_keycode + 1;
    Antwort<xcb_get_keyboard_mapping_reply_t> r(xcb_get_keyboard_mapping_reply(
        c_.get(), xcb_get_keyboard_mapping(c_.get(), setup->min_keycode, anzahl), nullptr));
    if (!r) return;
    const int je = r->keysyms_per_keycode;
    const auto* syms = xcb_get_keyboard_mapping_keysyms(r.get());
    if (xcb_get_keyboard_mapping_keysyms_length(r.get()) < anzahl * je) return;
    belegung_ = t::Belegung{};
    belegung_.ersetzen(setup->min_keycode, anzahl, je, syms);
    std::erase_if(gebunden_, [&](const auto& p) { return belegung_.keysym(p.second, 0) != p.first; });
    const auto spare = [&](std::uint8_t taste) {
      if (t::x_taste(t::virtuell(taste)) == taste) return false;
      const int i = taste - setup->min_keycode;
      return std::all_of(syms + i * je, syms + (i + 1) * je, [](auto s) { return s == 0; }) ||
             std::any_of(gebunden_.begin(), gebunden_.end(), [&](const auto& p) { return p.second == taste; });
    };
    // Keys that stay spare keep their turn; keys spare anew are the least recently used.
    std::erase_if(frei_, [&](std::uint8_t taste) { return !spare(taste); });
    std::list<std::uint8_t> neu;
    for (int k = setup->min_keycode; k <= setup->max_keycode; ++k)
      if (const auto taste = static_cast<std::uint8_t>(k);
          spare(taste) && std::ranges::find(frei_, taste) == frei_.end())
        neu.push_back(taste);
    frei_.splice(frei_.begin(), neu);
  }

  Verbindung c_;
  xcb_window_t root_ = XCB_NONE;
  std::uint8_t randr_erstes_ = 0;    // RandR's first event code, 0 without it
  std::optional<Rechteck> monitor_;  // the monitor input lands on, until the layout changes
  std::chrono::steady_clock::time_point monitor_gefragt_;
  t::Belegung belegung_;
  std::list<std::uint8_t> frei_;                    // spare keys, least recently used first
  std::map<std::uint32_t, std::uint8_t> gebunden_;  // keysym → the spare key bound to it
  std::set<std::uint8_t> unten_, knoepfe_;          // keys and buttons posted down, not yet up
  t::ZeichenTasten zeichen_;
};

Injektor& injektor() {
  static Injektor i;
  return i;
}

// The layout table and its lock.
struct Layout {
  std::mutex sperre;
  std::array<std::uint16_t, 128> tabelle{};
  bool gebaut = false;
  int nachbau = 0;
};
Layout& layout() {
  static Layout l;
  return l;
}

// Builds the table from the server's mapping as it is now (a layout changed since is taken in).
void layout_bauen() {
  std::array<std::uint16_t, 128> lokal{};
  int anzahl = 0;
  {
    auto& in = injektor();
    std::lock_guard g(in.sperre);
    if (!in.bereit()) return;
    in.ereignisse_nehmen();
    for (int v = 0; v < 128; ++v) {
      const auto taste = t::x_taste(v);
      if (taste == 0) continue;
      const char32_t c = t::zeichen(in.belegung().keysym(taste, 0));
      if (c != 0 && c <= 0xffff) {
        lokal[static_cast<std::size_t>(v)] = static_cast<std::uint16_t>(c);
        ++anzahl;
      }
    }
  }
  if (anzahl == 0) return;
  auto& l = layout();
  std::lock_guard g(l.sperre);
  l.tabelle = lokal;
  l.gebaut = true;
}

// The X server's input behind the back-ends' interface.
class X11Eingabe final : public shim::wirt::Eingabe {
 public:
  int vertraut(int) override {
    auto& in = injektor();
    std::lock_guard g(in.sperre);
    return in.bereit() ? 1 : 0;
  }

  bool bildschirm(double* x, double* y, double* w, double* h) override {
    auto& in = injektor();
    std::lock_guard g(in.sperre);
    if (!in.bereit()) return false;
    const auto r = in.hauptbildschirm();
    if (!r) return false;
    *x = r->x;
    *y = r->y;
    *w = r->w;
    *h = r->h;
    return true;
  }

  int maus(int art, int knopf, double x, double y) override {
    auto& in = injektor();
    std::lock_guard g(in.sperre);
    if (!in.bereit() || !in.bewegen(x, y)) return INP_ERR_EVENT;
    const std::uint8_t taste = knopf == INP_KNOPF_RECHTS ? 3 : 1;
    if (art == INP_MAUS_AB) in.posten(XCB_BUTTON_PRESS, taste);
    if (art == INP_MAUS_AUF) in.posten(XCB_BUTTON_RELEASE, taste);
    return in.abschliessen();
  }

  int rad(std::int32_t senkrecht, std::int32_t waagrecht, double x, double y) override {
    auto& in = injektor();
    std::lock_guard g(in.sperre);
    if (!in.bereit() || !in.bewegen(x, y)) return INP_ERR_EVENT;
    const auto klicken = [&](int32_t zeilen, std::uint8_t plus, std::uint8_t minus) {
      const auto n = std::min<std::int64_t>(std::abs(std::int64_t{zeilen}), INP_SCROLL_MAX);
      for (std::int64_t i = 0; i < n; ++i) {
        in.posten(XCB_BUTTON_PRESS, zeilen > 0 ? plus : minus);
        in.posten(XCB_BUTTON_RELEASE, zeilen > 0 ? plus : minus);
      }
    };
    klicken(senkrecht, 4, 5);
    klicken(waagrecht, 6, 7);
    return in.abschliessen();
  }

  int taste(const std::uint16_t* text, int len, int keycode, int runter, std::uint64_t flags) override {
    auto& in = injektor();
    std::lock_guard g(in.sperre);
    if (!in.bereit()) return INP_ERR_EVENT;
    return in.taste(text, len, keycode, runter != 0, flags);
  }

  int modifier(int keycode, std::uint64_t flags) override {
    const auto flag = t::modifier_flag(keycode);
    const auto taste = t::x_taste_zum_posten(keycode);
    if (flag == 0 || taste == 0) return INP_ERR_EVENT;
    auto& in = injektor();
    std::lock_guard g(in.sperre);
    if (!in.bereit()) return INP_ERR_EVENT;
    in.posten((flags & flag) ? XCB_KEY_PRESS : XCB_KEY_RELEASE, taste);
    return in.abschliessen();
  }

  void alles_loslassen() override {
    auto& in = injektor();
    std::lock_guard g(in.sperre);
    if (!in.bereit()) return;
    in.alles_loslassen();
    in.abschliessen();
  }

  int zeiger(double* x, double* y) override {
    auto& in = injektor();
    std::lock_guard g(in.sperre);
    if (!in.bereit()) return INP_ERR_EVENT;
    Antwort<xcb_query_pointer_reply_t> r(
        xcb_query_pointer_reply(in.c(), xcb_query_pointer(in.c(), in.root()), nullptr));
    if (!r) return INP_ERR_EVENT;
    if (x) *x = r->root_x;
    if (y) *y = r->root_y;
    return 0;
  }

  // The whole root window, every monitor on it.
  int gesamt(std::int32_t* x, std::int32_t* y, std::int32_t* w, std::int32_t* h, std::int32_t* monitore) override {
    auto& in = injektor();
    std::lock_guard g(in.sperre);
    if (!in.bereit()) return INP_ERR_EVENT;
    const auto [r, n] = in.gesamtbildschirm();
    if (xcb_connection_has_error(in.c())) return INP_ERR_EVENT;
    if (x) *x = static_cast<int32_t>(r.x);
    if (y) *y = static_cast<int32_t>(r.y);
    if (w) *w = static_cast<int32_t>(r.w);
    if (h) *h = static_cast<int32_t>(r.h);
    if (monitore) *monitore = n;
    return 0;
  }
};

}  // namespace

namespace shim::x11 {

wirt::Eingabe& eingabe() {
  static X11Eingabe e;
  return e;
}

int taste_fuer_zeichen(std::uint16_t c) {
  auto& l = layout();
  {
    std::lock_guard g(l.sperre);
    if (!l.gebaut) ++l.nachbau;
  }
  // Built again each time from the mapping the injector keeps (no round trip): a layout switched
  // during a session is followed.
  layout_bauen();
  std::lock_guard g(l.sperre);
  for (std::size_t v = 0; v < l.tabelle.size(); ++v)
    if (l.tabelle[v] != 0 && l.tabelle[v] == c) return static_cast<int>(v);
  return -1;
}

int layout_tasten() {
  auto& l = layout();
  std::lock_guard g(l.sperre);
  return static_cast<int>(std::count_if(l.tabelle.begin(), l.tabelle.end(), [](auto u) { return u != 0; }));
}

int layout_nachbauten() {
  auto& l = layout();
  std::lock_guard g(l.sperre);
  return l.nachbau;
}

void layout_laden() { layout_bauen(); }

}  // namespace shim::x11
