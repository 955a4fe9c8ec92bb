// The relay's book of proven numbers, driven with a clock of the test's own: bindings are bounded
// per key, per network and in all by dropping those nobody claims, an unused one expires, and all
// of it survives a restart from the folder. The networks the bounds count by come from the peer's
// address: an IPv4 /24 and an IPv6 /64 by default, and for IPv6 the /56 and /48 around it.
#include "dateihilfen.hpp"
#include "schluesselbuch.hpp"
#include "basis/netzbereich.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using vermittlung::Bindungsgrenzen;
using vermittlung::Schluesselbuch;
using Bindung = Schluesselbuch::Bindung;

namespace {

const Schluesselbuch::Zeit buchbeginn{std::chrono::hours(24 * 20000)};

std::string nummer(int i) { return std::to_string(100'000'000 + i); }

std::size_t dateien(const std::filesystem::path& ordner) {
  std::size_t n = 0;
  for (const auto& d : std::filesystem::directory_iterator(ordner)) n += d.path().extension().empty();
  return n;
}

}  // namespace

TEST(Netzbereich, AdressenIhrenNetzen) {
  struct Fall {
    const char* adresse;
    basis::netzbereich::Laengen laengen;
    const char* netz;
  };
  for (const auto& f : {
           Fall{"10.1.2.3", {}, "10.1.2.0/24"},
           Fall{"10.1.2.3", {32, 64}, "10.1.2.3/32"},
           Fall{"10.1.2.3", {20, 64}, "10.1.0.0/20"},
           Fall{"::ffff:10.1.2.3", {}, "10.1.2.0/24"},
           Fall{"2001:db8:1:2:a:b:c:d", {}, "2001:db8:1:2::/64"},
           Fall{"2001:db8:1:2:ffff::1", {}, "2001:db8:1:2::/64"},
           Fall{"2001:db8:1:2:a:b:c:d", {24, 56}, "2001:db8:1::/56"},
           Fall{"2001:db8:1:2:a:b:c:d", {24, 128}, "2001:db8:1:2:a:b:c:d/128"},
           Fall{"fe80::1%eth0", {}, "fe80::/64"},
           Fall{"?", {}, "?"},
       }) {
    EXPECT_EQ(basis::netzbereich::von(f.adresse, f.laengen), f.netz) << f.adresse;
  }
  struct Umfassend {
    const char* netz;
    std::vector<std::string> netze;
  };
  for (const auto& u : {
           Umfassend{"2001:db8:1:2::/64", {"2001:db8:1::/56", "2001:db8:1::/48"}},
           Umfassend{"2001:db8:1:2ff::/64", {"2001:db8:1:200::/56", "2001:db8:1::/48"}},
           Umfassend{"2001:db8:1:2:a:b:c:d/128", {"2001:db8:1::/56", "2001:db8:1::/48"}},
           Umfassend{"2001:db8:1:200::/56", {"2001:db8:1::/48"}},
           Umfassend{"2001:db8::/32", {}},
           Umfassend{"10.1.2.0/24", {}},
           Umfassend{"2001:db8::/x", {}},
           Umfassend{"-", {}},
       }) {
    EXPECT_EQ(basis::netzbereich::umfassende(u.netz), u.netze) << u.netz;
  }
  EXPECT_EQ(basis::netzbereich::ohne_port("10.1.2.3:443"), "10.1.2.3");
  EXPECT_EQ(basis::netzbereich::ohne_port("2001:db8::1:443"), "2001:db8::1");
}

namespace {

// The bounds of the rows below: small, so that each is reached in a few rows.
const Bindungsgrenzen kleine_grenzen{.je_schluessel = 2,
                                     .je_netz = 2,
                                     .je_netz56 = 3,
                                     .je_netz48 = 4,
                                     .gesamt = 7,
                                     .verfall = std::chrono::hours(24 * 90),
                                     .anspruch = 60s};

// The numbers 1 to 12 bound at the time, in order, as "1 2 3".
std::string gebundene(Schluesselbuch& buch, Schluesselbuch::Zeit jetzt) {
  std::string s;
  for (int i = 1; i <= 12; ++i)
    if (buch.schluessel(nummer(i), jetzt)) s += (s.empty() ? "" : " ") + std::to_string(i);
  return s;
}

}  // namespace

