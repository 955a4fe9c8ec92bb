// Reading recorded X protocol data into the desktop's event records, without a server.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "eingabe/tap_aufzeichnung.hpp"
#include "eingabe/tastatur.hpp"

namespace {

namespace t = shim::tastatur;
namespace tap = shim::tap;

// A US keyboard's first keysyms for the keys the cases use.
t::Belegung us_belegung() {
  t::Belegung b;
  const std::uint32_t a[] = {'a', 'A'}, c[] = {'c', 'C'}, eins[] = {'1', '!'}, ret[] = {0xff0d, 0};
  // The arguments are the first keycode, the number of keys, the keysyms per key and the list.
  // With two per key the second is the shifted one, so keycode 38 types a, and A with shift;
  // Return has 0 there.
  b.ersetzen(38, 1, 2, a);
  b.ersetzen(54, 1, 2, c);
  b.ersetzen(10, 1, 2, eins);
  b.ersetzen(36, 1, 2, ret);
  return b;
}

// Lays out a 32-byte core X event: type in byte 0, keycode or button in byte 1, root position at
// 20 and 22, modifier state at 28. Other fields stay zero. With swapped set, the 16-bit fields are
// written in the opposite byte order.
std::vector<std::uint8_t> ereignis(std::uint8_t typ, std::uint8_t detail, std::int16_t x, std::int16_t y,
                                   std::uint16_t zustand, bool swapped = false) {
  std::vector<std::uint8_t> e(32, 0);
  e[0] = typ;
  e[1] = detail;
  auto put16 = [&](std::size_t at, std::uint16_t v) {
    if (swapped) v = __builtin_bswap16(v);
    std::memcpy(&e[at], &v, 2);
  };
  // The sign must survive the trip: -5 goes in as 0xfffb and has to come back as -5.
  put16(20, static_cast<std::uint16_t>(x));
  put16(22, static_cast<std::uint16_t>(y));
  put16(28, zustand);
  return e;
}

// Each call starts with an empty result, while the reader is the caller's. A keyboard mapping
// learned in one call therefore still holds in the next.
std::vector<tap::Ereignis> lesen(tap::Leser& l, std::uint8_t kategorie, const std::vector<std::uint8_t>& d,
                                 bool swapped = false) {
  std::vector<tap::Ereignis> out;
  l.lesen(kategorie, swapped, d.data(), d.size(), out);
  return out;
}

// The fields typ, detail and zustand go into the raw event; the others are what the record must
// hold. Types 2 and 3 are key press and release, 4 and 5 button press and release.
struct EreignisFall {
  const char* name;
  std::uint8_t typ, detail;
  std::uint16_t zustand;
  std::uint32_t erwartet_typ;
  std::int32_t keycode;
  std::uint64_t flags;
  std::int32_t axis1, axis2;
  const char* text;
};

// X reports the modifier state as it was before the event. A shift press arrives with state 0 and
// must still yield 0x20000, and a command release with 0x41 must leave only shift. For other
// events the state maps directly: 0x41 is shift 0x20000 plus command 0x100000, so 0x120000.
TEST(TapAufzeichnung, TurnsDeviceEventsIntoRecords) {
  const EreignisFall faelle[] = {
      {"left down", 4, 1, 0, tap::kLinksAb, 0, 0, 0, 0, ""},
      {"left up keeps held modifiers", 5, 1, 0x41, tap::kLinksAuf, 0, 0x120000, 0, 0, ""},
      {"right down", 4, 3, 0, tap::kRechtsAb, 0, 0, 0, 0, ""},
      {"right up", 5, 3, 0x100, tap::kRechtsAuf, 0, 0, 0, 0, ""},
      {"wheel up is one line up", 4, 4, 0, tap::kRad, 0, 0, 1, 0, ""},
      {"wheel down", 4, 5, 0, tap::kRad, 0, 0, -1, 0, ""},
      {"wheel left", 4, 6, 0, tap::kRad, 0, 0, 0, 1, ""},
      {"wheel right", 4, 7, 0, tap::kRad, 0, 0, 0, -1, ""},
      {"key a", 2, 38, 0, tap::kTasteAb, 0, 0, 0, 0, "a"},
      {"key a with shift types A", 2, 38, 0x01, tap::kTasteAb, 0, 0x20000, 0, 0, "A"},
      {"key a under caps lock", 3, 38, 0x02, tap::kTasteAuf, 0, 0x10000, 0, 0, "A"},
      {"key c with command", 2, 54, 0x40, tap::kTasteAb, 8, 0x100000, 0, 0, "c"},
      {"key c with control is a control character", 2, 54, 0x04, tap::kTasteAb, 8, 0x40000, 0, 0, "\x03"},
      {"shifted digit", 2, 10, 0x01, tap::kTasteAb, 18, 0x20000, 0, 0, "!"},
      {"return", 2, 36, 0, tap::kTasteAb, 36, 0, 0, 0, "\r"},
      {"unknown key: code 0, no text", 2, 200, 0, tap::kTasteAb, 0, 0, 0, 0, ""},
      {"shift down: flags after the change", 2, 50, 0, tap::kFlagsGeaendert, 0, 0x20000, 0, 0, ""},
      {"command up with shift held", 3, 133, 0x41, tap::kFlagsGeaendert, 0, 0x20000, 0, 0, ""},
      {"option down", 2, 64, 0x04, tap::kFlagsGeaendert, 0, 0xC0000, 0, 0, ""},
      {"caps lock press toggles", 2, 66, 0, tap::kFlagsGeaendert, 0, 0x10000, 0, 0, ""},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    for (bool swapped : {false, true}) {
      // A new reader for each byte order, so that nothing carries over from the run before.
      tap::Leser l(us_belegung());
      const auto r = lesen(l, tap::kVomServer, ereignis(f.typ, f.detail, 300, -5, f.zustand, swapped), swapped);
      // Stops the test here if there is no record, since the lines below index r[0].
      ASSERT_EQ(r.size(), 1u);
      EXPECT_EQ(r[0].typ, f.erwartet_typ);
      EXPECT_EQ(r[0].keycode, f.keycode);
      EXPECT_EQ(r[0].flags, f.flags);
      EXPECT_EQ(r[0].achse1, f.axis1);
      EXPECT_EQ(r[0].achse2, f.axis2);
      EXPECT_EQ(r[0].x, 300);
      EXPECT_EQ(r[0].y, -5);
      // The text is what tells key a from an unknown key, as both have keycode 0.
      EXPECT_STREQ(r[0].text.data(), f.text);
    }
  }
}

// The five events go in as one block of 160 bytes, so the reader must also step over those it
// drops. The position 7 shows that the surviving record is the last one.
TEST(TapAufzeichnung, LeavesOutWhatIsNotRecorded) {
  tap::Leser l(us_belegung());
  std::vector<std::uint8_t> d;
  for (auto e : {ereignis(6, 0, 1, 1, 0),      // motion
                 ereignis(5, 4, 1, 1, 0),      // wheel release
                 ereignis(4, 2, 1, 1, 0),      // middle button
                 ereignis(3, 66, 1, 1, 0x02),  // caps lock release
                 ereignis(4, 1, 7, 8, 0)})     // the one that counts
    d.insert(d.end(), e.begin(), e.end());
  const auto r = lesen(l, tap::kVomServer, d);
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].typ, tap::kLinksAb);
  EXPECT_EQ(r[0].x, 7);
}

