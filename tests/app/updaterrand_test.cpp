#include "kern/updaterrand.hpp"

#include "handwecker.hpp"
#include "qt_ausgabe.hpp"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <deque>

namespace telvarin::kern {
namespace {

using namespace std::chrono_literals;
using Z = Sitzungszustand;

// Requests wait until the test answers them.
class Handabrufer final : public Abrufer {
 public:
  struct Anfrage {
    QUrl adresse;
    std::uint64_t hoechstens;
    std::function<void(Antwort)> fertig;
  };
  std::deque<Anfrage> offen;
  void holen(const QUrl& a, std::uint64_t h, std::function<void(Antwort)> f) override {
    offen.push_back({a, h, std::move(f)});
  }
  // Answers the oldest request; returns its address.
  QUrl antworten(Antwort a) {
    auto anfrage = std::move(offen.front());
    offen.pop_front();
    anfrage.fertig(std::move(a));
    return anfrage.adresse;
  }
};

class Handinstallation final : public Installation {
 public:
  QList<QByteArray> eingesetzt;
  int neustarts = 0;
  std::optional<int> fehler;
  Ergebnis<> einsetzen(const QByteArray& paket, const Updateeintrag&) override {
    if (fehler) return Systemfehler::posix(*fehler);
    eingesetzt << paket;
    return {};
  }
  void neustarten() override { ++neustarts; }
};

const QUrl feedAdresse("https://feed.example/linux.feed");
const QByteArray neues_paket = "neues programm";

QByteArray feed(const char* version, const char* signatur = "gut", std::size_t laenge = 14) {
  return QByteArray("telvarin-update 1\nversion=") + version +
         "\nadresse=https://pakete.example/p\nlaenge=" + QByteArray::number(static_cast<qulonglong>(laenge)) +
         "\nsignatur=" + signatur + "\n";
}

class Selbstaktualisierung : public ::testing::Test {
 protected:
  void bauen(std::optional<QString> kanal = std::nullopt, Selbstaktualisierer::Signaturpruefer pruefer = {}) {
    ASSERT_TRUE(ordner.isValid());
    auto ablage = std::make_shared<QSettings>(ordner.filePath("e.ini"), QSettings::IniFormat);
    if (kanal) ablage->setValue("update.kanal", *kanal);
    Selbstaktualisierer::Teile t = teile();
    t.signaturpruefer = pruefer ? pruefer : [](const QByteArray& d, const QString& s) {
      return d == neues_paket && s == QStringLiteral("gut") ? 0 : -1;
    };
    auto r = std::make_unique<UpdaterRand>(std::move(t));
    rand = r.get();
    modell = std::make_unique<Aktualisierungsmodell>(std::move(r), ablage);
  }
  bool hat(const QString& zeile) const { return modell->meldungen().contains(zeile); }
  // The engine's parts around the hand-driven fetcher, installer and alarm; the core's own
  // signature checker unless bauen() sets one.
  Selbstaktualisierer::Teile teile() const {
    Selbstaktualisierer::Teile t;
    t.feed = feedAdresse;
    t.abrufer = abrufer;
    t.installation = installation;
    t.wecker = wecker;
    t.laufend = {1, 4, 2};
    return t;
  }

