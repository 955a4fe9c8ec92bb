/*
 * Shows the short code of a session together with what is known about the peer's fingerprint,
 * either as one compact row or as a full block with heading, status, fingerprint and warning.
 * Static functions turn the optional details into symbol names and words. aufbauen() creates the
 * widgets once for the chosen form; zeigen() then fills and colours them again whenever the
 * details, the ended state or the palette change. Both have to branch on kompakt_ in the same way.
 */
#include "sitzung/sicherheitsfeld.hpp"

#include "gestaltung/sitzungsgestalt.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace telvarin::ansichten {

using namespace viewer;

using kern::Sicherheitsangaben;
using kern::Wiedererkennung;

namespace {
bool geaendert(const std::optional<Sicherheitsangaben>& a) {
  return a && a->wiedererkennung == Wiedererkennung::geaendert;
}
}  // namespace

SicherheitsFeld::SicherheitsFeld(std::optional<Sicherheitsangaben> angaben, bool kompakt, QWidget* parent)
    : QWidget(parent), angaben_(std::move(angaben)), kompakt_(kompakt) {
  aufbauen();
  zeigen();
}

QString SicherheitsFeld::symbolname(const std::optional<Sicherheitsangaben>& a) {
  if (!a) return QStringLiteral("shield");
  switch (a->wiedererkennung) {
    case Wiedererkennung::neu: return QStringLiteral("lock.shield");
    case Wiedererkennung::bekannt: return QStringLiteral("lock.shield.fill");
    case Wiedererkennung::geaendert: return QStringLiteral("exclamationmark.shield.fill");
  }
  // Reached only by a value outside the three enumerators; it then gets the same symbol as a field
  // without details.
  return QStringLiteral("shield");
}

QString SicherheitsFeld::statuswort(const std::optional<Sicherheitsangaben>& a) {
  if (!a) return QStringLiteral("noch nichts gemeldet");
  switch (a->wiedererkennung) {
    case Wiedererkennung::neu: return QStringLiteral("neue Gegenstelle");
    case Wiedererkennung::bekannt: return QStringLiteral("bekannte Gegenstelle");
    case Wiedererkennung::geaendert: return QStringLiteral("Fingerprint hat sich geändert");
  }
  return {};
}

QString SicherheitsFeld::kurzcode(const std::optional<Sicherheitsangaben>& a) {
  return a ? a->sasLesbar() : QStringLiteral("—");
}

QString SicherheitsFeld::hilfetext(const std::optional<Sicherheitsangaben>& a) {
  if (!a) return QStringLiteral("Noch kein Kurzcode gemeldet");
  // In the compact form this tooltip is the one place that shows the fingerprint and the status,
  // as that form has no labels for them.
  return QStringLiteral("Fingerprint der Gegenstelle ") + a->fingerprint + QLatin1Char('\n') + statuswort(a);
}

QString SicherheitsFeld::vorgelesen(const std::optional<Sicherheitsangaben>& a) {
  return QStringLiteral("Sicherheit, Kurzcode ") + (a ? a->sas : QStringLiteral("noch keiner"));
}

const QString& SicherheitsFeld::warnung() {
  static const QString text = QStringLiteral(
      "Der Fingerprint dieser Gegenstelle hat sich geändert. Die Verbindung bleibt bestehen — sie ist durch das "
      "Passwort abgesichert. Sprich den Kurzcode trotzdem mit der Gegenseite ab.");
  return text;
}

void SicherheitsFeld::setzeAngaben(const std::optional<Sicherheitsangaben>& angaben) {
  // Equal details return early, so repeated reports cost no restyling. The constructor therefore
  // calls zeigen() itself for the first fill.
  if (angaben == angaben_) return;
  angaben_ = angaben;
  zeigen();
}

void SicherheitsFeld::setzeBeendet(bool beendet) {
  // The compact form ignores the ended state altogether, so beendet_ keeps its initial value there
  // and never greys the row.
  if (beendet == beendet_ || kompakt_) return;
  beendet_ = beendet;
  zeigen();
}

void SicherheitsFeld::changeEvent(QEvent* e) {
  // zeigen() computes fixed colours from the palette, so they must be worked out again when it
  // changes. The check on symbol_ keeps it away from widgets that aufbauen() has not created yet.
  if (e->type() == QEvent::PaletteChange && symbol_ != nullptr) zeigen();
  QWidget::changeEvent(e);
}

