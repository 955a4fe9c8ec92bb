#pragma once
// The clipboard behind pb.h: one per process, on the desktop of the session. A Wayland compositor
// that offers wlroots' data-control protocol (sway and its kin) holds it itself; elsewhere the X
// server on DISPLAY does (in a GNOME Wayland session its Xwayland, which mutter keeps in step with
// the Wayland clipboard). Results and counts as pb.h describes them.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace shim::ablage {

class Ablage {
 public:
  virtual ~Ablage() = default;
  // Which clipboard it is, for log lines (pb_quelle).
  virtual const char* name() const = 0;
  // The connection to the desktop is lost: a new one is to be opened.
  virtual bool kaputt() const = 0;
  // The change count, or -1 when the desktop did not answer.
  virtual std::int64_t zaehler() = 0;
  // 0 with the text, 1 no text, 2 the text cannot be had; zaehler always set (-1 without answer).
  virtual int lesen(std::string& text, std::int64_t& zaehler) = 0;
  // The new change count, or -1 when the clipboard could not be taken.
  virtual std::int64_t schreiben(std::string text) = 0;
};

// How long the other side of a transfer may take to answer, and the most a text read may grow to.
inline constexpr std::chrono::seconds kAntwortFrist{2};
inline constexpr std::size_t kHoechstens = 64u << 20;

// A clipboard whose own thread takes the desktop's events and counts the selection's changes; a
// call first waits until that thread has handled every event the desktop sent before it.
class GezaehlteAblage : public Ablage {
 public:
  std::int64_t zaehler() final {
    if (!schranke()) return -1;
    std::lock_guard schloss(sperre_);
    return zaehler_;
  }

 protected:
  // Waits until the thread has handled every event the desktop sent before now; false when it did
  // not answer.
  virtual bool schranke() = 0;

  std::mutex sperre_;  // the count and what the thread keeps besides
  std::int64_t zaehler_ = 0;
};

// The clipboard of the X server named by DISPLAY, or null when it cannot be had.
std::unique_ptr<Ablage> x11_oeffnen();
// The seat's clipboard through data-control at WAYLAND_DISPLAY, or null when no compositor answers
// there or it does not offer the protocol.
std::unique_ptr<Ablage> wlr_oeffnen();

}  // namespace shim::ablage
