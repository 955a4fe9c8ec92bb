// The C entry points of sck.h, inp.h and pb.h: each chooses this process's back-end (wahl.hpp; for
// the clipboard, the desktop the variables name now) and hands the call on to its capture, input
// (wirt/backend.hpp) or clipboard (zwischenablage/ablage.hpp); what the header promises for a null
// handle or an argument out of range is answered here, the rest by the back-end.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "basis/guard.hpp"
#include "basis/normierung.hpp"
#include "inp.h"
#include "mainqueue/mainqueue.hpp"
#include "pb.h"
#include "sck.h"
#include "wirt/backend.hpp"
#include "wirt/dienste/portal_sitzung.hpp"
#include "wirt/gnome/backend.hpp"
#include "wirt/kde/backend.hpp"
#include "wirt/portal/backend.hpp"
#include "wirt/wahl/wahl.hpp"
#include "wirt/wlroots/backend.hpp"
#include "wirt/x11/aufnahme_vorrat.hpp"
#include "wirt/x11/backend.hpp"
#include "zwischenablage/ablage.hpp"

struct SckCapture {
  std::unique_ptr<shim::wirt::Aufnahme> aufnahme;
};

struct SckPreparation {
  std::unique_ptr<shim::wirt::Vorbereitung> wirt;
};

namespace shim::wirt {
namespace {

std::unique_ptr<Aufnahme> gewaehlte_aufnahme(std::int32_t w, std::int32_t h, std::int32_t fps, std::int32_t* fehler) {
  switch (art()) {
    case Art::X11: return shim::x11::aufnahme_starten(w, h, fps, fehler);
    case Art::Gnome: return shim::gnome::aufnahme_starten(w, h, fps, fehler);
    case Art::Wlroots: return shim::wlr::Aufnahme::starten(w, h, fps, fehler);
    case Art::Portal: return shim::portalwirt::aufnahme_starten(w, h, fps, fehler);
    case Art::Kwin: return shim::kwin::aufnahme_starten(w, h, fps, fehler);
  }
  if (fehler) *fehler = SCK_ERR_CONTENT;
  return nullptr;
}

// Only GNOME's back-end hands out a preparation; the X server's is its reserve (sck_reserve).
std::unique_ptr<Vorbereitung> gewaehlte_vorbereitung() {
  return art() == Art::Gnome ? shim::gnome::vorbereiten() : nullptr;
}

Eingabe& gewaehlte_eingabe() {
  switch (art()) {
    case Art::X11: break;
    case Art::Gnome: return shim::gnome::eingabe();
    case Art::Wlroots: return shim::wlr::wirt_eingabe();
    case Art::Portal: return shim::portalwirt::eingabe();
    case Art::Kwin: return shim::kwin::eingabe();
  }
  return shim::x11::eingabe();
}

// The handle of a capture started by `starten`; null when that failed.
template <class Starten>
SckCapture* aufnahme_griff(Starten starten) {
  return basis::guarded(static_cast<SckCapture*>(nullptr), [&] {
    auto aufnahme = starten();
    return aufnahme ? std::make_unique<SckCapture>(SckCapture{std::move(aufnahme)}).release() : nullptr;
  });
}

// The desktop the variables name now: WAYLAND_DISPLAY and DISPLAY.
std::pair<std::string, std::string> desktop_der_variablen() {
  const char* w = std::getenv("WAYLAND_DISPLAY");
  const char* x = std::getenv("DISPLAY");
  return {w ? w : "", x ? x : ""};
}

// The clipboard, opened on first use and again after the desktop was lost or the variables name
// another one (a clipboard kept from before would serve the wrong desktop): the compositor's own
// clipboard where it offers data-control, else the X server's. Only touched by work on the main
// queue.
ablage::Ablage* gewaehlte_ablage() {
  static std::unique_ptr<ablage::Ablage> a;
  static std::pair<std::string, std::string> geoeffnet_fuer;
  const auto jetzt = desktop_der_variablen();
  if (a && (a->kaputt() || jetzt != geoeffnet_fuer)) a.reset();
  if (!a) {
    a = ablage::wlr_oeffnen();
    if (!a) a = ablage::x11_oeffnen();
    geoeffnet_fuer = jetzt;
  }
  return a.get();
}

}  // namespace
}  // namespace shim::wirt

