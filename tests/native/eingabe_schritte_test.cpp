// The input steps the back-ends share, without a desktop: a viewer's key turned into the host's
// keys (X11, wlroots), and the pointer and keys of a desktop's virtual devices (mutter, the
// portal, KWin) with what they hold.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "eingabe/geraete_eingabe.hpp"
#include "eingabe/tastatur.hpp"
#include "eingabe/zeichen_tasten.hpp"
#include "inp.h"
#include "wirt/backend.hpp"

namespace {

namespace t = shim::tastatur;

// evdev codes of the keys the cases use.
constexpr std::uint32_t kA = 30, kB = 48, kEins = 2, kShiftTaste = 42, kControlTaste = 29, kAltTaste = 56;
constexpr std::uint64_t kFlagShift = 0x20000, kFlagControl = 0x40000, kFlagOption = 0x80000, kFlagCommand = 0x100000;

std::vector<std::uint16_t> utf16(const std::u16string& s) { return {s.begin(), s.end()}; }

// A host layout with a, b and 1 plain, A and ! on the Shift level; other characters it has not.
struct Tipper {
  t::ZeichenTasten z;
  std::vector<std::string> gesendet;
  std::map<char32_t, t::Tastenort> layout{
      {U'a', {kA, false}}, {U'A', {kA, true}}, {U'b', {kB, false}}, {U'1', {kEins, false}}, {U'!', {kEins, true}}};

  int taste(const std::u16string& text, int keycode, bool runter, std::uint64_t flags = 0, std::uint16_t gehalten = 0) {
    const auto u = utf16(text);
    return z.taste(
        u.empty() ? nullptr : u.data(), static_cast<int>(u.size()), keycode, runter, flags, gehalten,
        [&](char32_t c) -> std::optional<t::Tastenort> {
          const auto it = layout.find(c);
          if (it == layout.end()) return std::nullopt;
          return it->second;
        },
        [&](std::uint32_t evdev, bool ab) { gesendet.push_back((ab ? "+" : "-") + std::to_string(evdev)); });
  }
};

std::string s(std::uint32_t evdev, bool ab) { return (ab ? "+" : "-") + std::to_string(evdev); }

TEST(ZeichenTasten, EineTasteWirdZuDenTastenDesHostsMitIhrenModifiern) {
  struct Fall {
    const char* name;
    std::u16string text;
    int keycode;
    bool runter;
    std::uint64_t flags;
    std::uint16_t gehalten;
    int ergebnis;
    std::vector<std::string> gesendet;
  };
  const Fall faelle[] = {
      {"a plain", u"a", 0, true, 0, 0, 0, {s(kA, true)}},
      {"A takes Shift around its press",
       u"A",
       0,
       true,
       0,
       0,
       0,
       {s(kShiftTaste, true), s(kA, true), s(kShiftTaste, false)}},
      {"A with Shift held takes none", u"A", 0, true, 0, t::kXShift, 0, {s(kA, true)}},
      {"A going up takes no Shift", u"A", 0, false, 0, 0, 0, {s(kA, false)}},
      {"Shift asked for by the flags",
       u"!",
       0,
       true,
       kFlagShift,
       0,
       0,
       {s(kShiftTaste, true), s(kEins, true), s(kShiftTaste, false)}},
      {"Control around the key",
       u"a",
       0,
       true,
       kFlagControl,
       0,
       0,
       {s(kControlTaste, true), s(kA, true), s(kControlTaste, false)}},
      {"Command asks for Control",
       u"a",
       0,
       true,
       kFlagCommand,
       0,
       0,
       {s(kControlTaste, true), s(kA, true), s(kControlTaste, false)}},
      {"Control held is not pressed again", u"a", 0, true, kFlagControl, t::kXControl, 0, {s(kA, true)}},
      {"modifiers in order, let go the other way",
       u"A",
       0,
       true,
       kFlagControl | kFlagOption,
       0,
       0,
       {s(kShiftTaste, true), s(kControlTaste, true), s(kAltTaste, true), s(kA, true), s(kAltTaste, false),
        s(kControlTaste, false), s(kShiftTaste, false)}},
      {"a text types all but its last", u"ab", 0, true, 0, 0, 0, {s(kA, true), s(kA, false), s(kB, true)}},
      {"a text going up lets go its last", u"ab", 0, false, 0, 0, 0, {s(kB, false)}},
      {"no text: the virtual key's key", u"", 0, true, 0, 0, 0, {s(kA, true)}},
      {"no text, no key", u"", 52, true, 0, 0, INP_ERR_EVENT, {}},
      {"a character the layout lacks", u"\u00e9", 0, true, kFlagControl, 0, INP_ERR_UNTYPABLE, {}},
      {"one it lacks in a text sends nothing", u"a\u00e9", 0, true, 0, 0, INP_ERR_UNTYPABLE, {}},
      {"an unpaired surrogate", std::u16string(1, char16_t(0xd800)), 0, true, 0, 0, INP_ERR_EVENT, {}},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    Tipper tipper;
    EXPECT_EQ(tipper.taste(f.text, f.keycode, f.runter, f.flags, f.gehalten), f.ergebnis);
    EXPECT_EQ(tipper.gesendet, f.gesendet);
  }
}

// A character's release goes to the key its press went down with, in either case, even where the
// back-end would now give another (a spare key bound anew); once let go or forgotten it is looked
// up again.
TEST(ZeichenTasten, DasLoslassenFindetDieTasteDesDrueckens) {
  Tipper tipper;
  tipper.layout[U'\u00df'] = {200, false};
  ASSERT_EQ(tipper.taste(u"\u00df", 0, true), 0);
  tipper.layout[U'\u00df'] = {201, false};
  ASSERT_EQ(tipper.taste(u"\u00df", 0, false), 0);

  // Ä on a key of its own, ä nowhere; Shift went up before the release.
  tipper.layout[U'\u00c4'] = {210, false};
  ASSERT_EQ(tipper.taste(u"\u00c4", 0, true), 0);
  ASSERT_EQ(tipper.taste(u"\u00e4", 0, false), 0);
  ASSERT_EQ(tipper.taste(u"\u00df", 0, false), 0);

  ASSERT_EQ(tipper.taste(u"\u00df", 0, true), 0);
  tipper.z.vergessen();
  tipper.layout[U'\u00df'] = {202, false};
  ASSERT_EQ(tipper.taste(u"\u00df", 0, false), 0);
  EXPECT_EQ(tipper.gesendet, (std::vector<std::string>{s(200, true), s(200, false), s(210, true), s(210, false),
                                                       s(201, false), s(201, true), s(202, false)}));
}

// A keyboard that records what it is asked and holds one key per press.
struct Protokolltasten final : t::Tasten {
  std::vector<int> tasten;
  std::vector<std::string> wege;  // "+" down or "-" up, the key code, the flags when not 0
  int ergebnis = 0;
  bool haelt = false;
  int taste(const std::uint16_t*, int, int keycode, int runter, std::uint64_t flags) override {
    tasten.push_back(keycode);
    wege.push_back((runter ? "+" : "-") + std::to_string(keycode) + (flags != 0 ? "/" + std::to_string(flags) : ""));
    haelt = haelt || runter != 0;
    return ergebnis;
  }
  int modifier(int, std::uint64_t) override { return ergebnis; }
  void loslassen() override { haelt = false; }
  void vergessen() override { haelt = false; }
};

// Virtual devices that record each call; each may be refused.
class Geraete final : public t::GeraeteEingabe {
 public:
  bool da = true, knopf_an = true, abgeschickt = true;
  std::vector<std::string> rufe;
  Protokolltasten tastatur_;

