#pragma once
// The core's typed layer over the display shim (disp.h): the viewer's picture in the
// application's surface or in a window of the shim's own, the input views' counters and typed
// text, and the small rules of the display ways.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "quandel/fehler.hpp"

namespace quandel::media::macos {

struct AnzeigeZahlen {
  std::uint64_t eingereiht = 0;
  std::uint64_t fehler = 0;
  std::uint64_t nicht_bereit = 0;
  std::int32_t status = -1;  // 0 unknown, 1 rendering, 2 failed, -1 no target
  bool operator==(const AnzeigeZahlen&) const = default;
};

struct Rechteck {
  double x = 0;
  double y = 0;
  double w = 0;
  double h = 0;
  bool operator==(const Rechteck&) const = default;
};

// An input event of the view: kind, i1, i2, text, nx, ny (the shape of
// input::channel::window_input_callback).
using EingabeRueckruf = void (*)(std::int32_t kind, std::int32_t i1, std::int32_t i2, std::string text, double nx,
                                 double ny);

// The process-wide display; every call is one call to the shim.
class Display {
 public:
  static void init();
  // The error names the shim's code ("code=N").
  static Ergebnis<void> enqueue(std::span<const std::uint8_t> annexb);
  static AnzeigeZahlen stats();
  // The standalone window, served on the calling (main) thread until stop.
  static void run_app(std::int32_t w, std::int32_t h);
  static bool wait_ready(std::int32_t ms);
  // A title with a NUL character is ignored.
  static void set_title(std::string_view titel);
  static std::optional<Rechteck> content_rect();
  static void stop();

  static void set_input_callback(EingabeRueckruf rueckruf);
  static void set_video_size(std::int32_t w, std::int32_t h);
  static std::uint64_t input_events();
  // (clamped releases, synthesised releases).
  static std::pair<std::uint64_t, std::uint64_t> maus_up_zaehler();
  static void reset_typed_text();
  // The last n characters typed into the input views; none when the shim has none to give.
  static std::optional<std::string> typed_text(std::int32_t n);
};

// Hands the application's surface (its X window id as a pointer) to the display; false when
// refused, and for a null layer without asking.
bool display_attach_layer(void* layer);
// Lets the surface go, either form; the picture way's callback is not called after the return.
void display_detach_layer();

}  // namespace quandel::media::macos

namespace quandel::media::anzeige_betrieb {

// The two display ways exclude each other.
enum class WegFehler : std::uint8_t { fenster_steht = 0, flaeche_uebernommen = 1 };
std::string_view text(WegFehler f);

struct Masse {
  std::uint32_t w = 0;
  std::uint32_t h = 0;
  bool operator==(const Masse&) const = default;
};
// A surface size of at least 1 x 1.
Masse flaechenmasse(std::uint32_t w, std::uint32_t h);

struct Rechteck {
  std::uint32_t x = 0;
  std::uint32_t y = 0;
  std::uint32_t w = 0;
  std::uint32_t h = 0;
  bool operator==(const Rechteck&) const = default;
};
// Where the picture lies when fitted and centred in the surface, in whole pixels; (0, 0, 1, 1)
// while the picture's size is not known.
Rechteck rueckfall_rechteck(std::uint32_t flaeche_w, std::uint32_t flaeche_h, std::uint32_t video_w,
                            std::uint32_t video_h);

}  // namespace quandel::media::anzeige_betrieb
