#pragma once
// Input through virtual devices a desktop makes for the caller of its own interface (mutter's remote
// desktop, the desktop portal's, KWin's fake input): the pointer at absolute points with the left and
// right buttons as evdev codes and the wheel in whole steps, the keys through a keyboard of the
// back-end's (Tasten), each down and up at the viewer's press (anschlag.hpp); what is held is kept,
// so that all of it can be let go. Each call holds one lock for its whole work. The back-end says
// whether its devices stand and gives the calls that reach them; the rest of the input functions it
// answers itself. Where the desktop asks its user whether to share, every event before its approval
// is dropped (INP_ERR_NOT_APPROVED), never kept.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

#include "eingabe/anschlag.hpp"
#include "inp.h"
#include "wirt/backend.hpp"

namespace shim::tastatur {

// A back-end's keyboard: the viewer's keys (the inp_ shim's key) as it types them on the host.
class Tasten {
 public:
  virtual ~Tasten() = default;
  // One key: 0, INP_ERR_UNTYPABLE or INP_ERR_EVENT.
  virtual int taste(const std::uint16_t* text, int len, int keycode, int runter, std::uint64_t flags) = 0;
  // A modifier key, pressed or let go as flags say: 0 or INP_ERR_EVENT.
  virtual int modifier(int keycode, std::uint64_t flags) = 0;
  // Lets go of all it holds.
  virtual void loslassen() = 0;
  // Forgets what it holds without sending (the devices are new ones).
  virtual void vergessen() = 0;
};

// The input of a back-end with such devices; it gives the device calls below.
class GeraeteEingabe : public wirt::Eingabe {
 public:
  int vertraut(int) override {
    std::lock_guard g(sperre_);
    return bereit() ? 1 : 0;
  }

  int maus(int art, int knopf, double x, double y) override {
    std::lock_guard g(sperre_);
    if (!freigegeben()) return INP_ERR_NOT_APPROVED;
    if (!bereit() || !bewegen(x, y)) return INP_ERR_EVENT;
    const std::uint32_t taste = knopf == INP_KNOPF_RECHTS ? kRechts : kLinks;
    if (art == INP_MAUS_AB || art == INP_MAUS_AUF) {
      if (!knopf_senden(taste, art == INP_MAUS_AB)) return INP_ERR_EVENT;
      if (art == INP_MAUS_AB)
        knoepfe_.insert(taste);
      else
        knoepfe_.erase(taste);
    }
    return abgeschlossen();
  }

  int rad(std::int32_t senkrecht, std::int32_t waagrecht, double x, double y) override {
    std::lock_guard g(sperre_);
    if (!freigegeben()) return INP_ERR_NOT_APPROVED;
    if (!bereit() || !bewegen(x, y)) return INP_ERR_EVENT;
    // Up and left are negative steps here.
    for (auto [achse, zeilen] : {std::pair{0u, senkrecht}, std::pair{1u, waagrecht}}) {
      const auto n = std::clamp<std::int64_t>(-std::int64_t{zeilen}, -INP_SCROLL_MAX, INP_SCROLL_MAX);
      if (n != 0 && !rad_senden(achse, static_cast<std::int32_t>(n))) return INP_ERR_EVENT;
    }
    return abgeschlossen();
  }

  int taste(const std::uint16_t* text, int len, int keycode, int runter, std::uint64_t flags) override {
    std::lock_guard g(sperre_);
    if (!freigegeben()) return INP_ERR_NOT_APPROVED;
    if (!bereit()) return INP_ERR_EVENT;
    const int r = anschlagen(keycode, text != nullptr && len > 0, runter != 0, flags, [&](bool ab, std::uint64_t f) {
      return tastatur().taste(text, len, keycode, ab ? 1 : 0, f);
    });
    return r != 0 ? r : abgeschlossen();
  }

  int modifier(int keycode, std::uint64_t flags) override {
    std::lock_guard g(sperre_);
    if (!freigegeben()) return INP_ERR_NOT_APPROVED;
    if (!bereit()) return INP_ERR_EVENT;
    const int r = tastatur().modifier(keycode, flags);
    return r != 0 ? r : abgeschlossen();
  }

  void alles_loslassen() override {
    std::lock_guard g(sperre_);
    if (!bereit()) return;
    loslassen();
    abschliessen();
  }

  int zeiger(double* x, double* y) override {
    std::lock_guard g(sperre_);
    if (!zeiger_) return INP_ERR_EVENT;
    *x = zeiger_->first;
    *y = zeiger_->second;
    return 0;
  }

 protected:
  // Under sperre_ from here on.

  // Whether the desktop approved the share this input belongs to (true where it asks nobody).
  virtual bool freigegeben() { return true; }
  // Whether the devices stand (made at the first call where the back-end makes them then).
  virtual bool bereit() = 0;
  // The pointer to a point of the shared picture; a button (evdev code) pressed or let go; whole
  // wheel steps on an axis (0 vertical, 1 horizontal; down and right positive). False when the
  // desktop refused it.
  virtual bool zeiger_senden(double x, double y) = 0;
  virtual bool knopf_senden(std::uint32_t evdev, bool runter) = 0;
  virtual bool rad_senden(std::uint32_t achse, std::int32_t stufen) = 0;
  virtual Tasten& tastatur() = 0;
  // Sends what a call queued (for back-ends whose calls wait for it: nothing); false when that failed.
  virtual bool abschliessen() { return true; }

  // The pointer to x, y, kept as where it is; false for a point that is no number.
  bool bewegen(double x, double y) {
    if (!std::isfinite(x) || !std::isfinite(y) || !zeiger_senden(x, y)) return false;
    zeiger_ = std::pair{x, y};
    return true;
  }
  // Lets go of the keys and buttons held.
  void loslassen() {
    tastatur().loslassen();
    for (const auto k : std::set(knoepfe_)) knopf_senden(k, false);
    knoepfe_.clear();
  }
  // Forgets what is held (the devices are new ones).
  void vergessen() {
    tastatur().vergessen();
    knoepfe_.clear();
  }

  std::mutex sperre_;
  std::optional<std::pair<double, double>> zeiger_;

 private:
  static constexpr std::uint32_t kLinks = 272, kRechts = 273;  // evdev: left and right mouse button

  int abgeschlossen() { return abschliessen() ? 0 : INP_ERR_EVENT; }

  std::set<std::uint32_t> knoepfe_;
};

}  // namespace shim::tastatur
