/*
 * Fills a drop-down menu from a stored list of peers and turns each choice into a call of one of
 * three callbacks. The menu is built from scratch by menueBauen: on construction, after setzen,
 * and again on each opening, so the relative dates count from that moment. The static text
 * functions supply the wording, which the visible entry and its "vorgelesen" property combine
 * differently.
 */
#include "viewer/geraetemenue.hpp"

#include "gestaltung/sitzungsgestalt.hpp"
#include "kern/kennungen.hpp"
#include "kern/relativdatum.hpp"

#include <kern/sitzungsmodell.hpp>

#include <QIcon>
#include <QMenu>
#include <QStyle>

namespace telvarin::ansichten {

using namespace viewer;

using kern::Geraeteeintrag;

GeraeteMenue::GeraeteMenue(std::vector<Geraeteeintrag> geraete, QString aktiveZielId, Eintragsaktion waehlen,
                           Eintragsaktion entfernen, std::function<void()> neu, QWidget* parent)
    : QToolButton(parent),
      geraete_(std::move(geraete)),
      aktiveZielId_(std::move(aktiveZielId)),
      waehlen_(std::move(waehlen)),
      entfernen_(std::move(entfernen)),
      neu_(std::move(neu)),
      menue_(new QMenu(this)) {
  kennzeichnen(this, QStringLiteral("geraetemenue"), QStringLiteral("Bekannte Gegenstellen"));
  setToolTip(QStringLiteral("Bekannte Gegenstellen — Name, Rolle und wann zuletzt verbunden wurde."));
  setProperty("symbol", QStringLiteral("chevron.down"));
  setText(glyphe(QStringLiteral("chevron.down"), Zeichensatz::betrachter));
  setFont(schrift(11, QFont::DemiBold));
  const int seite = static_cast<int>(skaliert(32));
  setFixedSize(seite, seite);
  setAutoRaise(true);
  setPopupMode(QToolButton::InstantPopup);
  setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0; }"));
  setMenu(menue_);
  // The order matters: a directly connected slot runs inside the emit, so a setzen call made there
  // has replaced the list before the build that follows.
  connect(menue_, &QMenu::aboutToShow, this, [this] {
    emit oeffnet();
    menueBauen();
  });
  // Building here gives liste() its entries even before the first opening.
  menueBauen();
}

void GeraeteMenue::setzen(std::vector<Geraeteeintrag> geraete, QString aktiveZielId) {
  geraete_ = std::move(geraete);
  aktiveZielId_ = std::move(aktiveZielId);
  menueBauen();
}

// A peer without a name is shown by its readable id, so the entry is not left blank.
QString GeraeteMenue::anzeigename(const Geraeteeintrag& e) {
  return e.name.isEmpty() ? kern::Kennungen::idLesbar(e.zielId) : e.name;
}

QString GeraeteMenue::rollenwort(const Geraeteeintrag& e) {
  return e.rolle == kern::Sitzungsrolle::host ? QStringLiteral("gibt her") : QStringLiteral("sieht zu");
}

QString GeraeteMenue::datumswort(const Geraeteeintrag& e, const QDateTime& jetzt) {
  if (!e.zuletztVerbunden) return QStringLiteral("noch nie verbunden");
  return kern::relativesDatum(*e.zuletztVerbunden, jetzt);
}

// Joins role and date, for example "sieht zu · noch nie verbunden" for a viewer entry without a
// connection date.
QString GeraeteMenue::zusatz(const Geraeteeintrag& e, const QDateTime& jetzt) {
  return rollenwort(e) + QStringLiteral(" · ") + datumswort(e, jetzt);
}

// The colours are read from the menu's palette when the icon is drawn, so a palette change reaches
// the entries only with the next build.
QIcon GeraeteMenue::bild(const QString& symbol) const {
  const int kante = menue_->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, menue_);
  QIcon icon(
      symbole::zeichenbild(symbol, kante, menue_->palette().color(QPalette::WindowText), Zeichensatz::betrachter));
  // Shown in the text's colour also when the entry is highlighted or disabled.
  icon.addPixmap(
      symbole::zeichenbild(symbol, kante, menue_->palette().color(QPalette::HighlightedText), Zeichensatz::betrachter),
      QIcon::Active);
  return icon;
}

void GeraeteMenue::menueBauen(const QDateTime& jetzt) {
  // clear() deletes the actions the menu owns, so pointers to entries must not be kept across a
  // build.
  menue_->clear();
  if (geraete_.empty()) {
    menue_->addAction(QStringLiteral("Noch keine Gegenstelle"))->setEnabled(false);
  }
  for (const Geraeteeintrag& e : geraete_) {
    const QString symbol = e.zielId == aktiveZielId_              ? QStringLiteral("checkmark")
                           : e.rolle == kern::Sitzungsrolle::host ? QStringLiteral("laptopcomputer")
                                                                  : QStringLiteral("display");
    // The current target carries the check mark in place of its role symbol.
    QAction* a = menue_->addAction(bild(symbol), anzeigename(e) + QStringLiteral("   ") + zusatz(e, jetzt));
    a->setObjectName(QStringLiteral("geraet.") + e.zielId);
    a->setProperty("symbol", symbol);
    a->setProperty("vorgelesen",
                   anzeigename(e) + QStringLiteral(", ") + rollenwort(e) + QStringLiteral(", ") + datumswort(e, jetzt));
    // The entry is captured by value, so the callback receives it as it was listed even if
    // geraete_ has been replaced since. The callbacks are called without a check and must
    // therefore be set; an empty std::function throws.
    connect(a, &QAction::triggered, this, [this, e] { waehlen_(e); });
  }
  menue_->addSeparator();
  QAction* neu = menue_->addAction(bild(QStringLiteral("plus")), QStringLiteral("Neue Gegenstelle …"));
  neu->setProperty("symbol", QStringLiteral("plus"));
  neu->setObjectName(QStringLiteral("geraetNeu"));
  neu->setProperty("vorgelesen", QStringLiteral("Neue Gegenstelle"));
  connect(neu, &QAction::triggered, this, [this] { neu_(); });
  // With no peers there is nothing to remove, so the menu ends after the entry for a new one.
  if (geraete_.empty()) return;
  QMenu* weg = menue_->addMenu(QStringLiteral("Aus der Liste entfernen"));
  weg->setObjectName(QStringLiteral("geraetEntfernen"));
  for (const Geraeteeintrag& e : geraete_) {
    QAction* a = weg->addAction(anzeigename(e));
    a->setObjectName(QStringLiteral("entfernen.") + e.zielId);
    connect(a, &QAction::triggered, this, [this, e] { entfernen_(e); });
  }
  weg->addSeparator();
  // A disabled action serves as a line of text that cannot be chosen.
  weg->addAction(QStringLiteral("Das Passwort bleibt im Schlüsselbund."))->setEnabled(false);
}

}  // namespace telvarin::ansichten
