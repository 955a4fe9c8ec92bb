#pragma once
// The session model's values that change together, each a value type the model keeps whole and
// announces with one signal when it compares different after a change.

#include "kern/belegzeile.hpp"
#include "kern/einstellungen.hpp"
#include "kern/freigabe.hpp"
#include "kern/werte.hpp"

#include <QDateTime>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <optional>
#include <vector>

namespace telvarin::kern {

// The last twelve figures of the footer chart; an absent value is a gap.
struct Zahlenverlauf {
  static constexpr std::size_t laenge = 12;
  std::vector<std::optional<double>> werte;
  std::int64_t letzteInjizierte = 0;
  void anhaengen(std::optional<double> wert);
  friend bool operator==(const Zahlenverlauf&, const Zahlenverlauf&) = default;
};

// The viewer's input events of one session, by kind.
struct Eingabezaehler {
  std::int64_t bewegung = 0, tasteAb = 0, tasteAuf = 0, rechtsAb = 0, rechtsAuf = 0, rad = 0, zeichenAb = 0,
               zeichenAuf = 0;
  // Kinds without a counter of their own count as pointer moves.
  void zaehle(Eingabeart art);
  std::int64_t summe() const;
  QString belegzeile() const;
  friend bool operator==(const Eingabezaehler&, const Eingabezaehler&) = default;
};

// A notice of a missing desktop permission; every notice is a new one (fresh id).
struct Freigabehinweis {
  QUuid id;
  Freigabeart art = Freigabeart::bedienungshilfen;
  QString hinweis;
};

// Which part this machine plays: the role, whether the start screen stands in for the role's
// screen, and the passing hint shown when a role change is refused.
struct Rollenstand {
  Sitzungsrolle rolle = Sitzungsrolle::viewer;
  bool tuerOffen = true;
  std::optional<QString> hinweis;
  friend bool operator==(const Rollenstand&, const Rollenstand&) = default;
};

// The network of the next session: the stored settings, the signalling URL (assigning it stores
// nothing) and the relay-only wish.
struct Netzwahl {
  Netzeinstellungen netz;
  QString signalingUrl;
  bool nurRelay = false;
  friend bool operator==(const Netzwahl&, const Netzwahl&) = default;
};

// How the viewer proves itself: the access kind, the secret, the keychain's copy of it when it
// came from there, and whether a successful connection stores it.
struct Zugangsdaten {
  Zugangsart art = Zugangsart::festesPasswort;
  QString geheimnis;
  std::optional<QString> geheimnisAusBund;
  bool merkenImSchluesselbund = true;
  friend bool operator==(const Zugangsdaten&, const Zugangsdaten&) = default;
};

// The lock-out after refusals: seconds left on the counter, and seconds told before the state
// reached "gesperrt".
struct Sperrstand {
  int restSekunden = 0;
  std::optional<int> vorgemerkt;
  friend bool operator==(const Sperrstand&, const Sperrstand&) = default;
};

// The texts that tell the user why a session did not go as wished, and the access kind of a ring.
struct Sitzungstexte {
  QString abweisungsgrund;
  QString fehlertext;
  // The reason that ended this attempt with a text of its own (the session's closing failure,
  // which only repeats it with the own number, leaves that text standing).
  QString endgrund;
  // The relay refused this device's own number: what it means and what helps, under its title.
  QString idBelegt;
  QString idBelegtTitel;
  QString letzteAbweisung;
  QString klingelArt;
  // While the path is quiet, and after it came back: what both sides' screens say over the session.
  QString unterbrechung;
  // The host's last session ended because its path did not come back: said while it waits on,
  // until the next peer is admitted.
  QString netzEnde;
  // The relay could not be reached: what that means and what to check. The host keeps it while it
  // tries again, until it is registered.
  QString vermittlungWeg;
  // While the host's desktop asks its user whether the screen may be shared (its dialog): what both
  // sides' screens say over the still black session, with the longest wait.
  QString freigabeDialog;
  // For a moment after the host could not type a character the viewer sent: said on the viewer's screen.
  QString eingabeHinweis;
  // The host's desktop gave no picture within a few seconds of the session's start: said on both
  // sides, naming the desktop, until a picture comes or the session ends.
  QString bildFehlt;
  friend bool operator==(const Sitzungstexte&, const Sitzungstexte&) = default;
};

// What the running connection is: its security data and its path.
struct Verbindungsangaben {
  std::optional<Sicherheitsangaben> sicherheit;
  QString weg;
  bool ueberRelay = false;
  // The host shows its screen but takes no input: both sides say "nur Ansicht".
  bool nurAnsicht = false;
  friend bool operator==(const Verbindungsangaben&, const Verbindungsangaben&) = default;
};

// The host side's own account of its session, read from the core's lines.
struct Hostbericht {
  bool sendetBild = false;
  QString anzeige;
  std::optional<bool> eingabeBereit;
  QString eingabeBilanz;
  QString tastaturBilanz;
  friend bool operator==(const Hostbericht&, const Hostbericht&) = default;
};

// The footer's figures of one session and how it ended.
struct Zwischenstaende {
  std::optional<EmpfaengerZwischenstand> empfaenger;
  std::optional<HostZwischenstand> host;
  Zahlenverlauf verlauf;
  std::optional<QDateTime> beginn;
  QString endeArt;
  QString zugangsTimeoutGrund;
  friend bool operator==(const Zwischenstaende&, const Zwischenstaende&) = default;
};

// Clipboard sharing: on or off, the reason code of that mode, the last transfer in words, the
// peer's mode once it told it, and the notice the session's screen shows while texts do not get
// across (a refused or skipped text, or a peer that does not share).
struct Zwischenablagestand {
  bool an = false;
  QString grund;
  QString letzte;
  std::optional<bool> gegenstelleAn;
  QString hinweis;
  friend bool operator==(const Zwischenablagestand&, const Zwischenablagestand&) = default;
};

// The bookkeeping of session runs: whether the core runs one, whether the host wants to keep
// waiting, the generation that tells current core events from stale ones, the display layer, the
// viewer's input, and the host's count of refusals in a row (with the generation last counted).
struct Sitzungslauf {
  bool kernLaeuft = false;
  bool wartenGewollt = false;
  int generation = 0;
  bool anzeigeGeloest = false;
  bool ersteEingabeGemeldet = false;
  Eingabezaehler eingabeZaehler;
  int abweisungenInFolge = 0;
  int abweisungGezaehltIn = -1;
  friend bool operator==(const Sitzungslauf&, const Sitzungslauf&) = default;
};

}  // namespace telvarin::kern
