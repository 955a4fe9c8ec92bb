/*
 * Checks the texts and decisions behind the menu-bar item as plain values, then the spot where its
 * panel opens. A model is filled by hand with role, state and password, and the queries are asked
 * of it directly, so no session runs and no window is opened. The placement test likewise feeds
 * plain rectangles to a static function.
 */
#include "ansichten/menueleistenmodell.hpp"
#include "ansichten/menueleistensymbol.hpp"

#include "qt_ausgabe.hpp"

#include <gtest/gtest.h>

using namespace telvarin::ansichten;
using telvarin::kern::Sitzungsrolle;
using telvarin::kern::Sitzungszustand;

namespace {

// The state text stays the same whatever state is passed, so a dot or short word that differs
// between cases does not come from it.
Menueleistenmodell stand(Sitzungsrolle rolle, Sitzungszustand zustand, QString passwort = {}) {
  Menueleistenmodell m;
  m.rolle = rolle;
  m.zustand = zustand;
  m.zustandstext = QStringLiteral("Bereit — wartet auf Verbindung");
  m.sitzungspasswort = std::move(passwort);
  return m;
}

TEST(Menueleistenmodell, PunktUndKurzwortNachZustandUndRolle) {
  struct Fall {
    Sitzungsrolle rolle;
    Sitzungszustand zustand;
    Zustandspunkt punkt;
    const char* kurz;
  };
  // Waiting counts as ready for a host only; a viewer in the same state gets no dot. A running
  // picture counts as connected, just like verbunden, while checking access does not yet.
  const Fall faelle[] = {
      {Sitzungsrolle::host, Sitzungszustand::wartet, Zustandspunkt::bereit, "Bereit"},
      {Sitzungsrolle::viewer, Sitzungszustand::wartet, Zustandspunkt::keiner, "Nicht verbunden"},
      {Sitzungsrolle::viewer, Sitzungszustand::verbunden, Zustandspunkt::verbunden, "Verbunden"},
      {Sitzungsrolle::host, Sitzungszustand::bildLaeuft, Zustandspunkt::verbunden, "Verbunden"},
      {Sitzungsrolle::host, Sitzungszustand::prueftZugang, Zustandspunkt::keiner, "Nicht verbunden"},
      {Sitzungsrolle::host, Sitzungszustand::leer, Zustandspunkt::keiner, "Nicht verbunden"},
      {Sitzungsrolle::host, Sitzungszustand::gesperrt, Zustandspunkt::keiner, "Nicht verbunden"},
  };
  for (const Fall& f : faelle) {
    const auto m = stand(f.rolle, f.zustand);
    EXPECT_EQ(m.punkt(), f.punkt) << static_cast<int>(f.zustand);
    EXPECT_EQ(m.kurzwort(), QString::fromUtf8(f.kurz)) << static_cast<int>(f.zustand);
  }
}

TEST(Menueleistenmodell, PasswortkarteNurFuerEinenHostMitNichtLeeremPasswort) {
  EXPECT_TRUE(stand(Sitzungsrolle::host, Sitzungszustand::wartet, "ABCDefgh").zeigtPasswortkarte());
  // Blanks and tabs count as no password.
  EXPECT_FALSE(stand(Sitzungsrolle::host, Sitzungszustand::wartet, " \t ").zeigtPasswortkarte());
  EXPECT_FALSE(stand(Sitzungsrolle::host, Sitzungszustand::wartet).zeigtPasswortkarte());
  EXPECT_FALSE(stand(Sitzungsrolle::viewer, Sitzungszustand::wartet, "ABCDefgh").zeigtPasswortkarte());
  // A blank password still shows the green dot.
  EXPECT_EQ(stand(Sitzungsrolle::host, Sitzungszustand::wartet, "  ").punkt(), Zustandspunkt::bereit);
}

TEST(Menueleistenmodell, KurzhilfeUndProtokollzeile) {
  auto m = stand(Sitzungsrolle::host, Sitzungszustand::wartet, "ABCDefgh");
  EXPECT_EQ(m.tooltip(), "Telvarin · Bereit — wartet auf Verbindung");
  EXPECT_EQ(m.belegzeile(), "MENUELEISTE punkt=bereit plakette=nein passwortkarte=ja kurz=Bereit");
  // With a blank state text the tooltip drops the separator too and leaves the bare name.
  m.zustandstext = " \n\t ";
  EXPECT_EQ(m.tooltip(), "Telvarin");
  // A found version takes the tooltip over from the state and is trimmed first. It also turns
  // plakette to ja, while the rest of the log line stays.
  m.gefundeneVersion = QStringLiteral(" 2.1 ");
  EXPECT_EQ(m.tooltip(), "Version 2.1 installieren …");
  EXPECT_EQ(m.belegzeile(), "MENUELEISTE punkt=bereit plakette=ja passwortkarte=ja kurz=Bereit");
  // Set but blank still counts as found; the text then leaves out the number.
  m.gefundeneVersion = QStringLiteral("  ");
  EXPECT_EQ(m.tooltip(), "Neue Version installieren …");
}

TEST(Menueleistenmodell, Tafelzeilen) {
  const auto zeilen = tafelzeilen();
  // Stops here on a wrong count, since the lines below index up to 2.
  ASSERT_EQ(zeilen.size(), 3u);
  EXPECT_EQ(zeilen[0].wort, "Fenster zeigen");
  EXPECT_FALSE(zeilen[0].kuerzel);
  EXPECT_EQ(zeilen[1].wort, "Netz und Vermittlung …");
  EXPECT_EQ(zeilen[1].kuerzel, QStringLiteral("Strg+,"));
  EXPECT_EQ(zeilen[1].id(), "netzblatt");
  EXPECT_EQ(zeilen[2].kennung, "tafelBeenden");
}

// The panel opens at its item on whichever edge the status area lies, and never past the screen:
// a tray at the bottom edge put it below the screen, out of sight.
TEST(Menueleistensymbol, TafelStehtAnIhremSymbolInnerhalbDesBildschirms) {
  const QRect frei(0, 0, 1600, 974);  // a bar of 26 at the bottom is not free
  const QSize tafel(290, 300);
  // Top middle: the item's centre is 810, less half of 290 gives 665. Right corner: held at 1600 -
  // 290 = 1310. Bottom bar: no room below, so the panel goes above, at 975 - 300 - 4 = 671.
  struct Fall {
    const char* wo;
    QRect eintrag;
    QPoint erwartet;
  } faelle[] = {
      {"top bar, middle", {800, 0, 22, 24}, {665, 27}},
      {"top bar, right corner", {1577, 0, 22, 24}, {1310, 27}},
      {"bottom bar, right corner", {1577, 975, 22, 24}, {1310, 671}},
      {"bottom bar, left corner", {0, 975, 22, 24}, {0, 671}},
      {"unknown place, pointer in the lower right", {}, {1310, 666}},
  };
  for (const Fall& f : faelle) {
    // The pointer is the same for all rows but decides only the last, whose rectangle is empty:
    // 970 - 300 - 4 = 666.
    EXPECT_EQ(Menueleistensymbol::ort(tafel, f.eintrag, QPoint(1590, 970), frei), f.erwartet) << f.wo;
  }
}

}  // namespace
