#include "kern/updaterrand.hpp"

#include "handwecker.hpp"
#include "qt_ausgabe.hpp"
#include "updatepakete.hpp"

#include <QCryptographicHash>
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

// The publisher's feed for the new package (14 bytes) under the given version.
QByteArray feed(const char* version) {
  return signierterFeed(neues_paket, QString::fromLatin1(version), QUrl("https://pakete.example/p"));
}

class Selbstaktualisierung : public ::testing::Test {
 protected:
  void bauen(std::optional<QString> kanal = std::nullopt, Selbstaktualisierer::Signaturpruefer pruefer = {}) {
    ASSERT_TRUE(ordner.isValid());
    auto ablage = std::make_shared<QSettings>(ordner.filePath("e.ini"), QSettings::IniFormat);
    if (kanal) ablage->setValue("update.kanal", *kanal);
    Selbstaktualisierer::Teile t = teile();
    t.signaturpruefer = pruefer ? pruefer : probepruefer();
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

// Every way a feed or download can fail leaves the program as it was and the engine ready again.
// Whoever serves the feed can rewrite its lines: what the publisher's signature does not cover
// exactly is refused before anything is reported or downloaded.
TEST_F(Selbstaktualisierung, NichtsUngeprueftesKommtAnSeinenPlatz) {
  const QByteArray altes_paket = "altes programm";  // as long as the new one
  const QByteArray alter_feed = signierterFeed(altes_paket, "1.3.0", QUrl("https://pakete.example/p"));
  const QByteArray fremder_feed = signierterFeed(neues_paket, "2.0", QUrl("https://pakete.example/p"), "linux-fremd");
  const QByteArray alter_hash = QCryptographicHash::hash(altes_paket, QCryptographicHash::Sha256).toHex();
  const Selbstaktualisierer::Signaturpruefer allesGilt = [](const QByteArray&, const QString&) { return 0; };
  const struct {
    const char* name;
    QByteArray feedtext;
    std::optional<Abrufer::Antwort> paketantwort;  // none: no package is asked for
    std::optional<int> einsetzfehler;
    const char* grund;
    Selbstaktualisierer::Signaturpruefer pruefer = {};  // none: the publisher's test key
  } faelle[] = {
      {"older build labelled newer",
       umgeschrieben(alter_feed, "version", "2.0"),
       std::nullopt,
       {},
       "signatur_passt_nicht"},
      {"other platform", fremder_feed, std::nullopt, {}, "plattform_fremd"},
      {"other platform labelled ours",
       umgeschrieben(fremder_feed, "plattform", Updatefeed::eigenePlattform().toLatin1()),
       std::nullopt,
       {},
       "signatur_passt_nicht"},
      {"length changed", umgeschrieben(feed("2.0"), "laenge", "15"), std::nullopt, {}, "signatur_passt_nicht"},
      {"hash of the older build",
       umgeschrieben(feed("2.0"), "sha256", alter_hash),
       std::nullopt,
       {},
       "signatur_passt_nicht"},
      {"signature of the older build",
       umgeschrieben(feed("2.0"), "signatur", Updatefeed::lesen(alter_feed)->signatur.toLatin1()),
       std::nullopt,
       {},
       "signatur_passt_nicht"},
      {"unreadable signature", umgeschrieben(feed("2.0"), "signatur", "AAAA"), std::nullopt, {}, "signatur_unlesbar"},
      {"the older build's bytes at the address", feed("2.0"), Abrufer::inhalt(altes_paket), {}, "paket_passt_nicht"},
      {"shorter package", feed("2.0"), Abrufer::inhalt("neues"), {}, "paket_laenge"},
      {"download", feed("2.0"), Abrufer::Antwort(Abruffehler{"verbindung"}), {}, "paket verbindung"},
      {"feed", "kaputt", std::nullopt, {}, "feed_kopf"},
      {"huge", umgeschrieben(feed("2.0"), "laenge", "1073741825"), std::nullopt, {}, "paket_zu_gross", allesGilt},
      {"disk", feed("2.0"), Abrufer::inhalt(neues_paket), 28, "einsetzen POSIX_28"},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    abrufer->offen.clear();
    installation->eingesetzt.clear();
    installation->neustarts = 0;
    installation->fehler = f.einsetzfehler;
    bauen(std::nullopt, f.pruefer);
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
    // A release is only reported once its statement is the publisher's.
    EXPECT_EQ(modell->meldungen().join(u'\n').contains(u"APP update fund version="),
              f.paketantwort.has_value() || f.pruefer != nullptr);
  }
}

// Unasked, on the channel that downloads and installs by itself: a rewritten feed is refused
// before anything is downloaded, and the publisher's own older feed offers nothing.
TEST_F(Selbstaktualisierung, DerStilleKanalNimmtKeinenAlsNeuerAusgegebenenAltenBau) {
  const QByteArray alter_feed = signierterFeed("altes programm", "1.3.0", QUrl("https://pakete.example/p"));
  bauen("still");
  modell->torOeffnen();
  wecker->vorruecken(1min);
  ASSERT_EQ(abrufer->offen.size(), 1u);
  abrufer->antworten(Abrufer::inhalt(umgeschrieben(alter_feed, "version", "9.9.9")));
  EXPECT_TRUE(abrufer->offen.empty()) << "nothing is downloaded";
  EXPECT_EQ(rand->naht().letzterAbbruch, "signatur_passt_nicht");
  EXPECT_EQ(modell->gefundeneVersion(), std::nullopt);
  EXPECT_FALSE(modell->meldungen().join(u'\n').contains(u"APP update fund version="));

  wecker->vorruecken(24h);
  ASSERT_EQ(abrufer->offen.size(), 1u);
  abrufer->antworten(Abrufer::inhalt(alter_feed));
  EXPECT_TRUE(abrufer->offen.empty());
  EXPECT_TRUE(installation->eingesetzt.isEmpty());
  EXPECT_EQ(modell->gefundeneVersion(), std::nullopt);

  // The publisher's newer release still goes in.
  wecker->vorruecken(24h);
  abrufer->antworten(Abrufer::inhalt(feed("1.5.0")));
  ASSERT_EQ(abrufer->offen.size(), 1u);
  abrufer->antworten(Abrufer::inhalt(neues_paket));
  EXPECT_EQ(installation->eingesetzt, QList<QByteArray>{neues_paket});
}

TEST_F(Selbstaktualisierung, DerSchluesselDesHerausgebersLehntEineFremdeSignaturAb) {
  // The default checker: the core's, with the publisher's key built in, not the test key.
  auto r = std::make_unique<UpdaterRand>(teile());
  auto* echt = r.get();
  Aktualisierungsmodell m(std::move(r), std::make_shared<QSettings>(ordner.filePath("f.ini"), QSettings::IniFormat));
  m.torOeffnen();
  const QByteArray nullsignatur = QByteArray(64, '\0').toBase64();
  const struct {
    QByteArray feedtext;
    const char* grund;
  } faelle[] = {{feed("2.0"), "signatur_passt_nicht"},
                {umgeschrieben(feed("2.0"), "signatur", nullsignatur), "signatur_passt_nicht"},
                {umgeschrieben(feed("2.0"), "signatur", "AAAA"), "signatur_unlesbar"}};
  for (const auto& f : faelle) {
    m.jetztPruefen();
    abrufer->antworten(Abrufer::inhalt(f.feedtext));
    EXPECT_TRUE(abrufer->offen.empty());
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
  const Updateeintrag e{"2.0", {2, 0, 0}, "linux-x86_64", QUrl("https://x.example/p"), 0, {}, "s"};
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
  Updaternaht naht;
  naht.sperre = modell.get();
  naht.gefunden(Updateeintrag{"2.0", {2, 0, 0}, "linux-x86_64", QUrl("https://x.example/p"), 0, {}, "s"});
  EXPECT_TRUE(hat("APP update fund version=2.0 sperre=aus groesse=-"));

  modell->torOeffnen();
  modell->jetztPruefen();
  abrufer->antworten(Abrufer::inhalt(feed("2.1")));
  ASSERT_EQ(abrufer->offen.size(), 1u);
  EXPECT_EQ(abrufer->offen.front().hoechstens, 14u);  // the signed length
  modell.reset();                                     // the engine goes with the model
  abrufer->antworten(Abrufer::inhalt(neues_paket));
  EXPECT_TRUE(installation->eingesetzt.isEmpty());
}

}  // namespace
}  // namespace telvarin::kern
