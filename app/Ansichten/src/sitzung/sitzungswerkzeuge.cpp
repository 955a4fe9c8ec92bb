/*
 * Builds the bar of controls above a running session and the capsule in it that shows the state of
 * the connection. Both widgets keep a reference to the same session model, which must outlive
 * them, and take what they show from its values: once when built, then again whenever the model
 * signals a change. Clicks run the other way, as calls on the model. The window width is not
 * measured here but handed in, and it only decides between long and short labels.
 */
#include "sitzung/sitzungswerkzeuge.hpp"

#include "gestaltung/fensterplatz.hpp"
#include "gestaltung/schrift.hpp"
#include "gestaltung/sitzungsgestalt.hpp"
#include "sitzung/sicherheitsfeld.hpp"
#include "sitzung/uebertragungenknopf.hpp"

#include <kern/fassung.hpp>

#include <QDir>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

namespace telvarin::ansichten {

using namespace viewer;

namespace {

// Blocks until the dialog is closed. Cancelling, or accepting without a selection, gives no value,
// and the unique_ptr destroys the dialog on each way out. This is the default for dateiwahl_,
// which setzeDateiwahl can replace so that no dialog appears.
std::optional<QUrl> dateiErfragen(QWidget* eltern) {
  const auto dialog = Sitzungswerkzeuge::dateidialog(eltern);
  if (dialog->exec() != QDialog::Accepted || dialog->selectedUrls().isEmpty()) return std::nullopt;
  return dialog->selectedUrls().front();
}

// The symbol name is kept as a property because beschriften reads it back each time it composes
// the text. A button made here stays blank until beschriften has run on it.
QToolButton* werkzeug(QWidget* eltern, const QString& kennung, const QString& symbol) {
  auto* k = new QToolButton(eltern);
  k->setObjectName(kennung);
  k->setProperty("symbol", symbol);
  k->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  return k;
}

// The symbol is a character inside the button's text, not an icon. The accessible name therefore
// gets the word alone, so that a screen reader does not meet the glyph.
void beschriften(QToolButton* k, const QString& wort) {
  k->setText(glyphe(k->property("symbol").toString(), Zeichensatz::betrachter) + QStringLiteral(" ") + wort);
  k->setAccessibleName(wort);
}

}  // namespace

// The caller owns the dialog through the unique_ptr although it also has a Qt parent. Destroying
// it while the parent lives takes it out of the parent's children.
std::unique_ptr<QFileDialog> Sitzungswerkzeuge::dateidialog(QWidget* eltern) {
  // In the home folder: the program's working directory means nothing to the user.
  auto dialog = std::make_unique<Eingepasst<QFileDialog>>(eltern, QString(), QDir::homePath());
  dialog->setObjectName(QStringLiteral("dateidialog"));
  dialog->setFileMode(QFileDialog::ExistingFile);
  // With links resolved, picking a symbolic link yields the file it points to.
  dialog->setOption(QFileDialog::DontResolveSymlinks, false);
  dialog->setLabelText(QFileDialog::Accept, QStringLiteral("Senden"));
  dialog->setWindowTitle(QStringLiteral("Welche Datei soll an die Gegenstelle gehen?"));
  return dialog;
}

// Builds all parts once, including those that may be hidden; later changes only go through
// aktualisieren, which sets texts, symbols and visibility without touching the layout.
Statuskapsel::Statuskapsel(kern::Sitzungsmodell& modell, QWidget* parent) : QWidget(parent), modell_(modell) {
  setObjectName(QStringLiteral("statuskapsel"));
  auto* reihe = new QHBoxLayout(this);
  reihe->setContentsMargins(10, 4, 10, 4);
  reihe->setSpacing(8);
  sicherheit_ = new SicherheitsFeld(modell_.werte().verbindung().sicherheit, true, this);
  reihe->addWidget(sicherheit_);
  auto* linie = new QFrame(this);
  linie->setFrameShape(QFrame::VLine);
  linie->setFixedHeight(static_cast<int>(skaliert(14)));
  reihe->addWidget(linie);
  weg_ = new QWidget(this);
  weg_->setObjectName(QStringLiteral("weg"));
  weg_->setToolTip(
      QStringLiteral("Der Weg, den Bild und Eingaben nehmen: direkt zwischen den Geräten oder über das Relay."));
  auto* wegreihe = new QHBoxLayout(weg_);
  wegreihe->setContentsMargins(0, 0, 0, 0);
  wegreihe->setSpacing(6);
  wegSymbol_ = new Symbol(QString(), Zeichensatz::betrachter, weg_);
  wegSymbol_->setObjectName(QStringLiteral("wegSymbol"));
  wegText_ = new QLabel(weg_);
  wegText_->setObjectName(QStringLiteral("wegText"));
  wegreihe->addWidget(wegSymbol_);
  wegreihe->addWidget(wegText_);
  reihe->addWidget(weg_);
  // Both screens carry this capsule: the host's and the viewer's say alike that input does not go.
  nurAnsicht_ = new QWidget(this);
  nurAnsicht_->setObjectName(QStringLiteral("nurAnsicht"));
  auto* nurreihe = new QHBoxLayout(nurAnsicht_);
  nurreihe->setContentsMargins(0, 0, 0, 0);
  nurreihe->setSpacing(8);
  // This separator belongs to the container and not to the outer row, so hiding the container
  // removes the line along with the words and leaves none dangling at the end.
  auto* nurlinie = new QFrame(nurAnsicht_);
  nurlinie->setFrameShape(QFrame::VLine);
  nurlinie->setFixedHeight(static_cast<int>(skaliert(14)));
  nurreihe->addWidget(nurlinie);
  auto* nurtext = new QLabel(nurAnsichtText(), nurAnsicht_);
  nurtext->setObjectName(QStringLiteral("nurAnsichtText"));
  nurtext->setToolTip(QStringLiteral("Der Host zeigt seinen Bildschirm, nimmt aber keine Eingaben an."));
  nurreihe->addWidget(nurtext);
  nurAnsicht_->setAccessibleName(nurAnsichtText());
  reihe->addWidget(nurAnsicht_);
  connect(&modell_.werte(), &kern::Sitzungswerte::verbindungGeaendert, this, &Statuskapsel::aktualisieren);
  // The signal reports later changes only, so the state that already holds has to be fetched once
  // here.
  aktualisieren();
}

// An empty path wins over the flag: with ueberRelay set and no path, the result is still the dash
// and not "über Relay ()".
QString Statuskapsel::wegtext(const QString& weg, bool ueberRelay) {
  if (weg.isEmpty()) return QStringLiteral("—");
  return (ueberRelay ? QStringLiteral("über Relay (") : QStringLiteral("direkt (")) + weg + u')';
}

void Statuskapsel::aktualisieren() {
  const kern::Verbindungsangaben& v = modell_.werte().verbindung();
  sicherheit_->setzeAngaben(v.sicherheit);
  wegSymbol_->setzen(v.ueberRelay ? QStringLiteral("arrow.triangle.branch") : QStringLiteral("arrow.left.arrow.right"));
  const QString t = wegtext(v.weg, v.ueberRelay);
  wegText_->setText(t);
  weg_->setAccessibleName(QStringLiteral("Weg, ") + t);
  nurAnsicht_->setVisible(v.nurAnsicht);
}

// Fills the rounded background before Qt paints the child widgets on top. The colour is the
// palette's text colour at 0.1 × 0.55 = 5.5 % opacity, read at each painting, so it follows a
// change between light and dark palettes.
void Statuskapsel::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  QColor grund = palette().color(QPalette::WindowText);
  grund.setAlphaF(0.1f * 0.55f);
  QPainterPath form;
  form.addRoundedRect(QRectF(rect()), 8, 8);
  p.fillPath(form, grund);
}

