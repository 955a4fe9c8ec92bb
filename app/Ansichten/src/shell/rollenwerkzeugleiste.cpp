/*
 * Lays out a bar with a centred role switch and a round settings button at the right, and keeps
 * the switch in step with the session model. A click only passes a wish to the model; the look is
 * then read back from the model, never from the click. The same refresh runs on the model's role
 * signal and once at the end of construction, after both segments exist.
 */
#include "shell/rollenwerkzeugleiste.hpp"

#include "gestaltung/farbwelt.hpp"
#include "gestaltung/rahmenflaeche.hpp"
#include "gestaltung/schrift.hpp"
#include "gestaltung/segmentknopf.hpp"
#include "gestaltung/symbole.hpp"
#include "kern/fassung.hpp"
#include "kern/sitzungsmodell.hpp"

#include <QHBoxLayout>
#include <QPushButton>

namespace telvarin::ansichten {

using kern::Sitzungsrolle;
using kern::Schriftmass::mass;

// The model is held by reference and must outlive the bar; the callback is moved in and owned by
// it.
RollenWerkzeugleiste::RollenWerkzeugleiste(kern::Sitzungsmodell& modell, std::function<void()> einstellungenOeffnen,
                                           QWidget* eltern)
    : QWidget(eltern), modell_(modell), einstellungenOeffnen_(std::move(einstellungenOeffnen)) {
  setObjectName(QStringLiteral("rollenwerkzeugleiste"));
  auto* reihe = new QHBoxLayout(this);
  reihe->setContentsMargins(0, 0, 0, 0);
  // As wide as the settings button on the other side, so that the switch stands in the middle.
  const int seite = static_cast<int>(mass(30));
  reihe->addSpacing(seite);
  reihe->addStretch(1);

  umschalter_ = new Rahmenflaeche(kopfelrahmen(), -1, this);
  umschalter_->setObjectName(QStringLiteral("rolle"));
  umschalter_->setToolTip(
      QStringLiteral("Freigeben: Dieser Rechner wartet und zeigt Nummer und Passwort. Zugreifen: Dieser Rechner tippt "
                     "beides ein und ruft an."));
  auto* segmente = new QHBoxLayout(umschalter_);
  segmente->setContentsMargins(3, 3, 3, 3);
  segmente->setSpacing(2);
  // The active segment stands on a white capsule with a small shadow.
  Rahmenwerte platte;
  platte.fuellung = Farbwelt::Ton::einfach(QStringLiteral("ffffff"), 0.96);
  platte.schatten = {{Farbwelt::Ton::einfach(QStringLiteral("000000"), 0.3), 1.5, {0, 1}}};
  const int quer = static_cast<int>(mass(13));
  const int hoch = static_cast<int>(mass(5));
  // Each pass captures its own role by value and stores the button in the matching member, so the
  // handlers stay independent of the loop.
  for (Sitzungsrolle rolle : {Sitzungsrolle::host, Sitzungsrolle::viewer}) {
    const bool host = rolle == Sitzungsrolle::host;
    auto* segment = new Segmentknopf(host ? QStringLiteral("Freigeben") : QStringLiteral("Zugreifen"), platte, -1,
                                     QMargins(quer, hoch, quer, hoch), umschalter_);
    schriftSetzen(segment, 12.5);
    connect(segment, &QPushButton::clicked, this, [this, rolle] {
      // A click on the segment already active does not reach the model. The refresh after it runs
      // in any case, so the switch shows the true role even when the model declines the change.
      if (rolle != modell_.rolle()) modell_.rolleWaehlen(rolle);
      aktualisieren();
    });
    segmente->addWidget(segment);
    (host ? freigeben_ : zugreifen_) = segment;
  }
  reihe->addWidget(umschalter_);
  reihe->addStretch(1);

  // The round settings button on the toolbar capsule look.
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
  // An empty callback is allowed; the button then does nothing.
  connect(einstellungen_, &QPushButton::clicked, this, [this] {
    if (einstellungenOeffnen_) einstellungenOeffnen_();
  });
  reihe->addWidget(kreis);

  connect(&modell_, &kern::Sitzungsmodell::rolleGeaendert, this, &RollenWerkzeugleiste::aktualisieren);
  aktualisieren();
}

// Defined here and not in the header, because turning a Segmentknopf pointer into a QPushButton
// pointer needs the full class, which the header only declares.
QPushButton* RollenWerkzeugleiste::segmentFreigeben() const { return freigeben_; }
QPushButton* RollenWerkzeugleiste::segmentZugreifen() const { return zugreifen_; }

void RollenWerkzeugleiste::aktualisieren() {
  const bool host = modell_.rolle() == Sitzungsrolle::host;
  umschalter_->setAccessibleName(QStringLiteral("Rolle: ") +
                                 (host ? QStringLiteral("Freigeben") : QStringLiteral("Zugreifen")));
  // The two flags are opposites, so one segment is always active: with the viewer role, freigeben_
  // gets false and zugreifen_ gets true.
  for (auto [segment, aktiv] : {std::pair{freigeben_, host}, std::pair{zugreifen_, !host}}) {
    // Leaves the state on the button as a property too, where it can be read without knowing its
    // colours or font weight.
    segment->setProperty("aktiv", aktiv);
    segment->setzen(aktiv, aktiv ? QFont::DemiBold : QFont::Medium,
                    aktiv ? Farbwelt::Ton::einfach(QStringLiteral("0f1729")) : Farbwelt::Ton{"55617a", 1, "d1d9e2", 1});
  }
}

}  // namespace telvarin::ansichten
