// The host side of the glass-to-glass measurement: a full-screen window on DISPLAY that shows a
// desktop-like picture and, every frame (RATE per second, 60 unless given), the current
// millisecond stamp; in mode "box" a 480 x 270 box moves over the still picture, in mode "pan" the
// whole picture moves, in mode "still" nothing changes after the first frame. In mode "hart" every
// frame is hartes_bild.hpp's picture for the time the stamp shows, drawn here with the stamp and
// sent in one request, so that a grab never sees one without the other: the reader draws the
// picture again from the stamp and measures the quality of what arrived. Its frame is drawn ahead
// and sent at the stamp's time; HART-SENDEN on standard error, at the end (also when ended by
// SIGTERM), says how many frames went out, how many a second, and how long sending took (the stamp
// is that much older when the frame is on the screen). Modes "box" and "pan" end with SENDEN, the
// frames and frames a second they drew.
//   stempelschreiber still|box|pan|hart SECONDS [RATE]
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <thread>
#include <vector>

#include "basis/xcb.hpp"
#include "hartes_bild.hpp"
#include "stempel.hpp"

namespace {

using Verbindung = basis::XcbVerbindung;

// Set by SIGTERM or SIGINT (how a bench ends the writer): mode "hart" stops and says how many
// frames it sent, so that a run can tell a source that fell behind from a system that did.
std::atomic<bool> beendet{false};

// A still picture with edges and text-like detail: coloured tiles with thin stripes.
std::vector<std::uint8_t> muster(std::uint32_t w, std::uint32_t h) {
  std::vector<std::uint8_t> px(std::size_t{w} * h * 4);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = px.data() + (std::size_t{y} * w + x) * 4;
      const std::uint32_t kachel = (x / 160) * 7 + (y / 120) * 13;
      const bool strich = (y % 120) > 20 && (y % 12) < 2 && (x % 160) > 10 && (x % 160) < 10 + (kachel * 37) % 140;
      p[0] = strich ? 20 : static_cast<std::uint8_t>(90 + (kachel * 53) % 150);
      p[1] = strich ? 20 : static_cast<std::uint8_t>(90 + (kachel * 97) % 150);
      p[2] = strich ? 20 : static_cast<std::uint8_t>(90 + (kachel * 31) % 150);
      p[3] = 255;
    }
  return px;
}

// The picture into a pixmap, in requests the server takes.
void hochladen(xcb_connection_t* c, xcb_pixmap_t ziel, xcb_gcontext_t gc, std::uint8_t tiefe,
               const std::vector<std::uint8_t>& px, std::uint32_t w, std::uint32_t h, std::int16_t x0) {
  const std::uint32_t zeilen = std::max<std::uint32_t>(1, (xcb_get_maximum_request_length(c) * 4 - 64) / (w * 4));
  for (std::uint32_t y = 0; y < h; y += zeilen) {
    const std::uint32_t n = std::min(zeilen, h - y);
    xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, ziel, gc, static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(n),
                  x0, static_cast<std::int16_t>(y), 0, tiefe, n * w * 4, px.data() + std::size_t{y} * w * 4);
  }
}

