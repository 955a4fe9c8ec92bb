#pragma once
// What the X11 capture takes at its start, made ahead and kept: the shared-memory segment the
// server grabs into for scaled frames and a few frames, which the process keeps from one capture to the next, and
// while a host waits a connection to the X server with that segment attached. Fresh memory is dear
// in a virtual machine (every page zeroed at its first touch, by this process or the X server): at
// 1080p on a loaded machine a capture's start on fresh memory took 15-25 ms and up to 210 ms, on
// kept memory 10-15 ms. A waiting host makes it ahead of the ring (sck_reserve) and frees it when
// it stops waiting (sck_reserve_free); a stopped capture hands back its memory. Nothing of the
// screen is read for it. Held at 1080p: two frames of the send size, 16 MB, in shared memory when
// they have the monitor's size (the X server grabs straight into them and maps them too), else
// beside the segment of the monitor's size the frames are scaled from; and one connection to the
// X server. Kept for one monitor size and one frame size: memory of another size is freed, the
// rest at the process's end or the end of the wait.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "bild/einzelbild.hpp"
#include "bild/shm_segment.hpp"
#include "verbindung/xcb_raii.hpp"

namespace shim::x11 {

// A connection to the X server made ahead, with the kept segment attached to it (the segment
// declared after the connection: it is detached before the connection closes); no segment when the
// frames have the monitor's size. Frames of the monitor's size are attached to it instead, and the
// server has mapped each page of them: a server's first grab into fresh memory took 24 ms at 1080p
// (a page fault for each page), later ones 0.5 ms.
struct Vorbereitet {
  xcb_raii::Verbindung verbindung;
  int bildschirm_nr = 0;
  std::unique_ptr<ShmSegment> segment;
  std::vector<std::unique_ptr<ShmSegment>> bild_segmente;
};

// Whether the server hands out 32-bit little-endian pixels at the root's depth: B, G, R, unused.
bool root_ist_bgrx(const xcb_setup_t* setup, const xcb_screen_t* bildschirm);

// The connection vorhalten made, with the kept segment attached, when it still stands and is to
// the server DISPLAY names now; else none (the memory stays kept). Waits for a vorhalten under way,
// so that a capture starting meanwhile takes what it makes rather than making its own.
std::optional<Vorbereitet> vorbereitet_nehmen();
// The kept segment when it has `bytes`, else a new one (the kept one of another size is freed);
// null when none can be had. The kept one is handed to one capture at a time.
std::shared_ptr<ShmSpeicher> speicher_nehmen(std::size_t bytes);
// The kept frames of w x h (none when they have another size), for a new capture's pool.
std::vector<std::unique_ptr<SckFrame>> bilder_nehmen(int32_t w, int32_t h);
// What a stopped capture used, kept for the next one in place of what is kept (at most a few
// frames); frames of a size other than the segment's captures asked for are kept as well. While a
// connection made ahead is kept, its segment stays and the one given back is freed.
void zurueckgeben(std::shared_ptr<ShmSpeicher> speicher, std::vector<std::unique_ptr<SckFrame>> bilder);
// Makes what a capture of the X server's main monitor at frame size w x h takes, unless it is kept
// already: a connection to the server (its extensions looked up), the segment for the monitor's
// size attached to it, a few frames. Bytes kept now.
std::size_t vorhalten(int32_t w, int32_t h);
// Frees all that is kept, the connection made ahead with it.
void freigeben();
// Bytes kept now.
std::size_t gehalten();

}  // namespace shim::x11
