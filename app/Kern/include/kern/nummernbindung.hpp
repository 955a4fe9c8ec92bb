#pragma once
// This device's number and the key it proves it with at the relay. The relay keeps a number for the
// first key that proved itself for it, until that key has not used it for its expiry time (90 days
// unless the relay is told otherwise): a device whose certificate is gone (a new installation, a
// settings folder copied without it, the folder deleted) has a new key, and the relay refuses its
// number until the old binding expires. What is known of that is kept beside the number in the
// settings, and so is the certificate itself: a copy of the settings folder carries both.

#include "kern/werte.hpp"

#include <QDateTime>
#include <QSettings>
#include <QString>

#include <chrono>
#include <optional>

namespace telvarin::kern {

class Nummernbindung {
 public:
  // How long the relay keeps a number for a key that does not use it (its default).
  static constexpr std::chrono::days verfall{90};

  // ordner: the settings folder, where the certificate lives; altOrdner: where earlier versions kept
  // it (taken over when the settings folder has none). nummerGelesen: the number came from the
  // settings (a device that has just drawn its first number has no old key).
  Nummernbindung(QSettings& ablage, QString ordner, const QString& altOrdner, bool nummerGelesen);

  QString zertifikat() const { return ordner_ + QStringLiteral("/zertifikat.pem"); }
  QString bekannte() const { return ordner_ + QStringLiteral("/bekannte.json"); }
  // The key is not the one the number was last used with.
  bool schluesselNeu() const;
  // Until when the relay keeps the number for the old key, when the old key's last use is known.
  std::optional<QDate> altBindungBis() const;
  // The number worked with this device's key (the relay passed a call on): the old key is history.
  void bestaetigt(const QDateTime& jetzt);
  // A new number: nothing holds it yet.
  void neueNummer();
  // What the screens say when the relay refused this device's own number; frei: when the relay
  // lets it go, as it told (a relay that does not tell: none, and the end is estimated).
  QString ablehnungstext(Sitzungsrolle rolle, const std::optional<QDateTime>& frei) const;
  // Their panel's title.
  QString ablehnungstitel() const;

 private:
  QSettings& ablage_;
  QString ordner_;
};

}  // namespace telvarin::kern
