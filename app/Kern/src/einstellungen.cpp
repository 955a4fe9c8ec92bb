/*
 * Loads and saves the network and device settings in a per-user INI file. einstellungsspeicher()
 * prepares the file and hands out the QSettings object; loading fills absent keys with defaults,
 * and saving writes tidied values back under the same keys. Loading the device data may itself
 * write, because an unusable device number is replaced and stored at once.
 */
#include "kern/einstellungen.hpp"

#include "kern/anwendung.hpp"
#include "kern/kennungen.hpp"

#include "basis/libc.hpp"

#include <QFile>
#include <QSysInfo>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

namespace telvarin::kern {

namespace {

const QString schluesselVermittlung = QStringLiteral("netz.vermittlung");
const QString schluesselStun = QStringLiteral("netz.stun");
const QString schluesselTurn = QStringLiteral("netz.turn");
const QString schluesselTurnBenutzer = QStringLiteral("netz.turnBenutzer");
const QString schluesselId = QStringLiteral("geraet.id");
const QString schluesselName = QStringLiteral("geraet.name");
const QString schluesselFreigabeart = QStringLiteral("geraet.freigabeart");

// The default stands in only for an absent key. A key stored with an empty value yields the empty
// text, so a STUN address the user cleared stays cleared at the next load.
QString text(const QSettings& s, const QString& schluessel, const QString& vorgabe) {
  return s.contains(schluessel) ? s.value(schluessel).toString() : vorgabe;
}

// The settings hold the device number and the relay's address: the user's alone. Qt writes the file
// anew at each save and keeps the mode of the one it replaces, so the file is made 0600 before Qt
// first writes it, and the folders made for it 0700.
void nurFuerDenNutzer(const QString& datei) {
  const std::filesystem::path pfad(QFile::encodeName(datei).toStdString());
  std::filesystem::path bisher;
  for (const auto& teil : pfad.parent_path()) {
    bisher /= teil;
    ::mkdir(bisher.c_str(), 0700);  // an existing folder keeps its mode
  }
  // Without O_TRUNC the settings already in the file survive. O_NOFOLLOW makes the open fail when
  // the last path component is a symbolic link, and then no mode is changed.
  const basis::Deskriptor fd(basis::FdNummer(::open(pfad.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600)));
  // The mode given to open() counts only for a file it creates, so an existing file is narrowed to
  // 0600 here.
  if (fd) ::fchmod(fd.get(), 0600);
}

}  // namespace

std::unique_ptr<QSettings> einstellungsspeicher() {
  auto s = std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Telvarin"),
                                       QString::fromLatin1(buendelkennung));
  nurFuerDenNutzer(s->fileName());
  return s;
}

QString vorgabeVermittlung() {
  return QStringLiteral("wss://") + QString::fromLatin1(vorgabeServer) + QStringLiteral("/ws");
}

Netzeinstellungen Netzeinstellungen::geladen(const QSettings& aus) {
  const QString host = QString::fromLatin1(vorgabeServer);
  return Netzeinstellungen{
      text(aus, schluesselVermittlung, vorgabeVermittlung()),
      text(aus, schluesselStun, host + QStringLiteral(":3479")),
      text(aus, schluesselTurn, host + QStringLiteral(":3478")),
      // No user name of its own: one the TURN server does not know would only read as set. A stored
      // name stays what it is.
      text(aus, schluesselTurnBenutzer, QString()),
  };
}

void Netzeinstellungen::sichern(QSettings& in) const {
  in.setValue(schluesselVermittlung, vermittlung.trimmed());
  in.setValue(schluesselStun, stun.trimmed());
  in.setValue(schluesselTurn, turn.trimmed());
  in.setValue(schluesselTurnBenutzer, turnBenutzer.trimmed());
}

bool Netzeinstellungen::turnBereit(const std::optional<QString>& passwort) const {
  return !turnAusGrund(passwort).has_value();
}

// The first gap is the one named: with neither address nor password the answer is keine_adresse.
// The password is not trimmed, so one made of blanks counts as present.
std::optional<QString> Netzeinstellungen::turnAusGrund(const std::optional<QString>& passwort) const {
  if (turn.trimmed().isEmpty()) return QStringLiteral("keine_adresse");
  if (turnBenutzer.trimmed().isEmpty()) return QStringLiteral("kein_benutzer");
  if (!passwort || passwort->isEmpty()) return QStringLiteral("kein_passwort");
  return std::nullopt;
}

QString Netzeinstellungen::belegzeile(bool turnAn) const {
  const QString s = stun.trimmed();
  return QStringLiteral("APP netz stun=") + (s.isEmpty() ? QStringLiteral("-") : s) + QStringLiteral(" turn=") +
         (turnAn ? QStringLiteral("an") : QStringLiteral("aus"));
}

Geraeteangaben Geraeteangaben::geladen(QSettings& aus, const std::optional<QString>& rechnername,
                                       const basis::Zufallsquelle& zufall) {
  Geraeteangaben g;
  const QString gelesen = text(aus, schluesselId, QString());
  g.id = Kennungen::ohneLeerzeichen(gelesen);
  if (!istBrauchbareId(g.id)) g.id = Kennungen::neueGeraeteId(zufall);
  // Compares with the text as read, so a number that ohneLeerzeichen() merely tidied is rewritten
  // too, and a new one is kept for the next start.
  if (g.id != gelesen) aus.setValue(schluesselId, g.id);
  g.name = text(aus, schluesselName, rechnername.value_or(QString()));
  // A missing or unknown word falls back to einmalcode.
  g.freigabeart = ausWort<Zugangsart>(text(aus, schluesselFreigabeart, QString())).value_or(Zugangsart::einmalcode);
  return g;
}

void Geraeteangaben::sichern(QSettings& in) const {
  in.setValue(schluesselId, Kennungen::ohneLeerzeichen(id));
  in.setValue(schluesselName, name.trimmed());
  in.setValue(schluesselFreigabeart, wort(freigabeart));
}

// Tests for the ASCII digits, since QChar::isDigit() would also accept those of other scripts;
// 123456789 passes, 12345678 does not.
bool Geraeteangaben::istBrauchbareId(const QString& text) {
  return text.size() == 9 && std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

std::optional<QString> Geraeteangaben::systemname() {
  const QString name = QSysInfo::machineHostName();
  if (name.isEmpty()) return std::nullopt;
  return name;
}

}  // namespace telvarin::kern
