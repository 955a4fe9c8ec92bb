// The relay's book of proven numbers, driven with a clock of the test's own: bindings are bounded
// per key, per network and in all, an unused one expires, the bounds count only live bindings, and
// all of it survives a restart from the folder. The networks the bounds count by come from the
// peer's address: an IPv4 /24 and an IPv6 /64 by default.
#include "dateihilfen.hpp"
#include "schluesselbuch.hpp"
#include "basis/netzbereich.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <string>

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
  EXPECT_EQ(basis::netzbereich::ohne_port("10.1.2.3:443"), "10.1.2.3");
  EXPECT_EQ(basis::netzbereich::ohne_port("2001:db8::1:443"), "2001:db8::1");
}

// Each row binds in order and says what the book answers; a row's time is days after the start.
TEST(Schluesselbuch, GrenzenUndVerfall) {
  test::TempOrdner ordner{"telvarin-schluesselbuch", {}};
  const Bindungsgrenzen grenzen{.je_schluessel = 2, .je_netz = 3, .gesamt = 5, .verfall = std::chrono::hours(24 * 90)};
  Schluesselbuch buch(ordner.pfad(), grenzen, buchbeginn);
  struct Fall {
    int nummer;
    const char* schluessel;
    const char* netz;
    int tag;
    Bindung erwartet;
  };
  for (const auto& f : {
           Fall{1, "a", "n1", 0, Bindung::gebunden},
           Fall{2, "a", "n1", 0, Bindung::gebunden},
           Fall{3, "a", "n1", 0, Bindung::je_schluessel_voll},  // a third number for one key
           Fall{3, "b", "n1", 0, Bindung::gebunden},
           Fall{4, "c", "n1", 0, Bindung::je_netz_voll},  // a fourth key from one network
           Fall{4, "c", "n2", 0, Bindung::gebunden},
           Fall{5, "d", "n3", 0, Bindung::gebunden},
           Fall{6, "e", "n4", 0, Bindung::voll},  // five in all
           // 91 days later the first five have expired and make room.
           Fall{6, "e", "n4", 91, Bindung::gebunden},
           Fall{7, "a", "n1", 91, Bindung::gebunden},
       }) {
    SCOPED_TRACE(f.nummer);
    EXPECT_EQ(buch.binden(nummer(f.nummer), f.schluessel, f.netz, buchbeginn + std::chrono::hours(24 * f.tag)),
              f.erwartet);
  }
  EXPECT_EQ(buch.anzahl(), 2u);
  EXPECT_EQ(dateien(ordner.pfad()), 2u);
}

// A binding its owner keeps using does not expire; one left alone does, also across a restart.
TEST(Schluesselbuch, BenutztBleibtUnbenutztVerfaellt) {
  test::TempOrdner ordner{"telvarin-schluesselbuch-verfall", {}};
  const auto tag = [](int n) { return buchbeginn + std::chrono::hours(24 * n); };
  {
    Schluesselbuch buch(ordner.pfad(), {}, buchbeginn);
    ASSERT_EQ(buch.binden(nummer(1), "a", "n", tag(0)), Bindung::gebunden);
    ASSERT_EQ(buch.binden(nummer(2), "b", "n", tag(0)), Bindung::gebunden);
    for (int t = 30; t <= 150; t += 30) buch.benutzt(nummer(1), tag(t));
    EXPECT_EQ(buch.schluessel(nummer(1), tag(150)), "a");
    EXPECT_EQ(buch.schluessel(nummer(2), tag(89)), "b");
  }
  // Restarted on day 150: the used one is still bound, the other expired and is gone from disk.
  Schluesselbuch buch(ordner.pfad(), {}, tag(150));
  EXPECT_EQ(buch.schluessel(nummer(1), tag(150)), "a");
  EXPECT_EQ(buch.schluessel(nummer(2), tag(150)), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(ordner.pfad() / nummer(2)));
  EXPECT_EQ(buch.binden(nummer(2), "c", "n", tag(150)), Bindung::gebunden);
  EXPECT_EQ(buch.schluessel(nummer(1), tag(241)), std::nullopt);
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
