#include "ansichten/anmeldestart.hpp"

#include "kern/anwendung.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <cerrno>
#include <cstring>

namespace telvarin::ansichten {

QString rohwert(Anmeldelage lage) {
  switch (lage) {
    case Anmeldelage::an: return QStringLiteral("an");
    case Anmeldelage::aus: return QStringLiteral("aus");
    case Anmeldelage::freigabeNoetig: return QStringLiteral("freigabe_noetig");
    case Anmeldelage::unbekannt: return QStringLiteral("unbekannt");
  }
  return QStringLiteral("unbekannt");
}

bool schalterAn(Anmeldelage lage) { return lage == Anmeldelage::an || lage == Anmeldelage::freigabeNoetig; }

Systemanmelderand::Systemanmelderand(std::optional<QString> ordner, QString programm)
    : ordner_(ordner ? std::move(ordner) : vorgabeordner()),
      programm_(programm.isEmpty() ? QCoreApplication::applicationFilePath() : std::move(programm)) {}

std::optional<QString> Systemanmelderand::vorgabeordner() {
  const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
  if (QDir::isAbsolutePath(xdg)) return xdg + QStringLiteral("/autostart");
  const QString heim = qEnvironmentVariable("HOME");
  if (heim.isEmpty()) return std::nullopt;
  return heim + QStringLiteral("/.config/autostart");
}

std::optional<QString> Systemanmelderand::datei() const {
  if (!ordner_) return std::nullopt;
  return *ordner_ + u'/' + QString::fromLatin1(kern::buendelkennung) + QStringLiteral(".desktop");
}

kern::Ergebnis<> Systemanmelderand::eintragen() {
  const auto pfad = datei();
  if (!pfad || programm_.isEmpty()) return kern::Systemfehler::posix(ENOENT);
  if (!QDir().mkpath(*ordner_)) return kern::Systemfehler::posix(EACCES);
  QSaveFile f(*pfad);
  if (!f.open(QIODevice::WriteOnly)) return kern::Systemfehler::posix(EACCES);
  // Exec takes the path quoted, with the characters the desktop entry format escapes.
  QString exec = programm_;
  exec.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\"")).replace(u'`', QStringLiteral("\\`"))
      .replace(u'$', QStringLiteral("\\$"));
  const QString inhalt = QStringLiteral("[Desktop Entry]\nType=Application\nName=Telvarin\nExec=\"") + exec +
                         QStringLiteral("\"\nX-GNOME-Autostart-enabled=true\n");
  f.write(inhalt.toUtf8());
  if (!f.commit()) return kern::Systemfehler::posix(EIO);
  return {};
}

kern::Ergebnis<> Systemanmelderand::austragen() {
  const auto pfad = datei();
  if (!pfad) return kern::Systemfehler::posix(ENOENT);
  if (QFile::exists(*pfad) && !QFile::remove(*pfad)) return kern::Systemfehler::posix(EACCES);
  return {};
}

Anmeldelage Systemanmelderand::stand() const {
  const auto pfad = datei();
  if (!pfad) return Anmeldelage::unbekannt;
  return QFile::exists(*pfad) ? Anmeldelage::an : Anmeldelage::aus;
}

Anmeldestartmodell::Anmeldestartmodell(std::unique_ptr<Anmelderand> rand, Melden melden)
    : rand_(std::move(rand)), melden_(std::move(melden)), lage_(rand_->stand()) {}

void Anmeldestartmodell::nachlesen() {
  const Anmeldelage neu = rand_->stand();
  if (neu == lage_) return;
  lage_ = neu;
  if (melden_) melden_(QStringLiteral("ANMELDESTART lage=") + rohwert(lage_));
}

void Anmeldestartmodell::setzen(bool an) {
  fehlertext_.reset();
  const QString handlung = an ? QStringLiteral("eintragen") : QStringLiteral("austragen");
  const auto ergebnis = an ? rand_->eintragen() : rand_->austragen();
  if (ergebnis) {
    lage_ = rand_->stand();
    if (melden_) melden_(QStringLiteral("ANMELDESTART ") + handlung + QStringLiteral(" ergebnis=ok lage=") + rohwert(lage_));
    return;
  }
  const kern::Systemfehler& f = ergebnis.error();
  const QString beschreibung = f.domaene == QStringLiteral("POSIX") ? QString::fromLocal8Bit(std::strerror(f.code))
                                                                     : f.grund();
  if (melden_) {
    melden_(QStringLiteral("ANMELDESTART ") + handlung + QStringLiteral(" ergebnis=fehler code=") +
            QString::number(f.code) + QStringLiteral(" lage=") + rohwert(rand_->stand()));
  }
  fehlertext_ = QStringLiteral("Der Anmeldeeintrag ließ sich nicht ") +
                (an ? QStringLiteral("eintragen") : QStringLiteral("entfernen")) + QStringLiteral(": ") + beschreibung +
                QStringLiteral(" (Protokoll ⌘L).");
  lage_ = rand_->stand();
}

}  // namespace telvarin::ansichten
