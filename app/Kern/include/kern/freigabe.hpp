#pragma once
// What a host needs from the desktop before it shares its screen, and the download mark on
// received files. On X11 a reachable X server stands for the screen-recording permission and the
// XTEST extension for the permission to inject input; nothing here ever prompts the user.

#include "kern/werte.hpp"

#include <QString>

#include <functional>
#include <optional>
#include <vector>

namespace telvarin::kern {

namespace Freigabepruefung {

struct Stand {
  Freigabeart art = Freigabeart::bedienungshilfen;
  bool erteilt = false;
  bool gefragt = false;  // the user was asked during this check
  friend bool operator==(const Stand&, const Stand&) = default;

  // "APP freigabe was=<art> stand=ja|nein gefragt=ja|nein".
  QString belegzeile() const;
};

// Input injection first, then screen capture; both checks always run.
std::vector<Stand> vorHostSitzung();
// The same checks against a named X display (none: $DISPLAY).
std::vector<Stand> fuerAnzeige(const std::optional<QString>& anzeige);

}  // namespace Freigabepruefung

using Freigabepruefer = std::function<std::vector<Freigabepruefung::Stand>()>;

namespace Aufnahmefehler {
// Whether a core error text says that screen capture is not permitted.
bool istFehlendeFreigabe(const QString& text);
}  // namespace Aufnahmefehler

namespace Quarantaene {

// The extended attribute that marks a received file as downloaded from a peer.
inline constexpr char attribut[] = "user.telvarin.quarantaene";

struct Ergebnis {
  std::optional<QString> nichtGesetztGrund;  // none: the mark was set
  bool gesetzt() const { return !nichtGesetztGrund; }
  // "QUARANTAENE gesetzt=ja datei=<name>" or "QUARANTAENE gesetzt=nein grund=<grund> datei=<name>".
  QString belegzeile(const QString& datei) const;
};

// Marks the file; a missing file gives "datei_fehlt", a failed write "POSIX_" and the errno.
Ergebnis setzen(const QString& pfad);

}  // namespace Quarantaene

}  // namespace telvarin::kern
