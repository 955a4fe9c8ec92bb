/*
 * Builds the start screen and keeps its texts in step with the session model. The constructor lays
 * out heading, cards, own number and footer from top to bottom, and leaves the changing texts
 * empty. One refresh method fills them all; it runs at the end of construction, on each connected
 * model signal and when a dynamic property of the screen changes. Clicks go the other way: a card
 * only tells the model which role was chosen.
 */
#include "shell/tueransicht.hpp"

#include "gestaltung/farbwelt.hpp"
#include "gestaltung/fusszeilenrand.hpp"
#include "gestaltung/kappzeile.hpp"
#include "gestaltung/mindestgroesse.hpp"
#include "gestaltung/rahmenflaeche.hpp"
#include "gestaltung/schrift.hpp"
#include "gestaltung/symbole.hpp"
#include "kern/fassung.hpp"
#include "kern/kennungen.hpp"
#include "kern/sitzungsmodell.hpp"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace telvarin::ansichten {

using kern::Sitzungszustand;
using kern::Schriftmass::mass;

namespace {

// Where the card's shadow (radius 11, offset 5 downwards) is drawn around its surface.
const QMargins schattenrand(6, 2, 6, 12);

}  // namespace

QString zustandssymbol(Sitzungszustand zustand) {
  // No default branch, so compilers can warn when a new state lacks a symbol. The three states
  // before a connection share one; a value outside the enumeration falls through to the empty
  // name.
  switch (zustand) {
    case Sitzungszustand::leer: return QStringLiteral("circle.dashed");
    case Sitzungszustand::signaling:
    case Sitzungszustand::wartet:
    case Sitzungszustand::prueftZugang: return QStringLiteral("antenna.radiowaves.left.and.right");
    case Sitzungszustand::verbunden: return QStringLiteral("checkmark.circle");
    case Sitzungszustand::bildLaeuft: return QStringLiteral("display");
    case Sitzungszustand::getrennt: return QStringLiteral("bolt.horizontal.circle");
    case Sitzungszustand::abgewiesen: return QStringLiteral("hand.raised");
    case Sitzungszustand::gesperrt: return QStringLiteral("lock");
  }
  return {};
}

Tuerkarte::Tuerkarte(const QString& symbol, const QString& titel, const QString& text, bool hervorgehoben,
                     QWidget* eltern)
    : QAbstractButton(eltern), hervorgehoben_(hervorgehoben) {
  setCursor(Qt::PointingHandCursor);
  // The button has no text of its own, so its name is put together from both labels: "Title" and
  // "Text" read as "Title. Text".
  setAccessibleName(titel + QStringLiteral(". ") + text);
  // Padding and shadow room add up to margins of 21 left and right, 16 at the top and 28 at the
  // bottom. paintEvent takes off the same shadow room, so the two must change together.
  auto* spalte = new QVBoxLayout(this);
  // The surface leaves room around it for its shadow.
  spalte->setContentsMargins(15 + schattenrand.left(), 14 + schattenrand.top(), 15 + schattenrand.right(),
                             16 + schattenrand.bottom());
  spalte->setSpacing(0);
  auto* bild = symbolLabel(symbol, 24, this);
  // Scaled like the font, so the symbol row grows with the font factor.
  bild->setFixedHeight(static_cast<int>(mass(28)));
  textfarbe(bild, hervorgehoben ? Farbwelt::blau() : Farbwelt::zweitrangig());
  spalte->addWidget(bild);
  spalte->addSpacing(13);
  auto* titelLabel = new QLabel(titel, this);
  titelLabel->setWordWrap(true);
  schriftSetzen(titelLabel, 14.5, QFont::DemiBold);
  textfarbe(titelLabel, Farbwelt::tinte());
  spalte->addWidget(titelLabel);
  spalte->addSpacing(3);
  auto* textLabel = new QLabel(text, this);
  textLabel->setWordWrap(true);
  schriftSetzen(textLabel, 12);
  textfarbe(textLabel, Farbwelt::zweitrangig());
  spalte->addWidget(textLabel);
  spalte->addSpacing(12);
  auto* pfeil = symbolLabel(QStringLiteral("arrow.right"), 12, this);
  textfarbe(pfeil, Farbwelt::zweitrangig());
  spalte->addWidget(pfeil, 0, Qt::AlignRight);
  // Mouse events go straight through the labels to the card, so that it reacts over its whole
  // area. This has to follow the last label, since only children that exist by now are found.
  for (QLabel* l : findChildren<QLabel*>()) l->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void Tuerkarte::paintEvent(QPaintEvent*) {
  QPainter maler(this);
  QPainterPath form;
  // The surface is the card without its shadow room: a card of 200 × 150 draws a surface of 188 ×
  // 136 at (6, 2). The shadow needs that margin because a widget cannot paint outside itself.
  form.addRoundedRect(QRectF(rect().marginsRemoved(schattenrand)), 12, 12);
  zeichnen(maler, form, kartenrahmen(hervorgehoben_), Farbwelt::erscheinung(this));
}

namespace {

// The footer ground with the brand band over its top edge.
class Fussgrund final : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter maler(this);
    // The colour is resolved at each painting, so a changed appearance shows with the next
    // repaint.
    maler.fillRect(rect(), Farbwelt::farbe(Farbwelt::fussgrund(), Farbwelt::erscheinung(this)));
  }
};

}  // namespace

