/*
 * Checks when the update model lets the updater check, offer or relaunch, given the chosen
 * channel, the opened gate and the session state. The fixture builds a model over a temporary
 * settings file and an adapter that notes its calls in a shared book instead of reaching a real
 * updater. The tests then change the state and compare the model's log lines, the recorded calls
 * and the signals. Some tables build a fresh model per row on the same settings file, so what one
 * row stores is still there for the next.
 */
#include "kern/aktualisierung.hpp"

#include "qt_ausgabe.hpp"

#include "signalzaehler.hpp"
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace telvarin::kern {
namespace {

using Aktualisierungsregel::Schritt;
using Z = Sitzungszustand;

// Records what the model asks of the engine; shared so that the test still sees it after the
// model (which owns the adapter) is gone.
struct Randbuch {
  QStringList aufrufe;
  // A QPointer, so it turns null by itself when the model is destroyed; a test uses that to see
  // that the model is gone.
  QPointer<Aktualisierungssperre> sperre;
  std::function<void(bool)> aenderung;
  // The answer the adapter gives in starten(). It has to be set before the gate is opened to have
  // an effect.
  bool kannPruefen = true;
};

class Buchrand final : public Aktualisierungsrand {
 public:
  explicit Buchrand(std::shared_ptr<Randbuch> buch) : buch_(std::move(buch)) {}
  void anbinden(QPointer<Aktualisierungssperre> s) override {
    buch_->sperre = s;
    buch_->aufrufe << QStringLiteral("anbinden");
  }
  void starten(std::function<void(bool)> aenderung) override {
    // Kept as well as called, so that a test can report a change later, even after the model is
    // gone.
    buch_->aenderung = aenderung;
    buch_->aufrufe << QStringLiteral("starten");
    // Answers at once, so the model already knows whether the updater can check when torOeffnen()
    // returns.
    aenderung(buch_->kannPruefen);
  }
  void kanalSetzen(Updatekanal k) override { buch_->aufrufe << QStringLiteral("kanal:") + rohwert(k); }
  void jetztPruefen() override { buch_->aufrufe << QStringLiteral("jetzt"); }
  void imHintergrundPruefen() override { buch_->aufrufe << QStringLiteral("hintergrund"); }

 private:
  std::shared_ptr<Randbuch> buch_;
};

// Owns the temporary folder, the settings and the book. The book lives in a shared pointer because
// the adapter holds it too.
class Aktualisierung : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(ordner_.isValid()); }
  // Each call opens the same file anew, so a second model in one test sees what the first one
  // stored.
  std::shared_ptr<QSettings> ablage() {
    return std::make_shared<QSettings>(ordner_.filePath("e.ini"), QSettings::IniFormat);
  }
  // Builds a model on the settings file. A given text is stored first, since the model takes its
  // channel from there; without one the file is left as it is.
  std::unique_ptr<Aktualisierungsmodell> modell(std::optional<QString> gespeichert = std::nullopt) {
    auto a = ablage();
    if (gespeichert) a->setValue("update.kanal", *gespeichert);
    // Kept so that a test can look at the stored value after the model has changed it.
    ablage_ = a;
    auto m = std::make_unique<Aktualisierungsmodell>(std::make_unique<Buchrand>(buch_), a);
    // Removes the calls made during construction, so tests see only what they trigger themselves.
    buch_->aufrufe.clear();
    return m;
  }
  // The model's lines from the given index on.
  static QStringList ab(const Aktualisierungsmodell& m, qsizetype von) { return m.meldungen().mid(von); }

  QTemporaryDir ordner_;
  std::shared_ptr<QSettings> ablage_;
  std::shared_ptr<Randbuch> buch_ = std::make_shared<Randbuch>();
};

TEST(Sitzungslage, NurEineLaufendeSitzungOderEinOffenesKlingelnSperrt) {
  const struct {
    Z zustand;
    bool frei;
    // The expected result while someone is ringing; frei is the one without. The two differ only
    // for wartet, which is free until a ring is open.
    bool klingelndFrei;
  } faelle[] = {
      {Z::leer, true, true},           {Z::signaling, false, false}, {Z::wartet, true, false},
      {Z::prueftZugang, false, false}, {Z::verbunden, false, false}, {Z::bildLaeuft, false, false},
      {Z::getrennt, true, true},       {Z::abgewiesen, true, true},  {Z::gesperrt, true, true},
  };
  for (const auto& f : faelle) {
    EXPECT_EQ(Sitzungslage({f.zustand, false}).sperrt(), !f.frei) << wort(f.zustand).toStdString();
    EXPECT_EQ(Sitzungslage({f.zustand, true}).sperrt(), !f.klingelndFrei) << wort(f.zustand).toStdString();
  }
}

