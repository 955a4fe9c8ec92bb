#include "kern/protokollbuch.hpp"
#include "kern/sitzungsmodell.hpp"

#include "kern/kernattrappe.hpp"

#include "handkern.hpp"
#include "handwecker.hpp"
#include "pruefteile.hpp"
#include "qt_ausgabe.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace telvarin::kern;
using namespace std::chrono_literals;

namespace {

// Stored secrets in memory.
class Merkquelle final : public Geheimnisquelle {
 public:
  std::map<QString, QString> ziele;
  Geheimnisfund lesen(const QString& ziel) override {
    const auto it = ziele.find(ziel);
    if (it == ziele.end()) return {std::nullopt, -25300, Ablageweg::keiner};
    return {it->second, 0, Ablageweg::ersterWeg};
  }
  Geheimnisfund turnLesen(const QString&) override { return {std::nullopt, -25300, Ablageweg::keiner}; }
  Ablageergebnis ablegen(const QString& wert, const QString& ziel) override {
    const bool neu = !ziele.contains(ziel);
    ziele[ziel] = wert;
    return {0, neu ? Ablageweg::ersterWeg : Ablageweg::zweiterWeg};
  }
  Ablageergebnis turnAblegen(const QString&, const QString&) override { return {-50, Ablageweg::keiner}; }
};

class ModellTest : public ::testing::Test {
 protected:
  QTemporaryDir ordner;
  std::shared_ptr<Handwecker> wecker = std::make_shared<Handwecker>();
  std::shared_ptr<Merkquelle> bund = std::make_shared<Merkquelle>();
  std::unique_ptr<Sitzungsmodell> modell;

  Kernanbindung& bauen(std::unique_ptr<Kernanbindung> kern) {
    qtAnwendung();
    auto t = pruefteile(ordner, wecker);
    t.kern = std::move(kern);
    t.geheimnisquelle = bund;
    modell = std::make_unique<Sitzungsmodell>(std::move(t));
    return modell->kern();
  }
  KernAttrappe& mitAttrappe() { return static_cast<KernAttrappe&>(bauen(std::make_unique<KernAttrappe>(wecker))); }
  Handkern& mitHandkern() { return static_cast<Handkern&>(bauen(std::make_unique<Handkern>())); }
  // A host that started waiting: it asked the hand-driven core for its first session, which has
  // reported nothing yet. With Zugangsdateiergebnis::gesichert its access file is there and saving
  // one succeeds.
  Handkern& wartenderHost(Zugangsdateiergebnis zugangsdatei = Zugangsdateiergebnis::keinKern) {
    Handkern& kern = mitHandkern();
    kern.zugangsergebnis = zugangsdatei;
    kern.zugangsdatei = zugangsdatei == Zugangsdateiergebnis::gesichert;
    modell->rolleWaehlen(Sitzungsrolle::host);
    modell->wartenBeginnen();
    return kern;
  }

  std::vector<QString> texte() const {
    std::vector<QString> t;
    for (const auto& z : modell->protokollbuch().protokoll()) t.push_back(z.text);
    return t;
  }
  bool geloggt(const QString& text) const {
    const auto t = texte();
    return std::find(t.begin(), t.end(), text) != t.end();
  }
  std::vector<QString> zustandszeilen() const {
    std::vector<QString> z;
    for (const auto& t : texte()) {
      if (t.startsWith(u"ZUSTAND ")) z.push_back(t);
    }
    return z;
  }
  void alsViewer(const char* ziel, const char* geheimnis) {
    modell->rolleWaehlen(Sitzungsrolle::viewer);
    modell->setzeZielId(QString::fromUtf8(ziel));
    modell->zugangsteil().setzeGeheimnis(QString::fromUtf8(geheimnis));
  }
  // A viewer that called 111222333 through the hand-driven core, which has reported nothing yet.
  Handkern& rufenderViewer() {
    Handkern& kern = mitHandkern();
    alsViewer("111222333", "passwort");
    modell->verbinden();
    return kern;
  }
};

TEST_F(ModellTest, HostWartetLaesstEinenAnruferEinUndWartetWiederMitDemselbenPasswort) {
  mitAttrappe();
  modell->rolleWaehlen(Sitzungsrolle::host);
  modell->wartenBeginnen();
  EXPECT_TRUE(modell->werte().lauf().kernLaeuft);
  EXPECT_TRUE(modell->werte().lauf().wartenGewollt);
  wecker->vorruecken(2s);
  EXPECT_EQ(modell->werte().zustand(), Sitzungszustand::wartet);
  const QString passwort = modell->zugangsteil().sitzungspasswort();
  EXPECT_EQ(passwort.size(), 8);
  EXPECT_EQ(modell->sitzungspasswortWennGueltig(), passwort);
  EXPECT_EQ(modell->zustandstext(), QStringLiteral("Bereit — wartet auf Verbindung"));
  EXPECT_TRUE(geloggt(QStringLiteral("APP wartet auf Klingeln art=einmalcode")));
  EXPECT_TRUE(geloggt(QStringLiteral("APP freigabe was=bedienungshilfen stand=ja gefragt=nein")));

  // A caller rings, is admitted, and the session ends on the core's side.
  modell->probe(Probefall::klingeln);
  wecker->vorruecken(1200ms);
  EXPECT_EQ(modell->werte().zustand(), Sitzungszustand::prueftZugang);
  EXPECT_EQ(modell->zielId(), QStringLiteral("RAS0241"));
  EXPECT_EQ(modell->werte().texte().klingelArt, QStringLiteral("code"));
  wecker->vorruecken(800ms);
  EXPECT_EQ(modell->werte().zustand(), Sitzungszustand::verbunden);
  EXPECT_TRUE(geloggt(QStringLiteral("APP geraet gemerkt ziel=RAS0241 rolle=host zugang=einmalcode")));
  ASSERT_TRUE(modell->geraete().eintrag(QStringLiteral("RAS0241")));
  EXPECT_EQ(modell->werte().verbindung().sicherheit->sasLesbar(), QStringLiteral("417 902"));
  wecker->vorruecken(400ms);
  EXPECT_EQ(modell->werte().verbindung().weg, QStringLiteral("srflx"));

  const int generation = modell->werte().lauf().generation;
  wecker->vorruecken(1200ms);  // "SITZUNGSENDE", then getrennt: the host waits again by itself
  EXPECT_TRUE(geloggt(QStringLiteral("APP wartet erneut (Sitzung beendet)")));
  EXPECT_EQ(modell->werte().zwischenstaende().endeArt, QString());  // reset by the new start
  EXPECT_EQ(modell->werte().lauf().generation, generation + 1);
  EXPECT_TRUE(modell->werte().lauf().kernLaeuft);
  EXPECT_EQ(modell->zugangsteil().sitzungspasswort(), passwort);  // offered again
  wecker->vorruecken(2s);
  EXPECT_EQ(modell->werte().zustand(), Sitzungszustand::wartet);

  EXPECT_EQ(zustandszeilen(),
            (std::vector<QString>{
                QStringLiteral("ZUSTAND leer -> signaling"), QStringLiteral("ZUSTAND signaling -> wartet"),
                QStringLiteral("ZUSTAND leer -> signaling"), QStringLiteral("ZUSTAND signaling -> wartet"),
                QStringLiteral("ZUSTAND wartet -> prueft_zugang"), QStringLiteral("ZUSTAND prueft_zugang -> verbunden"),
                QStringLiteral("ZUSTAND verbunden -> getrennt"), QStringLiteral("ZUSTAND leer -> signaling"),
                QStringLiteral("ZUSTAND signaling -> wartet")}));
}

TEST_F(ModellTest, TrennenDesHostsBeendetDasWartenEndgueltig) {
  Handkern& kern = wartenderHost();
  kern.zustand(0, Sitzungszustand::signaling);
  kern.melde(0, {Kernereignis::Einmalcode{QStringLiteral("ABCDefgh")}});
  kern.zustand(0, Sitzungszustand::wartet);
  modell->wartenBeginnen();  // a second start while a core session runs does nothing
  EXPECT_EQ(kern.aufrufe.size(), 1u);

  const auto zeilenVorher = zustandszeilen().size();
  modell->trennen();
  EXPECT_EQ(kern.trennungen, 1);
  EXPECT_EQ(modell->werte().zustand(), Sitzungszustand::getrennt);
  EXPECT_EQ(zustandszeilen().size(), zeilenVorher);  // no ZUSTAND line for the model's own end
  EXPECT_TRUE(geloggt(QStringLiteral("APP getrennt")));
  EXPECT_TRUE(geloggt(QStringLiteral("ANZEIGE keine Layer rolle=host")));
  // The host's own end takes the password with it: the next wait asks the core for a new one.
  EXPECT_EQ(modell->zugangsteil().sitzungspasswort(), QString());
  kern.zustand(0, Sitzungszustand::getrennt);  // the core's late report of the same session
  wecker->vorruecken(1s);
  EXPECT_EQ(kern.aufrufe.size(), 1u);
  EXPECT_FALSE(geloggt(QStringLiteral("APP wartet erneut (Sitzung beendet)")));
  modell->wartenBeginnen();
  ASSERT_EQ(kern.aufrufe.size(), 2u);
  EXPECT_EQ(kern.aufrufe[1].konfig.geheimnis, QString());
  kern.melde(1, {Kernereignis::Einmalcode{QStringLiteral("WXYZstuv")}});
  // Leaving the host role is where it ends too.
  modell->rolleWaehlen(Sitzungsrolle::viewer);
  EXPECT_EQ(modell->zugangsteil().sitzungspasswort(), QString());
}

// How long the host's session password lives. The test plays the core, the random source of every
// new password: each session it is asked for reports the next code of a list. A session the viewer
// ended, a refusal, a lock and a fixed password saved under the same kind offer the shown password
// again; the host's Trennen (waiting or with a peer admitted), a change of kind (also away and
// back), "Neu" and leaving the host role ask for a new one, and the old one is shown nowhere.
TEST_F(ModellTest, DasSitzungspasswortGiltBisDerHostTrenntOderDieArtWechselt) {
  using S = Sitzungszustand;
  using Schritt = std::function<void(Sitzungsmodell&, Handkern&)>;
  // The core's last session starts waiting with the password it was handed, or else with frisch.
  const auto kernWartet = [](Handkern& k, const QString& frisch) {
    const std::size_t n = k.aufrufe.size() - 1;
    const QString gegeben = k.aufrufe[n].konfig.geheimnis;
    k.zustand(n, S::signaling);
    k.melde(n, {Kernereignis::Einmalcode{gegeben.isEmpty() ? frisch : gegeben}});
    k.zustand(n, S::wartet);
  };
  const auto kernmeldet = [](std::initializer_list<S> liste) {
    return [folge = std::vector<S>(liste)](Sitzungsmodell&, Handkern& k) {
      for (S z : folge) k.zustand(k.aufrufe.size() - 1, z);
    };
  };
  const auto nacheinander = [](std::initializer_list<Schritt> schritte) {
    return [schritte = std::vector<Schritt>(schritte)](Sitzungsmodell& m, Handkern& k) {
      for (const auto& s : schritte) s(m, k);
    };
  };
  // The waiting screen that comes back with the host's own end starts the next wait at once.
  const Schritt hostTrennt = [](Sitzungsmodell& m, Handkern&) {
    const auto wartebild = QObject::connect(&m.werte(), &Sitzungswerte::maschineGeaendert, &m, [&m] {
      if (m.werte().zustand() == Sitzungszustand::getrennt) m.wartenBeginnen();
    });
    m.trennen();
    QObject::disconnect(wartebild);
  };
  const Schritt zugelassen = kernmeldet({S::prueftZugang, S::verbunden, S::bildLaeuft});
  const Schritt art = [](Sitzungsmodell& m, Handkern&) { m.freigabeSichern(Zugangsart::beides, QString()); };
  const Schritt artZurueck = [&](Sitzungsmodell& m, Handkern& k) {
    kernWartet(k, QStringLiteral("Zwischen"));
    m.setzeFreigabeart(Zugangsart::einmalcode);
  };
  const struct {
    const char* name;
    Schritt was;
    bool neu;
  } faelle[] = {
      {"der Viewer trennt", nacheinander({zugelassen, kernmeldet({S::getrennt})}), false},
      {"abgewiesen", kernmeldet({S::prueftZugang, S::abgewiesen, S::getrennt}), false},
      {"gesperrt", kernmeldet({S::prueftZugang, S::gesperrt, S::getrennt}), false},
      {"festes Passwort, Art gleich",
       [](Sitzungsmodell& m, Handkern&) { m.freigabeSichern(Zugangsart::einmalcode, QStringLiteral("festes-pw")); },
       false},
      {"der Host trennt waehrend der Sitzung", nacheinander({zugelassen, hostTrennt}), true},
      {"der Host trennt beim Warten", hostTrennt, true},
      {"andere Art", art, true},
      {"andere Art und zurueck", nacheinander({art, artZurueck}), true},
      {"andere Art in den Einstellungen",
       [](Sitzungsmodell& m, Handkern&) { EXPECT_EQ(m.freigabeartEinstellen(Zugangsart::beides), std::nullopt); },
       true},
      {"Neu", [](Sitzungsmodell& m, Handkern&) { m.passwortNeu(); }, true},
  };
  const QString alt = QStringLiteral("ABCDefgh"), neu = QStringLiteral("WXYZstuv");
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    Handkern& kern = wartenderHost(Zugangsdateiergebnis::gesichert);
    kernWartet(kern, alt);
    ASSERT_EQ(modell->sitzungspasswortWennGueltig(), alt);

    f.was(*modell, kern);
    QCoreApplication::processEvents();  // the model's own restart after the core's "getrennt"
    ASSERT_GE(kern.aufrufe.size(), 2u);
    // The core is handed the shown password to offer again, or nothing: then it makes a new one.
    EXPECT_EQ(kern.aufrufe.back().konfig.geheimnis, f.neu ? QString() : alt);
    kernWartet(kern, neu);
    EXPECT_EQ(modell->sitzungspasswortWennGueltig(), f.neu ? neu : alt);
    EXPECT_EQ(modell->zugangsteil().sitzungspasswort(), f.neu ? neu : alt);
  }
}

