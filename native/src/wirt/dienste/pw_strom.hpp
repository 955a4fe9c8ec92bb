#pragma once
// Frames of one PipeWire video stream (the screencast node a portal or the compositor opened),
// taken from shared-memory buffers on PipeWire's own thread and scaled into pooled BGRA SckFrames;
// the newest is kept until a newer one arrives, so a still screen sends nothing new and a key
// frame still has its picture.

#include <cstdint>
#include <functional>
#include <memory>

#include "basis/libc.hpp"
#include "wirt/backend.hpp"

namespace shim::pw {

// What a capture tells its owner, with none of the capture's locks held: a new frame (on PipeWire's
// thread, or on the caller's of bildgroesse), or the end of the stream (beendet turns true).
enum class Meldung { Bild, Ende };
using Melder = std::function<void(Meldung)>;

// What the start waits for: the first frame, or only the stream's format (a compositor that sends
// a frame only once the screen changes: KWin).
enum class Anfang { Bild, Format };

// Connects to node `knoten` through the PipeWire remote `fd` (none: the user's PipeWire daemon, for
// streams the compositor itself opened): held until pw_context_connect_fd takes it, which closes it
// on disconnect or its own failure, so it is closed once on every path. Then it
// waits up to 10 s for the first frame (or its format, as `anfang` says). Frames come at w x h, or at the stream's own
// size when those are 0; quelle tells the stream's size (at 0, 0), beendet that the stream failed or its node is gone
// (the compositor closed the screencast). The compositor sends a frame per change (at most at its own rate); the
// encoder takes them at its own. `sitzung` is kept until the stream has stopped (the portal or compositor session that
// feeds it). Null with *fehler set (SCK_ERR_OUTPUT, SCK_ERR_START) when that fails. `melder`, when given, hears of each
// frame and of the end.
std::unique_ptr<wirt::Aufnahme> verbinden(basis::Deskriptor fd, std::uint32_t knoten, std::int32_t w, std::int32_t h,
                                          std::shared_ptr<void> sitzung, std::int32_t* fehler, Melder melder = {},
                                          Anfang anfang = Anfang::Bild);

}  // namespace shim::pw
