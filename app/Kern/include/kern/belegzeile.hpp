#pragma once
// Reading the core's log lines: a tag word, then blank-separated key=value fields. Every function
// is pure and total; what does not read gives none.

#include <QHash>
#include <QString>

#include <cstdint>
#include <optional>
#include <variant>

namespace telvarin::kern {

// The viewer's live figures.
struct EmpfaengerZwischenstand {
  std::optional<double> fps;       // none while the core writes "-"
  std::optional<double> latMedMs;  // none while the core writes "-"
  double dauerS = 0;
  std::int64_t decoded = 0;
  friend bool operator==(const EmpfaengerZwischenstand&, const EmpfaengerZwischenstand&) = default;
};

// The host's live figures.
struct HostZwischenstand {
  std::int64_t injizierte = 0;
  std::int64_t zeichen = 0;
  friend bool operator==(const HostZwischenstand&, const HostZwischenstand&) = default;
};

namespace Belegzeile {

// One numeric field: a number, the "-" of a figure not available yet, or missing or unreadable.
struct Zahlenfeld {
  enum class Art { zahl, strich, fehlt };
  Art art = Art::fehlt;
  double zahl = 0;
  static Zahlenfeld mit(double z) { return {Art::zahl, z}; }
  static Zahlenfeld ohne(Art a) { return {a, 0}; }
  friend bool operator==(const Zahlenfeld&, const Zahlenfeld&) = default;
};

// This side's clipboard mode ("ZWISCHENABLAGE modus=…"), or the peer's as it told it
// ("ZWISCHENABLAGE gegenstelle modus=…").
struct Zwischenablagemodus {
  bool an = false;
  QString grund;
  bool gegenstelle = false;
  friend bool operator==(const Zwischenablagemodus&, const Zwischenablagemodus&) = default;
};

// The value of the first blank-separated field that starts with key + "=".
std::optional<QString> wert(const QString& zeile, const QString& schluessel);
// A field read as a C-locale floating-point number in full, or "-".
Zahlenfeld zahlenfeld(const QString& zeile, const QString& schluessel);
// The first run of number characters in a free text, read as a decimal integer.
std::optional<std::int64_t> ersteZahl(const QString& text);
// The line with the value of its first "einmalcode=" shown as "<N Zeichen>".
QString ohneGeheimnis(const QString& zeile);
// Lock-out seconds of a line beginning "ZUGANG gesperrt_s=".
std::optional<std::int64_t> gesperrtSekunden(const QString& zeile);
std::optional<EmpfaengerZwischenstand> empfaengerZwischenstand(const QString& zeile);
std::optional<HostZwischenstand> hostZwischenstand(const QString& zeile);
std::optional<Zwischenablagemodus> zwischenablageModus(const QString& zeile);
// The user texts of the access-timeout reasons.
const QHash<QString, QString>& timeoutGrundText();
// For the core's words on a relay it could not reach (its name not resolved, no connection, the TLS
// or WebSocket handshake failed): what that means and what to check; empty for any other failure.
QString vermittlungUnerreichbar(const QString& fehlertext);

// What one core line tells the session model; the tags are distinct, so a line tells one thing.
namespace Befund {
struct Gesperrt {  // "ZUGANG gesperrt_s=N"
  std::int64_t sekunden = 0;
  friend bool operator==(const Gesperrt&, const Gesperrt&) = default;
};
struct Verweigert {  // "ZUGANG verweigert … grund=G"
  QString grund;
  friend bool operator==(const Verweigert&, const Verweigert&) = default;
};
struct Zeitueberschreitung {  // "ZUGANG timeout … grund=G"
  QString grund;
  friend bool operator==(const Zeitueberschreitung&, const Zeitueberschreitung&) = default;
};
struct Sitzungsende {  // "SITZUNGSENDE … art=A"
  QString art;
  friend bool operator==(const Sitzungsende&, const Sitzungsende&) = default;
};
struct DatenBereit {  // "DATEN bereit …"
  friend bool operator==(const DatenBereit&, const DatenBereit&) = default;
};
struct BildStart {  // "BITRATE-START …": the path stands, the host releases its frames
  friend bool operator==(const BildStart&, const BildStart&) = default;
};
struct BildHinaus {  // "BILD-HINAUS …": the host's first frame went out
  friend bool operator==(const BildHinaus&, const BildHinaus&) = default;
};
struct BildFehlt {  // "BILD-FEHLT am=host|gegenstelle … — words": a desktop gives no picture
  bool amHost = true;
  QString text;  // the words after the dash, naming the desktop
  friend bool operator==(const BildFehlt&, const BildFehlt&) = default;
};
struct NurBenachrichtigung {  // "FREIGABE-BENACHRICHTIGUNG am=host — words": the desktop asks nobody
  QString text;
  friend bool operator==(const NurBenachrichtigung&, const NurBenachrichtigung&) = default;
};
struct HostAnzeige {  // "HOST-DISPLAY " and the rest
  QString text;
  friend bool operator==(const HostAnzeige&, const HostAnzeige&) = default;
};
struct HostEingabeBereit {  // "HOST-EVENT-TAP … aktiv=ja"; none without the key
  std::optional<bool> bereit;
  friend bool operator==(const HostEingabeBereit&, const HostEingabeBereit&) = default;
};
struct NurAnsicht {  // "NUR-ANSICHT …": this session's host shows but cannot be controlled
  friend bool operator==(const NurAnsicht&, const NurAnsicht&) = default;
};
struct HostEingabe {  // "HOST-EINGABE " and the rest
  QString bilanz;
  friend bool operator==(const HostEingabe&, const HostEingabe&) = default;
};
struct HostTastatur {  // "HOST-TASTATUR " and the rest
  QString bilanz;
  friend bool operator==(const HostTastatur&, const HostTastatur&) = default;
};
struct FreigabeDialog {       // "FREIGABE-DIALOG am=host|gegenstelle frist_s=N": a desktop asks its user
  bool amHost = true;         // this side's desktop asks (the host); else the peer's
  std::int64_t sekunden = 0;  // how long it waits at most
  friend bool operator==(const FreigabeDialog&, const FreigabeDialog&) = default;
};
struct NichtTippbar {  // "EINGABE-NICHT-TIPPBAR …": the host's layout could not type a character sent
  friend bool operator==(const NichtTippbar&, const NichtTippbar&) = default;
};
struct OhneFreigabe {  // "EINGABE-OHNE-FREIGABE …": the host dropped input, its desktop has not approved the share
  friend bool operator==(const OhneFreigabe&, const OhneFreigabe&) = default;
};
}  // namespace Befund

using Zeilenbefund =
    std::variant<std::monostate, Befund::Gesperrt, Befund::Verweigert, Befund::Zeitueberschreitung,
                 Befund::Sitzungsende, EmpfaengerZwischenstand, HostZwischenstand, Zwischenablagemodus,
                 Befund::DatenBereit, Befund::BildStart, Befund::HostAnzeige, Befund::HostEingabeBereit,
                 Befund::NurAnsicht, Befund::HostEingabe, Befund::HostTastatur, Befund::FreigabeDialog,
                 Befund::NichtTippbar, Befund::OhneFreigabe, Befund::BildHinaus, Befund::BildFehlt,
                 Befund::NurBenachrichtigung>;

// What the line tells; monostate for a line of no meaning to the model or one that does not read.
Zeilenbefund lesen(const QString& zeile);

}  // namespace Belegzeile

}  // namespace telvarin::kern
