/*
 * Builds a Modellanschluss over a StummerRand and an ini file in a temporary folder, then checks
 * that opening the gate, a session state and a reported find show up in what the interface hands
 * out.
 */
#include "ansichten/modellanschluss.hpp"

#include "qt_anwendung.hpp"
#include "qt_ausgabe.hpp"
#include "signalzaehler.hpp"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace telvarin::ansichten {
namespace {

TEST(Modellanschluss, TheShellSeesTheModelThroughItsInterface) {
  qtAnwendung();
  QTemporaryDir ordner;
  Modellanschluss a(std::make_unique<kern::Aktualisierungsmodell>(
      std::make_unique<kern::StummerRand>(), std::make_shared<QSettings>(ordner.filePath("e.ini"), QSettings::IniFormat)));
  Signalzaehler geaendert(&a, &Aktualisierungsanschluss::geaendert);
  a.torOeffnen();
  a.torOeffnen();  // once only
  EXPECT_EQ(a.modell().meldungen().count("APP update tor=offen updater=start"), 1);
  a.sitzungslage(kern::Sitzungszustand::wartet, true);
  EXPECT_TRUE(a.sperrt());
  EXPECT_EQ(a.menuetitel(), "Nach Aktualisierungen suchen … (nach der Sitzung)");
  a.modell().fundGemeldet("3.1", 5);
  EXPECT_EQ(a.gefundeneVersion(), "3.1");
  EXPECT_FALSE(a.kannPruefen());
  // A lower bound: the steps above must signal, and extra signals are allowed.
  EXPECT_GE(geaendert.count(), 3);
}

}  // namespace
}  // namespace telvarin::ansichten
