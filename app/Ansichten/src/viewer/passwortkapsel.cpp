/*
 * Draws and runs the secret row of the connect form, where a masked field and an eight-tile field
 * share one place and two buttons choose between them. User edits go from the field into the
 * session model, and the model's zugangGeaendert signal leads back to zeigen(), which brings
 * symbol, page, text and buttons in line with it. The tile field stays a real text field for
 * keyboard and editing and replaces only the painting. Its tiles, active mark and spoken
 * description are all worked out from the current text by the same split into characters, so they
 * agree.
 */
#include "viewer/passwortkapsel.hpp"

#include "gestaltung/pillenwahl.hpp"
#include "gestaltung/sitzungsgestalt.hpp"

#include <kern/fassung.hpp>
#include <kern/kennungen.hpp>

#include <QFocusEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QStackedLayout>
#include <QTextBoundaryFinder>
#include <QTimer>
#include <QToolButton>

namespace telvarin::ansichten {

using namespace viewer;

using kern::Zugangsart;

namespace {

// The user-perceived characters of a text.
QStringList zeichenfolge(const QString& text) {
  // Each piece runs from the last boundary to the next, so a base letter with a combining accent
  // is one entry and fills one tile. An empty text has no next boundary and gives an empty list.
  QStringList teile;
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  qsizetype von = 0;
  while (finder.toNextBoundary() != -1) {
    const qsizetype bis = finder.position();
    teile.push_back(text.mid(von, bis - von));
    von = bis;
  }
  return teile;
}

// Must match the array size in kachelzeichen(); the painting also assumes two halves of four.
constexpr int kachelzahl = 8;

// At a large text scale the tiles always stand in two lines of four.
bool grosseSchrift() { return kern::Schriftmass::faktor() >= 1.2; }

// The room of one line of eight tiles with the dash between the fourth and the fifth, and of two
// lines of four.
QSize einzeilig() {
  // At factor 1 this is 8·24 + 8·6 + 12 = 252 wide and 32 high. There are eight gaps, not seven,
  // because the dash has one on each side.
  return {static_cast<int>(8 * skaliert(24) + 8 * skaliert(6) + skaliert(12)), static_cast<int>(skaliert(30)) + 2};
}
QSize zweizeilig() {
  // At factor 1: 4·24 + 3·6 + 1 = 115 wide and 2·30 + 6 + 1 = 67 high. Rounding up keeps the last
  // tile's edge inside at fractional scales.
  return {static_cast<int>(std::ceil(4 * skaliert(24) + 3 * skaliert(6))) + 1,
          static_cast<int>(std::ceil(2 * skaliert(30) + skaliert(6))) + 1};
}
// Both heightForWidth() and paintEvent() ask this, so the height requested and the arrangement
// drawn follow one rule. At factor 1 a width of 252 keeps one line and 251 breaks into two.
bool zweiZeilenBei(int breite) { return grosseSchrift() || breite < einzeilig().width(); }

}  // namespace

Kachelfeld::Kachelfeld(QWidget* parent) : QLineEdit(parent), takt_(new QTimer(this)) {
  kennzeichnen(this, QStringLiteral("geheimnis"), QStringLiteral("Passwort dieser Sitzung"));
  setFrame(false);
  setFont(schrift(17, QFont::DemiBold, true));
  // As tall as its lines of tiles: one, or two where the row is narrow.
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  takt_->setInterval(550);
  connect(takt_, &QTimer::timeout, this, [this] {
    markeBlass_ = !markeBlass_;
    update();
  });
  // textChanged also fires for setText(), so a value written from the model refreshes the
  // description and the blinking just as typing does.
  connect(this, &QLineEdit::textChanged, this, [this](const QString& t) {
    setAccessibleDescription(vorgelesen(t));
    markeNeu();
  });
  // No textChanged has fired yet, so the empty state is described here.
  setAccessibleDescription(vorgelesen({}));
}

std::array<QString, 8> Kachelfeld::kachelzeichen(const QString& geheimnis) {
  std::array<QString, 8> kacheln{};
  const QStringList zeichen = zeichenfolge(geheimnis);
  // Characters past the eighth are left out, and tiles without a character keep their empty
  // string.
  for (int i = 0; i < kachelzahl && i < zeichen.size(); ++i) kacheln[static_cast<std::size_t>(i)] = zeichen[i];
  return kacheln;
}

// The tile follows from the number of characters, not from the caret: three characters make index
// 3, the fourth tile, active. With eight there is no empty tile left and the result is empty.
std::optional<int> Kachelfeld::aktiveKachel(const QString& geheimnis, bool fokussiert) {
  const auto n = zeichenfolge(geheimnis).size();
  if (!fokussiert || n >= kachelzahl) return std::nullopt;
  return static_cast<int>(n);
}

// Only the first code unit of a character decides its case, so "aB3" becomes "klein a groß B 3".
// Digits, signs and letters without case are passed on bare.
QString Kachelfeld::vorgelesen(const QString& geheimnis) {
  if (geheimnis.isEmpty()) return QStringLiteral("leer");
  QStringList teile;
  for (const QString& z : zeichenfolge(geheimnis)) {
    const QChar c = z.front();
    if (c.isLetter() && c.isUpper()) {
      teile.push_back(QStringLiteral("groß ") + z);
    } else if (c.isLetter() && c.isLower()) {
      teile.push_back(QStringLiteral("klein ") + z);
    } else {
      teile.push_back(z);
    }
  }
  return teile.join(u' ');
}

// A moved caret starts its blink phase afresh.
void Kachelfeld::markeNeu() {
  markeBlass_ = false;
  takt_->stop();
  // The optional is tested for presence, so tile 0 counts as active. Without focus, with reduced
  // motion or with all tiles full the timer stays off and the mark, if there is one, stands still
  // at full strength.
  if (hasFocus() && !wenigerBewegung() && aktiveKachel(text(), true)) takt_->start();
  update();
}

void Kachelfeld::focusInEvent(QFocusEvent* e) {
  QLineEdit::focusInEvent(e);
  markeNeu();
}

void Kachelfeld::focusOutEvent(QFocusEvent* e) {
  QLineEdit::focusOutEvent(e);
  markeNeu();
}

QSize Kachelfeld::sizeHint() const { return grosseSchrift() ? zweizeilig() : einzeilig(); }

// The width allows the narrow arrangement while the height is that of the preferred one;
// heightForWidth() supplies the taller value once the row really is narrow.
QSize Kachelfeld::minimumSizeHint() const { return {zweizeilig().width(), sizeHint().height()}; }

int Kachelfeld::heightForWidth(int breite) const {
  return (zweiZeilenBei(breite) ? zweizeilig() : einzeilig()).height();
}

// The base class is not called, so its own text, caret and selection never appear; the mark in the
// active tile takes the caret's place.
void Kachelfeld::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const double b = skaliert(24), h = skaliert(30), abstand = skaliert(6);
  const auto kacheln = kachelzeichen(text());
  const auto aktiv = aktiveKachel(text(), hasFocus());
  const bool zweiZeilen = zweiZeilenBei(width());
  const QColor gruen = Farbwelt::farbe(Farbwelt::bereitgruen(), this);
  const double trennerBreite = zweiZeilen ? 0 : skaliert(12);
  double x = 0;
  for (int i = 0; i < kachelzahl; ++i) {
    double y = (height() - h) / 2;
    if (zweiZeilen) {
      y = (i < 4 ? 0 : h + abstand);
      x = (i % 4) * (b + abstand);
    } else if (i == 4) {
      p.setPen(Farbwelt::farbe(Farbwelt::zweitrangig(), this));
      p.setFont(schrift(17, QFont::Normal, true));
      p.drawText(QRectF(x, 0, trennerBreite, height()), Qt::AlignCenter, QStringLiteral("–"));
      // At factor 1 the fourth tile ends at 114 and x stands at 120; the dash takes 12 and a gap
      // 6, so the fifth tile starts at 138 and the eighth ends at 252.
      x += trennerBreite + abstand;
    }
    const QRectF kachel(x, y, b, h);
    QPainterPath form;
    // The inset is half of the widest outline, 1.5, so the stroke stays inside the tile.
    form.addRoundedRect(kachel.adjusted(0.75, 0.75, -0.75, -0.75), 7, 7);
    p.fillPath(form, Farbwelt::farbe(Farbwelt::flaeche(), this));
    const bool istAktiv = aktiv && *aktiv == i;
    // Inactive tiles take the password capsule's border.
    const QColor rand = istAktiv ? gruen : Farbwelt::farbe(*passwortrahmen().rand, this);
    p.setPen(QPen(rand, istAktiv ? 1.5 : 1));
    p.drawPath(form);
    p.setPen(Farbwelt::farbe(Farbwelt::tinte(), this));
    p.setFont(font());
    p.drawText(kachel, Qt::AlignCenter, kacheln[static_cast<std::size_t>(i)]);
    // The active tile is the first empty one, so the mark never covers a character.
    if (istAktiv) {
      QColor marke = gruen;
      marke.setAlphaF(markeBlass_ ? 0.15f : 1.0f);
      const double mh = skaliert(19);
      p.fillRect(QRectF(kachel.center().x() - 0.75, kachel.center().y() - mh / 2, 1.5, mh), marke);
    }
    if (!zweiZeilen) x += b + abstand;
  }
}

