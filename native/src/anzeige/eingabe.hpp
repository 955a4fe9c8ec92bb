#pragma once
// The X connection of the input views and of the standalone window. A thread reads its events and
// hands each to the main queue, where the views turn them into reports. Everything here except
// the reading runs on the main thread.

#include <cstdint>
#include <functional>
#include <map>
#include <thread>

#include <xcb/xcb.h>

#include "disp.h"
#include "eingabe/tastatur.hpp"
#include "verbindung/xcb_raii.hpp"

namespace shim::disp {
class Eingabeverbindung;
}

struct ZelInputView {
  shim::disp::Eingabeverbindung* verbindung = nullptr;  // the connection it was made on
  xcb_window_t fenster = XCB_NONE;
  xcb_window_t eltern = XCB_NONE;  // the window it covers, once placed
  std::uint16_t breite = 640, hoehe = 360;
  DispViewCallback rueckruf = nullptr;
  void* kontext = nullptr;
  bool stumm = false;  // once set the view reports nothing
};

namespace shim::disp {

void leser_beenden();

class Eingabeverbindung {
 public:
  // The connection, opened on first use and again once the server it had went away; null without
  // X server. Main thread.
  static Eingabeverbindung* holen();

  xcb_connection_t* c() const { return c_.get(); }
  xcb_screen_t* bildschirm() const { return bildschirm_; }

  ZelInputView* ansicht_machen(DispViewCallback rueckruf, void* kontext);
  // False when the parent does not exist or the view was made on another connection.
  bool einsetzen(ZelInputView* v, xcb_window_t eltern);
  void freigeben(ZelInputView* v);

  // Gets every event that no view takes (the standalone window's).
  std::function<void(const xcb_generic_event_t&)> beobachter;

  Eingabeverbindung(xcb_raii::Verbindung c, xcb_screen_t* s);

 private:
  void lesen();
  void behandeln(const xcb_generic_event_t& e);
  void belegung_laden();
  void fokus(const ZelInputView& v);

  xcb_raii::Verbindung c_;
  xcb_screen_t* bildschirm_;
  tastatur::Belegung belegung_;
  std::map<xcb_window_t, ZelInputView*> ansichten_;
  std::thread leser_;
  // The connection this one replaced, kept (never freed, like this one): views made on it and
  // events its reader queued still name it.
  Eingabeverbindung* vorige_ = nullptr;
  friend void leser_beenden();
};

}  // namespace shim::disp
