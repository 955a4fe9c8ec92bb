#pragma once
// The viewer's decode-and-display thread: every access unit goes to the display layer, whose
// decoder tells the picture size, content hash and state 5; without a display surface a decoder
// of the thread's own does.

#include "media_probe/viewer/au_schlange.hpp"
#include "media_probe/viewer/rx_stats.hpp"
#include "quandel/anzeige_naht.hpp"
#include "quandel/ereignis.hpp"

#include <memory>
#include <thread>

namespace quandel::media_probe {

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
