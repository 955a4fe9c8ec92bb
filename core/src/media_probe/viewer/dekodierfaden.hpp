#pragma once
// The viewer's decode-and-display thread: every access unit goes to the display layer, whose
// decoder tells the picture size, content hash and state 5; without a display surface a decoder
// of the thread's own does. Of units that wait at once (a burst) every one is decoded, and only
// the newest painted.

#include "media_probe/viewer/au_schlange.hpp"
#include "media_probe/viewer/rx_stats.hpp"
#include "quandel/anzeige_naht.hpp"
#include "quandel/ereignis.hpp"

#include <chrono>
#include <memory>
#include <thread>

namespace quandel::media_probe {

// The viewer's queue in front of this thread. A burst (the pictures held back while a loss is
// repaired: up to the reorder buffer's 350 ms, 21 at 60 fps) arrives at once and waits whole; the
// bound keeps memory in check (a second of pictures). The decoder is behind once the oldest unit
// has waited longer than a burst takes to decode.
inline constexpr std::size_t kViewerAuGrenze = 64;
inline constexpr auto kViewerAuFrist = std::chrono::milliseconds(100);

struct DekodierAuftrag {
  AuSchlange::Empfaenger au;
  ereignis::EreignissePtr senke;
  RxStatsPtr rx;
  std::shared_ptr<media::Anzeige> anzeige;  // none: the display is not fed
  bool messen = false;                      // latencies from the capture-time strip
};

// Runs until the queue is closed or every sender of it is gone.
void dekodieren(DekodierAuftrag a);
// The same on a thread of its own; its owner closes the queue and joins it.
std::thread dekodierfaden_starten(DekodierAuftrag a);

}  // namespace quandel::media_probe
