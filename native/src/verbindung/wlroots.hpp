#pragma once
// A connection to a wlroots compositor (WAYLAND_DISPLAY) with the globals the host's capture and
// input bind: the shared-memory factory, the first output and its size, the seat, and wlroots'
// screencopy, virtual keyboard, virtual pointer and data-control managers where the compositor
// offers them.

#include <wayland-client.h>

#include <cstdint>

#include "basis/griff.hpp"
#include "virtual-keyboard-unstable-v1-client.h"
#include "wlr-data-control-unstable-v1-client.h"
#include "wlr-screencopy-unstable-v1-client.h"
#include "wlr-virtual-pointer-unstable-v1-client.h"
#include "xdg-output-unstable-v1-client.h"

namespace shim::wlr {

using Anzeige = basis::Griff<wl_display, wl_display_disconnect>;

// Letting go of a proxy: objects with a destroy request send it, the others are forgotten on this
// side only. (The generated helpers are static inline and cannot serve as deleters themselves.)
template <class T>
void proxy_weg(T* p) {
  wl_proxy_destroy(reinterpret_cast<wl_proxy*>(p));
}
void puffer_weg(wl_buffer* b);
void screencopy_weg(zwlr_screencopy_manager_v1* m);
void bild_weg(zwlr_screencopy_frame_v1* f);
void zeigerfabrik_weg(zwlr_virtual_pointer_manager_v1* m);
void tastatur_weg(zwp_virtual_keyboard_v1* k);
void zeiger_weg(zwlr_virtual_pointer_v1* z);
void datenkontrolle_weg(zwlr_data_control_manager_v1* m);
void ausgabeverwalter_weg(zxdg_output_manager_v1* m);

template <class T, void (*F)(T*)>
using Proxy = basis::Griff<T, F>;

struct Globale {
  Proxy<wl_registry, proxy_weg<wl_registry>> registry;
  Proxy<wl_shm, proxy_weg<wl_shm>> shm;
  Proxy<wl_output, proxy_weg<wl_output>> ausgabe;
  Proxy<wl_seat, proxy_weg<wl_seat>> seat;
  Proxy<zwlr_screencopy_manager_v1, screencopy_weg> screencopy;
  Proxy<zwp_virtual_keyboard_manager_v1, proxy_weg<zwp_virtual_keyboard_manager_v1>> tastaturen;
  Proxy<zwlr_virtual_pointer_manager_v1, zeigerfabrik_weg> zeiger;
  Proxy<zwlr_data_control_manager_v1, datenkontrolle_weg> datenkontrolle;
  Proxy<zxdg_output_manager_v1, ausgabeverwalter_weg> ausgabeverwalter;
  std::uint32_t screencopy_version = 0;
  // The first output's current mode in pixels; 0 until the compositor told it.
  std::int32_t breite = 0, hoehe = 0;
  // Its transform (wl_output_transform): how the desktop is turned or mirrored in the output's
  // pixels, which screencopy hands out as they are.
  std::int32_t transform = WL_OUTPUT_TRANSFORM_NORMAL;
  // Its scale: the output's pixels per point of the desktop (`output * scale 2`); 1 until told.
  // At a fractional scale the compositor tells the next whole number here.
  std::int32_t skala = 1;
  // Its size in the desktop's points as the desktop stands on it (xdg-output, also right at a
  // fractional scale); 0 where the compositor does not tell it.
  std::int32_t punkte_breite = 0, punkte_hoehe = 0;
  // The mode's size as the desktop stands upright on it: width and height swapped by a quarter turn.
  std::int32_t aufrecht_breite() const { return transform & 1 ? hoehe : breite; }
  std::int32_t aufrecht_hoehe() const { return transform & 1 ? breite : hoehe; }
  // The output's pixels per point, as `wlr::pixel_je_punkt` below has it.
  double pixel_je_punkt() const;
};

// An output's size in the desktop's points (xdg-output); 0 where the compositor does not tell it.
struct Punkte {
  std::int32_t breite = 0, hoehe = 0;
};
// Asks the output manager for the output's size in points (one round trip on `anzeige`).
Punkte punkte_lesen(wl_display* anzeige, zxdg_output_manager_v1* verwalter, wl_output* ausgabe);

// An output's pixels per point: its upright width in pixels over its width in points where both are
// known (right at a fractional scale), else its whole-number scale.
double pixel_je_punkt(std::int32_t pixel_breite, std::int32_t punkte_breite, std::int32_t ganze_skala);

// Connects and binds (two round trips, a third for the output's size in points); null when no
// compositor answers. The globals are filled as far as the compositor offers them.
Anzeige verbinden(Globale& g);

}  // namespace shim::wlr
