/*
 * Builds the header that shows this machine's number, lets it be copied and lets its description
 * be edited in place, plus a card row with a symbol and a button. The header holds no state of its
 * own for number or description: auffrischen reads both from the model, sets the colours and picks
 * the copy symbol. It runs at construction, on geraetGeaendert, on a palette change and when the
 * copied state flips. Typing goes the other way, straight into the model, and
 * geraeteangabenSichern follows at the points where an edit ends. The card gets its texts from its
 * owner and paints its own fill.
 */
#include "host/freigabekopf.hpp"

#include "gestaltung/hostgestalt.hpp"
#include "gestaltung/kappfeld.hpp"
#include "gestaltung/schrift.hpp"
#include "gestaltung/symbole.hpp"
#include "host/kapseln.hpp"

#include <kern/kennungen.hpp>

#include <QClipboard>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>

namespace telvarin::ansichten {

namespace g = gestalt;

namespace {

// The number's capsule: the strong surface without shadow.
class Nummernkapsel : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    // Each side is pulled in by half a pixel, so a capsule 200 wide gets a shape from 0.5 to 199.5
    // and a one-pixel edge line would still lie fully inside the widget.
    g::flaeche(p, *this, g::kapselform(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5)), true);
  }
};

QLabel* plakette() {
  auto* l = new QLabel(QStringLiteral("PC"));
  QFont f = schrift(12.5, QFont::Bold, true);
  f.setLetterSpacing(QFont::AbsoluteSpacing, 0.9);
  l->setFont(f);
  l->setAlignment(Qt::AlignCenter);
  l->setFixedHeight(static_cast<int>(std::ceil(skaliert(26))));
  l->setStyleSheet(
      QStringLiteral("QLabel { color: white; padding: 0 9px; border-radius: 7px; background: "
                     "qlineargradient(x1:0.18, y1:0, x2:0.82, y2:1, stop:0 #0f74bd, stop:1 #0a5ea0); }"));
  l->setAccessibleName(QString());
  return l;
}

}  // namespace

FreigabeKopf::FreigabeKopf(kern::Sitzungsmodell& modell, QWidget* eltern, std::shared_ptr<kern::Wecker> wecker)
    : QWidget(eltern), modell_(modell), wecker_(wecker ? std::move(wecker) : std::make_shared<kern::QtWecker>()) {
  auto* kapsel = new Nummernkapsel;
  auto* reihe = new QHBoxLayout(kapsel);
  reihe->setSpacing(10);
  reihe->setContentsMargins(9, 0, 8, 0);
  reihe->addWidget(plakette(), 0, Qt::AlignVCenter);
  auto* nummer = new g::Schrumpftext(schrift(21, QFont::DemiBold, true), 0.6);
  QFont nf = nummer->font();
  nf.setLetterSpacing(QFont::AbsoluteSpacing, 1.2);
  nummer->setFont(nf);
  nummer->setObjectName(QStringLiteral("eigeneNummer"));
  nummer->setTextFormat(Qt::PlainText);
  nummer->setTextInteractionFlags(Qt::TextSelectableByMouse);
  // The member is a plain QLabel pointer, but auffrischen casts it back with static_cast, so the
  // object stored here has to stay a g::Schrumpftext. QLabel::setText is not virtual; a call
  // through the base pointer would pass by any setText of the derived class.
  nummer_ = nummer;
  reihe->addWidget(nummer_, 1);
  kopierenKnopf_ = new Kapselknopf(
      QStringLiteral("doc.on.doc"),
      QStringLiteral("Legt die Nummer in der Zwischenablage ab — in Dreiergruppen, so wie sie hier steht. Die "
                     "Gegenstelle nimmt sie mit und ohne Leerzeichen an."),
      QStringLiteral("Nummer kopieren"), QStringLiteral("nummerKopieren"), std::nullopt, [this] { kopieren(); });
  reihe->addWidget(kopierenKnopf_, 0, Qt::AlignVCenter);
  kapsel->setMinimumHeight(static_cast<int>(std::ceil(skaliert(50))));

  auto* namenszeile = new QHBoxLayout;
  namenszeile->setSpacing(7);
  namenszeile->setContentsMargins(18, 0, 0, 0);
  laptop_ = new QLabel;
  laptop_->setFont(schrift(13));
  symbolSetzen(*laptop_, QStringLiteral("laptopcomputer"));
  name_ = new Kappfeld;
  name_->setObjectName(QStringLiteral("geraeteName"));
  name_->setPlaceholderText(QStringLiteral("Beschreibung dieses Rechners"));
  name_->setAccessibleName(QStringLiteral("Beschreibung dieses Rechners"));
  name_->setFrame(false);
  // The description reads as a line on the window's ground, not as a white box on the sky.
  QPalette grund = name_->palette();
  grund.setColor(QPalette::Base, Qt::transparent);
  name_->setPalette(grund);
  name_->setFont(schrift(12));
  name_->setText(modell_.zugangsteil().geraeteName());
  // QLineEdit reports Return as a signal but not a bare loss of focus as such, so eventFilter
  // watches the field for FocusOut.
  name_->installEventFilter(this);
  stift_ = new QLabel;
  stift_->setFont(schrift(11));
  symbolSetzen(*stift_, QStringLiteral("pencil"));
  namenszeile->addWidget(laptop_);
  // The field shrinks down to a few letters (namensfeldEinpassen) before the pencil would leave the window.
  namenszeile->addWidget(name_, 1);
  namenszeile->addWidget(stift_);
  // The field takes the room first, up to its text's width; the rest stays empty behind the pencil.
  namenszeile->addStretch(0);

  auto* stapel = new QVBoxLayout(this);
  stapel->setContentsMargins(0, 0, 0, 0);
  stapel->setSpacing(8);
  stapel->addWidget(kapsel);
  stapel->addLayout(namenszeile);

  // Every edit goes to the model at once; the model's value comes back only when it differs.
  connect(name_, &QLineEdit::textEdited, this, [this](const QString& t) {
    // textEdited fires for the user's edits and not for setText, so the value that auffrischen
    // writes into the field does not run back into the model from here.
    modell_.zugangsteil().setzeGeraeteName(t);
    namensfeldEinpassen();
  });
  connect(name_, &QLineEdit::returnPressed, this, [this] { modell_.geraeteangabenSichern(); });
  connect(&modell_.zugangsteil(), &kern::Zugangsteil::geraetGeaendert, this, &FreigabeKopf::auffrischen);
  // Comes last because it touches the number, the field, both symbols and the copy button, which
  // must all exist by then.
  auffrischen();
}