// Builds a ChangeKeyboardMapping request (opcode 100) in the host's byte order, giving je keysyms
// to each key from erste on. Four keysyms at two per key make two keys and 24 bytes, a length of 6
// units of four bytes.
std::vector<std::uint8_t> tastenbelegung_aendern(std::uint8_t erste, std::vector<std::uint32_t> syms, int je,
                                                 bool gross_anfrage = false) {
  const std::size_t laenge = (gross_anfrage ? 12 : 8) + 4 * syms.size();
  std::vector<std::uint8_t> a(laenge, 0);
  a[0] = 100;
  a[1] = static_cast<std::uint8_t>(syms.size() / static_cast<std::size_t>(je));
  std::size_t kopf = 4;
  // The big form leaves the 16-bit length at zero and puts a 32-bit one after it, which moves the
  // rest of the request back by four bytes.
  if (gross_anfrage) {
    const auto n = static_cast<std::uint32_t>(laenge / 4);
    std::memcpy(&a[4], &n, 4);
    kopf = 8;
  } else {
    const auto n = static_cast<std::uint16_t>(laenge / 4);
    std::memcpy(&a[2], &n, 2);
  }
  a[kopf] = erste;
  a[kopf + 1] = static_cast<std::uint8_t>(je);
  std::memcpy(&a[kopf + 4], syms.data(), 4 * syms.size());
  return a;
}

