/*
 * Tests the start at login from both ends: the autostart entry that switches it on, and the
 * decision at launch whether the window stays hidden. The entry is written to a temporary folder
 * and read back as text, while the model above it runs on a back end whose state and errors the
 * test sets. What the model and the decision report is caught as log lines in a vector, and the
 * exact lines are compared. The order of calls matters in the launch tests, because the first
 * decision stays in force for the calls after it.
 */
#include "einstellungen/anmeldestart.hpp"

#include "qt_anwendung.hpp"
#include "qt_ausgabe.hpp"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QWidget>

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

using namespace telvarin;
using namespace telvarin::ansichten;

namespace {

// A file that cannot be opened reads as empty text, so a missing entry shows up as failed text
// expectations in the caller.
QString lesen(const QString& pfad) {
  QFile f(pfad);
  return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

TEST(Systemanmelderand, SchreibtDenAutostarteintragAtomarUndEntferntIhn) {
  QTemporaryDir ordner;
  // Neither "config" nor "autostart" exists yet: eintragen() has to create both levels. The space
  // in the program path below forces the quotes in the Exec line.
  const QString autostart = ordner.filePath("config/autostart");
  Systemanmelderand rand(autostart, QStringLiteral("/opt/Tel varin/bin/telvarin"));
  EXPECT_EQ(rand.lage(), Anmeldelage::aus);

  ASSERT_TRUE(rand.eintragen());
  EXPECT_EQ(rand.lage(), Anmeldelage::an);
  const QString text = lesen(rand.datei());
  EXPECT_TRUE(text.startsWith("[Desktop Entry]\n")) << text.toStdString();
  EXPECT_TRUE(text.contains("\nExec=\"/opt/Tel varin/bin/telvarin\" --anmeldestart\n")) << text.toStdString();
  EXPECT_TRUE(rand.datei().endsWith("/org.telvarin.Telvarin.desktop"));
  // Nothing but the entry is left in the folder.
  EXPECT_EQ(QDir(autostart).entryList(QDir::Files | QDir::Hidden), QStringList{"org.telvarin.Telvarin.desktop"});

  ASSERT_TRUE(rand.eintragen());  // writing again replaces it
  ASSERT_TRUE(rand.austragen());
  EXPECT_FALSE(QFile::exists(rand.datei()));
  EXPECT_EQ(rand.lage(), Anmeldelage::aus);
  EXPECT_TRUE(rand.austragen());  // nothing to remove is no failure
}

TEST(Systemanmelderand, EinAnOrtAbgeschalteterEintragGiltAlsAus) {
  QTemporaryDir ordner;
  Systemanmelderand rand(ordner.path(), QStringLiteral("/usr/bin/telvarin"));
  ASSERT_TRUE(rand.eintragen());
  QFile f(rand.datei());
  // Appending keeps the written entry whole and adds one key at its end. The file is closed before
  // lage() is asked, because the line may still sit in the buffer until then.
  ASSERT_TRUE(f.open(QIODevice::Append));
  f.write("Hidden=true\n");
  f.close();
  EXPECT_EQ(rand.lage(), Anmeldelage::aus);
}

TEST(Systemanmelderand, ProgrammpfadeMitSonderzeichenWerdenGequotetUndMaskiert) {
  EXPECT_TRUE(Systemanmelderand::eintrag("/usr/bin/telvarin").contains("\nExec=/usr/bin/telvarin --anmeldestart\n"));
  // The desktop entry format gives a percent sign in Exec a meaning of its own, so it is doubled.
  // The dollar sign needs a backslash inside quotes, and that backslash is escaped once more as
  // part of the string value. The four backslashes of this C++ literal are thus two in the file:
  // /a/100%/t$x becomes /a/100%%/t, two backslashes and $x.
  EXPECT_TRUE(Systemanmelderand::eintrag("/a/100%/t$x").contains("\nExec=\"/a/100%%/t\\\\$x\" --anmeldestart\n"));
}

// A login-item back end whose state and failures the test sets.
class Testrand final : public Anmelderand {
 public:
  Anmeldelage zustand = Anmeldelage::aus;
  // An errno value. While it is set, both operations fail with it and leave zustand as it was.
  std::optional<int> fehler;
  kern::Ergebnis<void> eintragen() override {
    if (fehler) return kern::Systemfehler::posix(*fehler);
    zustand = Anmeldelage::an;
    return {};
  }
  kern::Ergebnis<void> austragen() override {
    if (fehler) return kern::Systemfehler::posix(*fehler);
    zustand = Anmeldelage::aus;
    return {};
  }
  Anmeldelage lage() const override { return zustand; }
};

TEST(Anmeldestartmodell, MeldetAenderungenUndFehlschlaege) {
  auto rand = std::make_shared<Testrand>();
  std::vector<QString> zeilen;
  Anmeldestartmodell modell(rand, [&](const QString& z) { zeilen.push_back(z); });
  EXPECT_EQ(modell.lage(), Anmeldelage::aus);
  EXPECT_TRUE(zeilen.empty());

  // The state changes behind the model's back, as it does when the user edits the system's
  // settings. The first nachlesen() reports the change, the second finds nothing new and must stay
  // silent.
  rand->zustand = Anmeldelage::freigabeNoetig;
  modell.nachlesen();
  modell.nachlesen();
  EXPECT_EQ(zeilen, std::vector<QString>{"ANMELDESTART lage=freigabe_noetig"});
  // A pending approval shows the switch as on, because the entry has been made; an unknown state
  // shows it as off.
  EXPECT_TRUE(schalterAn(modell.lage()));
  EXPECT_FALSE(schalterAn(Anmeldelage::unbekannt));

  zeilen.clear();
  modell.setzen(true);
  EXPECT_EQ(zeilen, std::vector<QString>{"ANMELDESTART eintragen ergebnis=ok lage=an"});
  EXPECT_FALSE(modell.fehlertext());

  zeilen.clear();
  // EACCES is the 13 in the expected line. The removal fails, so the line still ends in lage=an
  // and the switch has to stay on.
  rand->fehler = EACCES;
  modell.setzen(false);
  EXPECT_EQ(zeilen, std::vector<QString>{"ANMELDESTART austragen ergebnis=fehler code=13 lage=an"});
  ASSERT_TRUE(modell.fehlertext());
  EXPECT_TRUE(modell.fehlertext()->startsWith("Der Anmeldeeintrag ließ sich nicht entfernen: "));
  EXPECT_TRUE(modell.fehlertext()->endsWith(" (Protokoll Strg+L)."));
  EXPECT_EQ(modell.lage(), Anmeldelage::an);

  rand->fehler.reset();
  modell.setzen(false);
  EXPECT_FALSE(modell.fehlertext());  // a new attempt clears the old sentence
}

TEST(Anmeldestartmodell, EinOrdnerDerNichtAngelegtWerdenKannIstEinFehlschlagKeinAbsturz) {
  QTemporaryDir ordner;
  // A plain file stands where the path needs a folder. Creating "datei/autostart" fails that way
  // for the superuser too, which a folder without write permission would not ensure.
  QFile sperre(ordner.filePath("datei"));
  ASSERT_TRUE(sperre.open(QIODevice::WriteOnly));
  sperre.close();
  std::vector<QString> zeilen;
  Anmeldestartmodell modell(std::make_shared<Systemanmelderand>(ordner.filePath("datei/autostart"), "/usr/bin/t"),
                            [&](const QString& z) { zeilen.push_back(z); });
  modell.setzen(true);
  // Stops here on a wrong count, since the next lines index the first element.
  ASSERT_EQ(zeilen.size(), 1u);
  EXPECT_TRUE(zeilen[0].startsWith("ANMELDESTART eintragen ergebnis=fehler code=")) << zeilen[0].toStdString();
  EXPECT_TRUE(zeilen[0].endsWith(" lage=aus"));
  EXPECT_TRUE(modell.fehlertext()->startsWith("Der Anmeldeeintrag ließ sich nicht eintragen: "));
}

TEST(Anmeldestart, EntscheidetNachDemStartUndBehaeltEineFensterloseEntscheidung) {
  struct Fall {
    std::optional<Startereignis> ereignis;
    bool probe;
    Startentscheidung soll;
  };
  // Both rows with the probe switch give a windowless start, even {false, true}, which names the
  // switch as its reason and not the login flag. Without the switch both flags have to be true:
  // {true, false} lacks the mark, and {false, false} is some other event.
  const Fall faelle[] = {
      {std::nullopt, false, {false, Startgrund::keinEreignis}},
      {std::nullopt, true, {true, Startgrund::probeschalter}},
      {Startereignis{true, false}, false, {false, Startgrund::ohneKennzeichen}},
      {Startereignis{true, true}, false, {true, Startgrund::anmeldeobjekt}},
      {Startereignis{false, false}, false, {false, Startgrund::anderesEreignis}},
      {Startereignis{false, true}, true, {true, Startgrund::probeschalter}},
  };
  for (const Fall& f : faelle) EXPECT_EQ(Anmeldestart::pruefen(f.ereignis, f.probe), f.soll);
  EXPECT_TRUE(Startereignis::ausArgumenten({"telvarin", "--anmeldestart"}).anmeldeobjekt);
  EXPECT_FALSE(Startereignis::ausArgumenten({"telvarin"}).anmeldeobjekt);

  std::vector<QString> zeilen;
  Anmeldestart start([&](const QString& z) { zeilen.push_back(z); });
  // The first call decides and logs. The second repeats it and the third brings no event at all,
  // which alone would mean a start with a window; neither may add a line or overturn the decision.
  start.beimStart(Startereignis{true, true}, false);
  start.beimStart(Startereignis{true, true}, false);
  start.beimStart(std::nullopt, false);
  EXPECT_EQ(zeilen, std::vector<QString>{"AUTOSTART fensterlos=ja grund=anmeldeobjekt"});
  EXPECT_TRUE(start.entscheidung().fensterlos);

  qtAnwendung();
  QWidget fenster;
  fenster.show();
  // The decision is used up by the first window it hides. When the user shows the window again,
  // the second call returns false and leaves it visible; otherwise the window could not be opened
  // after a login start.
  EXPECT_TRUE(start.fensterZurichten(&fenster));
  EXPECT_FALSE(fenster.isVisible());
  EXPECT_EQ(zeilen.back(), "AUTOSTART fenster=versteckt sichtbar_vorher=ja sichtbar_nachher=nein");
  fenster.show();
  EXPECT_FALSE(start.fensterZurichten(&fenster));
  EXPECT_TRUE(fenster.isVisible());
}

TEST(Anmeldestart, EinGewoehnlicherStartProtokolliertEinmalUndLaesstDasFenster) {
  std::vector<QString> zeilen;
  Anmeldestart start([&](const QString& z) { zeilen.push_back(z); });
  // A default event logs the reason of a missing mark, not that of another event, so its first
  // flag is true by default.
  start.beimStart(Startereignis{}, false);
  start.beimStart(Startereignis{}, false);
  EXPECT_EQ(zeilen, std::vector<QString>{"AUTOSTART fensterlos=nein grund=ohne_kennzeichen"});
  qtAnwendung();
  QWidget fenster;
  fenster.show();
  EXPECT_FALSE(start.fensterZurichten(&fenster));
  EXPECT_TRUE(fenster.isVisible());
}

}  // namespace
