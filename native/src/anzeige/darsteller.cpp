#include "anzeige/darsteller.hpp"

#include <poll.h>

#include <algorithm>
#include <cstring>

#include "basis/guard.hpp"

namespace shim::disp {
namespace {

using xcb_raii::Antwort;

constexpr int kWachschrittMs = 100;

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

void schwarz(std::uint8_t* pixel, std::size_t anzahl) {
  constexpr std::uint32_t kSchwarz = 0xff000000;  // B, G, R 0, opaque
  for (std::size_t i = 0; i < anzahl; ++i) std::memcpy(pixel + 4 * i, &kSchwarz, 4);
}

// The first event code of MIT-SHM with shared pixmaps' put, or 0 when the server lacks it.
std::uint8_t shm_ereignis(xcb_connection_t* c) {
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_shm_id);
  if (ext == nullptr || !ext->present) return 0;
  Antwort<xcb_shm_query_version_reply_t> v(xcb_shm_query_version_reply(c, xcb_shm_query_version(c), nullptr));
  return v ? ext->first_event : 0;
}

}  // namespace

struct Darsteller::Oeffner {};

Darsteller::Darsteller(Oeffner, xcb_raii::Verbindung c, xcb_window_t fenster, Dekodierer& dekodierer,
                       Fenstermasse masse, std::uint8_t shm_ereignis)
    : c_(std::move(c)),
      fenster_(fenster),
      gc_(xcb_generate_id(c_.get())),
      dekodierer_(dekodierer),
      masse_(masse),
      shm_ereignis_(shm_ereignis) {
  xcb_create_gc(c_.get(), gc_, fenster_, 0, nullptr);
  xcb_flush(c_.get());
  waechter_ = std::jthread([this](const std::stop_token& halt) { wachen(halt); });
}

void Darsteller::wachen(const std::stop_token& halt) {
  pollfd fd{xcb_get_file_descriptor(c_.get()), POLLIN, 0};
  // The first round runs at once: a window already visible gets its canvas before the first
  // picture can come, not a poll's timeout later.
  for (bool erste = true; !halt.stop_requested(); erste = false) {
    // Events already read into the connection's queue do not wake the poll: a short timeout
    // bounds how late they are seen.
    if (!erste) (void)poll(&fd, 1, kWachschrittMs);
    std::scoped_lock schloss(dekodierer_.sperre, sperre_);
    if (xcb_connection_has_error(c_.get()) != 0 || weg_) return;
    while (Antwort<xcb_generic_event_t> ev{xcb_poll_for_event(c_.get())}) (void)ereignis(*ev);
    if (!vorbereitet_ && masse_.sichtbar) {
      // The canvas is made and shown black before the first picture comes: its pages are touched
      // on both sides then (a fresh 8 MB segment took the first picture 20-80 ms more).
      vorbereitet_ = true;
      if (leinwand_bereiten() && leer_) {
        (void)(segment_ ? malen_geteilt(Einpassung{0, 0, masse_.w, masse_.h})
                        : malen_ueber_leitung(Einpassung{0, 0, masse_.w, masse_.h}));
      }
    }
    std::int32_t w = 0, h = 0;
    VtDecoder* dec = dekodierer_.dec.get();
    if (!freigelegt_ || !masse_.sichtbar || dec == nullptr || vt_decoder_last_size(dec, &w, &h) != 1) continue;
    freigelegt_ = false;
    gemalt_ = {};  // the borders were uncovered too
    (void)malen(dec, w, h);
  }
}

std::variant<std::shared_ptr<Darsteller>, std::int32_t> Darsteller::oeffnen(xcb_window_t fenster,
                                                                            Dekodierer& dekodierer) {
  auto c = xcb_raii::verbinden();
  if (!c) return -6;
  // Size, mapping and destruction come as events from here on; asked for before the window is
  // read, so that no change falls between the two.
  const std::uint32_t maske = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_EXPOSURE;
  xcb_change_window_attributes(c.get(), fenster, XCB_CW_EVENT_MASK, &maske);
  const auto attr_k = xcb_get_window_attributes(c.get(), fenster);
  const auto geo_k = xcb_get_geometry(c.get(), fenster);
  Antwort<xcb_get_window_attributes_reply_t> attr(xcb_get_window_attributes_reply(c.get(), attr_k, nullptr));
  Antwort<xcb_get_geometry_reply_t> geo(xcb_get_geometry_reply(c.get(), geo_k, nullptr));
  if (!attr || !geo) return -4;
  if (attr->_class != XCB_WINDOW_CLASS_INPUT_OUTPUT || !bgra_tauglich(c.get(), geo->depth, attr->visual)) return -5;
  // Anything queued so far (an error of the event mask of a vanished window) is stale.
  while (Antwort<xcb_generic_event_t> alt{xcb_poll_for_event(c.get())}) {
  }
  const std::uint8_t shm = shm_ereignis(c.get());
  return std::make_shared<Darsteller>(
      Oeffner{}, std::move(c), fenster, dekodierer,
      Fenstermasse{geo->width, geo->height, geo->depth, attr->map_state == XCB_MAP_STATE_VIEWABLE}, shm);
}

