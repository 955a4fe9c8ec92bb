/*
 * Holds the device, network and access settings and signals a group's change only when its content
 * differs. Most setters wrap one assignment in a lambda and pass it to the aendere function of
 * their group, which emits that group's signal. The session password stands alone and does the
 * same comparison itself.
 */
#include "kern/zugangsteil.hpp"

#include <utility>

namespace telvarin::kern {

namespace {

// Applies the change to a copy and compares, so a lambda that writes the old value back returns
// false and causes no signal. The type needs an equality that covers all its fields; a field left
// out of it could change without being stored.
template <class T>
bool aendern(T& stand, const std::function<void(T&)>& aenderung) {
  T neu = stand;
  aenderung(neu);
  if (neu == stand) return false;
  stand = std::move(neu);
  return true;
}

}  // namespace

void Zugangsteil::aendereGeraet(const std::function<void(Geraeteangaben&)>& aenderung) {
  if (aendern(geraet_, aenderung)) emit geraetGeaendert();
}

void Zugangsteil::aendereNetzwahl(const std::function<void(Netzwahl&)>& aenderung) {
  if (aendern(netzwahl_, aenderung)) emit netzGeaendert();
}

void Zugangsteil::aendereZugang(const std::function<void(Zugangsdaten&)>& aenderung) {
  if (aendern(zugang_, aenderung)) emit zugangGeaendert();
}

void Zugangsteil::setzeEigeneId(const QString& wert) {
  aendereGeraet([&](Geraeteangaben& g) { g.id = wert; });
}

void Zugangsteil::setzeGeraeteName(const QString& wert) {
  aendereGeraet([&](Geraeteangaben& g) { g.name = wert; });
}

void Zugangsteil::setzeGeheimnis(const QString& wert) {
  aendereZugang([&](Zugangsdaten& z) { z.geheimnis = wert; });
}

void Zugangsteil::setzeSignalingUrl(const QString& wert) {
  aendereNetzwahl([&](Netzwahl& n) { n.signalingUrl = wert; });
}

void Zugangsteil::setzeNurRelay(bool wert) {
  aendereNetzwahl([&](Netzwahl& n) { n.nurRelay = wert; });
}

void Zugangsteil::setzeSitzungspasswort(const QString& wert) {
  if (wert == sitzungspasswort_) return;
  sitzungspasswort_ = wert;
  // Emitted after the assignment, so a slot that reads the password sees the new one.
  emit sitzungspasswortGeaendert();
}

void Zugangsteil::setzeZugangsart(Zugangsart wert) {
  aendereZugang([&](Zugangsdaten& z) { z.art = wert; });
}

void Zugangsteil::setzeNetz(const Netzeinstellungen& wert) {
  aendereNetzwahl([&](Netzwahl& n) { n.netz = wert; });
}

void Zugangsteil::setzeMerkenImSchluesselbund(bool wert) {
  aendereZugang([&](Zugangsdaten& z) { z.merkenImSchluesselbund = wert; });
}

}  // namespace telvarin::kern
