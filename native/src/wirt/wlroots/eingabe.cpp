// Input through wlroots' virtual keyboard and pointer. The keyboard's keymap is the one xkbcommon
// makes from the environment's layout (XKB_DEFAULT_LAYOUT, else its default); this process keeps
// an xkb state of what it pressed and sends the modifiers after each key, as the compositor passes
// the client's word on to the focused window. Characters are typed by the key and shift level of
// that keymap that gives their keysym; for a character the keymap lacks a spare key is bound to it
// and the keymap sent again (only when none can be had is the character refused, never dropped).

#include <linux/input-event-codes.h>
#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "basis/libc.hpp"
#include "eingabe/anschlag.hpp"
#include "eingabe/tastatur.hpp"
#include "eingabe/wl_belegung.hpp"
#include "eingabe/zeichen_tasten.hpp"
#include "inp.h"
#include "verbindung/wlroots.hpp"
#include "wirt/wlroots/backend.hpp"

namespace shim::wlr {

namespace {

namespace t = shim::tastatur;

// xkbcommon's keycodes are the evdev codes the protocol sends, plus 8 (as X keycodes are).
constexpr std::uint32_t kXkbVersatz = t::kEvdevVersatz;

std::uint32_t jetzt_ms() {
  return static_cast<std::uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count());
}

class Geraete {
 public:
  std::mutex sperre;

