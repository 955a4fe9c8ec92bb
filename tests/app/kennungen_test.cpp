/*
 * Pins down how device numbers and passwords are cleaned, grouped, checked and generated. The two
 * generators accept a byte source, so a test can feed them known bytes and predict the result.
 * idLesbar and passwortLesbar group well-formed input and return anything else as it was, which is
 * why the test of random results can take the grouped length as proof of form. The last test
 * follows the grouping into the places that show a peer's number.
 */
#include "kern/kennungen.hpp"

#include "kern/sitzungsmodell.hpp"
#include "shell/hauptansicht.hpp"
#include "viewer/geraetemenue.hpp"

#include "qt_ausgabe.hpp"

#include <gtest/gtest.h>

#include <deque>

namespace telvarin::kern {
namespace {

using namespace Kennungen;

QString u(const char* text) { return QString::fromUtf8(text); }

TEST(Kennungen, BereinigenEntferntLeerraumUndNullbreiteZeichen) {
  // Tab, line break, no-break and wide blanks and the zero-width characters all go; the hyphen and
  // underscore below are not blanks and stay.
  EXPECT_EQ(ohneLeerzeichen(u(" 1\t2\n3\u00a04\u20035\u200b6\u200c7\u200d8\ufeff9\u3000")), "123456789");
  EXPECT_EQ(ohneLeerzeichen(u("a-b_c")), "a-b_c");
}

// idLesbar groups only a complete number, idTippen also one still being typed: 12345678 stays
// whole for the first and becomes 123 456 78 for the second. Of ten digits idTippen keeps nine. A
// letter or a full-width digit makes both return the input untouched.
TEST(Kennungen, GeraetenummernWerdenNurAlsNeunAsciiZiffernGruppiert) {
  const struct {
    const char* eingabe;
    const char* lesbar;
    const char* tippen;
  } faelle[] = {
      {"123456789", "123 456 789", "123 456 789"},
      {" 123 456\n789\u200b", "123 456 789", "123 456 789"},
      {"012345678", "012 345 678", "012 345 678"},
      {"12345678", "12345678", "123 456 78"},
      {"1234567890", "1234567890", "123 456 789"},
      {"12 34", "12 34", "123 4"},
      {"12345678a", "12345678a", "12345678a"},
      {"12345678\uff19", "12345678\uff19", "12345678\uff19"},  // a full-width nine
      {"", "", ""},
      {"   ", "   ", "   "},
  };
  for (const auto& f : faelle) {
    EXPECT_EQ(idLesbar(u(f.eingabe)), u(f.lesbar)) << f.eingabe;
    EXPECT_EQ(idTippen(u(f.eingabe)), u(f.tippen)) << f.eingabe;
  }
}

TEST(Kennungen, SitzungspasswoerterWerdenNurAusDemAlphabetGruppiert) {
  EXPECT_EQ(passwortLesbar("AbCd2345"), "AbCd 2345");
  EXPECT_EQ(passwortLesbar(" AbCd 2345 "), "AbCd 2345");
  EXPECT_EQ(passwortLesbar("iLxy9876"), "iLxy 9876");
  for (const char* falsch : {"0", "1", "I", "O", "l", "o"}) {
    // Three letters, the bad character and four digits make eight, so the length is right and only
    // that character can prevent the grouping.
    const QString text = QStringLiteral("AbC") + u(falsch) + QStringLiteral("2345");
    EXPECT_EQ(passwortLesbar(text), text) << falsch;
  }
  EXPECT_EQ(passwortLesbar("AbCd234"), "AbCd234");
  EXPECT_EQ(passwortLesbar("AbCd23456"), "AbCd23456");
  // The Kelvin sign is canonically the letter K.
  EXPECT_EQ(passwortLesbar(u("\u212aaaa2345")), u("\u212aaaa 2345"));
}

TEST(Kennungen, GetippteSitzungspasswoerterVerlierenLeerzeichenUndStricheVorDemSchnitt) {
  // The separators must go before the cut to eight: cutting first would leave ABCD-efg and lose
  // the h.
  EXPECT_EQ(sitzungspasswortEingabe("ABCD-efgh-2345"), "ABCDefgh");
  EXPECT_EQ(sitzungspasswortEingabe(u("AB CD\u2013ef gh 99")), "ABCDefgh");
  // A character outside the alphabet is kept, not dropped; otherwise fremdesZeichen could not find
  // it afterwards.
  EXPECT_EQ(sitzungspasswortEingabe("abc!"), "abc!");
  // The cut counts characters as a reader sees them: the a and its combining mark are one, so nine
  // code units remain for eight characters.
  EXPECT_EQ(sitzungspasswortEingabe(u("a\u0308bcdefghij")), u("a\u0308bcdefgh"));
}

TEST(Kennungen, FestePasswoerterWerdenNurAnDenEndenBereinigt) {
  EXPECT_EQ(festesPasswortNormiert(u(" \u200bzwei Worte\n")), "zwei Worte");
  // Inside the password even a zero-width character belongs to it and stays.
  EXPECT_EQ(festesPasswortNormiert(u("a\u200b b")), u("a\u200b b"));
  EXPECT_EQ(festesPasswortNormiert(u("\ufeff \u200d")), "");
}

TEST(Kennungen, FremdeZeichenUndIhreHinweise) {
  EXPECT_EQ(fremdesZeichen("AB CD"), std::nullopt);
  EXPECT_EQ(fremdesZeichen("AB1CD"), "1");
  EXPECT_EQ(verwechslungshinweis("ABCD"), std::nullopt);
  EXPECT_EQ(verwechslungshinweis("ABCO"), u("„O“ kommt im Sitzungspasswort nicht vor — gemeint ist 0?"));
  EXPECT_EQ(verwechslungshinweis("ABCl"), u("„l“ kommt im Sitzungspasswort nicht vor — gemeint ist 1?"));
  EXPECT_EQ(verwechslungshinweis("AB!"), u("„!“ kommt im Sitzungspasswort nicht vor."));
  // 1 is what the hint suggests, not what it corrects.
  EXPECT_EQ(verwechslungshinweis("AB1"), u("„1“ kommt im Sitzungspasswort nicht vor."));
}

// A source that hands out the given bytes in order, then zeros.
basis::Zufallsquelle folge(std::deque<std::uint8_t> bytes, int* aufrufe = nullptr) {
  // The queue sits behind a shared_ptr so that copies of the returned function go on where the
  // last call stopped. aufrufe counts calls, that is batches, and must outlive the source.
  auto rest = std::make_shared<std::deque<std::uint8_t>>(std::move(bytes));
  return [rest, aufrufe](std::span<std::uint8_t> ziel) {
    if (aufrufe) ++*aufrufe;
    for (auto& b : ziel) {
      b = rest->empty() ? 0 : rest->front();
      if (!rest->empty()) rest->pop_front();
    }
  };
}

TEST(Kennungen, ErzeugenUeberspringtBytesDieDieZiehungVerzerrenWuerden) {
  // 224 and above are skipped; 55 -> '9', 56 -> 'A', 223 -> '9'; a second batch is drawn when
  // the first has too few accepted bytes, and its rest is discarded.
  int aufrufe = 0;
  // The first eight bytes lose 224 and 255 and give A9A9BC; the second batch adds D and E from 3
  // and 4. With 56 characters in the alphabet, 224 is 4 times 56, so below it each character is
  // equally likely.
  EXPECT_EQ(neuesSitzungspasswort(folge({224, 255, 0, 55, 56, 223, 1, 2, /**/ 3, 4, 5, 6, 7, 8}, &aufrufe)),
            "A9A9BCDE");
  EXPECT_EQ(aufrufe, 2);
  // Ten digits fit 25 times below 250, so 250 and 255 are skipped, 10 gives 0 and 249 gives 9. The
  // first nine bytes yield seven digits, the next batch the last two.
  EXPECT_EQ(neueGeraeteId(folge({250, 255, 9, 10, 249, 0, 1, 2, 3, /**/ 4, 5, 6})), "909012345");
}

TEST(Kennungen, ErzeugteKennungenHabenIhreForm) {
  for (int i = 0; i < 200; ++i) {
    const QString p = neuesSitzungspasswort();
    ASSERT_EQ(p.size(), 8);
    // Eight characters and one blank make nine; a character outside the alphabet would leave the
    // length at eight.
    EXPECT_EQ(passwortLesbar(p).size(), 9) << p.toStdString();
    const QString id = neueGeraeteId();
    ASSERT_EQ(id.size(), 9);
    EXPECT_EQ(idLesbar(id).size(), 11) << id.toStdString();
  }
}

// Wherever a peer's number stands for its name, it is grouped by three as the own number is: the
// window title, the device menu and the device line of the connect form.
TEST(Kennungen, JedeStelleDieEineGegenstelleBeiIhrerNummerNenntGruppiertSie) {
  const Geraeteeintrag ohneName{QStringLiteral("254973426"), {}, Sitzungsrolle::viewer, Zugangsart::einmalcode, {}, {}};
  EXPECT_EQ(ansichten::HauptAnsicht::titelFuer(Sitzungszustand::bildLaeuft, QStringLiteral("254973426")),
            QStringLiteral("Telvarin — 254 973 426"));
  EXPECT_EQ(ansichten::GeraeteMenue::anzeigename(ohneName), QStringLiteral("254 973 426"));
  EXPECT_EQ(Sitzungsmodell::zeileFuer(ohneName), QStringLiteral("254 973 426"));
}

}  // namespace
}  // namespace telvarin::kern
