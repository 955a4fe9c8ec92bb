#pragma once
// The screens of the host, viewer, log, settings and update parts as the shell places them. Each
// function is the one place that builds that screen, so a screen that lands later is plugged in
// here; until then a plain placeholder stands in.

#include "ansichten/aktualisierung.hpp"

#include <QString>
#include <QWidget>

#include <memory>

namespace telvarin::kern {
class Sitzungsmodell;
}

namespace telvarin::ansichten::naht {

// The host's waiting screen (FreigebenAnsicht).
QWidget* freigebenAnsicht(kern::Sitzungsmodell& modell, QWidget* eltern);
// The host's window while a viewer is connected (HostAnsicht).
QWidget* hostAnsicht(kern::Sitzungsmodell& modell, QWidget* eltern);
// The viewer's connect form (VerbindenAnsicht).
QWidget* verbindenAnsicht(kern::Sitzungsmodell& modell, QWidget* eltern);
// The viewer's session view (SitzungsAnsicht).
QWidget* sitzungsAnsicht(kern::Sitzungsmodell& modell, QWidget* eltern);
// The log window's content (ProtokollAnsicht).
QWidget* protokollAnsicht(kern::Sitzungsmodell& modell, QWidget* eltern);
// The settings window's content (NetzEinstellungenAnsicht).
QWidget* netzEinstellungenAnsicht(kern::Sitzungsmodell& modell, Aktualisierungsanschluss& aktualisierung,
                                  QWidget* eltern);
// The main window's update capsule for a found version (Updatekapsel).
QWidget* updatekapsel(Aktualisierungsanschluss& aktualisierung, const QString& version, QWidget* eltern);
// The update model (Aktualisierungsmodell).
std::unique_ptr<Aktualisierungsanschluss> aktualisierungsmodell();
// The update texts (Updatetext.aktionssatz, Updatetext.tafelwort).
QString aktionssatz(const QString& version);
QString tafelwort(const QString& version);

}  // namespace telvarin::ansichten::naht