  // Under sperre: whether the devices are there (made and warmed up at the first call).
  bool bereit() {
    if (anzeige_ && wl_display_get_error(anzeige_.get()) == 0) return true;
    tastatur_.reset();
    zeiger_.reset();
    g_ = Globale{};
    anzeige_ = verbinden(g_);
    if (!anzeige_ || !g_.tastaturen || !g_.seat || !g_.zeiger || g_.breite <= 0 || !keymap_hochladen()) {
      tastatur_.reset();
      g_ = Globale{};
      anzeige_.reset();
      return false;
    }
    zeiger_.reset(zwlr_virtual_pointer_manager_v1_create_virtual_pointer(g_.zeiger.get(), g_.seat.get()));
    // The first keys of a new keyboard do not reach the client while the compositor is still taking
    // the device in (sway: the first press and release were lost, and on a loaded machine the key
    // after them too): once the compositor has the keymap, a modifier goes down and up twice, which
    // types nothing, with a pause to settle after each.
    if (abschliessen() != 0) return false;
    for (int i = 0; i < 2; ++i) {
      taste_senden(KEY_LEFTSHIFT, true);
      taste_senden(KEY_LEFTSHIFT, false);
      if (abschliessen() != 0) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
  }

  // Under sperre: as bereit, after a round trip that takes in what the compositor told meanwhile (the
  // output's mode); a connection found broken on the way (the compositor went) is made again.
  bool bereit_und_aktuell() {
    if (bereit() && abschliessen() == 0) return true;
    return bereit() && abschliessen() == 0;
  }

  // Under sperre: as bereit, having taken in what the compositor already sent (the output's mode
  // events) without a round trip: asked per pointer event, it costs one poll of the socket.
  bool bereit_ohne_warten() {
    if (!bereit()) return false;
    wl_display* d = anzeige_.get();
    while (wl_display_prepare_read(d) != 0)
      if (wl_display_dispatch_pending(d) < 0) return false;
    pollfd p{wl_display_get_fd(d), POLLIN, 0};
    if (poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
      if (wl_display_read_events(d) < 0) return false;
    } else {
      wl_display_cancel_read(d);
    }
    return wl_display_dispatch_pending(d) >= 0;
  }

  Globale& globale() { return g_; }
  // Under sperre, once bereit: the keymap typed with.
  xkb_keymap* keymap() { return keymap_.get(); }

  // Sends what was queued and waits until the compositor handled it.
  int abschliessen() { return wl_display_roundtrip(anzeige_.get()) < 0 ? INP_ERR_EVENT : 0; }

  // One key (evdev code) going down or up, then the modifier state that follows from it.
  void taste_senden(std::uint32_t code, bool runter) {
    zwp_virtual_keyboard_v1_key(tastatur_.get(), jetzt_ms(), code,
                                runter ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
    xkb_state_update_key(zustand_.get(), code + kXkbVersatz, runter ? XKB_KEY_DOWN : XKB_KEY_UP);
    if (runter)
      unten_.insert(code);
    else
      unten_.erase(code);
    zwp_virtual_keyboard_v1_modifiers(tastatur_.get(),
                                      xkb_state_serialize_mods(zustand_.get(), XKB_STATE_MODS_DEPRESSED),
                                      xkb_state_serialize_mods(zustand_.get(), XKB_STATE_MODS_LATCHED),
                                      xkb_state_serialize_mods(zustand_.get(), XKB_STATE_MODS_LOCKED),
                                      xkb_state_serialize_layout(zustand_.get(), XKB_STATE_LAYOUT_EFFECTIVE));
  }

  // The modifiers held, as X state bits (Shift, Lock, Control, Mod1, Mod4).
  std::uint16_t modifier() const {
    std::uint16_t bits = 0;
    const std::pair<const char*, std::uint16_t> namen[] = {{XKB_MOD_NAME_SHIFT, t::kXShift},
                                                           {XKB_MOD_NAME_CAPS, t::kXLock},
                                                           {XKB_MOD_NAME_CTRL, t::kXControl},
                                                           {XKB_MOD_NAME_ALT, t::kXMod1},
                                                           {XKB_MOD_NAME_LOGO, t::kXMod4}};
    for (const auto& [name, bit] : namen)
      if (xkb_state_mod_name_is_active(zustand_.get(), name, XKB_STATE_MODS_EFFECTIVE) > 0) bits |= bit;
    return bits;
  }

  // The key that types the keysym; none when the keymap has no such key on its first two levels.
  std::optional<t::Tastenort> taste_fuer(std::uint32_t keysym) const {
    const xkb_keycode_t erster = xkb_keymap_min_keycode(keymap_.get()), letzter = xkb_keymap_max_keycode(keymap_.get());
    for (xkb_level_index_t ebene = 0; ebene < 2; ++ebene)
      for (xkb_keycode_t k = std::max<xkb_keycode_t>(erster, kXkbVersatz + 1); k <= letzter; ++k) {
        const xkb_keysym_t* syms = nullptr;
        const int n = xkb_keymap_key_get_syms_by_level(keymap_.get(), k, 0, ebene, &syms);
        if (n == 1 && syms[0] == keysym && !t::modifier_bit(static_cast<std::uint8_t>(k)))
          return t::Tastenort{k - kXkbVersatz, ebene == 1};
      }
    return std::nullopt;
  }

  void zeiger_nach(double x, double y) {
    // Points on the desktop as it stands upright, whatever the output's transform.
    const auto w = static_cast<std::uint32_t>(g_.aufrecht_breite()),
               h = static_cast<std::uint32_t>(g_.aufrecht_hoehe());
    const auto px = static_cast<std::uint32_t>(std::clamp<long>(std::lround(x), 0, long(w) - 1));
    const auto py = static_cast<std::uint32_t>(std::clamp<long>(std::lround(y), 0, long(h) - 1));
    zwlr_virtual_pointer_v1_motion_absolute(zeiger_.get(), jetzt_ms(), px, py, w, h);
    zwlr_virtual_pointer_v1_frame(zeiger_.get());
    ort_ = std::pair{double(px), double(py)};
  }
  void knopf(std::uint32_t code, bool runter) {
    zwlr_virtual_pointer_v1_button(zeiger_.get(), jetzt_ms(), code,
                                   runter ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED);
    zwlr_virtual_pointer_v1_frame(zeiger_.get());
    if (runter)
      knoepfe_.insert(code);
    else
      knoepfe_.erase(code);
  }
  void rad(std::uint32_t achse, std::int32_t klicks) {
    zwlr_virtual_pointer_v1_axis_source(zeiger_.get(), WL_POINTER_AXIS_SOURCE_WHEEL);
    zwlr_virtual_pointer_v1_axis_discrete(zeiger_.get(), jetzt_ms(), achse, wl_fixed_from_int(15 * klicks), klicks);
    zwlr_virtual_pointer_v1_frame(zeiger_.get());
  }
  std::optional<std::pair<double, double>> ort() const { return ort_; }

  void alles_loslassen() {
    for (const auto code : std::set(unten_)) taste_senden(code, false);
    for (const auto code : std::set(knoepfe_)) knopf(code, false);
    zeichen_.vergessen();
  }

  // Under sperre: one key of the viewer's, a character by the keymap's key and level that types it,
  // else by a key bound to it now; down and up at the viewer's press (anschlag.hpp: sway's clients
  // repeat a key held for 600 ms). Then as abschliessen.
  int taste(const std::uint16_t* text, int len, int keycode, bool runter, std::uint64_t flags) {
    const auto finden = [this](char32_t c) {
      const auto ks = t::keysym_fuer(c);
      return ks != 0 ? taste_oder_binden(ks) : std::nullopt;
    };
    const auto senden = [this](std::uint32_t code, bool ab) { taste_senden(code, ab); };
    const int r = t::anschlagen(keycode, text != nullptr && len > 0, runter, flags, [&](bool ab, std::uint64_t f) {
      return zeichen_.taste(text, len, keycode, ab, f, modifier(), finden, senden);
    });
    return r != 0 ? r : abschliessen();
  }

 private:
  // Makes the keyboard with the environment's keymap and uploads it.
  bool keymap_hochladen() {
    kontext_.reset(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
    if (!kontext_) return false;
    basis::Griff<xkb_keymap, xkb_keymap_unref> grund(
        xkb_keymap_new_from_names(kontext_.get(), nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS));
    if (!grund) return false;
    basis::Griff<char, std::free> text(xkb_keymap_get_as_string(grund.get(), XKB_KEYMAP_FORMAT_TEXT_V1));
    if (!text) return false;
    grundtext_ = text.get();
    zusatz_.clear();
    gebunden_.clear();
    unten_.clear();
    knoepfe_.clear();
    tastatur_.reset(zwp_virtual_keyboard_manager_v1_create_virtual_keyboard(g_.tastaturen.get(), g_.seat.get()));
    return keymap_setzen();
  }

  // Compiles the keymap text with the keys bound for characters, takes it as this process's and
  // sends it; the keys held stay held in the new state.
  bool keymap_setzen() {
    std::string text = grundtext_;
    // Bound keys go at the end of the symbols section: its closing line is the first after its start
    // that closes a section.
    const auto symbole = text.find("xkb_symbols");
    const auto ende = symbole == std::string::npos ? symbole : text.find("\n};", symbole);
    if (ende == std::string::npos) return false;
    text.insert(ende + 1, zusatz_);
    basis::Griff<xkb_keymap, xkb_keymap_unref> neu(xkb_keymap_new_from_string(
        kontext_.get(), text.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS));
    basis::Griff<xkb_state, xkb_state_unref> zustand(neu ? xkb_state_new(neu.get()) : nullptr);
    if (!zustand) return false;
    const basis::Deskriptor fd{basis::FdNummer(memfd_create("telvarin-keymap", MFD_CLOEXEC))};
    if (!fd) return false;
    if (write(fd.get(), text.c_str(), text.size() + 1) != static_cast<ssize_t>(text.size() + 1)) return false;
    zwp_virtual_keyboard_v1_keymap(tastatur_.get(), WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1, fd.get(),
                                   static_cast<std::uint32_t>(text.size() + 1));
    keymap_ = std::move(neu);
    zustand_ = std::move(zustand);
    for (const auto code : unten_) xkb_state_update_key(zustand_.get(), code + kXkbVersatz, XKB_KEY_DOWN);
    return true;
  }

 public:
  // Under sperre: the key (evdev code) that types the keysym, and whether it needs Shift: one of the
  // keymap, else a key without symbols bound to it now (the keymap sent again; the least recently
  // bound one is rebound when none is left). None when neither can be had.
  std::optional<t::Tastenort> taste_oder_binden(std::uint32_t keysym) {
    if (auto k = taste_fuer(keysym)) return k;
    char name[64];
    if (xkb_keysym_get_name(keysym, name, sizeof name) <= 0) return std::nullopt;
    if (frei_.empty()) {
      // The keys without symbols in the keymap as it came, highest first.
      basis::Griff<xkb_keymap, xkb_keymap_unref> grund(xkb_keymap_new_from_string(
          kontext_.get(), grundtext_.c_str(), XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS));
      if (!grund) return std::nullopt;
      for (xkb_keycode_t k = xkb_keymap_max_keycode(grund.get()); k > kXkbVersatz; --k)
        if (xkb_keymap_num_layouts_for_key(grund.get(), k) == 0 && xkb_keymap_key_get_name(grund.get(), k) != nullptr)
          frei_.push_back(k);
      if (frei_.empty()) return std::nullopt;
    }
    const xkb_keycode_t k = frei_.front();
    frei_.erase(frei_.begin());
    frei_.push_back(k);
    std::erase_if(gebunden_, [&](const auto& p) { return p.second == k; });
    gebunden_[keysym] = k;
    zusatz_.clear();
    for (const auto& [sym, taste] : gebunden_) {
      char n[64];
      xkb_keysym_get_name(sym, n, sizeof n);
      zusatz_ +=
          std::string("key <") + xkb_keymap_key_get_name(keymap_.get(), taste) + "> { [ " + n + ", " + n + " ] };\n";
    }
    if (!keymap_setzen() || abschliessen() != 0) return std::nullopt;
    return t::Tastenort{k - kXkbVersatz, false};
  }

 private:
  Anzeige anzeige_;
  Globale g_;
  Proxy<zwp_virtual_keyboard_v1, tastatur_weg> tastatur_;
  Proxy<zwlr_virtual_pointer_v1, zeiger_weg> zeiger_;
  basis::Griff<xkb_context, xkb_context_unref> kontext_;
  std::string grundtext_;                            // the environment's keymap as text
  std::string zusatz_;                               // its symbols for the bound keys
  std::map<std::uint32_t, xkb_keycode_t> gebunden_;  // keysym → the key bound to it
  std::vector<xkb_keycode_t> frei_;                  // keys without symbols, least recently bound first
  basis::Griff<xkb_keymap, xkb_keymap_unref> keymap_;
  basis::Griff<xkb_state, xkb_state_unref> zustand_;
  std::set<std::uint32_t> unten_, knoepfe_;
  t::ZeichenTasten zeichen_;
  std::optional<std::pair<double, double>> ort_;
};

Geraete& geraete() {
  static Geraete g;
  return g;
}

// evdev code of an X keycode of the evdev numbering.
std::uint32_t evdev(std::uint8_t x_taste) { return x_taste > kXkbVersatz ? x_taste - kXkbVersatz : 0; }

}  // namespace

namespace eingabe {

int vertraut() {
  auto& g = geraete();
  std::lock_guard l(g.sperre);
  return g.bereit_und_aktuell() ? 1 : 0;
}

bool bildschirm(double* x, double* y, double* w, double* h) {
  auto& g = geraete();
  std::lock_guard l(g.sperre);
  if (!g.bereit_ohne_warten()) return false;
  if (x) *x = 0;
  if (y) *y = 0;
  if (w) *w = g.globale().aufrecht_breite();
  if (h) *h = g.globale().aufrecht_hoehe();
  return true;
}

int maus(int art, int knopf, double x, double y) {
  if (art < INP_MAUS_BEWEGUNG || art > INP_MAUS_ZIEHEN) return INP_ERR_MOUSE_KIND;
  if (!std::isfinite(x) || !std::isfinite(y)) return INP_ERR_EVENT;
  auto& g = geraete();
  std::lock_guard l(g.sperre);
  if (!g.bereit()) return INP_ERR_EVENT;
  g.zeiger_nach(x, y);
  const std::uint32_t code = knopf == INP_KNOPF_RECHTS ? BTN_RIGHT : BTN_LEFT;
  if (art == INP_MAUS_AB) g.knopf(code, true);
  if (art == INP_MAUS_AUF) g.knopf(code, false);
  return g.abschliessen();
}

int rad(std::int32_t senkrecht, std::int32_t waagrecht, double x, double y) {
  if (!std::isfinite(x) || !std::isfinite(y)) return INP_ERR_EVENT;
  auto& g = geraete();
  std::lock_guard l(g.sperre);
  if (!g.bereit()) return INP_ERR_EVENT;
  g.zeiger_nach(x, y);
  // Positive lines go up (and left); Wayland's axes count down (and right).
  const auto begrenzt = [](std::int32_t v) {
    return static_cast<std::int32_t>(std::clamp(v, -INP_SCROLL_MAX, INP_SCROLL_MAX));
  };
  if (senkrecht != 0) g.rad(WL_POINTER_AXIS_VERTICAL_SCROLL, -begrenzt(senkrecht));
  if (waagrecht != 0) g.rad(WL_POINTER_AXIS_HORIZONTAL_SCROLL, -begrenzt(waagrecht));
  return g.abschliessen();
}

int taste(const std::uint16_t* text, int len, int keycode, int runter, std::uint64_t flags) {
  auto& g = geraete();
  std::lock_guard l(g.sperre);
  if (!g.bereit()) return INP_ERR_EVENT;
  return g.taste(text, len, keycode, runter != 0, flags);
}

int modifier(int keycode, std::uint64_t flags) {
  const auto flag = t::modifier_flag(keycode);
  const auto code = evdev(t::x_taste_zum_posten(keycode));
  if (flag == 0 || code == 0) return INP_ERR_EVENT;
  auto& g = geraete();
  std::lock_guard l(g.sperre);
  if (!g.bereit()) return INP_ERR_EVENT;
  g.taste_senden(code, (flags & flag) != 0);
  return g.abschliessen();
}

void alles_loslassen() {
  auto& g = geraete();
  std::lock_guard l(g.sperre);
  if (!g.bereit()) return;
  g.alles_loslassen();
  g.abschliessen();
}

int zeiger(double* x, double* y) {
  auto& g = geraete();
  std::lock_guard l(g.sperre);
  const auto o = g.bereit() ? g.ort() : std::nullopt;
  if (!o) return INP_ERR_EVENT;
  if (x) *x = o->first;
  if (y) *y = o->second;
  return 0;
}

std::optional<int> layout_tasten() {
  auto& g = geraete();
  std::lock_guard l(g.sperre);
  if (!g.bereit() || !g.keymap()) return std::nullopt;
  return wl::layout_tasten(g.keymap());
}

double skala() {
  auto& g = geraete();
  std::lock_guard l(g.sperre);
  return g.bereit_ohne_warten() ? g.globale().pixel_je_punkt() : 1;
}

}  // namespace eingabe

wirt::Eingabe& wirt_eingabe() {
  class Weiter final : public wirt::Eingabe {
   public:
    int vertraut(int) override { return eingabe::vertraut(); }
    bool bildschirm(double* x, double* y, double* w, double* h) override { return eingabe::bildschirm(x, y, w, h); }
    int maus(int art, int knopf, double x, double y) override { return eingabe::maus(art, knopf, x, y); }
    int rad(std::int32_t s, std::int32_t w, double x, double y) override { return eingabe::rad(s, w, x, y); }
    int taste(const std::uint16_t* text, int len, int keycode, int runter, std::uint64_t flags) override {
      return eingabe::taste(text, len, keycode, runter, flags);
    }
    int modifier(int keycode, std::uint64_t flags) override { return eingabe::modifier(keycode, flags); }
    void alles_loslassen() override { eingabe::alles_loslassen(); }
    int zeiger(double* x, double* y) override { return eingabe::zeiger(x, y); }
    std::optional<int> layout_tasten() override { return eingabe::layout_tasten(); }
    double skala() override { return eingabe::skala(); }
  };
  static Weiter w;
  return w;
}

}  // namespace shim::wlr
