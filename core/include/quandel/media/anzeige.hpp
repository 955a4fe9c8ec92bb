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

// The picture way: the display keeps the newest decoded picture for an application that paints it
// itself, and tells the callback (on the decoding thread) of each new one. The shim's code: 0
// taken over, -3 a standalone window exists, -5 no decoder.
using BildRueckruf = void (*)(void* ctx, std::uint64_t folge, std::int32_t breite, std::int32_t hoehe);
std::int32_t display_attach_picture(BildRueckruf rueckruf, void* ctx);

// The newest kept picture: its number (0 none) and size.
struct BildStand {
  std::uint64_t folge = 0;
  std::int32_t breite = 0;
  std::int32_t hoehe = 0;
  bool operator==(const BildStand&) const = default;
};
// Copies the newest picture when it is newer than seit into ziel (breite x hoehe pixels, rows
// zeile bytes apart): the shim's code (1 copied, 0 none newer, -1 none, -2 ziel does not fit) and
// the picture's number and size.
std::pair<std::int32_t, BildStand> display_take_picture(std::uint64_t seit, std::span<std::uint8_t> ziel,
                                                        std::int32_t breite, std::int32_t hoehe, std::int32_t zeile);
// The newest picture when it is newer than seit, lent without a copy: its first pixel, its row
// length in bytes and the handle to give it back with (display_return_picture), which keeps it as
// it is until then. The shim's code (1 lent, 0 none newer, -1 none) and the picture's number and
// size.
struct Leihbild {
  const std::uint8_t* pixel = nullptr;
  std::int32_t zeile = 0;
  void* griff = nullptr;
};
std::pair<std::int32_t, BildStand> display_lend_picture(std::uint64_t seit, Leihbild& leihe);
void display_return_picture(void* griff);
// The area the application shows pictures in: later pictures are kept fitted into it (0 x 0: at
// their own size). The shim's code: 0 set, -1 no picture way.
std::int32_t display_picture_area(std::int32_t breite, std::int32_t hoehe);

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
