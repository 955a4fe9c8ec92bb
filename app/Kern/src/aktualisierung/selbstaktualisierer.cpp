/*
 * Runs one update attempt at a time: fetch the feed, confirm its signature, compare versions, ask
 * the delegate or the user, download the package, confirm it again and put it in place of the
 * program file. The stages are chained by callbacks, and an attempt that has begun ends in
 * beenden(), which frees the engine and plans the next automatic check. laeuft_ marks the engine
 * as busy, and lebt_ lets answers that arrive after destruction fall away. Manual and automatic
 * attempts share this path; vonHand decides whether the dialog speaks.
 */
#include "kern/selbstaktualisierer.hpp"

#include <quandel.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace telvarin::kern {

// With no target given, the running executable is replaced. Qt knows that path only once the
// application object exists, so create that first.
DateiInstallation::DateiInstallation(QString ziel)
    : ziel_(ziel.isEmpty() ? QCoreApplication::applicationFilePath() : std::move(ziel)) {}

// The error codes name the step that failed, not the system's own cause: ENOENT for no target,
// EACCES for opening, EIO for writing or renaming.
Ergebnis<> DateiInstallation::einsetzen(const QByteArray& paket, const Updateeintrag&) {
  if (ziel_.isEmpty()) return Systemfehler::posix(ENOENT);
  // QSaveFile writes beside the target and renames over it, so a half-written file never runs.
  QSaveFile datei(ziel_);
  if (!datei.open(QIODevice::WriteOnly)) return Systemfehler::posix(EACCES);
  if (datei.write(paket) != paket.size()) {
    datei.cancelWriting();
    return Systemfehler::posix(EIO);
  }
  // Set before commit(), so the file already has its mode (0755) when the rename puts it under the
  // target name.
  datei.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner |
                       QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther | QFileDevice::ExeOther);
  if (!datei.commit()) return Systemfehler::posix(EIO);
  return {};
}

void DateiInstallation::neustarten() {
  // The first argument is the program's own name; startDetached() takes the program separately, so
  // it must not be passed on twice.
  QStringList argumente = QCoreApplication::arguments();
  if (!argumente.isEmpty()) argumente.removeFirst();
  // Quit only once the new process has started; otherwise the old one keeps running.
  if (QProcess::startDetached(ziel_, argumente)) QCoreApplication::quit();
}

namespace {

// unbestaetigt() reads the result: 0 fits, -1 does not fit, anything else means the signature
// could not be read.
std::int32_t kernpruefung(const QByteArray& daten, const QString& signatur) {
  const QByteArray text = signatur.toLatin1();
  return quandel_update_signatur_pruefen(reinterpret_cast<const std::uint8_t*>(daten.constData()),
                                         static_cast<std::size_t>(daten.size()), text.constData());
}

}  // namespace

Selbstaktualisierer::Selbstaktualisierer(Teile teile, Updaterdelegat& delegat)
    : teile_(std::move(teile)), delegat_(delegat) {
  // Filled in here so that unbestaetigt() can call the checker without testing for an empty one.
  if (!teile_.signaturpruefer) teile_.signaturpruefer = &kernpruefung;
}

// Fetch and dialog callbacks hold their own copy of lebt_ and test it before touching the object.
// The timer callback captures only this, so it has to be cancelled.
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

// Switching off cancels the pending timer but does not stop an attempt under way. Switching on
// during an attempt sets no timer yet; beenden() does that.
void Selbstaktualisierer::setzeAutomatischPruefen(bool an) {
  if (an == automatischPruefen_) return;
  automatischPruefen_ = an;
  planen();
}

// Read when a feed answer arrives, so a change still affects a check already under way and needs
// no new planning.
void Selbstaktualisierer::setzeAutomatischLaden(bool an) { automatischLaden_ = an; }

void Selbstaktualisierer::pruefenVonHand() { pruefen(true); }

void Selbstaktualisierer::imHintergrundPruefen() { pruefen(false); }

