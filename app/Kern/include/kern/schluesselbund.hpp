#pragma once
// Secrets in the desktop's Secret Service (libsecret): the password of each target device and the
// TURN password, stored as items with the attributes "service" and "account". Nothing here throws
// or logs; every failure comes back as a status: 0 success, -25300 no such item, -50 an empty
// service, account or value, -25291 no Secret Service answered or it failed.

#include "kern/anwendung.hpp"
#include "kern/geheimnisquelle.hpp"
#include "kern/kontenquelle.hpp"

#include <QString>

namespace telvarin::kern {

namespace Schluesselbund {

inline constexpr std::int32_t statusNichtGefunden = -25300;
inline constexpr std::int32_t statusParameter = -50;
inline constexpr std::int32_t statusNichtVerfuegbar = -25291;

// Whether a Secret Service answers on the session bus.
bool erreichbar();
Geheimnisfund lesenMitWeg(const QString& dienst, const QString& konto);
// Adds an item (ersterWeg) or replaces the value of the existing one (zweiterWeg).
Ablageergebnis ablegen(const QString& dienst, const QString& konto, const QString& wert);
// Removes the item; true when one was removed.
bool loeschen(const QString& dienst, const QString& konto);

// The two services of the application.
inline QString dienstZugang() { return QString::fromLatin1(buendelkennung) + QStringLiteral(".zugang"); }
inline QString dienstTurn() { return QString::fromLatin1(buendelkennung) + QStringLiteral(".turn"); }

}  // namespace Schluesselbund

// The model's secrets: target passwords under one service, TURN passwords under the other.
class SchluesselbundQuelle final : public Geheimnisquelle {
 public:
  explicit SchluesselbundQuelle(QString dienst = Schluesselbund::dienstZugang(),
                                QString dienstTurn = Schluesselbund::dienstTurn());
  Geheimnisfund lesen(const QString& ziel) override;
  Geheimnisfund turnLesen(const QString& benutzer) override;
  Ablageergebnis ablegen(const QString& wert, const QString& ziel) override;
  Ablageergebnis turnAblegen(const QString& wert, const QString& benutzer) override;

 private:
  QString dienst_;
  QString dienstTurn_;
};

// The account names stored under a service, for the device list's first fill.
class SchluesselbundKonten final : public Kontenquelle {
 public:
  Antwort konten(const QString& dienst) override;
};

}  // namespace telvarin::kern