// Each row is a connection proving a key for a number (and holding it) or letting go of it, at its
// second after the start; a proof says what the book answers, and after each row the numbers still
// bound are listed. A proof always binds: past a bound the least recently proven binding of that key
// or network goes that nobody claims (held by a connection, or let go less than 60 s ago), past the
// bound in all one of the network with the most; with nothing to drop the bound stays exceeded.
TEST(Schluesselbuch, GrenzenVerdraengenUnbeanspruchte) {
  test::TempOrdner ordner{"telvarin-schluesselbuch", {}};
  Schluesselbuch buch(ordner.pfad(), kleine_grenzen, buchbeginn);
  enum class Art { beweisen, loslassen };
  using G = Schluesselbuch::Grenze;
  struct Fall {
    Art art;
    int nummer;
    const char* schluessel;
    const char* netz;
    long long sekunde;
    Bindung bindung;
    std::optional<G> erreicht;
    std::size_t verdraengt;
    bool ueber;
    const char* danach;
  };
  const auto b = Art::beweisen;
  const auto l = Art::loslassen;
  const auto gebunden = Bindung::gebunden;
  constexpr long long tage91 = 91LL * 24 * 3600;
  for (const auto& f : {
           Fall{b, 1, "a", "10.0.1.0/24", 0, gebunden, {}, 0, false, "1"},
           Fall{l, 1, "", "", 0, gebunden, {}, 0, false, "1"},
           Fall{b, 2, "a", "10.0.1.0/24", 0, gebunden, {}, 0, false, "1 2"},
           Fall{l, 2, "", "", 0, gebunden, {}, 0, false, "1 2"},
           // A third number of key a while its first two are still claimed: beyond the bound.
           Fall{b, 3, "a", "10.0.2.0/24", 10, gebunden, G::je_schluessel, 0, true, "1 2 3"},
           Fall{l, 3, "", "", 10, gebunden, {}, 0, false, "1 2 3"},
           // Their claims over, a fourth drops the two least recently proven.
           Fall{b, 4, "a", "10.0.2.0/24", 100, gebunden, G::je_schluessel, 2, false, "3 4"},
           // A number bound to a key is nobody else's, and its owner's proof takes nothing.
           Fall{b, 4, "x", "10.0.2.0/24", 100, Bindung::fremd, {}, 0, false, "3 4"},
           Fall{b, 3, "a", "10.0.2.0/24", 100, gebunden, {}, 0, false, "3 4"},
           Fall{l, 3, "", "", 100, gebunden, {}, 0, false, "3 4"},
           // A third binding from 10.0.2.0/24 drops a let-go one, not the one held by its connection.
           Fall{b, 5, "b", "10.0.2.0/24", 200, gebunden, G::je_netz, 1, false, "4 5"},
           // With every binding of the network held, a newcomer is bound beyond the bound.
           Fall{b, 6, "c", "10.0.2.0/24", 200, gebunden, G::je_netz, 0, true, "4 5 6"},
           Fall{l, 4, "", "", 200, gebunden, {}, 0, false, "4 5 6"},
           Fall{l, 5, "", "", 200, gebunden, {}, 0, false, "4 5 6"},
           Fall{l, 6, "", "", 200, gebunden, {}, 0, false, "4 5 6"},
           // Three /64s of one /56, then a fourth: the /56's least recently proven goes.
           Fall{b, 7, "d", "2001:db8:1:a::/64", 300, gebunden, {}, 0, false, "4 5 6 7"},
           Fall{l, 7, "", "", 300, gebunden, {}, 0, false, "4 5 6 7"},
           Fall{b, 8, "e", "2001:db8:1:b::/64", 310, gebunden, {}, 0, false, "4 5 6 7 8"},
           Fall{l, 8, "", "", 310, gebunden, {}, 0, false, "4 5 6 7 8"},
           Fall{b, 9, "f", "2001:db8:1:c::/64", 320, gebunden, {}, 0, false, "4 5 6 7 8 9"},
           Fall{l, 9, "", "", 320, gebunden, {}, 0, false, "4 5 6 7 8 9"},
           Fall{b, 10, "g", "2001:db8:1:d::/64", 400, gebunden, G::je_netz56, 1, false, "4 5 6 8 9 10"},
           Fall{l, 10, "", "", 400, gebunden, {}, 0, false, "4 5 6 8 9 10"},
           // Another /56 of the same /48, then a fifth binding of the /48: its own least recently
           // proven goes.
           Fall{b, 11, "h", "2001:db8:1:100::/64", 500, gebunden, {}, 0, false, "4 5 6 8 9 10 11"},
           Fall{b, 12, "i", "2001:db8:1:200::/64", 500, gebunden, G::je_netz48, 1, false, "4 5 6 9 10 11 12"},
           // Eight of seven in all: the /48 holds more than any other network and gives way.
           Fall{b, 2, "k", "10.0.3.0/24", 500, gebunden, G::gesamt, 1, false, "2 4 5 6 10 11 12"},
           // 91 days on, the bound in all is reached once more: the let-go bindings have expired and
           // make room, the held ones stay.
           Fall{b, 1, "j", "10.0.1.0/24", tage91, gebunden, G::gesamt, 0, false, "1 2 11 12"},
       }) {
    SCOPED_TRACE(testing::Message() << "number " << f.nummer << " at " << f.sekunde << " s");
    const auto jetzt = buchbeginn + std::chrono::seconds(f.sekunde);
    if (f.art == Art::beweisen) {
      const auto beweis = buch.beweisen(nummer(f.nummer), f.schluessel, f.netz, jetzt);
      EXPECT_EQ(beweis.bindung, f.bindung);
      EXPECT_EQ(beweis.erreicht, f.erreicht);
      EXPECT_EQ(beweis.verdraengt, f.verdraengt);
      EXPECT_EQ(beweis.ueber, f.ueber);
    } else {
      buch.loslassen(nummer(f.nummer), jetzt);
    }
    EXPECT_EQ(gebundene(buch, jetzt), f.danach);
  }
  EXPECT_EQ(dateien(ordner.pfad()), 4u);
}

