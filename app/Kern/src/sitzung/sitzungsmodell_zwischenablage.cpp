// The session model's intake of what the core says about the clipboard: the modes of both sides
// and the texts that got across or did not; and the user's switch.

#include "kern/belegzeile.hpp"
#include "kern/sitzungsmodell.hpp"
#include "kern/werte.hpp"
#include "sitzung/sitzungsmodell_aenderung.hpp"

#include <QString>

#include <cstdint>
#include <optional>

namespace telvarin::kern {

namespace {
using Stufe = Protokollzeile::Stufe;
}  // namespace

void Sitzungsmodell::befundAufnehmen(const Belegzeile::Zwischenablagemodus& b) {
  aendere(werte_.zwischenablage_, &Sitzungswerte::zwischenablageGeaendert, [&](Zwischenablagestand& z) {
    // One report speaks for one side only. The peer's report changes gegenstelleAn and leaves this
    // side's mode and reason alone; the reverse holds too.
    if (b.gegenstelle) {
      z.gegenstelleAn = b.an;
    } else {
      z.an = b.an;
      z.grund = b.grund;
    }
    // The hint depends on both sides, so it is worked out again from the updated state. This also
    // replaces the sentence left by an earlier failed transfer.
    z.hinweis = zwischenablageHinweisFuer(z);
  });
}

// Takes the outcome of one transfer in either direction. A missing or empty reason counts as
// success; any other reason is turned into a sentence and logged as an error with the raw code.
void Sitzungsmodell::zwischenablageAufnehmen(Zwischenablagerichtung richtung, std::int64_t laenge,
                                             const std::optional<QString>& grund) {
  const QString wortRichtung =
      richtung == Zwischenablagerichtung::gesetzt ? QStringLiteral("gesetzt") : QStringLiteral("gesendet");
  const QString len = QString::number(laenge);
  auto letzte = [&](const QString& text) {
    aendere(werte_.zwischenablage_, &Sitzungswerte::zwischenablageGeaendert,
            [&](Zwischenablagestand& z) { z.letzte = text; });
  };
  if (grund && !grund->isEmpty()) {
    const QString satz =
        Zwischenablagegrund::nichtUebertragen(*grund, laenge, richtung == Zwischenablagerichtung::gesendet);
    aendere(werte_.zwischenablage_, &Sitzungswerte::zwischenablageGeaendert, [&](Zwischenablagestand& z) {
      z.letzte = satz;
      z.hinweis = satz;
    });
    protokollbuch_.protokolliere(QStringLiteral("ZWISCHENABLAGE richtung=") + wortRichtung + QStringLiteral(" len=") +
                                     len + QStringLiteral(" grund=") + *grund,
                                 Stufe::fehler);
    return;
  }
  // A text that got across: what kept texts from getting across is over.
  aendere(werte_.zwischenablage_, &Sitzungswerte::zwischenablageGeaendert, [](Zwischenablagestand& z) {
    // The hint stays while gegenstelleAn equals false, since one text getting across does not mean
    // that the peer now shares.
    if (z.gegenstelleAn != false) z.hinweis.clear();
  });
  // A sent text of 42 bytes reads "Zuletzt an die Gegenstelle geschickt, 42 Byte".
  letzte(QStringLiteral("Zuletzt ") +
         (richtung == Zwischenablagerichtung::gesetzt ? QStringLiteral("von der Gegenstelle übernommen")
                                                      : QStringLiteral("an die Gegenstelle geschickt")) +
         QStringLiteral(", ") + len + QStringLiteral(" Byte"));
  protokollbuch_.protokolliere(
      QStringLiteral("ZWISCHENABLAGE richtung=") + wortRichtung + QStringLiteral(" len=") + len, Stufe::beleg);
}

QString Sitzungsmodell::zwischenablageHinweisFuer(const Zwischenablagestand& z) {
  // Only a side that shares misses what the peer does not take.
  return z.an && z.gegenstelleAn == false ? Zwischenablagegrund::gegenstelleTeiltNicht() : QString();
}

// Enters the user's choice in the model first and then passes it to the core. The reason "flag" is
// the code that Zwischenablagegrund::text() words as switched here. A later mode report for this
// side overwrites both an and grund.
void Sitzungsmodell::zwischenablageSetzen(bool an) {
  aendere(werte_.zwischenablage_, &Sitzungswerte::zwischenablageGeaendert, [&](Zwischenablagestand& z) {
    z.an = an;
    z.grund = QStringLiteral("flag");
    z.hinweis = zwischenablageHinweisFuer(z);
  });
  kern_->zwischenablageSetzen(an);
  protokolliereUndDrucke(QStringLiteral("ZWISCHENABLAGE umschalten=") +
                             (an ? QStringLiteral("an") : QStringLiteral("aus")) + QStringLiteral(" quelle=schalter"),
                         Stufe::beleg);
}

}  // namespace telvarin::kern
