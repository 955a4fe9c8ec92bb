/*
 * Assembles two password rows from shared parts: a painted frame with a tinted circle, a text
 * line, the lock widget passed in and a small sub-line beneath. The setters store the new value
 * and then write everything that depends on it, so first fill, later changes and palette changes
 * run through the same code. Label colours are worked out from the palette and handed to the
 * labels, which is why both rows handle PaletteChange. Widgets are created without a parent where
 * a layout adopts them.
 */
#include "host/kapseln.hpp"

#include "gestaltung/hostgestalt.hpp"
#include "gestaltung/schrift.hpp"
#include "gestaltung/symbole.hpp"

#include <kern/kennungen.hpp>

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace telvarin::ansichten {

namespace g = gestalt;

namespace {

// Plain text format shows characters such as angle brackets literally, where QLabel's automatic
// mode could take them for markup. The parent owns the label.
QLabel* unterzeileBauen(const QString& text, const QString& kennung, QWidget* eltern) {
  auto* l = new QLabel(text, eltern);
  l->setObjectName(kennung);
  l->setFont(schrift(11));
  l->setWordWrap(true);
  l->setTextFormat(Qt::PlainText);
  l->setContentsMargins(18, 0, 0, 0);
  return l;
}

}  // namespace

// ---- Kapselknopf

Kapselknopf::Kapselknopf(QString symbol, const QString& hilfe, const QString& vorlesen, const QString& kennung,
                         std::optional<QColor> toenung, std::function<void()> aktion, QWidget* eltern)
    : QAbstractButton(eltern), symbol_(std::move(symbol)), toenung_(toenung) {
  setToolTip(hilfe);
  setAccessibleName(vorlesen);
  setObjectName(kennung);
  setCursor(Qt::PointingHandCursor);
  // The virtual call runs this class's own sizeHint(), since no derived part exists during
  // construction. The size is fixed here once and does not depend on the symbol.
  setFixedSize(sizeHint());
  // An empty function is left unconnected, because calling it on a click would throw. Otherwise
  // the connection owns the moved function and ends with the button.
  if (aktion) connect(this, &QAbstractButton::clicked, this, [a = std::move(aktion)] { a(); });
}

void Kapselknopf::setzeSymbol(const QString& symbol, std::optional<QColor> toenung) {
  symbol_ = symbol;
  toenung_ = toenung;
  update();
}

QSize Kapselknopf::sizeHint() const {
  // Rounding up keeps a fractional size from being cut off: if skaliert(34) gave 42.5, the side
  // would be 43, not 42.
  const int seite = static_cast<int>(std::ceil(skaliert(34)));
  return {seite, seite};
}

void Kapselknopf::paintEvent(QPaintEvent*) {
  QPainter p(this);
  QPainterPath kreis;
  // The inset of half a pixel leaves room for a one-pixel line centred on the path: in a 34-pixel
  // button the circle runs from 0.5 to 33.5.
  kreis.addEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
  g::flaeche(p, *this, kreis, false);
  // The fallback grey is looked up at each paint and so follows the palette, while a given tint is
  // a fixed colour that stays until setzeSymbol() replaces it.
  symbolMalen(p, rect(), symbol_, toenung_ ? *toenung_ : Farbwelt::farbe(Farbwelt::zweitrangig(), this),
              schrift(13, QFont::DemiBold));
}

// ---- Freigabekapsel

class Freigabekapsel::Kreis : public QWidget {
 public:
  // The circle keeps only a reference to its frame and reads tint, strength and symbol from it
  // while painting. A change in the frame therefore needs a repaint here, not a copied value.
  Kreis(Freigabekapsel& kapsel) : QWidget(&kapsel), kapsel_(kapsel) {
    const int seite = static_cast<int>(std::ceil(skaliert(32)));
    setFixedSize(seite, seite);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath kreis;
    kreis.addEllipse(QRectF(rect()));
    // The tint fills the circle at 26 percent opacity in a strong capsule and at 16 percent
    // otherwise, and the symbol is drawn over it in the full tint.
    p.fillPath(kreis, g::mitDeckung(kapsel_.toenung_, kapsel_.stark_ ? 0.26 : 0.16));
    if (kapsel_.stark_) {
      p.setPen(QPen(Farbwelt::farbe(*passwortrahmen().rand, this), 1));
      p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }
    symbolMalen(p, rect(), kapsel_.symbol_, kapsel_.toenung_, schrift(12));
  }

 private:
  Freigabekapsel& kapsel_;
};

// The layout makes inhalt a child of this frame, so the frame owns it from here on. The circle is
// created in the initialiser list, which is sound because its constructor only stores the
// reference and reads none of the frame's fields.
Freigabekapsel::Freigabekapsel(QColor toenung, bool stark, const QString& symbol, QWidget* inhalt, QWidget* eltern)
    : QWidget(eltern), toenung_(toenung), stark_(stark), symbol_(symbol), kreis_(new Kreis(*this)) {
  // The dynamic property makes the drawn symbol readable through Qt's property system. It is a
  // second copy of symbol_, so setzeSymbol() has to write both.
  kreis_->setProperty("symbol", symbol_);
  auto* zeile = new QHBoxLayout(this);
  zeile->setSpacing(10);
  zeile->setContentsMargins(9, 0, 8, 0);
  zeile->addWidget(kreis_, 0, Qt::AlignVCenter);
  // The stretch of 1 gives the content all the width that the fixed-size circle leaves.
  zeile->addWidget(inhalt, 1);
  setMinimumHeight(static_cast<int>(std::ceil(skaliert(50))));
}

void Freigabekapsel::setzeSymbol(const QString& symbol, QColor toenung) {
  symbol_ = symbol;
  toenung_ = toenung;
  kreis_->setProperty("symbol", symbol_);
  update();
  // The circle is a widget with its own paintEvent() that uses the new values, so it is asked to
  // repaint as well as the frame.
  kreis_->update();
}

void Freigabekapsel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  if (stark_) {
    g::passwortkapsel(p, *this, r);
  } else {
    g::flaeche(p, *this, g::kapselform(r), true);
  }
}