void SicherheitsFeld::aufbauen() {
  symbol_ = new Symbol(QString(), Zeichensatz::betrachter, this);
  code_ = new QLabel(this);
  code_->setObjectName(QStringLiteral("kurzcode"));
  code_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  if (kompakt_) {
    kennzeichnen(this, QStringLiteral("sicherheit"));
    code_->setFont(schrift(12, QFont::Normal, true));
    auto* reihe = new QHBoxLayout(this);
    reihe->setContentsMargins(0, 0, 0, 0);
    reihe->setSpacing(6);
    reihe->addWidget(symbol_);
    reihe->addWidget(code_);
    // Heading, status, fingerprint and warning do not exist in this form. zeigen() has to return
    // before it reaches them, so a line added there for the full form belongs after its own
    // compact branch.
    return;
  }
  code_->setFont(schrift(17, QFont::DemiBold, true));
  auto* spalte = new QVBoxLayout(this);
  spalte->setContentsMargins(0, 0, 0, 0);
  spalte->setSpacing(8);
  auto* kopf = new QHBoxLayout;
  kopf->setSpacing(10);
  kopf->addWidget(symbol_, 0, Qt::AlignTop);
  auto* titel = new QVBoxLayout;
  titel->setSpacing(2);
  ueberschrift_ = new QLabel(this);
  ueberschrift_->setObjectName(QStringLiteral("ueberschrift"));
  ueberschrift_->setFont(schrift(10));
  // A colour role follows the palette by itself, which is why zeigen() does not colour this label
  // or the fingerprint.
  ueberschrift_->setForegroundRole(QPalette::PlaceholderText);
  titel->addWidget(ueberschrift_);
  titel->addWidget(code_);
  kopf->addLayout(titel);
  kopf->addStretch();
  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("status"));
  status_->setFont(schrift(12));
  kopf->addWidget(status_, 0, Qt::AlignTop);
  spalte->addLayout(kopf);
  fingerprint_ = new QLabel(this);
  fingerprint_->setObjectName(QStringLiteral("fingerprint"));
  fingerprint_->setFont(schrift(10, QFont::Normal, true));
  fingerprint_->setForegroundRole(QPalette::PlaceholderText);
  fingerprint_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  spalte->addWidget(fingerprint_);
  hinweis_ = new QWidget(this);
  hinweis_->setObjectName(QStringLiteral("fingerprintHinweis"));
  hinweis_->setAutoFillBackground(true);
  auto* hinweisReihe = new QHBoxLayout(hinweis_);
  hinweisReihe->setContentsMargins(10, 10, 10, 10);
  hinweisReihe->addWidget(
      new Symbol(QStringLiteral("exclamationmark.triangle.fill"), Zeichensatz::betrachter, hinweis_), 0, Qt::AlignTop);
  hinweisText_ = new QLabel(warnung(), hinweis_);
  hinweisText_->setWordWrap(true);
  hinweisText_->setFont(schrift(12));
  hinweisReihe->addWidget(hinweisText_, 1);
  spalte->addWidget(hinweis_);
}

void SicherheitsFeld::zeigen() {
  // An ended session's code is nothing to read out any more: greyed, and its warning (which says the
  // connection stays) gone.
  const bool warnt = geaendert(angaben_) && !beendet_;
  // The warning colour comes first, then the ended grey, then the normal text colour. For a
  // changed fingerprint in an ended session, warnt is false: the tint is the placeholder grey, the
  // symbol the plain shield, the status reads as ended and the warning is hidden.
  const QColor tint = warnt      ? Farbwelt::farbe(Farbwelt::orange(), this)
                      : beendet_ ? palette().color(QPalette::PlaceholderText)
                                 : palette().color(QPalette::WindowText);
  symbol_->setzen(beendet_ ? QStringLiteral("shield") : symbolname(angaben_));
  code_->setText(kurzcode(angaben_));
  textfarbe(*symbol_, tint);
  if (kompakt_) {
    textfarbe(*code_, tint);
    code_->setAccessibleName(vorgelesen(angaben_));
    setToolTip(hilfetext(angaben_));
    return;
  }
  // In the full form the code keeps the normal text colour even during a warning; only symbol and
  // status turn orange.
  textfarbe(*code_, beendet_ ? tint : palette().color(QPalette::WindowText));
  ueberschrift_->setText(beendet_ ? QStringLiteral("Kurzcode der beendeten Sitzung")
                                  : QStringLiteral("Kurzcode zum Vorlesen"));
  code_->setAccessibleName(beendet_ ? QStringLiteral("Kurzcode der beendeten Sitzung ") + kurzcode(angaben_)
                                    : vorgelesen(angaben_));
  status_->setText(beendet_ ? QStringLiteral("Sitzung beendet") : statuswort(angaben_));
  textfarbe(*status_, tint);
  // Without details the label is hidden and its old text left alone; the next details overwrite it
  // before it can be seen again.
  fingerprint_->setVisible(angaben_.has_value());
  if (angaben_) {
    // Each side shows the other's: two users comparing read out different values.
    fingerprint_->setText((beendet_ ? QStringLiteral("Fingerprint der letzten Gegenstelle ")
                                    : QStringLiteral("Fingerprint der Gegenstelle ")) +
                          angaben_->fingerprintKurz());
    fingerprint_->setToolTip(angaben_->fingerprint);
  }
  hinweis_->setVisible(warnt);
  // The tint is needed only while the warning shows, and a palette change comes through here again
  // to renew it.
  if (warnt) warnbandFaerben(*hinweis_, Farbwelt::farbe(Farbwelt::orange(), this), 0.12f);
}

}  // namespace telvarin::ansichten
