#pragma once
// Paints decoded pictures into one X window: the display's stand-in for a layer that decodes and
// presents H.264 by itself. It has a connection of its own, so that the decoding thread never
// waits for the main thread's X traffic.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <variant>
#include <vector>

#include <xcb/xcb.h>

#include "vt_decoder.h"
#include "xcb_raii.hpp"

namespace shim::disp {

class Darsteller {
 public:
  // A painter for the window, or the code of disp_attach_layer: -6 no server, -4 no such window,
  // -5 the window cannot show pictures.
  static std::variant<std::shared_ptr<Darsteller>, std::int32_t> oeffnen(xcb_window_t fenster);

  struct Ergebnis {
    std::int32_t code = 0;   // 0 shown, -5 no picture came out, -6 the window refused it
    bool nicht_bereit = false;  // the window was not viewable (the picture went to it anyway)
  };
  // Decodes one access unit (stream header and slices in Annex-B) and paints the picture
  // aspect-fitted on black into the whole window. One caller at a time.
  Ergebnis zeigen(std::span<const std::uint8_t> einheit);

  // DISP_STATUS_UNBEKANNT, _ZEIGT or _FEHLER.
  std::int32_t status() const { return status_.load(); }

  struct Oeffner;  // lets oeffnen build one
  Darsteller(Oeffner, xcb_raii::Verbindung c, xcb_window_t fenster, VtDecoder* dec);

 private:
  struct DecoderFrei {
    void operator()(VtDecoder* d) const { vt_decoder_destroy(d); }
  };
  bool malen(std::uint32_t w, std::uint32_t h, std::uint8_t tiefe, std::int32_t bild_w, std::int32_t bild_h);

  std::mutex mu_;  // one picture at a time
  xcb_raii::Verbindung c_;
  xcb_window_t fenster_;
  xcb_gcontext_t gc_;
  std::unique_ptr<VtDecoder, DecoderFrei> dec_;
  std::vector<std::uint8_t> bild_;     // the decoded picture, BGRA at its own size
  std::vector<std::uint8_t> leinwand_; // the window's pixels
  std::atomic<std::int32_t> status_{0};
};

}  // namespace shim::disp