// ---- EinmalcodeFeld

EinmalcodeFeld::EinmalcodeFeld(const QString& code, const QString& unterzeile, std::function<void()> erneuern,
                               QWidget* schloss, QWidget* eltern)
    : QWidget(eltern) {
  // Has no parent yet: the frame's layout adopts it below, and with it the text, the lock widget
  // and the button that its own layout has taken in.
  auto* inhalt = new QWidget;
  auto* reihe = new QHBoxLayout(inhalt);
  reihe->setContentsMargins(0, 0, 0, 0);
  auto* text = new g::Schrumpftext(schrift(21, QFont::DemiBold, true), 0.5);
  text->setObjectName(QStringLiteral("einmalcode"));
  text->setTextFormat(Qt::PlainText);
  // Stored as a plain QLabel pointer. The static_cast in setzeCode() is valid only because a
  // Schrumpftext is created here, so the two must change together.
  codetext_ = text;
  reihe->addWidget(codetext_, 1);
  reihe->addWidget(schloss, 0, Qt::AlignVCenter);
  // The function is tested before it is moved into the button; afterwards erneuern must not be
  // used again.
  if (erneuern) {
    reihe->addWidget(
        new Kapselknopf(
            QStringLiteral("arrow.clockwise"),
            QStringLiteral(
                "Erzeugt ein neues Passwort für diese Sitzung. Das alte gilt dann nicht mehr — die Gegenstelle "
                "braucht das neue."),
            QStringLiteral("Neues Passwort dieser Sitzung"), QStringLiteral("passwortNeu"),
            Farbwelt::farbe(Farbwelt::bereitgruen(), this), std::move(erneuern)),
        0, Qt::AlignVCenter);
  }
  auto* stapel = new QVBoxLayout(this);
  stapel->setContentsMargins(0, 0, 0, 0);
  stapel->setSpacing(8);
  stapel->addWidget(new Freigabekapsel(Farbwelt::farbe(Farbwelt::bereitgruen(), this), true,
                                       QStringLiteral("key.horizontal.fill"), inhalt));
  unterzeile_ = unterzeileBauen(unterzeile, QStringLiteral("sitzungspasswortUnterzeile"), this);
  textfarbe(*unterzeile_, Farbwelt::farbe(Farbwelt::zweitrangig(), this));
  stapel->addWidget(unterzeile_);
  // Comes after both labels exist, since it writes to codetext_. It supplies the first text,
  // spoken name, colour and selectability, none of which is set above.
  setzeCode(code);
}

// An empty code means that there is no password yet. Text, spoken name, enabled state, selection
// and colour are all derived from that one test, so going from a code to none and back leaves
// nothing behind from the earlier state.
void EinmalcodeFeld::setzeCode(const QString& code) {
  code_ = code;
  static_cast<g::Schrumpftext*>(codetext_)->setText(gruppiert(code));
  codetext_->setAccessibleName(vorgelesen(code));
  // The placeholder can be neither selected nor copied.
  codetext_->setEnabled(!code.isEmpty());
  codetext_->setTextInteractionFlags(code.isEmpty() ? Qt::NoTextInteraction : Qt::TextSelectableByMouse);
  textfarbe(*codetext_, Farbwelt::farbe(code.isEmpty() ? Farbwelt::zweitrangig() : Farbwelt::tinte(), this));
}

void EinmalcodeFeld::changeEvent(QEvent* e) {
  QWidget::changeEvent(e);
  if (e->type() != QEvent::PaletteChange) return;
  // Setting the same code again picks the colour anew from the changed palette. The argument is
  // code_ itself, and assigning a QString to itself is harmless.
  setzeCode(code_);
  textfarbe(*unterzeile_, Farbwelt::farbe(Farbwelt::zweitrangig(), this));
}

