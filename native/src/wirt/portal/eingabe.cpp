// Input of the portal back-end: the Notify calls of the running share's RemoteDesktop session.
// Keys go as evdev key codes where the virtual key code names a key, characters as keysyms; KWin
// drops a keysym its layout lacks without a word, so a character the compositor's layout cannot
// type is refused (INP_ERR_UNTYPABLE, which the acknowledgement reports). Pointer positions are
// the stream's pixels. Nothing is sent before a share has started (the portal's one approval
// covers both).
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

#include "eingabe/keysym_tasten.hpp"
#include "eingabe/tastatur.hpp"
#include "eingabe/wl_belegung.hpp"
#include "inp.h"
#include "verbindung/wlroots.hpp"
#include "wirt/portal/backend.hpp"

namespace shim::portalwirt {
namespace {

namespace t = shim::tastatur;

constexpr std::int32_t kLinks = 272, kRechts = 273;  // evdev: left and right mouse button
constexpr std::uint32_t kTastatur = 1, kZeiger = 2;

class PortalEingabe final : public wirt::Eingabe {
 public:
  // Whether the portal offers keyboard and pointer: the share's approval then covers input.
  int vertraut(int) override {
    std::lock_guard g(mu_);
    if (!angeboten_) angeboten_ = (portal::angebot().geraete & (kTastatur | kZeiger)) == (kTastatur | kZeiger);
    return *angeboten_ ? 1 : 0;
  }

  // The shared stream's size; before a share the compositor's first output, which the portal's
  // stream of a single monitor shows, so that the send size has its shape from the start.
  bool bildschirm(double* x, double* y, double* w, double* h) override {
    std::lock_guard g(mu_);
    std::int32_t bw = 0, bh = 0;
    if (bereit()) {
      bw = f_->w, bh = f_->h;
    } else {
      wlr::Anzeige anzeige;
      wlr::Globale globale;
      anzeige = wlr::verbinden(globale);
      bw = globale.breite, bh = globale.hoehe;
    }
    if (bw <= 0 || bh <= 0) return false;
    *x = 0, *y = 0, *w = bw, *h = bh;
    return true;
  }

  int maus(int art, int knopf, double x, double y) override {
    std::lock_guard g(mu_);
    if (!bereit() || !bewegen(x, y)) return INP_ERR_EVENT;
    const std::int32_t taste = knopf == 1 ? kRechts : kLinks;
    if (art == 1 || art == 2) {
      if (!portal::knopf(*f_->sitzung, taste, art == 1)) return INP_ERR_EVENT;
      if (art == 1)
        knoepfe_.insert(taste);
      else
        knoepfe_.erase(taste);
    }
    return 0;
  }

  int rad(std::int32_t senkrecht, std::int32_t waagrecht, double x, double y) override {
    std::lock_guard g(mu_);
    if (!bereit() || !bewegen(x, y)) return INP_ERR_EVENT;
    // Up and left are negative steps here.
    for (auto [achse, zeilen] : {std::pair{0u, senkrecht}, std::pair{1u, waagrecht}}) {
      const auto n = std::clamp<std::int64_t>(-std::int64_t{zeilen}, -INP_SCROLL_MAX, INP_SCROLL_MAX);
      if (n != 0 && !portal::rad_stufen(*f_->sitzung, achse, static_cast<std::int32_t>(n))) return INP_ERR_EVENT;
    }
    return 0;
  }

  int taste(const std::uint16_t* text, int len, int keycode, int runter, std::uint64_t flags) override {
    std::lock_guard g(mu_);
    if (!bereit()) return INP_ERR_EVENT;
    return tasten_.taste(text, len, keycode, runter, flags, tippbar());
  }

  int modifier(int keycode, std::uint64_t flags) override {
    std::lock_guard g(mu_);
    if (!bereit()) return INP_ERR_EVENT;
    return tasten_.modifier(keycode, flags);
  }

  void alles_loslassen() override {
    std::lock_guard g(mu_);
    if (bereit()) loslassen();
  }

  // The viewer left: what it held is let go and the session dropped here (the portal closes it
  // once the capture has let go of it too).
  void sitzung_beenden() override {
    std::lock_guard g(mu_);
    if (bereit()) loslassen();
    f_.reset();
    zeiger_.reset();
    fernsteuerung_loslassen();
  }

  int zeiger(double* x, double* y) override {
    std::lock_guard g(mu_);
    if (!zeiger_) return INP_ERR_EVENT;
    *x = zeiger_->first;
    *y = zeiger_->second;
    return 0;
  }

 private:
  // Under mu_ from here on.

  // Whether a share's session runs; a new share's session is taken over with nothing held.
  bool bereit() {
    auto jetzt = fernsteuerung();
    if (!jetzt) return false;
    if (!f_ || f_->sitzung != jetzt->sitzung) {
      tasten_.vergessen(), knoepfe_.clear();
      zeiger_.reset();
    }
    f_ = std::move(jetzt);
    return true;
  }

  const std::set<std::uint32_t>& tippbar() {
    if (!tippbar_) tippbar_ = wl::tippbare_keysyms().value_or(wl::keysyms_des_layouts());
    return *tippbar_;
  }

  bool bewegen(double x, double y) {
    if (!std::isfinite(x) || !std::isfinite(y)) return false;
    if (!portal::zeiger_nach(*f_->sitzung, f_->knoten, x, y)) return false;
    zeiger_ = std::pair{x, y};
    return true;
  }

  void loslassen() {
    tasten_.loslassen();
    for (const auto k : std::set(knoepfe_)) portal::knopf(*f_->sitzung, k, false);
    knoepfe_.clear();
  }

  std::mutex mu_;
  std::optional<bool> angeboten_;
  std::optional<Fernsteuerung> f_;
  std::optional<std::set<std::uint32_t>> tippbar_;
  std::set<std::int32_t> knoepfe_;
  t::KeysymTasten tasten_{[this](std::uint32_t evdev, bool runter) {
                            return portal::taste_code(*f_->sitzung, static_cast<std::int32_t>(evdev), runter);
                          },
                          [this](std::uint32_t keysym, bool runter) {
                            return portal::taste_sym(*f_->sitzung, static_cast<std::int32_t>(keysym), runter);
                          }};
  std::optional<std::pair<double, double>> zeiger_;
};

}  // namespace

wirt::Eingabe& eingabe() {
  static PortalEingabe e;
  return e;
}

}  // namespace shim::portalwirt
