/*
 * Keeps a history of figures bounded to its newest entries, and tallies input events by kind for a
 * one-line summary in the log.
 */
#include "kern/sitzungsstaende.hpp"

namespace telvarin::kern {

void Zahlenverlauf::anhaengen(std::optional<double> wert) {
  werte.push_back(wert);
  // Drops from the front, so the oldest go first: with laenge 3, appending 4 to 1, 2, 3 leaves 2,
  // 3, 4.
  if (werte.size() > laenge) werte.erase(werte.begin(), werte.end() - static_cast<std::ptrdiff_t>(laenge));
}

void Eingabezaehler::zaehle(Eingabeart art) {
  switch (art) {
    // tasteAb and tasteAuf count the left mouse button; keys go to zeichenAb and zeichenAuf, which
    // the log line prints as taste_ab and taste_auf.
    case Eingabeart::linksAb: ++tasteAb; break;
    case Eingabeart::linksAuf: ++tasteAuf; break;
    case Eingabeart::rechtsAb: ++rechtsAb; break;
    case Eingabeart::rechtsAuf: ++rechtsAuf; break;
    case Eingabeart::rad: ++rad; break;
    case Eingabeart::tasteAb: ++zeichenAb; break;
    case Eingabeart::tasteAuf: ++zeichenAuf; break;
    default: ++bewegung; break;
  }
}

std::int64_t Eingabezaehler::summe() const {
  return bewegung + tasteAb + tasteAuf + rechtsAb + rechtsAuf + rad + zeichenAb + zeichenAuf;
}

QString Eingabezaehler::belegzeile() const {
  return QStringLiteral(
             "EINGABE zaehler bewegung=%1 links_ab=%2 links_auf=%3 rechts_ab=%4 rechts_auf=%5 rad=%6 "
             "taste_ab=%7 taste_auf=%8 gesamt=%9")
      .arg(bewegung)
      .arg(tasteAb)
      .arg(tasteAuf)
      .arg(rechtsAb)
      .arg(rechtsAuf)
      .arg(rad)
      .arg(zeichenAb)
      .arg(zeichenAuf)
      .arg(summe());
}

}  // namespace telvarin::kern
