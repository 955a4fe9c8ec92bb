// The standalone way: a window of the shim's own with a painter and an input view that reports
// through the global callback, served by the main thread until it is stopped or closed.

#include <cstring>
#include <string>
#include <variant>

#include "anzeige/darsteller.hpp"
#include "anzeige/eingabe.hpp"
#include "anzeige/zustand.hpp"
#include "basis/guard.hpp"
#include "disp.h"
#include "mainqueue/mainqueue.hpp"
#include "mainqueue.h"

namespace shim::disp {
namespace {

using xcb_raii::Antwort;

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  Antwort<xcb_intern_atom_reply_t> r(
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr));
  return r ? r->atom : XCB_NONE;
}

struct Offen {
  xcb_window_t fenster = XCB_NONE;
  ZelInputView* ansicht = nullptr;
};

// Opens and shows the window; the code of disp_run_app when that fails.
std::variant<Offen, std::int32_t> oeffnen(Zustand& z, Eingabeverbindung& e, std::uint16_t w, std::uint16_t h) {
  xcb_connection_t* c = e.c();
  const xcb_screen_t* s = e.bildschirm();
  Offen o;
  o.fenster = xcb_generate_id(c);
  const std::uint32_t werte[] = {s->black_pixel, XCB_EVENT_MASK_STRUCTURE_NOTIFY};
  const auto x = static_cast<std::int16_t>(s->width_in_pixels > w ? (s->width_in_pixels - w) / 2 : 0);
  const auto y = static_cast<std::int16_t>(s->height_in_pixels > h ? (s->height_in_pixels - h) / 2 : 0);
  xcb_create_window(c, XCB_COPY_FROM_PARENT, o.fenster, s->root, x, y, w, h, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    s->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, werte);
  std::string titel;
  {
    std::lock_guard schloss(z.sperre);
    titel = z.titel;
  }
  const xcb_atom_t utf8 = atom(c, "UTF8_STRING");
  for (const char* name : {"WM_NAME", "_NET_WM_NAME"})
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, o.fenster, atom(c, name), utf8, 8,
                        static_cast<std::uint32_t>(titel.size()), titel.data());
  // Closing the window through the window manager stops the loop instead of killing the client.
  const xcb_atom_t loeschen = atom(c, "WM_DELETE_WINDOW");
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, o.fenster, atom(c, "WM_PROTOCOLS"), XCB_ATOM_ATOM, 32, 1, &loeschen);
  auto schicht = decoder_da(z) ? Darsteller::oeffnen(o.fenster, z.dekodierer)
                               : std::variant<std::shared_ptr<Darsteller>, std::int32_t>(-5);
  if (auto* code = std::get_if<std::int32_t>(&schicht)) {
    xcb_destroy_window(c, o.fenster);
    xcb_flush(c);
    return *code;
  }
  o.ansicht = e.ansicht_machen(nullptr, nullptr);
  e.einsetzen(o.ansicht, o.fenster);
  xcb_map_window(c, o.fenster);
  xcb_flush(c);
  e.beobachter = [&z, fenster = o.fenster, loeschen](const xcb_generic_event_t& ereignis) {
    const auto& m = reinterpret_cast<const xcb_client_message_event_t&>(ereignis);
    if ((ereignis.response_type & 0x7f) == XCB_CLIENT_MESSAGE && m.window == fenster && m.format == 32 &&
        m.data.data32[0] == loeschen)
      z.anhalten = true;
  };
  z.seitenverhaeltnis = h >= 1 ? double(w) / double(h) : 0.0;
  std::lock_guard schloss(z.sperre);
  z.fenster = o.fenster;
  z.fenster_schicht = std::get<0>(std::move(schicht));
  return o;
}

void schliessen(Zustand& z, Eingabeverbindung& e, const Offen& o) {
  e.beobachter = nullptr;
  e.freigeben(o.ansicht);
  xcb_destroy_window(e.c(), o.fenster);
  xcb_flush(e.c());
  std::shared_ptr<Darsteller> schicht;  // goes after the lock is let go
  std::lock_guard schloss(z.sperre);
  schicht = std::move(z.fenster_schicht);  // the window's id stays: the surface way stays closed
}

}  // namespace
}  // namespace shim::disp