TuerAnsicht::TuerAnsicht(kern::Sitzungsmodell& modell, QWidget* eltern) : QWidget(eltern), modell_(modell) {
  setObjectName(QStringLiteral("TuerAnsicht"));
  auto* aussen = new QVBoxLayout(this);
  aussen->setContentsMargins(0, 0, 0, 0);
  aussen->setSpacing(0);

  auto* inhalt = new QVBoxLayout;
  inhalt->setContentsMargins(30, 26, 30, 0);
  inhalt->setSpacing(0);
  // Together with the stretch after the number, this keeps the content vertically centred when the
  // window is taller than needed.
  inhalt->addStretch(1);
  // Without an application icon the gap below it is left out as well.
  if (const QIcon icon = QApplication::windowIcon(); !icon.isNull()) {
    auto* bild = new QLabel(this);
    bild->setPixmap(icon.pixmap(128, 128));
    inhalt->addWidget(bild, 0, Qt::AlignHCenter);
    inhalt->addSpacing(20);
  }
  auto* titel = new QLabel(QStringLiteral("Was möchtest Du tun?"), this);
  schriftSetzen(titel, 19, QFont::DemiBold);
  textfarbe(titel, Farbwelt::tinte());
  inhalt->addWidget(titel, 0, Qt::AlignHCenter);
  inhalt->addSpacing(4);
  auto* zeile = new QLabel(
      QStringLiteral("Der Umschalter steht danach oben im Fenster — die Rolle lässt sich jederzeit drehen."), this);
  zeile->setWordWrap(true);
  zeile->setAlignment(Qt::AlignHCenter);
  schriftSetzen(zeile, 12);
  textfarbe(zeile, Farbwelt::zweitrangig());
  inhalt->addWidget(zeile);
  inhalt->addSpacing(24);

  // Each step appends to the layout, so the order of calls is the order on the screen.
  kartenBauen(inhalt);
  nummer_ = new Kappzeile(this);
  nummer_->setObjectName(QStringLiteral("eigeneNummer"));
  schriftSetzen(nummer_, 11);
  textfarbe(nummer_, Farbwelt::zweitrangig());
  nummer_->setAlignment(Qt::AlignHCenter);
  inhalt->addWidget(nummer_);
  inhalt->addStretch(1);
  aussen->addLayout(inhalt, 1);

  fusszeileBauen(aussen);

  connect(&modell_, &kern::Sitzungsmodell::rolleGeaendert, this, &TuerAnsicht::aktualisieren);
  // Both signals belong to the same class and have the same signature, which lets one loop connect
  // them.
  for (auto signal : {&kern::Sitzungswerte::maschineGeaendert, &kern::Sitzungswerte::sitzungstexteGeaendert}) {
    connect(&modell_.werte(), signal, this, &TuerAnsicht::aktualisieren);
  }
  connect(&modell_.zugangsteil(), &kern::Zugangsteil::geraetGeaendert, this, &TuerAnsicht::aktualisieren);
  connect(&modell_.sperruhr(), &kern::Sperruhr::sperreGeaendert, this, &TuerAnsicht::aktualisieren);
  // Must stay last: it uses the number label, the footer's symbol and text, and the spacer, all of
  // which are null until the steps above have run.
  aktualisieren();
}