TEST_F(ModellTest, ViewerVerbindetMitKurzcode) {
  mitAttrappe();
  alsViewer("123 456 789", " abcd efgh ");
  modell->zugangsartWaehlen(Zugangsart::einmalcode);
  EXPECT_EQ(modell->zugangsteil().geheimnis(), QString());  // a new kind clears the secret
  modell->zugangsteil().setzeGeheimnis(QStringLiteral("abcd efgh"));
  EXPECT_TRUE(modell->kannVerbinden());
  modell->verbinden();
  EXPECT_EQ(modell->zielId(), QStringLiteral("123456789"));
  EXPECT_EQ(modell->zugangsteil().geheimnis(), QStringLiteral("abcdefgh"));
  EXPECT_TRUE(geloggt(QStringLiteral("APP klingelt ziel=123456789 art=einmalcode")));
  EXPECT_TRUE(geloggt(QStringLiteral("APP rolle=viewer")));
  EXPECT_FALSE(modell->werte().zwischenablage().an);
  EXPECT_EQ(modell->werte().zwischenablage().grund, QStringLiteral("begleitet"));
  wecker->vorruecken(1500ms);
  EXPECT_EQ(modell->werte().zustand(), Sitzungszustand::wartet);
  EXPECT_EQ(modell->zugangsteil().sitzungspasswort(), QStringLiteral("560934"));
  EXPECT_EQ(modell->zustandstext(), QStringLiteral("Wartet auf die Gegenstelle …"));
  EXPECT_FALSE(modell->kannVerbinden());
  const int generation = modell->werte().lauf().generation;
  modell->verbinden();
  EXPECT_EQ(modell->werte().lauf().generation, generation);
  EXPECT_FALSE(geloggt(QStringLiteral("ZUGANG einmalcode=560934")));
  EXPECT_TRUE(geloggt(QStringLiteral("ZUGANG einmalcode=<6 Zeichen>")));
}

TEST_F(ModellTest, ViewerSperreUndGespeichertesGeheimnis) {
  Handkern& kern = mitHandkern();
  alsViewer("   ", "geheim");
  modell->verbinden();
  alsViewer("111222333", "");
  modell->verbinden();
  EXPECT_TRUE(kern.aufrufe.empty());
  EXPECT_EQ(modell->werte().lauf().generation, 0);

  bund->ziele[QStringLiteral("111222333")] = QStringLiteral("aus-dem-bund");
  modell->verbinden();
  ASSERT_EQ(kern.aufrufe.size(), 1u);
  EXPECT_EQ(kern.aufrufe[0].konfig.geheimnis, QStringLiteral("aus-dem-bund"));
  EXPECT_TRUE(kern.aufrufe[0].konfig.klingelt);
  EXPECT_FALSE(kern.aufrufe[0].konfig.wartetAufKlingeln);
  EXPECT_EQ(kern.aufrufe[0].konfig.empfangsordner, ordner.filePath(QStringLiteral("Downloads/Telvarin")));
  EXPECT_TRUE(geloggt(QStringLiteral("APP geheimnis aus schluesselbund ziel=111222333 weg=secitem")));
  EXPECT_FALSE(modell->merktGeheimnis());  // just read from the store
  kern.zustand(0, Sitzungszustand::signaling);
  kern.zustand(0, Sitzungszustand::verbunden);
  EXPECT_FALSE(geloggt(QStringLiteral("APP geheimnis gespeichert ziel=111222333 weg=secitem (aktualisiert)")));

  modell->trennen();
  modell->zugangsteil().setzeGeheimnis(QStringLiteral("neues-passwort"));
  EXPECT_TRUE(modell->merktGeheimnis());
  modell->verbinden();
  kern.zustand(1, Sitzungszustand::signaling);
  kern.zustand(1, Sitzungszustand::verbunden);
  EXPECT_TRUE(geloggt(QStringLiteral("APP geheimnis gespeichert ziel=111222333 weg=secitem (aktualisiert)")));
  EXPECT_EQ(bund->ziele[QStringLiteral("111222333")], QStringLiteral("neues-passwort"));
}

TEST_F(ModellTest, SperreZaehltHerabUndBlockiertDenViewer) {
  mitAttrappe();
  alsViewer("RAS0241", "passwort");
  modell->probe(Probefall::gesperrt);
  wecker->vorruecken(1950ms);
  EXPECT_EQ(modell->werte().zustand(), Sitzungszustand::gesperrt);
  EXPECT_EQ(modell->sperruhr().sperrRestSekunden(), 30);
  EXPECT_TRUE(geloggt(QStringLiteral("APP sperre_s=30 (Zaehler laeuft)")));
  EXPECT_EQ(modell->zustandstext(), QStringLiteral("Gesperrt für 30 s"));
  EXPECT_FALSE(modell->kannVerbinden());
  wecker->vorruecken(29s);
  EXPECT_EQ(modell->sperruhr().sperrRestSekunden(), 1);
  EXPECT_FALSE(geloggt(QStringLiteral("APP sperre abgelaufen")));
  modell->verbinden();  // still locked: nothing starts
  EXPECT_EQ(modell->werte().zustand(), Sitzungszustand::gesperrt);
  wecker->vorruecken(1s);
  EXPECT_EQ(modell->sperruhr().sperrRestSekunden(), 0);
  EXPECT_TRUE(geloggt(QStringLiteral("APP sperre abgelaufen")));
  EXPECT_EQ(modell->zustandstext(), QStringLiteral("Sperre abgelaufen — ein neuer Versuch ist möglich"));
  EXPECT_TRUE(modell->kannVerbinden());
  EXPECT_EQ(wecker->offen(), 0u);
}

