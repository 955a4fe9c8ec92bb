#pragma once
// Ownership of xcb connections and replies: a connection is disconnected and a reply freed when
// its holder goes.

#include "basis/xcb.hpp"

namespace shim::xcb_raii {

using Verbindung = basis::XcbVerbindung;
template <class T>
using Antwort = basis::XcbAntwort<T>;

// A connection to the server named by DISPLAY, or null when it cannot be had. *bildschirm_nr (when
// given) receives the default screen's number.
inline Verbindung verbinden(int* bildschirm_nr = nullptr) {
  Verbindung c(xcb_connect(nullptr, bildschirm_nr));
  if (c && xcb_connection_has_error(c.get())) c.reset();
  return c;
}

// The default screen of a connection, or null.
inline xcb_screen_t* bildschirm(xcb_connection_t* c, int bildschirm_nr) {
  auto it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (; it.rem; --bildschirm_nr, xcb_screen_next(&it))
    if (bildschirm_nr == 0) return it.data;
  return nullptr;
}

}  // namespace shim::xcb_raii
