#pragma once
// What the display hands each access unit to: a painter into an X window (anzeige/darsteller) or the
// keeper of the newest picture that the application fetches and paints itself (anzeige/bildhalter);
// and the one decoder they all decode with.

#include <cstdint>
#include <mutex>
#include <span>

#include "disp.h"
#include "shim_griffe.hpp"
#include "vt_decoder.h"

namespace shim::disp {

// The display's one decoder, the process's: every unit goes through it, with a surface or without,
// so the stream never starts over in another decoder when a surface comes or goes.
struct Dekodierer {
  // Held while a unit is decoded and its picture shown or kept, and while a target reads the last
  // picture again (a new area, an uncovered window). Taken before a target's own lock.
  std::mutex sperre;
  VtDecoderGriff dec;

  // The decoder, made on first use; null when none can be made. Under sperre.
  VtDecoder* holen() {
    if (!dec) dec.reset(vt_decoder_create(1920, 1080));
    return dec.get();
  }
};

class Ziel {
 public:
  struct Ergebnis {
    std::int32_t code = 0;      // 0 shown, -4 no memory, -5 no picture came out, -6 the target refused it
    bool nicht_bereit = false;  // the target was not ready (the picture went to it anyway)
  };
  virtual ~Ziel() = default;
  // Decodes one access unit (stream header and slices in Annex-B) with dec and, with ausgeben, shows
  // or keeps its picture; the decoder's measurements go to messung when given. The decoder's lock
  // is held.
  virtual Ergebnis zeigen(VtDecoder* dec, std::span<const std::uint8_t> einheit, DispMessung* messung,
                          bool ausgeben) = 0;
  // DISP_STATUS_UNBEKANNT, _ZEIGT or _FEHLER.
  virtual std::int32_t status() const = 0;
};

// Decodes the unit with dec and writes what the decoder measured to messung (when given); true
// and the picture's size in w x h when a picture came out.
bool dekodieren(VtDecoder* dec, std::span<const std::uint8_t> einheit, DispMessung* messung, std::int32_t& w,
                std::int32_t& h);

}  // namespace shim::disp