// The disconnect button gets its label here because it is the same at either width; the other
// three get theirs from aktualisieren, which must therefore run after all of them exist.
Sitzungswerkzeuge::Sitzungswerkzeuge(kern::Sitzungsmodell& modell, double breite, QWidget* parent)
    : QWidget(parent), modell_(modell), dateiwahl_(&dateiErfragen) {
  setObjectName(QStringLiteral("sitzungswerkzeuge"));
  auto* reihe = new QHBoxLayout(this);
  reihe->setContentsMargins(8, 4, 8, 4);
  reihe->addWidget(new Statuskapsel(modell_, this));
  reihe->addStretch(1);
  zwischenablage_ = werkzeug(this, QStringLiteral("zwischenablage"), QStringLiteral("doc.on.clipboard"));
  // Qt flips the check mark by itself on a click; aktualisieren later sets it from the model.
  zwischenablage_->setCheckable(true);
  // Every activation inverts the model's current state, whatever the button thinks it is.
  connect(zwischenablage_, &QToolButton::clicked, this,
          [this] { modell_.zwischenablageSetzen(!modell_.werte().zwischenablage().an); });
  datei_ = werkzeug(this, QStringLiteral("datei"), QStringLiteral("arrow.up.doc"));
  datei_->setToolTip(
      QStringLiteral("Eine Datei an die Gegenstelle schicken. Sie landet dort in „Downloads/Telvarin\"."));
  connect(datei_, &QToolButton::clicked, this, &Sitzungswerkzeuge::dateiWaehlen);
  uebertragungen_ = new UebertragungenKnopf(modell_, std::nullopt, this);
  trennen_ = werkzeug(this, QStringLiteral("trennen"), QStringLiteral("xmark.circle"));
  beschriften(trennen_, QStringLiteral("Trennen"));
  connect(trennen_, &QToolButton::clicked, this, [this] { modell_.trennen(); });
  // The cast gives the list a single element type, without which the loop would not compile.
  for (QToolButton* k : {zwischenablage_, datei_, static_cast<QToolButton*>(uebertragungen_), trennen_}) {
    // Fixed sizes leave spare width to the stretch between capsule and buttons.
    k->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    schriftBeiGrossschrift(k);
    reihe->addWidget(k);
  }
  connect(&modell_.werte(), &kern::Sitzungswerte::zwischenablageGeaendert, this, &Sitzungswerkzeuge::aktualisieren);
  // Set directly and not through setzeBreite: breit_ starts as false, so in a narrow window
  // setzeBreite would see no change, return early and leave the buttons unlabelled.
  breit_ = istBreit(breite, kern::Schriftmass::faktor());
  aktualisieren();
}

