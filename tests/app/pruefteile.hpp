#pragma once
// The parts of a session model under test, all but its core: settings, device list and
// transcripts in a temporary folder, both permissions granted, a signalling address nobody
// answers, a device of its own. Tests set the core and change what their case needs.

#include "kern/sitzungsmodell.hpp"

#include <QSettings>
#include <QTemporaryDir>

#include <memory>

inline telvarin::kern::Sitzungsmodell::Teile pruefteile(const QTemporaryDir& ordner,
                                                        std::shared_ptr<telvarin::kern::Wecker> wecker) {
  using namespace telvarin::kern;
  Sitzungsmodell::Teile t;
  t.freigabepruefer = [] { return Freigabepruefung::ausLage({QStringLiteral(":0"), false, true, true}); };
  t.netz = Netzeinstellungen{QStringLiteral("ws://127.0.0.1:9/ws"), QStringLiteral("127.0.0.1:3479"), {}, {}};
  t.geraeteangaben = Geraeteangaben{QStringLiteral("987654321"), QStringLiteral("Pruefstand"), Zugangsart::einmalcode};
  t.ablage = std::make_shared<QSettings>(ordner.filePath(QStringLiteral("einstellungen.ini")), QSettings::IniFormat);
  // The screens and sessions under test call with the fixed password unless a case chooses
  // otherwise; what a fresh installation starts with is a case of its own.
  if (!t.ablage->contains(QStringLiteral("zugreifen.zugangsart")))
    t.ablage->setValue(QStringLiteral("zugreifen.zugangsart"), QStringLiteral("fest"));
  t.geraete = std::make_unique<Geraetespeicher>(std::nullopt, nullptr, QString());
  t.mitschrift = std::make_unique<Protokollmitschrift>(ordner.path());
  t.wecker = std::move(wecker);
  t.heimordner = ordner.path();
  return t;
}