  QTemporaryDir ordner;
  std::shared_ptr<Handabrufer> abrufer = std::make_shared<Handabrufer>();
  std::shared_ptr<Handinstallation> installation = std::make_shared<Handinstallation>();
  std::shared_ptr<Handwecker> wecker = std::make_shared<Handwecker>();
  UpdaterRand* rand = nullptr;
  std::unique_ptr<Aktualisierungsmodell> modell;
};

TEST_F(Selbstaktualisierung, DerKanalErreichtDieMaschineErstNachDemStart) {
  bauen("aus");
  EXPECT_TRUE(rand->steuerung().automatischPruefen());  // remembered, not applied
  EXPECT_FALSE(modell->updaterKannPruefen());
  modell->torOeffnen();
  EXPECT_TRUE(modell->updaterKannPruefen());  // reported at once
  EXPECT_FALSE(rand->steuerung().automatischPruefen());
  EXPECT_FALSE(rand->steuerung().automatischLaden());
  EXPECT_EQ(wecker->offen(), 0u);  // no scheduled checks with the channel off
  modell->kanalWaehlen(Updatekanal::still);
  EXPECT_TRUE(rand->steuerung().automatischPruefen());
  EXPECT_TRUE(rand->steuerung().automatischLaden());
  EXPECT_EQ(wecker->offen(), 1u);
  modell->kanalWaehlen(Updatekanal::fragen);
  EXPECT_TRUE(rand->steuerung().automatischPruefen());
  EXPECT_FALSE(rand->steuerung().automatischLaden());
}

TEST_F(Selbstaktualisierung, GeplantePruefungenMeldenUndNurDerStilleKanalLaedt) {
  const struct {
    const char* kanal;
    bool laedt;
  } faelle[] = {{"fragen", false}, {"still", true}};
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.kanal);
    abrufer->offen.clear();
    installation->eingesetzt.clear();
    bauen(QString::fromLatin1(f.kanal));
    modell->torOeffnen();
    wecker->vorruecken(59s);
    EXPECT_TRUE(abrufer->offen.empty());
    wecker->vorruecken(1s);  // the first check a minute after the start
    ASSERT_EQ(abrufer->offen.size(), 1u);
    EXPECT_FALSE(modell->updaterKannPruefen());  // one check at a time
    EXPECT_EQ(abrufer->offen.front().hoechstens, Selbstaktualisierer::feedHoechstens);
    EXPECT_EQ(abrufer->antworten(Abrufer::inhalt(feed("1.5.0"))), feedAdresse);
    EXPECT_TRUE(hat("APP update fund version=1.5.0 sperre=aus groesse=14"));
    if (f.laedt) {
      ASSERT_EQ(abrufer->offen.size(), 1u);
      EXPECT_EQ(abrufer->offen.front().hoechstens, 14u);
      abrufer->antworten(Abrufer::inhalt(neues_paket));
      EXPECT_EQ(installation->eingesetzt, QList<QByteArray>{neues_paket});
      EXPECT_TRUE(hat("APP update fund weg grund=installation"));
      EXPECT_EQ(modell->gefundeneVersion(), std::nullopt);
    } else {
      EXPECT_TRUE(abrufer->offen.empty());
      EXPECT_EQ(modell->gefundeneVersion(), "1.5.0");
    }
    EXPECT_EQ(installation->neustarts, 0);  // an automatic download runs from the next start
    EXPECT_TRUE(modell->updaterKannPruefen());
    wecker->vorruecken(24h - 1s);
    EXPECT_TRUE(abrufer->offen.empty());
    wecker->vorruecken(1s);
    EXPECT_EQ(abrufer->offen.size(), 1u);
    abrufer->antworten(Abrufer::inhalt(feed("1.4.2")));  // nothing newer: the found version goes
    EXPECT_EQ(modell->gefundeneVersion(), std::nullopt);
  }
}

TEST_F(Selbstaktualisierung, EinePruefungVonHandInstalliertUndStartetNeu) {
  bauen();
  modell->torOeffnen();
  modell->jetztPruefen();
  ASSERT_EQ(abrufer->offen.size(), 1u);
  abrufer->antworten(Abrufer::inhalt(feed("2.0")));
  ASSERT_EQ(abrufer->offen.size(), 1u);
  EXPECT_EQ(abrufer->antworten(Abrufer::inhalt(neues_paket)), QUrl("https://pakete.example/p"));
  EXPECT_EQ(installation->eingesetzt.size(), 1);
  EXPECT_EQ(installation->neustarts, 1);
}