// The model is held by reference and must outlive this widget. The action is called unchecked on
// Return, so it must not be empty.
PasswortKapsel::PasswortKapsel(kern::Sitzungsmodell& modell, std::function<void()> absenden, QWidget* parent)
    : QWidget(parent), modell_(modell), absenden_(std::move(absenden)) {
  setObjectName(QStringLiteral("passwortKapsel"));
  setMinimumHeight(static_cast<int>(skaliert(50)));
  auto* reihe = new QHBoxLayout(this);
  reihe->setContentsMargins(12, 0, 6, 0);
  reihe->setSpacing(static_cast<int>(skaliert(10)));
  schluessel_ = new Symbol(QString(), Zeichensatz::betrachter, this);
  schluessel_->setObjectName(QStringLiteral("schluessel"));
  schluessel_->setFont(schrift(13));
  schluessel_->setFixedWidth(static_cast<int>(skaliert(32)));
  schluessel_->setAlignment(Qt::AlignCenter);
  reihe->addWidget(schluessel_);

  auto* eingabeHalter = new QWidget(this);
  eingabe_ = new QStackedLayout(eingabeHalter);
  festesFeld_ = new QLineEdit(eingabeHalter);
  // Both entries carry the same identifier; the stacked layout shows one of them at a time.
  kennzeichnen(festesFeld_, QStringLiteral("geheimnis"), QStringLiteral("Passwort"));
  festesFeld_->setEchoMode(QLineEdit::Password);
  festesFeld_->setPlaceholderText(QStringLiteral("Passwort"));
  festesFeld_->setFrame(false);
  // No box of its own: a white field cut through the capsule's outline.
  QPalette grund = festesFeld_->palette();
  grund.setColor(QPalette::Base, Qt::transparent);
  festesFeld_->setPalette(grund);
  festesFeld_->setFont(schrift(15));
  sitzungsfeld_ = new Kachelfeld(eingabeHalter);
  eingabe_->addWidget(festesFeld_);
  eingabe_->addWidget(sitzungsfeld_);
  // The field takes the capsule's free room, so that a long password scrolls only when it must.
  reihe->addWidget(eingabeHalter, 1);
  reihe->addSpacing(static_cast<int>(skaliert(8)));

  auto* pille = new Pillenwahl(this);
  kennzeichnen(pille, QStringLiteral("zugangsart"), QStringLiteral("Zugang"));
  auto* stellungen = new QHBoxLayout(pille);
  stellungen->setContentsMargins(3, 3, 3, 3);
  stellungen->setSpacing(2);
  // The helper captures by reference and is used only within this constructor; the click handler
  // outlives it and therefore copies the kind.
  auto stellung = [&](const QString& titel, const QString& kennung, const QString& name, const QString& hilfe,
                      Zugangsart art) {
    auto* k = new Pillensegment(pille);
    k->setText(titel);
    kennzeichnen(k, kennung, name);
    k->setToolTip(hilfe);
    k->setAutoRaise(true);
    connect(k, &QToolButton::clicked, this, [this, art] { waehlen(art); });
    stellungen->addWidget(k);
    return k;
  };
  fest_ = stellung(QStringLiteral("fest"), QStringLiteral("zugangFest"), QStringLiteral("Festes Passwort"),
                   QStringLiteral("Das dauerhafte Passwort der Gegenstelle. Es lässt sich im Schlüsselbund merken."),
                   Zugangsart::festesPasswort);
  sitzung_ = stellung(
      QStringLiteral("von Sitzung"), QStringLiteral("zugangSitzung"), QStringLiteral("Passwort dieser Sitzung"),
      QStringLiteral("Das Passwort, das die Gegenstelle gerade anzeigt — acht Zeichen, gilt eine Sitzung."),
      Zugangsart::einmalcode);
  reihe->addWidget(pille);
  ring_ = new Fokusring(this);

  // textEdited reports only the user's edits, so the setText() in zeigen() does not write back to
  // the model.
  connect(festesFeld_, &QLineEdit::textEdited, this,
          [this](const QString& t) { modell_.zugangsteil().setzeGeheimnis(t); });
  // The model may hold something other than what was typed. Writing it back with setText() emits
  // no textEdited, so this handler does not call itself again.
  connect(sitzungsfeld_, &QLineEdit::textEdited, this, [this](const QString& t) {
    modell_.zugangsteil().setzeGeheimnis(kern::Kennungen::sitzungspasswortEingabe(t));
    // The field shows the stored value again, so a ninth character leaves the secret as it was.
    if (sitzungsfeld_->text() != modell_.zugangsteil().geheimnis())
      sitzungsfeld_->setText(modell_.zugangsteil().geheimnis());
  });
  connect(festesFeld_, &QLineEdit::returnPressed, this, [this] { absenden_(); });
  connect(sitzungsfeld_, &QLineEdit::returnPressed, this, [this] { absenden_(); });
  festesFeld_->installEventFilter(this);
  sitzungsfeld_->installEventFilter(this);
  connect(&modell_.zugangsteil(), &kern::Zugangsteil::zugangGeaendert, this, &PasswortKapsel::zeigen);
  zeigen();
}