TEST_F(ModellTest, SperreAngekuendigtDurchFehlerUndNeuGestartetDurchZeile) {
  Handkern& kern = rufenderViewer();
  kern.zustand(0, Sitzungszustand::signaling);
  kern.zustand(0, Sitzungszustand::prueftZugang);
  kern.melde(0, {Kernereignis::Fehler{QStringLiteral("gesperrt"), QStringLiteral("noch 30 Sekunden")}});
  EXPECT_EQ(modell->sperruhr().sperrRestSekunden(), 0);
  kern.zustand(0, Sitzungszustand::gesperrt);
  EXPECT_EQ(modell->sperruhr().sperrRestSekunden(), 30);
  wecker->vorruecken(10s);
  EXPECT_EQ(modell->sperruhr().sperrRestSekunden(), 20);
  kern.melde(0, {Kernereignis::Zeile{QStringLiteral("ZUGANG gesperrt_s=45 peer=X")}});
  EXPECT_EQ(modell->sperruhr().sperrRestSekunden(), 45);
  wecker->vorruecken(45s);
  EXPECT_EQ(modell->sperruhr().sperrRestSekunden(), 0);
  // A lock-out of 0 seconds starts nothing.
  modell->verbinden();
  kern.zustand(1, Sitzungszustand::signaling);
  kern.zustand(1, Sitzungszustand::gesperrt);
  EXPECT_EQ(modell->sperruhr().sperrRestSekunden(), 0);
  EXPECT_EQ(wecker->offen(), 0u);
}

TEST_F(ModellTest, AbgelehnterViewerSiehtDenGrund) {
  mitAttrappe();
  alsViewer("RAS0241", "falsch");
  modell->probe(Probefall::abgewiesen);
  wecker->vorruecken(3s);
  EXPECT_EQ(modell->werte().zustand(), Sitzungszustand::abgewiesen);
  EXPECT_EQ(modell->werte().texte().abweisungsgrund, QStringLiteral("falsches_passwort"));
  // The footer says it in words; the code word stays in the log.
  EXPECT_EQ(modell->zustandstext(), QStringLiteral("Zugang verweigert — Passwort stimmt nicht"));
  EXPECT_EQ(modell->werte().texte().fehlertext,
            QStringLiteral("Der Zugang wurde verweigert — Passwort oder Code stimmt nicht."));
  EXPECT_EQ(modell->werte().lauf().abweisungenInFolge, 0);  // the viewer keeps no count
  EXPECT_TRUE(modell->kannVerbinden());
}

TEST_F(ModellTest, DasEigeneTrennenDesNutzersHinterlaesstKeinenAltenFehlerAlsGrund) {
  Handkern& kern = mitHandkern();
  alsViewer("123456789", "geheimes-passwort");
  modell->verbinden();
  kern.zustand(0, Sitzungszustand::verbunden);
  Dateiereignis abgelehnt;
  abgelehnt.phase = Dateiphase::abgelehnt;
  abgelehnt.name = QStringLiteral("bericht.pdf");
  abgelehnt.grund = QStringLiteral("zu_gross");
  kern.melde(0, {Kernereignis::Datei{abgelehnt}});
  ASSERT_FALSE(modell->werte().texte().fehlertext.isEmpty());  // told while the session runs
  modell->trennen();
  EXPECT_EQ(modell->werte().zustand(), Sitzungszustand::getrennt);
  EXPECT_EQ(modell->werte().texte().fehlertext, QString());
}

// The core reports a refusal, then ends the session with its own failure and "getrennt": the
// viewer keeps the refusal in view with the refusal's text, not the closing one with its number.
TEST_F(ModellTest, AbgelehnterViewerBehaeltDieAblehnungWennDerKernDieSitzungBeendet) {
  Handkern& kern = mitHandkern();
  struct Fall {
    QString grund;
    Sitzungszustand zustand;
    QString zustandstext;
  };
  for (const auto& f :
       {Fall{QStringLiteral("falsches_passwort"), Sitzungszustand::abgewiesen,
             QStringLiteral("Zugang verweigert — Passwort stimmt nicht")},
        Fall{QStringLiteral("gesperrt"), Sitzungszustand::gesperrt, QStringLiteral("Gesperrt für 30 s")}}) {
    SCOPED_TRACE(f.grund.toStdString());
    alsViewer("111222333", "falsch");
    modell->verbinden();
    const auto n = kern.aufrufe.size() - 1;
    kern.zustand(n, Sitzungszustand::signaling);
    kern.zustand(n, Sitzungszustand::wartet);
    if (f.zustand == Sitzungszustand::gesperrt) {
      kern.melde(n, {Kernereignis::Zeile{QStringLiteral("ZUGANG gesperrt_s=30 peer=111222333")}});
    } else {
      kern.melde(n, {Kernereignis::Fehler{f.grund, QStringLiteral("Zugang verweigert")}});
    }
    kern.zustand(n, f.zustand);
    kern.melde(n, {Kernereignis::Fehler{QStringLiteral("sitzung"),
                                        QStringLiteral("[444555666] Zugang verweigert (grund=") + f.grund + u')'}});
    kern.zustand(n, Sitzungszustand::getrennt);
    EXPECT_EQ(modell->werte().zustand(), f.zustand);
    EXPECT_EQ(modell->zustandstext(), f.zustandstext);
    EXPECT_FALSE(modell->werte().texte().fehlertext.contains(QStringLiteral("444555666")));
    EXPECT_FALSE(modell->werte().lauf().kernLaeuft);
    if (f.zustand == Sitzungszustand::abgewiesen) {
      EXPECT_EQ(modell->werte().texte().fehlertext, QStringLiteral("Zugang verweigert"));
      EXPECT_TRUE(modell->kannVerbinden());
    }
    wecker->vorruecken(31s);
  }
}

// Refusals in a row, a lockout among them: the host keeps its session password, and the sentence
// its panel shows says what happened and that the same password holds, as the viewer's lockout
// text does.
TEST_F(ModellTest, AblehnungenUndEineSperreBehaltenDasHostpasswortUndSagenEs) {
  Handkern& kern = wartenderHost();
  kern.melde(0, {Kernereignis::Einmalcode{QStringLiteral("ABCDefgh")}});
  for (std::size_t s = 0; s < 4; ++s) {
    SCOPED_TRACE(s);
    ASSERT_EQ(kern.aufrufe.size(), s + 1);
    if (s > 0) {
      EXPECT_EQ(kern.aufrufe[s].konfig.geheimnis, QStringLiteral("ABCDefgh"));
    }
    kern.zustand(s, Sitzungszustand::signaling);
    kern.zustand(s, Sitzungszustand::wartet);
    kern.zustand(s, Sitzungszustand::prueftZugang);
    kern.melde(s, {Kernereignis::Zeile{QStringLiteral("ZUGANG verweigert grund=falsches_passwort")}});
    if (s == 2) {
      // The third wrong guess starts the core's lockout.
      kern.melde(s, {Kernereignis::Zeile{QStringLiteral("ZUGANG gesperrt_s=30 peer=444555666")}});
      kern.zustand(s, Sitzungszustand::gesperrt);
      EXPECT_EQ(modell->werte().texte().letzteAbweisung,
                QStringLiteral("Ein Anruf wurde abgewiesen — das Passwort stimmte nicht. Nach zu vielen Fehlversuchen "
                               "ist der Zugang 30 s lang gesperrt."));
    } else {
      kern.zustand(s, Sitzungszustand::abgewiesen);
      EXPECT_EQ(modell->werte().texte().letzteAbweisung,
                QStringLiteral("Ein Anruf wurde abgewiesen — das Passwort stimmte nicht."));
    }
    kern.zustand(s, Sitzungszustand::getrennt);
    wecker->vorruecken(10ms);
  }
  EXPECT_TRUE(geloggt(QStringLiteral("APP abweisung zaehler=3 anlauf=4 grund=falsches_passwort")));
  ASSERT_EQ(kern.aufrufe.size(), 5u);
  EXPECT_EQ(kern.aufrufe[4].konfig.geheimnis, QStringLiteral("ABCDefgh"));
  EXPECT_EQ(modell->zugangsteil().sitzungspasswort(), QStringLiteral("ABCDefgh"));
  for (const auto& t : texte()) EXPECT_FALSE(t.startsWith(u"APP sitzungspasswort neu")) << t.toStdString();
}

// A call with a kind of password this host does not offer is nobody's guess: it is not counted,
// and the host's panel names the kind the call came with.
TEST_F(ModellTest, EinAnrufMitNichtAngebotenerArtWirdNichtGezaehltUndBenannt) {
  Handkern& kern = wartenderHost();
  kern.zustand(0, Sitzungszustand::signaling);
  kern.zustand(0, Sitzungszustand::wartet);
  kern.melde(0, {Kernereignis::Klingel{QStringLiteral("444555666"), QStringLiteral("fest")}});
  kern.melde(0, {Kernereignis::Zeile{QStringLiteral("ZUGANG verweigert grund=art_nicht_angeboten art=fest")}});
  kern.melde(0, {Kernereignis::Fehler{QStringLiteral("art_nicht_angeboten"), QStringLiteral("abgewiesen")}});
  kern.zustand(0, Sitzungszustand::abgewiesen);
  EXPECT_EQ(modell->werte().lauf().abweisungenInFolge, 0);
  EXPECT_EQ(modell->werte().texte().letzteAbweisung,
            QStringLiteral("Ein Anruf kam mit einem festen Passwort — dieser Rechner "
                           "nimmt nur das Passwort dieser Sitzung an."));
  EXPECT_EQ(modell->zustandstext(), QStringLiteral("Zugang verweigert — andere Passwortart nötig"));
}

// A fresh installation's connect form starts on the kind a host shows: its session password.
TEST_F(ModellTest, EineFrischeInstallationRuftMitDemSitzungspasswort) {
  QSettings leer(ordner.filePath(QStringLiteral("frisch.ini")), QSettings::IniFormat);
  EXPECT_EQ(Sitzungsmodell::zuletztGewaehlteZugangsart(leer), Zugangsart::einmalcode);
  leer.setValue(QStringLiteral("zugreifen.zugangsart"), QStringLiteral("fest"));
  EXPECT_EQ(Sitzungsmodell::zuletztGewaehlteZugangsart(leer), Zugangsart::festesPasswort);
}