// Mode "hart": each frame drawn before its time, the stamp into the pixels, sent at its time.
void hart(xcb_connection_t* c, xcb_window_t f, xcb_gcontext_t gc, std::uint8_t tiefe, std::uint32_t w, std::uint32_t h,
          double sekunden, double rate) {
  const glas::HartesBild bild;
  std::vector<std::uint8_t> px(std::size_t{w} * h * 4);
  auto gross = [&](int v) { return w > 1920 ? v * static_cast<int>(w) / 1920 : v; };
  const std::uint32_t t0 = glas::jetzt_ms();
  const auto start = std::chrono::steady_clock::now();
  double senden_ms = 0, zeichnen_ms = 0;
  std::uint64_t gesendet = 0;
  const double periode_ms = 1000.0 / rate;
  auto seit_start_ms = [&] {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  };
  // Each frame for the first slot of the rate that drawing it (as long as the last one took) still
  // reaches: on a busy machine the rate drops, the stamp stays the time the frame is sent.
  for (std::uint64_t n = 1; !beendet;) {
    n = std::max(n, static_cast<std::uint64_t>((seit_start_ms() + 1.5 * zeichnen_ms) / periode_ms) + 1);
    const double ab_ms = static_cast<double>(n) * periode_ms;
    if (ab_ms > sekunden * 1000.0) break;
    const auto wert = static_cast<std::uint32_t>(t0 + static_cast<std::uint32_t>(ab_ms));
    const double zeichnen_ab = seit_start_ms();
    {  // in four bands at once: one thread alone does not draw 60 frames a second on a busy machine
      std::vector<std::jthread> baender;
      for (std::uint32_t b = 0; b < 4; ++b)
        baender.emplace_back([&, b] {
          const auto von = static_cast<int>(h * b / 4), bis = static_cast<int>(h * (b + 1) / 4);
          bild.zeichnen(px.data() + std::size_t(von) * w * 4, static_cast<int>(w), von, bis, std::size_t{w} * 4, wert);
        });
    }
    const int block = gross(glas::kBlock);
    for (int i = 0; i < glas::kBits; ++i) {
      const bool bit = ((wert >> (glas::kBits - 1 - i)) & 1u) != 0;
      for (int zeile = 0; zeile < 2; ++zeile) {
        const std::uint8_t v = (bit != (zeile == 1)) ? 255 : 0;
        for (int y = gross(glas::kOben + glas::kBlock * zeile); y < gross(glas::kOben + glas::kBlock * zeile) + block;
             ++y)
          for (int x = gross(glas::kLinks + glas::kBlock * i); x < gross(glas::kLinks + glas::kBlock * i) + block;
               ++x) {
            std::uint8_t* p = px.data() + (std::size_t(y) * w + std::size_t(x)) * 4;
            p[0] = p[1] = p[2] = v;
          }
      }
    }
    zeichnen_ms = seit_start_ms() - zeichnen_ab;
    ++n;
    if (seit_start_ms() > ab_ms) continue;  // late all the same: its stamp would be old when seen
    std::this_thread::sleep_until(start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                              std::chrono::duration<double, std::milli>(ab_ms)));
    const auto vorher = std::chrono::steady_clock::now();
    hochladen(c, f, gc, tiefe, px, w, h, 0);
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    senden_ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - vorher).count();
    ++gesendet;
  }
  const double gelaufen_s = seit_start_ms() / 1000.0;
  std::fprintf(stderr, "HART-SENDEN bilder=%llu je_s=%.1f mittel_ms=%.2f\n", static_cast<unsigned long long>(gesendet),
               gelaufen_s > 0 ? static_cast<double>(gesendet) / gelaufen_s : 0.0,
               gesendet ? senden_ms / static_cast<double>(gesendet) : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "Aufruf: stempelschreiber still|box|pan|hart SEKUNDEN [BILDRATE]\n");
    return 2;
  }
  const std::string_view modus = argv[1];
  const double sekunden = std::atof(argv[2]);
  const double rate = argc == 4 ? std::atof(argv[3]) : 60.0;
  if (!(rate > 0 && rate <= 1000)) return 2;
  const auto abstand =
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(1.0 / rate));
  Verbindung c(xcb_connect(nullptr, nullptr));
  if (xcb_connection_has_error(c.get())) return 1;
  xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c.get())).data;
  const std::uint32_t w = s->width_in_pixels, h = s->height_in_pixels;
  const xcb_window_t f = xcb_generate_id(c.get());
  const std::uint32_t werte[] = {0, 1};
  xcb_create_window(c.get(), s->root_depth, f, s->root, 0, 0, static_cast<std::uint16_t>(w),
                    static_cast<std::uint16_t>(h), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, s->root_visual,
                    XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, werte);
  xcb_map_window(c.get(), f);
  auto gc_mit = [&](std::uint32_t farbe) {
    const xcb_gcontext_t gc = xcb_generate_id(c.get());
    xcb_create_gc(c.get(), gc, f, XCB_GC_FOREGROUND, &farbe);
    return gc;
  };
  const xcb_gcontext_t kopie = gc_mit(0), weiss = gc_mit(0xffffff), schwarz = gc_mit(0), kasten = gc_mit(0xe04020);
  for (const int sig : {SIGTERM, SIGINT}) std::signal(sig, [](int) { beendet = true; });
  if (modus == "hart") {
    hart(c.get(), f, kopie, s->root_depth, w, h, sekunden, rate);
    return 0;
  }
  // The picture twice side by side, so that the pan copies one screen-wide window of it.
  const xcb_pixmap_t bild = xcb_generate_id(c.get());
  xcb_create_pixmap(c.get(), s->root_depth, bild, f, static_cast<std::uint16_t>(2 * w), static_cast<std::uint16_t>(h));
  const auto px = muster(w, h);
  hochladen(c.get(), bild, kopie, s->root_depth, px, w, h, 0);
  hochladen(c.get(), bild, kopie, s->root_depth, px, w, h, static_cast<std::int16_t>(w));
  xcb_copy_area(c.get(), bild, f, kopie, 0, 0, 0, 0, static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h));

  // A screen wider than 1920 reaches the viewer scaled down to 1920 wide: the stamp is drawn that
  // much larger, so that it arrives at the place and size the reader looks at.
  auto gross = [&](int v) { return static_cast<std::int16_t>(w > 1920 ? v * static_cast<int>(w) / 1920 : v); };
  const auto start = std::chrono::steady_clock::now();
  const auto ende = start + std::chrono::duration<double>(sekunden);
  std::int16_t kx = 200, ky = 300, dx = 7, dy = 4;
  std::uint64_t n = 0;
  for (; !beendet && std::chrono::steady_clock::now() < ende; ++n) {
    if (modus == "pan") {
      // Everything but the stamp's place, which the stamp covers: a grab between this and the
      // stamp shows the last stamp whole, never the picture where the stamp belongs.
      const auto versatz = static_cast<std::int16_t>((n * 6) % w);
      const std::int16_t sx = gross(glas::kLinks), sy = gross(glas::kOben);
      const std::int16_t sb = gross(glas::kLinks + glas::kBits * glas::kBlock),
                         su = gross(glas::kOben + 2 * glas::kBlock);
      auto kopieren = [&](std::int16_t x, std::int16_t y, std::int32_t bis_x, std::int32_t bis_y) {
        xcb_copy_area(c.get(), bild, f, kopie, static_cast<std::int16_t>(versatz + x), y, x, y,
                      static_cast<std::uint16_t>(bis_x - x), static_cast<std::uint16_t>(bis_y - y));
      };
      kopieren(0, 0, w, sy);
      kopieren(0, sy, sx, su);
      kopieren(sb, sy, w, su);
      kopieren(0, su, w, h);
    } else if (modus == "box") {
      // The old place from the picture, the box at its new one.
      xcb_copy_area(c.get(), bild, f, kopie, kx, ky, kx, ky, 480, 270);
      if (kx + dx < 0 || kx + dx + 480 > static_cast<std::int32_t>(w)) dx = static_cast<std::int16_t>(-dx);
      if (ky + dy < 120 || ky + dy + 270 > static_cast<std::int32_t>(h)) dy = static_cast<std::int16_t>(-dy);
      kx = static_cast<std::int16_t>(kx + dx), ky = static_cast<std::int16_t>(ky + dy);
      const xcb_rectangle_t r{kx, ky, 480, 270};
      xcb_poly_fill_rectangle(c.get(), f, kasten, 1, &r);
    }
    if (modus != "still" || n == 0) {
      const std::uint32_t wert = glas::jetzt_ms();
      std::vector<xcb_rectangle_t> an, aus;
      for (int i = 0; i < glas::kBits; ++i) {
        const bool bit = ((wert >> (glas::kBits - 1 - i)) & 1u) != 0;
        const auto x = gross(glas::kLinks + glas::kBlock * i);
        const auto block = static_cast<std::uint16_t>(gross(glas::kBlock));
        (bit ? an : aus).push_back({x, gross(glas::kOben), block, block});
        (bit ? aus : an).push_back({x, gross(glas::kOben + glas::kBlock), block, block});
      }
      xcb_poly_fill_rectangle(c.get(), f, weiss, static_cast<std::uint32_t>(an.size()), an.data());
      xcb_poly_fill_rectangle(c.get(), f, schwarz, static_cast<std::uint32_t>(aus.size()), aus.data());
    }
    // On the screen before the next frame is planned.
    std::free(xcb_get_input_focus_reply(c.get(), xcb_get_input_focus(c.get()), nullptr));
    std::this_thread::sleep_until(start + abstand * static_cast<std::int64_t>(n + 1));
  }
  // A frame waits for the server to have drawn the one before: a busy server lowers the rate.
  const double gelaufen_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (modus != "still")
    std::fprintf(stderr, "SENDEN bilder=%llu je_s=%.1f\n", static_cast<unsigned long long>(n),
                 gelaufen_s > 0 ? static_cast<double>(n) / gelaufen_s : 0.0);
  return 0;
}
