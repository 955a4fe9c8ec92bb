/*
 * Turns input requests into calls on the C layer behind inp.h and its results into C++ values.
 * Mouse and key functions post events and pass the return code through aus; the display functions
 * gather sizes and session details; the tap functions fetch observed events. Despite the
 * namespace, the session lookups and the help text deal with an X11 session. No state is kept
 * here, so the caller must remember held buttons and pair a shortcut's press with its release,
 * using the same mask.
 */
#include "quandel/input/macos.hpp"

#include "basis/normierung.hpp"

#include "inp.h"

#include <fmt/format.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace quandel::input::macos {
namespace {

// Negative codes become errors; zero and positive ones count as success.
Ergebnis<> aus(int code) {
  if (code < 0) return Code{code};
  return {};
}

std::u16string utf16(std::string_view text) {
  std::u16string out;
  basis::normierung::je_zeichen(text, [&](char32_t c, std::string_view) {
    // Characters above U+FFFF need two units. U+1F600 leaves 0xF600 after the subtraction: the
    // upper bits 0x3D give 0xD83D, the lower ten bits 0x200 give 0xDE00.
    if (c >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  });
  return out;
}

// The length is counted in UTF-16 units, not characters. Empty text is answered with its own code
// and never reaches the C layer.
int unicode_taste(const std::u16string& text, bool down, std::uint64_t flags) {
  if (text.empty()) return kNichtsZuSenden.wert;
  return inp_post_key(reinterpret_cast<const std::uint16_t*>(text.data()), static_cast<int>(text.size()), 0,
                      down ? 1 : 0, flags);
}

// The first character of the lower-case form, for the letters of the Latin alphabets the
// keyboard layouts put on their keys.
char32_t klein(char32_t c) {
  // 0xD7 is the multiplication sign and has no lower case; adding 0x20 would turn it into the
  // division sign.
  if ((c >= U'A' && c <= U'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 0x20;
  return c;
}

// The virtual key code for a one-character text, or -1.
int taste_fuer(std::string_view text) {
  std::size_t anzahl = 0;
  char32_t zeichen = 0;
  basis::normierung::je_zeichen(text, [&](char32_t c, std::string_view) {
    ++anzahl;
    zeichen = c;
  });
  // Counts characters, not bytes, so "ä" passes and "ab" does not. It also guarantees that u[0]
  // exists below.
  if (anzahl != 1) return -1;
  const auto u = utf16(text);  // beyond the Basic Multilingual Plane: its leading unit
  int kc = inp_keycode_for_char(static_cast<std::uint16_t>(u[0]));
  // Second try for capitals the lookup does not find: "Ä" (0xC4) is looked up again as "ä" (0xE4).
  // Shift is not reported back; it has to come from the caller's mask.
  if (kc < 0 && klein(zeichen) != zeichen) kc = inp_keycode_for_char(static_cast<std::uint16_t>(klein(zeichen)));
  return kc;
}

}  // namespace

int keycode_fuer(SpecialKey k) {
  switch (k) {
    case SpecialKey::Return: return QUANDEL_TASTE_ZEILENENDE;
    case SpecialKey::Backspace: return QUANDEL_TASTE_RUECKTASTE;
    case SpecialKey::Tab: return QUANDEL_TASTE_TAB;
    case SpecialKey::Escape: return QUANDEL_TASTE_ESCAPE;
    case SpecialKey::Left: return QUANDEL_TASTE_LINKS;
    case SpecialKey::Right: return QUANDEL_TASTE_RECHTS;
    case SpecialKey::Up: return QUANDEL_TASTE_HOCH;
    case SpecialKey::Down: return QUANDEL_TASTE_RUNTER;
  }
  // Reached for a value outside the cases above. Without a default label the compiler can warn
  // when a new enumerator has no case.
  return 0;
}

std::string HostBildschirm::belegzeile(const Rechteck& r) const {
  // Three outcomes: unknown without a second measurement, otherwise whether it equals px_w by px_h
  // exactly.
  const auto einig = !quelle2_px ? "unbekannt" : *quelle2_px == std::pair{px_w, px_h} ? "ja" : "NEIN";
  return fmt::format(
      "injektionsflaeche={:.0f}x{:.0f} bildschirm_px={}x{} quelle2_px={} virt_desktop_px={}x{} virt_ursprung={},{} "
      "monitore={} dpi_bewusst={} dpi_stufe={} quellen_einig={} desktop={} fensterstation={}",
      r.w, r.h, px_w, px_h, quelle2_px ? fmt::format("{}x{}", quelle2_px->first, quelle2_px->second) : "-", virt_w,
      virt_h, virt_x, virt_y, monitore, dpi_bewusst ? "ja" : "nein", dpi_stufe, einig, desktop.value_or("?"),
      fensterstation.value_or("?"));
}

HostBildschirm host_bildschirm() {
  HostBildschirm b;
  const auto umgebung = [](const char* name) -> std::optional<std::string> {
    const char* wert = std::getenv(name);
    // A variable that is set but empty counts as not set.
    return wert != nullptr && *wert != '\0' ? std::optional<std::string>(wert) : std::nullopt;
  };
  b.desktop = umgebung("XDG_CURRENT_DESKTOP");
  b.fensterstation = umgebung("DISPLAY");
  b.dpi_stufe = "100%";
  b.dpi_bewusst = true;
  const auto p = main_display_pixels();
  b.px_w = static_cast<std::int32_t>(p.px_w);
  b.px_h = static_cast<std::int32_t>(p.px_h);
  // The virtual desktop spans all monitors, so it can confirm the main display's size just when
  // there is one. Two screens of 1920 side by side would give 3840 and a false mismatch. Otherwise
  // quelle2_px stays empty and belegzeile reports "unbekannt".
  if (inp_virtual_desktop(&b.virt_x, &b.virt_y, &b.virt_w, &b.virt_h, &b.monitore) == 0 && b.monitore == 1)
    b.quelle2_px = std::pair{b.virt_w, b.virt_h};
  return b;
}

// An answer other than 1, error codes included, counts as no.
bool is_trusted() { return inp_is_trusted(0) == 1; }
bool request_trust() { return inp_is_trusted(1) == 1; }

std::string tcc_hinweis() {
  std::error_code fehler;
  // The error_code overload does not throw; if the link cannot be read, the text shows a
  // placeholder instead of the path.
  const auto pfad = std::filesystem::read_symlink("/proc/self/exe", fehler);
  const char* anzeige = std::getenv("DISPLAY");
  const char* sitzung = std::getenv("XDG_SESSION_TYPE");
  return std::string("Bedienungshilfen-Freigabe fehlt — ohne XTEST bewegt Telvarin den Zeiger nicht (DISPLAY=") +
         (anzeige && *anzeige ? anzeige : "<nicht gesetzt>") +
         ", XDG_SESSION_TYPE=" + (sitzung && *sitzung ? sitzung : "<nicht gesetzt>") +
         ").\n"
         "Kein X-Server erreichbar: in der grafischen Sitzung starten oder DISPLAY auf den laufenden X-Server setzen.\n"
         "X-Server ohne XTEST: ihn ohne \"-extension XTEST\" starten bzw. XTEST in der Xorg-Konfiguration "
         "einschalten.\n"
         "Wayland-Sitzung: dort nimmt nur XWayland Eingaben an; beim Anmelden eine X11-Sitzung waehlen.\n"
         "Das laufende Binary ist: " +
         (fehler || pfad.empty() ? std::string("<unbekannt>") : pfad.string()) +
         "\nNach dem Beheben die Probe neu starten.";
}

Rechteck main_display_bounds() {
  Rechteck r;
  inp_main_display_bounds(&r.x, &r.y, &r.w, &r.h);
  return r;
}

Pixelmass main_display_pixels() {
  Pixelmass p;
  inp_main_display_pixels(&p.px_w, &p.px_h, &p.pt_w, &p.pt_h);
  return p;
}

std::optional<std::pair<double, double>> cursor_position() {
  double x = 0, y = 0;
  // Here success is exactly 0. The empty result keeps a failure distinct from a pointer really at
  // 0,0.
  if (inp_cursor_position(&x, &y) != 0) return std::nullopt;
  return std::pair{x, y};
}

namespace {
int knopf(Button b) { return b == Button::Right ? INP_KNOPF_RECHTS : INP_KNOPF_LINKS; }
}  // namespace

// A held button changes the event type from a plain move to a drag with that button. Presses are
// not recorded here, so the caller has to pass it.
Ergebnis<> move_to(std::optional<Button> gehalten, double x, double y) {
  if (!gehalten) return aus(inp_post_mouse(INP_MAUS_BEWEGUNG, INP_KNOPF_LINKS, 0, x, y));
  return aus(inp_post_mouse(INP_MAUS_ZIEHEN, knopf(*gehalten), 0, x, y));
}

Ergebnis<> button_down(Button b, double x, double y) { return aus(inp_post_mouse(INP_MAUS_AB, knopf(b), 1, x, y)); }

Ergebnis<> button_up(Button b, double x, double y) { return aus(inp_post_mouse(INP_MAUS_AUF, knopf(b), 1, x, y)); }

Ergebnis<> scroll(std::int32_t wheel1, std::int32_t wheel2, double x, double y) {
  return aus(inp_post_scroll(wheel1, wheel2, x, y));
}

// The mask becomes flags on the key event itself; unlike key_shortcut, no modifier keys are
// pressed or released.
Ergebnis<> key_special(SpecialKey k, bool down, std::uint32_t maske) {
  return aus(inp_post_key(nullptr, 0, keycode_fuer(k), down ? 1 : 0, flags_fuer(maske)));
}

// Sends the whole text in one call without looking up a key code, so it does not depend on
// taste_fuer finding a key.
Ergebnis<> key_text(std::string_view text, bool down, std::uint32_t maske) {
  return aus(unicode_taste(utf16(text), down, flags_fuer(maske)));
}

// On the way down the modifiers go first, in table order, then the key; on the way up the key goes
// first, then the modifiers in reverse. The release must come with the same mask, since it alone
// decides which modifiers are let go.
Ergebnis<> key_shortcut(std::string_view text, bool down, std::uint32_t maske) {
  const std::uint64_t flags = flags_fuer(maske);
  const int kc = taste_fuer(text);
  const auto taste = [&] {
    // Characters without a key code are sent as text with the same flags.
    return kc >= 0 ? inp_post_key(nullptr, 0, kc, down ? 1 : 0, flags) : unicode_taste(utf16(text), down, flags);
  };
  if (!down) {
    // The result is kept until the modifiers are released, so a failed key release does not leave
    // them held.
    const int r = taste();
    modifier_loesen(maske);
    return aus(r);
  }
  std::uint64_t bisher = 0;
  for (const auto& s : modifier_schritte) {
    if (!(maske & s.bit)) continue;
    // Flags add up: two chosen steps with flags 1 and 2 post 1, then 3.
    bisher |= s.flag;
    if (const int r = inp_post_modifier(s.keycode, bisher); r < 0) {
      modifier_loesen(maske);
      return Code{r};
    }
  }
  const int r = taste();
  if (r < 0) modifier_loesen(maske);  // on success they stay pressed for the key's way up
  return aus(r);
}

// Walks the steps backwards and posts the flags still held after each release: from 3, with steps
// 1 and 2, it posts 1, then 0. Return codes are ignored so that one failure does not keep the
// remaining modifiers from being released.
void modifier_loesen(std::uint32_t maske) {
  std::uint64_t rest = flags_fuer(maske);
  for (auto it = modifier_schritte.rbegin(); it != modifier_schritte.rend(); ++it) {
    if (!(maske & it->bit)) continue;
    rest &= ~it->flag;
    inp_post_modifier(it->keycode, rest);
  }
}

void alles_loesen() { inp_release_all(); }

void sitzung_beenden() { inp_session_end(); }

int layout_tasten() { return inp_layout_tasten(); }
int layout_nachbau_versuche() { return inp_layout_nachbau(); }

Ergebnis<> tap_start() { return aus(inp_tap_start()); }

std::vector<Observed> tap_take() {
  std::vector<Observed> out;
  // Read once, so events arriving during the loop are not part of this pass.
  const int n = inp_tap_count();
  for (int i = 0; i < n; ++i) {
    std::uint32_t type = 0;
    Observed o;
    char text[32];
    // Entries that cannot be read are skipped, so the result may be shorter than n.
    if (inp_tap_get(i, &type, &o.kc, &o.fl, &o.sy, &o.sx, &o.ox, &o.oy, text, sizeof text) != 0) continue;
    o.ty = static_cast<std::int32_t>(type);
    // A text cut inside a character reads with a replacement character.
    basis::normierung::je_zeichen(text, [&](char32_t c, std::string_view bytes) {
      // The size tells an undecodable byte from a genuine U+FFFD, which is three bytes long and is
      // copied unchanged. Replacing the stray byte keeps tx valid UTF-8.
      if (c == 0xFFFD && bytes.size() == 1)
        o.tx += "\xEF\xBF\xBD";
      else
        o.tx += bytes;
    });
    out.push_back(std::move(o));
  }
  return out;
}

void tap_reset() { inp_tap_reset(); }
void tap_stop() { inp_tap_stop(); }

}  // namespace quandel::input::macos
