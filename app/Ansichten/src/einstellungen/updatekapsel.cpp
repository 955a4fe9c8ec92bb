/*
 * Builds a small button that announces a found version and, on a click, opens a popup with the
 * offer to update. The constructor creates the button, then blattBauen() the popup, and folgen()
 * fills in what depends on the update model; this order matters, as each step uses widgets made
 * before it. Afterwards the model's two change signals run folgen() again, while setzeOffen()
 * shows or hides the popup. Whether it is open is not stored but read from the popup's visibility.
 */
#include "einstellungen/updatekapsel.hpp"

#include "gestaltung/farbwelt.hpp"
#include "gestaltung/popover.hpp"
#include "gestaltung/schrift.hpp"
#include "gestaltung/symbole.hpp"
#include "kern/aktualisierung.hpp"
#include "kern/updatetext.hpp"

#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <cmath>

namespace telvarin::ansichten {

namespace {

// Writes the colour as style sheet text together with its opacity: 0f1729 at 0.10 becomes
// rgba(15,23,41,0.100).
QString hex(const QColor& c) {
  return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF(), 0, 'f', 3);
}

// A wrapping label coloured through its own palette; only the WindowText role is changed, the
// other roles stay as they were. eltern owns the label.
QLabel* satz(const QString& text, double punkte, bool halbfett, const QColor& farbe, QWidget* eltern) {
  auto* l = new QLabel(text, eltern);
  l->setWordWrap(true);
  l->setFont(schrift(punkte, halbfett ? QFont::DemiBold : QFont::Normal));
  QPalette p = l->palette();
  p.setColor(QPalette::WindowText, farbe);
  l->setPalette(p);
  return l;
}

}  // namespace

// The model is kept by reference and must outlive the capsule. version has been moved from, so the
// body may read only version_.
Updatekapsel::Updatekapsel(kern::Aktualisierungsmodell& aktualisierung, QString version, QWidget* parent)
    : QWidget(parent), aktualisierung_(aktualisierung), version_(std::move(version)) {
  const Erscheinung erscheinung = Farbwelt::erscheinung(this);
  auto* zeile = new QHBoxLayout(this);
  zeile->setContentsMargins(0, 0, 0, 0);
  knopf_ = new QPushButton(kern::Updatetext::kapselwort(version_), this);
  knopf_->setObjectName(QStringLiteral("updatekapsel"));
  knopf_->setAccessibleName(kern::Updatetext::aktionssatz(version_));
  knopf_->setToolTip(kern::Updatetext::aktionssatz(version_));
  knopf_->setIcon(QIcon(symbole::pfeilKreis(12, Farbwelt::farbe(Farbwelt::blau(), erscheinung))));
  knopf_->setFont(schrift(10.5));
  // Never below 22, however small skaliert() turns out. The corner radius below is half of this in
  // whole numbers: 22 gives 11, and so does 23.
  const int hoehe = static_cast<int>(std::lround(std::max(22.0, skaliert(22))));
  knopf_->setMinimumHeight(hoehe);
  knopf_->setFlat(true);
  knopf_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: 0.5px solid %3; "
                                       "border-radius: %4px; padding: 0 9px; }")
                            .arg(hex(Farbwelt::farbe(Farbwelt::flaeche(), erscheinung)),
                                 hex(Farbwelt::farbe(Farbwelt::zweitrangig(), erscheinung)),
                                 hex(Farbwelt::farbe(Farbwelt::haarlinie(), erscheinung)))
                            .arg(hoehe / 2));
  connect(knopf_, &QPushButton::clicked, this, [this] { setzeOffen(!offen()); });
  zeile->addWidget(knopf_);
  blattBauen();
  connect(&aktualisierung_, &kern::Aktualisierungsmodell::lageGeaendert, this, &Updatekapsel::folgen);
  connect(&aktualisierung_, &kern::Aktualisierungsmodell::gefundeneGroesseGeaendert, this, &Updatekapsel::folgen);
  folgen();
}

Updatekapsel::~Updatekapsel() = default;

