#pragma once
// Ownership of xcb connections and replies: a connection is disconnected and a reply freed when
// its holder goes.

#include "basis/xcb.hpp"

namespace shim::xcb_raii {

using Verbindung = basis::XcbVerbindung;
template <class T>
using Antwort = basis::XcbAntwort<T>;

// A connection to the server named by DISPLAY, or null when it cannot be had. *screen_nr (when
// given) receives the default screen's number.
inline Verbindung verbinden(int* screen_nr = nullptr) {
  Verbindung c(xcb_connect(nullptr, screen_nr));
  if (c && xcb_connection_has_error(c.get())) c.reset();
  return c;
}

// The default screen of a connection, or null.
inline xcb_screen_t* bildschirm(xcb_connection_t* c, int screen_nr) {
  auto it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (; it.rem; --screen_nr, xcb_screen_next(&it))
    if (screen_nr == 0) return it.data;
  return nullptr;
}

}  // namespace shim::xcb_raii