TEST_F(Aktualisierung, DerKanalKommtAusDemSpeicherUndUnbekannteTexteBleiben) {
  const struct {
    std::optional<QString> gespeichert;
    // The row without a stored value has to come first: the rows share one file, and a later place
    // would find the text left by the row before. Unknown texts, including "AUS" in capitals, fall
    // back to fragen.
    Updatekanal kanal;
  } faelle[] = {{std::nullopt, Updatekanal::fragen}, {"foo", Updatekanal::fragen}, {"fragen", Updatekanal::fragen},
                {"still", Updatekanal::still},       {"aus", Updatekanal::aus},    {"AUS", Updatekanal::fragen}};
  for (const auto& f : faelle) {
    auto m = modell(f.gespeichert);
    EXPECT_EQ(m->kanal(), f.kanal) << f.gespeichert.value_or("-").toStdString();
    // Reading must not write: a missing value stays missing, and an unknown text is kept as it
    // was.
    EXPECT_EQ(ablage_->value("update.kanal").isValid(), f.gespeichert.has_value());
    if (f.gespeichert) {
      EXPECT_EQ(ablage_->value("update.kanal").toString(), *f.gespeichert);
    }
    EXPECT_TRUE(m->meldungen().isEmpty());
    EXPECT_FALSE(m->kannPruefen());
    EXPECT_EQ(m->menuetitel(), "Nach Aktualisierungen suchen …");
  }
}

TEST_F(Aktualisierung, DerBauBindetDasModellUndDasOeffnenStartetDieMaschineMitIhremKanal) {
  auto m = modell("still");
  // The model is bound during construction, before the gate opens.
  EXPECT_EQ(buch_->sperre.data(), m.get());
  Signalzaehler kann(m.get(), &Aktualisierungsmodell::updaterKannPruefenGeaendert);
  m->torOeffnen();
  EXPECT_TRUE(m->torOffen());
  EXPECT_TRUE(m->gestartet());
  EXPECT_TRUE(m->updaterKannPruefen());
  // The adapter's answer changes the state from false to true, which is one signal.
  EXPECT_EQ(kann.count(), 1);
  EXPECT_TRUE(m->kannPruefen());
  // The engine is started first and given its channel afterwards.
  EXPECT_EQ(buch_->aufrufe, QStringList({"starten", "kanal:still"}));
  EXPECT_EQ(m->meldungen(),
            QStringList({"APP update tor=offen updater=start", "APP update kanal=still geplant=ja still=ja"}));
  // The updater can withdraw its readiness later, and kannPruefen() follows although the gate
  // stays open.
  buch_->aenderung(false);
  EXPECT_FALSE(m->kannPruefen());
  // A report that arrives after the model is gone is dropped.
  auto aenderung = buch_->aenderung;
  // The copied callback is called after this, so it must not reach into the destroyed model.
  m.reset();
  EXPECT_TRUE(buch_->sperre.isNull());
  aenderung(true);
}

TEST_F(Aktualisierung, EinGewaehlterKanalWirdGespeichertProtokolliertUndNurBeiWechselAngewandt) {
  auto m = modell();
  Signalzaehler spy(m.get(), &Aktualisierungsmodell::kanalGeaendert);
  // fragen is already the channel of a model with nothing stored, so choosing it neither signals,
  // stores nor calls the adapter.
  m->kanalWaehlen(Updatekanal::fragen);
  EXPECT_EQ(spy.count(), 0);
  EXPECT_FALSE(ablage_->contains("update.kanal"));
  EXPECT_TRUE(buch_->aufrufe.isEmpty());
  // Each row differs from the channel before it, which is why three signals are expected at the
  // end.
  const struct {
    Updatekanal kanal;
    const char* zeile;
  } faelle[] = {{Updatekanal::aus, "APP update kanal=aus geplant=nein still=nein"},
                {Updatekanal::still, "APP update kanal=still geplant=ja still=ja"},
                {Updatekanal::fragen, "APP update kanal=fragen geplant=ja still=nein"}};
  for (const auto& f : faelle) {
    m->kanalWaehlen(f.kanal);  // before opening too: the adapter only remembers it
    EXPECT_EQ(m->kanal(), f.kanal);
    EXPECT_EQ(ablage_->value("update.kanal").toString(), rohwert(f.kanal));
    EXPECT_EQ(m->meldungen().last(), f.zeile);
    EXPECT_EQ(buch_->aufrufe.last(), "kanal:" + rohwert(f.kanal));
  }
  EXPECT_EQ(spy.count(), 3);
}