void EinmalcodeFeld::setzeUnterzeile(const QString& text) { unterzeile_->setText(text); }

QString EinmalcodeFeld::gruppiert(const QString& code) {
  if (code.isEmpty()) return QStringLiteral("–––– ––––");
  return kern::Kennungen::passwortLesbar(code);
}

// Spells out the case of each letter, because a listener could not tell it otherwise: "aB7"
// becomes "klein a groß B 7" after the introduction.
QString EinmalcodeFeld::vorgelesen(const QString& code) {
  if (code.isEmpty()) return QStringLiteral("Passwort dieser Sitzung: noch keines");
  QStringList woerter;
  // Going by code points keeps a character outside the basic plane in one piece, where a loop over
  // QChar would split it into two surrogates.
  for (const char32_t z : code.toUcs4()) {
    const QString zeichen = QString::fromUcs4(&z, 1);
    // The second test catches characters that have a case mapping without being classed as
    // upper-case letters, such as the Roman numeral sign Ⅳ. A digit equals both its upper and
    // lower form, so neither flag is set and it is spoken alone.
    const bool gross = QChar::isUpper(z) || (zeichen.toUpper() == zeichen && zeichen.toLower() != zeichen);
    const bool klein = QChar::isLower(z) || (zeichen.toLower() == zeichen && zeichen.toUpper() != zeichen);
    if (gross) {
      woerter << QStringLiteral("groß ") + zeichen;
    } else if (klein) {
      woerter << QStringLiteral("klein ") + zeichen;
    } else {
      woerter << zeichen;
    }
  }
  return QStringLiteral("Passwort dieser Sitzung: ") + woerter.join(u' ');
}

// ---- FestesPasswortKapsel

FestesPasswortKapsel::FestesPasswortKapsel(bool liegtVor, const QString& unterzeile, QWidget* schloss, QWidget* eltern)
    : QWidget(eltern), liegtVor_(liegtVor) {
  auto* inhalt = new QWidget;
  auto* reihe = new QHBoxLayout(inhalt);
  reihe->setContentsMargins(0, 0, 0, 0);
  auto* stand = new g::Schrumpftext(schrift(17, QFont::DemiBold), 0.6);
  stand->setObjectName(QStringLiteral("festesPasswortStand"));
  stand_ = stand;
  reihe->addWidget(stand_, 1);
  reihe->addWidget(schloss, 0, Qt::AlignVCenter);
  // Symbol and tint are only starting values here: zeigen() replaces both at the end of the
  // constructor according to liegtVor_.
  kapsel_ =
      new Freigabekapsel(Farbwelt::farbe(Farbwelt::zweitrangig(), this), false, QStringLiteral("lock.fill"), inhalt);
  auto* stapel = new QVBoxLayout(this);
  stapel->setContentsMargins(0, 0, 0, 0);
  stapel->setSpacing(8);
  stapel->addWidget(kapsel_);
  unterzeile_ = unterzeileBauen(unterzeile, QStringLiteral("festesPasswortUnterzeile"), this);
  stapel->addWidget(unterzeile_);
  // Must stay last, because it writes through kapsel_, stand_ and unterzeile_.
  zeigen();
}

void FestesPasswortKapsel::setzeLiegtVor(bool liegtVor) {
  liegtVor_ = liegtVor;
  zeigen();
}

void FestesPasswortKapsel::setzeUnterzeile(const QString& text) { unterzeile_->setText(text); }

void FestesPasswortKapsel::changeEvent(QEvent* e) {
  QWidget::changeEvent(e);
  if (e->type() == QEvent::PaletteChange) zeigen();
}

// Derives the whole appearance from liegtVor_: a lock in secondary grey with ink-coloured text
// when the password exists, a warning lock and text in orange when it is missing. Constructor,
// setter and palette change all end here, so a new state-dependent part belongs in this method.
void FestesPasswortKapsel::zeigen() {
  const QColor toenung = liegtVor_ ? Farbwelt::farbe(Farbwelt::zweitrangig(), this) : g::orange();
  kapsel_->setzeSymbol(liegtVor_ ? QStringLiteral("lock.fill") : QStringLiteral("lock.trianglebadge.exclamationmark"),
                       toenung);
  static_cast<g::Schrumpftext*>(stand_)->setText(liegtVor_ ? QStringLiteral("Festes Passwort gilt")
                                                           : QStringLiteral("Festes Passwort fehlt"));
  textfarbe(*stand_, liegtVor_ ? Farbwelt::farbe(Farbwelt::tinte(), this) : g::orange());
  textfarbe(*unterzeile_, Farbwelt::farbe(Farbwelt::zweitrangig(), this));
}

}  // namespace telvarin::ansichten
