#pragma once
// What a host needs from the desktop before it shares its screen, and the download mark on
// received files. On X11 a reachable X server stands for the screen-recording permission and the
// XTEST extension for the permission to inject input. On Wayland the desktop's own dialog (the
// portal's) asks when the host first shares; the approval it gives is kept in a file of the host's,
// which stands for the screen-recording permission and can be withdrawn here. Nothing here ever
// prompts the user.

#include "kern/ergebnis.hpp"
#include "kern/werte.hpp"

#include <QString>

#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace telvarin::kern {

// How the desktop session looks to a host: the X display it names, whether it answers and offers
// XTEST, and whether the session is Wayland's (there the X server only serves its own clients).
struct Anzeigelage {
  QString anzeige;  // the display name; empty: none set
  bool wayland = false;
  bool erreichbar = false;
  bool xtest = false;
  bool freigabe_gemerkt = false;  // Wayland: the desktop's approval to share the screen is kept
  // Wayland: the desktop asks in a dialog of its own before it shares (GNOME's and KDE's portal); a
  // wlroots desktop (sway) shares without one.
  bool dialog = false;
  // Wayland: KDE Plasma (its portal asks for picture and input together, Debian 12's in every
  // session); a wlroots desktop by its name; any other desktop is shared only when its portal
  // offers remote desktop.
  bool kde = false;
  bool wlroots = false;
  friend bool operator==(const Anzeigelage&, const Anzeigelage&) = default;
};

// Why a permission does not stand, first match: Wayland without a kept approval (screen recording
// only: input goes through the desktop's remote-desktop service), no X server, no XTEST.
enum class Anzeigeursache { keine, wayland, keinXServer, keinXtest };

namespace Freigabepruefung {

struct Stand {
  Freigabeart art = Freigabeart::bedienungshilfen;
  bool erteilt = false;
  bool gefragt = false;  // the user was asked during this check
  Anzeigeursache ursache = Anzeigeursache::keine;
  QString abhilfe;  // the cause in words with what to do
  friend bool operator==(const Stand&, const Stand&) = default;

  // "APP freigabe was=<art> stand=ja|nein gefragt=ja|nein".
  QString belegzeile() const;
};

// Input injection first, then screen capture; both checks always run.
std::vector<Stand> vorHostSitzung();
// The same checks against a named X display (none: $DISPLAY).
std::vector<Stand> fuerAnzeige(const std::optional<QString>& anzeige);
std::vector<Stand> ausLage(const Anzeigelage& lage);

// Asks the X server (none: $DISPLAY) and reads the session type from the environment.
Anzeigelage lage(const std::optional<QString>& anzeige = std::nullopt);
Anzeigeursache ursache(Freigabeart art, const Anzeigelage& lage);

// Where the host keeps the Wayland desktop's approval: $XDG_CONFIG_HOME/Telvarin/bildschirmfreigabe
// (~/.config without the variable). Withdrawing deletes it; the next share asks again. True when no
// approval is kept afterwards.
QString freigabeDatei();
bool freigabeZuruecknehmen();
// The cause in words with what to do about it; for keine, every cause that could still be behind a
// notice, each with its remedy.
QString abhilfe(Anzeigeursache ursache, const Anzeigelage& lage);

}  // namespace Freigabepruefung

// Unattended KDE Plasma hosts: KWin shows its own screencast and fake input, without any dialog, to
// a program that a .desktop file names (Exec, the program's binary) and grants them
// (X-KDE-Wayland-Interfaces). That file is written here when the user switches the way on and saves,
// and removed when it goes off; the package ships none. While it stands and names this program, the
// host shares a KDE session that way (--wirt kwin) instead of asking through the portal.
namespace KwinFreigabe {
// $XDG_DATA_HOME/applications/org.telvarin.Telvarin-kwin.desktop (~/.local/share without the
// variable); empty when neither is set.
QString datei();
// This process's binary (/proc/self/exe resolved), which KWin compares with Exec; known before Qt starts.
QString programm();

// The Exec value that names `programm` alone: in double quotes with ", `, $ and \ escaped by a
// backslash and % doubled, then the file's own string escaping (every backslash doubled).
QString execWert(const QString& programm);
// The program an Exec value (as it stands in the file) names: its first argument, unescaped and
// unquoted; none when the value is malformed.
std::optional<QString> execProgramm(const QString& wert);

enum class Stand {
  keine,   // no grant file
  eigene,  // its Exec names this program
  fremde,  // it names another program, or none that can be read
};
struct Lage {
  Stand stand = Stand::keine;
  QString programm;  // what the file's Exec names (empty: none readable)
};
// The grant file as it stands, against `programm` (an absolute path).
Lage lesen(const QString& programm);
// Whether a grant names this program; one that names another does not count.
bool an();
// Whether a host started now shares this way: a Wayland session of KDE Plasma (from the
// environment alone) and a grant that names this program.
bool gilt();
// This process shares through KWin's own way (--wirt kwin), set before Qt starts: its host asks
// no portal dialog, so no sheet explains one.
void vorgeben();
bool vorgegeben();
// Writes the grant for `programm` (an absolute path without control characters: EINVAL otherwise),
// or removes whatever grant file stands.
Ergebnis<> setzen(bool an, const QString& programm);
}  // namespace KwinFreigabe

using Freigabepruefer = std::function<std::vector<Freigabepruefung::Stand>()>;

namespace Aufnahmefehler {
// Whether a core error text says that screen capture is not permitted (no X server, or the
// desktop's dialog refused).
bool istFehlendeFreigabe(const QString& text);
}  // namespace Aufnahmefehler

// The download marks on a received file, in the extended attributes that Linux file managers and
// tools read (the freedesktop.org common attributes): where it came from and which program put it
// there.
namespace Quarantaene {

inline constexpr char herkunftAttribut[] = "user.xdg.origin.url";
inline constexpr char herausgeberAttribut[] = "user.xdg.publisher";

struct Ergebnis {
  std::optional<QString> nichtGesetztGrund;         // none: every mark was set
  std::vector<std::pair<QString, QString>> marken;  // attribute and value, as written
  bool gesetzt() const { return !nichtGesetztGrund; }
  // "QUARANTAENE gesetzt=ja user.xdg.origin.url=<url> user.xdg.publisher=Telvarin datei=<name>", or
  // "QUARANTAENE gesetzt=nein grund=<grund> datei=<name>" (with what was set before the failure).
  QString belegzeile(const QString& datei) const;
};

// The origin of a file from the peer with that device number: "telvarin:<number>", or
// "telvarin:" when the number is not known.
QString herkunft(const QString& gegenstelle);

// Marks the file; a missing file gives "datei_fehlt", a failed write "POSIX_" and the errno.
Ergebnis setzen(const QString& pfad, const QString& herkunft);

}  // namespace Quarantaene

}  // namespace telvarin::kern
