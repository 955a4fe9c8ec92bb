#include "eingabe/tastatur.hpp"

#include "basis/eingabecodes.h"
#include "basis/normierung.hpp"
#include "inp.h"

#include <cstdio>
#include <utility>

namespace shim::tastatur {
namespace {

// Virtual key code → evdev X keycode, by physical position (US ANSI names).
constexpr std::array<std::uint8_t, 128> kXTasten = [] {
  std::array<std::uint8_t, 128> t{};
  constexpr std::pair<int, int> paare[] = {
      {0, 38},    {1, 39},    {2, 40},    {3, 41},    {4, 43},    {5, 42},    {6, 52},    {7, 53},    {8, 54},
      {9, 55},    {10, 94},   {11, 56},   {12, 24},   {13, 25},   {14, 26},   {15, 27},   {16, 29},   {17, 28},
      {18, 10},   {19, 11},   {20, 12},   {21, 13},   {22, 15},   {23, 14},   {24, 21},   {25, 18},   {26, 16},
      {27, 20},   {28, 17},   {29, 19},   {30, 35},   {31, 32},   {32, 30},   {33, 34},   {34, 31},   {35, 33},
      {36, 36},   {37, 46},   {38, 44},   {39, 48},   {40, 45},   {41, 47},   {42, 51},   {43, 59},   {44, 61},
      {45, 57},   {46, 58},   {47, 60},   {48, 23},   {49, 65},   {50, 49},   {51, 22},   {53, 9},    {54, 134},
      {55, 133},  {56, 50},   {57, 66},   {58, 64},   {59, 37},   {60, 62},   {61, 108},  {62, 105},  {65, 91},
      {67, 63},   {69, 86},   {71, 77},   {75, 106},  {76, 104},  {78, 82},   {81, 125},  {82, 90},   {83, 87},
      {84, 88},   {85, 89},   {86, 83},   {87, 84},   {88, 85},   {89, 79},   {91, 80},   {92, 81},   {96, 71},
      {97, 72},   {98, 73},   {99, 69},   {100, 74},  {101, 75},  {103, 95},  {105, 191}, {107, 192}, {109, 76},
      {111, 96},  {113, 193}, {114, 146}, {115, 110}, {116, 112}, {117, 119}, {118, 70},  {119, 115}, {120, 68},
      {121, 117}, {122, 67},  {123, 113}, {124, 114}, {125, 116}, {126, 111},
  };
  for (auto [v, x] : paare) t[static_cast<std::size_t>(v)] = static_cast<std::uint8_t>(x);
  return t;
}();

constexpr std::array<int, 256> kVirtuell = [] {
  std::array<int, 256> t{};
  for (std::size_t v = 0; v < kXTasten.size(); ++v)
    if (kXTasten[v] != 0) t[kXTasten[v]] = static_cast<int>(v);
  return t;
}();

struct ModifierTaste {
  std::uint8_t taste;
  std::uint16_t bit;
};
// Left keys first: they are the ones pressed for a modifier.
constexpr ModifierTaste kModifier[] = {
    {50, kXShift},    {37, kXControl}, {64, kXMod1},  {133, kXMod4}, {62, kXShift},
    {105, kXControl}, {108, kXMod1},   {134, kXMod4}, {66, kXLock},
};

struct FlagBit {
  std::uint16_t bit;
  std::uint64_t flag;
};
constexpr FlagBit kFlagBits[] = {
    {kXShift, kFlagShift}, {kXLock, kFlagFeststell}, {kXControl, kFlagControl},
    {kXMod1, kFlagOption}, {kXMod4, kFlagCommand},
};

// Keysyms of the keypad and editing keys that type a character.
struct KeysymZeichen {
  std::uint32_t keysym;
  char32_t zeichen;
};
constexpr KeysymZeichen kSonderzeichen[] = {
    {0xff08, 0x08}, {0xff09, 0x09}, {0xff0a, 0x0a}, {0xff0d, 0x0d}, {0xff1b, 0x1b},
    {0xffff, 0x7f}, {0xff8d, 0x0d}, {0xff80, 0x20}, {0xffbd, '='},
};

// The private-use characters of the keys without a character, and their keysyms.
constexpr KeysymZeichen kFunktionstasten[] = {
    {0xff63, QUANDEL_ZEICHEN_EINFG}, {0xffff, QUANDEL_ZEICHEN_ENTF},      {0xff50, QUANDEL_ZEICHEN_POS1},
    {0xff57, QUANDEL_ZEICHEN_ENDE},  {0xff55, QUANDEL_ZEICHEN_BILD_HOCH}, {0xff56, QUANDEL_ZEICHEN_BILD_RUNTER},
};
constexpr std::uint32_t kKeysymF1 = 0xffbe;
constexpr char32_t kZeichenF1 = QUANDEL_ZEICHEN_F1, kZeichenF35 = QUANDEL_ZEICHEN_F35;
constexpr std::uint32_t kKeysymEuro = 0x20ac;

bool hat_fall(std::uint32_t ks) {
  return (ks >= 'a' && ks <= 'z') || (ks >= 'A' && ks <= 'Z') ||
         (ks >= 0xc0 && ks <= 0xfe && ks != 0xd7 && ks != 0xf7 && ks != 0xdf);
}
std::uint32_t klein(std::uint32_t ks) {
  if ((ks >= 'A' && ks <= 'Z') || (ks >= 0xc0 && ks <= 0xde && ks != 0xd7)) return ks + 0x20;
  return ks;
}
std::uint32_t gross(std::uint32_t ks) {
  if ((ks >= 'a' && ks <= 'z') || (ks >= 0xe0 && ks <= 0xfe && ks != 0xf7)) return ks - 0x20;
  return ks;
}

}  // namespace

std::uint8_t x_taste(int v) {
  return v >= 0 && v < static_cast<int>(kXTasten.size()) ? kXTasten[static_cast<std::size_t>(v)] : 0;
}
int virtuell(std::uint8_t x) { return kVirtuell[x]; }

std::uint8_t x_taste_zum_posten(int v) {
  if (v == QUANDEL_TASTE_COMMAND || v == QUANDEL_TASTE_COMMAND_RECHTS) return 105;  // Control_R
  return x_taste(v);
}

std::uint64_t modifier_flag(int v) {
  switch (v) {
    case QUANDEL_TASTE_SHIFT:
    case QUANDEL_TASTE_SHIFT_RECHTS: return kFlagShift;
    case QUANDEL_TASTE_CONTROL:
    case QUANDEL_TASTE_CONTROL_RECHTS: return kFlagControl;
    case QUANDEL_TASTE_OPTION:
    case QUANDEL_TASTE_OPTION_RECHTS: return kFlagOption;
    case QUANDEL_TASTE_COMMAND:
    case QUANDEL_TASTE_COMMAND_RECHTS: return kFlagCommand;
    default: return 0;
  }
}

std::uint16_t modifier_bit(std::uint8_t x) {
  for (auto m : kModifier)
    if (m.taste == x) return m.bit;
  return 0;
}
std::uint8_t modifier_taste(std::uint16_t bit) {
  for (auto m : kModifier)
    if (m.bit == bit) return m.taste;
  return 0;
}

std::uint64_t flags_aus_zustand(std::uint16_t zustand) {
  std::uint64_t f = 0;
  for (auto b : kFlagBits)
    if (zustand & b.bit) f |= b.flag;
  return f;
}
std::vector<std::uint32_t> fehlende_modifier(std::uint64_t flags, const std::set<std::uint32_t>& unten) {
  std::vector<std::uint32_t> fehlend;
  const std::uint16_t zustand = zustand_aus_flags(flags);
  for (const std::uint16_t bit : {kXShift, kXControl, kXMod1}) {
    if (!(zustand & bit)) continue;
    bool gehalten = false;
    for (const auto c : unten) gehalten = gehalten || modifier_bit(static_cast<std::uint8_t>(c + kEvdevVersatz)) == bit;
    if (!gehalten) fehlend.push_back(modifier_taste(bit) - kEvdevVersatz);
  }
  return fehlend;
}

int untippbar(char32_t zeichen) {
  std::fprintf(stderr, "[inp] Zeichen U+%04X ist auf der Tastaturbelegung des Hosts nicht tippbar\n",
               static_cast<unsigned>(zeichen));
  return INP_ERR_UNTYPABLE;
}

char32_t anderer_fall(char32_t z) {
  if ((z >= U'a' && z <= U'z') || (z >= 0xe0 && z <= 0xfe && z != 0xf7)) return z - 0x20;
  if ((z >= U'A' && z <= U'Z') || (z >= 0xc0 && z <= 0xde && z != 0xd7)) return z + 0x20;
  return z;
}

std::uint16_t zustand_aus_flags(std::uint64_t flags) {
  std::uint16_t z = 0;
  for (auto b : kFlagBits)
    if (b.bit != kXLock && b.bit != kXMod4 && (flags & b.flag)) z |= b.bit;
  if (flags & kFlagCommand) z |= kXControl;
  return z;
}

char32_t zeichen(std::uint32_t ks) {
  if ((ks >= 0x20 && ks <= 0x7e) || (ks >= 0xa0 && ks <= 0xff)) return ks;
  if (ks >= 0x01000000 && ks <= 0x0110ffff) {
    const char32_t c = ks - 0x01000000;
    return c >= 0xd800 && c <= 0xdfff ? 0 : c;
  }
  if (ks >= 0xffaa && ks <= 0xffb9) return ks - 0xff80;  // keypad operators and digits
  if (ks == kKeysymEuro) return 0x20ac;
  if (ks >= kKeysymF1 && ks <= kKeysymF1 + (kZeichenF35 - kZeichenF1)) return kZeichenF1 + (ks - kKeysymF1);
  for (auto f : kFunktionstasten)  // before the table below: Delete is U+F728, not DEL
    if (f.keysym == ks) return f.zeichen;
  for (auto s : kSonderzeichen)
    if (s.keysym == ks) return s.zeichen;
  return 0;
}

std::uint32_t keysym_fuer(char32_t c) {
  if ((c >= 0x20 && c <= 0x7e) || (c >= 0xa0 && c <= 0xff)) return c;
  for (std::size_t i = 0; i < 6; ++i)  // the editing keys, not their keypad twins
    if (kSonderzeichen[i].zeichen == c) return kSonderzeichen[i].keysym;
  if (c >= kZeichenF1 && c <= kZeichenF35) return kKeysymF1 + (c - kZeichenF1);
  for (auto f : kFunktionstasten)
    if (f.zeichen == c) return f.keysym;
  if (c == 0x20ac) return kKeysymEuro;  // as the keyboards type it, not as U20AC
  if (c < 0x100 || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff)) return 0;
  return 0x01000000 + c;
}

