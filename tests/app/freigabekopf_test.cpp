/*
 * Checks the strip that shows this machine's number and the field for its description. mitKopf()
 * has the base fixture build a model for a given id, then puts a fresh head on it, run by the
 * hand-driven clock wecker. The tests click or send key events and read the outcome back from the
 * widgets, the clipboard, the model and the settings store. The card test at the end needs no
 * model and stands alone.
 */
#include "host/freigabekopf.hpp"
#include "host/kapseln.hpp"

#include "hostbuehne.hpp"

#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QKeyEvent>

using namespace telvarin::ansichten;
using namespace std::chrono_literals;

namespace {

// The key code is 0 and the character travels as the event's text, which is what a line edit
// inserts. sendEvent delivers at once, so the effect can be checked as soon as this returns.
void tippen(QWidget& w, const QString& text) {
  for (const QChar c : text) {
    QKeyEvent ab(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
    QCoreApplication::sendEvent(&w, &ab);
  }
}

// The event carries no text, so it suits keys that act by their code, such as Return.
void taste(QWidget& w, int key) {
  QKeyEvent ab(QEvent::KeyPress, key, Qt::NoModifier);
  QCoreApplication::sendEvent(&w, &ab);
}

class KopfTest : public HostBuehne {
 protected:
  std::unique_ptr<FreigabeKopf> kopf;
  void mitKopf(const QString& id = QStringLiteral("123456789")) {
    // The old head was built on the old model, so it goes before bauen() sets up the next one.
    kopf.reset();
    bauen(std::make_unique<Handkern>(), telvarin::kern::Zugangsart::einmalcode, id);
    kopf = std::make_unique<FreigabeKopf>(*modell, nullptr, wecker);
    kopf->resize(480, 120);
    kopf->show();
  }
  QLineEdit& name() { return kind<QLineEdit>(*kopf, QStringLiteral("geraeteName")); }
};

TEST_F(KopfTest, ZeigtSprichtUndKopiertDieNummerGruppiert) {
  struct Fall {
    const char* id;
    const char* gezeigt;
  };
  // Nine digits are grouped; eight digits or a letter leave the id as it is.
  for (const Fall& f :
       {Fall{"123456789", "123 456 789"}, Fall{"12345678", "12345678"}, Fall{"12345678a", "12345678a"}}) {
    SCOPED_TRACE(f.id);
    mitKopf(QString::fromUtf8(f.id));
    // A different text goes in first, so the later check passes only if the click really wrote to
    // the clipboard.
    QGuiApplication::clipboard()->setText(QStringLiteral("vorher"));
    const auto& nummer = kind<QLabel>(*kopf, QStringLiteral("eigeneNummer"));
    EXPECT_EQ(nummer.text(), QString::fromUtf8(f.gezeigt));
    kind<Kapselknopf>(*kopf, QStringLiteral("nummerKopieren")).click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf8(f.gezeigt));
  }
  mitKopf();
  // The accessible name separates all digits, so that a screen reader speaks them singly and not
  // as one large number.
  EXPECT_EQ(kind<QLabel>(*kopf, QStringLiteral("eigeneNummer")).accessibleName(),
            QStringLiteral("Meine Nummer, PC: 1 2 3 4 5 6 7 8 9"));
}

TEST_F(KopfTest, HakenZaehltVomErstenDruckNichtVomLetzten) {
  mitKopf();
  auto& knopf = kind<Kapselknopf>(*kopf, QStringLiteral("nummerKopieren"));
  EXPECT_EQ(knopf.symbol(), QStringLiteral("doc.on.doc"));
  EXPECT_FALSE(knopf.toenung());
  knopf.click();
  EXPECT_TRUE(kopf->kopiert());
  EXPECT_EQ(knopf.symbol(), QStringLiteral("checkmark"));
  EXPECT_TRUE(knopf.toenung());
  // The second click comes at 1000 ms. The tick still stands at 1499 ms and is gone at 1500 ms;
  // had that click restarted the time, it would last until 2500 ms.
  wecker->vorruecken(1000ms);
  knopf.click();
  wecker->vorruecken(499ms);
  EXPECT_TRUE(kopf->kopiert());
  wecker->vorruecken(1ms);
  EXPECT_FALSE(kopf->kopiert());
  EXPECT_EQ(knopf.symbol(), QStringLiteral("doc.on.doc"));
}

TEST_F(KopfTest, BeschreibungGehtSofortInsModellUndWirdBeiEingabeFokusverlustUndVerbergenZugeschnittenGespeichert) {
  mitKopf();
  EXPECT_EQ(name().text(), QStringLiteral("Pruefstand"));
  EXPECT_EQ(name().placeholderText(), QStringLiteral("Beschreibung dieses Rechners"));

  const auto gespeichert = [&] { return ablage->value(QStringLiteral("geraet.name")).toString(); };
  // With everything selected, the typed text replaces "Pruefstand" instead of being added to it.
  name().selectAll();
  tippen(name(), QStringLiteral(" Buero "));
  EXPECT_EQ(modell->zugangsteil().geraeteName(), QStringLiteral(" Buero "));
  EXPECT_NE(gespeichert(), QStringLiteral("Buero"));
  taste(name(), Qt::Key_Return);
  EXPECT_EQ(gespeichert(), QStringLiteral("Buero"));
  // The field and the model keep the blanks.
  EXPECT_EQ(name().text(), QStringLiteral(" Buero "));

  // The field now holds " Buero 2". Trimming takes the outer blank and leaves the inner one, hence
  // "Buero 2".
  tippen(name(), QStringLiteral("2"));
  QFocusEvent weg(QEvent::FocusOut, Qt::OtherFocusReason);
  QCoreApplication::sendEvent(&name(), &weg);
  EXPECT_EQ(gespeichert(), QStringLiteral("Buero 2"));

  tippen(name(), QStringLiteral("3"));
  kopf->hide();
  EXPECT_EQ(gespeichert(), QStringLiteral("Buero 23"));

  // A change from elsewhere reaches the field.
  modell->zugangsteil().setzeGeraeteName(QStringLiteral("Labor"));
  EXPECT_EQ(name().text(), QStringLiteral("Labor"));
}

TEST_F(KopfTest, DieBeschreibungLiegtOhneEigenenKastenAufDemFenstergrund) {
  mitKopf();
  QWidget grund;
  grund.setAutoFillBackground(true);
  QPalette p = grund.palette();
  p.setColor(QPalette::Window, QColor(0x1b, 0x2a, 0x44));  // a night sky
  grund.setPalette(p);
  kopf->setParent(&grund);
  grund.resize(480, 120);
  kopf->resize(480, 120);
  grund.show();
  QCoreApplication::processEvents();
  const QImage bild = grund.grab().toImage();
  // A point inside the field right of its text, where the field draws nothing but its ground.
  const QRect feld = name().geometry().translated(name().parentWidget()->mapTo(&grund, QPoint()));
  // QRect::right() is the last column inside the rectangle, so the point lies two pixels further
  // in.
  const QPoint punkt(feld.right() - 2, feld.center().y());
  EXPECT_EQ(bild.pixelColor(punkt).rgb(), QColor(0x1b, 0x2a, 0x44).rgb()) << punkt.x() << "," << punkt.y();
  // The head belongs to the fixture's unique_ptr. Left as a child, it would be deleted by grund as
  // well.
  kopf->setParent(nullptr);
}

TEST(FreigabeKarteAnsicht, BehaeltIhreTexteUndBrichtDenSatzUm) {
  qtAnwendung();
  auto* knopf = new QWidget;
  FreigabeKarte karte(Qt::green, QStringLiteral("Titel"), QStringLiteral("Satz"), new QWidget, knopf);
  EXPECT_EQ(karte.titel(), QStringLiteral("Titel"));
  karte.setzeSatz(QStringLiteral("Neuer Satz"));
  EXPECT_EQ(karte.satz(), QStringLiteral("Neuer Satz"));
  EXPECT_TRUE(karte.findChild<QLabel*>(QStringLiteral("karteSatz"))->wordWrap());
  // The button was created without a parent; the card adopts it and so deletes it with itself.
  EXPECT_EQ(knopf->parent(), &karte);
}

}  // namespace