bool Darsteller::ereignis(const xcb_generic_event_t& e) {
  switch (e.response_type & 0x7f) {
    case 0: return false;
    case XCB_CONFIGURE_NOTIFY: {
      const auto& k = reinterpret_cast<const xcb_configure_notify_event_t&>(e);
      if (k.window == fenster_) masse_.w = k.width, masse_.h = k.height;
      return true;
    }
    case XCB_MAP_NOTIFY:
    case XCB_UNMAP_NOTIFY: {
      // Viewable also needs every ancestor mapped: asked once per change, never per picture.
      Antwort<xcb_get_window_attributes_reply_t> attr(
          xcb_get_window_attributes_reply(c_.get(), xcb_get_window_attributes(c_.get(), fenster_), nullptr));
      masse_.sichtbar = attr && attr->map_state == XCB_MAP_STATE_VIEWABLE;
      return true;
    }
    case XCB_DESTROY_NOTIFY: weg_ = true; return true;
    case XCB_EXPOSE: freigelegt_ = true; return true;
    default: return true;
  }
}

Darsteller::Ergebnis Darsteller::zeigen(VtDecoder* dec, std::span<const std::uint8_t> einheit, DispMessung* messung,
                                        bool ausgeben) {
  std::lock_guard schloss(sperre_);
  Ergebnis e;
  xcb_connection_t* c = c_.get();
  bool gut = xcb_connection_has_error(c) == 0;
  while (Antwort<xcb_generic_event_t> ev{xcb_poll_for_event(c)}) gut = ereignis(*ev) && gut;
  // A hidden window is asked each time, as the ancestor that hides it sends us nothing.
  if (gut && !weg_ && !masse_.sichtbar) {
    Antwort<xcb_get_window_attributes_reply_t> attr(
        xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, fenster_), nullptr));
    weg_ = !attr;
    masse_.sichtbar = attr && attr->map_state == XCB_MAP_STATE_VIEWABLE;
  }
  // Decoded also for a window that is gone: the display's decoder goes on with the stream.
  std::int32_t bild_w = 0, bild_h = 0;
  const bool dekodiert = dekodieren(dec, einheit, messung, bild_w, bild_h);
  if (!gut || weg_) {
    status_ = DISP_STATUS_FEHLER;
    e.code = -6;
    return e;
  }
  e.nicht_bereit = !masse_.sichtbar;
  if (!dekodiert) {
    e.code = -5;
    return e;
  }
  if (!ausgeben) return e;
  if (!malen(dec, bild_w, bild_h)) {
    status_ = DISP_STATUS_FEHLER;
    e.code = -6;
    return e;
  }
  status_ = DISP_STATUS_ZEIGT;
  return e;
}

bool Darsteller::leinwand_bereiten() {
  const std::size_t groesse = std::size_t{masse_.w} * masse_.h * 4;
  // A canvas of the window's size: made again (all black) when the window's size changed.
  const std::size_t vorher = segment_ ? segment_->groesse() : leinwand_.size();
  if (vorher == groesse) return true;
  gemalt_ = {};
  segment_.reset();
  if (shm_ereignis_ != 0 && !basis::guarded(false, [&] {
        segment_ = ShmSegment::anbinden(c_.get(), ShmSpeicher::anlegen(groesse), false);
        return segment_ != nullptr;
      }))
    segment_.reset();  // painted over the connection instead
  const bool platz = basis::guarded(false, [&] {
    leinwand_.assign(segment_ ? 0 : groesse, 0);
    return true;
  });
  if (platz) schwarz(segment_ ? segment_->daten() : leinwand_.data(), std::size_t{masse_.w} * masse_.h);
  leer_ = platz;
  return platz;
}