TEST_F(Aktualisierung, JederSitzungswechselWirdEinmalProtokolliert) {
  auto m = modell();
  m->torOeffnen();
  // Taken after opening, so that the lines from torOeffnen() are left out of the comparison.
  const auto von = m->meldungen().size();
  Signalzaehler lage(m.get(), &Aktualisierungsmodell::lageGeaendert);
  for (Z z : {Z::leer, Z::signaling, Z::prueftZugang, Z::verbunden, Z::bildLaeuft, Z::bildLaeuft, Z::getrennt}) {
    m->sitzungslage({z, false});
  }
  // Only two lines for five changes: the lock goes on at signaling and off at getrennt, and the
  // states between them keep it on.
  EXPECT_EQ(ab(*m, von), QStringList({"APP update sperre=an zustand=signaling klingelt=nein",
                                      "APP update sperre=aus zustand=getrennt klingelt=nein"}));
  EXPECT_EQ(lage.count(), 5);  // leer and the second bildLaeuft change nothing
}

// The state stays wartet throughout; only the ringing flag moves the lock, and each flip is logged
// once.
TEST_F(Aktualisierung, EinOffenesKlingelnSperrtEinenWartendenHost) {
  auto m = modell();
  m->torOeffnen();
  m->sitzungslage({Z::wartet, false});
  const auto von = m->meldungen().size();
  EXPECT_TRUE(m->kannPruefen());
  m->sitzungslage({Z::wartet, true});
  EXPECT_FALSE(m->kannPruefen());
  EXPECT_EQ(m->menuetitel(), "Nach Aktualisierungen suchen … (nach der Sitzung)");
  m->sitzungslage({Z::wartet, false});
  EXPECT_EQ(ab(*m, von), QStringList({"APP update sperre=an zustand=wartet klingelt=ja",
                                      "APP update sperre=aus zustand=wartet klingelt=nein"}));
}

// Each row: the channel, whether updates are open, the session state when the user asks, and
// what the model logs and calls then and when the session ends.
TEST_F(Aktualisierung, JetztPruefenWartetWaehrendEinerSitzungUndKommtDanach) {
  const struct {
    const char* name;
    Updatekanal kanal;
    bool offen;
    // What the updater would answer. In the closed rows it is true, yet the model logs
    // updater=false, as the updater is started only when the gate opens.
    bool kannPruefen;
    Z zustand;
    QStringList zeilenJetzt;
    QStringList aufrufeJetzt;
    QStringList zeilenDanach;
    // The catch-up after a session is a background check, not the one started by hand. With the
    // channel off or the gate closed it is dropped, and the line names the reason.
    QStringList aufrufeDanach;
  } faelle[] = {
      {"frei", Updatekanal::fragen, true, true, Z::leer, {"APP update pruefen von-hand"}, {"jetzt"}, {}, {}},
      {"kanal aus, von Hand",
       Updatekanal::aus,
       true,
       true,
       Z::getrennt,
       {"APP update pruefen von-hand"},
       {"jetzt"},
       {},
       {}},
      {"geschlossen",
       Updatekanal::fragen,
       false,
       true,
       Z::leer,
       {"APP update pruefen abgelehnt tor=false updater=false"},
       {},
       {},
       {}},
      {"updater kann nicht",
       Updatekanal::fragen,
       true,
       false,
       Z::leer,
       {"APP update pruefen abgelehnt tor=true updater=false"},
       {},
       {},
       {}},
      {"sitzung, fragen",
       Updatekanal::fragen,
       true,
       true,
       Z::bildLaeuft,
       {"APP update pruefen zurueckgestellt grund=sitzung"},
       {},
       {"APP update sperre=aus zustand=getrennt klingelt=nein", "APP update nachholen art=pruefung kanal=fragen"},
       {"hintergrund"}},
      {"sitzung, still",
       Updatekanal::still,
       true,
       true,
       Z::verbunden,
       {"APP update pruefen zurueckgestellt grund=sitzung"},
       {},
       {"APP update sperre=aus zustand=getrennt klingelt=nein", "APP update nachholen art=pruefung kanal=still"},
       {"hintergrund"}},
      {"sitzung, aus",
       Updatekanal::aus,
       true,
       true,
       Z::signaling,
       {"APP update pruefen zurueckgestellt grund=sitzung"},
       {},
       {"APP update sperre=aus zustand=getrennt klingelt=nein", "APP update nachholen art=keine kanal=aus"},
       {}},
      {"sitzung, geschlossen",
       Updatekanal::fragen,
       false,
       true,
       Z::prueftZugang,
       {"APP update pruefen zurueckgestellt grund=sitzung"},
       {},
       {"APP update sperre=aus zustand=getrennt klingelt=nein", "APP update nachholen art=keine tor=false"},
       {}},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    // A new book per row, set up before modell() hands it to the adapter.
    buch_ = std::make_shared<Randbuch>();
    buch_->kannPruefen = f.kannPruefen;
    auto m = modell(rohwert(f.kanal));
    if (f.offen) m->torOeffnen();
    m->sitzungslage({f.zustand, false});
    // Drops the calls from opening the gate, leaving those made by jetztPruefen().
    buch_->aufrufe.clear();
    auto von = m->meldungen().size();
    m->jetztPruefen();
    EXPECT_EQ(ab(*m, von), f.zeilenJetzt);
    EXPECT_EQ(buch_->aufrufe, f.aufrufeJetzt);
    von = m->meldungen().size();
    buch_->aufrufe.clear();
    m->sitzungslage({Z::getrennt, false});
    // Rows whose state did not lock have no session to end, so their last two columns are not
    // compared.
    if (f.zustand == Z::getrennt || !Sitzungslage{f.zustand, false}.sperrt()) continue;
    EXPECT_EQ(ab(*m, von), f.zeilenDanach);
    EXPECT_EQ(buch_->aufrufe, f.aufrufeDanach);
    // The owed check is settled in every case, even when none was started.
    EXPECT_FALSE(m->nachholenFaellig());
  }
}