using shim::disp::zustand;

extern "C" {

void disp_set_title(const char* utf8) {
  basis::guarded(0, [&] {
    auto& z = shim::disp::zustand_anlegen();
    std::lock_guard schloss(z.sperre);
    z.titel = utf8 != nullptr ? utf8 : "Telvarin — Empfang (M1)";
    return 0;
  });
}

int32_t disp_run_app(int32_t w, int32_t h) {
  // Only the process's main thread can serve the queue while the loop runs.
  if (pb_ist_main_thread() == 0) return -2;
  return basis::guarded(int32_t{-6}, [&]() -> int32_t {
    auto& z = shim::disp::zustand_anlegen();
    shim::disp::Eingabeverbindung* e = nullptr;
    std::variant<shim::disp::Offen, std::int32_t> offen = -6;
    shim::mainqueue::ausfuehren([&] {
      e = shim::disp::Eingabeverbindung::holen();
      if (e == nullptr) return;
      const auto masz = [](int32_t v) { return static_cast<std::uint16_t>(std::clamp(v, 1, 32767)); };
      offen = shim::disp::oeffnen(z, *e, masz(w), masz(h));
    });
    if (auto* code = std::get_if<std::int32_t>(&offen)) return *code;
    z.anhalten = false;
    z.laeuft = true;
    z.bereit.release();
    while (!z.anhalten.load()) pb_mainqueue_pumpen(0.02);
    shim::mainqueue::ausfuehren([&] { shim::disp::schliessen(z, *e, std::get<0>(offen)); });
    z.laeuft = false;
    return 0;
  });
}

int32_t disp_wait_ready(int32_t ms) {
  auto* z = zustand();
  if (z == nullptr) return -1;
  // A surface handed in can paint at once; it may come while this waits, so look in short slices
  // rather than leave a signal behind that a later wait would take for a window.
  const auto bis = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(ms, 0));
  for (;;) {
    {
      std::lock_guard schloss(z->sperre);
      if (z->ziel) return 0;
    }
    const auto rest = bis - std::chrono::steady_clock::now();
    const auto scheibe = std::min<std::chrono::steady_clock::duration>(rest, std::chrono::milliseconds(10));
    if (z->bereit.try_acquire_for(std::max<std::chrono::steady_clock::duration>(scheibe, {}))) return 0;
    if (std::chrono::steady_clock::now() >= bis) return -2;
  }
}

int32_t disp_content_rect(double* x, double* y, double* w, double* h) {
  auto* z = zustand();
  if (z == nullptr) return -1;
  int32_t r = -1;
  shim::mainqueue::ausfuehren([&] {
    xcb_window_t fenster;
    {
      std::lock_guard schloss(z->sperre);
      fenster = z->fenster;
    }
    auto* e = shim::disp::Eingabeverbindung::holen();
    if (fenster == XCB_NONE || e == nullptr) return;
    xcb_connection_t* c = e->c();
    const auto geo_k = xcb_get_geometry(c, fenster);
    const auto pos_k = xcb_translate_coordinates(c, fenster, e->bildschirm()->root, 0, 0);
    shim::xcb_raii::Antwort<xcb_get_geometry_reply_t> geo(xcb_get_geometry_reply(c, geo_k, nullptr));
    shim::xcb_raii::Antwort<xcb_translate_coordinates_reply_t> pos(xcb_translate_coordinates_reply(c, pos_k, nullptr));
    if (!geo || !pos) return;
    if (x) *x = pos->dst_x;
    if (y) *y = pos->dst_y;
    if (w) *w = geo->width;
    if (h) *h = geo->height;
    r = 0;
  });
  return r;
}

void disp_stop(void) {
  auto* z = zustand();
  if (z != nullptr && z->laeuft.load()) z->anhalten = true;
}

}  // extern "C"