QString FreigabeKopf::vorgeleseneId(const QString& id) {
  QStringList woerter;
  // Going through UCS-4 keeps a character outside the basic plane as one word instead of two
  // surrogates. "123" becomes "1 2 3", and an empty id gives an empty string.
  for (const char32_t z : id.toUcs4()) woerter << QString::fromUcs4(&z, 1);
  return woerter.join(u' ');
}

void FreigabeKopf::kopieren() {
  QClipboard* ablage = QGuiApplication::clipboard();
  ablage->clear();
  ablage->setText(kern::Kennungen::idLesbar(modell_.zugangsteil().eigeneId()));
  setzeKopiert(true);
  // Each press resets on its own; a later press does not extend an earlier one.
  wecker_->nach(kopiertDauer, [kopf = QPointer<FreigabeKopf>(this)] {
    if (kopf) kopf->setzeKopiert(false);
  });
}

void FreigabeKopf::setzeKopiert(bool wert) {
  // Without this exit a second press during the feedback, or a late timer, would send
  // kopiertGeaendert although nothing changed.
  if (kopiert_ == wert) return;
  kopiert_ = wert;
  // The button is redrawn before the signal goes out, so a listener already finds the symbol that
  // matches kopiert().
  auffrischen();
  emit kopiertGeaendert();
}

void FreigabeKopf::hideEvent(QHideEvent* e) {
  QWidget::hideEvent(e);
  // A spontaneous hide comes from the window system, for example when the window is minimised, and
  // is no end of the edit. A hide from within the program, such as a change of screen, stores the
  // description.
  if (!e->spontaneous()) modell_.geraeteangabenSichern();
}

bool FreigabeKopf::eventFilter(QObject* ziel, QEvent* e) {
  // The filter just listens: the base class returns false, so the field still gets its own
  // FocusOut and can drop its cursor.
  if (ziel == name_ && e->type() == QEvent::FocusOut) modell_.geraeteangabenSichern();
  return QWidget::eventFilter(ziel, e);
}

void FreigabeKopf::changeEvent(QEvent* e) {
  QWidget::changeEvent(e);
  // The colours are worked out once and set on the children, so they would keep the old scheme
  // after a switch between light and dark.
  if (e->type() == QEvent::PaletteChange) auffrischen();
}