TEST_F(Aktualisierung, DieRegelLehntWaehrendEinerSitzungUndGeplantePruefungenOhneKanalAb) {
  // An empty antwort means the step is allowed. A channel that is off stops only planned checks,
  // not those by hand or offers. A session is tested before the channel: the last row has both and
  // answers "sitzung". Only a refusal because of a session leaves something to catch up on.
  const struct {
    Updatekanal kanal;
    Z zustand;
    Schritt schritt;
    bool vonHand;
    std::optional<QString> antwort;
    const char* zeile;  // empty: no line
    bool faellig;
  } faelle[] = {
      {Updatekanal::fragen, Z::leer, Schritt::pruefen, false, std::nullopt, "", false},
      {Updatekanal::aus, Z::leer, Schritt::pruefen, false, "kanal_aus", "APP update pruefen abgelehnt grund=kanal_aus",
       false},
      {Updatekanal::aus, Z::leer, Schritt::pruefen, true, std::nullopt, "", false},
      {Updatekanal::aus, Z::leer, Schritt::anbieten, false, std::nullopt, "", false},
      {Updatekanal::still, Z::bildLaeuft, Schritt::anbieten, false, "sitzung",
       "APP update anbieten zurueckgestellt grund=sitzung zustand=bild_laeuft", true},
      {Updatekanal::fragen, Z::prueftZugang, Schritt::pruefen, true, "sitzung",
       "APP update pruefen zurueckgestellt grund=sitzung zustand=prueft_zugang", true},
      {Updatekanal::aus, Z::verbunden, Schritt::pruefen, false, "sitzung",
       "APP update pruefen zurueckgestellt grund=sitzung zustand=verbunden", true},
  };
  for (const auto& f : faelle) {
    auto m = modell(rohwert(f.kanal));
    m->torOeffnen();
    m->sitzungslage({f.zustand, false});
    const auto von = m->meldungen().size();
    EXPECT_EQ(m->entscheiden(f.schritt, f.vonHand), f.antwort) << f.zeile;
    EXPECT_EQ(ab(*m, von), *f.zeile ? QStringList{f.zeile} : QStringList{});
    EXPECT_EQ(m->nachholenFaellig(), f.faellig) << f.zeile;
  }
}

