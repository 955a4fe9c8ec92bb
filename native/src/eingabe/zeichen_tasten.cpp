/*
 * Resolves one key event into a list of keys first and sends afterwards, so every error return
 * lies before the first call of senden. Text is looked up character by character, a release first
 * among the keys remembered in text_unten_; without text the key code is translated. Missing
 * modifiers then enclose the key strokes.
 */
#include "eingabe/zeichen_tasten.hpp"

#include <iterator>
#include <vector>

#include "inp.h"

namespace shim::tastatur {

namespace {
// Pressed in this order and let go in reverse, so that the modifiers nest around the keys.
constexpr std::uint16_t kModifierBits[] = {kXShift, kXControl, kXMod1, kXMod4};
}  // namespace

int ZeichenTasten::taste(const std::uint16_t* text, int len, int keycode, bool runter, std::uint64_t flags,
                         std::uint16_t gehalten, const Finden& finden, const Senden& senden) {
  const bool mit_text = text != nullptr && len > 0;
  std::vector<char32_t> zeichen;
  std::vector<Tastenort> tasten;
  if (mit_text) {
    auto z = zeichen_aus(text, len);
    if (!z || z->empty()) return INP_ERR_EVENT;
    zeichen = std::move(*z);
    // Going up only needs the key that was left down: the last character's.
    for (std::size_t i = runter ? 0 : zeichen.size() - 1; i < zeichen.size(); ++i) {
      // A release tries the remembered keys before finden: if 'A' went down and 'a' is let go, the
      // other case still finds the key.
      std::optional<Tastenort> ort;
      if (!runter)
        for (const char32_t c : {zeichen[i], anderer_fall(zeichen[i])})
          if (const auto it = text_unten_.find(c); !ort && it != text_unten_.end()) ort = Tastenort{it->second, false};
      if (!ort) ort = finden(zeichen[i]);
      if (!ort) return untippbar(zeichen[i]);
      tasten.push_back(*ort);
    }
  } else if (const std::uint32_t x = x_taste_zum_posten(keycode); x > kEvdevVersatz) {
    tasten.push_back({x - kEvdevVersatz, false});
  } else {
    return INP_ERR_EVENT;
  }
  // A key let go is no character's any more.
  const auto drucken = [&](std::uint32_t evdev, bool ab) {
    senden(evdev, ab);
    if (!ab) std::erase_if(text_unten_, [&](const auto& p) { return p.second == evdev; });
  };
  auto fehlend = static_cast<std::uint16_t>(zustand_aus_flags(flags) & ~gehalten);
  if (runter && tasten.back().shift && !(gehalten & kXShift)) fehlend |= kXShift;
  for (const auto bit : kModifierBits)
    if (fehlend & bit) drucken(modifier_taste(bit) - kEvdevVersatz, true);
  // For "abc", a and b are tapped here and c is left to the line below; a single key skips the
  // loop.
  for (std::size_t i = 0; i + 1 < tasten.size(); ++i) {
    drucken(tasten[i].evdev, true);
    drucken(tasten[i].evdev, false);
  }
  drucken(tasten.back().evdev, runter);
  if (mit_text && runter) text_unten_[zeichen.back()] = tasten.back().evdev;
  for (auto it = std::rbegin(kModifierBits); it != std::rend(kModifierBits); ++it)
    if (fehlend & *it) drucken(modifier_taste(*it) - kEvdevVersatz, false);
  return 0;
}

}  // namespace shim::tastatur
