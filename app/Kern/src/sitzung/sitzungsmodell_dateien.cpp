// The session model's transfers: files the core reports sent, received or refused (also those a
// torn-down session reports late), the received file's quarantine mark, sending a file, and
// showing where received files lie.

#include "kern/empfangsliste.hpp"
#include "kern/freigabe.hpp"
#include "kern/kennungen.hpp"
#include "kern/sitzungsmodell.hpp"
#include "kern/werte.hpp"
#include "sitzung/sitzungsmodell_aenderung.hpp"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <cstdint>
#include <utility>
#include <variant>

namespace telvarin::kern {

namespace {
using Stufe = Protokollzeile::Stufe;
}  // namespace

void Sitzungsmodell::dateiAufnehmen(const Dateiereignis& e) {
  Empfangsliste liste = werte_.uebertragungen_;
  liste.aufnehmen(e);
  setze(werte_.uebertragungen_, std::move(liste), &Sitzungswerte::uebertragungenGeaendert);
  switch (e.phase) {
    case Dateiphase::beginnt:
      protokollbuch_.protokolliere(
          QStringLiteral("DATEI beginnt name=") + e.name + QStringLiteral(" bytes=") + QString::number(e.gesamt),
          Stufe::beleg);
      break;
    case Dateiphase::fortschritt: break;
    case Dateiphase::empfangen:
      protokollbuch_.protokolliere(QStringLiteral("DATEI empfangen name=") + e.name + QStringLiteral(" bytes=") +
                                       QString::number(e.bytes) + QStringLiteral(" sha256_8=") + e.sha8 +
                                       QStringLiteral(" ziel=") + e.zielName,
                                   Stufe::beleg);
      quarantaeneSetzen(e.zielName.isEmpty() ? e.name : e.zielName);
      break;
    case Dateiphase::gesendet:
      protokollbuch_.protokolliere(QStringLiteral("DATEI gesendet name=") + e.name + QStringLiteral(" bytes=") +
                                       QString::number(e.bytes) + QStringLiteral(" mbit_s=") + QString::number(e.mbitS),
                                   Stufe::beleg);
      break;
    case Dateiphase::abgelehnt:
      protokollbuch_.protokolliere(QStringLiteral("DATEI abgelehnt grund=") + e.grund, Stufe::fehler);
      aendere(werte_.texte_, &Sitzungswerte::sitzungstexteGeaendert,
              [&](Sitzungstexte& t) { t.fehlertext = Uebertragung::grundText(e.grund); });
      break;
  }
}

void Sitzungsmodell::spaetenAbbruchAufnehmen(const Kernereignis& ereignis, int generation) {
  // The core tears the last session down while the host already waits again, and only then ends
  // the transfers still running: their failures belong to the list, which shows that session until
  // the next peer is admitted. Everything else of an earlier session stays dropped.
  const auto* datei = std::get_if<Kernereignis::Datei>(&ereignis.fall);
  if (!datei || datei->ereignis.phase != Dateiphase::abgelehnt || generation != werte_.lauf_.generation - 1 ||
      sitzungZugelassen())
    return;
  Empfangsliste liste = werte_.uebertragungen_;
  liste.aufnehmen(datei->ereignis);
  setze(werte_.uebertragungen_, std::move(liste), &Sitzungswerte::uebertragungenGeaendert);
  protokollbuch_.protokolliere(
      QStringLiteral("DATEI abgelehnt grund=") + datei->ereignis.grund + QStringLiteral(" (beim Abbau)"),
      Stufe::fehler);
}

void Sitzungsmodell::quarantaeneSetzen(const QString& zielName) {
  if (zielName.isEmpty()) {
    protokollbuch_.protokolliere(QStringLiteral("QUARANTAENE gesetzt=nein grund=kein_zielname"), Stufe::fehler);
    return;
  }
  const auto ergebnis = Quarantaene::setzen(empfangsordner() + u'/' + zielName,
                                            Quarantaene::herkunft(Kennungen::ohneLeerzeichen(zielId_)));
  const QString zeile = ergebnis.belegzeile(zielName);
  drucke(zeile);
  protokollbuch_.protokolliere(zeile, ergebnis.gesetzt() ? Stufe::beleg : Stufe::fehler);
}

void Sitzungsmodell::dateiSenden(const QUrl& datei) {
  const QString name = datei.fileName();
  const QFileInfo info(datei.toLocalFile());
  const std::uint64_t groesse = info.isFile() ? static_cast<std::uint64_t>(info.size()) : 0;
  if (kern_->dateiSenden(datei)) {
    Empfangsliste liste = werte_.uebertragungen_;
    liste.versandBeginnt(name, groesse);
    setze(werte_.uebertragungen_, std::move(liste), &Sitzungswerte::uebertragungenGeaendert);
    protokolliereUndDrucke(
        QStringLiteral("DATEI senden=ja name=") + name + QStringLiteral(" bytes=") + QString::number(groesse),
        Stufe::beleg);
    return;
  }
  protokolliereUndDrucke(QStringLiteral("DATEI senden=nein grund=nicht_angenommen name=") + name, Stufe::fehler);
  aendere(werte_.texte_, &Sitzungswerte::sitzungstexteGeaendert, [](Sitzungstexte& t) {
    t.fehlertext =
        QStringLiteral("Die Datei konnte nicht abgeschickt werden — es gibt gerade keinen Datenkanal zur Gegenstelle.");
  });
}

void Sitzungsmodell::empfangsordnerZeigen() {
  if (const auto ordner = empfangsordnerBereitstellen()) QDesktopServices::openUrl(QUrl::fromLocalFile(*ordner));
}

void Sitzungsmodell::imFinderZeigen(const Uebertragung& u) {
  // A received file that is there is shown selected through the file manager's D-Bus interface
  // (Nautilus, Dolphin, Nemo, Caja, Thunar answer it); without one, or for anything else, the
  // receive folder opens.
  const QString datei = u.zielName.isEmpty() ? QString() : empfangsordner() + u'/' + u.zielName;
  if (!datei.isEmpty() && QFileInfo(datei).isFile()) {
    QDBusMessage ruf = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    ruf << QStringList{QUrl::fromLocalFile(datei).toString()} << QString();
    const QDBusMessage antwort = QDBusConnection::sessionBus().call(ruf, QDBus::Block, 2000);
    if (antwort.type() == QDBusMessage::ReplyMessage) return;
    protokollbuch_.protokolliere(QStringLiteral("APP dateimanager ohne auswahl grund=") + antwort.errorName(),
                                 Stufe::hinweis);
  }
  empfangsordnerZeigen();
}

}  // namespace telvarin::kern
