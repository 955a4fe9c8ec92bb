#pragma once
// What the display hands each access unit to: a painter into an X window (anzeige/darsteller) or the
// keeper of the newest picture that the application fetches and paints itself (anzeige/bildhalter).

#include <cstdint>
#include <span>

#include "disp.h"
#include "vt_decoder.h"

namespace shim::disp {

class Ziel {
 public:
  struct Ergebnis {
    std::int32_t code = 0;      // 0 shown, -4 no memory, -5 no picture came out, -6 the target refused it
    bool nicht_bereit = false;  // the target was not ready (the picture went to it anyway)
  };
  virtual ~Ziel() = default;
  // Decodes one access unit (stream header and slices in Annex-B) and, with ausgeben, shows or keeps
  // its picture; the decoder's measurements go to messung when given. One caller at a time.
  virtual Ergebnis zeigen(std::span<const std::uint8_t> einheit, DispMessung* messung, bool ausgeben) = 0;
  // DISP_STATUS_UNBEKANNT, _ZEIGT or _FEHLER.
  virtual std::int32_t status() const = 0;
};

// Decodes the unit with dec and writes what the decoder measured to messung (when given); true
// and the picture's size in w x h when a picture came out.
bool dekodieren(VtDecoder* dec, std::span<const std::uint8_t> einheit, DispMessung* messung, std::int32_t& w,
                std::int32_t& h);

}  // namespace shim::disp