extern "C" {

// ---- the back-end ----

const char* sck_backend(void) { return shim::wirt::art_name(shim::wirt::art()); }

int32_t sck_choose_backend(const char* name) {
  const auto a = name != nullptr ? shim::wirt::art_zum_namen(name) : std::nullopt;
  if (!a) return -1;
  return shim::wirt::vorgeben(*a) ? 0 : -2;
}

int32_t sck_approval_wait_s(void) { return shim::portal::dialog_wartet_noch_s(); }

void sck_approval_cancel(void) { shim::portal::dialog_abbrechen(); }

void sck_approval_parent_window(const char* handle) {
  shim::portal::elternfenster_setzen(handle != nullptr ? handle : "");
}

// ---- capture ----

SckPreparation* sck_prepare(void) {
  return basis::guarded(static_cast<SckPreparation*>(nullptr), [] {
    auto v = shim::wirt::gewaehlte_vorbereitung();
    return v ? std::make_unique<SckPreparation>(SckPreparation{std::move(v)}).release() : nullptr;
  });
}

SckCapture* sck_start_prepared(SckPreparation* preparation, int32_t w, int32_t h, int32_t fps, int32_t* out_err) {
  if (preparation == nullptr) return sck_start(w, h, fps, out_err);
  if (out_err) *out_err = 0;
  std::unique_ptr<SckPreparation> eigen(preparation);
  return shim::wirt::aufnahme_griff([&] { return eigen->wirt->starten(w, h, fps, out_err); });
}

void sck_preparation_free(SckPreparation* preparation) { std::unique_ptr<SckPreparation> eigen(preparation); }

int64_t sck_reserve(int32_t w, int32_t h) {
  if (shim::wirt::art() != shim::wirt::Art::X11) return 0;
  return basis::guarded(int64_t{0}, [&] { return static_cast<int64_t>(shim::x11::vorhalten(w, h)); });
}

// What the X server's reserve keeps is freed whichever back-end was chosen.
void sck_reserve_free(void) {
  basis::guarded([] { shim::x11::freigeben(); });
}

SckCapture* sck_start(int32_t w, int32_t h, int32_t fps, int32_t* out_err) {
  if (out_err) *out_err = 0;
  return shim::wirt::aufnahme_griff([&] { return shim::wirt::gewaehlte_aufnahme(w, h, fps, out_err); });
}

SckFrame* sck_acquire_latest(SckCapture* capture) {
  return capture != nullptr ? capture->aufnahme->neuestes() : nullptr;
}

int32_t sck_wait_frame(SckCapture* capture, uint64_t seen, int32_t timeout_ms) {
  return capture != nullptr && capture->aufnahme->warten(seen, timeout_ms) ? 1 : 0;
}

void sck_wake(SckCapture* capture) {
  if (capture != nullptr) capture->aufnahme->wecken();
}

uint64_t sck_frames_delivered(SckCapture* capture) { return capture != nullptr ? capture->aufnahme->geliefert() : 0; }

uint32_t sck_source_rect(SckCapture* capture, int32_t* x, int32_t* y, int32_t* w, int32_t* h) {
  return capture != nullptr ? capture->aufnahme->quelle(x, y, w, h) : 0;
}

int32_t sck_capture_ended(SckCapture* capture) { return capture != nullptr && capture->aufnahme->beendet() ? 1 : 0; }

int32_t sck_capture_end_reason(SckCapture* capture) {
  return capture != nullptr && capture->aufnahme->beendet() ? capture->aufnahme->endgrund() : 0;
}

void sck_set_frame_size(SckCapture* capture, int32_t w, int32_t h) {
  if (capture != nullptr && w > 0 && h > 0) capture->aufnahme->bildgroesse(w, h);
}

void sck_stop(SckCapture* capture) { std::unique_ptr<SckCapture> eigen(capture); }

// ---- input ----

int inp_is_trusted(int prompt) { return shim::wirt::gewaehlte_eingabe().vertraut(prompt); }

void inp_main_display_bounds(double* x, double* y, double* w, double* h) {
  double r[4] = {0, 0, 0, 0};
  if (!shim::wirt::gewaehlte_eingabe().bildschirm(&r[0], &r[1], &r[2], &r[3])) std::fill(r, r + 4, 0.0);
  for (auto [aus, wert] : {std::pair{x, r[0]}, std::pair{y, r[1]}, std::pair{w, r[2]}, std::pair{h, r[3]}})
    if (aus) *aus = wert;
}

void inp_main_display_pixels(uint32_t* px_w, uint32_t* px_h, uint32_t* pt_w, uint32_t* pt_h) {
  for (auto* p : {px_w, px_h, pt_w, pt_h})
    if (p) *p = 0;
  auto& e = shim::wirt::gewaehlte_eingabe();
  double x = 0, y = 0, w = 0, h = 0;
  if (!e.bildschirm(&x, &y, &w, &h)) return;
  const double s = e.skala();
  const double skala = std::isfinite(s) && s > 0 ? s : 1;
  if (px_w) *px_w = static_cast<uint32_t>(w);
  if (px_h) *px_h = static_cast<uint32_t>(h);
  if (pt_w) *pt_w = static_cast<uint32_t>(std::lround(w / skala));
  if (pt_h) *pt_h = static_cast<uint32_t>(std::lround(h / skala));
}

int inp_post_mouse(int kind, int button, int, double x, double y) {
  if (kind < INP_MAUS_BEWEGUNG || kind > INP_MAUS_ZIEHEN) return INP_ERR_MOUSE_KIND;
  return shim::wirt::gewaehlte_eingabe().maus(kind, button, x, y);
}

int inp_post_scroll(int32_t wheel1, int32_t wheel2, double x, double y) {
  return shim::wirt::gewaehlte_eingabe().rad(wheel1, wheel2, x, y);
}

int inp_post_key(const uint16_t* text, int len, int keycode, int down, uint64_t flags) {
  return shim::wirt::gewaehlte_eingabe().taste(text, len, keycode, down, flags);
}

int inp_post_modifier(int keycode, uint64_t flags) { return shim::wirt::gewaehlte_eingabe().modifier(keycode, flags); }

void inp_session_end(void) { shim::wirt::gewaehlte_eingabe().sitzung_beenden(); }

void inp_release_all(void) { shim::wirt::gewaehlte_eingabe().alles_loslassen(); }

int inp_virtual_desktop(int32_t* x, int32_t* y, int32_t* w, int32_t* h, int32_t* monitors) {
  return shim::wirt::gewaehlte_eingabe().gesamt(x, y, w, h, monitors);
}

int inp_cursor_position(double* x, double* y) { return shim::wirt::gewaehlte_eingabe().zeiger(x, y); }

// The layout table is the X server's on every back-end (inp.h); a Wayland back-end counts its own
// layout's keys instead.
int inp_keycode_for_char(uint16_t c) { return shim::x11::taste_fuer_zeichen(c); }

int inp_layout_tasten(void) {
  if (const auto n = shim::wirt::gewaehlte_eingabe().layout_tasten()) return *n;
  return shim::x11::layout_tasten();
}

// A back-end typing by a keymap of its own does not go by the X server's table: that table's
// rebuilds (every shortcut where no X server is there, as on sway without Xwayland) are not its.
int inp_layout_nachbau(void) {
  if (shim::wirt::gewaehlte_eingabe().layout_tasten()) return 0;
  return shim::x11::layout_nachbauten();
}

void inp_layout_beim_laden(void) { shim::x11::layout_laden(); }

// ---- clipboard, all work on the main queue ----

int64_t pb_zaehler(void) {
  std::int64_t z = -1;
  shim::mainqueue::ausfuehren([&] {
    if (auto* a = shim::wirt::gewaehlte_ablage()) z = a->zaehler();
  });
  return z;
}

int pb_lesen(char** text, int32_t* len, int64_t* change_count) {
  int ergebnis = 2;
  std::string gelesen;
  std::int64_t zaehler = -1;
  shim::mainqueue::ausfuehren([&] {
    if (auto* a = shim::wirt::gewaehlte_ablage()) ergebnis = a->lesen(gelesen, zaehler);
  });
  if (change_count) *change_count = zaehler;
  if (ergebnis != 0) return ergebnis;
  if (gelesen.size() > INT32_MAX) return 2;
  char* kopie = static_cast<char*>(std::malloc(gelesen.size() + 1));
  if (!kopie) return 2;
  std::memcpy(kopie, gelesen.data(), gelesen.size());
  kopie[gelesen.size()] = '\0';
  if (text)
    *text = kopie;
  else
    std::free(kopie);
  if (len) *len = static_cast<int32_t>(gelesen.size());
  return 0;
}

int64_t pb_schreiben(const char* utf8, int32_t len) {
  const std::size_t n = len > 0 ? static_cast<std::size_t>(len) : 0;
  if (n > 0 && !utf8) return -1;
  std::string text(utf8 ? utf8 : "", n);
  if (!basis::normierung::ist_gueltiges_utf8(text)) return -1;
  std::int64_t z = -1;
  shim::mainqueue::ausfuehren([&] {
    if (auto* a = shim::wirt::gewaehlte_ablage()) z = a->schreiben(std::move(text));
  });
  return z;
}

const char* pb_quelle(void) {
  const char* name = "keine";
  shim::mainqueue::ausfuehren([&] {
    if (auto* a = shim::wirt::gewaehlte_ablage()) name = a->name();
  });
  return name;
}

void pb_frei(void* p) { std::free(p); }

}  // extern "C"
