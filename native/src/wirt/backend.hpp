#pragma once
// What the host's desktop back-ends offer: a capture and an input, and ahead of a capture its
// preparation. The back-ends stand side by side, each in its room (wirt/x11: the X server named by
// DISPLAY; wirt/gnome, wirt/portal, wirt/kde, wirt/wlroots: the Wayland desktops), none including
// another; the choice of one per process and the C entry points of sck.h and inp.h, which only
// hand a call on to the chosen back-end, lie above them all (wirt/wahl).
//
// Adding a back-end: a room with its Aufnahme and Eingabe, a value in wirt/wahl/wahl.hpp's Art with
// its detection in waehlen, and a case in the choice of wirt/wahl/eintritt.cpp. Nothing above sck.h
// and inp.h changes: frames are SckFrames (BGRA, alpha 255, from a Einzelbildvorrat), input speaks the
// virtual key codes, flags and global points inp.h describes.

#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "inp.h"
#include "sck.h"

namespace shim::wirt {

// A running capture of a back-end; dropping it stops it. Frames and counts as sck.h describes them.
class Aufnahme {
 public:
  virtual ~Aufnahme() = default;
  // The newest frame with one reference for the caller, or null.
  virtual SckFrame* neuestes() = 0;
  virtual std::uint64_t geliefert() = 0;
  // True once more than gesehen frames were delivered within ms; false at ms or when woken.
  virtual bool warten(std::uint64_t gesehen, std::int32_t ms) = 0;
  // Ends the running wait, or else the next one, early (sck_wake): once.
  virtual void wecken() = 0;
  // The rectangle shown and how often it changed, as sck_source_rect; a back-end that does not
  // follow changes leaves the outputs and tells 0.
  virtual std::uint32_t quelle(std::int32_t*, std::int32_t*, std::int32_t*, std::int32_t*) { return 0; }
  // Frames at w x h from the next one on, as sck_set_frame_size.
  virtual void bildgroesse(std::int32_t, std::int32_t) {}
  // Whether the desktop ended the capture (its user stopped sharing there): no frame comes any
  // more. As sck_capture_ended.
  virtual bool beendet() { return false; }
  // Why it ended, as sck_capture_end_reason.
  virtual std::int32_t endgrund() { return 0; }
};

// Each back-end starts its capture as aufnahme_starten(w, h, fps, fehler): the capture, or null with
// *fehler set (SCK_ERR_*).

// What a back-end does ahead of a capture that may come soon, without capturing anything or asking
// the user anything, so that the start leaves less to do. Two forms: a preparation handed to the
// caller, made in the background (GNOME: the portal session up to the choice of its monitor), whose
// dropping unused undoes it; and the X server's reserve kept by the process (sck_reserve: a
// connection with the shared-memory segment attached, wirt/x11/aufnahme_vorrat.hpp), which the next
// capture takes over.
class Vorbereitung {
 public:
  virtual ~Vorbereitung() = default;
  // As aufnahme_starten, on what was prepared (once).
  virtual std::unique_ptr<Aufnahme> starten(std::int32_t w, std::int32_t h, std::int32_t fps, std::int32_t* fehler) = 0;
};

// A back-end's input; the functions of inp.h with their results.
class Eingabe {
 public:
  virtual ~Eingabe() = default;
  virtual int vertraut(int auffordern) = 0;
  // The captured monitor in global points; false when unknown.
  virtual bool bildschirm(double* x, double* y, double* w, double* h) = 0;
  virtual int maus(int art, int knopf, double x, double y) = 0;
  virtual int rad(std::int32_t senkrecht, std::int32_t waagrecht, double x, double y) = 0;
  virtual int taste(const std::uint16_t* text, int len, int keycode, int runter, std::uint64_t flags) = 0;
  virtual int modifier(int keycode, std::uint64_t flags) = 0;
  virtual void alles_loslassen() = 0;
  virtual int zeiger(double* x, double* y) = 0;
  // The screen input reaches in pixels and its number of monitors, as inp_virtual_desktop; where
  // the back-end reaches only the captured monitor, that one.
  virtual int gesamt(std::int32_t* x, std::int32_t* y, std::int32_t* w, std::int32_t* h, std::int32_t* monitore) {
    double bx = 0, by = 0, bw = 0, bh = 0;
    if (!bildschirm(&bx, &by, &bw, &bh)) return INP_ERR_EVENT;
    for (auto [aus, wert] : {std::pair{x, bx}, std::pair{y, by}, std::pair{w, bw}, std::pair{h, bh}})
      if (aus) *aus = static_cast<std::int32_t>(wert);
    if (monitore) *monitore = 1;
    return 0;
  }
  // How many virtual key codes (0..127) type a character without modifiers on the layout this
  // back-end types with (as inp_layout_tasten); none where that is the X server's, whose table
  // (wirt/x11/backend.hpp) inp_layout_tasten counts then.
  virtual std::optional<int> layout_tasten() { return std::nullopt; }
  // The desktop's scale of the captured monitor (its pixels per logical point, as the display
  // settings set it); 1 where the desktop does not say.
  virtual double skala() { return 1; }
  // The viewer left: what was opened for its input is closed, so that the desktop no longer shows
  // its screen as shared; the next session opens it anew.
  virtual void sitzung_beenden() {}
};

}  // namespace shim::wirt
