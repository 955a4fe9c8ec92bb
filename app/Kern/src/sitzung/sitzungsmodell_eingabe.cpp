// The session model's intake of what the core says about input: the host's injector and its
// figures, and input the host could not type or dropped; the viewer's input surface's reports.

#include "kern/belegzeile.hpp"
#include "kern/sitzungsmodell.hpp"
#include "sitzung/sitzungsmodell_aenderung.hpp"

#include <QSizeF>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <utility>

namespace telvarin::kern {

namespace {
using Stufe = Protokollzeile::Stufe;
}  // namespace

void Sitzungsmodell::befundAufnehmen(const HostZwischenstand& b) {
  // b.injizierte is a running total, so the history stores the growth since the last report: after
  // 120, a report of 150 appends 30. A total that falls, say from 150 to 5, appends 0 rather than
  // a negative figure, and the next difference is then taken from 5.
  aendere(werte_.zwischenstaende_, &Sitzungswerte::zwischenstaendeGeaendert, [&](Zwischenstaende& z) {
    z.host = b;
    const std::int64_t d = b.injizierte - z.verlauf.letzteInjizierte;
    z.verlauf.letzteInjizierte = b.injizierte;
    z.verlauf.anhaengen(d < 0 ? 0.0 : static_cast<double>(d));
  });
}

void Sitzungsmodell::befundAufnehmen(const Belegzeile::Befund::HostEingabeBereit& b) {
  aendere(werte_.hostbericht_, &Sitzungswerte::hostberichtGeaendert,
          [&](Hostbericht& h) { h.eingabeBereit = b.bereit; });
}

void Sitzungsmodell::befundAufnehmen(const Belegzeile::Befund::HostEingabe& b) {
  aendere(werte_.hostbericht_, &Sitzungswerte::hostberichtGeaendert,
          [&](Hostbericht& h) { h.eingabeBilanz = b.bilanz; });
}

void Sitzungsmodell::befundAufnehmen(const Belegzeile::Befund::HostTastatur& b) {
  aendere(werte_.hostbericht_, &Sitzungswerte::hostberichtGeaendert,
          [&](Hostbericht& h) { h.tastaturBilanz = b.bilanz; });
}

void Sitzungsmodell::befundAufnehmen(const Belegzeile::Befund::NichtTippbar&) {
  eingabehinweisZeigen(nichtTippbarText());
}

void Sitzungsmodell::befundAufnehmen(const Belegzeile::Befund::OhneFreigabe&) {
  eingabehinweisZeigen(ohneFreigabeText());
}

// Shows one hint at a time for nichtTippbarDauer, whichever of the two texts it is. A timer still
// pending from the previous hint is cancelled first; otherwise it would fire early and clear the
// text set here.
void Sitzungsmodell::eingabehinweisZeigen(const QString& text) {
  // Said on the typist's screen for a moment: the input is not lost without a word.
  if (nichtTippbarTakt_ != 0) wecker_->abbrechen(std::exchange(nichtTippbarTakt_, 0));
  aendere(werte_.texte_, &Sitzungswerte::sitzungstexteGeaendert, [&](Sitzungstexte& t) { t.eingabeHinweis = text; });
  nichtTippbarTakt_ = wecker_->nach(nichtTippbarDauer, [this] {
    // The timer has fired, so its id is spent. Zero means that nothing is pending and keeps the
    // next hint from cancelling an old id.
    nichtTippbarTakt_ = 0;
    aendere(werte_.texte_, &Sitzungswerte::sitzungstexteGeaendert, [](Sitzungstexte& t) { t.eingabeHinweis.clear(); });
  });
}

QString Sitzungsmodell::nichtTippbarText() {
  return QStringLiteral("Ein getipptes Zeichen kam nicht an: die Tastaturbelegung des Hosts hat dafür keine Taste.");
}

QString Sitzungsmodell::ohneFreigabeText() {
  return QStringLiteral(
      "Die Eingabe kam nicht an: der Desktop des Hosts hat die Freigabe noch nicht bestätigt. Eingaben gehen "
      "erst danach durch.");
}

void Sitzungsmodell::eingabezaehlerMelden() {
  // A run without any counted input leaves no line, neither in the output nor in the log.
  if (werte_.lauf_.eingabeZaehler.summe() < 1) return;
  const QString zeile = werte_.lauf_.eingabeZaehler.belegzeile();
  drucke(zeile);
  protokollbuch_.protokolliere(zeile, Stufe::beleg);
}

void Sitzungsmodell::eingabeflaecheBereit(bool bereit) {
  protokolliereUndDrucke(
      QStringLiteral("EINGABE deckschicht=") + (bereit ? QStringLiteral("aktiv") : QStringLiteral("fehlt")),
      bereit ? Stufe::hinweis : Stufe::fehler);
}

// Works out where the picture sits in the surface when scaled to fit with its proportions kept,
// and logs the resulting bars. A surface of 1600x1000 with a 1600x800 picture gives a ratio of 2,
// a width of min(2000, 1600) = 1600 and a height of 800, hence balken_x=0 and balken_y=100.
void Sitzungsmodell::eingabeflaecheMasse(QSizeF fenster, QSizeF flaeche, QSizeF bild) {
  // Without a picture height the ratio is 0. The video size then comes out as 0x0, and the lower
  // bound of 0.0001 below keeps the height from being 0 divided by 0.
  const double verhaeltnis = bild.height() > 0 ? bild.width() / bild.height() : 0.0;
  const double videobreite = std::min(flaeche.height() * verhaeltnis, flaeche.width());
  const double videohoehe = videobreite / std::max(verhaeltnis, 0.0001);
  const double balkenX = (flaeche.width() - videobreite) * 0.5;
  const double balkenY = (flaeche.height() - videohoehe) * 0.5;
  // QString::asprintf formats in the C locale whatever Qt set.
  const QString zeile = QString::asprintf(
      "EINGABE fenster=%.0fx%.0f flaeche=%.0fx%.0f bild=%.0fx%.0f videobild=%.0fx%.0f balken_x=%.0f balken_y=%.0f",
      fenster.width(), fenster.height(), flaeche.width(), flaeche.height(), bild.width(), bild.height(), videobreite,
      videohoehe, balkenX, balkenY);
  drucke(zeile);
  protokollbuch_.protokolliere(zeile, Stufe::beleg);
}

}  // namespace telvarin::kern
