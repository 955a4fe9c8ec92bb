// A host whose session ended because the path did not come back says so while it waits on: the
// waiting screen shows why the last session ended, until the next peer is admitted. (The session
// driver reports the end as verbindung_abgebrochen; the host then starts waiting at once.)
#include "host/freigebenansicht.hpp"

#include "hostbuehne.hpp"

#include <QCoreApplication>
#include <QLabel>

using namespace telvarin::ansichten;
using namespace telvarin::kern;

namespace {

class NetzEndeTest : public HostBuehne {
 protected:
  std::unique_ptr<FreigebenAnsicht> ansicht;
  Handkern* kern = nullptr;

  // A host with a one-time code waiting, its share screen shown.
  void wartenderHostSichtbar() {
    kern = &mitHandkern(Zugangsart::einmalcode);
    ansicht = std::make_unique<FreigebenAnsicht>(*modell);
    ansicht->resize(600, 700);
    ansicht->show();
    ASSERT_FALSE(kern->aufrufe.empty());
  }
  void melde(Kernereignis e) { kern->melde(kern->aufrufe.size() - 1, std::move(e)); }
  void zugelassen() {
    melde({Kernereignis::Zustand{Sitzungszustand::wartet}});
    melde({Kernereignis::Klingel{QStringLiteral("555666777"), QStringLiteral("code")}});
    melde({Kernereignis::Zustand{Sitzungszustand::prueftZugang}});
    melde({Kernereignis::Zustand{Sitzungszustand::verbunden}});
  }
  bool sichtbar(const char* name) {
    auto* w = ansicht->findChild<QWidget*>(QString::fromLatin1(name));
    return w && w->isVisible();
  }
};

TEST_F(NetzEndeTest, WartenderHostSagtDassDasNetzNichtZurueckkam) {
  ASSERT_NO_FATAL_FAILURE(wartenderHostSichtbar());
  zugelassen();
  const auto aufrufe = kern->aufrufe.size();
  melde({Kernereignis::Fehler{QStringLiteral("verbindung_abgebrochen"), QStringLiteral("Verbindung abgebrochen")}});
  melde({Kernereignis::Zustand{Sitzungszustand::getrennt}});
  QCoreApplication::processEvents();
  ASSERT_GT(kern->aufrufe.size(), aufrufe) << "the host did not wait on";
  melde({Kernereignis::Zustand{Sitzungszustand::wartet}});

  ASSERT_TRUE(sichtbar("netzEnde"));
  EXPECT_EQ(kind<QLabel>(kind(*ansicht, QStringLiteral("netzEnde")), QStringLiteral("tafelSatz")).text(),
            QStringLiteral("Die letzte Sitzung endete, weil die Verbindung abbrach und nicht zurückkam. Dieser "
                           "Rechner wartet weiter."));

  // The next peer admitted: the old end is no longer news.
  zugelassen();
  EXPECT_FALSE(sichtbar("netzEnde"));
  EXPECT_TRUE(modell->werte().texte().netzEnde.isEmpty());
}

// A host that cannot reach its relay does not claim to wait: its title says it does not, the panel
// says what to check, over its tries, until it is registered.
TEST_F(NetzEndeTest, HostOhneVermittlungSagtEsUndWasZuPruefenIst) {
  ASSERT_NO_FATAL_FAILURE(wartenderHostSichtbar());
  melde({Kernereignis::Zustand{Sitzungszustand::signaling}});
  melde({Kernereignis::Fehler{QStringLiteral("sitzung"),
                              QStringLiteral("Verbindung zu 127.0.0.1:1 fehlgeschlagen: Connection refused")}});
  melde({Kernereignis::Zustand{Sitzungszustand::getrennt}});
  QCoreApplication::processEvents();

  ASSERT_TRUE(sichtbar("vermittlungWeg"));
  EXPECT_EQ(kind<QLabel>(*ansicht, QStringLiteral("freigabeTitel")).text(),
            QStringLiteral("Dieser Rechner wartet nicht"));
  const QString satz =
      kind<QLabel>(kind(*ansicht, QStringLiteral("vermittlungWeg")), QStringLiteral("tafelSatz")).text();
  EXPECT_TRUE(satz.contains(QStringLiteral("127.0.0.1:1"))) << satz.toStdString();
  EXPECT_TRUE(satz.contains(QStringLiteral("Adresse der Vermittlung"))) << satz.toStdString();

  melde({Kernereignis::Zustand{Sitzungszustand::wartet}});
  EXPECT_FALSE(sichtbar("vermittlungWeg"));
  EXPECT_EQ(kind<QLabel>(*ansicht, QStringLiteral("freigabeTitel")).text(),
            QStringLiteral("Dieser Rechner wartet auf eine Verbindung"));
}

}  // namespace