TEST_F(Aktualisierung, EinZurueckgehaltenerNeustartLaeuftAmSitzungsendeAllein) {
  auto m = modell();
  m->torOeffnen();
  QStringList gelaufen;
  // With no session the model returns false and neither keeps nor runs the callback, so the
  // relaunch stays with the caller.
  EXPECT_FALSE(m->neustartZurueckstellen([&] { gelaufen << "frei"; }));
  m->sitzungslage({Z::verbunden, false});
  m->jetztPruefen();  // an owed check as well
  EXPECT_TRUE(m->neustartZurueckstellen([&] { gelaufen << "erster"; }));
  // A second request replaces the first, so only "zweiter" runs at the end.
  EXPECT_TRUE(m->neustartZurueckstellen([&] { gelaufen << "zweiter"; }));
  EXPECT_EQ(m->meldungen().last(), "APP update neustart zurueckgestellt grund=sitzung zustand=verbunden");
  EXPECT_TRUE(gelaufen.isEmpty());
  buch_->aufrufe.clear();
  const auto von = m->meldungen().size();
  // The end of the session runs the kept relaunch inside this call. It takes precedence over the
  // owed check, which is cleared without being made.
  m->sitzungslage({Z::getrennt, false});
  EXPECT_EQ(gelaufen, QStringList({"zweiter"}));
  EXPECT_EQ(ab(*m, von),
            QStringList({"APP update sperre=aus zustand=getrennt klingelt=nein", "APP update nachholen art=neustart"}));
  EXPECT_TRUE(buch_->aufrufe.isEmpty());  // no check after a relaunch
  EXPECT_FALSE(m->nachholenFaellig());
  EXPECT_FALSE(m->haeltNeustart());
}

TEST_F(Aktualisierung, GefundeneFassungenBehaltenIhreGroesseUndWerdenEinmalProtokolliert) {
  auto m = modell();
  Signalzaehler version(m.get(), &Aktualisierungsmodell::gefundeneVersionGeaendert);
  // Discarding when nothing was found leaves no line.
  m->fundVerworfen("keiner");
  EXPECT_TRUE(m->meldungen().isEmpty());
  m->sitzungslage({Z::bildLaeuft, false});
  // A size of 0 counts as unknown and is logged as "-".
  m->fundGemeldet("1.4.2", 0);
  EXPECT_EQ(m->meldungen().last(), "APP update fund version=1.4.2 sperre=an groesse=-");
  EXPECT_EQ(m->gefundeneGroesse(), std::nullopt);
  const auto zeilen = m->meldungen().size();
  // The same version again only fills in the size: no new line and no version signal. The missing
  // size in the next report does not erase it.
  m->fundGemeldet("1.4.2", 5000000);
  EXPECT_EQ(m->gefundeneGroesse(), 5000000);
  m->fundGemeldet("1.4.2", std::nullopt);
  EXPECT_EQ(m->gefundeneGroesse(), 5000000);
  EXPECT_EQ(m->meldungen().size(), zeilen);
  EXPECT_EQ(m->menuetitel(), "Version 1.4.2 installieren … (nach der Sitzung)");
  m->sitzungslage({Z::leer, false});
  m->fundGemeldet(" 1.5 ", -3);  // a new version drops the old size; the text is logged unchanged
  EXPECT_EQ(m->meldungen().last(), "APP update fund version= 1.5  sperre=aus groesse=-");
  EXPECT_EQ(m->gefundeneGroesse(), std::nullopt);
  m->fundGemeldet("1.6", 7);
  EXPECT_EQ(m->meldungen().last(), "APP update fund version=1.6 sperre=aus groesse=7");
  EXPECT_EQ(m->menuetitel(), "Version 1.6 installieren …");
  m->fundVerworfen("uebersprungen");
  EXPECT_EQ(m->meldungen().last(), "APP update fund weg grund=uebersprungen");
  EXPECT_EQ(m->gefundeneVersion(), std::nullopt);
  EXPECT_EQ(m->gefundeneGroesse(), std::nullopt);
  // One signal each for 1.4.2, 1.5 and 1.6 and one for the discard; repeats with another size add
  // none.
  EXPECT_EQ(version.count(), 4);
}

TEST_F(Aktualisierung, DerStilleAdapterLaesstDasModellNiePruefen) {
  Aktualisierungsmodell m(std::make_unique<StummerRand>(), ablage());
  // The gate does open, as tor=true below shows, but this adapter never reports that it can check,
  // so even a request by hand is refused.
  m.torOeffnen();
  EXPECT_FALSE(m.updaterKannPruefen());
  EXPECT_FALSE(m.kannPruefen());
  m.jetztPruefen();
  EXPECT_EQ(m.meldungen().last(), "APP update pruefen abgelehnt tor=true updater=false");
}

}  // namespace
}  // namespace telvarin::kern
