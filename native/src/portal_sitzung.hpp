#pragma once
// One session of the desktop portal (org.freedesktop.portal.ScreenCast) over a private connection
// to the session bus: one monitor with the pointer drawn into the picture, asked for with the
// stored approval (restore token) so that a host approved once shares again without a dialog.
// Every call blocks its caller (a Vorlauf's first steps run on its own thread); signals are handled
// on a main context of the session's own for the duration of a call. No exception leaves this module.

#include <cstdint>
#include <memory>
#include <string>
#include <thread>

namespace shim::portal {

// Where the approval is kept: $XDG_CONFIG_HOME/Telvarin (or ~/.config/Telvarin), file
// bildschirmfreigabe, mode 0600; empty when neither variable is set.
std::string freigabe_datei();

enum class Ausgang {
  Freigegeben,
  Abgelehnt,      // the user refused or closed the dialog
  Unbeantwortet,  // the dialog was not answered within its time
  Unerreichbar    // no portal, or it failed
};

struct Freigabe {
  Ausgang ausgang = Ausgang::Unerreichbar;
  std::string grund;              // for the log when not Freigegeben
  int fd = -1;                    // the PipeWire remote, owned by the receiver
  std::uint32_t knoten = 0;       // the stream's node
  std::int32_t x = 0, y = 0;      // the monitor's place and size in the compositor's space (0 when
  std::int32_t w = 0, h = 0;      // the portal did not tell)
  std::shared_ptr<void> sitzung;  // the open portal session: closed when the last holder lets go
};

// While a Start waits on the desktop's dialog (there was no stored approval): the seconds it still
// waits at most; -1 when no dialog is waited for.
int dialog_wartet_noch_s();

// Asks for the monitor; waits for the user's answer up to `dialog_frist_s` seconds. Stores the new
// approval on success.
Freigabe bildschirm_anfragen(int dialog_frist_s);

struct Sitzung;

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
  struct Abbruch;
  std::unique_ptr<Abbruch> abbruch_;  // ends the steps' waits
  std::shared_ptr<Sitzung> sitzung_;  // the prepared session, once the thread ended; null when that failed
  std::string grund_;                 // why it failed
  std::jthread faden_;                // last: it ends before the rest goes
};

}  // namespace shim::portal