// One pending automatic check while they are on and the engine runs; none otherwise.
void Selbstaktualisierer::planen() {
  // Cancelling first keeps it to one timer however often this is called; the interval then counts
  // from now.
  if (geplant_ != 0) {
    teile_.wecker->abbrechen(geplant_);
    geplant_ = 0;
  }
  if (!gestartet_ || !automatischPruefen_ || laeuft_) return;
  const bool erste = !bereitsGeprueft_;
  geplant_ = teile_.wecker->nach(erste ? teile_.ersterAbstand : teile_.abstand, [this] {
    // The timer has fired, so its number is cleared before pruefen() could try to cancel it.
    geplant_ = 0;
    pruefen(false);
  });
}

void Selbstaktualisierer::setzeLaeuft(bool laeuft) {
  if (laeuft == laeuft_) return;
  laeuft_ = laeuft;
  if (beobachter_) beobachter_(kannPruefen());
}

void Selbstaktualisierer::scheitern(bool vonHand, const QString& grund) {
  delegat_.abgebrochen(grund);
  if (vonHand && teile_.dialog) teile_.dialog->fehlgeschlagen(grund);
  beenden();
}

void Selbstaktualisierer::pruefen(bool vonHand) {
  if (!kannPruefen()) {
    if (vonHand && teile_.dialog) teile_.dialog->fehlgeschlagen(QStringLiteral("Es läuft schon eine Suche."));
    return;
  }
  if (const auto nein = delegat_.darfPruefen(vonHand)) {
    if (vonHand && teile_.dialog) teile_.dialog->fehlgeschlagen(nein->beschreibung);
    // No attempt began, so beenden() will not run. Without planning here, one refusal would end
    // the chain of automatic checks, since the fired timer is already gone.
    bereitsGeprueft_ = true;
    planen();
    return;
  }
  // A manual check overtakes the planned automatic one; beenden() sets a new timer afterwards.
  if (geplant_ != 0) {
    teile_.wecker->abbrechen(geplant_);
    geplant_ = 0;
  }
  // Must come before holen(): if the answer came at once, beenden() would clear the flag first and
  // this line would then leave the engine busy for good.
  setzeLaeuft(true);
  teile_.abrufer->holen(teile_.feed, feedHoechstens, [this, lebt = lebt_, vonHand](Abrufer::Antwort a) {
    if (*lebt) feedErhalten(vonHand, std::move(a));
  });
}

void Selbstaktualisierer::feedErhalten(bool vonHand, Abrufer::Antwort antwort) {
  if (!antwort) return scheitern(vonHand, QStringLiteral("feed ") + antwort.error().text);
  const auto eintrag = Updatefeed::lesen(*antwort);
  if (!eintrag) return scheitern(vonHand, wort(eintrag.error()));
  // Nothing the feed says counts before the signature does: a version, platform, length or hash
  // changed on the way fails here, before anything is reported or downloaded.
  if (const auto nein = unbestaetigt(*eintrag, QStringLiteral("signatur_passt_nicht"))) {
    return scheitern(vonHand, *nein);
  }
  if (eintrag->plattform != Updatefeed::eigenePlattform()) return scheitern(vonHand, QStringLiteral("plattform_fremd"));
  // A skipped version is kept from automatic checks only; a manual one still offers it. The exact
  // version text is compared, so the next release is offered again.
  const bool uebersprungen =
      !vonHand && teile_.ablage &&
      teile_.ablage->value(QString::fromLatin1(uebersprungenSchluessel)).toString() == eintrag->version;
  // Equal and older versions count as nothing found, so a validly signed old feed cannot bring a
  // downgrade.
  if (!Updatefeed::istNeuer(eintrag->teile, teile_.laufend) || uebersprungen) {
    delegat_.nichtsGefunden();
    if (vonHand && teile_.dialog) teile_.dialog->nichtsGefunden(Fassung::anzeige(teile_.laufend));
    return beenden();
  }
  delegat_.gefunden(*eintrag);
  // With automatic loading off, a background check ends after reporting the find.
  if (!vonHand && !automatischLaden_) return beenden();
  if (const auto nein = delegat_.darfFortfahren(*eintrag, vonHand)) {
    if (vonHand && teile_.dialog) teile_.dialog->fehlgeschlagen(nein->beschreibung);
    return beenden();
  }
  if (!vonHand || !teile_.dialog) return laden(*eintrag, vonHand);
  // The user decides; the engine stays busy until they do.
  teile_.dialog->gefunden(*eintrag, Fassung::anzeige(teile_.laufend),
                          [this, lebt = lebt_, e = *eintrag](Updatedialog::Wahl wahl) {
                            // Once the attempt has ended, a late or repeated answer from the
                            // dialog is ignored.
                            if (!*lebt || !laeuft_) return;
                            switch (wahl) {
                              case Updatedialog::Wahl::installieren: return laden(e, true);
                              case Updatedialog::Wahl::ueberspringen:
                                if (teile_.ablage)
                                  teile_.ablage->setValue(QString::fromLatin1(uebersprungenSchluessel), e.version);
                                delegat_.uebersprungen(e);
                                return beenden();
                              case Updatedialog::Wahl::spaeter: return beenden();
                            }
                          });
}