TEST(TapAufzeichnung, KeysAreReadUnderTheMappingOfTheirTime) {
  for (bool gross_anfrage : {false, true}) {
    SCOPED_TRACE(gross_anfrage ? "big request" : "plain request");
    tap::Leser l(us_belegung());
    EXPECT_STREQ(lesen(l, tap::kVomServer, ereignis(2, 200, 0, 0, 0))[0].text.data(), "");
    // Another request in front of it must be stepped over by its length.
    auto d = std::vector<std::uint8_t>{43, 0, 1, 0};  // GetInputFocus
    // Two keysyms per key: keycode 200 gets é twice, 201 gets the euro sign as a Unicode keysym
    // (0x01000000 + 0x20ac) and nothing for shift.
    const auto aendern = tastenbelegung_aendern(200, {0xe9, 0xe9, 0x010020ac, 0}, 2, gross_anfrage);
    d.insert(d.end(), aendern.begin(), aendern.end());
    EXPECT_TRUE(lesen(l, tap::kVomClient, d).empty());
    EXPECT_STREQ(lesen(l, tap::kVomServer, ereignis(2, 200, 0, 0, 0))[0].text.data(), "é");
    EXPECT_STREQ(lesen(l, tap::kVomServer, ereignis(2, 201, 0, 0, 0))[0].text.data(), "€");
  }
}

TEST(TapAufzeichnung, StopsAtIncompleteOrOversizedElements) {
  tap::Leser l(us_belegung());
  auto d = ereignis(2, 38, 0, 0, 0);
  // One byte short of an event, so no record may come of it.
  d.resize(31);
  EXPECT_TRUE(lesen(l, tap::kVomServer, d).empty());
  // A mapping change claiming more keysyms than it carries changes nothing.
  auto a = tastenbelegung_aendern(38, {'x', 'X'}, 2);
  // Five keys of two keysyms would need 40 bytes, but the request carries 8.
  a[1] = 5;
  lesen(l, tap::kVomClient, a);
  EXPECT_STREQ(lesen(l, tap::kVomServer, ereignis(2, 38, 0, 0, 0))[0].text.data(), "a");
  // A request longer than the block ends it.
  a = tastenbelegung_aendern(38, {'x', 'X'}, 2);
  // The header still says 16 bytes and the block now has 15.
  a.pop_back();
  lesen(l, tap::kVomClient, a);
  EXPECT_STREQ(lesen(l, tap::kVomServer, ereignis(2, 38, 0, 0, 0))[0].text.data(), "a");
}

// Leaves y alone, so in these tests x decides whether two wheel events share a point.
tap::Ereignis rad(double x, std::int32_t a1, std::int32_t a2) {
  tap::Ereignis e;
  e.typ = tap::kRad;
  e.x = x;
  e.achse1 = a1;
  e.achse2 = a2;
  return e;
}

// Once full, the table drops newcomers instead of pushing out the oldest: entry 31 is still event
// 31 after 40 were offered.
TEST(TapTabelle, KeepsTheFirst32Events) {
  tap::Tabelle t;
  for (int i = 0; i < 40; ++i) {
    tap::Ereignis e;
    e.typ = tap::kTasteAb;
    e.keycode = i;
    t.aufnehmen(e);
  }
  ASSERT_EQ(t.anzahl(), 32);
  EXPECT_EQ(t[31].keycode, 31);
  t.leeren();
  EXPECT_EQ(t.anzahl(), 0);
}

// Clicks add up per axis, so three of -1 and a sideways one become a single entry of -3 and 1.
// Only the latest entry can take a click: the last one has the same x as the second entry, but the
// key between them makes it a fourth.
TEST(TapTabelle, WheelClicksAtOnePointAreOneScroll) {
  tap::Tabelle t;
  for (int i = 0; i < 3; ++i) t.aufnehmen(rad(10, -1, 0));
  t.aufnehmen(rad(10, 0, 1));
  ASSERT_EQ(t.anzahl(), 1);
  EXPECT_EQ(t[0].achse1, -3);
  EXPECT_EQ(t[0].achse2, 1);
  t.aufnehmen(rad(11, 1, 0));  // another point: another scroll
  tap::Ereignis taste;
  taste.typ = tap::kTasteAb;
  t.aufnehmen(taste);
  t.aufnehmen(rad(11, 1, 0));  // after a key: another scroll
  ASSERT_EQ(t.anzahl(), 4);
  EXPECT_EQ(t[3].achse1, 1);
}