bool Sitzungswerkzeuge::istBreit(double breite, double faktor) {
  return breite >= kern::Schriftmass::mass(1200, faktor);
}

// Joins up to three parts into sentences and adds the closing stop only where letzte lacks one.
// With an = false, no grund and letzte = "Text gesendet", the result is "Zwischenablage wird nicht
// abgeglichen. Text gesendet."
QString Sitzungswerkzeuge::zwischenablageHilfe(bool an, const QString& grund, const QString& letzte) {
  QString t =
      an ? QStringLiteral("Zwischenablage wird abgeglichen") : QStringLiteral("Zwischenablage wird nicht abgeglichen");
  if (!grund.isEmpty()) t += QStringLiteral(" — ") + kern::Zwischenablagegrund::text(grund);
  t += u'.';
  if (!letzte.isEmpty()) t += u' ' + letzte + (letzte.endsWith(u'.') ? QString() : QStringLiteral("."));
  return t;
}

// Cheap enough for each resize step, since labels change only when the threshold is crossed. The
// text scale is read afresh at each call, so a changed scale takes effect with the next width
// reported.
void Sitzungswerkzeuge::setzeBreite(double breite) {
  const bool b = istBreit(breite, kern::Schriftmass::faktor());
  if (b == breit_) return;
  breit_ = b;
  aktualisieren();
}

// Sending comes before opening because opening rebuilds the list from the model, so whatever the
// send has entered by then is already shown. A cancelled choice does neither.
void Sitzungswerkzeuge::dateiWaehlen() {
  const auto url = dateiwahl_(window());
  if (!url) return;
  modell_.dateiSenden(*url);
  uebertragungen_->setzeOffen(true);
}

void Sitzungswerkzeuge::aktualisieren() {
  beschriften(zwischenablage_, breit_ ? QStringLiteral("Zwischenablage") : QStringLiteral("Ablage"));
  const kern::Zwischenablagestand& z = modell_.werte().zwischenablage();
  // setChecked does not emit clicked, so this cannot run back into the handler that switches the
  // clipboard.
  zwischenablage_->setChecked(z.an);
  // A hint, when there is one, takes the place of the last event; the two are not shown together.
  zwischenablage_->setToolTip(zwischenablageHilfe(z.an, z.grund, z.hinweis.isEmpty() ? z.letzte : z.hinweis));
  beschriften(datei_, breit_ ? QStringLiteral("Datei senden") : QStringLiteral("Datei"));
  // Without a word the transfers button shrinks to its symbol, while the other buttons only change
  // to a shorter word.
  uebertragungen_->setzeWort(breit_ ? std::optional(QStringLiteral("Übertragungen")) : std::nullopt);
}

}  // namespace telvarin::ansichten
