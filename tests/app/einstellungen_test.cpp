/*
 * Exercises loading and saving of network and device settings against an INI file in a temporary
 * folder. geladen() turns stored text into usable values, with defaults where a key is missing,
 * and sichern() writes cleaned text back. Loading network settings leaves the store untouched,
 * while loading device details writes a newly drawn number at once. The TURN checks build their
 * settings directly and need no store.
 */
#include "kern/einstellungen.hpp"

#include "qt_ausgabe.hpp"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace telvarin::kern {
namespace {

class Einstellungen : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(ordner_.isValid()); }
  // Each call opens the same file, so values set through one object carry over to the next within
  // a test; the loops below therefore overwrite their key in every round.
  QSettings speicher() { return QSettings(ordner_.filePath("einstellungen.ini"), QSettings::IniFormat); }
  QTemporaryDir ordner_;
};

TEST_F(Einstellungen, EinLeererSpeicherGibtDieVorgaben) {
  auto s = speicher();
  const auto netz = Netzeinstellungen::geladen(s);
  EXPECT_EQ(netz, (Netzeinstellungen{"wss://vermittlung.telvarin.net/ws", "vermittlung.telvarin.net:3479",
                                     "vermittlung.telvarin.net:3478", ""}));
  EXPECT_TRUE(s.allKeys().isEmpty());
  // A user name the user stored stays, whatever it is.
  for (const char* benutzer : {"anna", "quandel"}) {
    s.setValue("netz.turnBenutzer", benutzer);
    EXPECT_EQ(Netzeinstellungen::geladen(s).turnBenutzer, QString::fromLatin1(benutzer));
  }
  s.remove("netz.turnBenutzer");
  const auto g = Geraeteangaben::geladen(s, QStringLiteral("rechner"));
  EXPECT_TRUE(Geraeteangaben::istBrauchbareId(g.id));
  EXPECT_EQ(s.value("geraet.id").toString(), g.id);  // written at once and kept
  EXPECT_EQ(g.name, "rechner");
  EXPECT_EQ(g.freigabeart, Zugangsart::einmalcode);
  // The suggested name was used but not stored: without a suggestion the name is empty, whereas
  // the number is read back.
  EXPECT_EQ(Geraeteangaben::geladen(s, std::nullopt).id, g.id);
  EXPECT_EQ(Geraeteangaben::geladen(s, std::nullopt).name, "");
}

TEST_F(Einstellungen, LeereWerteBleibenLeerUndSichernSchneidetZu) {
  auto s = speicher();
  // A stored empty text counts as a value and does not bring the default back.
  s.setValue("netz.stun", "");
  s.setValue("netz.turnBenutzer", 42);
  auto netz = Netzeinstellungen::geladen(s);
  EXPECT_EQ(netz.stun, "");
  EXPECT_EQ(netz.turnBenutzer, "42");
  EXPECT_EQ(netz.belegzeile(false), "APP netz stun=- turn=aus");
  netz.turn = " relais:3478\n";
  netz.stun = " stun:1 ";
  netz.sichern(s);
  EXPECT_EQ(s.value("netz.turn").toString(), "relais:3478");
  EXPECT_EQ(Netzeinstellungen::geladen(s).belegzeile(true), "APP netz stun=stun:1 turn=an");
}

TEST_F(Einstellungen, TurnBereitschaftUndIhrGrund) {
  // With both address and user missing, the address is the reason given. Address and user count as
  // empty once trimmed, but the password is taken as it is: three blanks are accepted, a
  // zero-length one is not.
  const struct {
    const char* turn;
    const char* benutzer;
    std::optional<QString> passwort;
    std::optional<QString> grund;
  } faelle[] = {
      {"", "", "pw", "keine_adresse"},     {" \n", "u", "pw", "keine_adresse"},
      {"t:1", " ", "pw", "kein_benutzer"}, {"t:1", "u", std::nullopt, "kein_passwort"},
      {"t:1", "u", "", "kein_passwort"},   {"t:1", "u", "   ", std::nullopt},
      {"t:1", "u", "pw", std::nullopt},
  };
  for (const auto& f : faelle) {
    const Netzeinstellungen n{"", "", f.turn, f.benutzer};
    EXPECT_EQ(n.turnAusGrund(f.passwort), f.grund) << f.turn << "/" << f.benutzer;
    EXPECT_EQ(n.turnBereit(f.passwort), !f.grund.has_value());
  }
}

TEST_F(Einstellungen, GespeicherteNummernWerdenBereinigtOderErsetzt) {
  // A usable number has nine digits once blanks are removed. It is kept as text, so the leading
  // zero of 012345678 survives. Eight or ten digits, a letter or an empty text lead to a new
  // number, which also replaces the stored one.
  const struct {
    const char* gespeichert;
    const char* geladen;  // nullptr: a new number
  } faelle[] = {
      {"123 456 789", "123456789"}, {"012345678", "012345678"}, {"12345678", nullptr},
      {"1234567890", nullptr},      {"12345678a", nullptr},     {"", nullptr},
  };
  // Draws 9 then 8, 7, … so that a new number is recognisable.
  const basis::Zufallsquelle zufall = [](std::span<std::uint8_t> b) {
    // The bytes 9 down to 1 are expected back as the digits 987654321, in the order drawn.
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(9 - i);
  };
  for (const auto& f : faelle) {
    auto s = speicher();
    s.setValue("geraet.id", QString::fromUtf8(f.gespeichert));
    const auto g = Geraeteangaben::geladen(s, std::nullopt, zufall);
    const QString erwartet = f.geladen ? QString::fromUtf8(f.geladen) : QStringLiteral("987654321");
    EXPECT_EQ(g.id, erwartet) << f.gespeichert;
    EXPECT_EQ(s.value("geraet.id").toString(), erwartet) << f.gespeichert;
  }
}

TEST_F(Einstellungen, ZugangsartMussGenauPassen) {
  // Neither case nor blanks are forgiven: "Fest" and " fest" load as einmalcode, the same value an
  // absent key gives.
  const struct {
    const char* wort;
    Zugangsart art;
  } faelle[] = {{"fest", Zugangsart::festesPasswort},
                {"beides", Zugangsart::beides},
                {"Fest", Zugangsart::einmalcode},
                {" fest", Zugangsart::einmalcode},
                {"einmalcode", Zugangsart::einmalcode}};
  for (const auto& f : faelle) {
    auto s = speicher();
    s.setValue("geraet.freigabeart", QString::fromUtf8(f.wort));
    EXPECT_EQ(Geraeteangaben::geladen(s, std::nullopt).freigabeart, f.art) << f.wort;
  }
  auto s = speicher();
  // Blanks inside the number are removed as well, the name is trimmed, and the kind of access is
  // stored as the word the loop above reads back.
  Geraeteangaben{" 111 222 333", "  Büro\n", Zugangsart::festesPasswort}.sichern(s);
  EXPECT_EQ(s.value("geraet.id").toString(), "111222333");
  EXPECT_EQ(s.value("geraet.name").toString(), QStringLiteral("Büro"));
  EXPECT_EQ(s.value("geraet.freigabeart").toString(), "fest");
}

}  // namespace
}  // namespace telvarin::kern