TEST(Tastatur, VirtualKeyCodesAndXKeysMapBothWays) {
  int paare = 0;
  for (int v = 0; v < 128; ++v) {
    // 0 means that no X key belongs to the code. The way back must give the same code, so two
    // codes cannot share an X key.
    if (const auto x = t::x_taste(v)) {
      EXPECT_EQ(t::virtuell(x), v) << v;
      ++paare;
    }
  }
  // Without a lower bound, a table that maps nothing would pass the loop.
  EXPECT_GT(paare, 90);
  EXPECT_EQ(t::x_taste(0), 38);     // a
  EXPECT_EQ(t::x_taste(36), 36);    // return
  EXPECT_EQ(t::x_taste(123), 113);  // left arrow
  EXPECT_EQ(t::x_taste(128), 0);
  EXPECT_EQ(t::x_taste(-1), 0);
}

// Latin-1 characters are their own keysyms, and others are 0x01000000 plus the code point, as
// 0x1f600 gives 0x0101f600. The euro sign has an older keysym, 0x20ac, which is the one chosen;
// its Unicode form is still understood when read.
TEST(Tastatur, CharactersAndKeysyms) {
  const std::pair<char32_t, std::uint32_t> paare[] = {
      {'a', 'a'},
      {0xe9, 0xe9},
      {'\r', 0xff0d},
      {'\t', 0xff09},
      {0x1b, 0xff1b},
      {0x20ac, 0x20ac},
      {0x20a9, 0x010020a9},
      {0x1f600, 0x0101f600},
      // Keys without a character travel as the desktop's private-use characters.
      {0xf704, 0xffbe},
      {0xf708, 0xffc2},
      {0xf70f, 0xffc9},
      {0xf726, 0xffe0},
      {0xf727, 0xff63},
      {0xf728, 0xffff},
      {0xf729, 0xff50},
      {0xf72b, 0xff57},
      {0xf72c, 0xff55},
      {0xf72d, 0xff56},
  };
  for (auto [c, ks] : paare) {
    EXPECT_EQ(t::keysym_fuer(c), ks) << std::hex << static_cast<std::uint32_t>(c);
    EXPECT_EQ(t::zeichen(ks), c) << std::hex << ks;
  }
  // This holds one way only: keysym 0xffff reads back as 0xf728, as in the table above.
  EXPECT_EQ(t::keysym_fuer(0x7f), 0xffffu);  // DEL is typed with forward Delete
  EXPECT_EQ(t::zeichen(0x010020ac), 0x20acu);
  EXPECT_EQ(t::keysym_fuer(0x01), 0u);    // a control character no key types
  EXPECT_EQ(t::keysym_fuer(0xd800), 0u);  // a surrogate is no character
  EXPECT_EQ(t::zeichen(0xff51), 0u);      // left arrow types nothing
  EXPECT_EQ(t::zeichen(0xffb5), U'5');    // keypad 5
  EXPECT_EQ(t::zeichen(0x0100d800), 0u);
}

// Reading and posting are not inverses. Mod4 reads as command, but command is posted as Control,
// so 0x1F0000 gives shift 1, control 4 and option 8, with command falling on the same 4: 0x0D.
TEST(Tastatur, FlagsAndModifierState) {
  EXPECT_EQ(t::flags_aus_zustand(0x01 | 0x04 | 0x08 | 0x40), 0x1E0000u);
  EXPECT_EQ(t::flags_aus_zustand(0x02 | 0x10 | 0x100), 0x10000u);  // num lock and buttons are no flags
  EXPECT_EQ(t::zustand_aus_flags(0x1F0000 | 0x100), 0x0D);         // caps lock is not pressed
  EXPECT_EQ(t::zustand_aus_flags(0x100000), t::kXControl);         // Command is Control on X11
  EXPECT_EQ(t::x_taste_zum_posten(55), 105);                       // ...pressed as Control_R
  EXPECT_EQ(t::x_taste_zum_posten(59), 37);
  EXPECT_EQ(t::modifier_flag(55), 0x100000u);
  EXPECT_EQ(t::modifier_flag(0), 0u);
  // Mod4 has more than one key: asked for a key it gives 133, yet 134 counts as Mod4 too.
  EXPECT_EQ(t::modifier_taste(t::kXMod4), 133);
  EXPECT_EQ(t::modifier_bit(134), t::kXMod4);
  EXPECT_EQ(t::modifier_bit(38), 0);
}

}  // namespace
