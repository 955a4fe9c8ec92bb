#pragma once
// The viewer's decode-and-display thread: every access unit goes to the display layer, whose
// decoder (the viewer's only one) tells the picture size, content hash and state 5, with a display
// surface or without. Of units that wait at once (a burst) every one is decoded, and only the
// newest painted.

#include "media_probe/viewer/au_schlange.hpp"
#include "media_probe/viewer/rx_stats.hpp"
#include "quandel/anzeige_naht.hpp"
#include "quandel/ereignis.hpp"
#include "quandel/media/helfer.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

namespace quandel::media_probe {

// The viewer's queue in front of this thread. A burst (the pictures held back while a loss is
// repaired: up to the reorder buffer's 350 ms, 21 at 60 fps) arrives at once and waits whole; the
// bound keeps memory in check (a second of pictures). The decoder counts as behind once the oldest
// unit has waited 300 ms: measured on a 20 Mbit/s link with 1 % loss on a loaded machine, a unit
// of a burst waited up to 80 ms, and the first picture (decoder and canvas made) up to 230 ms; a
// backlog of 300 ms (18 pictures at 60 fps) decodes in about 55 ms (3 ms a 1080p picture, the
// older ones unpainted), sooner than a key frame asked for arrives (the request's round trip, the
// encode and the big picture's transfer: 110 ms and more on that link).
inline constexpr std::size_t kViewerAuGrenze = 64;
inline constexpr auto kViewerAuFrist = std::chrono::milliseconds(300);

// Made ready before the first unit comes: the decoder's memory for as many pictures as a stream
// holds at once (the one decoded, its reference, the one shown) at the largest size the host sends.
inline constexpr auto kVorbereitBreite = static_cast<std::int32_t>(media::kGroessterRahmen.breite);
inline constexpr auto kVorbereitHoehe = static_cast<std::int32_t>(media::kGroessterRahmen.hoehe);
inline constexpr std::int32_t kVorbereitBilder = 3;

struct DekodierAuftrag {
  AuSchlange::Empfaenger au;
  ereignis::EreignissePtr senke;
  RxStatsPtr rx;
  std::shared_ptr<media::Anzeige> anzeige;   // none: the display is not fed (decoded where nothing shows)
  std::function<void()> keyframe_anfordern;  // asks the host for a key frame to start from
};

// Runs until the queue is closed or every sender of it is gone.
void dekodieren(DekodierAuftrag a);
// The same on a thread of its own; its owner closes the queue and joins it.
std::thread dekodierfaden_starten(DekodierAuftrag a);

}  // namespace quandel::media_probe