// Every way a download can fail leaves the program as it was and the engine ready again.
TEST_F(Selbstaktualisierung, NichtsUngeprueftesKommtAnSeinenPlatz) {
  const struct {
    const char* name;
    QByteArray feedtext;
    std::optional<Abrufer::Antwort> paketantwort;  // none: no package is asked for
    std::optional<int> einsetzfehler;
    const char* grund;
  } faelle[] = {
      {"signature", feed("2.0", "falsch"), Abrufer::inhalt(neues_paket), {}, "signatur_passt_nicht"},
      {"length", feed("2.0", "gut", 15), Abrufer::inhalt(neues_paket), {}, "paket_laenge"},
      {"download", feed("2.0"), Abrufer::Antwort(Abruffehler{"verbindung"}), {}, "paket verbindung"},
      {"feed", "kaputt", std::nullopt, {}, "feed_kopf"},
      {"huge", feed("2.0", "gut", (1u << 30) + 1), std::nullopt, {}, "paket_zu_gross"},
      {"disk", feed("2.0"), Abrufer::inhalt(neues_paket), 28, "einsetzen POSIX_28"},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    abrufer->offen.clear();
    installation->eingesetzt.clear();
    installation->neustarts = 0;
    installation->fehler = f.einsetzfehler;
    bauen();
    modell->torOeffnen();
    modell->jetztPruefen();
    abrufer->antworten(Abrufer::inhalt(f.feedtext));
    if (f.paketantwort) {
      ASSERT_EQ(abrufer->offen.size(), 1u);
      abrufer->antworten(*f.paketantwort);
    }
    EXPECT_TRUE(abrufer->offen.empty());
    EXPECT_TRUE(installation->eingesetzt.isEmpty());
    EXPECT_EQ(installation->neustarts, 0);
    EXPECT_EQ(rand->naht().letzterAbbruch, QString::fromLatin1(f.grund));
    EXPECT_TRUE(modell->updaterKannPruefen());
  }
}

TEST_F(Selbstaktualisierung, DerSchluesselDesHerausgebersLehntEineFremdeSignaturAb) {
  // The default checker: the core's, with the publisher's key built in.
  auto r = std::make_unique<UpdaterRand>(teile());
  auto* echt = r.get();
  Aktualisierungsmodell m(std::move(r), std::make_shared<QSettings>(ordner.filePath("f.ini"), QSettings::IniFormat));
  m.torOeffnen();
  const QByteArray nullsignatur = QByteArray(64, '\0').toBase64();
  const struct {
    QByteArray signatur;
    const char* grund;
  } faelle[] = {{nullsignatur, "signatur_passt_nicht"}, {"AAAA", "signatur_unlesbar"}};
  for (const auto& f : faelle) {
    m.jetztPruefen();
    abrufer->antworten(Abrufer::inhalt(feed("2.0", f.signatur.constData())));
    abrufer->antworten(Abrufer::inhalt(neues_paket));
    EXPECT_EQ(echt->naht().letzterAbbruch, QString::fromLatin1(f.grund));
  }
  EXPECT_TRUE(installation->eingesetzt.isEmpty());
}

TEST_F(Selbstaktualisierung, EineSitzungHaeltPruefungenUndNeustartBisZuIhremEndeZurueck) {
  bauen();
  modell->torOeffnen();
  modell->sitzungslage({Z::verbunden, false});
  wecker->vorruecken(1min);
  EXPECT_TRUE(abrufer->offen.empty());
  EXPECT_TRUE(hat("APP update pruefen zurueckgestellt grund=sitzung zustand=verbunden"));
  modell->sitzungslage({Z::getrennt, false});
  EXPECT_TRUE(hat("APP update nachholen art=pruefung kanal=fragen"));
  ASSERT_EQ(abrufer->offen.size(), 1u);
  abrufer->antworten(Abrufer::inhalt(feed("2.0")));
  EXPECT_TRUE(abrufer->offen.empty());  // a background check with fragen only reports

  // Asked by hand while free; a ring arrives during the download.
  modell->jetztPruefen();
  abrufer->antworten(Abrufer::inhalt(feed("2.0")));
  modell->sitzungslage({Z::wartet, true});
  abrufer->antworten(Abrufer::inhalt(neues_paket));
  EXPECT_EQ(installation->eingesetzt.size(), 1);
  EXPECT_EQ(installation->neustarts, 0);
  EXPECT_TRUE(hat("APP update neustart zurueckgestellt grund=sitzung zustand=wartet"));
  modell->sitzungslage({Z::wartet, false});
  EXPECT_EQ(installation->neustarts, 1);
  EXPECT_TRUE(hat("APP update nachholen art=neustart"));
}

