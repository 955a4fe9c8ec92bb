/*
 * Fetches an update feed, compares its entry with the running version, downloads the package and
 * swaps it in for the program file. Control runs from pruefen through feedErhalten to
 * paketErhalten, and each way out of those two callbacks passes through beenden, which marks the
 * engine idle and plans the next automatic check. The delegate can stop a run before the feed is
 * fetched and again before the download: a result that tests true from darfPruefen or
 * darfFortfahren means no. Failures reach the delegate as short codes through abgebrochen.
 */
#include "kern/selbstaktualisierer.hpp"

#include <quandel.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>

#include <cerrno>
#include <cstdio>

namespace telvarin::kern {

DateiInstallation::DateiInstallation(QString ziel)
    : ziel_(ziel.isEmpty() ? QCoreApplication::applicationFilePath() : std::move(ziel)) {}

Ergebnis<> DateiInstallation::einsetzen(const QByteArray& paket, const Updateeintrag&) {
  if (ziel_.isEmpty()) return Systemfehler::posix(ENOENT);
  // QSaveFile writes beside the target and renames over it, so a half-written file never runs.
  QSaveFile datei(ziel_);
  if (!datei.open(QIODevice::WriteOnly)) return Systemfehler::posix(EACCES);
  // A short write drops the temporary file, so the installed program stays as it was.
  if (datei.write(paket) != paket.size()) {
    datei.cancelWriting();
    return Systemfehler::posix(EIO);
  }
  // Set before commit, so the file is already executable when the rename makes it visible.
  datei.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                       QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther |
                       QFileDevice::ExeOther);
  if (!datei.commit()) return Systemfehler::posix(EIO);
  return {};
}

void DateiInstallation::neustarten() {
  QStringList argumente = QCoreApplication::arguments();
  // The first argument is the program's own path, which startDetached supplies itself.
  if (!argumente.isEmpty()) argumente.removeFirst();
  // The old process quits only once the new one has started; otherwise it keeps running.
  if (QProcess::startDetached(ziel_, argumente)) QCoreApplication::quit();
}

namespace {

std::int32_t kernpruefung(const QByteArray& daten, const QString& signatur) {
  const QByteArray text = signatur.toLatin1();
  return quandel_update_signatur_pruefen(reinterpret_cast<const std::uint8_t*>(daten.constData()),
                                         static_cast<std::size_t>(daten.size()), text.constData());
}

}  // namespace

Selbstaktualisierer::Selbstaktualisierer(Teile teile, Updaterdelegat& delegat)
    : teile_(std::move(teile)), delegat_(delegat) {
  if (!teile_.signaturpruefer) teile_.signaturpruefer = &kernpruefung;
}

// Callbacks of running downloads hold a copy of lebt_ and return when it reads false. The timer's
// callback has no such check, so it must be cancelled here.
Selbstaktualisierer::~Selbstaktualisierer() {
  *lebt_ = false;
  if (geplant_ != 0) teile_.wecker->abbrechen(geplant_);
}

void Selbstaktualisierer::starten() {
  if (gestartet_) return;
  gestartet_ = true;
  if (beobachter_) beobachter_(kannPruefen());
  planen();
}

void Selbstaktualisierer::setzeAutomatischPruefen(bool an) {
  // Without this test, setting the same value again would restart the waiting time.
  if (an == automatischPruefen_) return;
  automatischPruefen_ = an;
  planen();
}

void Selbstaktualisierer::setzeAutomatischLaden(bool an) { automatischLaden_ = an; }

void Selbstaktualisierer::pruefenVonHand() { pruefen(true); }

void Selbstaktualisierer::imHintergrundPruefen() { pruefen(false); }

// One pending automatic check while they are on and the engine runs; none otherwise.
void Selbstaktualisierer::planen() {
  if (geplant_ != 0) {
    teile_.wecker->abbrechen(geplant_);
    geplant_ = 0;
  }
  // Nothing is planned during a run; beenden calls this again once the run is over.
  if (!gestartet_ || !automatischPruefen_ || laeuft_) return;
  const bool erste = !bereitsGeprueft_;
  geplant_ = teile_.wecker->nach(erste ? teile_.ersterAbstand : teile_.abstand, [this] {
    // The mark is spent once the timer fires, so pruefen must not find it and cancel it.
    geplant_ = 0;
    pruefen(false);
  });
}

