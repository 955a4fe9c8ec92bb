#include "kern/nummernbindung.hpp"

#include <QDir>
#include <QFile>
#include <QLocale>

namespace telvarin::kern {

namespace {

const QString schluesselNeuSchluessel = QStringLiteral("geraet.schluesselNeu");
const QString bestaetigtSchluessel = QStringLiteral("geraet.nummerBestaetigt");

}  // namespace

Nummernbindung::Nummernbindung(QSettings& ablage, QString ordner, const QString& altOrdner, bool nummerGelesen)
    : ablage_(ablage), ordner_(std::move(ordner)) {
  // Copies, not moves: an earlier version started again still finds its files.
  if (!QFile::exists(zertifikat()) && QFile::exists(altOrdner + QStringLiteral("/zertifikat.pem"))) {
    QDir().mkpath(ordner_);
    for (const QString& name : {QStringLiteral("zertifikat.pem"), QStringLiteral("bekannte.json")}) {
      const QString ziel = ordner_ + u'/' + name;
      if (QFile::copy(altOrdner + u'/' + name, ziel))
        QFile::setPermissions(ziel, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
  }
  // The core makes the certificate at the first session: one missing now under a number already in
  // use will be a new key for it.
  if (nummerGelesen && !QFile::exists(zertifikat())) ablage_.setValue(schluesselNeuSchluessel, true);
}

bool Nummernbindung::schluesselNeu() const { return ablage_.value(schluesselNeuSchluessel, false).toBool(); }

std::optional<QDate> Nummernbindung::altBindungBis() const {
  const QDateTime zuletzt = QDateTime::fromString(ablage_.value(bestaetigtSchluessel).toString(), Qt::ISODate);
  if (!schluesselNeu() || !zuletzt.isValid()) return std::nullopt;
  // The relay notes a use at most once a day: a day more at most.
  return zuletzt.toUTC().date().addDays(verfall.count() + 1);
}

void Nummernbindung::bestaetigt(const QDateTime& jetzt) {
  ablage_.remove(schluesselNeuSchluessel);
  ablage_.setValue(bestaetigtSchluessel, jetzt.toUTC().toString(Qt::ISODate));
}

void Nummernbindung::neueNummer() {
  ablage_.remove(schluesselNeuSchluessel);
  ablage_.remove(bestaetigtSchluessel);
}

QString Nummernbindung::ablehnungstitel() const {
  return schluesselNeu() ? QStringLiteral("Der Schlüssel dieses Rechners ist neu")
                         : QStringLiteral("Diese Nummer gehört an der Vermittlung einem anderen Schlüssel");
}

QString Nummernbindung::ablehnungstext(Sitzungsrolle rolle, const std::optional<QDateTime>& frei) const {
  const QString folge = rolle == Sitzungsrolle::host
                            ? QStringLiteral("Bis dahin kann niemand diesen Rechner unter ihr anrufen.")
                            : QStringLiteral("Bis dahin kann dieser Rechner mit ihr niemanden anrufen.");
  const QString ausweg = QStringLiteral(
      " „Neue Nummer“ gibt ihm sofort eine andere — wer ihn anruft, braucht dann "
      "die neue.");
  if (!schluesselNeu()) {
    return QStringLiteral(
               "Die Vermittlung hält diese Nummer für den Schlüssel eines anderen Rechners: er hat sie zuerst mit "
               "ihm angemeldet oder ist gerade unter ihr angemeldet. Läuft Telvarin mit denselben Einstellungen auf "
               "einem zweiten Rechner, beende es dort.") +
           ausweg;
  }
  const QLocale deutsch(QLocale::German);
  const auto bis = altBindungBis();
  // The relay tells whole days (not when the old key was last seen): the day, not a time of it.
  const QString wann =
      frei  ? QStringLiteral("bis zum ") + deutsch.toString(frei->toLocalTime(), QStringLiteral("d. MMMM yyyy"))
      : bis ? QStringLiteral("bis zum ") + deutsch.toString(*bis, QStringLiteral("d. MMMM yyyy"))
            : QStringLiteral("bis ") + QString::number(verfall.count()) +
                  QStringLiteral(" Tage nach seiner letzten Anmeldung");
  return QStringLiteral(
             "Sein Zertifikat fehlte und wurde neu erzeugt; die Vermittlung hält die Nummer für den alten Schlüssel "
             "fest, ") +
         wann + QStringLiteral(". ") + folge + ausweg;
}

}  // namespace telvarin::kern
