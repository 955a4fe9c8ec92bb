#pragma once
// Access: this device's identity and host access kind, the network choice, the viewer's access
// data, and the host's session password, with their setters. A part of the session model; the
// settings form and the screens that show these values connect to it directly. Each signal
// reports a changed value. What follows from a change for a running session (a new host access
// kind restarts the wait) is the model's: it goes through Sitzungsmodell::setzeFreigabeart.

#include "kern/einstellungen.hpp"
#include "kern/sitzungsstaende.hpp"

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace telvarin::kern {

class Zugangsteil final : public QObject {
  Q_OBJECT
  Q_PROPERTY(telvarin::kern::Geraeteangaben geraet READ geraet NOTIFY geraetGeaendert)
  Q_PROPERTY(telvarin::kern::Netzwahl netzwahl READ netzwahl NOTIFY netzGeaendert)
  Q_PROPERTY(telvarin::kern::Zugangsdaten zugang READ zugang NOTIFY zugangGeaendert)
  Q_PROPERTY(QString sitzungspasswort READ sitzungspasswort NOTIFY sitzungspasswortGeaendert)
 public:
  explicit Zugangsteil(QObject* parent = nullptr) : QObject(parent) {}

  // geraetGeaendert
  const Geraeteangaben& geraet() const { return geraet_; }
  const QString& eigeneId() const { return geraet_.id; }
  const QString& geraeteName() const { return geraet_.name; }
  const Zugangsart& freigabeart() const { return geraet_.freigabeart; }
  // netzGeaendert
  const Netzwahl& netzwahl() const { return netzwahl_; }
  const Netzeinstellungen& netz() const { return netzwahl_.netz; }
  const QString& signalingUrl() const { return netzwahl_.signalingUrl; }
  bool nurRelay() const { return netzwahl_.nurRelay; }
  // zugangGeaendert
  const Zugangsdaten& zugang() const { return zugang_; }
  const Zugangsart& zugangsart() const { return zugang_.art; }
  const QString& geheimnis() const { return zugang_.geheimnis; }
  const std::optional<QString>& geheimnisAusBund() const { return zugang_.geheimnisAusBund; }
  bool merkenImSchluesselbund() const { return zugang_.merkenImSchluesselbund; }
  // sitzungspasswortGeaendert
  // The host's session password: the core's one-time code, offered again on every wait after a
  // session the viewer ended, a refusal or a lock; the model empties it (the next wait brings a new
  // one) when the host ends the session, changes the access kind, asks for a new one or leaves the
  // host role.
  const QString& sitzungspasswort() const { return sitzungspasswort_; }

  void setzeEigeneId(const QString& wert);
  void setzeGeraeteName(const QString& wert);
  void setzeGeheimnis(const QString& wert);
  void setzeSignalingUrl(const QString& wert);
  void setzeNurRelay(bool wert);
  void setzeSitzungspasswort(const QString& wert);
  // Direct assignments for scripted runs: no log line, nothing stored.
  void setzeZugangsart(Zugangsart wert);
  void setzeNetz(const Netzeinstellungen& wert);
  void setzeMerkenImSchluesselbund(bool wert);

  // Apply aenderung to a copy of the value; store and announce it when it compares different.
  void aendereGeraet(const std::function<void(Geraeteangaben&)>& aenderung);
  void aendereNetzwahl(const std::function<void(Netzwahl&)>& aenderung);
  void aendereZugang(const std::function<void(Zugangsdaten&)>& aenderung);

 signals:
  void geraetGeaendert();
  void netzGeaendert();
  void zugangGeaendert();
  void sitzungspasswortGeaendert();

 private:
  Geraeteangaben geraet_{QStringLiteral("PC"), {}, Zugangsart::einmalcode};
  Netzwahl netzwahl_{};
  Zugangsdaten zugang_{};
  QString sitzungspasswort_{};
};

}  // namespace telvarin::kern
