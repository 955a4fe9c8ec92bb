// The session model's intake of what the core says about the picture: the viewer's figures, the
// host's first frame, a desktop that gives none, and the desktop's question whether to share.

#include "kern/belegzeile.hpp"
#include "kern/sitzungsmodell.hpp"
#include "sitzung/sitzungsmodell_aenderung.hpp"

#include <QString>

#include <cstdint>
#include <optional>

namespace telvarin::kern {

void Sitzungsmodell::befundAufnehmen(const EmpfaengerZwischenstand& b) {
  aendere(werte_.zwischenstaende_, &Sitzungswerte::zwischenstaendeGeaendert, [&](Zwischenstaende& z) {
    z.empfaenger = b;
    z.verlauf.anhaengen(b.fps);
  });
  // The viewer's first decoded picture answers the host's "no picture".
  if (b.decoded > 0 && !werte_.texte_.bildFehlt.isEmpty())
    aendere(werte_.texte_, &Sitzungswerte::sitzungstexteGeaendert, [](Sitzungstexte& t) { t.bildFehlt.clear(); });
}

void Sitzungsmodell::befundAufnehmen(const Belegzeile::Befund::BildHinaus&) {
  // Only a frame that went out makes the host say its picture goes out.
  aendere(werte_.hostbericht_, &Sitzungswerte::hostberichtGeaendert, [](Hostbericht& h) { h.sendetBild = true; });
  if (!werte_.texte_.bildFehlt.isEmpty())
    aendere(werte_.texte_, &Sitzungswerte::sitzungstexteGeaendert, [](Sitzungstexte& t) { t.bildFehlt.clear(); });
}

void Sitzungsmodell::befundAufnehmen(const Belegzeile::Befund::BildFehlt& b) {
  aendere(werte_.texte_, &Sitzungswerte::sitzungstexteGeaendert, [&](Sitzungstexte& t) { t.bildFehlt = b.text; });
}

void Sitzungsmodell::befundAufnehmen(const Belegzeile::Befund::BildStart&) {
  // The screen is shared: a sheet saying it is not has been answered.
  if (werte_.freigabehinweis_ && werte_.freigabehinweis_->art == Freigabeart::bildschirmaufnahme)
    setzeFreigabehinweis(std::nullopt);
  if (!werte_.texte_.freigabeDialog.isEmpty())
    aendere(werte_.texte_, &Sitzungswerte::sitzungstexteGeaendert, [](Sitzungstexte& t) { t.freigabeDialog.clear(); });
}

void Sitzungsmodell::befundAufnehmen(const Belegzeile::Befund::HostAnzeige& b) {
  aendere(werte_.hostbericht_, &Sitzungswerte::hostberichtGeaendert, [&](Hostbericht& h) { h.anzeige = b.text; });
}

void Sitzungsmodell::befundAufnehmen(const Belegzeile::Befund::NurBenachrichtigung& b) {
  aendere(werte_.texte_, &Sitzungswerte::sitzungstexteGeaendert, [&](Sitzungstexte& t) { t.freigabeDialog = b.text; });
}

void Sitzungsmodell::befundAufnehmen(const Belegzeile::Befund::FreigabeDialog& b) {
  aendere(werte_.texte_, &Sitzungswerte::sitzungstexteGeaendert,
          [&](Sitzungstexte& t) { t.freigabeDialog = freigabeDialogText(b.amHost, b.sekunden); });
}

QString Sitzungsmodell::freigabeDialogText(bool amHost, std::int64_t sekunden) {
  const QString frist = QString::number(sekunden);
  return amHost ? QStringLiteral(
                      "Der Desktop fragt gerade in seinem Dialog, ob Telvarin den Bildschirm teilen darf: "
                      "dort den Bildschirm wählen und „Share“ drücken (auf KDE Plasma „Teilen“). Die Gegenseite "
                      "sieht bis dahin Schwarz; unbeantwortet endet die Sitzung nach höchstens ") +
                      frist + QStringLiteral(" s.")
                : QStringLiteral("Der Host bestätigt gerade die Freigabe seines Bildschirms (höchstens ") + frist +
                      QStringLiteral(" s) …");
}

}  // namespace telvarin::kern
