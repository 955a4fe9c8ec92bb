/*
 * Finds the rectangle of an X screen that capture and input share, and tells when it may have
 * moved. At connection start monitore_beobachten subscribes to RandR's events and returns their
 * first code; the caller keeps that number and hands it to ist_monitor_ereignis with each event it
 * takes. A match means that a rectangle remembered from hauptmonitor is stale and must be asked
 * for again. Nothing is cached here, so hauptmonitor costs a round trip whenever it is called.
 */
#include "wirt/x11/hauptmonitor.hpp"

#include <xcb/randr.h>

#include <algorithm>

#include "verbindung/xcb_raii.hpp"

namespace shim {

namespace {

bool randr_da(xcb_connection_t* c) {
  const auto* randr = xcb_get_extension_data(c, &xcb_randr_id);
  return randr != nullptr && randr->present;
}

}  // namespace

uint8_t monitore_beobachten(xcb_connection_t* c, xcb_window_t root) {
  if (!randr_da(c)) return 0;
  xcb_raii::Antwort<xcb_randr_query_version_reply_t> version(
      xcb_randr_query_version_reply(c, xcb_randr_query_version(c, 1, 5), nullptr));
  if (!version) return 0;
  xcb_randr_select_input(c, root,
                         XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE |
                             XCB_RANDR_NOTIFY_MASK_OUTPUT_CHANGE | XCB_RANDR_NOTIFY_MASK_RESOURCE_CHANGE);
  return xcb_get_extension_data(c, &xcb_randr_id)->first_event;
}

bool ist_monitor_ereignis(uint8_t randr_erstes, const xcb_generic_event_t* e) {
  // Without this check a code of 0 would match errors, whose response type is 0, since the screen
  // change event has offset 0.
  if (randr_erstes == 0) return false;
  const uint8_t art = e->response_type & 0x7f;
  return art == randr_erstes + XCB_RANDR_SCREEN_CHANGE_NOTIFY || art == randr_erstes + XCB_RANDR_NOTIFY;
}

std::optional<Monitor> hauptmonitor(xcb_connection_t* c, const xcb_screen_t* bildschirm) {
  // The screen's size now: the setup's figures stay those of the connection's start.
  const auto groesse = xcb_get_geometry(c, bildschirm->root);
  const bool randr = randr_da(c);
  // Sent before the geometry reply is read, so that both answers come back in one round trip.
  const auto anfrage = randr ? xcb_randr_get_monitors(c, bildschirm->root, 1) : xcb_randr_get_monitors_cookie_t{};
  xcb_raii::Antwort<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c, groesse, nullptr));
  if (!g) return std::nullopt;
  const Monitor ganz{0, 0, g->width, g->height};
  if (!randr) return ganz;
  xcb_generic_error_t* fehler = nullptr;
  xcb_raii::Antwort<xcb_randr_get_monitors_reply_t> liste(xcb_randr_get_monitors_reply(c, anfrage, &fehler));
  // A server before RandR 1.5 knows no monitors: the screen is the one.
  xcb_raii::Antwort<xcb_generic_error_t> fehler_griff(fehler);
  // A null list on a live connection means the server answered with an error; on a broken one
  // there is nothing to report.
  if (!liste) return xcb_connection_has_error(c) ? std::nullopt : std::optional(ganz);
  std::optional<Monitor> erster, primaer;
  for (auto it = xcb_randr_get_monitors_monitors_iterator(liste.get()); it.rem > 0; xcb_randr_monitor_info_next(&it)) {
    const auto* m = it.data;
    // On a 1920 wide screen a monitor at x 1280 with width 1920 is cut to width 640; one starting
    // at x 1920 has nothing left and is skipped.
    const int x0 = std::max<int>(0, m->x), y0 = std::max<int>(0, m->y);
    const int x1 = std::min<int>(ganz.w, m->x + m->width), y1 = std::min<int>(ganz.h, m->y + m->height);
    if (x1 <= x0 || y1 <= y0) continue;
    const Monitor r{static_cast<int16_t>(x0), static_cast<int16_t>(y0), static_cast<uint16_t>(x1 - x0),
                    static_cast<uint16_t>(y1 - y0)};
    if (!erster) erster = r;
    if (m->primary && !primaer) primaer = r;
  }
  return primaer ? primaer : erster ? erster : std::optional(ganz);
}

}  // namespace shim
