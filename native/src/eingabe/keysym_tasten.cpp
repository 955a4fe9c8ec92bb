#include "eingabe/keysym_tasten.hpp"

#include <utility>

#include "eingabe/tastatur.hpp"
#include "inp.h"

namespace shim::tastatur {

int KeysymTasten::taste(const std::uint16_t* text, int len, int keycode, int runter, std::uint64_t flags) {
  const bool mit_text = text != nullptr && len > 0;
  std::vector<char32_t> zeichen;
  std::vector<std::uint32_t> syms;
  if (mit_text) {
    auto z = zeichen_aus(text, len);
    if (!z) return INP_ERR_EVENT;
    zeichen = std::move(*z);
    for (std::size_t i = runter ? 0 : zeichen.size() - 1; i < zeichen.size(); ++i) {
      std::uint32_t ks = 0;
      // A key let go may be reported in the other case than it was pressed (Shift let go first).
      if (!runter)
        for (const char32_t c : {zeichen[i], anderer_fall(zeichen[i])})
          if (auto it = text_unten_.find(c); ks == 0 && it != text_unten_.end()) ks = it->second;
      if (ks == 0) ks = keysym_fuer(zeichen[i]);
      if (ks == 0 || !tippbar_().contains(ks)) return untippbar(zeichen[i]);
      syms.push_back(ks);
    }
  } else if (x_taste_zum_posten(keycode) == 0) {
    return INP_ERR_EVENT;
  }
  std::vector<std::uint32_t> gedrueckt;
  for (const auto c : fehlende_modifier(flags, codes_unten_))
    if (code(c, true)) gedrueckt.push_back(c);
  bool gut = true;
  if (mit_text) {
    for (std::size_t i = 0; i + 1 < syms.size(); ++i) gut = gut && sym(syms[i], true) && sym(syms[i], false);
    gut = gut && sym(syms.back(), runter != 0);
    if (runter)
      text_unten_[zeichen.back()] = syms.back();
    else
      std::erase_if(text_unten_, [&](const auto& p) { return p.second == syms.back(); });
  } else {
    gut = code(x_taste_zum_posten(keycode) - kEvdevVersatz, runter != 0);
  }
  for (auto it = gedrueckt.rbegin(); it != gedrueckt.rend(); ++it) code(*it, false);
  return gut ? 0 : INP_ERR_EVENT;
}

int KeysymTasten::modifier(int keycode, std::uint64_t flags) {
  const auto flag = modifier_flag(keycode);
  const auto taste = x_taste_zum_posten(keycode);
  if (flag == 0 || taste == 0) return INP_ERR_EVENT;
  return code(taste - kEvdevVersatz, (flags & flag) != 0) ? 0 : INP_ERR_EVENT;
}

namespace {
// Sends a code or keysym and keeps what is held of them.
bool senden_und_halten(const KeysymTasten::Senden& senden, std::set<std::uint32_t>& unten, std::uint32_t wert,
                       bool runter) {
  if (!senden(wert, runter)) return false;
  if (runter)
    unten.insert(wert);
  else
    unten.erase(wert);
  return true;
}
}  // namespace

bool KeysymTasten::code(std::uint32_t evdev, bool runter) {
  return senden_und_halten(code_senden_, codes_unten_, evdev, runter);
}

bool KeysymTasten::sym(std::uint32_t keysym, bool runter) {
  return senden_und_halten(sym_senden_, syms_unten_, keysym, runter);
}

void KeysymTasten::loslassen() {
  for (const auto c : std::set(codes_unten_)) code(c, false);
  for (const auto s : std::set(syms_unten_)) sym(s, false);
  text_unten_.clear();
}

void KeysymTasten::vergessen() { codes_unten_.clear(), syms_unten_.clear(), text_unten_.clear(); }

}  // namespace shim::tastatur