// The relay's answer that nobody waits under the number ends the attempt with a plain sentence;
// the session's closing failure, with the own number in brackets, does not replace it.
TEST_F(ModellTest, EineUnbekannteNummerWirdKlarGesagt) {
  Handkern& kern = rufenderViewer();
  kern.zustand(0, Sitzungszustand::signaling);
  kern.zustand(0, Sitzungszustand::wartet);
  kern.melde(0, {Kernereignis::Fehler{QStringLiteral("ziel_unbekannt"),
                                      QStringLiteral("Unter dieser Nummer wartet gerade kein Rechner.")}});
  kern.melde(0, {Kernereignis::Fehler{QStringLiteral("sitzung"),
                                      QStringLiteral("[987654321] Vermittlung: unter 111222333 wartet niemand")}});
  kern.zustand(0, Sitzungszustand::getrennt);
  EXPECT_EQ(modell->werte().zustand(), Sitzungszustand::getrennt);
  EXPECT_EQ(modell->werte().texte().fehlertext, QStringLiteral("Unter dieser Nummer wartet gerade kein Rechner."));
  EXPECT_TRUE(modell->kannVerbinden());
  // The next attempt starts clean: its own closing failure is shown again.
  modell->verbinden();
  kern.zustand(1, Sitzungszustand::signaling);
  kern.melde(1, {Kernereignis::Fehler{QStringLiteral("sitzung"), QStringLiteral("Verbindung abgelehnt")}});
  EXPECT_EQ(modell->werte().texte().fehlertext, QStringLiteral("Verbindung abgelehnt"));
}

// Both sides' clipboard modes and a text the peer did not take: the session's notice says so in
// words, and a text that got across clears it.
TEST_F(ModellTest, ZwischenablagehinweisFolgtBeidenModi) {
  Handkern& kern = rufenderViewer();
  using K = Kernereignis;
  const auto zeile = [&](const char* z) { kern.melde(0, {K::Zeile{QString::fromUtf8(z)}}); };
  zeile("ZWISCHENABLAGE modus=an grund=unbeaufsichtigt quelle=x11");
  EXPECT_EQ(modell->werte().zwischenablage().hinweis, QString());
  zeile("ZWISCHENABLAGE gegenstelle modus=aus grund=begleitet");
  EXPECT_EQ(modell->werte().zwischenablage().hinweis,
            QStringLiteral("Die Gegenstelle teilt die Zwischenablage gerade nicht."));
  kern.melde(0, {K::Zwischenablage{Zwischenablagerichtung::gesendet, 12, QStringLiteral("gegenstelle_aus")}});
  EXPECT_EQ(modell->werte().zwischenablage().hinweis,
            QStringLiteral("Die Gegenstelle teilt die Zwischenablage gerade nicht — "
                           "der kopierte Text ist dort nicht angekommen."));
  // Off here: what the peer does not take is no loss.
  modell->zwischenablageSetzen(false);
  EXPECT_EQ(modell->werte().zwischenablage().hinweis, QString());
  modell->zwischenablageSetzen(true);
  zeile("ZWISCHENABLAGE gegenstelle modus=an grund=flag");
  EXPECT_EQ(modell->werte().zwischenablage().hinweis, QString());
  kern.melde(0, {K::Zwischenablage{Zwischenablagerichtung::gesendet, 4'194'304, QStringLiteral("zu_gross")}});
  EXPECT_EQ(modell->werte().zwischenablage().hinweis,
            QStringLiteral("Der kopierte Text ist mit 4,0 MB zu groß für die Zwischenablage (höchstens 1 MB) und "
                           "wurde nicht übertragen."));
  kern.melde(0, {K::Zwischenablage{Zwischenablagerichtung::gesendet, 5, QString()}});
  EXPECT_EQ(modell->werte().zwischenablage().hinweis, QString());
}

// The relay refused the host's number (the test's device has a number and no certificate: a new
// key). The host stops waiting, says why and until when in place of the relay's words, nothing the
// attempt's end reports replaces that, and "Neue Nummer" waits again under a new number.
TEST_F(ModellTest, VergebeneNummerHaeltDenHostVomErneutenWartenAb) {
  Handkern& kern = wartenderHost();
  kern.zustand(0, Sitzungszustand::signaling);
  kern.melde(
      0, {Kernereignis::Fehler{QStringLiteral("id_belegt"), QStringLiteral("Nummer 987654321 ist schon angemeldet")}});
  kern.melde(0, {Kernereignis::Fehler{QStringLiteral("nicht_angemeldet"), QStringLiteral("Erst mit einer Nummer "
                                                                                         "anmelden")}});
  kern.melde(0, {Kernereignis::Fehler{QStringLiteral("sitzung"), QStringLiteral("[987654321] Vermittlung: …")}});
  kern.zustand(0, Sitzungszustand::getrennt);
  wecker->vorruecken(10ms);
  EXPECT_EQ(kern.aufrufe.size(), 1u);
  EXPECT_FALSE(modell->werte().lauf().wartenGewollt);
  EXPECT_FALSE(modell->werte().lauf().kernLaeuft);
  const QString erklaert = modell->nummernbindung().ablehnungstext(Sitzungsrolle::host, std::nullopt);
  EXPECT_TRUE(erklaert.startsWith(QStringLiteral("Sein Zertifikat fehlte und wurde neu erzeugt")))
      << erklaert.toStdString();
  EXPECT_EQ(modell->werte().texte().idBelegtTitel, QStringLiteral("Der Schlüssel dieses Rechners ist neu"));
  EXPECT_EQ(modell->werte().texte().idBelegt, erklaert);
  EXPECT_EQ(modell->werte().texte().fehlertext, erklaert);

  modell->neueNummer();
  const QString neu = modell->zugangsteil().eigeneId();
  EXPECT_NE(neu, QStringLiteral("987654321"));
  EXPECT_TRUE(Geraeteangaben::istBrauchbareId(neu));
  EXPECT_TRUE(modell->werte().texte().idBelegt.isEmpty());
  EXPECT_FALSE(modell->nummernbindung().schluesselNeu());
  ASSERT_EQ(kern.aufrufe.size(), 2u);
  EXPECT_EQ(kern.aufrufe[1].konfig.eigeneId, neu);
  EXPECT_TRUE(kern.aufrufe[1].konfig.wartetAufKlingeln);
}

// A relay that says how long it keeps the refused number for the old key: the panel names that
// day (local) in place of this device's estimate; a relay that does not say leaves
// the estimate (VergebeneNummerHaeltDenHostVomErneutenWartenAb).
TEST_F(ModellTest, VergebeneNummerNenntDieZeitDerVermittlung) {
  Handkern& kern = mitHandkern();
  modell->rolleWaehlen(Sitzungsrolle::host);
  modell->wartenBeginnen();
  kern.zustand(0, Sitzungszustand::signaling);
  constexpr std::int64_t frist_s = 7 * 24 * 3600;
  const auto frei = [] {
    return QLocale(QLocale::German)
        .toString(QDateTime::currentDateTime().addSecs(frist_s), QStringLiteral("d. MMMM yyyy"));
  };
  const QString vorher = frei();
  kern.melde(0, {Kernereignis::Fehler{QStringLiteral("id_belegt"),
                                      QStringLiteral("Nummer 987654321 ist schon angemeldet"), frist_s}});
  const QString nachher = frei();
  const QString text = modell->werte().texte().idBelegt;
  EXPECT_TRUE(text.contains(QStringLiteral("fest, bis zum ") + vorher + QStringLiteral(". Bis dahin")) ||
              text.contains(QStringLiteral("fest, bis zum ") + nachher + QStringLiteral(". Bis dahin")))
      << text.toStdString() << " / " << vorher.toStdString();
  EXPECT_NE(text, modell->nummernbindung().ablehnungstext(Sitzungsrolle::host, std::nullopt));
  EXPECT_EQ(modell->werte().texte().idBelegtTitel, QStringLiteral("Der Schlüssel dieses Rechners ist neu"));
  EXPECT_EQ(modell->werte().texte().fehlertext, text);
  EXPECT_FALSE(modell->werte().lauf().wartenGewollt);
}

TEST_F(ModellTest, EreignisseEinerFrueherenSitzungWerdenVerworfen) {
  Handkern& kern = rufenderViewer();
  modell->verbinden();  // no state yet: a second start opens a new generation
  ASSERT_EQ(kern.aufrufe.size(), 2u);
  EXPECT_EQ(modell->werte().lauf().generation, 2);
  const auto zeilen = modell->protokollbuch().protokoll().size();
  for (const Kernereignis& e : {Kernereignis{Kernereignis::Zustand{Sitzungszustand::signaling}},
                                Kernereignis{Kernereignis::Fehler{QStringLiteral("sitzung"), QStringLiteral("alt")}},
                                Kernereignis{Kernereignis::Zeile{QStringLiteral("SITZUNGSENDE art=alt")}},
                                Kernereignis{Kernereignis::Klingel{QStringLiteral("555"), QStringLiteral("code")}},
                                Kernereignis{Kernereignis::Zustand{Sitzungszustand::getrennt}}}) {
    kern.melde(0, e);
  }
  EXPECT_EQ(modell->protokollbuch().protokoll().size(), zeilen);
  EXPECT_EQ(modell->werte().zustand(), Sitzungszustand::leer);
  EXPECT_EQ(modell->werte().texte().fehlertext, QString());
  EXPECT_EQ(modell->zielId(), QStringLiteral("111222333"));
  EXPECT_TRUE(modell->werte().lauf().kernLaeuft);
  kern.zustand(1, Sitzungszustand::signaling);
  EXPECT_EQ(modell->werte().zustand(), Sitzungszustand::signaling);

  // A role change opens a generation too.
  modell->rolleWaehlen(Sitzungsrolle::host);
  EXPECT_TRUE(geloggt(QStringLiteral("APP rollenwechsel bricht ab zustand=signaling")));
  kern.zustand(1, Sitzungszustand::wartet);
  EXPECT_EQ(modell->werte().zustand(), Sitzungszustand::leer);
}