void TuerAnsicht::kartenBauen(QVBoxLayout* inhalt) {
  auto* karten = new QHBoxLayout;
  karten->setSpacing(16);
  struct Karte {
    kern::Sitzungsrolle rolle;
    const char* symbol;
    const char* titel;
    const char* text;
    bool hervorgehoben;
    const char* kennung;
  };
  // The role, not the position, decides what a click does; the object names give each card a fixed
  // handle.
  for (const Karte& k : {Karte{kern::Sitzungsrolle::host, "arrow.up.right.video", "Meinen Bildschirm freigeben",
                               "Jemand hilft mir. Ich zeige Nummer und Passwort und warte.", true, "tuerFreigeben"},
                         Karte{kern::Sitzungsrolle::viewer, "cursorarrow.rays", "Auf einen Rechner zugreifen",
                               "Ich helfe. Ich tippe Nummer und Passwort ein und rufe an.", false, "tuerZugreifen"}}) {
    auto* karte = new Tuerkarte(QString::fromUtf8(k.symbol), QString::fromUtf8(k.titel), QString::fromUtf8(k.text),
                                k.hervorgehoben, this);
    karte->setObjectName(QString::fromLatin1(k.kennung));
    // The role is copied into the handler, as the loop's entry no longer exists when the click
    // comes.
    connect(karte, &QAbstractButton::clicked, this, [this, rolle = k.rolle] { modell_.rolleWaehlen(rolle); });
    // Both cards equally wide whatever their texts, and equally tall (the row's height).
    karte->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The ignored width hint would let a card shrink to nothing; this is its lower limit. With
    // mass returning 180, the row needs 180 + 16 + 180 = 376.
    karte->setMinimumWidth(static_cast<int>(mass(180)));
    karten->addWidget(karte, 1);
  }
  inhalt->addLayout(karten);
  inhalt->addSpacing(24);
}

void TuerAnsicht::fusszeileBauen(QVBoxLayout* aussen) {
  // Footer: symbol and state text in the middle, the trailing room kept free.
  fusszeile_ = new Fussgrund(this);
  fusszeile_->setObjectName(QStringLiteral("zustand"));
  // A minimum and not a fixed height, so larger text can still make the footer taller.
  fusszeile_->setMinimumHeight(static_cast<int>(mass(40)));
  auto* fuss = new QVBoxLayout(fusszeile_);
  fuss->setContentsMargins(0, 0, 0, 0);
  fuss->setSpacing(0);
  // First in a column without margins or spacing, so the band sits flush with the footer's top
  // edge.
  fuss->addWidget(new Farbwelt::Markenband(false, 2.5, fusszeile_));
  auto* reihe = new QHBoxLayout;
  reihe->setSpacing(7);
  // The stretches on both sides centre symbol and text in the width that the spacer at the end
  // leaves over.
  reihe->addStretch(1);
  // The name is empty only until the constructor's closing refresh sets the state's symbol.
  symbol_ = symbolLabel(QString(), 10, fusszeile_);
  zustand_ = new Kappzeile(fusszeile_);
  zustand_->setObjectName(QStringLiteral("zustandText"));
  schriftSetzen(zustand_, 11);
  textfarbe(symbol_, Farbwelt::zweitrangig());
  textfarbe(zustand_, Farbwelt::zweitrangig());
  reihe->addWidget(symbol_);
  reihe->addWidget(zustand_);
  reihe->addStretch(1);
  // Starts at zero; the refresh sets it to the footer clearance, rounded up so that it never falls
  // short: 12.2 becomes 13.
  randhalter_ = new QWidget(fusszeile_);
  randhalter_->setFixedWidth(0);
  reihe->addWidget(randhalter_);
  fuss->addLayout(reihe, 1);
  aussen->addWidget(fusszeile_);
}

QSize TuerAnsicht::minimumSizeHint() const { return mindestgroesse(*this, bildschirmboden()); }

bool TuerAnsicht::event(QEvent* ereignis) {
  // Any dynamic property counts, not just one by name; the refresh then reads the footer clearance
  // again. No such property may be set on this widget before the footer is built, and the refresh
  // must not change one itself, or it would end up here again.
  if (ereignis->type() == QEvent::DynamicPropertyChange) aktualisieren();
  return QWidget::event(ereignis);
}

void TuerAnsicht::aktualisieren() {
  QStringList ziffern;
  // The number is split into single characters for the accessible name, so "1234" becomes "1 2 3
  // 4" and can be read out digit by digit. An empty number gives an empty part.
  for (QChar c : modell_.zugangsteil().eigeneId()) ziffern << QString(c);
  const QString trenner = QStringLiteral(" · ");
  nummer_->setText(QStringLiteral("Meine ID: ") + kern::Kennungen::idLesbar(modell_.zugangsteil().eigeneId()) +
                   trenner + modell_.zugangsteil().geraeteName());
  nummer_->setAccessibleName(QStringLiteral("Meine Nummer: ") + ziffern.join(u' ') + trenner +
                             modell_.zugangsteil().geraeteName());
  // The symbol comes from the bare state, the text beside it from the model's own wording; both
  // are set in the same pass so that they match.
  symbolSetzen(*symbol_, zustandssymbol(modell_.werte().zustand()));
  const QString text = modell_.zustandstext();
  zustand_->setText(text);
  // The footer as a whole carries the state text too, for assistive tools that stop at the
  // container.
  fusszeile_->setAccessibleName(text);
  // The spacer at the trailing end keeps at least the capsule row's clearance.
  randhalter_->setFixedWidth(static_cast<int>(std::ceil(Fusszeilenrand::lesen(this))));
}

}  // namespace telvarin::ansichten
