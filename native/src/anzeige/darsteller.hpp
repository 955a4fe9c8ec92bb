#pragma once
// Paints decoded pictures into one X window: the display's stand-in for a layer that decodes and
// presents H.264 by itself. It has a connection of its own, so that the decoding thread never
// waits for the main thread's X traffic. Pictures go through a shared-memory segment where the
// server offers MIT-SHM; the window's size and visibility come as events, not per-picture queries.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <stop_token>
#include <thread>
#include <variant>
#include <vector>

#include <xcb/xcb.h>

#include "anzeige/einpassung.hpp"
#include "anzeige/ziel.hpp"
#include "basis/grossspeicher.hpp"
#include "bild/shm_segment.hpp"
#include "disp.h"
#include "verbindung/xcb_raii.hpp"

namespace shim::disp {

class Darsteller final : public Ziel {
 public:
  // A painter for the window, or the code of disp_attach_layer: -6 no server, -4 no such window,
  // -5 the window cannot show pictures.
  // It paints the pictures of the display's decoder.
  static std::variant<std::shared_ptr<Darsteller>, std::int32_t> oeffnen(xcb_window_t fenster, Dekodierer& dekodierer);

  // Paints the picture aspect-fitted on black into the whole window and returns once the server
  // has it; -6 when the window refused it, not ready while the window is not viewable.
  Ergebnis zeigen(VtDecoder* dec, std::span<const std::uint8_t> einheit, DispMessung* messung, bool ausgeben) override;
  std::int32_t status() const override { return status_.load(); }

  struct Fenstermasse {
    std::uint32_t w = 0, h = 0;
    std::uint8_t tiefe = 0;
    bool sichtbar = false;
  };
  struct Oeffner;  // lets oeffnen build one
  Darsteller(Oeffner, xcb_raii::Verbindung c, xcb_window_t fenster, Dekodierer& dekodierer, Fenstermasse masse,
             std::uint8_t shm_ereignis);

 private:
  // Takes one event of the connection into account; false for an error.
  bool ereignis(const xcb_generic_event_t& e);
  // Makes the canvas of the window's size, all black, unless it has that size; false without memory.
  bool leinwand_bereiten();
  // Paints the last picture of dec, bild_w x bild_h.
  bool malen(VtDecoder* dec, std::int32_t bild_w, std::int32_t bild_h);
  // The watcher's loop: looks at the window's events a few times a second between pictures.
  void wachen(const std::stop_token& halt);
  bool malen_geteilt(const Einpassung& e);
  bool malen_ueber_leitung(const Einpassung& e);

  std::mutex sperre_;  // one picture at a time
  xcb_raii::Verbindung c_;
  xcb_window_t fenster_;
  xcb_gcontext_t gc_;
  Dekodierer& dekodierer_;
  Fenstermasse masse_;
  bool weg_ = false;           // the window was destroyed
  std::uint8_t shm_ereignis_;  // MIT-SHM's first event code; 0 without MIT-SHM
  std::unique_ptr<ShmSegment> segment_;
  basis::Bildbytes leinwand_;  // the window's pixels: the segment's, or these without MIT-SHM
  Einpassung gemalt_{};        // the layout the canvas holds; borders are black around it
  bool leer_ = false;          // the canvas is all black: no picture went into it yet
  std::uint64_t gezeigt_ = 0;  // the decoder's picture the canvas shows in gemalt_, 0 none known
  std::atomic<std::int32_t> status_{0};
  bool freigelegt_ = false;   // part of the window was uncovered since the last paint
  bool vorbereitet_ = false;  // the canvas was made and shown once the window could be seen
  // Repaints the last picture where the window was uncovered: on a still screen no picture comes
  // that would. Declared last, so that it ends before anything it uses goes.
  std::jthread waechter_;
};

}  // namespace shim::disp
