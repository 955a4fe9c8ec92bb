#pragma once
// The X11 back-end: the main monitor of the X server named by DISPLAY through MIT-SHM grabs
// (wirt/x11/aufnahme.cpp), input through XTEST on one process-wide connection
// (wirt/x11/eingabe.cpp). Its preparation is the reserve of aufnahme_vorrat.hpp: a connection with
// the shared-memory segment attached, made ahead and taken over by the next capture.

#include <cstdint>
#include <memory>

#include "wirt/backend.hpp"

namespace shim::x11 {

// The capture, or null with *fehler set (SCK_ERR_OUTPUT where the start failed without a code).
std::unique_ptr<wirt::Aufnahme> aufnahme_starten(std::int32_t w, std::int32_t h, std::int32_t fps,
                                                 std::int32_t* fehler);
wirt::Eingabe& eingabe();

// The layout table of the server's keyboard mapping, as inp.h describes it: the lowest virtual key
// code typing c (-1 none), built anew each time; the table's non-zero entries; how many lookups
// found no table built yet; the build at the program's start.
int taste_fuer_zeichen(std::uint16_t c);
int layout_tasten();
int layout_nachbauten();
void layout_laden();

}  // namespace shim::x11
