/*
 * Checks the SPAKE2 exchange in which sides A and B each start from a password and the same two
 * party names, swap one message and derive a secret from the other's. Fixed random seeds make the
 * runs repeatable, so messages and secret can be compared with frozen values. Other tests cover
 * differing passwords, the system's random source, and messages with a wrong length, side byte or
 * curve point, which beenden must refuse.
 */
#include "hilfen_zugang.hpp"
#include "quandel/zugang/spake2.hpp"

#include <gtest/gtest.h>
#include <sodium.h>

namespace {

using quandel::spake2::Seite;
using quandel::spake2::Spake2;
using testhilfe::bytes;
using testhilfe::hex;
using testhilfe::hex_von;

// Both sides get the same party names in the same order; only side, password and seed vary. The
// seed stands in for the random source, so each side needs one of its own.
Spake2 starte(Seite seite, std::string_view passwort, std::uint64_t saat) {
  auto s = Spake2::starten(seite, bytes(passwort), "123456789",
                           "987654321\x1f"
                           "code",
                           testhilfe::fester_zufall(saat));
  EXPECT_TRUE(s.has_value());
  return std::move(*s);
}

// Frozen: changing M, N, the password mapping or the transcript breaks compatibility with
// deployed peers, and this vector. The values were also computed with a separate big-integer
// model of the curve (affine Edwards formulas), so they test the construction, not only itself.
TEST(Spake2, BekannterTestvektor) {
  const Spake2 a = starte(Seite::A, "Kennwort", 1);
  const Spake2 b = starte(Seite::B, "Kennwort", 2);
  // Each message is 33 bytes: the side as an ASCII letter, 41 for A and 42 for B, then the 32-byte
  // point.
  EXPECT_EQ(hex_von(a.nachricht()), "41c22f4076bea2d797a0571ef4a6f7150aa3f12314e565bdc246b448a7ae14a916");
  EXPECT_EQ(hex_von(b.nachricht()), "42307e681b9659b1435d2048f1a2a6923f83f4147e942760071fe641cd4c759aae");
  const auto ga = a.beenden(b.nachricht());
  const auto gb = b.beenden(a.nachricht());
  ASSERT_TRUE(ga.has_value());
  ASSERT_TRUE(gb.has_value());
  EXPECT_EQ(hex_von(*ga), "456e40e68c71ac88f0177cf48f92c04c5c3a6e597b5eaef0e016568bfaff35e2");
  EXPECT_EQ(*ga, *gb);
}

TEST(Spake2, VerschiedenePasswoerterGebenVerschiedeneGeheimnisse) {
  const Spake2 a = starte(Seite::A, "Kennwort", 3);
  // Differs from side A in the case of one letter. Finishing still succeeds on both sides: a wrong
  // password is no error here and shows only in unequal secrets, so a caller has to compare
  // confirmations.
  const Spake2 b = starte(Seite::B, "kennwort", 4);
  const auto ga = a.beenden(b.nachricht());
  const auto gb = b.beenden(a.nachricht());
  ASSERT_TRUE(ga.has_value());
  ASSERT_TRUE(gb.has_value());
  EXPECT_NE(*ga, *gb);
}

TEST(Spake2, SystemzufallGibtJedesMalNeueNachrichten) {
  // No random source is passed, so the default one is used; with equal inputs only fresh
  // randomness can make the messages differ.
  auto a1 = Spake2::starten(Seite::A, bytes("pw"), "a", "b");
  auto a2 = Spake2::starten(Seite::A, bytes("pw"), "a", "b");
  ASSERT_TRUE(a1 && a2);
  EXPECT_NE(a1->nachricht(), a2->nachricht());
}

// Takes the point by value, so putting the side byte in front leaves the caller's bytes unchanged.
std::vector<std::uint8_t> mit_seite(char seite, std::vector<std::uint8_t> punkt) {
  punkt.insert(punkt.begin(), static_cast<std::uint8_t>(seite));
  return punkt;
}

TEST(Spake2, FehlgeformteNachrichtenWerdenAbgelehnt) {
  // sodium_init returns 1 if the library was already set up, so only a negative value is a
  // failure.
  ASSERT_GE(sodium_init(), 0);
  const Spake2 a = starte(Seite::A, "pw", 5);
  const Spake2 b = starte(Seite::B, "pw", 6);
  const std::vector<std::uint8_t> gut(b.nachricht().begin(), b.nachricht().end());

  // The base point plus a point of order 8 lies on the curve but outside the prime-order group.
  std::array<std::uint8_t, 32> eins{1};
  std::array<std::uint8_t, 32> basis{};
  // Multiplying by 1 gives the base point itself. This needs the noclamp variant, since clamping
  // would change the scalar.
  ASSERT_EQ(crypto_scalarmult_ed25519_base_noclamp(basis.data(), eins.data()), 0);
  const auto ordnung8 = hex("c7176a703d4dd84fba3c0b760d10670f2a2053fa2c39ccc64ec7fd7792ac037a");
  std::vector<std::uint8_t> gemischt(32);
  ASSERT_EQ(crypto_core_ed25519_add(gemischt.data(), basis.data(), ordnung8.data()), 0);

  struct Fall {
    const char* name;
    std::vector<std::uint8_t> nachricht;
  };
  // Most entries break one rule each: 32 or 34 bytes instead of 33, side A's own letter or a
  // lower-case b instead of B, or a correct side byte before a point that must not be taken.
  const std::vector<Fall> faelle = {
      {"leer", {}},
      {"32 Bytes", std::vector<std::uint8_t>(gut.begin(), gut.end() - 1)},
      {"34 Bytes",
       [&] {
         auto v = gut;
         v.push_back(0);
         return v;
       }()},
      {"Seitenbyte A", mit_seite('A', std::vector<std::uint8_t>(gut.begin() + 1, gut.end()))},
      {"Seitenbyte b", mit_seite('b', std::vector<std::uint8_t>(gut.begin() + 1, gut.end()))},
      {"neutrales Element", mit_seite('B', hex("0100000000000000000000000000000000000000000000000000000000000000"))},
      {"Ordnung 2", mit_seite('B', hex("ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"))},
      {"Ordnung 4", mit_seite('B', hex("0000000000000000000000000000000000000000000000000000000000000000"))},
      {"Ordnung 8", mit_seite('B', ordnung8)},
      {"gemischte Ordnung", mit_seite('B', gemischt)},
      {"nicht kanonisch", mit_seite('B', hex("edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f"))},
      {"kein Punkt", mit_seite('B', std::vector<std::uint8_t>(32, 0xff))},
  };
  for (const auto& f : faelle) {
    EXPECT_FALSE(a.beenden(f.nachricht).has_value()) << f.name;
  }
  // The unchanged message still passes at the end, so the refusals came from the altered bytes and
  // not from the setup.
  EXPECT_TRUE(a.beenden(gut).has_value());
}

}  // namespace
