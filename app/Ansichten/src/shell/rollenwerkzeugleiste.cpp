#include "ansichten/rollenwerkzeugleiste.hpp"

#include "ansichten/farbwelt.hpp"
#include "kern/fassung.hpp"
#include "kern/sitzungsmodell.hpp"
#include "ansichten/rahmenflaeche.hpp"
#include "gestaltung/schrift.hpp"
#include "gestaltung/symbole.hpp"

#include <QHBoxLayout>
#include <QPushButton>

namespace telvarin::ansichten {

using kern::Schriftmass::mass;
using kern::Sitzungsrolle;

RollenWerkzeugleiste::RollenWerkzeugleiste(kern::Sitzungsmodell& modell, std::function<void()> einstellungenOeffnen,
                                           QWidget* eltern)
    : QWidget(eltern), modell_(modell), einstellungenOeffnen_(std::move(einstellungenOeffnen)) {
  setObjectName(QStringLiteral("rollenwerkzeugleiste"));
  auto* reihe = new QHBoxLayout(this);
  reihe->setContentsMargins(0, 0, 0, 0);
  reihe->addStretch(1);

  umschalter_ = new Rahmenflaeche(kopfelrahmen(), -1, this);
  umschalter_->setObjectName(QStringLiteral("rolle"));
  umschalter_->setToolTip(QStringLiteral(
      "Freigeben: Dieser Rechner wartet und zeigt Nummer und Passwort. Zugreifen: Dieser Rechner tippt beides ein und ruft an."));
  auto* segmente = new QHBoxLayout(umschalter_);
  segmente->setContentsMargins(3, 3, 3, 3);
  segmente->setSpacing(2);
  for (Sitzungsrolle rolle : {Sitzungsrolle::host, Sitzungsrolle::viewer}) {
    const bool host = rolle == Sitzungsrolle::host;
    auto* segment = new QPushButton(host ? QStringLiteral("Freigeben") : QStringLiteral("Zugreifen"), umschalter_);
    segment->setFlat(true);
    segment->setCursor(Qt::PointingHandCursor);
    connect(segment, &QPushButton::clicked, this, [this, rolle] {
      if (rolle != modell_.rolle()) modell_.rolleWaehlen(rolle);
    });
    segmente->addWidget(segment);
    (host ? freigeben_ : zugreifen_) = segment;
  }
  reihe->addWidget(umschalter_);
  reihe->addStretch(1);

  // The round settings button on the toolbar capsule look.
  const int seite = static_cast<int>(mass(30));
  auto* kreis = new Rahmenflaeche(kopfelrahmen(), -1, this);
  kreis->setFixedSize(seite, seite);
  auto* kreislage = new QHBoxLayout(kreis);
  kreislage->setContentsMargins(0, 0, 0, 0);
  einstellungen_ = new QPushButton(kreis);
  kreislage->addWidget(einstellungen_);
  einstellungen_->setObjectName(QStringLiteral("einstellungen"));
  einstellungen_->setFlat(true);
  symbolSetzen(*einstellungen_, QStringLiteral("slider.horizontal.3"));
  schriftSetzen(einstellungen_, 13, QFont::Medium);
  textfarbe(einstellungen_, Farbwelt::tinte());
  einstellungen_->setFixedSize(seite, seite);
  einstellungen_->setToolTip(QStringLiteral("Netz, Vermittlung und die Angaben dieses Rechners (Strg+,)"));
  einstellungen_->setAccessibleName(QStringLiteral("Einstellungen"));
  connect(einstellungen_, &QPushButton::clicked, this, [this] {
    if (einstellungenOeffnen_) einstellungenOeffnen_();
  });
  reihe->addWidget(kreis);

  connect(&modell_, &kern::Sitzungsmodell::rolleGeaendert, this, &RollenWerkzeugleiste::aktualisieren);
  aktualisieren();
}

void RollenWerkzeugleiste::aktualisieren() {
  const bool host = modell_.rolle() == Sitzungsrolle::host;
  umschalter_->setAccessibleName(QStringLiteral("Rolle: ") +
                                 (host ? QStringLiteral("Freigeben") : QStringLiteral("Zugreifen")));
  const int quer = static_cast<int>(mass(13));
  const int hoch = static_cast<int>(mass(5));
  for (auto [segment, aktiv] : {std::pair{freigeben_, host}, std::pair{zugreifen_, !host}}) {
    segment->setProperty("aktiv", aktiv);
    schriftSetzen(segment, 12.5, aktiv ? QFont::DemiBold : QFont::Medium);
    const QColor text = aktiv ? QColor(0x0f, 0x17, 0x29)
                              : Farbwelt::farbe(Farbwelt::Ton{"55617a", 1, "d1d9e2", 1}, Farbwelt::erscheinung(this));
    // The active segment lies on a white capsule.
    segment->setStyleSheet(QStringLiteral("QPushButton { color: %1; padding: %2px %3px; border: none; border-radius: %4px; "
                                          "background: %5; }")
                               .arg(text.name(QColor::HexArgb))
                               .arg(hoch)
                               .arg(quer)
                               .arg((segment->sizeHint().height()) / 2)
                               .arg(aktiv ? QStringLiteral("rgba(255,255,255,245)") : QStringLiteral("transparent")));
  }
}

}  // namespace telvarin::ansichten
