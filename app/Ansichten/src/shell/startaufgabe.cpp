/*
 * Carries switch values into the session model and starts the work they ask for. Settings go in
 * first, then ids and secret are brought into shape, and only then does at most one of probe,
 * waiting or connecting begin, so that it sees finished values. The scripted actions are separate
 * because they need a running session.
 */
#include "shell/startaufgabe.hpp"

#include "kern/belegschalter.hpp"
#include "kern/sitzungsmodell.hpp"

#include <QDir>
#include <QUrl>

namespace telvarin::ansichten::Startaufgabe {

namespace B = kern::Belegschalter;

void schalterAnwenden(kern::Sitzungsmodell& modell) {
  if (const auto url = B::vermittlung()) modell.zugangsteil().setzeSignalingUrl(*url);
  const auto rolle = B::rolle();
  if (rolle) modell.setzeRolle(*rolle);
  if (const auto art = B::zugangsart()) modell.zugangsteil().setzeZugangsart(*art);
  modell.zugangsteil().setzeNurRelay(B::nurRelay());
  modell.freigabeartVorbelegen(B::wert("TELVARIN_FREIGABEART"));

  const auto ziel = B::wert("TELVARIN_ZIEL");
  const auto probefall = B::probefall();
  const bool startet = B::startet();
  const bool platzhalter = B::platzhalterGeheimnis();
  if (rolle || ziel || startet || probefall || platzhalter) modell.setzeTuerOffen(false);

  if (const auto id = B::wert("TELVARIN_EIGENE_ID")) modell.zugangsteil().setzeEigeneId(*id);
  if (ziel) modell.setzeZielId(*ziel);
  // Filled in after the explicit target, so a given target or one the model already holds wins.
  if ((probefall || startet) && modell.zielId().isEmpty()) modell.setzeZielId(QString::fromLatin1(ersatzziel));
  modell.idsNormieren();
  modell.geheimnisNachziehen();
  if (probefall || startet || platzhalter) {
    if (modell.zugangsteil().geheimnis().isEmpty())
      modell.zugangsteil().setzeGeheimnis(QString::fromLatin1(kern::Sitzungsmodell::ersatzgeheimnis));
    modell.zugangsteil().setzeMerkenImSchluesselbund(false);
  }
  // A probe wins when both switches are set. The start branches ask the model for its role, so a
  // start without a role switch uses the role already there.
  if (probefall) {
    modell.probe(*probefall);
  } else if (startet && modell.rolle() == kern::Sitzungsrolle::host) {
    // A host started this way waits again after each session, as its waiting screen makes it do.
    modell.wartenBeginnen();
  } else if (startet) {
    modell.verbinden();
  }
}

void belegschalterAusloesen(kern::Sitzungsmodell& modell) {
  if (const auto an = B::zwischenablage()) modell.zwischenablageSetzen(*an);
  if (const auto pfad = B::wert("TELVARIN_DATEI_SENDEN")) {
    // A relative path counts from the working directory; an absolute one stays as it is.
    modell.dateiSenden(QUrl::fromLocalFile(QDir::current().absoluteFilePath(*pfad)));
  }
}

}  // namespace telvarin::ansichten::Startaufgabe
