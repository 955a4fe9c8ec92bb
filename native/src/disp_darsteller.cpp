#include "disp_darsteller.hpp"

#include <algorithm>

#include "disp.h"
#include "guard.hpp"
#include "pixel.h"

namespace shim::disp {
namespace {

using xcb_raii::Antwort;

// Whether pictures can go to a window of this depth and visual as BGRA bytes as they are: 32 bits
// per pixel, least significant byte first, red, green and blue in the usual places.
bool bgra_tauglich(xcb_connection_t* c, std::uint8_t tiefe, xcb_visualid_t visual) {
  const xcb_setup_t* setup = xcb_get_setup(c);
  if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST || (tiefe != 24 && tiefe != 32)) return false;
  bool format = false;
  for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem; xcb_format_next(&f))
    if (f.data->depth == tiefe) format = f.data->bits_per_pixel == 32;
  if (!format) return false;
  for (auto s = xcb_setup_roots_iterator(setup); s.rem; xcb_screen_next(&s))
    for (auto d = xcb_screen_allowed_depths_iterator(s.data); d.rem; xcb_depth_next(&d))
      for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v))
        if (v.data->visual_id == visual)
          return v.data->red_mask == 0xff0000 && v.data->green_mask == 0xff00 && v.data->blue_mask == 0xff;
  return false;
}

}  // namespace

struct Darsteller::Oeffner {};

Darsteller::Darsteller(Oeffner, xcb_raii::Verbindung c, xcb_window_t fenster, VtDecoder* dec)
    : c_(std::move(c)), fenster_(fenster), gc_(xcb_generate_id(c_.get())), dec_(dec) {
  xcb_create_gc(c_.get(), gc_, fenster_, 0, nullptr);
  xcb_flush(c_.get());
}

std::variant<std::shared_ptr<Darsteller>, std::int32_t> Darsteller::oeffnen(xcb_window_t fenster) {
  auto c = xcb_raii::verbinden();
  if (!c) return -6;
  const auto attr_k = xcb_get_window_attributes(c.get(), fenster);
  const auto geo_k = xcb_get_geometry(c.get(), fenster);
  Antwort<xcb_get_window_attributes_reply_t> attr(xcb_get_window_attributes_reply(c.get(), attr_k, nullptr));
  Antwort<xcb_get_geometry_reply_t> geo(xcb_get_geometry_reply(c.get(), geo_k, nullptr));
  if (!attr || !geo) return -4;
  if (attr->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT || !bgra_tauglich(c.get(), geo->depth, attr->visual)) return -5;
  VtDecoder* dec = vt_decoder_create(geo->width, geo->height);
  if (dec == nullptr) return -5;
  return std::make_shared<Darsteller>(Oeffner{}, std::move(c), fenster, dec);
}

Darsteller::Ergebnis Darsteller::zeigen(std::span<const std::uint8_t> einheit) {
  std::lock_guard lock(mu_);
  Ergebnis e;
  xcb_connection_t* c = c_.get();
  const auto attr_k = xcb_get_window_attributes(c, fenster_);
  const auto geo_k = xcb_get_geometry(c, fenster_);
  Antwort<xcb_get_window_attributes_reply_t> attr(xcb_get_window_attributes_reply(c, attr_k, nullptr));
  Antwort<xcb_get_geometry_reply_t> geo(xcb_get_geometry_reply(c, geo_k, nullptr));
  if (!attr || !geo) {
    status_ = DISP_STATUS_FEHLER;
    e.code = -6;
    return e;
  }
  e.nicht_bereit = attr->map_state != XCB_MAP_STATE_VIEWABLE;
  std::int32_t decodiert = 0;
  std::int32_t bild_w = 0, bild_h = 0;
  if (vt_decoder_decode(dec_.get(), einheit.data(), static_cast<std::int32_t>(einheit.size()), nullptr, &decodiert,
                        nullptr) != 1 ||
      vt_decoder_last_size(dec_.get(), &bild_w, &bild_h) != 1) {
    e.code = -5;
    return e;
  }
  if (!malen(geo->width, geo->height, geo->depth, bild_w, bild_h)) {
    status_ = DISP_STATUS_FEHLER;
    e.code = -6;
    return e;
  }
  status_ = DISP_STATUS_ZEIGT;
  return e;
}

bool Darsteller::malen(std::uint32_t w, std::uint32_t h, std::uint8_t tiefe, std::int32_t bild_w, std::int32_t bild_h) {
  if (w == 0 || h == 0) return true;
  const bool platz = guarded(false, [&] {
    bild_.resize(std::size_t(bild_w) * std::size_t(bild_h) * 4);
    leinwand_.resize(std::size_t(w) * h * 4);
    return true;
  });
  if (!platz ||
      vt_decoder_last_picture_bgra(dec_.get(), bild_.data(), bild_.size(), bild_w * 4) != 1)
    return false;
  const std::uint32_t zeile = w * 4;
  px_scale_bgra(bild_.data(), std::uint32_t(bild_w), std::uint32_t(bild_h), std::uint32_t(bild_w) * 4,
                leinwand_.data(), w, h, zeile, px_thread_count());
  xcb_connection_t* c = c_.get();
  // As many rows per request as the server takes.
  const std::size_t hoechstens = std::size_t{xcb_get_maximum_request_length(c)} * 4 - 32;
  const std::uint32_t je = std::max<std::uint32_t>(1, std::uint32_t(std::min<std::size_t>(h, hoechstens / zeile)));
  xcb_void_cookie_t letzte{};
  for (std::uint32_t y = 0; y < h; y += je) {
    const std::uint32_t n = std::min(je, h - y);
    auto* put = y + n < h ? xcb_put_image : xcb_put_image_checked;
    letzte = put(c, XCB_IMAGE_FORMAT_Z_PIXMAP, fenster_, gc_, std::uint16_t(w), std::uint16_t(n), 0, std::int16_t(y), 0,
                 tiefe, n * zeile, leinwand_.data() + std::size_t(y) * zeile);
  }
  // Also waits until the server has the picture, so that pictures never pile up in front of it;
  // errors of the earlier rows come as events.
  Antwort<xcb_generic_error_t> fehler(xcb_request_check(c, letzte));
  bool gut = !fehler;
  while (Antwort<xcb_generic_event_t> ereignis{xcb_poll_for_event(c)}) gut = gut && ereignis->response_type != 0;
  return gut && xcb_connection_has_error(c) == 0;
}

}  // namespace shim::disp
