#pragma once
// The picture way: keeps the newest decoded picture as BGRA for an application that paints it
// itself (any window system). The decoding thread converts into a buffer of its own and swaps it
// in and hands it, lent, to the application's callback. The application either copies the newest
// picture out under the lock, or borrows its buffer and paints straight from it: a lent buffer is
// not written until it comes back, the decoding thread takes another meanwhile (three at most in
// turn, none made anew unless the size changes).

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "anzeige/ziel.hpp"
#include "basis/grossspeicher.hpp"
#include "disp.h"

namespace shim::disp {

class Bildhalter final : public Ziel {
 public:
  // A keeper of the pictures of the display's decoder that numbers them with folge (shared by the
  // process, so that numbers never repeat) and hands each to rueckruf, lent.
  Bildhalter(Dekodierer& dekodierer, std::atomic<std::uint64_t>& folge, DispBildRueckruf rueckruf, void* kontext);

  Ergebnis zeigen(VtDecoder* dec, std::span<const std::uint8_t> einheit, DispMessung* messung, bool ausgeben) override;
  std::int32_t status() const override { return status_.load(); }

  // disp_take_picture for this keeper.
  std::int32_t nehmen(std::uint64_t seit, std::uint8_t* ziel, std::size_t laenge, std::int32_t w, std::int32_t h,
                      std::int32_t zeile, DispBild* bild) const;
  // disp_lend_picture for this keeper; the handle keeps the buffer alive, also beyond the keeper.
  std::int32_t leihen(std::uint64_t seit, const std::uint8_t** pixel, std::int32_t* zeile, void** griff,
                      DispBild* bild) const;
  // disp_return_picture.
  static void zurueckgeben(void* griff);

  // Silences the callback for good; a call that ran meanwhile has ended when this returns.
  void verstummen();

  // disp_picture_area: pictures are kept fitted into w x h from now on, 0 x 0 at their own size;
  // the last picture is made again for the new area (a still screen sends no other).
  void flaeche_setzen(std::int32_t w, std::int32_t h);

 private:
  // The last picture dec decoded made into the kept one at the area's size and handed to the
  // callback; false without memory (-4) or picture (-6) in code. Under the decoder's lock.
  bool behalten(VtDecoder* dec, std::int32_t w, std::int32_t h, std::int32_t& code);
  // A handle that lends the kept picture; null without memory. Under bild_sperre_.
  void* verleihen() const;

  Dekodierer& dekodierer_;
  std::atomic<std::uint64_t>& folge_;
  // A picture's bytes, shared with the application while it borrows them, and which of the
  // decoder's pictures they show at which size, so that the next picture into them converts only
  // the rows changed since.
  struct Bildpuffer {
    basis::Bildbytes bytes;
    std::uint64_t zeigt = 0;  // vt_decoder_last_number of the picture, 0 unknown
    std::int32_t w = 0, h = 0;
  };
  using Puffer = std::shared_ptr<Bildpuffer>;

  // Under the decoder's lock: the decoding thread's, and a caller's that names another area.
  Puffer hinten_;             // the next picture is written here; held by nobody else
  std::vector<Puffer> frei_;  // buffers the application borrowed, for when it gave them back

  mutable std::mutex bild_sperre_;  // guards the kept picture
  Puffer vorn_;                     // the newest picture, w x h, rows 4 * w bytes apart
  DispBild bild_{};                 // its number and size; number 0 while there is none

  std::mutex ruf_sperre_;  // held while the callback runs, so that verstummen can wait for it
  DispBildRueckruf rueckruf_;
  void* kontext_;

  std::atomic<std::int32_t> status_{DISP_STATUS_UNBEKANNT};
  std::uint64_t flaeche_ = 0;  // the application's area as w << 32 | h, 0 none; under the decoder's lock
};

}  // namespace shim::disp
