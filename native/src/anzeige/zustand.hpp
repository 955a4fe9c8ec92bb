#pragma once
// The display's process-wide state, shared by the display (anzeige.cpp), the standalone
// window (fenster.cpp) and the input views (eingabe.cpp).

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <semaphore>
#include <string>
#include <vector>

#include <xcb/xcb.h>

#include "anzeige/ziel.hpp"
#include "disp.h"

namespace shim::disp {

class Darsteller;
class Bildhalter;

struct Zustand {
  // Guards the targets, the parameter sets and the stream header.
  std::mutex sperre;
  xcb_window_t fenster = XCB_NONE;              // the standalone window; stays once stored
  std::shared_ptr<Darsteller> fenster_schicht;  // paints into the standalone window
  std::shared_ptr<Ziel> ziel;                   // the surface: paints into the X window handed in, or keeps pictures
  std::shared_ptr<Bildhalter> bildhalter;       // the same target as ziel in the picture way
  std::vector<std::uint8_t> sps, pps;           // the last parameter sets seen
  std::shared_ptr<const std::vector<std::uint8_t>> kopf;  // both sets as stream header; null: rebuild
  Dekodierer dekodierer;  // decodes every unit, with or without a target; taken before sperre, never inside it

  std::counting_semaphore<> bereit{0};

  // Advanced by the one enqueuing thread, reset by an attach.
  std::atomic<std::uint64_t> eingereiht{0}, fehlgeschlagen{0}, nicht_bereit{0};
  std::atomic<std::uint64_t> bildzaehler{0};  // samples built so far; survives attaches
  std::atomic<std::uint64_t> bildfolge{0};    // the last number given to a kept picture

  // Input views.
  std::atomic<DispInputCallback> rueckruf{nullptr};
  std::atomic<double> seitenverhaeltnis{0};  // picture width / height; 0 = not known
  std::atomic<std::uint64_t> eingabe_ereignisse{0};
  std::atomic<std::int32_t> gedrueckt{0};  // DISP_BUTTON_* held in a view
  std::atomic<std::uint64_t> geklemmt{0};
  std::u16string getippt;  // main thread only

  // Standalone window: title (main thread only) and the stop request of its loop.
  std::string titel = "Telvarin — Empfang (M1)";
  std::atomic<bool> laeuft{false}, anhalten{false};
};

// The state, or null while there is none.
Zustand* zustand();
// The state, made when there is none.
Zustand& zustand_anlegen();
// Whether the state's decoder is there or can be made (a target needs it).
bool decoder_da(Zustand& z);

}  // namespace shim::disp