  bool bildschirm(double*, double*, double*, double*) override { return false; }
  void neu() { vergessen(); }

 private:
  bool bereit() override { return da; }
  bool zeiger_senden(double x, double y) override {
    rufe.push_back("zeiger " + std::to_string(std::lround(x)) + "," + std::to_string(std::lround(y)));
    return true;
  }
  bool knopf_senden(std::uint32_t evdev, bool runter) override {
    rufe.push_back(s(evdev, runter));
    return knopf_an;
  }
  bool rad_senden(std::uint32_t achse, std::int32_t stufen) override {
    rufe.push_back("rad " + std::to_string(achse) + " " + std::to_string(stufen));
    return true;
  }
  t::Tasten& tastatur() override { return tastatur_; }
  bool abschliessen() override {
    rufe.push_back("ab");
    return abgeschickt;
  }
};

TEST(GeraeteEingabe, KnoepfeBleibenGehaltenBisSieLosgelassenWerden) {
  Geraete g;
  EXPECT_EQ(g.vertraut(0), 1);
  EXPECT_EQ(g.maus(1, 0, 10, 20), 0);
  EXPECT_EQ(g.maus(1, 1, 11, 21), 0);
  EXPECT_EQ(g.maus(2, 1, 12, 22), 0);
  EXPECT_EQ(g.maus(0, 0, 13, 23), 0);
  EXPECT_EQ(g.taste(nullptr, 0, 0, 1, 0), 0);
  EXPECT_TRUE(g.tastatur_.haelt);
  g.rufe.clear();
  g.alles_loslassen();
  // The left button is still down, the right one was let go; the keyboard lets go of its own.
  EXPECT_EQ(g.rufe, (std::vector<std::string>{s(272, false), "ab"}));
  EXPECT_FALSE(g.tastatur_.haelt);
  double x = 0, y = 0;
  ASSERT_EQ(g.zeiger(&x, &y), 0);
  EXPECT_EQ(x, 13);
  EXPECT_EQ(y, 23);

  // New devices hold nothing: nothing is let go on them.
  ASSERT_EQ(g.maus(1, 0, 0, 0), 0);
  g.neu();
  g.rufe.clear();
  g.alles_loslassen();
  EXPECT_EQ(g.rufe, std::vector<std::string>{"ab"});
}

TEST(GeraeteEingabe, DasRadGehtInGanzenStufenMitDerGrenzeDesShims) {
  Geraete g;
  EXPECT_EQ(g.rad(3, -2, 5, 6), 0);
  EXPECT_EQ(g.rad(1000, 0, 5, 6), 0);
  EXPECT_EQ(g.rad(0, 0, 5, 6), 0);
  // Up and left are negative steps; an axis without lines is not called.
  EXPECT_EQ(g.rufe, (std::vector<std::string>{"zeiger 5,6", "rad 0 -3", "rad 1 2", "ab", "zeiger 5,6",
                                              "rad 0 -" + std::to_string(INP_SCROLL_MAX), "ab", "zeiger 5,6", "ab"}));
}

// What fails is said: nothing is sent without devices or to a point that is no number, a refused
// button is not held, and a connection that cannot send fails the call.
TEST(GeraeteEingabe, WasScheitertWirdGesagt) {
  Geraete ohne;
  ohne.da = false;
  EXPECT_EQ(ohne.vertraut(0), 0);
  EXPECT_EQ(ohne.maus(1, 0, 1, 1), INP_ERR_EVENT);
  EXPECT_EQ(ohne.rad(1, 0, 1, 1), INP_ERR_EVENT);
  EXPECT_EQ(ohne.taste(nullptr, 0, 0, 1, 0), INP_ERR_EVENT);
  EXPECT_EQ(ohne.modifier(56, 0), INP_ERR_EVENT);
  EXPECT_TRUE(ohne.rufe.empty());
  EXPECT_TRUE(ohne.tastatur_.tasten.empty());
  double x = 0, y = 0;
  EXPECT_EQ(ohne.zeiger(&x, &y), INP_ERR_EVENT);

  Geraete g;
  EXPECT_EQ(g.maus(0, 0, NAN, 1), INP_ERR_EVENT);
  EXPECT_EQ(g.rad(1, 0, 1, INFINITY), INP_ERR_EVENT);
  EXPECT_TRUE(g.rufe.empty());
  g.knopf_an = false;
  EXPECT_EQ(g.maus(1, 0, 1, 1), INP_ERR_EVENT);
  g.knopf_an = true;
  g.rufe.clear();
  g.alles_loslassen();
  EXPECT_EQ(g.rufe, std::vector<std::string>{"ab"});

  g.abgeschickt = false;
  EXPECT_EQ(g.maus(0, 0, 1, 1), INP_ERR_EVENT);
  EXPECT_EQ(g.taste(nullptr, 0, 0, 1, 0), INP_ERR_EVENT);
  // The keyboard's own refusal comes back as it is, with nothing to send.
  g.tastatur_.ergebnis = INP_ERR_UNTYPABLE;
  g.rufe.clear();
  EXPECT_EQ(g.taste(nullptr, 0, 0, 1, 0), INP_ERR_UNTYPABLE);
  EXPECT_TRUE(g.rufe.empty());
}

// Each key of the viewer's goes down and up at its press, both ways with its flags; its release asks
// nothing of the keyboard, and a repeated press types again. A modifier key by its code is held from its down to its
// up. A key the keyboard refuses is not sent up.
TEST(GeraeteEingabe, EineTasteGehtBeimDrueckenRunterUndHoch) {
  struct Fall {
    const char* name;
    std::u16string text;
    int keycode, runter;
    std::uint64_t flags;
    int ergebnis;
    std::vector<std::string> wege;
  };
  const std::string shift = "/" + std::to_string(kFlagShift);
  const Fall faelle[] = {
      {"a runter", u"", 0, 1, 0, 0, {"+0", "-0"}},
      {"a wiederholt", u"", 0, 1, 0, 0, {"+0", "-0"}},
      {"a hoch", u"", 0, 0, 0, 0, {}},
      {"A mit Shift", u"A", -1, 1, kFlagShift, 0, {"+-1" + shift, "--1" + shift}},
      {"A hoch", u"A", -1, 0, kFlagShift, 0, {}},
      {"Shift runter", u"", 56, 1, kFlagShift, 0, {"+56" + shift}},
      {"Shift hoch", u"", 56, 0, 0, 0, {"-56"}},
      {"nicht tippbar", u"\u00e4", -1, 1, 0, INP_ERR_UNTYPABLE, {"+-1"}},
  };
  Geraete g;
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    const auto u = utf16(f.text);
    g.tastatur_.wege.clear();
    g.tastatur_.ergebnis = f.ergebnis;
    EXPECT_EQ(g.taste(u.empty() ? nullptr : u.data(), static_cast<int>(u.size()), f.keycode, f.runter, f.flags),
              f.ergebnis);
    EXPECT_EQ(g.tastatur_.wege, f.wege);
  }
}

}  // namespace