bool Darsteller::malen(VtDecoder* dec, std::int32_t bild_w, std::int32_t bild_h) {
  if (masse_.w == 0 || masse_.h == 0) return true;
  if (!leinwand_bereiten()) return false;
  const std::size_t groesse = std::size_t{masse_.w} * masse_.h * 4;
  const Einpassung e =
      einpassen(static_cast<std::uint32_t>(bild_w), static_cast<std::uint32_t>(bild_h), masse_.w, masse_.h);
  std::uint8_t* pixel = segment_ ? segment_->daten() : leinwand_.data();
  const std::uint32_t zeile = masse_.w * 4;
  const bool ganz = e != gemalt_;
  if (ganz && !leer_) schwarz(pixel, std::size_t{masse_.w} * masse_.h);
  gemalt_ = e;
  leer_ = false;
  // The canvas already shows the picture gezeigt_ in this layout: only the rows changed since are
  // converted, and only they go to the server, unless part of the window was uncovered.
  const std::uint64_t seit = ganz ? 0 : gezeigt_;
  gezeigt_ = 0;
  const std::size_t anfang = std::size_t{e.y} * zeile + std::size_t{e.x} * 4;
  std::int32_t erste = 0, zeilen = 0;
  if (vt_decoder_update_scaled_bgra(dec, pixel + anfang, groesse - anfang, static_cast<std::int32_t>(zeile),
                                    static_cast<std::int32_t>(e.w), static_cast<std::int32_t>(e.h), seit, &erste,
                                    &zeilen) != 1)
    return false;
  gezeigt_ = vt_decoder_last_number(dec);
  const bool alles = ganz || freigelegt_;
  freigelegt_ = false;
  if (!alles && zeilen == 0) return true;
  const Einpassung neu = alles ? Einpassung{0, 0, masse_.w, masse_.h}
                               : Einpassung{e.x, e.y + std::uint32_t(erste), e.w, std::uint32_t(zeilen)};
  return segment_ ? malen_geteilt(neu) : malen_ueber_leitung(Einpassung{0, neu.y, masse_.w, neu.h});
}

bool Darsteller::malen_geteilt(const Einpassung& e) {
  xcb_connection_t* c = c_.get();
  xcb_shm_put_image(c, fenster_, gc_, static_cast<std::uint16_t>(masse_.w), static_cast<std::uint16_t>(masse_.h),
                    static_cast<std::uint16_t>(e.x), static_cast<std::uint16_t>(e.y), static_cast<std::uint16_t>(e.w),
                    static_cast<std::uint16_t>(e.h), static_cast<std::int16_t>(e.x), static_cast<std::int16_t>(e.y),
                    masse_.tiefe, XCB_IMAGE_FORMAT_Z_PIXMAP, 1, segment_->kennung(), 0);
  xcb_flush(c);
  // The server reports when it has read the segment (or an error instead): only then may the next
  // picture overwrite it, and pictures never pile up in front of the server.
  const std::uint8_t fertig = shm_ereignis_ + XCB_SHM_COMPLETION;
  bool gut = true;
  while (Antwort<xcb_generic_event_t> ev{xcb_wait_for_event(c)}) {
    if ((ev->response_type & 0x7f) == fertig &&
        reinterpret_cast<const xcb_shm_completion_event_t*>(ev.get())->shmseg == segment_->kennung())
      return gut && !weg_;
    if (ev->response_type == 0) {
      // The error of the put itself ends the wait: no completion follows it.
      const auto* f = reinterpret_cast<const xcb_generic_error_t*>(ev.get());
      if (f->major_code == xcb_get_extension_data(c, &xcb_shm_id)->major_opcode) return false;
      gut = false;
      continue;
    }
    gut = ereignis(*ev) && gut;
  }
  return false;  // the connection broke
}

bool Darsteller::malen_ueber_leitung(const Einpassung& e) {
  xcb_connection_t* c = c_.get();
  const std::uint32_t zeile = masse_.w * 4;
  // As many rows per request as the server takes.
  const std::size_t hoechstens = std::size_t{xcb_get_maximum_request_length(c)} * 4 - 32;
  const std::uint32_t je = std::max<std::uint32_t>(1, std::uint32_t(std::min<std::size_t>(e.h, hoechstens / zeile)));
  xcb_void_cookie_t letzte{};
  for (std::uint32_t y = e.y; y < e.y + e.h; y += je) {
    const std::uint32_t n = std::min(je, e.y + e.h - y);
    auto* put = y + n < e.y + e.h ? xcb_put_image : xcb_put_image_checked;
    letzte = put(c, XCB_IMAGE_FORMAT_Z_PIXMAP, fenster_, gc_, std::uint16_t(masse_.w), std::uint16_t(n), 0,
                 std::int16_t(y), 0, masse_.tiefe, n * zeile, leinwand_.data() + std::size_t(y) * zeile);
  }
  // Also waits until the server has the picture; errors of the earlier rows come as events.
  Antwort<xcb_generic_error_t> fehler(xcb_request_check(c, letzte));
  bool gut = !fehler;
  while (Antwort<xcb_generic_event_t> ev{xcb_poll_for_event(c)}) gut = ereignis(*ev) && gut;
  return gut && !weg_ && xcb_connection_has_error(c) == 0;
}

}  // namespace shim::disp
