// Input of the portal back-end: the Notify calls of the running share's RemoteDesktop session.
// Keys go as evdev key codes where the virtual key code names a key, characters as keysyms; KWin
// drops a keysym its layout lacks without a word, so a character the compositor's layout cannot
// type is refused (INP_ERR_UNTYPABLE, which the acknowledgement reports). Pointer positions come
// as the stream's pixels and go to the portal in the compositor's points. Nothing is sent before a
// share has started (the portal's one approval covers both).
#include <mutex>
#include <optional>
#include <set>

#include "eingabe/geraete_eingabe.hpp"
#include "eingabe/keysym_tasten.hpp"
#include "eingabe/tastatur.hpp"
#include "eingabe/wl_belegung.hpp"
#include "inp.h"
#include "verbindung/wlroots.hpp"
#include "wirt/portal/backend.hpp"

namespace shim::portalwirt {
namespace {

namespace t = shim::tastatur;

constexpr std::uint32_t kTastatur = 1, kZeiger = 2;

class PortalEingabe final : public t::GeraeteEingabe {
 public:
  // Whether the portal offers keyboard and pointer: the share's approval then covers input.
  int vertraut(int) override {
    std::lock_guard g(sperre_);
    if (!angeboten_) angeboten_ = (portal::angebot().geraete & (kTastatur | kZeiger)) == (kTastatur | kZeiger);
    return *angeboten_ ? 1 : 0;
  }

  // The compositor's layout, which turns the keysyms sent into keys.
  std::optional<int> layout_tasten() override { return wl::layout_tasten(); }

  // The compositor's scale of the shared monitor: its pixels per point (1 where it does not say).
  double skala() override {
    std::lock_guard g(sperre_);
    if (bereit()) return 1 / punkte_je_pixel_;
    wlr::Anzeige anzeige;
    wlr::Globale globale;
    anzeige = wlr::verbinden(globale);
    return globale.pixel_je_punkt();
  }

  // The shared stream's size; before a share the compositor's first output, which the portal's
  // stream of a single monitor shows, so that the send size has its shape from the start.
  bool bildschirm(double* x, double* y, double* w, double* h) override {
    std::lock_guard g(sperre_);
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

  // The viewer left: what it held is let go and the session dropped here (the portal closes it
  // once the capture has let go of it too).
  void sitzung_beenden() override {
    std::lock_guard g(sperre_);
    if (bereit()) loslassen();
    f_.reset();
    zeiger_.reset();
    fernsteuerung_loslassen();
  }

 private:
  // Under sperre_ from here on.

  // The portal's session exists only once the desktop approved the share: until then, input is
  // told that it was not approved.
  bool freigegeben() override { return fernsteuerung().has_value(); }

  // Whether a share's session runs; a new share's session is taken over with nothing held.
  bool bereit() override {
    auto jetzt = fernsteuerung();
    if (!jetzt) return false;
    const bool neu = !f_ || f_->sitzung != jetzt->sitzung;
    if (neu) {
      vergessen();
      zeiger_.reset();
    }
    f_ = std::move(jetzt);
    if (neu) punkte_je_pixel_ = punkte_je_pixel(f_->w);
    return true;
  }

  // The compositor's points per pixel of a stream strom_w pixels wide, from its first output (the
  // monitor a portal's single stream shows); 1 where that is not known. KWin's portal hands the
  // stream out in pixels but places the pointer in its points: at scale 2 a click landed at twice
  // its distance from the corner. A stream that already counts points is taken as it is. The
  // output's width in points comes from xdg-output (at 150 % the whole-number scale would put a
  // click at three quarters of its distance), else from its mode over its scale.
  static double punkte_je_pixel(std::int32_t strom_w) {
    // The globals' proxies go before the connection they belong to.
    wlr::Anzeige anzeige;
    wlr::Globale globale;
    anzeige = wlr::verbinden(globale);
    if (!anzeige || globale.aufrecht_breite() <= 0 || strom_w <= 0) return 1;
    return globale.aufrecht_breite() / globale.pixel_je_punkt() / strom_w;
  }

  const std::set<std::uint32_t>& tippbar() {
    if (!tippbar_) tippbar_ = wl::tippbare_keysyms().value_or(wl::keysyms_des_layouts());
    return *tippbar_;
  }

  bool zeiger_senden(double x, double y) override {
    return portal::zeiger_nach(*f_->sitzung, f_->knoten, x * punkte_je_pixel_, y * punkte_je_pixel_);
  }
  bool knopf_senden(std::uint32_t evdev, bool runter) override {
    return portal::knopf(*f_->sitzung, static_cast<std::int32_t>(evdev), runter);
  }
  bool rad_senden(std::uint32_t achse, std::int32_t stufen) override {
    return portal::rad_stufen(*f_->sitzung, achse, stufen);
  }
  t::Tasten& tastatur() override { return tasten_; }

  std::optional<bool> angeboten_;
  std::optional<Fernsteuerung> f_;
  double punkte_je_pixel_ = 1;
  std::optional<std::set<std::uint32_t>> tippbar_;
  t::KeysymTasten tasten_{[this](std::uint32_t evdev, bool runter) {
                            return portal::taste_code(*f_->sitzung, static_cast<std::int32_t>(evdev), runter);
                          },
                          [this](std::uint32_t keysym, bool runter) {
                            return portal::taste_sym(*f_->sitzung, static_cast<std::int32_t>(keysym), runter);
                          },
                          [this]() -> const std::set<std::uint32_t>& { return tippbar(); }};
};

}  // namespace

wirt::Eingabe& eingabe() {
  static PortalEingabe e;
  return e;
}

}  // namespace shim::portalwirt
