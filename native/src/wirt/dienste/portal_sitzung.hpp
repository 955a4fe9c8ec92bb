#pragma once
// One session of the desktop portal over a private connection to the session bus: one monitor
// (org.freedesktop.portal.ScreenCast) with the pointer drawn into the picture, asked for with the
// stored approval (restore token) so that a host approved once shares again without a dialog; or
// input and one monitor in one org.freedesktop.portal.RemoteDesktop session (one approval for
// both), whose input goes through the portal's Notify calls.
// Every call blocks its caller (a Vorlauf's first steps run on its own thread); signals are handled
// on a main context of the session's own for the duration of a call. No exception leaves this module.

#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "basis/libc.hpp"

namespace shim::portal {

// Where the approval is kept: $XDG_CONFIG_HOME/Telvarin (or ~/.config/Telvarin), file
// bildschirmfreigabe, mode 0600; empty when neither variable is set.
std::string freigabe_datei();

struct Sitzung;

enum class Ausgang {
  Freigegeben,
  Abgelehnt,      // the user refused or closed the dialog
  Unbeantwortet,  // the dialog was not answered within its time
  Unerreichbar    // no portal, or it failed
};

struct Freigabe {
  Ausgang ausgang = Ausgang::Unerreichbar;
  std::string grund;              // for the log when not Freigegeben
  basis::Deskriptor fd;           // the PipeWire remote: moved on to pw::verbinden
  std::uint32_t knoten = 0;       // the stream's node
  std::int32_t x = 0, y = 0;      // the monitor's place and size in the compositor's space (0 when
  std::int32_t w = 0, h = 0;      // the portal did not tell)
  std::shared_ptr<void> sitzung;  // the open portal session: closed when the last holder lets go
  std::shared_ptr<Sitzung> fern;  // the same, for input, when it is a RemoteDesktop session
  std::uint32_t geraete = 0;      // the devices granted there: 1 keyboard, 2 pointer
};

// How long the desktop's dialog may wait for the user: 120 s, or TELVARIN_FREIGABE_FRIST_S (1 to
// 600) for a scripted run.
int dialog_frist();

// The capture's error code (SCK_ERR_*) for an outcome other than Freigegeben.
std::int32_t fehlercode(Ausgang a);

// While a Start waits on the desktop's dialog (there was no stored approval): the seconds it still
// waits at most; kNurBenachrichtigung while it waits on a desktop that asks nobody (KDE Plasma for a
// program without an app id: only a notification); -1 when nothing is waited for.
inline constexpr int kNurBenachrichtigung = -2;
int dialog_wartet_noch_s();

// Whether the desktop approved a share whose portal session is still open (its Start answered 0) and
// no Start waits for the desktop's answer now (a monitor change asks again): input into the desktop
// may go only then. False before the first share, while the desktop asks, once the session closed.
bool freigabe_steht();

// Ends the waits on the desktop's dialog (the session that asked is over): the dialog is taken away
// and the Start returns unanswered.
void dialog_abbrechen();

// The window the desktop's dialog belongs to ("x11:XID" or "wayland:HANDLE", empty: none): the
// dialog is shown over it rather than wherever the desktop's focus rules put a window of its own.
void elternfenster_setzen(std::string fenster);

// Ends the waits of the requests it was handed to, from any thread: a dialog open for them is taken
// away and they return unanswered, as dialog_abbrechen() does for all.
class Abbruch {
 public:
  Abbruch();
  ~Abbruch();
  Abbruch(const Abbruch&) = delete;
  Abbruch& operator=(const Abbruch&) = delete;
  void ausloesen();

  struct Innen;
  const Innen& innen() const { return *innen_; }

 private:
  std::unique_ptr<Innen> innen_;
};

// Asks for the monitor; waits for the user's answer up to `dialog_frist_s` seconds, or until
// `abbruch` (may be null). Stores the new approval on success.
Freigabe bildschirm_anfragen(int dialog_frist_s, const Abbruch* abbruch = nullptr);

// Input and the monitor in one RemoteDesktop session, the pointer in the picture as `zeigerart`
// (ScreenCast cursor mode: 1 hidden, 4 metadata); with `merken` the approval is asked to be kept
// (RemoteDesktop version 2 and later) and a kept one is offered. Otherwise as bildschirm_anfragen.
Freigabe fernsteuerung_anfragen(int dialog_frist_s, std::uint32_t zeigerart, bool merken);

// What the portal offers (its properties; 0 where it does not answer).
struct Angebot {
  std::uint32_t bildschirm_version = 0;  // ScreenCast
  std::uint32_t zeigerarten = 0;         // ScreenCast cursor modes (bits 1 hidden, 2 drawn in, 4 metadata)
  std::uint32_t fern_version = 0;        // RemoteDesktop
  std::uint32_t geraete = 0;             // RemoteDesktop device types (bits 1 keyboard, 2 pointer)
};
Angebot angebot();

// Input into a RemoteDesktop session (Freigabe::fern); false when the portal refused the call.
// Pointer positions are the stream's (node `strom`) pixels; buttons and keys evdev codes.
bool zeiger_nach(Sitzung& s, std::uint32_t strom, double x, double y);
bool knopf(Sitzung& s, std::int32_t evdev, bool runter);
// Steps on an axis (0 vertical, 1 horizontal), positive down and right.
bool rad_stufen(Sitzung& s, std::uint32_t achse, std::int32_t stufen);
bool taste_code(Sitzung& s, std::int32_t evdev, bool runter);
bool taste_sym(Sitzung& s, std::int32_t keysym, bool runter);

// The steps before the share (CreateSession, SelectSources with the stored approval), on a thread of
// its own from construction: they capture nothing and show the user nothing, so they may run while
// it is not yet known whether the screen will be shared. Dropping it unused ends the steps early
// and closes the session it opened.
class Vorlauf {
 public:
  Vorlauf();
  ~Vorlauf();
  Vorlauf(const Vorlauf&) = delete;
  Vorlauf& operator=(const Vorlauf&) = delete;

  // As bildschirm_anfragen, on the session prepared (waited for): Start, the only step the user
  // sees, and what follows it; the whole sequence anew when the preparation failed. Once.
  Freigabe freigeben(int dialog_frist_s);

 private:
  Abbruch abbruch_;                   // ends the steps' waits
  std::shared_ptr<Sitzung> sitzung_;  // the prepared session, once the thread ended; null when that failed
  std::string grund_;                 // why it failed
  std::jthread faden_;                // last: it ends before the rest goes
};

}  // namespace shim::portal