// A restart drops every connection: the bindings the folder holds count as claimed for the claim
// time from the start, so that nobody pushes out a device in the seconds it takes to come back.
TEST(Schluesselbuch, NeustartGibtDenGeraetenIhreAnspruchszeit) {
  test::TempOrdner ordner{"telvarin-schluesselbuch-neustart", {}};
  const auto sekunde = [](long long n) { return buchbeginn + std::chrono::seconds(n); };
  {
    Schluesselbuch buch(ordner.pfad(), kleine_grenzen, sekunde(0));
    ASSERT_EQ(buch.beweisen(nummer(1), "a", "10.0.1.0/24", sekunde(0)).bindung, Bindung::gebunden);
    ASSERT_EQ(buch.beweisen(nummer(2), "b", "10.0.1.0/24", sekunde(0)).bindung, Bindung::gebunden);
  }
  Schluesselbuch buch(ordner.pfad(), kleine_grenzen, sekunde(3600));
  EXPECT_TRUE(buch.beweisen(nummer(3), "c", "10.0.1.0/24", sekunde(3601)).ueber);
  EXPECT_EQ(gebundene(buch, sekunde(3601)), "1 2 3");
  const auto beweis = buch.beweisen(nummer(4), "d", "10.0.1.0/24", sekunde(3661));
  EXPECT_EQ(beweis.verdraengt, 2u);
  EXPECT_EQ(gebundene(buch, sekunde(3661)), "3 4");
}

