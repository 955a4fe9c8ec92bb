/*
 * Checks how a log line's first word picks its colour family, how hex text becomes a colour, and
 * how a text filter selects lines and joins them for copying. The family lookup takes the word
 * before the first blank and cuts it at the first hyphen. The filter works on finished log lines,
 * whose ids survive it. Plain values are enough here, with no window and no event loop.
 */
#include "kern/protokoll.hpp"

#include "qt_ausgabe.hpp"

#include <gtest/gtest.h>

namespace telvarin::kern {
namespace {

using Protokollfarbe::Familie;

// The cut word must match exactly: HOST-DISPLAY 1920x1080 is reduced to HOST-DISPLAY, then to
// HOST, and lands in eingabe. Lower case, a leading blank or a leading hyphen leaves a word that
// belongs to no family.
TEST(Protokollfarbe, ZeilenWerdenNachDemStammIhresErstenWortsSortiert) {
  const struct {
    const char* zeile;
    std::optional<Familie> familie;
  } faelle[] = {
      {"APP bereit", Familie::zustand},
      {"ATTRAPPE", Familie::zustand},
      {"QUARANTAENE entfernt", Familie::zustand},
      {"SITZUNGSENDE art=abbau", Familie::zustand},
      {"EMPFAENGER-ZWISCHENSTAND fps=-", Familie::zustand},
      {"ANZEIGE-ERGEBNIS ok", Familie::zustand},
      {"ZUGANG bereit", Familie::zugang},
      {"FREIGABE fehlt", Familie::sicherheit},
      {"SIGNALING offen", Familie::weg},
      {"VERBINDUNGSWEG relay", Familie::weg},
      {"ZWISCHENABLAGE modus=an", Familie::zwischenablage},
      {"DATEI-EMPFANG x", Familie::datei},
      {"HOST-DISPLAY 1920x1080", Familie::eingabe},
      {"HOST-ZWISCHENSTAND injizierte=1", Familie::eingabe},
      {"EINGABE-QUITTUNG n=1", Familie::eingabe},
      {"RÜCKSTAU 3", std::nullopt},
      {"app bereit", std::nullopt},
      {" APP bereit", std::nullopt},
      {"APP\tbereit", std::nullopt},  // a tab does not end the tag word
      {"-APP", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& f : faelle) {
    EXPECT_EQ(Protokollfarbe::familieDerZeile(QString::fromUtf8(f.zeile)), f.familie) << f.zeile;
  }
  EXPECT_EQ(Protokollfarbe::praefix("ATTRAPPE"), "ATTRAPPE");
  EXPECT_EQ(Protokollfarbe::praefix(" A"), "");
  EXPECT_EQ(Protokollfarbe::stamm(u"A-B-C"), "A");
}

TEST(Protokollfarbe, FamilienHabenIhreFarbenUndFalschesHexIstMagenta) {
  EXPECT_EQ(Protokollfarbe::rohwert(Familie::zwischenablage), "zwischenablage");
  EXPECT_EQ(Protokollfarbe::farbe(Familie::zugang, Protokollfarbe::Erscheinung::hell), QColor(0x2f, 0xa8, 0x4f));
  EXPECT_EQ(Protokollfarbe::farbe(Familie::zugang, Protokollfarbe::Erscheinung::dunkel), QColor(0x30, 0xd1, 0x58));
  EXPECT_EQ(Protokollfarbe::farbe(Familie::eingabe, Protokollfarbe::Erscheinung::dunkel), QColor(0xb5, 0x9e, 0x7d));
  const QColor magenta = QColor::fromRgbF(1, 0, 1, 1);
  // +12345 and 0x1234 have six characters, so a length check alone would let them through, and a
  // lenient number parser would accept the sign or the prefix. Only six hex digits count.
  for (const char* falsch : {"12345", "1234567", "12345g", "+12345", "0x1234", ""}) {
    EXPECT_EQ(Protokollfarbe::farbeAusHex(falsch), magenta) << falsch;
  }
  EXPECT_EQ(Protokollfarbe::farbeAusHex("A0b1C2"), QColor(0xa0, 0xb1, 0xc2));
  EXPECT_EQ(Protokollfarbe::farbeAusHex("A0b1C2").alphaF(), 1.0);
}

Protokollzeile zeile(const char* text) {
  return Protokollzeile::neu(Protokollzeile::Stufe::beleg, QString::fromUtf8(text));
}

// The filter is trimmed and then sought as plain text. Without a capital letter it ignores case,
// so zugang finds both lines; Zugang finds only the second, and zUGANG finds neither. The star in
// zu*ng is no wildcard, and a filter of blanks lets both lines pass.
TEST(Protokollfilter, EinGrossbuchstabeMachtDieSucheGenau) {
  const auto zugang = zeile("ZUGANG bereit modus=unbeaufsichtigt annahmen=1");
  const auto gemischt = zeile("APP Zugang gespeichert");
  const struct {
    const char* filter;
    bool zugang;
    bool gemischt;
  } faelle[] = {
      {"zugang", true, true},   {"Zugang", false, true},       {" ZUGANG \n", true, false},
      {"1", true, false},       {"   ", true, true},           {"", true, true},
      {"zUGANG", false, false}, {"bereit modus", true, false}, {"zu*ng", false, false},
  };
  for (const auto& f : faelle) {
    const Protokollfilter filter{QString::fromUtf8(f.filter)};
    EXPECT_EQ(filter.passt(zugang), f.zugang) << f.filter;
    EXPECT_EQ(filter.passt(gemischt), f.gemischt) << f.filter;
  }
  const std::vector<Protokollzeile> beide{zugang, gemischt};
  const auto gefiltert = Protokollfilter{"Zugang"}.anwenden(beide);
  ASSERT_EQ(gefiltert.size(), 1u);
  EXPECT_EQ(gefiltert[0].id, gemischt.id);
  EXPECT_EQ(Protokollfilter{" \n"}.anwenden(beide).size(), 2u);
  EXPECT_NE(zugang.id, gemischt.id);
}

TEST(Protokollfilter, KopiertextVerbindetZeilenMitEinemZeilenvorschub) {
  const auto uhr = [](const QDateTime& t) { return t.toString(QStringLiteral("HH:mm:ss")); };
  const QDateTime t(QDate(2026, 1, 2), QTime(9, 5, 7));
  std::vector<Protokollzeile> zeilen{Protokollzeile::neu(Protokollzeile::Stufe::hinweis, "A eins", t),
                                     Protokollzeile::neu(Protokollzeile::Stufe::fehler, "B zwei", t.addSecs(1))};
  // A tab parts time and text. The line feed stands only between records, with none at the end, so
  // an empty list gives an empty text.
  EXPECT_EQ(Protokollfilter::kopiertext(zeilen, uhr), "09:05:07\tA eins\n09:05:08\tB zwei");
  EXPECT_EQ(Protokollfilter::kopiertext({}, uhr), "");
  EXPECT_EQ(Protokollfilter::uhrzeit(QDateTime(QDate(2026, 1, 2), QTime(9, 5, 7))).size(), 8);
}

}  // namespace
}  // namespace telvarin::kern