TEST_F(Selbstaktualisierung, EinWeiterWaehrendEinerSitzungAbgelehntHaeltVorDemLaden) {
  bauen();
  modell->torOeffnen();
  modell->jetztPruefen();
  modell->sitzungslage({Z::prueftZugang, false});
  abrufer->antworten(Abrufer::inhalt(feed("2.0")));
  EXPECT_TRUE(abrufer->offen.empty());
  EXPECT_TRUE(hat("APP update anbieten zurueckgestellt grund=sitzung zustand=prueft_zugang"));
  EXPECT_EQ(modell->gefundeneVersion(), "2.0");
  EXPECT_TRUE(modell->nachholenFaellig());
}

TEST(Updaternaht, AblehnungenTragenCodeTextSchrittUndGrund) {
  const auto sitzung = Updaternaht::fehler("pruefen", "sitzung");
  EXPECT_EQ(sitzung.domaene, "org.telvarin.Telvarin.update");
  EXPECT_EQ(sitzung.code, 1);
  EXPECT_EQ(sitzung.beschreibung,
            "Es läuft gerade eine Fernsitzung. Telvarin aktualisiert sich erst, wenn sie beendet ist.");
  EXPECT_EQ(sitzung.schritt, "pruefen");
  EXPECT_EQ(sitzung.grund, "sitzung");
  const auto aus = Updaternaht::fehler("anbieten", "kanal_aus");
  EXPECT_EQ(aus.code, 2);
  EXPECT_EQ(aus.beschreibung,
            "Automatische Aktualisierungen sind ausgeschaltet. „Nach Aktualisierungen suchen …“ im Programm-Menü "
            "prüft von Hand.");
  EXPECT_EQ(aus.schritt, "anbieten");
  EXPECT_EQ(aus.grund, "kanal_aus");
}

TEST(Updaternaht, OhneModellGehtJederSchrittWeiterUndBerichteWerdenVerworfen) {
  Updaternaht naht;
  const Updateeintrag e{"2.0", {2, 0, 0}, QUrl("https://x.example/p"), 0, "s"};
  EXPECT_EQ(naht.darfPruefen(false), std::nullopt);
  EXPECT_EQ(naht.darfFortfahren(e, false), std::nullopt);
  bool lief = false;
  EXPECT_FALSE(naht.neustartVerschieben(e, [&] { lief = true; }));
  EXPECT_FALSE(lief);
  naht.gefunden(e);
  naht.nichtsGefunden();
  naht.wirdInstalliert(e);
}

TEST_F(Selbstaktualisierung, EineNulllaengeMeldetKeineGroesseUndEineAntwortNachDerMaschineWirdVerworfen) {
  bauen();
  modell->torOeffnen();
  modell->jetztPruefen();
  abrufer->antworten(Abrufer::inhalt(feed("2.0", "gut", 0)));
  EXPECT_TRUE(hat("APP update fund version=2.0 sperre=aus groesse=-"));
  ASSERT_EQ(abrufer->offen.size(), 1u);
  EXPECT_EQ(abrufer->offen.front().hoechstens, Selbstaktualisierer::paketHoechstens);
  modell.reset();  // the engine goes with the model
  abrufer->antworten(Abrufer::inhalt(neues_paket));
  EXPECT_TRUE(installation->eingesetzt.isEmpty());
}

}  // namespace
}  // namespace telvarin::kern
