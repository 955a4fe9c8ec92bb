/*
 * Covers a footer with a banner while the session model holds a hint. The overlay object listens
 * to the model and to the footer's resizes and drives one opacity animation; the banner itself
 * only draws its ground, symbol and text. folgen() does the switching, and zeigt_ holds the state
 * aimed for, which during a fade out differs from what is still on screen.
 */
#include "sitzung/rollenhinweis.hpp"

#include "gestaltung/sitzungsgestalt.hpp"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPropertyAnimation>

namespace telvarin::ansichten {

using namespace viewer;

Rollenhinweisleiste::Rollenhinweisleiste(const QString& text, QWidget* parent) : QWidget(parent) {
  kennzeichnen(this, QStringLiteral("rollenhinweis"), text);
  auto* reihe = new QHBoxLayout(this);
  reihe->setContentsMargins(14, 0, 14, 0);
  reihe->setSpacing(7);
  reihe->addStretch();
  auto* symbol = new Symbol(QStringLiteral("exclamationmark.circle"), Zeichensatz::betrachter, this);
  symbol->setFont(schrift(11));
  textfarbe(*symbol, Farbwelt::farbe(Farbwelt::zweitrangig(), this));
  reihe->addWidget(symbol);
  text_ = new QLabel(text, this);
  text_->setFont(schrift(11.5));
  textfarbe(*text_, Farbwelt::farbe(Farbwelt::zweitrangig(), this));
  reihe->addWidget(text_);
  reihe->addStretch();
  band_ = new Farbwelt::Markenband(false, 2.5, this);
}

void Rollenhinweisleiste::setzeText(const QString& text) {
  text_->setText(text);
  setAccessibleName(text);
}

QString Rollenhinweisleiste::text() const { return text_->text(); }

void Rollenhinweisleiste::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Farbwelt::farbe(Farbwelt::fussgrund(), this));
}

void Rollenhinweisleiste::resizeEvent(QResizeEvent*) { band_->setGeometry(0, 0, width(), band_->height()); }

Rollenhinweisauflage::Rollenhinweisauflage(kern::Sitzungsmodell& modell, QWidget* fusszeile)
    : QObject(fusszeile), modell_(modell), fusszeile_(fusszeile), leiste_(new Rollenhinweisleiste({}, fusszeile)) {
  deckung_ = new QGraphicsOpacityEffect(leiste_);
  leiste_->setGraphicsEffect(deckung_);
  blende_ = new QPropertyAnimation(deckung_, "opacity", this);
  blende_->setDuration(220);
  blende_->setEasingCurve(QEasingCurve::OutCubic);
  // The same animation runs in both directions, so the banner may be hidden only when the state
  // aimed for is hidden; otherwise it would vanish at the end of its fade in.
  connect(blende_, &QPropertyAnimation::finished, this, [this] {
    if (!zeigt_) leiste_->hide();
  });
  deckung_->setOpacity(0);
  leiste_->hide();
  fusszeile_->installEventFilter(this);
  connect(&modell_, &kern::Sitzungsmodell::rolleGeaendert, this, &Rollenhinweisauflage::folgen);
  folgen();
}

bool Rollenhinweisauflage::eventFilter(QObject* o, QEvent* e) {
  if (o == fusszeile_ && e->type() == QEvent::Resize) leiste_->setGeometry(fusszeile_->rect());
  return false;
}

void Rollenhinweisauflage::folgen() {
  const auto& hinweis = modell_.rollenstand().hinweis;
  zeigt_ = hinweis.has_value();
  // Without a hint the old text stays in place, so the banner does not go blank while it fades
  // out.
  if (hinweis) leiste_->setzeText(*hinweis);
  blende_->stop();
  if (wenigerBewegung()) {
    deckung_->setOpacity(1);
    leiste_->setVisible(zeigt_);
  } else {
    if (zeigt_) leiste_->show();
    // Starting from the current opacity lets a fade turn round without a jump: stopped at 0.4 on
    // the way in, it runs from 0.4 to 0.
    blende_->setStartValue(deckung_->opacity());
    blende_->setEndValue(zeigt_ ? 1.0 : 0.0);
    // With no hint and the banner already hidden, as in the constructor's first call, there is
    // nothing to fade.
    if (zeigt_ || !leiste_->isHidden()) blende_->start();
  }
  if (zeigt_) {
    // The event filter sees only later resizes, so the present size is taken here.
    leiste_->setGeometry(fusszeile_->rect());
    leiste_->raise();
  }
}

}  // namespace telvarin::ansichten
