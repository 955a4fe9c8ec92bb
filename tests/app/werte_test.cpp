/*
 * Pins the value types' conversions to and from raw numbers and words, and the texts derived from
 * them for display. The checks call pure functions with literal inputs, so no session or clock is
 * involved. Most pair accepted input with near misses, which must come back as nullopt or
 * unchanged, depending on the function.
 */
#include "kern/werte.hpp"

#include "qt_ausgabe.hpp"

#include <gtest/gtest.h>

namespace telvarin::kern {
namespace {

TEST(Rohwerte, JederFallGehtHinUndZurueckUndWerteAusserhalbDerTabellenGebenKeinen) {
  for (auto z : Faelle<Sitzungszustand>::alle) EXPECT_EQ(ausRohwert<Sitzungszustand>(rohwert(z)), z);
  // The highest raw value is 8, so 9 is the first one past the table and -1 the first one before
  // it.
  EXPECT_EQ(rohwert(Sitzungszustand::gesperrt), 8);
  EXPECT_EQ(ausRohwert<Sitzungszustand>(9), std::nullopt);
  EXPECT_EQ(ausRohwert<Sitzungszustand>(-1), std::nullopt);
  EXPECT_EQ(ausRohwert<Dateiphase>(4), Dateiphase::abgelehnt);
  EXPECT_EQ(ausRohwert<Dateiphase>(5), std::nullopt);
  EXPECT_EQ(ausRohwert<Zugangsart>(2), Zugangsart::beides);
  EXPECT_EQ(ausRohwert<Zugangsart>(3), std::nullopt);
  // These three enums share the same bounds: both 2 and -1 lie outside.
  for (int roh : {2, -1}) {
    EXPECT_EQ(ausRohwert<Sitzungsrolle>(roh), std::nullopt) << roh;
    EXPECT_EQ(ausRohwert<Freigabeart>(roh), std::nullopt) << roh;
    EXPECT_EQ(ausRohwert<Zwischenablagerichtung>(roh), std::nullopt) << roh;
  }
  // This table starts at -1 instead of 0, so a negative raw value is valid here and the first one
  // refused below is -2.
  EXPECT_EQ(ausRohwert<Zugangsdateiergebnis>(-1), Zugangsdateiergebnis::keinKern);
  EXPECT_EQ(ausRohwert<Zugangsdateiergebnis>(4), Zugangsdateiergebnis::abbruch);
  EXPECT_EQ(ausRohwert<Zugangsdateiergebnis>(5), std::nullopt);
  EXPECT_EQ(ausRohwert<Zugangsdateiergebnis>(-2), std::nullopt);
}

TEST(Rohwerte, WoerterWeichenVonFallnamenAbWoDieProtokolleEsSagen) {
  EXPECT_EQ(wort(Sitzungszustand::prueftZugang), "prueft_zugang");
  EXPECT_EQ(wort(Sitzungszustand::bildLaeuft), "bild_laeuft");
  EXPECT_EQ(wort(Zugangsart::festesPasswort), "fest");
  EXPECT_EQ(wort(Sitzungsrolle::host), "host");
  EXPECT_EQ(wort(Freigabeart::bedienungshilfen), "bedienungshilfen");
  EXPECT_EQ(ausWort<Zugangsart>("fest"), Zugangsart::festesPasswort);
  // The lookup knows only the word, "fest"; the name of the enum case does not work as a second
  // spelling.
  EXPECT_EQ(ausWort<Zugangsart>("festesPasswort"), std::nullopt);
  EXPECT_EQ(anruferfaelle.size(), 2u);
}

TEST(Probefaelle, NamenPassenGenauUndTragenIhreBeschriftungen) {
  EXPECT_EQ(probefallAus("zahlenHost"), Probefall::zahlenHost);
  // Case matters: "ablauf" is a case, "Ablauf" is not.
  EXPECT_EQ(probefallAus("Ablauf"), std::nullopt);
  EXPECT_EQ(probefallAus(""), std::nullopt);
  for (auto p : Faelle<Probefall>::alle) EXPECT_EQ(probefallAus(rohwert(p)), p);
  EXPECT_EQ(beschriftung(Probefall::ablauf), QStringLiteral("Normaler Ablauf bis „Bild läuft“"));
  EXPECT_EQ(beschriftung(Probefall::klingeln), QStringLiteral("Es klingelt (Freigeben: warten, Sitzung, Ende)"));
}

TEST(Sicherheitsangaben, SasWirdNurBeiSechsZiffernGruppiert) {
  const struct {
    const char16_t* sas;
    const char16_t* lesbar;
  } faelle[] = {
      {u"123456", u"123 456"}, {u"000000", u"000 000"},  {u"12345", u"12345"},
      {u"12a456", u"12a456"},  {u"1234567", u"1234567"}, {u"", u""},
  };
  // Grouping needs exactly six characters, all digits. Five or seven digits, a letter among six,
  // or empty text come back unchanged, and leading zeros survive because the code is handled as
  // text.
  for (const auto& f : faelle) {
    EXPECT_EQ((Sicherheitsangaben{QString::fromUtf16(f.sas), {}, {}}.sasLesbar()), QString::fromUtf16(f.lesbar));
  }
}

TEST(Sicherheitsangaben, FingerabdruckWirdAbNeunGruppenGekuerzt) {
  // Builds n two-digit uppercase hex groups counting from 01, so the expected text shows which
  // groups were kept: group 32 reads 20.
  auto gruppen = [](int n, const QString& trenner) {
    QStringList l;
    for (int i = 1; i <= n; ++i) l << QStringLiteral("%1").arg(i, 2, 16, QChar(u'0')).toUpper();
    return l.join(trenner);
  };
  const QString acht = gruppen(8, ":");
  EXPECT_EQ((Sicherheitsangaben{{}, acht, {}}.fingerprintKurz()), acht);
  // Nine is the smallest count that is shortened: the first four and last four groups stay, and
  // only 05 gives way to the ellipsis.
  EXPECT_EQ((Sicherheitsangaben{{}, gruppen(9, ":"), {}}.fingerprintKurz()),
            QStringLiteral("01:02:03:04 … 06:07:08:09"));
  EXPECT_EQ((Sicherheitsangaben{{}, gruppen(32, ":"), {}}.fingerprintKurz()),
            QStringLiteral("01:02:03:04 … 1D:1E:1F:20"));
  // Doubled colons make no groups: eight groups stay whole.
  const QString doppelt = gruppen(8, "::");
  // Splitting at each colon and counting the empty parts would give 15 groups and shorten this
  // text.
  EXPECT_EQ((Sicherheitsangaben{{}, doppelt, {}}.fingerprintKurz()), doppelt);
}

TEST(Dateiereignis, NameUndShaTrennenNurAnEinerEndstaendigenAchtHexZiffernGruppe) {
  // The suffix counts only at the very end, with exactly eight hex digits of either case and a
  // name before it. "a (b) (12345678)" therefore splits at the last bracket, while seven digits, a
  // "g", or a bracket before ".png" leave the whole text as the name and the sha empty.
  const struct {
    const char* text;
    const char* name;
    const char* sha;
  } faelle[] = {
      {"bild.png (1a2b3c4d)", "bild.png", "1a2b3c4d"},
      {"bild.png (ABCDEF01)", "bild.png", "ABCDEF01"},
      {"a (b) (12345678)", "a (b)", "12345678"},
      {"bild.png (1a2b3c4)", "bild.png (1a2b3c4)", ""},
      {"bild (1a2b3c4d).png", "bild (1a2b3c4d).png", ""},
      {"(1a2b3c4d)", "(1a2b3c4d)", ""},
      {"bild.png (1a2b3c4g)", "bild.png (1a2b3c4g)", ""},
      {" ()", " ()", ""},
      {"", "", ""},
  };
  for (const auto& f : faelle) {
    const auto [name, sha] = Dateiereignis::nameUndSha(QString::fromUtf8(f.text));
    EXPECT_EQ(name, QString::fromUtf8(f.name)) << f.text;
    EXPECT_EQ(sha, QString::fromUtf8(f.sha)) << f.text;
  }
}

TEST(Dateiereignis, GleichheitUmfasstJedesFeld) {
  Dateiereignis a{Dateiphase::gesendet, "x", 10, 10, "", "", "", 94};
  Dateiereignis b = a;
  EXPECT_EQ(a, b);
  // Changes only the last field, so a comparison that leaves out the rate would fail here.
  b.mbitS = 95;
  EXPECT_NE(a, b);
}

TEST(Zwischenablagegrund, BekannteCodesBekommenTexteAndereBleiben) {
  EXPECT_EQ(Zwischenablagegrund::text("flag"), "hier umgeschaltet");
  EXPECT_EQ(Zwischenablagegrund::text("unbeaufsichtigt"), QStringLiteral("eigenes Gerät (festes Passwort)"));
  EXPECT_EQ(Zwischenablagegrund::text("begleitet"), "begleitete Sitzung (Einmalcode)");
  EXPECT_EQ(Zwischenablagegrund::text("plattform_fehlt"), QStringLiteral("auf diesem System nicht verfügbar"));
  EXPECT_EQ(Zwischenablagegrund::text("mainqueue_fehlt"), "die App bedient ihre Programmschleife nicht");
  // An unknown code is passed through as its own text; the lookup is case-sensitive.
  EXPECT_EQ(Zwischenablagegrund::text("Flag"), "Flag");
  EXPECT_EQ(Zwischenablagegrund::text(""), "");
}

}  // namespace
}  // namespace telvarin::kern
