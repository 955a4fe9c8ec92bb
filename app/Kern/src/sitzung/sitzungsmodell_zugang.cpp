// The session model's intake of what the core says about access and the connection: refusals,
// lockouts, timeouts, the session's end, the data channel and a host that only shows.

#include "kern/belegzeile.hpp"
#include "kern/sitzungsmodell.hpp"
#include "sitzung/sitzungsmodell_aenderung.hpp"

#include <QString>

#include <algorithm>
#include <cstdint>
#include <limits>

namespace telvarin::kern {

namespace {
using Stufe = Protokollzeile::Stufe;
}  // namespace

void Sitzungsmodell::befundAufnehmen(const Belegzeile::Befund::Gesperrt& b) { sperreVormerken(b.sekunden); }

void Sitzungsmodell::befundAufnehmen(const Belegzeile::Befund::Verweigert& b) {
  aendere(werte_.texte_, &Sitzungswerte::sitzungstexteGeaendert,
          [&](Sitzungstexte& t) { t.abweisungsgrund = b.grund; });
}

void Sitzungsmodell::befundAufnehmen(const Belegzeile::Befund::Zeitueberschreitung& b) {
  aendere(werte_.zwischenstaende_, &Sitzungswerte::zwischenstaendeGeaendert,
          [&](Zwischenstaende& z) { z.zugangsTimeoutGrund = b.grund; });
  const auto& texte = Belegzeile::timeoutGrundText();
  // The raw reason is kept above in any case. One without an entry in the table leaves fehlertext
  // as it was, so an earlier message may still stand there.
  if (const auto it = texte.find(b.grund); it != texte.end()) {
    aendere(werte_.texte_, &Sitzungswerte::sitzungstexteGeaendert,
            [&](Sitzungstexte& t) { t.fehlertext = it.value(); });
  }
}

void Sitzungsmodell::befundAufnehmen(const Belegzeile::Befund::Sitzungsende& b) {
  aendere(werte_.zwischenstaende_, &Sitzungswerte::zwischenstaendeGeaendert,
          [&](Zwischenstaende& z) { z.endeArt = b.art; });
}

void Sitzungsmodell::befundAufnehmen(const Belegzeile::Befund::DatenBereit&) {
  setze(werte_.datenkanalOffen_, true, &Sitzungswerte::datenkanalOffenGeaendert);
}

void Sitzungsmodell::befundAufnehmen(const Belegzeile::Befund::NurAnsicht&) {
  aendere(werte_.verbindung_, &Sitzungswerte::verbindungGeaendert, [](Verbindungsangaben& v) { v.nurAnsicht = true; });
}

// The lockout report can come before or after the change to gesperrt. If the state is already
// there, the countdown starts at once; otherwise the seconds are only stored and no tick runs
// until starten() is called.
void Sitzungsmodell::sperreVormerken(std::int64_t sekunden) {
  // The 64-bit figure is clamped before it is narrowed: -5 becomes 0, and anything above the int
  // range becomes its maximum instead of wrapping.
  const int s = static_cast<int>(std::clamp<std::int64_t>(sekunden, 0, std::numeric_limits<int>::max()));
  if (werte_.zustand() == Sitzungszustand::gesperrt) {
    sperruhr_.starten(s);
  } else {
    sperruhr_.vormerken(s);
  }
}

// Builds the host's sentence about a refused call from the reason code. Codes other than the two
// tested here read as a wrong password, so a new code needs its own branch if that would mislead.
QString Sitzungsmodell::abweisungstext(const QString& grund, const QString& klingelArt, int sperrSekunden) {
  // This branch returns before the lockout sentence is added, so sperrSekunden has no effect on
  // it.
  if (grund == u"art_nicht_angeboten") {
    // Nobody guessed: the caller chose the other kind of password.
    return klingelArt == u"fest"
               ? QStringLiteral(
                     "Ein Anruf kam mit einem festen Passwort — dieser Rechner nimmt nur das Passwort "
                     "dieser Sitzung an.")
               : QStringLiteral(
                     "Ein Anruf kam mit dem Passwort einer Sitzung — dieser Rechner nimmt nur sein festes "
                     "Passwort an.");
  }
  QString text = grund == u"mac_ungueltig"
                     ? QStringLiteral("Ein Anruf wurde abgewiesen — die Verbindung ließ sich nicht bestätigen.")
                     : QStringLiteral("Ein Anruf wurde abgewiesen — das Passwort stimmte nicht.");
  if (sperrSekunden > 0) {
    text += QStringLiteral(" Nach zu vielen Fehlversuchen ist der Zugang ") + QString::number(sperrSekunden) +
            QStringLiteral(" s lang gesperrt.");
  }
  return text;
}

// Acts on the host only. The text is renewed on each call, but the count rises at most once per
// generation: with generation 4 and abweisungGezaehltIn 3, the first call counts and sets the mark
// to 4, and a second call stops at the comparison.
void Sitzungsmodell::abweisungMerken() {
  if (rolle() != Sitzungsrolle::host) return;
  const QString grund =
      werte_.texte_.abweisungsgrund.isEmpty() ? QStringLiteral("falsches_passwort") : werte_.texte_.abweisungsgrund;
  // The remaining time is read from the clock, so the lockout must have been started before this
  // call for its seconds to appear in the text. Outside gesperrt a leftover value is ignored.
  const int sperrSekunden = werte_.zustand() == Sitzungszustand::gesperrt ? sperruhr_.sperre().restSekunden : 0;
  aendere(werte_.texte_, &Sitzungswerte::sitzungstexteGeaendert,
          [&](Sitzungstexte& t) { t.letzteAbweisung = abweisungstext(grund, t.klingelArt, sperrSekunden); });
  // A kind this host does not offer is no guess; the session password stays whatever comes: the
  // lockout alone answers guessing, and both screens say the same password holds afterwards.
  if (grund == u"art_nicht_angeboten" || werte_.lauf_.abweisungGezaehltIn == werte_.lauf_.generation) return;
  aendere(werte_.lauf_, &Sitzungswerte::laufGeaendert, [](Sitzungslauf& l) {
    l.abweisungGezaehltIn = l.generation;
    ++l.abweisungenInFolge;
  });
  // Logged after the increment, so zaehler already includes this refusal.
  protokolliereUndDrucke(QStringLiteral("APP abweisung zaehler=%1 anlauf=%2 grund=%3")
                             .arg(werte_.lauf_.abweisungenInFolge)
                             .arg(werte_.lauf_.generation)
                             .arg(grund),
                         Stufe::fehler);
}

}  // namespace telvarin::kern