void Selbstaktualisierer::laden(const Updateeintrag& eintrag, bool vonHand) {
  if (eintrag.laenge > paketHoechstens) return scheitern(vonHand, QStringLiteral("paket_zu_gross"));
  // The entry is captured by value, because the caller's copy may be gone when the package
  // arrives. Its length also serves as the limit for the fetch.
  teile_.abrufer->holen(eintrag.adresse, eintrag.laenge, [this, lebt = lebt_, eintrag, vonHand](Abrufer::Antwort a) {
    if (*lebt) paketErhalten(eintrag, vonHand, std::move(a));
  });
}

// Returns nothing when the signature fits, otherwise the reason. The caller supplies the word for
// a mismatch, so the same check can blame the feed or the package.
std::optional<QString> Selbstaktualisierer::unbestaetigt(const Updateeintrag& eintrag,
                                                         const QString& passtNicht) const {
  const auto aussage = Updatefeed::aussage(eintrag);
  if (!aussage) return wort(aussage.error());
  const std::int32_t pruefung = teile_.signaturpruefer(*aussage, eintrag.signatur);
  if (pruefung == 0) return std::nullopt;
  return pruefung == -1 ? passtNicht : QStringLiteral("signatur_unlesbar");
}

void Selbstaktualisierer::paketErhalten(const Updateeintrag& eintrag, bool vonHand, Abrufer::Antwort antwort) {
  if (!antwort) return scheitern(vonHand, QStringLiteral("paket ") + antwort.error().text);
  if (static_cast<std::uint64_t>(antwort->size()) != eintrag.laenge) {
    return scheitern(vonHand, QStringLiteral("paket_laenge"));
  }
  // Nothing unsigned is ever put in place: the signature must fit the statement made of the
  // bytes that arrived, their own length and SHA-256.
  Updateeintrag geladen = eintrag;
  geladen.laenge = static_cast<std::uint64_t>(antwort->size());
  const QByteArray hash = QCryptographicHash::hash(*antwort, QCryptographicHash::Sha256);
  // Version, platform and signature stay those of the feed. If one byte of the package differs,
  // the hash and so the statement differ, and the signature no longer fits.
  std::copy(hash.begin(), hash.end(), geladen.sha256.begin());
  if (const auto nein = unbestaetigt(geladen, QStringLiteral("paket_passt_nicht"))) return scheitern(vonHand, *nein);
  delegat_.wirdInstalliert(eintrag);
  if (const auto r = teile_.installation->einsetzen(*antwort, eintrag); !r)
    return scheitern(vonHand, QStringLiteral("einsetzen ") + r.error().grund());
  beenden();
  // An automatic download runs from the next start; a requested one relaunches now or when the
  // delegate lets it.
  if (!vonHand) return;
  // The restart holds the installation itself and not this object, so the delegate may run it even
  // after the engine is gone.
  auto installation = teile_.installation;
  auto weiter = [installation] { installation->neustarten(); };
  if (!delegat_.neustartVerschieben(eintrag, weiter)) weiter();
}

// The order matters: planen() sets no timer while laeuft_ is true, and it picks the longer-term
// interval by bereitsGeprueft_.
void Selbstaktualisierer::beenden() {
  bereitsGeprueft_ = true;
  setzeLaeuft(false);
  planen();
}

}  // namespace telvarin::kern