void Selbstaktualisierer::setzeLaeuft(bool laeuft) {
  if (laeuft == laeuft_) return;
  laeuft_ = laeuft;
  if (beobachter_) beobachter_(kannPruefen());
}

void Selbstaktualisierer::pruefen(bool vonHand) {
  if (!kannPruefen()) return;
  if (delegat_.darfPruefen(vonHand)) {
    // A refusal counts as a check too, so the next attempt waits abstand and not ersterAbstand.
    bereitsGeprueft_ = true;
    planen();
    return;
  }
  // A check by hand takes the place of the pending automatic one.
  if (geplant_ != 0) {
    teile_.wecker->abbrechen(geplant_);
    geplant_ = 0;
  }
  setzeLaeuft(true);
  teile_.abrufer->holen(teile_.feed, feedHoechstens, [this, lebt = lebt_, vonHand](Abrufer::Antwort a) {
    if (*lebt) feedErhalten(vonHand, std::move(a));
  });
}

void Selbstaktualisierer::feedErhalten(bool vonHand, Abrufer::Antwort antwort) {
  if (!antwort) {
    delegat_.abgebrochen(QStringLiteral("feed ") + antwort.error().text);
    return beenden();
  }
  const auto eintrag = Updatefeed::lesen(*antwort);
  if (!eintrag) {
    delegat_.abgebrochen(wort(eintrag.error()));
    return beenden();
  }
  if (!Updatefeed::istNeuer(eintrag->teile, teile_.laufend)) {
    delegat_.nichtsGefunden();
    return beenden();
  }
  delegat_.gefunden(*eintrag);
  // With automatic loading off, a background check ends after reporting the find.
  if (!vonHand && !automatischLaden_) return beenden();
  if (delegat_.darfFortfahren(*eintrag, vonHand)) return beenden();
  if (eintrag->laenge > paketHoechstens) {
    delegat_.abgebrochen(QStringLiteral("paket_zu_gross"));
    return beenden();
  }
  // A length of 0 means the feed names none; the general limit then applies, and paketErhalten
  // skips its length comparison.
  const std::uint64_t hoechstens = eintrag->laenge > 0 ? eintrag->laenge : paketHoechstens;
  teile_.abrufer->holen(eintrag->adresse, hoechstens,
                        [this, lebt = lebt_, e = *eintrag, vonHand](Abrufer::Antwort a) {
                          if (*lebt) paketErhalten(e, vonHand, std::move(a));
                        });
}

void Selbstaktualisierer::paketErhalten(const Updateeintrag& eintrag, bool vonHand, Abrufer::Antwort antwort) {
  if (!antwort) {
    delegat_.abgebrochen(QStringLiteral("paket ") + antwort.error().text);
    return beenden();
  }
  if (eintrag.laenge > 0 && static_cast<std::uint64_t>(antwort->size()) != eintrag.laenge) {
    delegat_.abgebrochen(QStringLiteral("paket_laenge"));
    return beenden();
  }
  // Nothing unsigned is ever put in place.
  const std::int32_t pruefung = teile_.signaturpruefer(*antwort, eintrag.signatur);
  if (pruefung != 0) {
    delegat_.abgebrochen(pruefung == -1 ? QStringLiteral("signatur_passt_nicht") : QStringLiteral("signatur_unlesbar"));
    return beenden();
  }
  delegat_.wirdInstalliert(eintrag);
  if (const auto r = teile_.installation->einsetzen(*antwort, eintrag); !r) {
    delegat_.abgebrochen(QStringLiteral("einsetzen ") + r.error().grund());
    return beenden();
  }
  // Ends the run before the restart question, so the engine is idle even if the delegate holds
  // weiter for a long time.
  beenden();
  // An automatic download runs from the next start; a requested one relaunches now or when the
  // delegate lets it.
  if (!vonHand) return;
  auto installation = teile_.installation;
  // Captures the installation and not this, so a later call does not touch the updater.
  auto weiter = [installation] { installation->neustarten(); };
  if (!delegat_.neustartVerschieben(eintrag, weiter)) weiter();
}

void Selbstaktualisierer::beenden() {
  bereitsGeprueft_ = true;
  setzeLaeuft(false);
  planen();
}

}  // namespace telvarin::kern