void Updatekapsel::blattBauen() {
  const Erscheinung erscheinung = Farbwelt::erscheinung(this);
  // A popup window: a click elsewhere closes it, which is what "offen" then reads.
  blatt_ = new QFrame(this, Qt::Popup);
  blatt_->setObjectName(QStringLiteral("updateblatt"));
  blatt_->setFrameShape(QFrame::StyledPanel);
  blatt_->setMaximumWidth(static_cast<int>(std::lround(skaliert(300))));
  auto* spalte = new QVBoxLayout(blatt_);
  spalte->setContentsMargins(14, 14, 14, 14);
  spalte->setSpacing(7);

  auto* kopf = new QHBoxLayout;
  kopf->setSpacing(6);
  auto* symbol = new QLabel(blatt_);
  // Taken from the button's icon, so knopf_ has to be complete before the popup is built.
  symbol->setPixmap(knopf_->icon().pixmap(16, 16));
  kopf->addWidget(symbol, 0, Qt::AlignTop);
  auto* titel =
      satz(kern::Updatetext::hinweissatz(version_), 13, true, Farbwelt::farbe(Farbwelt::tinte(), erscheinung), blatt_);
  titel->setObjectName(QStringLiteral("updatehinweis"));
  kopf->addWidget(titel, 1);
  spalte->addLayout(kopf);

  // Empty for now; folgen() sets the sentence from the size the model has found.
  angebot_ = satz(QString(), 11.5, false, Farbwelt::farbe(Farbwelt::zweitrangig(), erscheinung), blatt_);
  angebot_->setObjectName(QStringLiteral("updateangebot"));
  spalte->addWidget(angebot_);

  // Icon and sentence share one widget so that folgen() can hide both with one call; a hidden
  // widget takes no room in the column.
  sitzungszeile_ = new QWidget(blatt_);
  sitzungszeile_->setObjectName(QStringLiteral("updatesitzung"));
  auto* sz = new QHBoxLayout(sitzungszeile_);
  sz->setContentsMargins(0, 0, 0, 0);
  auto* pause = new QLabel(sitzungszeile_);
  pause->setPixmap(style()->standardIcon(QStyle::SP_MediaPause).pixmap(14, 14));
  sz->addWidget(pause, 0, Qt::AlignTop);
  sz->addWidget(satz(QStringLiteral("Es läuft gerade eine Fernsitzung. Telvarin aktualisiert sich erst, wenn sie "
                                    "beendet ist."),
                     11.5, false, Farbwelt::farbe(Farbwelt::tinte(), erscheinung), sitzungszeile_),
                1);
  spalte->addWidget(sitzungszeile_);

  auto* knoepfe = new QHBoxLayout;
  knoepfe->setContentsMargins(0, 3, 0, 0);
  knoepfe->setSpacing(8);
  knoepfe->addStretch(1);
  auto* spaeter = new QPushButton(QStringLiteral("Später"), blatt_);
  spaeter->setObjectName(QStringLiteral("update-spaeter"));
  spaeter->setToolTip(kern::Updatetext::hilfeSpaeter);
  spaeter->setAutoDefault(false);
  schriftBeiGrossschrift(spaeter);
  connect(spaeter, &QPushButton::clicked, this, [this] { setzeOffen(false); });
  knoepfe->addWidget(spaeter);
  jetzt_ = new QPushButton(QStringLiteral("Jetzt aktualisieren"), blatt_);
  jetzt_->setObjectName(QStringLiteral("update-jetzt"));
  jetzt_->setToolTip(kern::Updatetext::hilfeJetzt);
  jetzt_->setAutoDefault(false);
  jetzt_->setFont(schrift(12.5, QFont::DemiBold));
  jetzt_->setMinimumHeight(static_cast<int>(std::lround(skaliert(28))));
  // The light tone is used in both appearances, so the white text has the same ground in each.
  jetzt_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border: none; border-radius: 8px; "
                                       "padding: 0 14px; }")
                            .arg(hex(Farbwelt::farbe(Farbwelt::Ton::einfach(Farbwelt::blau().hell), erscheinung))));
  // The style sheet has no rule for the disabled state, so folgen() shows that state through this
  // effect's opacity.
  jetzt_->setGraphicsEffect(new QGraphicsOpacityEffect(jetzt_));
  connect(jetzt_, &QPushButton::clicked, this, [this] {
    // Hidden first, so that a change signal raised by the next call finds the popup closed and
    // folgen() does not place it again.
    setzeOffen(false);
    aktualisierung_.jetztPruefen();
  });
  knoepfe->addWidget(jetzt_);
  spalte->addLayout(knoepfe);
}

// Sets everything anew from the model's present state instead of tracking what changed, so it may
// run any number of times.
void Updatekapsel::folgen() {
  const bool sperrt = aktualisierung_.lage().sperrt();
  angebot_->setText(kern::Updatetext::angebotssatz(aktualisierung_.gefundeneGroesse()));
  sitzungszeile_->setVisible(sperrt);
  jetzt_->setEnabled(!sperrt);
  // The cast is unchecked: it holds only while the effect that blattBauen() installed on jetzt_
  // stays in place.
  static_cast<QGraphicsOpacityEffect*>(jetzt_->graphicsEffect())->setOpacity(sperrt ? 0.55 : 1.0);
  // New text or the session row can change the popup's size, so an open one is placed again.
  // Without the check, a model change would open a closed one.
  if (blatt_->isVisible()) popoverZeigen(*blatt_, *knopf_, Popoverseite::oben);
}

bool Updatekapsel::offen() const { return blatt_->isVisible(); }

// Asking for the state that already holds does nothing, so an open popup is placed again only by
// folgen().
void Updatekapsel::setzeOffen(bool offen) {
  if (offen == this->offen()) return;
  if (!offen) {
    blatt_->hide();
    return;
  }
  // Above the capsule, its arrow at the capsule's top edge.
  popoverZeigen(*blatt_, *knopf_, Popoverseite::oben);
}

}  // namespace telvarin::ansichten