TEST_F(ModellTest, EineEchteSitzungUndEineProbeBeginnenMitDenselbenFrischenFeldern) {
  using Start = void (*)(Sitzungsmodell&);
  const struct {
    const char* name;
    Start start;
  } faelle[] = {
      {"verbinden", [](Sitzungsmodell& m) { m.verbinden(); }},
      {"probe", [](Sitzungsmodell& m) { m.probe(Probefall::ablauf); }},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    Handkern& kern = mitHandkern();
    kern.faelle = {Probefall::ablauf};
    alsViewer("111222333", "passwort");
    modell->verbinden();
    // Everything a session leaves behind.
    for (const Kernereignis& e :
         {Kernereignis{
              Kernereignis::Sicherheit{{QStringLiteral("123456"), QStringLiteral("AA:BB"), Wiedererkennung::neu}}},
          Kernereignis{Kernereignis::Weg{QStringLiteral("relay"), true}},
          Kernereignis{Kernereignis::Geometrie{1920, 1080}},
          Kernereignis{Kernereignis::Zeile{QStringLiteral("DATEN bereit label=daten")}},
          Kernereignis{Kernereignis::Zeile{QStringLiteral("HOST-DISPLAY 1920x1080")}},
          Kernereignis{Kernereignis::Zeile{QStringLiteral("HOST-ZWISCHENSTAND injizierte=4 zeichen=2")}},
          Kernereignis{Kernereignis::Zeile{QStringLiteral("SITZUNGSENDE art=gegenstelle")}},
          Kernereignis{Kernereignis::Zeile{QStringLiteral("ZWISCHENABLAGE modus=aus grund=begleitet")}},
          Kernereignis{Kernereignis::Fehler{QStringLiteral("id_belegt"), QString()}}}) {
      kern.melde(0, e);
    }
    modell->setzeErsteEingabeGemeldet(true);
    Eingabezaehler zaehler;
    zaehler.zaehle(Eingabeart::linksAb);
    modell->setzeEingabeZaehler(zaehler);
    modell->anzeigeLoesen();

    f.start(*modell);
    ASSERT_EQ(kern.aufrufe.size(), 2u);
    EXPECT_EQ(modell->werte().lauf().generation, 2);
    EXPECT_EQ(modell->werte().zustand(), Sitzungszustand::leer);
    EXPECT_EQ(modell->werte().verbindung(), Verbindungsangaben{});
    EXPECT_EQ(modell->werte().bildgroesse(), std::nullopt);
    EXPECT_FALSE(modell->werte().datenkanalOffen());
    EXPECT_EQ(modell->werte().hostbericht(), Hostbericht{});
    EXPECT_EQ(modell->werte().zwischenstaende().host, std::nullopt);
    EXPECT_EQ(modell->werte().zwischenstaende().verlauf, Zahlenverlauf{});
    EXPECT_EQ(modell->werte().zwischenstaende().endeArt, QString());
    EXPECT_EQ(modell->werte().zwischenstaende().beginn, std::nullopt);  // the clock starts at admission
    EXPECT_EQ(modell->werte().zwischenablage(),
              (Zwischenablagestand{true, QStringLiteral("unbeaufsichtigt"), {}, {}, {}}));
    EXPECT_EQ(modell->werte().texte().fehlertext, QString());
    EXPECT_EQ(modell->werte().texte().idBelegt, QString());
    EXPECT_FALSE(modell->werte().lauf().ersteEingabeGemeldet);
    EXPECT_EQ(modell->werte().lauf().eingabeZaehler, Eingabezaehler{});
    EXPECT_FALSE(modell->werte().lauf().anzeigeGeloest);
  }
}

TEST_F(ModellTest, RollenhinweisBleibtVierSekundenNachDerLetztenAblehnung) {
  Handkern& kern = rufenderViewer();
  kern.zustand(0, Sitzungszustand::signaling);
  kern.zustand(0, Sitzungszustand::verbunden);
  int hinweise = 0;
  QObject::connect(modell.get(), &Sitzungsmodell::rolleGeaendert, [&hinweise] { ++hinweise; });
  modell->rolleWaehlen(Sitzungsrolle::host);
  EXPECT_EQ(modell->rolle(), Sitzungsrolle::viewer);
  EXPECT_TRUE(geloggt(QStringLiteral("APP rolle unveraendert wunsch=host grund=sitzung_steht zustand=verbunden")));
  EXPECT_EQ(modell->rollenstand().hinweis, QStringLiteral("Erst trennen, dann Rolle wechseln"));
  wecker->vorruecken(3s);
  modell->rolleWaehlen(Sitzungsrolle::host);
  wecker->vorruecken(3999ms);
  EXPECT_TRUE(modell->rollenstand().hinweis.has_value());
  wecker->vorruecken(1ms);
  EXPECT_FALSE(modell->rollenstand().hinweis.has_value());
  EXPECT_EQ(hinweise, 2);  // shown once (same text again), hidden once

  // A role change that goes through hides a shown hint at once.
  modell->rolleWaehlen(Sitzungsrolle::host);
  modell->trennen();
  modell->rolleWaehlen(Sitzungsrolle::host);
  EXPECT_FALSE(modell->rollenstand().hinweis.has_value());
  EXPECT_EQ(modell->rolle(), Sitzungsrolle::host);
  EXPECT_TRUE(geloggt(QStringLiteral("APP rolle=host weg=tuer")));
  EXPECT_EQ(wecker->offen(), 0u);
}

// A quiet path pauses the session without ending it: the line over the session says so, the
// return says so for four seconds, and the session's state never left the running picture.
TEST_F(ModellTest, UnterbrochenerWegWirdGezeigtUndSeineRueckkehrOhneSitzungsende) {
  Handkern& kern = rufenderViewer();
  for (auto z : {Sitzungszustand::signaling, Sitzungszustand::verbunden, Sitzungszustand::bildLaeuft})
    kern.zustand(0, z);
  kern.melde(0, {Kernereignis::Unterbrochen{}});
  EXPECT_EQ(modell->werte().texte().unterbrechung,
            QStringLiteral("Verbindung unterbrochen — wird wiederhergestellt …"));
  EXPECT_EQ(modell->werte().zustand(), Sitzungszustand::bildLaeuft);
  kern.zustand(0, Sitzungszustand::verbunden);
  kern.zustand(0, Sitzungszustand::bildLaeuft);
  EXPECT_EQ(modell->werte().texte().unterbrechung, QStringLiteral("Verbindung wiederhergestellt"));
  EXPECT_TRUE(geloggt(QStringLiteral("VERBINDUNG unterbrochen")));
  EXPECT_TRUE(geloggt(QStringLiteral("VERBINDUNG wiederhergestellt")));
  wecker->vorruecken(3999ms);
  EXPECT_FALSE(modell->werte().texte().unterbrechung.isEmpty());
  wecker->vorruecken(1ms);
  EXPECT_TRUE(modell->werte().texte().unterbrechung.isEmpty());

  // A path that never comes back: the end clears the line and its reason stays.
  kern.melde(0, {Kernereignis::Unterbrochen{}});
  kern.melde(0, {Kernereignis::Fehler{QStringLiteral("verbindung_abgebrochen"),
                                      QStringLiteral("Die Verbindung ist abgebrochen")}});
  kern.zustand(0, Sitzungszustand::getrennt);
  EXPECT_TRUE(modell->werte().texte().unterbrechung.isEmpty());
  EXPECT_EQ(modell->werte().texte().fehlertext, QStringLiteral("Die Verbindung ist abgebrochen"));
  EXPECT_EQ(wecker->offen(), 0u);
}

TEST_F(ModellTest, ProtokollBehaeltDieNeuestenZeilenUndKernzeilenFuellenDieZahlen) {
  Handkern& kern = mitHandkern();
  const auto anfang = modell->protokollbuch().protokoll().size();
  EXPECT_EQ(texte().front(), QStringLiteral("APP bereit anbindung=Handkern"));
  for (std::size_t i = 0; i < Protokollbuch::protokollHoechstzahl + 1 - anfang; ++i) {
    modell->protokollbuch().protokolliere(QStringLiteral("Zeile %1").arg(i), Protokollzeile::Stufe::hinweis);
  }
  ASSERT_EQ(modell->protokollbuch().protokoll().size(), Protokollbuch::protokollHoechstzahl);
  EXPECT_EQ(texte().front(), QStringLiteral("APP geraet id=987654321 typ=PC"));
  EXPECT_NE(modell->protokollbuch().protokoll()[0].id, modell->protokollbuch().protokoll()[1].id);
  modell->protokollbuch().protokollLeeren();

  modell->rolleWaehlen(Sitzungsrolle::host);
  modell->wartenBeginnen();
  for (const char* zeile :
       {"DATEN bereit rolle=aktiv", "BITRATE-START kbps=4000 rolle=host", "BILD-HINAUS nach_ms=40",
        "HOST-DISPLAY id=1 1920x1080 @ 0,0", "HOST-EVENT-TAP aktiv=nein", "HOST-ZWISCHENSTAND injizierte=40 zeichen=5",
        "HOST-ZWISCHENSTAND injizierte=12 zeichen=2", "ZWISCHENABLAGE modus=aus grund=begleitet",
        "ZUGANG verweigert grund=mac_ungueltig", "SITZUNGSENDE art=abbau rolle=host"}) {
    kern.melde(0, {Kernereignis::Zeile{QString::fromUtf8(zeile)}});
  }
  EXPECT_TRUE(modell->werte().datenkanalOffen());
  EXPECT_TRUE(modell->werte().hostbericht().sendetBild);
  EXPECT_EQ(modell->werte().hostbericht().anzeige, QStringLiteral("id=1 1920x1080 @ 0,0"));
  EXPECT_EQ(modell->werte().hostbericht().eingabeBereit, std::optional<bool>(false));
  EXPECT_EQ(modell->werte().zwischenstaende().host->injizierte, 12);
  EXPECT_EQ(modell->werte().zwischenstaende().verlauf.werte, (std::vector<std::optional<double>>{40.0, 0.0}));
  EXPECT_EQ(modell->werte().zwischenstaende().verlauf.letzteInjizierte, 12);
  EXPECT_FALSE(modell->werte().zwischenablage().an);
  EXPECT_EQ(modell->werte().texte().abweisungsgrund, QStringLiteral("mac_ungueltig"));
  EXPECT_EQ(modell->werte().zwischenstaende().endeArt, QStringLiteral("abbau"));
  EXPECT_EQ(modell->protokollbuch().protokoll().back().stufe, Protokollzeile::Stufe::beleg);
}

