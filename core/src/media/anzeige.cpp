/*
 * Connects the core to the C display shim (disp.h) and works out where a video sits inside a
 * surface. Calls go down with sizes narrowed to 32 bits, and the shim's return codes come back as
 * errors, optionals or booleans. Input events travel the other way: the shim calls weiterreichen,
 * which passes them to the callback held in g_rueckruf, one for the whole process. The geometry
 * functions at the end are plain arithmetic and never touch the shim.
 */
#include "quandel/media/anzeige.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <vector>

#include "disp.h"
#include "basis/normierung.hpp"

namespace quandel::media::macos {
namespace {

// Atomic, so that the callback can be exchanged while an event is being delivered.
std::atomic<EingabeRueckruf> g_rueckruf{nullptr};

// The shim's global callback: hands the event on in the core's shape.
void weiterreichen(std::int32_t kind, double nx, double ny, std::int32_t i1, std::int32_t i2, const char* text) {
  // Loaded once, so the null test and the call see the same pointer even if it is exchanged in
  // between. The core's callback takes the coordinates last, the shim's takes them right after the
  // kind.
  if (auto r = g_rueckruf.load()) r(kind, i1, i2, text != nullptr ? std::string(text) : std::string(), nx, ny);
}

}  // namespace

void Display::init() { disp_init(); }

Ergebnis<void> Display::enqueue(std::span<const std::uint8_t> annexb) {
  // The shim takes the length as a signed 32-bit number; a larger size would not survive the cast
  // below.
  if (annexb.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
    return Fehler{"Anzeige: Access-Unit zu groß", "code=-4"};
  const std::int32_t rc = disp_enqueue(annexb.data(), static_cast<std::int32_t>(annexb.size()));
  if (rc < 0) return Fehler{"Anzeige: enqueue-Fehler", "code=" + std::to_string(rc)};
  return {};
}

AnzeigeZahlen Display::stats() {
  AnzeigeZahlen z;
  disp_get_stats(&z.eingereiht, &z.fehler, &z.nicht_bereit, &z.status);
  return z;
}

void Display::run_app(std::int32_t w, std::int32_t h) { disp_run_app(w, h); }

bool Display::wait_ready(std::int32_t ms) { return disp_wait_ready(ms) == 0; }

void Display::set_title(std::string_view titel) {
  // The shim gets a C string, which would end at an embedded NUL; such a title is dropped whole
  // and not shown cut off.
  if (titel.find('\0') != std::string_view::npos) return;
  disp_set_title(std::string(titel).c_str());
}

std::optional<Rechteck> Display::content_rect() {
  Rechteck r;
  if (disp_content_rect(&r.x, &r.y, &r.w, &r.h) != 0) return std::nullopt;
  return r;
}

void Display::stop() { disp_stop(); }

void Display::set_input_callback(EingabeRueckruf rueckruf) {
  // Stored before the shim is told, so the first event already finds its receiver. When clearing,
  // events that still arrive before the shim lets go find null and are dropped.
  g_rueckruf = rueckruf;
  disp_set_input_callback(rueckruf != nullptr ? &weiterreichen : nullptr);
}

void Display::set_video_size(std::int32_t w, std::int32_t h) { disp_set_video_size(w, h); }

std::uint64_t Display::input_events() { return disp_input_events(); }

std::pair<std::uint64_t, std::uint64_t> Display::maus_up_zaehler() {
  std::uint64_t geklemmt = 0, nachgeholt = 0;
  disp_maus_up_zaehler(&geklemmt, &nachgeholt);
  return {geklemmt, nachgeholt};
}

void Display::reset_typed_text() { disp_typed_reset(); }

std::optional<std::string> Display::typed_text(std::int32_t n) {
  // Each UTF-16 unit takes at most 3 bytes of UTF-8 (a pair 4 for 2 units); room for the NUL.
  const std::int64_t platz =
      std::min<std::int64_t>(4 * std::int64_t{std::max(n, 0)} + 1, std::numeric_limits<std::int32_t>::max());
  // n = 10 gives 41 bytes, and zero or a negative n leaves one byte for the NUL. The sum is done
  // in 64 bits because 4 * n passes the 32-bit range from n = 536870912 on.
  std::vector<char> buf(static_cast<std::size_t>(platz), '\0');
  const std::int32_t rc = disp_typed_text(buf.data(), static_cast<std::int32_t>(platz), n);
  if (rc < 0) return std::nullopt;
  std::string out;
  basis::normierung::je_zeichen(std::string_view(buf.data(), static_cast<std::size_t>(rc)),
                                [&](char32_t c, std::string_view bytes) {
                                  // A real U+FFFD takes three bytes in UTF-8, so a one-byte piece
                                  // reported as U+FFFD is an invalid byte; it is replaced by the
                                  // encoded character, and other pieces are copied unchanged.
                                  out += c == 0xFFFD && bytes.size() == 1 ? std::string_view("\xEF\xBF\xBD") : bytes;
                                });
  return out;
}

bool display_attach_layer(void* layer) { return layer != nullptr && disp_attach_layer(layer) == 0; }

void display_detach_layer() { disp_detach_layer(); }

}  // namespace quandel::media::macos

namespace quandel::media::anzeige_betrieb {

std::string_view text(WegFehler f) {
  switch (f) {
    case WegFehler::fenster_steht:
      return "Es steht bereits ein Anzeige-Fenster — beide Betriebswege schließen sich aus";
    case WegFehler::flaeche_uebernommen:
      return "Es ist bereits eine Anzeige-Fläche übernommen — beide Betriebswege schließen sich aus";
  }
  return {};
}

// At least 1 x 1, so that rueckfall_rechteck never clamps to a range whose upper end lies below 1.
Masse flaechenmasse(std::uint32_t w, std::uint32_t h) { return {std::max(w, 1u), std::max(h, 1u)}; }

Rechteck rueckfall_rechteck(std::uint32_t flaeche_w, std::uint32_t flaeche_h, std::uint32_t video_w,
                            std::uint32_t video_h) {
  // Without a video size there is no aspect ratio, and the divisions below would have a zero
  // divisor.
  if (video_w == 0 || video_h == 0) return {0, 0, 1, 1};
  const auto [gw, gh] = flaechenmasse(flaeche_w, flaeche_h);
  const double W = gw, H = gh, a = double(video_w) / double(video_h);
  // If the full width would make the video too tall, the height decides, otherwise the width. A
  // 4:3 video on 1000 x 500 would need a height of 750, so it becomes 666.67 x 500 and ends as x
  // 167, y 0, 667 x 500.
  const double bw = W / a > H ? a * H : W;
  const double bh = W / a > H ? H : W / a;
  // std::round rounds halves away from zero.
  const auto w = static_cast<std::uint32_t>(std::clamp(std::round(bw), 1.0, W));
  const auto h = static_cast<std::uint32_t>(std::clamp(std::round(bh), 1.0, H));
  // The offset comes from the unrounded width, so it is held to gw - w to keep the right edge
  // inside. That difference cannot wrap, since w was clamped to W above.
  const auto x = static_cast<std::uint32_t>(std::clamp(std::round((W - bw) / 2), 0.0, double(gw - w)));
  const auto y = static_cast<std::uint32_t>(std::clamp(std::round((H - bh) / 2), 0.0, double(gh - h)));
  return {x, y, w, h};
}

}  // namespace quandel::media::anzeige_betrieb
