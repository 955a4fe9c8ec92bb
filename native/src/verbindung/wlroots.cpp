/*
 * Connects to the Wayland compositor and fills a Globale through listener callbacks. The registry
 * callback binds the interfaces it recognises by name, and the output's callbacks then store mode,
 * transform and scale. The callbacks run while verbinden waits in its round trips, so the fields
 * hold their defaults until then. The size in points is read last, because it needs both the
 * output and its manager bound.
 */
#include "verbindung/wlroots.hpp"

#include <algorithm>
#include <cstring>

namespace shim::wlr {

namespace {

// An output may announce several modes; just the one flagged as current counts.
void modus(void* daten, wl_output*, uint32_t flags, int32_t w, int32_t h, int32_t) {
  auto* g = static_cast<Globale*>(daten);
  if (flags & WL_OUTPUT_MODE_CURRENT) g->breite = w, g->hoehe = h;
}
void geometrie(void* daten, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*, const char*,
               int32_t transform) {
  static_cast<Globale*>(daten)->transform = transform;
}
void fertig(void*, wl_output*) {}
// A factor of 0 or below is dropped, so that skala stays usable as the fallback in pixel_je_punkt.
void skala(void* daten, wl_output*, int32_t faktor) {
  if (faktor > 0) static_cast<Globale*>(daten)->skala = faktor;
}
// The two null entries are the name and description events, which a wl_output sends from version 4
// on; global binds it at version 2 at most, so they are not called.
const wl_output_listener kAusgabe{geometrie, modus, fertig, skala, nullptr, nullptr};

void punkte_ort(void*, zxdg_output_v1*, int32_t, int32_t) {}
// Stored only when both sides are positive; otherwise Punkte keeps its zeros, which mean unknown.
void punkte_groesse(void* daten, zxdg_output_v1*, int32_t w, int32_t h) {
  if (w > 0 && h > 0) *static_cast<Punkte*>(daten) = {w, h};
}
void punkte_fertig(void*, zxdg_output_v1*) {}
void punkte_name(void*, zxdg_output_v1*, const char*) {}
// Name and description have the same signature and share one empty handler.
const zxdg_output_v1_listener kPunkte{punkte_ort, punkte_groesse, punkte_fertig, punkte_name, punkte_name};
void punkte_weg(zxdg_output_v1* p) { zxdg_output_v1_destroy(p); }

template <class T>
T* binden(wl_registry* r, uint32_t name, const wl_interface* i, uint32_t version) {
  return static_cast<T*>(wl_registry_bind(r, name, i, version));
}

// Runs once for each global announced. For shared memory, output and seat the first one is kept,
// so a second monitor is ignored.
void global(void* daten, wl_registry* r, uint32_t name, const char* schnittstelle, uint32_t version) {
  auto* g = static_cast<Globale*>(daten);
  const std::string_view s(schnittstelle);
  if (s == wl_shm_interface.name && !g->shm) {
    g->shm.reset(binden<wl_shm>(r, name, &wl_shm_interface, 1));
  } else if (s == wl_output_interface.name && !g->ausgabe) {
    // Binding above the offered version is a protocol error, hence the minimum; version 2 is the
    // one that brings the scale event.
    g->ausgabe.reset(binden<wl_output>(r, name, &wl_output_interface, std::min(version, 2u)));
    wl_output_add_listener(g->ausgabe.get(), &kAusgabe, g);
  } else if (s == wl_seat_interface.name && !g->seat) {
    g->seat.reset(binden<wl_seat>(r, name, &wl_seat_interface, 1));
  } else if (s == zwlr_screencopy_manager_v1_interface.name) {
    g->screencopy_version = std::min(version, 2u);
    g->screencopy.reset(
        binden<zwlr_screencopy_manager_v1>(r, name, &zwlr_screencopy_manager_v1_interface, g->screencopy_version));
  } else if (s == zwp_virtual_keyboard_manager_v1_interface.name) {
    g->tastaturen.reset(
        binden<zwp_virtual_keyboard_manager_v1>(r, name, &zwp_virtual_keyboard_manager_v1_interface, 1));
  } else if (s == zwlr_virtual_pointer_manager_v1_interface.name) {
    g->zeiger.reset(binden<zwlr_virtual_pointer_manager_v1>(r, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
  } else if (s == zwlr_data_control_manager_v1_interface.name) {
    g->datenkontrolle.reset(binden<zwlr_data_control_manager_v1>(r, name, &zwlr_data_control_manager_v1_interface, 1));
  } else if (s == zxdg_output_manager_v1_interface.name) {
    g->ausgabeverwalter.reset(
        binden<zxdg_output_manager_v1>(r, name, &zxdg_output_manager_v1_interface, std::min(version, 2u)));
  }
}
void global_weg(void*, wl_registry*, uint32_t) {}
const wl_registry_listener kRegistry{global, global_weg};

}  // namespace

void puffer_weg(wl_buffer* b) { wl_buffer_destroy(b); }
void screencopy_weg(zwlr_screencopy_manager_v1* m) { zwlr_screencopy_manager_v1_destroy(m); }
void bild_weg(zwlr_screencopy_frame_v1* f) { zwlr_screencopy_frame_v1_destroy(f); }
void zeigerfabrik_weg(zwlr_virtual_pointer_manager_v1* m) { zwlr_virtual_pointer_manager_v1_destroy(m); }
void tastatur_weg(zwp_virtual_keyboard_v1* k) { zwp_virtual_keyboard_v1_destroy(k); }
void zeiger_weg(zwlr_virtual_pointer_v1* z) { zwlr_virtual_pointer_v1_destroy(z); }
void datenkontrolle_weg(zwlr_data_control_manager_v1* m) { zwlr_data_control_manager_v1_destroy(m); }
void ausgabeverwalter_weg(zxdg_output_manager_v1* m) { zxdg_output_manager_v1_destroy(m); }

// The listener writes into the local p, which works because the round trip delivers the events
// before the function returns. A failed round trip gives zeros, the same as a size not told.
Punkte punkte_lesen(wl_display* anzeige, zxdg_output_manager_v1* verwalter, wl_output* ausgabe) {
  Punkte p;
  Proxy<zxdg_output_v1, punkte_weg> xdg(zxdg_output_manager_v1_get_xdg_output(verwalter, ausgabe));
  zxdg_output_v1_add_listener(xdg.get(), &kPunkte, &p);
  if (wl_display_roundtrip(anzeige) < 0) return {};
  return p;
}

// 1920 pixels over 1280 points give 1.5, where the whole-number scale would say 2.
double pixel_je_punkt(std::int32_t pixel_breite, std::int32_t punkte_breite, std::int32_t ganze_skala) {
  return punkte_breite > 0 && pixel_breite > 0 ? static_cast<double>(pixel_breite) / punkte_breite : ganze_skala;
}

// The upright width matters for a turned output: a 2560x1440 mode with a quarter turn is divided
// as 1440. The qualifier is needed because the member hides the free function of the same name.
double Globale::pixel_je_punkt() const { return wlr::pixel_je_punkt(aufrecht_breite(), punkte_breite, skala); }

// The listeners keep the address of g, so it must stay in place while events are dispatched on
// this connection.
Anzeige verbinden(Globale& g) {
  Anzeige a(wl_display_connect(nullptr));
  if (!a) return a;
  g.registry.reset(wl_display_get_registry(a.get()));
  wl_registry_add_listener(g.registry.get(), &kRegistry, &g);
  // The globals, then what the bound ones tell at once (the output's mode).
  if (wl_display_roundtrip(a.get()) < 0 || wl_display_roundtrip(a.get()) < 0) return {};
  if (g.ausgabeverwalter && g.ausgabe) {
    const Punkte p = punkte_lesen(a.get(), g.ausgabeverwalter.get(), g.ausgabe.get());
    // Zeros from punkte_lesen do not tell a lost connection from an untold size, so the display's
    // error state decides.
    if (wl_display_get_error(a.get()) != 0) return {};
    g.punkte_breite = p.breite, g.punkte_hoehe = p.hoehe;
  }
  return a;
}

}  // namespace shim::wlr