TEST_F(ModellTest, ZwischenablageDateiUndRechteberichte) {
  Handkern& kern = rufenderViewer();
  using K = Kernereignis;
  kern.melde(0, {K::Zwischenablage{Zwischenablagerichtung::gesetzt, 42, QString()}});
  EXPECT_EQ(modell->werte().zwischenablage().letzte, QStringLiteral("Zuletzt von der Gegenstelle übernommen, 42 Byte"));
  kern.melde(0, {K::Zwischenablage{Zwischenablagerichtung::gesendet, 9, QStringLiteral("zu_gross")}});
  EXPECT_EQ(modell->werte().zwischenablage().letzte,
            QStringLiteral("Der kopierte Text ist mit 9 Byte zu groß für die Zwischenablage (höchstens 1 MB) und "
                           "wurde nicht übertragen."));
  EXPECT_TRUE(geloggt(QStringLiteral("ZWISCHENABLAGE richtung=gesendet len=9 grund=zu_gross")));

  // A received file in the receive folder gets the download mark; one that is gone does not.
  QFile datei(ordner.filePath(QStringLiteral("Downloads/Telvarin/bericht.txt")));
  ASSERT_TRUE(datei.open(QIODevice::WriteOnly));
  datei.close();
  Dateiereignis e{Dateiphase::empfangen,         QStringLiteral("bericht.txt"), 3,  3,
                  QStringLiteral("bericht.txt"), QStringLiteral("1a2b3c4d"),    {}, 0};
  kern.melde(0, {K::Datei{e}});
  e.zielName = QStringLiteral("weg.txt");
  kern.melde(0, {K::Datei{e}});
  EXPECT_TRUE(geloggt(QStringLiteral("DATEI empfangen name=bericht.txt bytes=3 sha256_8=1a2b3c4d ziel=bericht.txt")));
  EXPECT_TRUE(geloggt(QStringLiteral("QUARANTAENE gesetzt=nein grund=datei_fehlt datei=weg.txt")));
  const auto zeilen = texte();
  const bool gesetzt = std::any_of(zeilen.begin(), zeilen.end(), [](const QString& t) {
    return t.startsWith(u"QUARANTAENE gesetzt=ja user.xdg.origin.url=telvarin:") &&
           t.endsWith(u" user.xdg.publisher=Telvarin datei=bericht.txt");
  });
  // tmpfs without user xattrs refuses the mark with its errno.
  EXPECT_TRUE(gesetzt || std::any_of(zeilen.begin(), zeilen.end(), [](const QString& t) {
                return t.startsWith(u"QUARANTAENE gesetzt=nein grund=POSIX_") && t.endsWith(u"datei=bericht.txt");
              }));

  kern.melde(0, {K::FreigabeFehlt{Freigabeart::bedienungshilfen, QStringLiteral("a")}});
  const QUuid erste = modell->werte().freigabehinweis()->id;
  kern.melde(0, {K::FreigabeFehlt{Freigabeart::bedienungshilfen, QStringLiteral("b")}});
  EXPECT_NE(modell->werte().freigabehinweis()->id, erste);  // replaced while shown
  modell->setzeFreigabehinweis(std::nullopt);
  kern.melde(0, {K::FreigabeFehlt{Freigabeart::bedienungshilfen, QStringLiteral("c")}});
  EXPECT_FALSE(modell->werte().freigabehinweis().has_value());  // once per kind and session
  kern.melde(
      0, {K::Fehler{
             QStringLiteral("sitzung"),
             QStringLiteral("X11-Aufnahme: kein X-Server erreichbar — ohne ihn gibt es keine Bildschirmaufnahme.")}});
  ASSERT_TRUE(modell->werte().freigabehinweis().has_value());
  EXPECT_EQ(modell->werte().freigabehinweis()->art, Freigabeart::bildschirmaufnahme);

  modell->dateiSenden(QUrl::fromLocalFile(ordner.filePath(QStringLiteral("fehlt.bin"))));
  EXPECT_EQ(
      modell->werte().texte().fehlertext,
      QStringLiteral("Die Datei konnte nicht abgeschickt werden — es gibt gerade keinen Datenkanal zur Gegenstelle."));
}

}  // namespace

namespace {

TEST_F(ModellTest, ZugangsartDesHostsUndFestesPasswort) {
  mitAttrappe();
  EXPECT_EQ(modell->freigabeHinweis(Zugangsart::einmalcode, QString()), std::nullopt);
  EXPECT_EQ(modell->freigabeHinweis(Zugangsart::festesPasswort, QString()),
            QStringLiteral("Für diese Wahl braucht dieser Rechner ein festes Passwort."));
  EXPECT_EQ(modell->freigabeHinweis(Zugangsart::einmalcode, QStringLiteral(" 1234567 ")),
            QStringLiteral("Mindestens 8 Zeichen."));

  modell->rolleWaehlen(Sitzungsrolle::host);
  modell->wartenBeginnen();
  wecker->vorruecken(1s);
  const QString passwort = modell->zugangsteil().sitzungspasswort();
  ASSERT_FALSE(passwort.isEmpty());
  // The same kind with a fixed password: the file is written and waiting restarts with the password.
  EXPECT_EQ(modell->freigabeSichern(Zugangsart::einmalcode, QStringLiteral("festes-pw")),
            Zugangsdateiergebnis::gesichert);
  EXPECT_TRUE(modell->zugangsdateiLiegtVor());
  EXPECT_TRUE(geloggt(QStringLiteral("APP freigabeart gesichert art=einmalcode zugangsdatei=liegt")));
  EXPECT_TRUE(geloggt(QStringLiteral("APP warten neu grund=festes_passwort")));
  EXPECT_EQ(modell->zugangsteil().sitzungspasswort(), passwort);
  // A new kind is saved and waits with a new password.
  EXPECT_EQ(modell->freigabeSichern(Zugangsart::beides, QString()), Zugangsdateiergebnis::gesichert);
  EXPECT_EQ(modell->zugangsteil().freigabeart(), Zugangsart::beides);
  EXPECT_EQ(modell->zugangsteil().sitzungspasswort(), QString());
  wecker->vorruecken(1s);
  EXPECT_EQ(modell->zugangsteil().sitzungspasswort().size(), 8);
  EXPECT_NE(modell->zugangsteil().sitzungspasswort(), passwort);
  EXPECT_EQ(Geraeteangaben::geladen(*std::make_shared<QSettings>(ordner.filePath(QStringLiteral("einstellungen.ini")),
                                                                 QSettings::IniFormat))
                .freigabeart,
            Zugangsart::beides);

  modell->freigabeartVorbelegen(QStringLiteral("FEST"));
  EXPECT_EQ(modell->zugangsteil().freigabeart(), Zugangsart::festesPasswort);
  modell->freigabeartVorbelegen(QStringLiteral("both"));
  EXPECT_TRUE(geloggt(QStringLiteral("APP freigabeart verworfen wert=both erlaubt=fest,einmalcode,beides")));
}

TEST_F(ModellTest, NetzeinstellungenUndTurnPasswort) {
  mitHandkern();
  modell->zugangsteil().setzeSignalingUrl(QStringLiteral("ws://127.0.0.1:9/ws "));
  Netzeinstellungen n = modell->zugangsteil().netz();
  n.stun = QStringLiteral("  ");
  n.turnBenutzer = QStringLiteral("   ");
  modell->zugangsteil().setzeNetz(n);
  modell->netzSichern();
  EXPECT_EQ(modell->zugangsteil().signalingUrl(), QStringLiteral("ws://127.0.0.1:9/ws"));
  EXPECT_EQ(modell->zugangsteil().netz().vermittlung, QStringLiteral("ws://127.0.0.1:9/ws"));
  EXPECT_TRUE(geloggt(QStringLiteral("APP netz gesichert stun=- turn=- benutzer=-")));
  EXPECT_FALSE(modell->turnPasswortAblegen(QStringLiteral("pw")));
  EXPECT_TRUE(geloggt(QStringLiteral("APP turn-passwort nicht gespeichert grund=unvollstaendig")));
}

TEST_F(ModellTest, GeraetelisteWaehltArtUndGeheimnis) {
  mitHandkern();
  modell->geraete().verbindungGeglueckt(QStringLiteral("111222333"), Sitzungsrolle::viewer, Zugangsart::festesPasswort,
                                        std::chrono::system_clock::now());
  modell->geraete().verbindungGeglueckt(QStringLiteral("444555666"), Sitzungsrolle::viewer, Zugangsart::beides,
                                        std::chrono::system_clock::now());
  bund->ziele[QStringLiteral("111222333")] = QStringLiteral("gemerkt");
  modell->zugangsartWaehlen(Zugangsart::einmalcode);
  modell->setzeZielId(QStringLiteral("111 222 333"));
  modell->zugangsartNachziehen();
  EXPECT_EQ(modell->zugangsteil().zugangsart(), Zugangsart::festesPasswort);
  EXPECT_EQ(modell->zugangsteil().geheimnis(), QStringLiteral("gemerkt"));
  EXPECT_TRUE(modell->geheimnisIstAusBund());
  // The date's wording itself is the relative formatter's (tested with a fixed clock there).
  EXPECT_TRUE(modell->bekannteGegenstelle().value_or(QString()).startsWith(QStringLiteral("111 222 333 · zuletzt ")));
  modell->setzeZielId(QStringLiteral("444555666"));
  modell->zugangsartWaehlen(Zugangsart::einmalcode);
  modell->zugangsartNachziehen();
  EXPECT_EQ(modell->zugangsteil().zugangsart(), Zugangsart::einmalcode);  // a stored "beides" is not taken

  // A pick calls the peer: the viewer role stays, and only a kind a caller can type is taken.
  const struct {
    Sitzungsrolle rolle;
    Zugangsart gespeichert, vorher, danach;
  } picks[] = {
      {Sitzungsrolle::host, Zugangsart::beides, Zugangsart::einmalcode, Zugangsart::einmalcode},
      {Sitzungsrolle::host, Zugangsart::beides, Zugangsart::festesPasswort, Zugangsart::festesPasswort},
      {Sitzungsrolle::host, Zugangsart::festesPasswort, Zugangsart::einmalcode, Zugangsart::festesPasswort},
      {Sitzungsrolle::viewer, Zugangsart::einmalcode, Zugangsart::festesPasswort, Zugangsart::einmalcode},
  };
  for (const auto& p : picks) {
    modell->zugangsartWaehlen(p.vorher);
    modell->zugangsteil().setzeGeheimnis(QStringLiteral("getippt"));
    modell->geraetWaehlen(Geraeteeintrag{QStringLiteral("777 888 999"), {}, p.rolle, p.gespeichert, {}, {}});
    EXPECT_EQ(modell->zielId(), QStringLiteral("777888999"));
    EXPECT_EQ(modell->rolle(), Sitzungsrolle::viewer);
    EXPECT_EQ(modell->zugangsteil().zugangsart(), p.danach);
    EXPECT_TRUE(modell->zugangsteil().geheimnis().isEmpty());
    EXPECT_TRUE(modell->rollenstand().tuerOffen);
  }
}

TEST_F(ModellTest, EingabeflaechenzeilenUndZaehler) {
  mitHandkern();
  modell->eingabeflaecheMasse({900, 760}, {900, 700}, {1920, 1080});
  EXPECT_TRUE(geloggt(QStringLiteral(
      "EINGABE fenster=900x760 flaeche=900x700 bild=1920x1080 videobild=900x506 balken_x=0 balken_y=97")));
  modell->eingabeflaecheMasse({10, 10}, {100, 50}, {0, 0});
  EXPECT_TRUE(
      geloggt(QStringLiteral("EINGABE fenster=10x10 flaeche=100x50 bild=0x0 videobild=0x0 balken_x=50 balken_y=25")));
  modell->eingabeflaecheBereit(false);
  EXPECT_EQ(modell->protokollbuch().protokoll().back().stufe, Protokollzeile::Stufe::fehler);

  alsViewer("111222333", "passwort");
  modell->verbinden();
  modell->eingabezaehlerMelden();  // all counters 0: nothing
  Eingabezaehler z;
  for (std::int32_t kind : {0, 1, 2, 3, 4, 5, 6, 7, 9}) z.zaehle(static_cast<Eingabeart>(kind));
  modell->setzeEingabeZaehler(z);
  modell->anzeigeLoesen();
  modell->anzeigeLoesen();
  const auto zeilen = texte();
  EXPECT_EQ(std::count(zeilen.begin(), zeilen.end(), QStringLiteral("ANZEIGE Layer geloest")), 1);
  EXPECT_TRUE(
      geloggt(QStringLiteral("EINGABE zaehler bewegung=2 links_ab=1 links_auf=1 rechts_ab=1 rechts_auf=1 rad=1 "
                             "taste_ab=1 taste_auf=1 gesamt=9")));
  modell->protokollbuch().setzeProtokollfilter(QStringLiteral("ANZEIGE"));
  EXPECT_TRUE(modell->protokollbuch().protokollKopiertext().endsWith(QStringLiteral("\tANZEIGE Layer geloest")));
}

TEST_F(ModellTest, MitschriftBeginntEinmalMitDenFrueherenZeilen) {
  mitHandkern();
  modell->protokollbuch().mitschriftUmschalten(true);
  modell->protokollbuch().mitschriftUmschalten(true);
  modell->protokollbuch().mitschriftUmschalten(false);
  QDir logs(ordner.filePath(QStringLiteral("Telvarin")));
  const auto dateien = logs.entryList(QDir::Files);
  ASSERT_EQ(dateien.size(), 1);
  QFile f(logs.filePath(dateien.front()));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QString inhalt = QString::fromUtf8(f.readAll());
  EXPECT_EQ(inhalt.count(QStringLiteral("APP bereit anbindung=Handkern")), 1);
  EXPECT_TRUE(inhalt.contains(QStringLiteral("\tAPP mitschrift an\n")));
  EXPECT_TRUE(inhalt.endsWith(QStringLiteral("\tAPP mitschrift aus\n")));
}

}  // namespace

