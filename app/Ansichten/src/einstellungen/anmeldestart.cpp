/*
 * Writes and removes the desktop entry that opens the program at login, and lets a launch marked
 * by that entry start without its main window. The two halves meet in one argument: the entry's
 * Exec line carries anmeldeschalter, and the launch it causes finds it again among its arguments.
 * The settings model caches the state and reads it back from the entry after a change, so an
 * outside edit shows only at the next nachlesen or setzen. beimStart has to run before
 * fensterZurichten, because the initial decision is not windowless.
 */
#include "einstellungen/anmeldestart.hpp"

#include "gestaltung/texte.hpp"
#include "kern/anwendung.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QWidget>

#include <cerrno>
#include <system_error>

namespace telvarin::ansichten {

QString rohwert(Anmeldelage lage) {
  switch (lage) {
    case Anmeldelage::an: return QStringLiteral("an");
    case Anmeldelage::aus: return QStringLiteral("aus");
    case Anmeldelage::freigabeNoetig: return QStringLiteral("freigabe_noetig");
    case Anmeldelage::unbekannt: return QStringLiteral("unbekannt");
  }
  return {};
}

// Inverts rohwert by trying the listed states, so the words live in one place. A new state must
// join this list to be recognised; unknown text gives nullopt.
std::optional<Anmeldelage> anmeldelageAus(const QString& text) {
  for (Anmeldelage l : {Anmeldelage::an, Anmeldelage::aus, Anmeldelage::freigabeNoetig, Anmeldelage::unbekannt}) {
    if (rohwert(l) == text) return l;
  }
  return std::nullopt;
}

bool schalterAn(Anmeldelage lage) { return lage == Anmeldelage::an || lage == Anmeldelage::freigabeNoetig; }

// --- the XDG autostart entry

namespace {

// An errno of 0 becomes EIO, so a failure never carries the code for success.
kern::Systemfehler posixFehler(int nummer) { return kern::Systemfehler::posix(nummer != 0 ? nummer : EIO); }

// One argument of an Exec line: quoted when it holds a reserved character, "%" doubled.
QString execArgument(const QString& argument) {
  static const QString reserviert = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
  bool quoten = argument.isEmpty();
  // Decided on the original argument; a percent sign alone gets doubled but does not cause
  // quoting.
  for (QChar c : argument) quoten = quoten || reserviert.contains(c);
  QString text = argument;
  text.replace(u'%', QStringLiteral("%%"));
  if (!quoten) return text;
  QString aus;
  for (QChar c : text) {
    // Inside the quotes these four still need a backslash: /opt/a $b becomes "/opt/a \$b".
    if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') aus += u'\\';
    aus += c;
  }
  return u'"' + aus + u'"';
}

}  // namespace

QString Systemanmelderand::autostartordner() {
  const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
  // An unset, empty or relative value is not an absolute path, so all three fall back to the home
  // folder.
  const QString basis = QDir::isAbsolutePath(xdg) ? xdg : QDir::homePath() + QStringLiteral("/.config");
  return basis + QStringLiteral("/autostart");
}

Systemanmelderand::Systemanmelderand(QString ordner, QString programm)
    : ordner_(std::move(ordner)), programm_(std::move(programm)) {
  // Needs the application object to exist already, since Qt derives the path from it.
  if (programm_.isEmpty()) programm_ = QCoreApplication::applicationFilePath();
}

QString Systemanmelderand::datei() const {
  return ordner_ + u'/' + QString::fromLatin1(kern::buendelkennung) + QStringLiteral(".desktop");
}

QString Systemanmelderand::eintrag(const QString& programm) {
  // The Exec value is itself a string value of the file: its backslashes and line breaks escaped.
  QString exec = execArgument(programm) + u' ' + QString::fromLatin1(anmeldeschalter);
  // Backslashes go first, or the one in the new \n would be doubled too. This is a second layer
  // over execArgument: its \$ is stored as \\$ in the file.
  exec.replace(u'\\', QStringLiteral("\\\\")).replace(u'\n', QStringLiteral("\\n"));
  return QStringLiteral("[Desktop Entry]\nType=Application\nName=Telvarin\nExec=") + exec +
         QStringLiteral("\nX-GNOME-Autostart-enabled=true\n");
}

kern::Ergebnis<void> Systemanmelderand::eintragen() {
  if (!QDir().mkpath(ordner_)) return posixFehler(errno);
  // Written beside and renamed over: a reader never sees half an entry.
  QSaveFile datei(this->datei());
  if (!datei.open(QIODevice::WriteOnly)) return posixFehler(errno);
  const QByteArray text = eintrag(programm_).toUtf8();
  // Returning before commit discards the temporary file, so an earlier entry stays as it was.
  if (datei.write(text) != text.size()) return posixFehler(errno);
  if (!datei.commit()) return posixFehler(errno);
  return {};
}

kern::Ergebnis<void> Systemanmelderand::austragen() {
  QFile datei(this->datei());
  // A missing entry counts as success, which makes switching off repeatable.
  if (!datei.exists()) return {};
  if (!datei.remove()) return posixFehler(errno);
  return {};
}

Anmeldelage Systemanmelderand::lage() const {
  QFile datei(this->datei());
  if (!datei.exists()) return Anmeldelage::aus;
  // The entry exists but cannot be read, so neither on nor off can be claimed.
  if (!datei.open(QIODevice::ReadOnly)) return Anmeldelage::unbekannt;
  // A desktop may switch an entry off in place instead of removing it.
  for (const QByteArray& zeile : datei.readAll().split('\n')) {
    const QByteArray z = zeile.trimmed();
    if (z == "Hidden=true" || z == "X-GNOME-Autostart-enabled=false") return Anmeldelage::aus;
  }
  return Anmeldelage::an;
}

// --- the setting

Anmeldestartmodell::Anmeldestartmodell(std::shared_ptr<Anmelderand> rand, Melden melden)
    : rand_(std::move(rand)), melden_(std::move(melden)), lage_(rand_->lage()) {}

void Anmeldestartmodell::nachlesen() {
  const Anmeldelage neu = rand_->lage();
  if (neu == lage_) return;
  lage_ = neu;
  if (melden_) melden_(QStringLiteral("ANMELDESTART lage=") + rohwert(lage_));
}

void Anmeldestartmodell::setzen(bool an) {
  // Cleared first, so an old failure does not outlast a new attempt.
  fehlertext_.reset();
  const QString verb = an ? QStringLiteral("eintragen") : QStringLiteral("austragen");
  const kern::Ergebnis<void> ergebnis = an ? rand_->eintragen() : rand_->austragen();
  if (ergebnis) {
    lage_ = rand_->lage();
    if (melden_)
      melden_(QStringLiteral("ANMELDESTART ") + verb + QStringLiteral(" ergebnis=ok lage=") + rohwert(lage_));
    return;
  }
  const kern::Systemfehler& f = ergebnis.error();
  // Read again after a failure too: if a removal failed, the entry may still be in force and the
  // switch has to show that.
  const Anmeldelage jetzt = rand_->lage();
  if (melden_) {
    melden_(QStringLiteral("ANMELDESTART ") + verb + QStringLiteral(" ergebnis=fehler code=") +
            QString::number(f.code) + QStringLiteral(" lage=") + rohwert(jetzt));
  }
  fehlertext_ = QStringLiteral("Der Anmeldeeintrag ließ sich nicht ") +
                (an ? QStringLiteral("eintragen") : QStringLiteral("entfernen")) + QStringLiteral(": ") +
                QString::fromStdString(std::generic_category().message(f.code)) +
                QStringLiteral(" (Protokoll Strg+L).");
  lage_ = jetzt;
}

// --- the windowless start

Startereignis Startereignis::ausArgumenten(const QStringList& argumente) {
  return {true, argumente.contains(QString::fromLatin1(Systemanmelderand::anmeldeschalter))};
}

QString wort(Startgrund grund) {
  switch (grund) {
    case Startgrund::anmeldeobjekt: return QStringLiteral("anmeldeobjekt");
    case Startgrund::probeschalter: return QStringLiteral("probeschalter");
    case Startgrund::keinEreignis: return QStringLiteral("kein_ereignis");
    case Startgrund::anderesEreignis: return QStringLiteral("anderes_ereignis");
    case Startgrund::ohneKennzeichen: return QStringLiteral("ohne_kennzeichen");
  }
  return {};
}

QString Startentscheidung::protokollzeile() const {
  return QStringLiteral("AUTOSTART fensterlos=") + (fensterlos ? QStringLiteral("ja") : QStringLiteral("nein")) +
         QStringLiteral(" grund=") + wort(grund);
}

Anmeldestart::Anmeldestart(Ausgabe ausgabe) : ausgabe_(std::move(ausgabe)) {
  if (!ausgabe_) ausgabe_ = &ausgeben;
}

Anmeldestart& Anmeldestart::gemeinsam() {
  static Anmeldestart start;
  return start;
}

// The login mark is tested before probeschalter, so it names the reason when both hold. Without an
// event probeschalter decides alone; an event that has neither gives a normal start, with the
// reason telling whether it was an open at all.
Startentscheidung Anmeldestart::pruefen(const std::optional<Startereignis>& ereignis, bool probeschalter) {
  if (!ereignis) return {probeschalter, probeschalter ? Startgrund::probeschalter : Startgrund::keinEreignis};
  if (ereignis->programmOeffnen && ereignis->anmeldeobjekt) return {true, Startgrund::anmeldeobjekt};
  if (probeschalter) return {true, Startgrund::probeschalter};
  return {false, ereignis->programmOeffnen ? Startgrund::ohneKennzeichen : Startgrund::anderesEreignis};
}

void Anmeldestart::beimStart(const std::optional<Startereignis>& ereignis, bool probeschalter) {
  // A windowless decision is final; a later call cannot turn it back.
  if (entscheidung_.fensterlos) return;
  const Startentscheidung d = pruefen(ereignis, probeschalter);
  // A first result of no event equals the default decision, so comparing alone would leave it
  // unlogged; schonBewertet_ covers that case.
  if (d != entscheidung_ || !schonBewertet_) {
    schonBewertet_ = true;
    ausgabe_(d.protokollzeile());
  }
  entscheidung_ = d;
}

bool Anmeldestart::fensterZurichten(QWidget* fenster) {
  // A null window returns before the flag is set and so does not use up the single hide. Later
  // windows, or the same one shown again, are left alone.
  if (!entscheidung_.fensterlos || fensterErledigt_ || fenster == nullptr) return false;
  fensterErledigt_ = true;
  const bool vorher = fenster->isVisible();
  fenster->hide();
  auto jaNein = [](bool b) { return b ? QStringLiteral("ja") : QStringLiteral("nein"); };
  ausgabe_(QStringLiteral("AUTOSTART fenster=versteckt sichtbar_vorher=") + jaNein(vorher) +
           QStringLiteral(" sichtbar_nachher=") + jaNein(fenster->isVisible()));
  return true;
}

}  // namespace telvarin::ansichten
