#include "eingabe/wl_belegung.hpp"

#include <sys/mman.h>
#include <unistd.h>
#include <xkbcommon/xkbcommon.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "verbindung/wlroots.hpp"

namespace shim::wl {
namespace {

using XkbKontext = basis::Griff<xkb_context, xkb_context_unref>;
using XkbBelegung = basis::Griff<xkb_keymap, xkb_keymap_unref>;

// The keymap's text as the compositor sent it (a file of `groesse` bytes, read once).
struct Gesendet {
  std::optional<std::string> text;
};

void keymap(void* d, wl_keyboard*, std::uint32_t format, std::int32_t fd, std::uint32_t groesse) {
  auto& g = *static_cast<Gesendet*>(d);
  if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && groesse > 0) {
    void* p = mmap(nullptr, groesse, PROT_READ, MAP_PRIVATE, fd, 0);
    if (p != MAP_FAILED) {
      // The text ends with its NUL inside the size.
      const auto* z = static_cast<const char*>(p);
      g.text = std::string(z, strnlen(z, groesse));
      munmap(p, groesse);
    }
  }
  close(fd);
}

std::set<std::uint32_t> keysyms(xkb_keymap* b) {
  std::set<std::uint32_t> syms;
  for (xkb_keycode_t c = xkb_keymap_min_keycode(b); c <= xkb_keymap_max_keycode(b); ++c)
    for (xkb_level_index_t l = 0, n = xkb_keymap_num_levels_for_key(b, c, 0); l < n; ++l) {
      const xkb_keysym_t* s = nullptr;
      for (int i = 0, m = xkb_keymap_key_get_syms_by_level(b, c, 0, l, &s); i < m; ++i) syms.insert(s[i]);
    }
  return syms;
}

}  // namespace

std::set<std::uint32_t> keysyms_des_layouts(const std::string& layout, const std::string& variante) {
  XkbKontext k(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
  if (!k) return {};
  xkb_rule_names namen{};
  if (!layout.empty()) {
    namen.layout = layout.c_str();
    namen.variant = variante.c_str();
  }
  XkbBelegung b(xkb_keymap_new_from_names(k.get(), &namen, XKB_KEYMAP_COMPILE_NO_FLAGS));
  return b ? keysyms(b.get()) : std::set<std::uint32_t>();
}

namespace {

// The compositor's keymap, compiled; null when there is none.
XkbBelegung belegung_des_compositors(const XkbKontext& k) {
  // The connection goes last: the globals' proxies go before it.
  wlr::Anzeige anzeige;
  wlr::Globale g;
  anzeige = wlr::verbinden(g);
  if (!anzeige || !g.seat || !k) return nullptr;
  static const wl_keyboard_listener hoerer = {
      .keymap = keymap,
      .enter = [](void*, wl_keyboard*, std::uint32_t, wl_surface*, wl_array*) {},
      .leave = [](void*, wl_keyboard*, std::uint32_t, wl_surface*) {},
      .key = [](void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t) {},
      .modifiers = [](void*, wl_keyboard*, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t,
                      std::uint32_t) {},
      .repeat_info = [](void*, wl_keyboard*, std::int32_t, std::int32_t) {},
  };
  Gesendet gesendet;
  wlr::Proxy<wl_keyboard, wlr::proxy_weg<wl_keyboard>> tastatur(wl_seat_get_keyboard(g.seat.get()));
  if (!tastatur) return nullptr;
  wl_keyboard_add_listener(tastatur.get(), &hoerer, &gesendet);
  if (wl_display_roundtrip(anzeige.get()) < 0 || !gesendet.text) return nullptr;
  return XkbBelegung(xkb_keymap_new_from_string(k.get(), gesendet.text->c_str(), XKB_KEYMAP_FORMAT_TEXT_V1,
                                                XKB_KEYMAP_COMPILE_NO_FLAGS));
}

}  // namespace

std::optional<std::set<std::uint32_t>> tippbare_keysyms() {
  XkbKontext k(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
  auto b = belegung_des_compositors(k);
  if (!b) return std::nullopt;
  return keysyms(b.get());
}

int layout_tasten(xkb_keymap* belegung) {
  int anzahl = 0;
  for (int v = 0; v < 128; ++v) {
    const auto taste = tastatur::x_taste(v);  // xkbcommon's keycodes are the X server's
    const xkb_keysym_t* s = nullptr;
    if (taste == 0 || xkb_keymap_key_get_syms_by_level(belegung, taste, 0, 0, &s) < 1) continue;
    const char32_t c = tastatur::zeichen(s[0]);
    if (c != 0 && c <= 0xffff) ++anzahl;
  }
  return anzahl;
}

std::optional<int> layout_tasten() {
  XkbKontext k(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
  auto b = belegung_des_compositors(k);
  if (!b) return std::nullopt;
  return layout_tasten(b.get());
}

std::optional<std::map<std::uint32_t, tastatur::Tastenort>> tastenorte() {
  XkbKontext k(xkb_context_new(XKB_CONTEXT_NO_FLAGS));
  auto b = belegung_des_compositors(k);
  if (!b) return std::nullopt;
  std::map<std::uint32_t, tastatur::Tastenort> orte;
  for (xkb_level_index_t l = 0; l < 2; ++l)
    for (xkb_keycode_t c = std::max(xkb_keymap_min_keycode(b.get()), xkb_keycode_t{tastatur::kEvdevVersatz});
         c <= xkb_keymap_max_keycode(b.get()); ++c) {
      if (l >= xkb_keymap_num_levels_for_key(b.get(), c, 0)) continue;
      const xkb_keysym_t* s = nullptr;
      for (int i = 0, m = xkb_keymap_key_get_syms_by_level(b.get(), c, 0, l, &s); i < m; ++i)
        orte.try_emplace(s[i], tastatur::Tastenort{c - tastatur::kEvdevVersatz, l == 1});
    }
  return orte;
}

}  // namespace shim::wl