void PasswortKapsel::waehlen(Zugangsart art) {
  // A click on the kind already chosen changes nothing and leaves the focus where it is.
  if (modell_.zugangsteil().zugangsart() == art) return;
  modell_.zugangsartWaehlen(art);
  // After the model's change the entry of the new kind exists: focus it on the next turn.
  QTimer::singleShot(0, this, [this] { fokussieren(); });
}

void PasswortKapsel::fokussieren() {
  (modell_.zugangsteil().zugangsart() == Zugangsart::einmalcode ? static_cast<QLineEdit*>(sitzungsfeld_) : festesFeld_)
      ->setFocus(Qt::OtherFocusReason);
}

bool PasswortKapsel::hatFokus() const { return festesFeld_->hasFocus() || sitzungsfeld_->hasFocus(); }

// Only watches the two fields and returns false, so they still get their events. The ring belongs
// to the masked field; the tiles show focus through their active tile.
bool PasswortKapsel::eventFilter(QObject*, QEvent* e) {
  if (e->type() == QEvent::FocusIn || e->type() == QEvent::FocusOut) {
    ring_->setzeSichtbar(modell_.zugangsteil().zugangsart() != Zugangsart::einmalcode && festesFeld_->hasFocus());
    update();
  }
  return false;
}

void PasswortKapsel::zeigen() {
  const Zugangsart art = modell_.zugangsteil().zugangsart();
  const bool gruen = art == Zugangsart::einmalcode;
  schluessel_->setzen(art == Zugangsart::festesPasswort ? QStringLiteral("key.horizontal")
                      : gruen                           ? QStringLiteral("key.horizontal.fill")
                                                        : QStringLiteral("lock.shield"));
  textfarbe(*schluessel_, Farbwelt::farbe(gruen ? Farbwelt::bereitgruen() : Farbwelt::blau(), this));
  // Asked before the page changes, because hiding the focused field takes its focus away. Focus is
  // moved only if the user was in the entry and it has not already passed to the new page.
  const bool hatteFokus = hatFokus();
  eingabe_->setCurrentWidget(gruen ? static_cast<QWidget*>(sitzungsfeld_) : festesFeld_);
  if (hatteFokus && !hatFokus()) fokussieren();
  QLineEdit* feld = gruen ? static_cast<QLineEdit*>(sitzungsfeld_) : festesFeld_;
  // setText() moves the caret to the end and drops the undo history, so an equal text is left
  // alone; otherwise typing in the middle of a password could throw the caret to its end.
  if (feld->text() != modell_.zugangsteil().geheimnis()) feld->setText(modell_.zugangsteil().geheimnis());
  for (auto [knopf, k] : {std::pair{fest_, Zugangsart::festesPasswort}, std::pair{sitzung_, Zugangsart::einmalcode}}) {
    const bool gewaehlt = art == k;
    knopf->setProperty("gewaehlt", gewaehlt);
    knopf->setFont(schrift(12.5, gewaehlt ? QFont::DemiBold : QFont::Medium));
    knopf->update();
  }
  ring_->setzeSichtbar(!gruen && festesFeld_->hasFocus());
  update();
}

void PasswortKapsel::paintEvent(QPaintEvent*) {
  // The ground depends on the kind, which is why zeigen() ends with an update().
  if (modell_.zugangsteil().zugangsart() == Zugangsart::einmalcode) {
    flaecheMalen(this, Farbwelt::Ton{"35c977", 0.14, "35c977", 0.2});
  } else {
    flaecheMalen(this, Farbwelt::fussgrund());
  }
}

}  // namespace telvarin::ansichten
