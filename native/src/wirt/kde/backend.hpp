#pragma once
// The KWin back-end for unattended KDE Plasma hosts: the picture through KWin's own screencast
// protocol (zkde_screencast_unstable_v1, a PipeWire node of the user's daemon), input through its
// fake-input protocol (org_kde_kwin_fake_input). KWin offers both without any dialog, but only to a
// program a .desktop file grants them (X-KDE-Wayland-Interfaces, Exec naming the program's binary):
// whoever holds that grant controls the session silently. Chosen only when the user asks for it
// (--wirt kwin, the settings' switch); the package ships no grant.

#include <cstdint>
#include <memory>

#include "wirt/backend.hpp"

namespace shim::kwin {

// Whether KWin shows this process its screencast and fake-input interfaces (it hides them from a
// program without the grant); all false without a compositor.
struct Angebot {
  bool compositor = false;
  bool aufnahme = false;
  bool eingabe = false;
};
Angebot angebot();

// The first output's stream, the pointer hidden (KWin 5.27 crashes at the first pointer move while a
// stream with the pointer drawn in runs). Null with *fehler set: SCK_ERR_CONTENT no compositor or
// no grant, SCK_ERR_OUTPUT no stream, SCK_ERR_START no format in 10 s.
std::unique_ptr<wirt::Aufnahme> aufnahme_starten(std::int32_t w, std::int32_t h, std::int32_t fps,
                                                 std::int32_t* fehler);

wirt::Eingabe& eingabe();

}  // namespace shim::kwin