void Belegung::ersetzen(std::uint8_t erste, int anzahl, int je_taste, const std::uint32_t* keysyms) {
  for (int i = 0; i < anzahl && erste + i < 256; ++i) {
    auto& r = reihen_[static_cast<std::size_t>(erste + i)];
    r[0] = je_taste > 0 ? keysyms[i * je_taste] : 0;
    r[1] = je_taste > 1 ? keysyms[i * je_taste + 1] : 0;
  }
}

std::uint32_t Belegung::keysym(std::uint8_t taste, std::uint16_t zustand) const {
  const auto& r = reihen_[taste];
  std::uint32_t unten = r[0], oben = r[1];
  if (oben == 0) {
    if (hat_fall(unten)) {
      oben = gross(unten);
      unten = klein(unten);
    } else {
      oben = unten;
    }
  }
  if (zustand & kXShift) return oben;
  return (zustand & kXLock) ? gross(unten) : unten;
}

std::string text(const Belegung& b, std::uint8_t taste, std::uint16_t zustand) {
  char32_t c = zeichen(b.keysym(taste, zustand));
  if ((zustand & kXControl) && ((c >= '@' && c <= '~') || c == ' ')) c &= 0x1f;
  std::string aus;
  if (c != 0) basis::normierung::utf8_anhaengen(aus, c);
  return aus;
}

std::optional<std::vector<char32_t>> zeichen_aus(const std::uint16_t* text, int len) {
  std::vector<char32_t> aus;
  for (int i = 0; i < len; ++i) {
    const char32_t u = text[i];
    if (u >= 0xd800 && u <= 0xdbff && i + 1 < len && text[i + 1] >= 0xdc00 && text[i + 1] <= 0xdfff) {
      aus.push_back(0x10000 + ((u - 0xd800) << 10) + (text[i + 1] - 0xdc00));
      ++i;
    } else if (u >= 0xd800 && u <= 0xdfff) {
      return std::nullopt;
    } else {
      aus.push_back(u);
    }
  }
  return aus;
}

}  // namespace shim::tastatur
