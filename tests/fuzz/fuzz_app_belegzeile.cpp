// The application's readers of core log lines and typed identifiers on arbitrary text.
#include "kern/belegzeile.hpp"
#include "kern/kennungen.hpp"
#include "kern/protokoll.hpp"
#include "kern/werte.hpp"

#include <cstdint>
#include <cstdlib>

using namespace telvarin::kern;

// Results cast to void are not judged, those calls only have to survive the input. Two properties
// are checked with abort: a line without the key stays unmasked, and cleaning twice equals
// cleaning once.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* daten, std::size_t laenge) {
  // The length is passed because fuzz input has no terminating NUL. Invalid UTF-8 becomes
  // replacement characters, so the readers get decoded text, not the raw bytes.
  const QString zeile = QString::fromUtf8(reinterpret_cast<const char*>(daten), static_cast<qsizetype>(laenge));
  (void)Belegzeile::zahlenfeld(zeile, QStringLiteral("fps"));
  (void)Belegzeile::ersteZahl(zeile);
  (void)Belegzeile::gesperrtSekunden(zeile);
  (void)Belegzeile::empfaengerZwischenstand(zeile);
  (void)Belegzeile::hostZwischenstand(zeile);
  (void)Belegzeile::zwischenablageModus(zeile);
  (void)Belegzeile::lesen(zeile);
  // A line without the key stays as it is.
  const QString maskiert = Belegzeile::ohneGeheimnis(zeile);
  // Only lines without the key are compared; one that contains it may come back changed.
  if (!zeile.contains(QStringLiteral("einmalcode=")) && maskiert != zeile) std::abort();
  (void)Protokollfarbe::familieDerZeile(zeile);
  (void)Protokollfilter{zeile.left(8)}.passt(Protokollzeile{{}, {}, Protokollzeile::Stufe::beleg, zeile});
  // A cleaned text has nothing left to clean.
  const QString sauber = Kennungen::ohneLeerzeichen(zeile);
  // For example, "12 34" cleaned to "1234" must stay "1234" on the second pass.
  if (Kennungen::ohneLeerzeichen(sauber) != sauber) std::abort();
  (void)Kennungen::idLesbar(zeile);
  (void)Kennungen::idTippen(zeile);
  (void)Kennungen::passwortLesbar(zeile);
  (void)Kennungen::sitzungspasswortEingabe(zeile);
  (void)Kennungen::festesPasswortNormiert(zeile);
  (void)Kennungen::verwechslungshinweis(zeile);
  (void)Dateiereignis::nameUndSha(zeile);
  (void)Sicherheitsangaben{zeile, zeile, Wiedererkennung::neu}.sasLesbar();
  (void)Sicherheitsangaben{zeile, zeile, Wiedererkennung::neu}.fingerprintKurz();
  return 0;
}
