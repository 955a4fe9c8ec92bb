/*
 * Checks the viewer's password entry, the menu of known devices and the security display through
 * the texts, properties and child widgets they expose. In the capsule tests, input goes through
 * the fields' Qt signals or clicks on the two kind buttons. The result is then read back from the
 * model, which holds the kind and the secret, and from the capsule, which has to agree with it.
 * The menu reports choices through callbacks handed to its constructor, and the security field is
 * drawn from an optional set of values, where none means nothing has been reported yet.
 */
#include "sitzung/sicherheitsfeld.hpp"
#include "viewer/geraetemenue.hpp"
#include "viewer/passwortkapsel.hpp"

#include "viewer_umgebung.hpp"

#include <QLabel>
#include <QMenu>
#include <QToolButton>

using namespace telvarin::ansichten;
using namespace telvarin::kern;
using namespace viewertest;
using namespace std::chrono_literals;

namespace {

// The active tile is the next one to fill, counted from 0: "Ab3" fills tiles 0 to 2, so tile 3 is
// active. Without focus, or once all eight are filled, there is none. When read aloud, letters get
// "groß" or "klein" in front, since the case matters in a password, while digits and signs stand
// alone. Only static functions are called here, so no widget is built.
TEST(Kachelfeld, KachelnAktiveKachelUndGesprochenerWert) {
  struct Fall {
    const char* geheimnis;
    bool fokus;
    int aktiv;  // -1: none
    const char* vorgelesen;
  } faelle[] = {
      {"", true, 0, "leer"},
      {"", false, -1, "leer"},
      {"Ab3", true, 3, "groß A klein b 3"},
      {"ABCDefgh", true, -1, "groß A groß B groß C groß D klein e klein f klein g klein h"},
      {"ä+", true, 2, "klein ä +"},
  };
  for (const Fall& f : faelle) {
    const QString g = QString::fromUtf8(f.geheimnis);
    const auto aktiv = Kachelfeld::aktiveKachel(g, f.fokus);
    // An empty optional becomes -1, which cannot be mistaken for a tile number.
    EXPECT_EQ(aktiv.value_or(-1), f.aktiv) << f.geheimnis;
    EXPECT_EQ(Kachelfeld::vorgelesen(g), QString::fromUtf8(f.vorgelesen)) << f.geheimnis;
  }
  // Tiles hold user-perceived characters: a letter with a combining mark is one tile.
  const auto kacheln = Kachelfeld::kachelzeichen(QStringLiteral("e\u0301xyz"));
  EXPECT_EQ(kacheln[0], QStringLiteral("e\u0301"));
  EXPECT_EQ(kacheln[1], QStringLiteral("x"));
  // The text has five code units but makes four tiles, 0 to 3, so index 4 is the first unfilled
  // one. It must still be readable and give an empty string.
  EXPECT_EQ(kacheln[4], QString());
}

// The capsule's submit callback captures this fixture and counts in abgeschickt, so a test can
// tell how often a password was sent off.
class KapselTest : public ViewerTest {
 protected:
  int abgeschickt = 0;
  std::unique_ptr<PasswortKapsel> kapsel;
  // The base set-up has to run first, because the capsule is built on *modell.
  void SetUp() override {
    ViewerTest::SetUp();
    kapsel = std::make_unique<PasswortKapsel>(*modell, [this] { ++abgeschickt; });
  }
  // The capsule works on the model, so it is destroyed here, while the fixture and its members
  // still exist.
  void TearDown() override { kapsel.reset(); }
  QToolButton* segment(const char* name) { return kind<QToolButton>(kapsel.get(), QString::fromLatin1(name)); }
  // The key symbol is compared by the name kept in the label's dynamic property, as the drawn
  // picture could not be checked that way.
  QString schluessel() {
    return kind<QLabel>(kapsel.get(), QStringLiteral("schluessel"))->property("symbol").toString();
  }
};

// Separators go first and the cut to eight comes after: "ABCD-EFGH-JK" becomes ABCDEFGHJK and then
// ABCDEFGH. Cutting first would leave "ABCD-EFG" and lose a letter. The en dash, the line break
// and the zero-width space of a pasted code are dropped too. Case is kept, and look-alikes such as
// 0, I, l and 1 are not swapped for each other.
TEST_F(KapselTest, SitzungspasswortWirdBereinigtUndAufAchtZeichenGekuerzt) {
  modell->zugangsartWaehlen(Zugangsart::einmalcode);
  struct Fall {
    const char* getippt;
    const char* gespeichert;
  } faelle[] = {
      {"abCD efgh", "abCDefgh"},
      {"ab-cd–ef\n\u200Bgh", "abcdefgh"},
      {"ABCD-EFGH-JK", "ABCDEFGH"},
      {"0Il1", "0Il1"},
  };
  for (const Fall& f : faelle) {
    kapsel->sitzungsfeld()->setText(QString::fromUtf8(f.getippt));
    // setText() does not emit textEdited, which Qt reserves for edits by the user, so the test
    // emits it itself to play the typing.
    emit kapsel->sitzungsfeld()->textEdited(kapsel->sitzungsfeld()->text());
    EXPECT_EQ(modell->zugangsteil().geheimnis(), QString::fromUtf8(f.gespeichert)) << f.getippt;
    // The cleaned text is written back into the field, so the user sees exactly what the model
    // holds.
    EXPECT_EQ(kapsel->sitzungsfeld()->text(), modell->zugangsteil().geheimnis());
    EXPECT_EQ(kapsel->sitzungsfeld()->accessibleDescription(),
              Kachelfeld::vorgelesen(modell->zugangsteil().geheimnis()));
  }
  // A ninth character leaves the secret as it was.
  kapsel->sitzungsfeld()->setText(QStringLiteral("ABCDEFGHX"));
  emit kapsel->sitzungsfeld()->textEdited(QStringLiteral("ABCDEFGHX"));
  EXPECT_EQ(modell->zugangsteil().geheimnis(), QStringLiteral("ABCDEFGH"));
}

// Spaces and hyphens may belong to a password somebody chose, so nothing is removed here, not even
// at the ends. The cleaning is for the session password alone.
TEST_F(KapselTest, FestesPasswortWirdWieGetipptGespeichert) {
  modell->zugangsartWaehlen(Zugangsart::festesPasswort);
  kapsel->festesFeld()->setText(QStringLiteral(" ein - Passwort "));
  emit kapsel->festesFeld()->textEdited(kapsel->festesFeld()->text());
  EXPECT_EQ(modell->zugangsteil().geheimnis(), QStringLiteral(" ein - Passwort "));
  EXPECT_EQ(kapsel->festesFeld()->echoMode(), QLineEdit::Password);
  // Return in either field ends in the same callback, hence the count of 2. The signals are
  // emitted directly, so it does not matter which field is showing.
  emit kapsel->festesFeld()->returnPressed();
  emit kapsel->sitzungsfeld()->returnPressed();
  EXPECT_EQ(abgeschickt, 2);
}

TEST_F(KapselTest, DasFestePasswortfeldZeichnetKeinenKastenUndZeigtLangePasswoerterGanz) {
  modell->zugangsartWaehlen(Zugangsart::festesPasswort);
  kapsel->festesFeld()->setText(QString(14, u'x'));
  kapsel->resize(820, kapsel->sizeHint().height());
  kapsel->show();
  // Layout and painting must have settled before the picture is taken and positions are measured.
  QCoreApplication::processEvents();
  const QImage bild = kapsel->grab().toImage();
  QLineEdit* feld = kapsel->festesFeld();
  // The field's rectangle is mapped into the capsule's coordinates, because the picture is of the
  // whole capsule. Widget positions serve as pixel positions below, which holds at a device pixel
  // ratio of 1.
  const QRect ort(feld->mapTo(kapsel.get(), QPoint()), feld->size());
  // The field's empty end shows the capsule's own fill, as the gap beside the key symbol does.
  const QLabel* symbol = kind<QLabel>(kapsel.get(), QStringLiteral("schluessel"));
  const QPoint leer(ort.right() - 2, ort.center().y());
  const QPoint daneben(symbol->mapTo(kapsel.get(), QPoint(1, symbol->height() / 2)));
  EXPECT_EQ(bild.pixelColor(leer).rgb(), bild.pixelColor(daneben).rgb());
  // Fourteen characters fit without scrolling the first one away.
  EXPECT_GE(feld->width(), QFontMetrics(feld->font()).horizontalAdvance(QString(14, QChar(0x25cf))));
}

TEST_F(KapselTest, ArtwahlRuftDasModellNurFuerDieAndereArt) {
  modell->zugangsartWaehlen(Zugangsart::festesPasswort);
  const QString gewaehlt = QStringLiteral("APP zugangsart gewaehlt art=einmalcode");
  segment("zugangSitzung")->click();
  EXPECT_EQ(modell->zugangsteil().zugangsart(), Zugangsart::einmalcode);
  EXPECT_EQ(wieOft(gewaehlt), 1);
  EXPECT_EQ(schluessel(), QStringLiteral("key.horizontal.fill"));
  EXPECT_TRUE(segment("zugangSitzung")->property("gewaehlt").toBool());
  EXPECT_FALSE(segment("zugangFest")->property("gewaehlt").toBool());
  // A click on the kind already chosen must not reach the model again: the count of log lines
  // stays at 1.
  segment("zugangSitzung")->click();
  EXPECT_EQ(wieOft(gewaehlt), 1);
  segment("zugangFest")->click();
  EXPECT_EQ(modell->zugangsteil().zugangsart(), Zugangsart::festesPasswort);
  EXPECT_EQ(schluessel(), QStringLiteral("key.horizontal"));
  EXPECT_EQ(segment("zugangFest")->toolTip(),
            QStringLiteral("Das dauerhafte Passwort der Gegenstelle. Es lässt sich im Schlüsselbund merken."));
  EXPECT_EQ(segment("zugangSitzung")->accessibleName(), QStringLiteral("Passwort dieser Sitzung"));
}

TEST_F(KapselTest, ArtwechselSetztDenFokusInDieNeueEingabe) {
  modell->zugangsartWaehlen(Zugangsart::festesPasswort);
  kapsel->show();
  kapsel->activateWindow();
  // A widget only has the focus while its window is active, so the checks below mean nothing
  // before this. Activation arrives through the event loop, hence the wait.
  ASSERT_TRUE(laufenBis([&] { return kapsel->isActiveWindow(); }, 2s));
  segment("zugangSitzung")->click();
  EXPECT_TRUE(laufenBis([&] { return kapsel->sitzungsfeld()->hasFocus(); }, 2s));
  // Tile 0 is active only if the field has the focus and the secret is empty.
  EXPECT_EQ(Kachelfeld::aktiveKachel(modell->zugangsteil().geheimnis(), kapsel->sitzungsfeld()->hasFocus()), 0);
  segment("zugangFest")->click();
  EXPECT_TRUE(laufenBis([&] { return kapsel->festesFeld()->hasFocus(); }, 2s));
  EXPECT_TRUE(kapsel->findChild<QWidget*>(QStringLiteral("fokusring"))->isVisible());
}

TEST_F(KapselTest, SchreibmarkeBlinktAufDerAktivenKachelAusserBeiReduzierterBewegung) {
  modell->zugangsartWaehlen(Zugangsart::einmalcode);
  kapsel->show();
  kapsel->activateWindow();
  kapsel->fokussieren();
  ASSERT_TRUE(laufenBis([&] { return kapsel->sitzungsfeld()->hasFocus(); }, 2s));
  // The caret begins fully visible, and the next line waits until it has faded at least once.
  EXPECT_FALSE(kapsel->sitzungsfeld()->markeBlass());
  EXPECT_TRUE(laufenBis([&] { return kapsel->sitzungsfeld()->markeBlass(); }, 2s));
  // Typing moves the caret: it starts fully visible on the next tile.
  kapsel->sitzungsfeld()->setText(QStringLiteral("AB"));
  EXPECT_FALSE(kapsel->sitzungsfeld()->markeBlass());

  // The property sits on the application object, so it reaches beyond this capsule. It has to be
  // cleared at the end, or later tests in the same process would run with reduced motion. The
  // check before that is an EXPECT, so a failure still gets to the clearing.
  qApp->setProperty("wenigerBewegung", true);
  kapsel->sitzungsfeld()->setText(QStringLiteral("ABC"));
  laufenFuer(700ms);
  EXPECT_FALSE(kapsel->sitzungsfeld()->markeBlass());
  // An invalid QVariant removes a dynamic property altogether.
  qApp->setProperty("wenigerBewegung", QVariant());
}

TEST_F(KapselTest, BeideArtenZeigenSchildUndMaskiertesFeld) {
  // Only the model can choose "beides" for a viewer; the capsule still shows it sensibly.
  modell->zugangsartWaehlen(Zugangsart::beides);
  // Neither button stands for both kinds, so neither is marked, and the masked field takes the
  // input.
  EXPECT_EQ(schluessel(), QStringLiteral("lock.shield"));
  EXPECT_FALSE(segment("zugangFest")->property("gewaehlt").toBool());
  EXPECT_FALSE(segment("zugangSitzung")->property("gewaehlt").toBool());
  EXPECT_TRUE(sichtbar(kapsel->festesFeld()));
  EXPECT_FALSE(sichtbar(kapsel->sitzungsfeld()));
}

// Builds a device entry whose last connection lies vor seconds before now. Without vor the time
// stays unset, which the menu words as "noch nie verbunden".
Geraeteeintrag eintrag(const char* ziel, const char* name, Sitzungsrolle rolle, std::optional<std::int64_t> vor = {}) {
  Geraeteeintrag e;
  e.zielId = QString::fromLatin1(ziel);
  e.name = QString::fromUtf8(name);
  e.rolle = rolle;
  if (vor) {
    e.zuletztVerbunden = std::chrono::time_point_cast<std::chrono::seconds>(std::chrono::system_clock::now()) -
                         std::chrono::seconds(*vor);
  }
  return e;
}

TEST(GeraeteMenueTest, LeereListeBietetNurEineNeueGegenstelle) {
  // Qt cannot build a widget without an application object, and a plain TEST has no fixture to
  // provide one.
  qtAnwendung();
  int neu = 0;
  GeraeteMenue menue(
      {}, {}, [](const Geraeteeintrag&) { FAIL(); }, [](const Geraeteeintrag&) { FAIL(); }, [&] { ++neu; });
  QStringList texte;
  // A separator is written as "-", so the order of the whole menu can be compared as one list.
  for (QAction* a : menue.liste()->actions()) texte << (a->isSeparator() ? QStringLiteral("-") : a->text());
  EXPECT_EQ(texte, (QStringList{QStringLiteral("Noch keine Gegenstelle"), QStringLiteral("-"),
                                QStringLiteral("Neue Gegenstelle …")}));
  menue.liste()->actions().back()->trigger();
  EXPECT_EQ(neu, 1);
  EXPECT_EQ(menue.objectName(), QStringLiteral("geraetemenue"));
  EXPECT_EQ(menue.toolTip(), QStringLiteral("Bekannte Gegenstellen — Name, Rolle und wann zuletzt verbunden wurde."));
}

TEST(GeraeteMenueTest, EintraegeZeigenNameRolleUndDatumUndRufenIhreAktionen) {
  qtAnwendung();
  std::vector<QString> gewaehlt, entfernt;
  // The first entry has a name and a time 60 seconds back, the second has neither and is the
  // current target. A missing name is replaced by the number in groups of three: 222222222 becomes
  // "222 222 222".
  GeraeteMenue menue(
      {eintrag("111111111", "Werkstatt", Sitzungsrolle::host, 60), eintrag("222222222", "", Sitzungsrolle::viewer)},
      QStringLiteral("222222222"), [&](const Geraeteeintrag& e) { gewaehlt.push_back(e.zielId); },
      [&](const Geraeteeintrag& e) { entfernt.push_back(e.zielId); }, [] { FAIL(); });
  auto* erst = kind<QAction>(menue.liste(), QStringLiteral("geraet.111111111"));
  auto* zweit = kind<QAction>(menue.liste(), QStringLiteral("geraet.222222222"));
  EXPECT_EQ(erst->text(), QStringLiteral("Werkstatt   gibt her · vor 1 Minute"));
  EXPECT_EQ(erst->property("symbol").toString(), QStringLiteral("laptopcomputer"));
  EXPECT_FALSE(erst->icon().isNull());
  EXPECT_EQ(zweit->text(), QStringLiteral("222 222 222   sieht zu · noch nie verbunden"));
  // The current target's symbol is the check mark, drawn as its picture.
  EXPECT_EQ(zweit->property("symbol").toString(), QStringLiteral("checkmark"));
  EXPECT_FALSE(zweit->icon().isNull());
  EXPECT_EQ(zweit->property("vorgelesen").toString(), QStringLiteral("222 222 222, sieht zu, noch nie verbunden"));
  zweit->trigger();
  EXPECT_EQ(gewaehlt, std::vector<QString>{QStringLiteral("222222222")});

  auto* weg = kind<QMenu>(menue.liste(), QStringLiteral("geraetEntfernen"));
  EXPECT_EQ(weg->title(), QStringLiteral("Aus der Liste entfernen"));
  EXPECT_EQ(kind<QAction>(weg, QStringLiteral("entfernen.222222222"))->text(), QStringLiteral("222 222 222"));
  kind<QAction>(weg, QStringLiteral("entfernen.111111111"))->trigger();
  EXPECT_EQ(entfernt, std::vector<QString>{QStringLiteral("111111111")});
  EXPECT_EQ(weg->actions().back()->text(), QStringLiteral("Das Passwort bleibt im Schlüsselbund."));
  // Still one choice, made by the trigger further up: removing an entry does not also select it.
  EXPECT_EQ(gewaehlt.size(), 1u);
}

TEST(GeraeteMenueTest, DatumswoerterNennenDenAbstandZurueck) {
  const QDateTime jetzt = QDateTime::currentDateTime();
  // Counted back from the same "now" the words are made for (a second passing in between once
  // turned three days into "vorgestern").
  const auto vor = [&](std::int64_t sekunden) {
    auto e = eintrag("1", "", Sitzungsrolle::viewer);
    // Both sides count whole seconds since the Unix epoch. toSecsSinceEpoch() drops the
    // milliseconds, so even vor(0) never lies after jetzt.
    e.zuletztVerbunden = std::chrono::sys_seconds(std::chrono::seconds(jetzt.toSecsSinceEpoch() - sekunden));
    return e;
  };
  EXPECT_EQ(GeraeteMenue::datumswort(vor(0), jetzt), QStringLiteral("jetzt"));
  EXPECT_EQ(GeraeteMenue::datumswort(vor(3 * 86400), jetzt), QStringLiteral("vor 3 Tagen"));
  EXPECT_EQ(GeraeteMenue::zusatz(eintrag("1", "", Sitzungsrolle::host), jetzt),
            QStringLiteral("gibt her · noch nie verbunden"));
}

// Only the recognition differs between the cases, so any change in symbol or wording comes from it
// alone.
Sicherheitsangaben angaben(Wiedererkennung w) {
  return {
      QStringLiteral("123456"),
      QStringLiteral("25:D2:31:2F:92:1C:0D:19:7A:90:29:4E:05:99:C6:42:B2:AB:34:A3:16:18:F0:14:9C:20:07:7E:20:69:0A:CC"),
      w};
}

TEST(SicherheitsFeldTest, SymbolWortUndCodeFuerJedenZustand) {
  struct Fall {
    std::optional<Sicherheitsangaben> a;
    const char* symbol;
    const char* wort;
    const char* code;
  } faelle[] = {
      {std::nullopt, "shield", "noch nichts gemeldet", "—"},
      {angaben(Wiedererkennung::neu), "lock.shield", "neue Gegenstelle", "123 456"},
      {angaben(Wiedererkennung::bekannt), "lock.shield.fill", "bekannte Gegenstelle", "123 456"},
      {angaben(Wiedererkennung::geaendert), "exclamationmark.shield.fill", "Fingerprint hat sich geändert", "123 456"},
  };
  qtAnwendung();
  for (const Fall& f : faelle) {
    EXPECT_EQ(SicherheitsFeld::symbolname(f.a), QString::fromUtf8(f.symbol));
    EXPECT_EQ(SicherheitsFeld::statuswort(f.a), QString::fromUtf8(f.wort));
    SicherheitsFeld voll(f.a, false);
    EXPECT_EQ(kind<QLabel>(&voll, QStringLiteral("kurzcode"))->text(), QString::fromUtf8(f.code));
    EXPECT_EQ(kind<QLabel>(&voll, QStringLiteral("status"))->text(), QString::fromUtf8(f.wort));
    EXPECT_EQ(sichtbar(kind<QLabel>(&voll, QStringLiteral("fingerprint"))), f.a.has_value());
    // The optional is tested before it is read, as the first case holds none. Only a changed
    // fingerprint brings up the notice; a new peer does not.
    const bool warnt = f.a && f.a->wiedererkennung == Wiedererkennung::geaendert;
    EXPECT_EQ(sichtbar(kind<QWidget>(&voll, QStringLiteral("fingerprintHinweis"))), warnt);
  }
}

TEST(SicherheitsFeldTest, KurzformTraegtDenRohenCodeUndDenVollenFingerabdruck) {
  qtAnwendung();
  SicherheitsFeld leer(std::nullopt, true);
  EXPECT_EQ(leer.objectName(), QStringLiteral("sicherheit"));
  EXPECT_EQ(leer.toolTip(), QStringLiteral("Noch kein Kurzcode gemeldet"));
  EXPECT_EQ(kind<QLabel>(&leer, QStringLiteral("kurzcode"))->accessibleName(),
            QStringLiteral("Sicherheit, Kurzcode noch keiner"));
  const auto a = angaben(Wiedererkennung::geaendert);
  // The same widget is filled afterwards, so code, spoken name and tooltip must all follow the new
  // values.
  leer.setzeAngaben(a);
  EXPECT_EQ(kind<QLabel>(&leer, QStringLiteral("kurzcode"))->text(), QStringLiteral("123 456"));
  // The label shows the code in two groups for the eye, while the accessible name carries it
  // without the space.
  EXPECT_EQ(kind<QLabel>(&leer, QStringLiteral("kurzcode"))->accessibleName(),
            QStringLiteral("Sicherheit, Kurzcode 123456"));
  EXPECT_EQ(leer.toolTip(), QStringLiteral("Fingerprint der Gegenstelle ") + a.fingerprint +
                                QStringLiteral("\nFingerprint hat sich geändert"));

  SicherheitsFeld voll(a, false);
  auto* fp = kind<QLabel>(&voll, QStringLiteral("fingerprint"));
  // Of the 32 byte pairs the label keeps the first four and the last four. The tooltip holds them
  // all, so a full comparison stays possible.
  EXPECT_EQ(fp->text(), QStringLiteral("Fingerprint der Gegenstelle 25:D2:31:2F … 20:69:0A:CC"));
  EXPECT_EQ(fp->toolTip(), a.fingerprint);
}

}  // namespace
