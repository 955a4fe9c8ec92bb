/*
 * Feeds literal log lines and short texts to the parsers and checks the value each one yields. The
 * tests climb from looking up one key=value field and reading it as a number, through readers for
 * single kinds of line, to lesen, which turns a whole line into one finding. The rest cover
 * masking a one-time code, picking a number out of free text and the wording of timeout reasons.
 * The tests share no state, so their order does not matter. Most are tables whose failing row is
 * named by its input.
 */
#include "kern/belegzeile.hpp"

#include "qt_ausgabe.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace telvarin::kern {
namespace {

using namespace Belegzeile;
using Art = Zahlenfeld::Art;

// A key matches only as a whole, case-sensitive field name directly followed by "=", and the first
// match wins, so "a=1 a=2" gives 1. The value runs to the next blank, so further "=" signs belong
// to it: url keeps "?y=1".
TEST(Belegzeile, FelderSindDurchLeerzeichenGetrenntUndPassenAufGanzeSchluessel) {
  const struct {
    const char* zeile;
    const char* schluessel;
    // nullopt means the field is absent; an empty string means it is there with nothing after "=",
    // as in "TAG a= b=2".
    std::optional<QString> wert;
  } faelle[] = {
      {"ZUGANG verweigert grund=falsches_passwort", "grund", "falsches_passwort"},
      {"TAG   a=1    b=2  ", "b", "2"},
      {"TAG a=1 a=2", "a", "1"},
      {"TAG a= b=2", "a", ""},
      {"TAG url=wss://h/x?y=1", "url", "wss://h/x?y=1"},
      {"TAG fps_x=3 fps=4", "fps", "4"},
      {"TAG fps_x=3", "fps", std::nullopt},
      {"TAG xfps=3", "fps", std::nullopt},
      {"TAG FPS=3", "fps", std::nullopt},
      {"TAG fps", "fps", std::nullopt},
      {"TAG a=1\tb=2", "b", std::nullopt},  // a tab does not separate
      {"TAG a=1\tb=2", "a", "1\tb=2"},
      {"", "a", std::nullopt},
  };
  for (const auto& f : faelle) {
    EXPECT_EQ(wert(QString::fromUtf8(f.zeile), QString::fromUtf8(f.schluessel)), f.wert) << f.zeile;
  }
}

// The whole value must be a number with a decimal point: "0.6" reads as 0.6, while "0,6" and
// "12ms" count as missing instead of yielding 0 or 12. A single "-" is a kind of its own, distinct
// from a missing field.
TEST(Belegzeile, ZahlenfelderWerdenGanzInDerCLocaleGelesen) {
  const struct {
    const char* wert;
    Art art;
    // Compared only in rows of kind zahl; the 0 in the other rows is a filler.
    double zahl;
  } faelle[] = {
      {"0.6", Art::zahl, 0.6}, {"-2", Art::zahl, -2},    {"+2.5", Art::zahl, 2.5},     {"1e3", Art::zahl, 1000},
      {"-", Art::strich, 0},   {"0,6", Art::fehlt, 0},   {"12ms", Art::fehlt, 0},      {"", Art::fehlt, 0},
      {"--", Art::fehlt, 0},   {"1.5.2", Art::fehlt, 0}, {"inf", Art::zahl, INFINITY},
  };
  for (const auto& f : faelle) {
    // The value ends the line, so the empty row becomes "T x=": the key is present, yet the result
    // is the same kind as for an absent key.
    const auto feld = zahlenfeld(QStringLiteral("T x=") + QString::fromUtf8(f.wert), "x");
    EXPECT_EQ(feld.art, f.art) << f.wert;
    if (f.art == Art::zahl) {
      EXPECT_DOUBLE_EQ(feld.zahl, f.zahl) << f.wert;
    }
  }
  EXPECT_EQ(zahlenfeld("T y=1", "x").art, Art::fehlt);
  // Checked apart from the table because NaN equals nothing, itself included, so a comparison with
  // an expected value would always fail.
  EXPECT_TRUE(std::isnan(zahlenfeld("T x=nan", "x").zahl));
}

// All four fields must be present, but only fps and lat_med_ms may be "-", which becomes nullopt.
// Duration and frame count need real numbers.
TEST(Belegzeile, ViewerZahlenBrauchenJedesFeld) {
  const QString beispiel = "EMPFAENGER-ZWISCHENSTAND fps=- lat_med_ms=- dauer_s=0.6 decoded=18";
  EXPECT_EQ(empfaengerZwischenstand(beispiel), (EmpfaengerZwischenstand{std::nullopt, std::nullopt, 0.6, 18}));
  // A leading plus sign is accepted: decoded=+350 gives 350.
  EXPECT_EQ(empfaengerZwischenstand("EMPFAENGER-ZWISCHENSTAND fps=29.5 lat_med_ms=41 dauer_s=12 decoded=+350"),
            (EmpfaengerZwischenstand{29.5, 41.0, 12.0, 350}));
  // Each row spoils the valid line in one respect or more: a field missing, a dash or letter where
  // a number is needed, a fraction in the count, a count too large for 64 bits, no blank after the
  // tag, or text before it. One bad field rejects the whole line; no partial result comes back.
  const char* ohne[] = {
      "EMPFAENGER-ZWISCHENSTAND fps=- dauer_s=0.6 decoded=18",
      "EMPFAENGER-ZWISCHENSTAND fps=- lat_med_ms=- dauer_s=- decoded=18",
      "EMPFAENGER-ZWISCHENSTAND fps=- lat_med_ms=- dauer_s=0.6 decoded=18.5",
      "EMPFAENGER-ZWISCHENSTAND fps=x lat_med_ms=- dauer_s=0.6 decoded=18",
      "EMPFAENGER-ZWISCHENSTAND fps=- lat_med_ms=- dauer_s=0.6 decoded=99999999999999999999",
      "EMPFAENGER-ZWISCHENSTAND fps=- lat_med_ms=- dauer_s=0.6",
      "EMPFAENGER-ZWISCHENSTAND",
      "EMPFAENGER-ZWISCHENSTANDfps=- lat_med_ms=- dauer_s=0.6 decoded=18",
      "X EMPFAENGER-ZWISCHENSTAND fps=- lat_med_ms=- dauer_s=0.6 decoded=18",
  };
  for (const char* z : ohne) EXPECT_EQ(empfaengerZwischenstand(z), std::nullopt) << z;
}

TEST(Belegzeile, HostZahlenBrauchenZweiGanzzahlen) {
  EXPECT_EQ(hostZwischenstand("HOST-ZWISCHENSTAND injizierte=12 zeichen=4"), (HostZwischenstand{12, 4}));
  // Fields are found by key, so their order and unknown fields such as x=y do not matter, and
  // negative values pass.
  EXPECT_EQ(hostZwischenstand("HOST-ZWISCHENSTAND zeichen=-1 x=y injizierte=0"), (HostZwischenstand{0, -1}));
  EXPECT_EQ(hostZwischenstand("HOST-ZWISCHENSTAND injizierte=12 zeichen=4x"), std::nullopt);
  EXPECT_EQ(hostZwischenstand("HOST-ZWISCHENSTAND injizierte=12 zeichen=+-4"), std::nullopt);
  EXPECT_EQ(hostZwischenstand("HOST-ZWISCHENSTAND injizierte=12"), std::nullopt);
  EXPECT_EQ(hostZwischenstand("HOST-ZWISCHENSTANDinjizierte=1 zeichen=2"), std::nullopt);
}

// The last member is true when "gegenstelle" stands between the tag and modus. A missing grund
// gives an empty string, not a rejected line.
TEST(Belegzeile, ZwischenablagemodusIstAnOderAus) {
  EXPECT_EQ(zwischenablageModus("ZWISCHENABLAGE modus=an grund=unbeaufsichtigt quelle=NSPasteboard"),
            (Zwischenablagemodus{true, "unbeaufsichtigt", false}));
  EXPECT_EQ(zwischenablageModus("ZWISCHENABLAGE modus=aus"), (Zwischenablagemodus{false, "", false}));
  // What the peer told of its own sharing.
  EXPECT_EQ(zwischenablageModus("ZWISCHENABLAGE gegenstelle modus=aus grund=begleitet t=1"),
            (Zwischenablagemodus{false, "begleitet", true}));
  // An unknown mode gives no result instead of counting as off, so a caller can tell "aus" from an
  // unreadable line.
  EXPECT_EQ(zwischenablageModus("ZWISCHENABLAGE gegenstelle modus=vielleicht"), std::nullopt);
  EXPECT_EQ(zwischenablageModus("ZWISCHENABLAGE modus=AN"), std::nullopt);
  EXPECT_EQ(zwischenablageModus("ZWISCHENABLAGE modus="), std::nullopt);
  // Any other word before modus rejects the line, even though a valid modus=an follows.
  EXPECT_EQ(zwischenablageModus("ZWISCHENABLAGE gesetzt modus=an"), std::nullopt);
}

TEST(Belegzeile, SperrsekundenNurAusDemErstenFeld) {
  EXPECT_EQ(gesperrtSekunden("ZUGANG gesperrt_s=30 peer="), 30);
  EXPECT_EQ(gesperrtSekunden("ZUGANG gesperrt_s=30"), 30);
  // The seconds count only directly after the tag; the same field further back is not searched
  // for.
  EXPECT_EQ(gesperrtSekunden("ZUGANG peer=1 gesperrt_s=30"), std::nullopt);
  EXPECT_EQ(gesperrtSekunden("ZUGANG gesperrt_s=30s"), std::nullopt);
  EXPECT_EQ(gesperrtSekunden("ZUGANG gesperrt_s="), std::nullopt);
}

TEST(Belegzeile, JedeMarkierteZeileSagtDemModellEineSache) {
  namespace B = Befund;
  // For HOST-EVENT-TAP the reason matters as well: aktiv=nein with grund=xtest gives false, with
  // grund=wayland true, and without aktiv the finding holds nullopt. Where a finding carries free
  // text, it is what follows the long dash, and empty if there is none.
  const struct {
    const char* zeile;
    // monostate stands for a line that yields no finding, be it an unknown tag or a known one
    // lacking a required field.
    Zeilenbefund befund;
  } faelle[] = {
      {"ZUGANG gesperrt_s=30 peer=1", B::Gesperrt{30}},
      {"ZUGANG peer=1 gesperrt_s=30", std::monostate{}},
      {"ZUGANG verweigert peer=1 grund=falsches_passwort", B::Verweigert{"falsches_passwort"}},
      {"ZUGANG verweigert peer=1", std::monostate{}},
      {"ZUGANG verweigert", std::monostate{}},  // the tag needs its blank
      {"ZUGANG timeout grund=medien_ausgeblieben", B::Zeitueberschreitung{"medien_ausgeblieben"}},
      {"ZUGANG timeout nach_s=20", std::monostate{}},
      {"SITZUNGSENDE art=gegenstelle dauer_s=3", B::Sitzungsende{"gegenstelle"}},
      {"SITZUNGSENDE dauer_s=3", std::monostate{}},
      {"EMPFAENGER-ZWISCHENSTAND fps=30 lat_med_ms=- dauer_s=2.5 decoded=75",
       EmpfaengerZwischenstand{30.0, std::nullopt, 2.5, 75}},
      {"EMPFAENGER-ZWISCHENSTAND fps=30 dauer_s=2.5 decoded=75", std::monostate{}},
      {"HOST-ZWISCHENSTAND injizierte=12 zeichen=3", HostZwischenstand{12, 3}},
      {"ZWISCHENABLAGE modus=aus grund=begleitet", Zwischenablagemodus{false, "begleitet", false}},
      {"ZWISCHENABLAGE modus=vielleicht", std::monostate{}},
      {"ZWISCHENABLAGE richtung=gesetzt len=4", std::monostate{}},
      {"DATEN bereit label=daten", B::DatenBereit{}},
      {"DATEN bereitet", std::monostate{}},
      {"BITRATE-START kbit_s=4000", B::BildStart{}},
      {"BILD-HINAUS nach_ms=40", B::BildHinaus{}},
      {"BILD-HINAUSx", std::monostate{}},
      {"BILD-FEHLT am=gegenstelle desktop=kde seit_s=5 — Der Desktop des Hosts liefert kein Bild",
       B::BildFehlt{false, "Der Desktop des Hosts liefert kein Bild"}},
      {"BILD-FEHLT am=host desktop=kwin seit_s=5", B::BildFehlt{true, ""}},
      {"FREIGABE-BENACHRICHTIGUNG am=host — KDE Plasma fragt nicht nach",
       B::NurBenachrichtigung{"KDE Plasma fragt nicht nach"}},
      {"HOST-DISPLAY 1920x1080 skala=1", B::HostAnzeige{"1920x1080 skala=1"}},
      {"HOST-DISPLAY ", B::HostAnzeige{""}},
      {"HOST-EVENT-TAP aktiv=ja", B::HostEingabeBereit{true}},
      {"HOST-EVENT-TAP aktiv=nein grund=xtest", B::HostEingabeBereit{false}},
      {"HOST-EVENT-TAP aktiv=nein grund=wayland", B::HostEingabeBereit{true}},
      {"HOST-EVENT-TAP grund=xtest", B::HostEingabeBereit{std::nullopt}},
      {"NUR-ANSICHT rolle=viewer — der Host zeigt seinen Bildschirm", B::NurAnsicht{}},
      {"HOST-EINGABE bewegung=3 klick=1", B::HostEingabe{"bewegung=3 klick=1"}},
      {"HOST-TASTATUR tasten=5", B::HostTastatur{"tasten=5"}},
      {"HOST-TASTATURX tasten=5", std::monostate{}},
      {"FREIGABE-DIALOG am=host frist_s=120", B::FreigabeDialog{true, 120}},
      {"EINGABE-NICHT-TIPPBAR zeichen=\"*\" — die Tastaturbelegung des Hosts hat dafür keine Taste", B::NichtTippbar{}},
      {"FREIGABE-DIALOG am=gegenstelle frist_s=7", B::FreigabeDialog{false, 7}},
      {"EINGABE-OHNE-FREIGABE rolle=viewer — der Desktop des Hosts hat die Freigabe noch nicht bestätigt",
       B::OhneFreigabe{}},
      {"EINGABE-OHNE-FREIGABEN rolle=viewer", std::monostate{}},
      {"host-display 1x1", std::monostate{}},
      {"", std::monostate{}},
  };
  for (const auto& f : faelle) {
    // Equality needs the same kind of finding as well as equal contents.
    EXPECT_TRUE(lesen(QString::fromUtf8(f.zeile)) == f.befund) << f.zeile;
  }
}

// Only the first match is replaced, and its length stays readable: "abc234" becomes "<6 Zeichen>".
// The key may end a longer word, as in xeinmalcode, but its case must fit. Unlike in the field
// lookup, a tab or no-break space also ends the value. An empty value stays as it is.
TEST(Belegzeile, EinmalcodeWirdEinmalMaskiert) {
  const struct {
    const char* zeile;
    const char* gezeigt;
  } faelle[] = {
      {"ZUGANG einmalcode=Ab3dEf7h laenge=8", "ZUGANG einmalcode=<8 Zeichen> laenge=8"},
      {"ZUGANG einmalcode=abc234", "ZUGANG einmalcode=<6 Zeichen>"},
      {"ZUGANG einmalcode= laenge=8", "ZUGANG einmalcode= laenge=8"},
      {"ZUGANG einmalcode=", "ZUGANG einmalcode="},
      {"A einmalcode=abcd einmalcode=efgh", "A einmalcode=<4 Zeichen> einmalcode=efgh"},
      {"A xeinmalcode=abcd\tb", "A xeinmalcode=<4 Zeichen>\tb"},
      {"A einmalcode=ab\u00a0cd", "A einmalcode=<2 Zeichen>\u00a0cd"},
      {"A einmalcode=a\u0308b", "A einmalcode=<2 Zeichen>"},  // a with a combining mark is one character
      {"A Einmalcode=abcd", "A Einmalcode=abcd"},
  };
  for (const auto& f : faelle) {
    // Both sides are decoded from UTF-8, so the no-break space and the combining mark are compared
    // as characters, not bytes.
    EXPECT_EQ(ohneGeheimnis(QString::fromUtf8(f.zeile)), QString::fromUtf8(f.gezeigt)) << f.zeile;
  }
}

// Takes the first run of ASCII digits as a decimal number: "a1b22" gives 1, "12.75 s" gives 12 and
// "007" gives 7. A run too large for 64 bits gives nothing rather than a clamped value.
TEST(Belegzeile, ErsteZahlEinesFreienTexts) {
  const struct {
    const char* text;
    std::optional<std::int64_t> zahl;
  } faelle[] = {
      {"gesperrt_30s", 30},
      {"007", 7},
      {"a1b22", 1},
      {"12.75 s", 12},
      {"ohne", std::nullopt},
      {"", std::nullopt},
      {"x\u0663", std::nullopt},  // Arabic-Indic three
      {"99999999999999999999", std::nullopt},
  };
  for (const auto& f : faelle) EXPECT_EQ(ersteZahl(QString::fromUtf8(f.text)), f.zahl) << f.text;
}

TEST(Belegzeile, TexteDerZeitueberschreitungsgruende) {
  // Pins the number of reasons, so adding one fails here until this test is extended.
  EXPECT_EQ(timeoutGrundText().size(), 2);
  EXPECT_EQ(timeoutGrundText().value("medien_ausgeblieben"),
            "Der Zugang stand, aber es kam kein Bild von der Gegenstelle.");
  // Only the beginning is compared; the wording after the dash may change freely.
  EXPECT_TRUE(
      timeoutGrundText().value("zugang_unbestaetigt").startsWith(QStringLiteral("Der Zugang wurde nie bestätigt — ")));
}

}  // namespace
}  // namespace telvarin::kern
