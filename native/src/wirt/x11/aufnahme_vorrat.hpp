#pragma once
// Memory of the X11 capture that the process keeps from one capture to the next: the shared-memory
// segment the server grabs into and a few frames. Fresh memory is dear in a virtual machine (every
// page zeroed at its first touch, by this process or the X server): at 1080p on a loaded machine a
// capture's start on fresh memory took 15-25 ms and up to 140 ms, on kept memory 10-15 ms. A
// waiting host makes it ahead of the ring (sck_reserve); a stopped capture hands back what it used.
// Kept for one monitor size and one frame size: memory of another size is freed, the rest at the
// process's end.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "bild/einzelbild.hpp"
#include "bild/shm_segment.hpp"

namespace shim::x11 {

// The kept segment when it has `bytes`, else a new one (the kept one of another size is freed);
// null when none can be had. The kept one is handed to one capture at a time.
std::shared_ptr<ShmSpeicher> speicher_nehmen(std::size_t bytes);
// The kept frames of w x h (none when they have another size), for a new capture's pool.
std::vector<std::unique_ptr<SckFrame>> bilder_nehmen(int32_t w, int32_t h);
// What a stopped capture used, kept for the next one in place of what is kept (at most a few
// frames); frames of a size other than the segment's captures asked for are kept as well.
void zurueckgeben(std::shared_ptr<ShmSpeicher> speicher, std::vector<std::unique_ptr<SckFrame>> bilder);
// Makes what a capture of the X server's main monitor at frame size w x h takes, unless it is kept
// already; connects to the server for the monitor's size, nothing more. Bytes kept now.
std::size_t vorhalten(int32_t w, int32_t h);
// Bytes kept now.
std::size_t gehalten();

}  // namespace shim::x11