namespace {

// A host that restarts its session again and again (its relay is away) while the desktop withholds
// a permission shows the notice once: it stays through the restarts, and once closed it comes back
// only after the cause was gone and returned.
TEST_F(ModellTest, DerHinweisDerEigenenPruefungUeberlebtNeustartsUndBleibtGeschlossen) {
  qtAnwendung();
  // No X server: both kinds withheld.
  auto lage = std::make_shared<Anzeigelage>(Anzeigelage{QStringLiteral(":0"), false, false, false});
  auto t = pruefteile(ordner, wecker);
  auto kern = std::make_unique<Handkern>();
  Handkern& k = *kern;
  t.kern = std::move(kern);
  t.freigabepruefer = [lage] { return Freigabepruefung::ausLage(*lage); };
  modell = std::make_unique<Sitzungsmodell>(std::move(t));
  modell->rolleWaehlen(Sitzungsrolle::host);
  const auto neustart = [&] {
    modell->trennen();
    modell->wartenBeginnen();
  };
  modell->wartenBeginnen();
  ASSERT_TRUE(modell->werte().freigabehinweis());
  const QUuid erste = modell->werte().freigabehinweis()->id;
  EXPECT_EQ(modell->werte().freigabehinweis()->art, Freigabeart::bedienungshilfen);
  EXPECT_TRUE(modell->werte().freigabehinweis()->hinweis.contains(u"Kein X-Server erreichbar"));
  neustart();
  neustart();
  ASSERT_TRUE(modell->werte().freigabehinweis());
  EXPECT_EQ(modell->werte().freigabehinweis()->id, erste) << "the same sheet stays";

  modell->setzeFreigabehinweis(std::nullopt);  // the user closes it: then the other kind's turn
  neustart();
  ASSERT_TRUE(modell->werte().freigabehinweis());
  EXPECT_EQ(modell->werte().freigabehinweis()->art, Freigabeart::bildschirmaufnahme);
  modell->setzeFreigabehinweis(std::nullopt);
  neustart();
  neustart();
  EXPECT_FALSE(modell->werte().freigabehinweis()) << "closed notices stay closed while the cause stays";

  *lage = Anzeigelage{QStringLiteral(":0"), false, true, true};  // an X11 session now
  neustart();
  EXPECT_FALSE(modell->werte().freigabehinweis());
  // And then a Wayland session whose desktop has not approved sharing yet: its dialog's turn.
  *lage = Anzeigelage{QStringLiteral(":0"), true, true, true, false, true};
  neustart();
  ASSERT_TRUE(modell->werte().freigabehinweis());
  EXPECT_EQ(modell->werte().freigabehinweis()->art, Freigabeart::bildschirmaufnahme);
  EXPECT_TRUE(modell->werte().freigabehinweis()->hinweis.contains(u"Wayland-Sitzung"));
  EXPECT_GE(k.aufrufe.size(), 8u);
  // The dialog was answered and the picture goes out: the sheet saying it is not shared closes.
  k.melde(k.aufrufe.size() - 1, {Kernereignis::Zeile{QStringLiteral("BITRATE-START kbit_s=4000")}});
  EXPECT_FALSE(modell->werte().freigabehinweis());
}

}  // namespace