// A binding its owner keeps using does not expire; one left alone does, also across a restart.
TEST(Schluesselbuch, BenutztBleibtUnbenutztVerfaellt) {
  test::TempOrdner ordner{"telvarin-schluesselbuch-verfall", {}};
  const auto tag = [](int n) { return buchbeginn + std::chrono::hours(24 * n); };
  {
    Schluesselbuch buch(ordner.pfad(), {}, buchbeginn);
    ASSERT_EQ(buch.beweisen(nummer(1), "a", "n", tag(0)).bindung, Bindung::gebunden);
    ASSERT_EQ(buch.beweisen(nummer(2), "b", "n", tag(0)).bindung, Bindung::gebunden);
    buch.loslassen(nummer(2), tag(0));
    for (int t = 30; t <= 150; t += 30) {
      buch.loslassen(nummer(1), tag(t));
      buch.beweisen(nummer(1), "a", "n", tag(t));
    }
    buch.loslassen(nummer(1), tag(150));
    EXPECT_EQ(buch.schluessel(nummer(1), tag(150)), "a");
    EXPECT_EQ(buch.schluessel(nummer(2), tag(89)), "b");
  }
  // Restarted on day 150: the used one is still bound, the other expired and is gone from disk.
  Schluesselbuch buch(ordner.pfad(), {}, tag(150));
  EXPECT_EQ(buch.schluessel(nummer(1), tag(150)), "a");
  EXPECT_EQ(buch.schluessel(nummer(2), tag(150)), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(ordner.pfad() / nummer(2)));
  EXPECT_EQ(buch.beweisen(nummer(2), "c", "n", tag(150)).bindung, Bindung::gebunden);
  buch.loslassen(nummer(2), tag(150));
  EXPECT_EQ(buch.schluessel(nummer(1), tag(241)), std::nullopt);
}

// How long a bound number stays bound, as a device with another key is told: the whole expiry
// time while its owner holds it, then counted from the last use, always in whole days rounded up.
TEST(Schluesselbuch, FreiInGanzenTagen) {
  Schluesselbuch buch(std::nullopt, {}, buchbeginn);
  const auto jetzt = [](std::chrono::hours h) { return buchbeginn + h; };
  ASSERT_EQ(buch.beweisen(nummer(1), "a", "n", jetzt(0h)).bindung, Bindung::gebunden);
  EXPECT_EQ(buch.frei_in(nummer(2), jetzt(0h)), std::nullopt);
  struct Fall {
    std::chrono::hours wann;
    std::chrono::days frei;
  };
  EXPECT_EQ(buch.frei_in(nummer(1), jetzt(50h)), std::chrono::days(90));  // held all the time
  buch.loslassen(nummer(1), jetzt(50h));
  for (const auto& f : {Fall{50h, std::chrono::days(90)}, Fall{51h, std::chrono::days(90)},
                        Fall{50h + 24h, std::chrono::days(89)}, Fall{50h + 24h * 89 + 1h, std::chrono::days(1)}}) {
    SCOPED_TRACE(f.wann.count());
    EXPECT_EQ(buch.frei_in(nummer(1), jetzt(f.wann)), f.frei);
  }
  EXPECT_EQ(buch.frei_in(nummer(1), jetzt(50h + 24h * 90) + 1s), std::nullopt);
}

// A file an older relay wrote holds the key alone: it stays bound, counted as used at the start.
TEST(Schluesselbuch, DateiOhneZeitGiltAlsFrisch) {
  test::TempOrdner ordner{"telvarin-schluesselbuch-alt", {"b"}};
  std::ofstream(ordner.pfad() / nummer(1)) << "a";
  std::ofstream(ordner.pfad() / "kein-eintrag") << "b";
  std::ofstream(ordner.pfad() / (nummer(2) + ".neu")) << "c";
  Schluesselbuch buch(ordner.pfad(), {}, buchbeginn);
  EXPECT_EQ(buch.anzahl(), 1u);
  EXPECT_EQ(buch.schluessel(nummer(1), buchbeginn + std::chrono::hours(24 * 89)), "a");
}
