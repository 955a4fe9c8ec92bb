/*
 * Tracks the session's state and judges each reported change against a table of expected
 * successors. melde() takes over the new state and returns how it was judged; belegzeile() turns
 * that result into a log line with a matching level. The table does not block anything, it only
 * decides between an expected and an unforeseen change.
 */
#include "kern/zustandsmaschine.hpp"

#include <array>
#include <span>

namespace telvarin::kern {

namespace {
using enum Sitzungszustand;

// The returned span points into static arrays, so it stays valid after the call.
std::span<const Sitzungszustand> liste(Sitzungszustand z) {
  static constexpr std::array nachLeer{signaling};
  static constexpr std::array nachSignaling{wartet, prueftZugang, verbunden, getrennt, abgewiesen, gesperrt};
  static constexpr std::array nachWartet{prueftZugang, verbunden, getrennt, abgewiesen, gesperrt};
  static constexpr std::array nachPruefung{verbunden, getrennt, abgewiesen, gesperrt};
  static constexpr std::array nachVerbunden{bildLaeuft, getrennt};
  static constexpr std::array nachBild{verbunden, getrennt};
  static constexpr std::array nachGetrennt{leer, signaling};
  // Refused and locked out share one list: a new attempt or the end of the session.
  static constexpr std::array nachAbweisung{leer, signaling, getrennt};
  switch (z) {
    case leer: return nachLeer;
    case signaling: return nachSignaling;
    case wartet: return nachWartet;
    case prueftZugang: return nachPruefung;
    case verbunden: return nachVerbunden;
    case bildLaeuft: return nachBild;
    case getrennt: return nachGetrennt;
    case abgewiesen:
    case gesperrt: return nachAbweisung;
  }
  return {};
}
}  // namespace

// The new state is taken over even when it is not in the list. From leer straight to verbunden
// gives unvorhergesehen, since leer leads only to signaling, yet zustand is verbunden afterwards
// and the next report is judged from there.
Zustandsmaschine::Ergebnis Zustandsmaschine::melde(Sitzungszustand neu) {
  const Sitzungszustand alt = zustand;
  if (neu == alt) return {Ergebnis::Art::unveraendert, alt, alt};
  zustand = neu;
  const auto erlaubt = nachfolger(alt);
  return {erlaubt.contains(neu) ? Ergebnis::Art::uebergang : Ergebnis::Art::unvorhergesehen, alt, neu};
}

std::set<Sitzungszustand> Zustandsmaschine::nachfolger(Sitzungszustand z) {
  const auto l = liste(z);
  return std::set<Sitzungszustand>(l.begin(), l.end());
}

std::optional<Zustandsmaschine::Zeile> Zustandsmaschine::belegzeile(const Ergebnis& e) {
  const QString text = QStringLiteral("ZUSTAND ") + wort(e.von) + QStringLiteral(" -> ") + wort(e.nach);
  switch (e.art) {
    case Ergebnis::Art::uebergang: return Zeile{text, Protokollzeile::Stufe::hinweis};
    case Ergebnis::Art::unvorhergesehen:
      return Zeile{text + QStringLiteral(" (so nicht vorgesehen)"), Protokollzeile::Stufe::fehler};
    // A repeated report of the same state leaves no line in the log.
    case Ergebnis::Art::unveraendert: return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace telvarin::kern