void FreigabeKopf::auffrischen() {
  static_cast<g::Schrumpftext*>(nummer_)->setText(kern::Kennungen::idLesbar(modell_.zugangsteil().eigeneId()));
  nummer_->setAccessibleName(QStringLiteral("Meine Nummer, PC: ") + vorgeleseneId(modell_.zugangsteil().eigeneId()));
  textfarbe(*nummer_, Farbwelt::farbe(Farbwelt::tinte(), this));
  // setText moves the cursor to the end and clears the undo history even for equal text, so an
  // unguarded call would disturb someone typing in the middle of the description.
  if (name_->text() != modell_.zugangsteil().geraeteName()) name_->setText(modell_.zugangsteil().geraeteName());
  namensfeldEinpassen();
  const QColor grau = Farbwelt::farbe(Farbwelt::zweitrangig(), this);
  // The casts give the list one element type; a QLabel pointer and a QLineEdit pointer would not
  // form a common initializer list.
  for (QWidget* w : {static_cast<QWidget*>(laptop_), static_cast<QWidget*>(name_), static_cast<QWidget*>(stift_)}) {
    textfarbe(*w, grau);
  }
  kopierenKnopf_->setzeSymbol(kopiert_ ? QStringLiteral("checkmark") : QStringLiteral("doc.on.doc"),
                              kopiert_ ? std::optional(Farbwelt::farbe(Farbwelt::bereitgruen(), this)) : std::nullopt);
}

void FreigabeKopf::namensfeldEinpassen() {
  // The field is as wide as its text (or placeholder), so the pencil follows the text.
  const QString t = name_->text().isEmpty() ? name_->placeholderText() : name_->text();
  const int breite = name_->fontMetrics().horizontalAdvance(t) + 12;
  // The minimum is never above the maximum. If skaliert(60) is 60, a text 100 wide gives 60 to
  // 112, and a text 20 wide gives 32 for both, so a short description cannot be squeezed further.
  name_->setMaximumWidth(breite);
  name_->setMinimumWidth(std::min(breite, static_cast<int>(skaliert(60))));
}

// ---- FreigabeKarte

FreigabeKarte::FreigabeKarte(QColor hintergrund, const QString& titel, const QString& satz, QWidget* zeichen,
                             QWidget* knopf, QWidget* eltern)
    : QFrame(eltern), hintergrund_(hintergrund) {
  titel_ = new QLabel(titel);
  titel_->setObjectName(QStringLiteral("karteTitel"));
  titel_->setTextFormat(Qt::PlainText);
  titel_->setFont(schrift(13.5, QFont::DemiBold));
  satz_ = new QLabel(satz);
  satz_->setObjectName(QStringLiteral("karteSatz"));
  satz_->setTextFormat(Qt::PlainText);
  satz_->setFont(schrift(12));
  satz_->setWordWrap(true);
  auto* texte = new QVBoxLayout;
  texte->setSpacing(2);
  texte->addWidget(titel_);
  texte->addWidget(satz_);
  auto* reihe = new QHBoxLayout(this);
  reihe->setSpacing(13);
  reihe->setContentsMargins(16, 14, 16, 14);
  // The row is already the card's layout, so adding a widget makes the card its parent; symbol and
  // button are deleted with the card.
  reihe->addWidget(zeichen, 0, Qt::AlignVCenter);
  reihe->addLayout(texte, 1);
  reihe->addSpacing(8);
  reihe->addWidget(knopf, 0, Qt::AlignVCenter);
  farbenSetzen();
}

void FreigabeKarte::setzeTitel(const QString& titel) { titel_->setText(titel); }
void FreigabeKarte::setzeSatz(const QString& satz) { satz_->setText(satz); }
QString FreigabeKarte::titel() const { return titel_->text(); }
QString FreigabeKarte::satz() const { return satz_->text(); }

void FreigabeKarte::paintEvent(QPaintEvent*) {
  // QFrame's own painting is not called, so a frame style set on the card would not show. The fill
  // is the colour passed at construction; a palette change renews just the two text colours.
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath form;
  form.addRoundedRect(QRectF(rect()), 12, 12);
  p.fillPath(form, hintergrund_);
}

void FreigabeKarte::changeEvent(QEvent* e) {
  QFrame::changeEvent(e);
  if (e->type() == QEvent::PaletteChange) farbenSetzen();
}

void FreigabeKarte::farbenSetzen() {
  textfarbe(*titel_, Farbwelt::farbe(Farbwelt::tinte(), this));
  textfarbe(*satz_, Farbwelt::farbe(Farbwelt::zweitrangig(), this));
}

}  // namespace telvarin::ansichten