namespace {

// A relay that cannot be reached ends every host session at once: the host tries again after 1, 2,
// 4 … seconds (at most 30) instead of in a tight loop, and at once again after a session that waited.
TEST_F(ModellTest, EinHostDerDieVermittlungNieErreichtVersuchtEsNachWachsendenPausenWieder) {
  Handkern& kern = wartenderHost();
  ASSERT_EQ(kern.aufrufe.size(), 1u);
  for (const int sekunden : {1, 2, 4, 8, 16, 30, 30}) {
    const auto vorher = kern.aufrufe.size();
    kern.zustand(static_cast<int>(vorher) - 1, Sitzungszustand::getrennt);
    QCoreApplication::processEvents();
    wecker->vorruecken(std::chrono::seconds(sekunden) - 1ms);
    QCoreApplication::processEvents();
    EXPECT_EQ(kern.aufrufe.size(), vorher) << sekunden;
    wecker->vorruecken(1ms);
    EXPECT_EQ(kern.aufrufe.size(), vorher + 1) << sekunden;
  }
  // Once a session waited, the next one starts at once and the pauses begin anew.
  const auto n = static_cast<int>(kern.aufrufe.size()) - 1;
  kern.zustand(n, Sitzungszustand::signaling);
  kern.zustand(n, Sitzungszustand::wartet);
  kern.zustand(n, Sitzungszustand::getrennt);
  QCoreApplication::processEvents();
  EXPECT_EQ(kern.aufrufe.size(), static_cast<std::size_t>(n) + 2);
  // Disconnecting by hand stops the retries.
  kern.zustand(n + 1, Sitzungszustand::getrennt);
  modell->trennen();
  wecker->vorruecken(60s);
  EXPECT_EQ(kern.aufrufe.size(), static_cast<std::size_t>(n) + 2);
}

// The host's session clock and transfer list belong to the admitted peer: waiting does not start
// the clock, admission does, and the last session's list stays while the host waits again.
TEST_F(ModellTest, HostuhrUndUebertragungslisteBeginnenBeimEinlass) {
  Handkern& kern = wartenderHost();
  kern.zustand(0, Sitzungszustand::signaling);
  kern.zustand(0, Sitzungszustand::wartet);
  EXPECT_EQ(modell->werte().zwischenstaende().beginn, std::nullopt);
  kern.zustand(0, Sitzungszustand::prueftZugang);
  EXPECT_EQ(modell->werte().zwischenstaende().beginn, std::nullopt);
  const QDateTime vorher = QDateTime::currentDateTime();
  kern.zustand(0, Sitzungszustand::verbunden);
  ASSERT_TRUE(modell->werte().zwischenstaende().beginn.has_value());
  EXPECT_GE(*modell->werte().zwischenstaende().beginn, vorher);
  const QDateTime beginn = *modell->werte().zwischenstaende().beginn;
  kern.zustand(0, Sitzungszustand::bildLaeuft);
  EXPECT_EQ(modell->werte().zwischenstaende().beginn, beginn);

  // A reception the peer's end cut off fails with its reason, and stays listed while the host waits:
  // the core reports the end of the session first and the cut-off reception while tearing it down,
  // when the host already waits again.
  const auto datei = [](Dateiphase phase, std::uint64_t bytes, const char* grund = "") {
    return Kernereignis{
        Kernereignis::Datei{{phase, QStringLiteral("a.bin"), bytes, 1000, {}, {}, QString::fromLatin1(grund), 0}}};
  };
  kern.melde(0, datei(Dateiphase::beginnt, 0));
  kern.melde(0, datei(Dateiphase::fortschritt, 400));
  kern.zustand(0, Sitzungszustand::getrennt);
  QCoreApplication::processEvents();
  ASSERT_EQ(kern.aufrufe.size(), 2u);
  kern.zustand(1, Sitzungszustand::signaling);
  kern.melde(0, datei(Dateiphase::abgelehnt, 0, "verbindung_weg"));
  kern.zustand(0, Sitzungszustand::bildLaeuft);  // anything else of the old session stays dropped
  EXPECT_EQ(modell->werte().zustand(), Sitzungszustand::signaling);
  kern.zustand(1, Sitzungszustand::wartet);
  ASSERT_EQ(modell->werte().uebertragungen().eintraege.size(), 1u);
  const auto& u = modell->werte().uebertragungen().eintraege.front();
  EXPECT_EQ(u.phase, Dateiphase::abgelehnt);
  EXPECT_EQ(u.bytes, 400u);
  EXPECT_EQ(u.zusatz(), QStringLiteral("Die Verbindung brach ab, bevor die Datei ganz ankam."));
  EXPECT_EQ(modell->werte().zwischenstaende().beginn, std::nullopt);
  // The next admitted peer starts with an empty list.
  kern.zustand(1, Sitzungszustand::prueftZugang);
  kern.zustand(1, Sitzungszustand::verbunden);
  EXPECT_TRUE(modell->werte().uebertragungen().eintraege.empty());
  kern.melde(0, datei(Dateiphase::abgelehnt, 0, "verbindung_weg"));
  EXPECT_TRUE(modell->werte().uebertragungen().eintraege.empty());
}

// A new access kind or fixed password while a peer is admitted never ends that session: the wait
// after it starts with the new settings.
TEST_F(ModellTest, ZugangsaenderungenWaehrendEinerSitzungGeltenAbDemNaechstenWarten) {
  using Aenderung = void (*)(Sitzungsmodell&);
  const struct {
    const char* name;
    Aenderung aendern;
    Zugangsart danach;
  } faelle[] = {
      {"freigabeart", [](Sitzungsmodell& m) { m.setzeFreigabeart(Zugangsart::beides); }, Zugangsart::beides},
      {"festes passwort",
       [](Sitzungsmodell& m) { m.freigabeSichern(Zugangsart::einmalcode, QStringLiteral("ein-neues-passwort")); },
       Zugangsart::einmalcode},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    Handkern& kern = wartenderHost(Zugangsdateiergebnis::gesichert);
    for (auto z : {Sitzungszustand::signaling, Sitzungszustand::wartet, Sitzungszustand::prueftZugang,
                   Sitzungszustand::verbunden, Sitzungszustand::bildLaeuft})
      kern.zustand(0, z);
    f.aendern(*modell);
    QCoreApplication::processEvents();
    EXPECT_EQ(kern.trennungen, 0);
    EXPECT_EQ(kern.aufrufe.size(), 1u);
    EXPECT_EQ(modell->werte().zustand(), Sitzungszustand::bildLaeuft);
    EXPECT_TRUE(
        geloggt(QStringLiteral("APP warten neu nach der sitzung grund=") +
                (f.danach == Zugangsart::beides ? QStringLiteral("freigabeart") : QStringLiteral("festes_passwort"))));
    // The peer hangs up: the next wait has the new kind.
    kern.zustand(0, Sitzungszustand::getrennt);
    QCoreApplication::processEvents();
    ASSERT_EQ(kern.aufrufe.size(), 2u);
    EXPECT_EQ(kern.aufrufe[1].konfig.zugangsart, f.danach);
  }
}

// A kind that needs the fixed password, without one: the settings refuse it once with the reason,
// and a host preset to it does not wait and does not try again.
TEST_F(ModellTest, EineArtOhneIhrFestesPasswortWirdAbgelehntNichtWiederholt) {
  Handkern& kern = wartenderHost();
  ASSERT_EQ(kern.aufrufe.size(), 1u);
  EXPECT_EQ(modell->freigabeartEinstellen(Zugangsart::beides),
            QStringLiteral("Für diese Wahl braucht dieser Rechner ein festes Passwort."));
  EXPECT_EQ(modell->zugangsteil().freigabeart(), Zugangsart::einmalcode);
  EXPECT_EQ(kern.trennungen, 0);
  EXPECT_EQ(kern.aufrufe.size(), 1u);
  EXPECT_EQ(modell->freigabeartEinstellen(Zugangsart::einmalcode), std::nullopt);

  Handkern& zweiter = mitHandkern();
  modell->freigabeartVorbelegen(QStringLiteral("beides"));
  modell->rolleWaehlen(Sitzungsrolle::host);
  modell->wartenBeginnen();
  wecker->vorruecken(120s);
  QCoreApplication::processEvents();
  EXPECT_TRUE(zweiter.aufrufe.empty());
  EXPECT_FALSE(modell->zugangsdateiLiegtVor());
  const auto t = texte();
  EXPECT_EQ(std::count(t.begin(), t.end(), QStringLiteral("APP wartet nicht grund=festes_passwort_fehlt art=beides")),
            1);
  // Setting the fixed password starts the wait.
  zweiter.zugangsergebnis = Zugangsdateiergebnis::gesichert;
  zweiter.zugangsdatei = true;
  EXPECT_EQ(modell->freigabeSichern(Zugangsart::beides, QStringLiteral("ein-festes-passwort")),
            Zugangsdateiergebnis::gesichert);
  ASSERT_EQ(zweiter.aufrufe.size(), 1u);
  EXPECT_EQ(zweiter.aufrufe[0].konfig.zugangsart, Zugangsart::beides);
}

// Every session carries the device's one certificate and its known-peers file, in the folder of
// the settings that hold its number: a copy of that folder carries both.
TEST_F(ModellTest, SitzungenTragenZertifikatUndBekannteGegenstellenDesGeraets) {
  Handkern& kern = rufenderViewer();
  ASSERT_EQ(kern.aufrufe.size(), 1u);
  const QString sicherheit = modell->sicherheitsordner();
  EXPECT_EQ(sicherheit, QFileInfo(ordner.filePath(QStringLiteral("einstellungen.ini"))).absolutePath());
  EXPECT_EQ(kern.aufrufe[0].konfig.zertifikat, sicherheit + QStringLiteral("/zertifikat.pem"));
  EXPECT_EQ(kern.aufrufe[0].konfig.bekannte, sicherheit + QStringLiteral("/bekannte.json"));
  kern.melde(0,
             {Kernereignis::Sicherheit{{QStringLiteral("123456"), QStringLiteral("AA:BB"), Wiedererkennung::bekannt}}});
  EXPECT_TRUE(geloggt(QStringLiteral("APP gegenstelle=bekannt")));
}

}  // namespace

// The relay out of reach, in each way the core words it: the host says so with what to check, over
// its tries again, until it is registered; another failure is not taken for it. A viewer's next
// attempt starts without the last one's relay text.
TEST_F(ModellTest, UnerreichbareVermittlungWirdMitDemZuPruefendenGesagt) {
  struct Fall {
    const char* text;
    bool vermittlung;
  };
  for (const auto& f : {Fall{"Verbindung zu 127.0.0.1:1 fehlgeschlagen: Connection refused", true},
                        Fall{"vermittlung.example ließ sich nicht auflösen: Host not found", true},
                        Fall{"TLS-Handshake mit vermittlung.example fehlgeschlagen: certificate verify failed", true},
                        Fall{"WebSocket-Handshake mit vermittlung.example fehlgeschlagen: bad status", true},
                        Fall{"Wayland-Aufnahme: KWin zeigt Telvarin nichts", false}}) {
    SCOPED_TRACE(f.text);
    Handkern& kern = wartenderHost();
    kern.zustand(0, Sitzungszustand::signaling);
    kern.melde(0, {Kernereignis::Fehler{QStringLiteral("sitzung"), QString::fromUtf8(f.text)}});
    kern.zustand(0, Sitzungszustand::getrennt);
    const QString weg = modell->werte().texte().vermittlungWeg;
    if (!f.vermittlung) {
      EXPECT_TRUE(weg.isEmpty()) << weg.toStdString();
      continue;
    }
    EXPECT_TRUE(weg.contains(QString::fromUtf8(f.text))) << weg.toStdString();
    EXPECT_TRUE(weg.contains(QStringLiteral("Adresse der Vermittlung"))) << weg.toStdString();
    EXPECT_EQ(modell->werte().texte().fehlertext, weg);
    // Its next try: the text stands while it is not in, and goes once it waits at the relay.
    wecker->vorruecken(5s);
    ASSERT_GE(kern.aufrufe.size(), 2u);
    const int g = static_cast<int>(kern.aufrufe.size()) - 1;
    kern.zustand(g, Sitzungszustand::signaling);
    EXPECT_EQ(modell->werte().texte().vermittlungWeg, weg);
    kern.zustand(g, Sitzungszustand::wartet);
    EXPECT_TRUE(modell->werte().texte().vermittlungWeg.isEmpty());
  }
}
