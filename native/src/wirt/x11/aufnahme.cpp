// Screen capture over X11: MIT-SHM grabs of the main monitor's rectangle of the root window on a
// capture thread, scaled to the requested size, keeping only the newest frame. With the DAMAGE
// extension a grab happens only when the monitor's part of the screen changed (or the pointer moved
// there), at most a twentieth above the requested frame rate; without it at that rate. Between
// changes the thread sleeps until an event comes: damage, XInput's raw pointer motion, RandR's
// changes, or a request of the capture's owner. The monitor is looked up again when RandR tells of a change, and the
// monitor and the pointer once a second for what no event tells (monitors set by a client, a
// pointer an application warped).

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/damage.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>
#include <xcb/xinput.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "basis/guard.hpp"
#include "basis/libc.hpp"
#include "bild/baender.hpp"
#include "bild/einzelbild.hpp"
#include "bild/neuestes_bild.hpp"
#include "pixel.h"
#include "verbindung/xcb_raii.hpp"
#include "wirt/backend.hpp"
#include "wirt/x11/aufnahme_vorrat.hpp"
#include "wirt/x11/hauptmonitor.hpp"

namespace {

using namespace std::chrono_literals;

using Connection = shim::xcb_raii::Verbindung;
template <class T>
using Reply = shim::xcb_raii::Antwort<T>;

void report_content_failure(const char* error, unsigned long displays) {
  std::fprintf(stderr, "[sck] getShareableContent fehlgeschlagen: err=%s displays=%lu\n", error, displays);
}

// Whether the server hands out 32-bit little-endian pixels at the root's depth: B, G, R, unused.
bool root_is_bgrx(const xcb_setup_t* setup, const xcb_screen_t* screen) {
  if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) return false;
  for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem > 0; xcb_format_next(&it))
    if (it.data->depth == screen->root_depth) return it.data->bits_per_pixel == 32 && screen->root_depth >= 24;
  return false;
}

// A range of frame rows, end exclusive.
struct Rows {
  int64_t first = 0;
  int64_t last = 0;
};

// The pointer's image (premultiplied ARGB, as XFixes gives it), or null when it has none.
const uint32_t* cursor_pixels(const xcb_xfixes_get_cursor_image_reply_t* cursor) {
  if (cursor == nullptr || cursor->width == 0 || cursor->height == 0) return nullptr;
  const int length = xcb_xfixes_get_cursor_image_cursor_image_length(cursor);
  if (length < 0 || static_cast<size_t>(length) < size_t{cursor->width} * cursor->height) return nullptr;
  return xcb_xfixes_get_cursor_image_cursor_image(cursor);
}

// The rows of a frame (showing a source_w x source_h screen scaled to its size) that the pointer's
// image covers with its hot spot at the pointer's position; empty without an image.
Rows cursor_rows(const xcb_xfixes_get_cursor_image_reply_t* cursor, int32_t pointer_y, const SckFrame* frame,
                 uint32_t source_h) {
  if (cursor_pixels(cursor) == nullptr) return {};
  const int64_t fh = frame->hoehe, sh = source_h, top = int64_t{pointer_y} - cursor->yhot;
  return {std::max<int64_t>(0, top * fh / sh), std::min(fh, ((top + cursor->height) * fh + sh - 1) / sh)};
}

// Draws the pointer's image over such a frame, each frame pixel taking the nearest pointer pixel.
void draw_cursor(const xcb_xfixes_get_cursor_image_reply_t* cursor, int32_t pointer_x, int32_t pointer_y,
                 SckFrame* frame, uint32_t source_w, uint32_t source_h) {
  const uint32_t* image = cursor_pixels(cursor);
  if (image == nullptr) return;
  const int64_t fw = frame->breite, fh = frame->hoehe, sw = source_w, sh = source_h;
  const int64_t left = int64_t{pointer_x} - cursor->xhot, top = int64_t{pointer_y} - cursor->yhot;
  // The frame pixels whose centres fall on the pointer image.
  const int64_t x0 = std::max<int64_t>(0, left * fw / sw),
                x1 = std::min(fw, ((left + cursor->width) * fw + sw - 1) / sw);
  const auto [y0, y1] = cursor_rows(cursor, pointer_y, frame, source_h);
  for (int64_t y = y0; y < y1; ++y) {
    const int64_t cy = y * sh / fh - top;
    if (cy < 0 || cy >= cursor->height) continue;
    uint8_t* row = frame->pixel.data() + static_cast<size_t>(y) * frame->schritt;
    for (int64_t x = x0; x < x1; ++x) {
      const int64_t cx = x * sw / fw - left;
      if (cx < 0 || cx >= cursor->width) continue;
      const uint32_t argb = image[cy * cursor->width + cx];
      const uint32_t alpha = argb >> 24;
      if (alpha == 0) continue;
      uint8_t* p = row + x * 4;
      for (int c = 0; c < 3; ++c) {
        const uint32_t over = (argb >> (8 * c)) & 0xff;
        p[c] = static_cast<uint8_t>(std::min<uint32_t>(255, over + (p[c] * (255 - alpha) + 127) / 255));
      }
    }
  }
}

// Asks for XInput's raw pointer motion of every master device on root, which comes there whatever
// window the pointer is over (a warp makes none): XInput's major opcode, 0 without XInput 2.
uint8_t select_raw_motion(xcb_connection_t* c, xcb_window_t root) {
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_input_id);
  if (ext == nullptr || !ext->present) return 0;
  Reply<xcb_input_xi_query_version_reply_t> version(
      xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 1), nullptr));
  if (!version || version->major_version < 2) return 0;
  struct {
    xcb_input_event_mask_t head;
    uint32_t bits;
  } mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, XCB_INPUT_XI_EVENT_MASK_RAW_MOTION};
  xcb_input_xi_select_events(c, root, 1, &mask.head);
  return ext->major_opcode;
}

// Each capture's id for its frames: what a consumer keeps from one capture's frames says nothing
// about another's.
std::atomic<uint64_t> next_capture_id{1};

}  // namespace

struct SckCapture {
  Connection conn;
  xcb_window_t root = 0;
  uint16_t source_w = 0;
  uint16_t source_h = 0;
  std::unique_ptr<shim::ShmSegment> shm;  // memory kept by the process between captures
  bool cursor = false;                    // whether the server can tell the pointer's image
  uint8_t xfixes_event = 0;
  Reply<xcb_xfixes_get_cursor_image_reply_t> cursor_image;  // fetched again when its shape changes
  bool cursor_changed = true;
  int32_t pointer_x = -1, pointer_y = -1;
  // XInput's major opcode when raw pointer motion is selected on root (0: the pointer is looked at
  // once a frame period instead), and whether such motion came since the last look.
  uint8_t xinput_opcode = 0;
  bool pointer_told = false;
  // Motion away from the monitor is looked at no more often than the frame rate.
  std::chrono::steady_clock::time_point next_pointer_look{};
  xcb_damage_damage_t damage = 0;  // 0: no DAMAGE extension, grabs at the frame rate
  uint8_t damage_event = 0;
  xcb_xfixes_region_t damaged = 0;  // what changed since the last grab; 0: unknown, all changed
  // The frames' bookkeeping of what changed (SckFrame): this capture's id, the grabs that
  // succeeded, and per band of the frame the last grab that changed it.
  uint64_t id = next_capture_id.fetch_add(1);
  uint64_t grabs = 0;
  std::vector<uint64_t> band_grab;
  Rows cursor_was;  // the pointer's rows in the last frame
  std::chrono::nanoseconds period{};
  // The least time from one grab to the next. With DAMAGE a twentieth under the period: a source
  // drawing at the very frame rate would otherwise be held at whatever lag behind it the first grabs
  // happened to take (two clocks at one rate keep their offset, up to a whole period); the shorter
  // spacing takes that lag away within a third of a second.
  std::chrono::nanoseconds spacing{};
  std::shared_ptr<Einzelbildvorrat> pool = std::make_shared<Einzelbildvorrat>();
  // The monitor: where on the root window the grabs are taken (source_w x source_h from there).
  const xcb_screen_t* screen = nullptr;
  int16_t source_x = 0, source_y = 0;
  uint8_t randr_event = 0;  // 0: no RandR, the whole screen stays the source
  bool monitor_due = false;
  std::chrono::steady_clock::time_point next_look{};  // of the monitor and the pointer, once a second
  bool all_changed = false;                           // the next grab marks every row
  xcb_xfixes_region_t fresh = 0;                      // scratch region for the damage taken between grabs

  std::mutex lock;  // guards latest, started, start_ok, stopping, woken, the source and the size asked for
  std::condition_variable wake;
  std::condition_variable new_frame;
  shim::NeuestesBild latest;
  bool started = false;
  bool start_ok = false;
  bool stopping = false;
  bool woken = false;  // sck_wake came: the current or next sck_wait_frame returns at once
  uint32_t source_changes = 0;
  int32_t shown_x = 0, shown_y = 0, shown_w = 0, shown_h = 0;  // the source as sck_source_rect tells it
  int32_t wanted_w = 0, wanted_h = 0;                          // frame size asked for by sck_set_frame_size
  bool grab_now = false;
  // Written by the owner's requests (stop, a new frame size): ends the capture thread's wait for
  // the X server's events.
  basis::Deskriptor request_fd;
  std::thread thread;
  // The capture of another back-end (wirt/backend.hpp) when the session is not X11: it alone then
  // captures, and the entry points hand every call to it.
  std::unique_ptr<shim::wirt::Aufnahme> anderer_wirt;

  // Marks the frame rows [first, last) as changed by grab n.
  void mark(int64_t first, int64_t last, uint64_t n) {
    first = std::max<int64_t>(0, first);
    last = std::min<int64_t>(last, static_cast<int64_t>(band_grab.size()) * shim::kBandZeilen);
    for (int64_t b = first / shim::kBandZeilen; b * shim::kBandZeilen < last; ++b)
      band_grab[static_cast<size_t>(b)] = n;
  }

  // Marks the frame rows that the screen's changed rectangles reach after scaling to the frame,
  // with a row more on each side for the scaler's taps.
  void mark_damage(const xcb_xfixes_fetch_region_reply_t* region, uint64_t n) {
    const auto frame_h = static_cast<uint32_t>(pool->hoehe);
    uint32_t left = 0, top = 0, fw = 0, fh = 0;
    px_fit(source_w, source_h, static_cast<uint32_t>(pool->breite), frame_h, &left, &top, &fw, &fh);
    const bool same = fh == source_h;
    const xcb_rectangle_t* r = xcb_xfixes_fetch_region_rectangles(region);
    for (int i = 0, k = xcb_xfixes_fetch_region_rectangles_length(region); i < k; ++i) {
      if (!on_monitor(r[i])) continue;
      const int64_t y0 = std::max<int64_t>(0, r[i].y - source_y),
                    y1 = std::min<int64_t>(source_h, int64_t{r[i].y} + r[i].height - source_y);
      if (same)
        mark(y0, y1, n);
      else
        mark(top + y0 * fh / source_h - 1, top + (y1 * fh + source_h - 1) / source_h + 1, n);
    }
  }

  // The monitor's rows [first, last) the damaged rectangles reach, empty when none does.
  Rows damage_rows(const xcb_xfixes_fetch_region_reply_t* region) const {
    Rows zeilen{source_h, 0};
    const xcb_rectangle_t* r = xcb_xfixes_fetch_region_rectangles(region);
    for (int i = 0, k = xcb_xfixes_fetch_region_rectangles_length(region); i < k; ++i) {
      if (!on_monitor(r[i])) continue;
      zeilen.first = std::min<int64_t>(zeilen.first, std::max<int64_t>(0, r[i].y - source_y));
      zeilen.last =
          std::max<int64_t>(zeilen.last, std::min<int64_t>(source_h, int64_t{r[i].y} + r[i].height - source_y));
    }
    return zeilen.last > zeilen.first ? zeilen : Rows{};
  }

  // Whether a rectangle of the root window reaches into the monitor.
  bool on_monitor(const xcb_rectangle_t& r) const {
    return r.x < source_x + source_w && r.x + r.width > source_x && r.y < source_y + source_h &&
           r.y + r.height > source_y;
  }

  // Whether the pointer's image, with its hot spot at (x, y) of the root window, reaches into the
  // monitor; without an image a margin as large as pointers come stands in for it.
  bool pointer_on_monitor(int32_t x, int32_t y) const {
    const auto* c = cursor_image.get();
    const int32_t w = c != nullptr ? c->width : 64, h = c != nullptr ? c->height : 64;
    const int32_t left = x - (c != nullptr ? c->xhot : 32), top = y - (c != nullptr ? c->yhot : 32);
    return left < source_x + source_w && left + w > source_x && top < source_y + source_h && top + h > source_y;
  }

  // Takes the screen's damage since the last look into `damaged`; true when some of it lies on the
  // monitor (or where it lies cannot be told).
  bool take_damage() {
    if (damaged == 0) {
      xcb_damage_subtract(conn.get(), damage, XCB_NONE, XCB_NONE);
      return true;
    }
    xcb_damage_subtract(conn.get(), damage, XCB_NONE, fresh);
    xcb_xfixes_union_region(conn.get(), damaged, fresh, damaged);
    Reply<xcb_xfixes_fetch_region_reply_t> region(
        xcb_xfixes_fetch_region_reply(conn.get(), xcb_xfixes_fetch_region(conn.get(), fresh), nullptr));
    if (!region) return true;
    const xcb_rectangle_t* r = xcb_xfixes_fetch_region_rectangles(region.get());
    const int k = xcb_xfixes_fetch_region_rectangles_length(region.get());
    return std::any_of(r, r + k, [&](const xcb_rectangle_t& x) { return on_monitor(x); });
  }

  // Looks the monitor up again; true when it changed. A new size needs a new shared-memory segment;
  // when that cannot be had the capture keeps the old rectangle and tries again at the next look.
  bool update_monitor() {
    monitor_due = false;
    next_look = std::chrono::steady_clock::now() + 1s;
    auto m = shim::hauptmonitor(conn.get(), screen);
    if (!m || (m->x == source_x && m->y == source_y && m->w == source_w && m->h == source_h)) return false;
    if (m->w != source_w || m->h != source_h) {
      auto segment = shim::ShmSegment::anbinden(conn.get(), shim::x11::speicher_nehmen(size_t{m->w} * m->h * 4), true);
      if (!segment) return false;
      shm = std::move(segment);
    }
    source_x = m->x, source_y = m->y, source_w = m->w, source_h = m->h;
    all_changed = true;
    {
      std::lock_guard guard(lock);
      shown_x = source_x, shown_y = source_y, shown_w = source_w, shown_h = source_h;
      ++source_changes;
    }
    return true;
  }

  // Brings a pooled frame, which shows an earlier grab of this capture (or nothing), up to the
  // screen in shared memory: only the bands changed since.
  void fill(SckFrame* frame) {
    const auto w = static_cast<uint32_t>(frame->breite), h = static_cast<uint32_t>(frame->hoehe);
    const auto stride = static_cast<uint32_t>(frame->schritt);
    // The fourth byte of an X pixel is padding, not alpha: the scalers write it as opaque. A copy at
    // the same size is memory-bound and runs fastest on this thread alone; scaling spreads its rows.
    const bool same = w == source_w && h == source_h;
    auto update = [&](uint32_t y0, uint32_t y1) {
      if (same)
        px_scale_bgra(shm->daten() + size_t{y0} * w * 4, w, y1 - y0, w * 4, frame->pixel.data() + size_t{y0} * stride,
                      w, y1 - y0, stride, 1);
      else
        px_scale_bgra_fast(shm->daten(), source_w, source_h, uint32_t{source_w} * 4, frame->pixel.data(), w, h, stride,
                           y0, y1, px_thread_count());
    };
    if (frame->aufnahme_kennung != id)
      update(0, h);
    else
      shim::geaenderte_laeufe(band_grab.data(), band_grab.size(), shim::kBandZeilen, frame->griff_nr, 0, h, update);
  }

  // One grab into a pooled frame; the frame becomes the newest when the server answered.
  bool grab() {
    if (damage == 0) drain_events();
    if (monitor_look_due()) update_monitor();
    resize_if_asked();
    const uint64_t n = grabs + 1;
    if (band_grab.empty()) band_grab.assign(shim::band_anzahl(pool->hoehe), 0);
    // Whatever changes from here on is news for the next grab. What changed before is marked for
    // this one, and stays marked when it fails.
    const bool fetch = damage != 0 && damaged != 0;
    xcb_xfixes_fetch_region_cookie_t region{};
    if (fetch) {
      xcb_damage_subtract(conn.get(), damage, XCB_NONE, fresh);
      xcb_xfixes_union_region(conn.get(), damaged, fresh, damaged);
      region = xcb_xfixes_fetch_region(conn.get(), damaged);
      xcb_xfixes_set_region(conn.get(), damaged, 0, nullptr);
    } else if (damage != 0) {
      xcb_damage_subtract(conn.get(), damage, XCB_NONE, XCB_NONE);
    }
    const bool alles = !fetch || n == 1 || all_changed;
    if (alles) mark(0, pool->hoehe, n);
    all_changed = false;
    if (cursor && cursor_changed) {
      cursor_image.reset(
          xcb_xfixes_get_cursor_image_reply(conn.get(), xcb_xfixes_get_cursor_image(conn.get()), nullptr));
      cursor_changed = false;
    }
    // The segment keeps the last grab: only the rows the damage names come again (the server copies
    // a whole 4K screen in milliseconds), the whole monitor when the damage is unknown.
    Rows zeilen{0, alles ? source_h : 0};
    if (fetch) {
      Reply<xcb_xfixes_fetch_region_reply_t> changed(xcb_xfixes_fetch_region_reply(conn.get(), region, nullptr));
      if (changed) {
        mark_damage(changed.get(), n);
        if (!alles) zeilen = damage_rows(changed.get());
      } else {
        mark(0, pool->hoehe, n);
        zeilen = {0, source_h};
      }
    }
    const uint64_t taken = px_capture_clock_ns();
    // The pointer's place rides along with the grab: its answer comes before the grab's, no extra
    // round trip.
    const auto pointer = cursor ? xcb_query_pointer(conn.get(), root) : xcb_query_pointer_cookie_t{};
    const bool holen = zeilen.last > zeilen.first;
    xcb_shm_get_image_cookie_t cookie{};
    if (holen)
      cookie = xcb_shm_get_image(conn.get(), root, source_x, static_cast<int16_t>(source_y + zeilen.first), source_w,
                                 static_cast<uint16_t>(zeilen.last - zeilen.first), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP,
                                 shm->kennung(), static_cast<uint32_t>(zeilen.first * source_w * 4));
    if (cursor) {
      Reply<xcb_query_pointer_reply_t> p(xcb_query_pointer_reply(conn.get(), pointer, nullptr));
      if (p) pointer_x = p->root_x, pointer_y = p->root_y;
    }
    if (holen) {
      Reply<xcb_shm_get_image_reply_t> reply(xcb_shm_get_image_reply(conn.get(), cookie, nullptr));
      if (!reply) {
        all_changed = true;  // the segment may hold part of a grab
        return false;
      }
    }
    SckFrame* frame = pool->nehmen(pool);
    if (frame == nullptr) return false;
    frame->aufnahme_ns = taken;
    // The pointer is drawn over the frame, not the screen: where it was and where it is count as
    // changed.
    const Rows pointer_rows = cursor ? cursor_rows(cursor_image.get(), pointer_y - source_y, frame, source_h) : Rows{};
    mark(cursor_was.first, cursor_was.last, n);
    mark(pointer_rows.first, pointer_rows.last, n);
    cursor_was = pointer_rows;
    fill(frame);
    if (cursor) draw_cursor(cursor_image.get(), pointer_x - source_x, pointer_y - source_y, frame, source_w, source_h);
    grabs = n;
    frame->aufnahme_kennung = id;
    frame->griff_nr = n;
    frame->band_griffe = band_grab;
    shim::SckFrameGriff previous;
    {
      std::lock_guard guard(lock);
      previous = latest.ablegen(frame);
    }
    new_frame.notify_all();
    previous.reset();
    return true;
  }

  bool stop_requested() {
    std::lock_guard guard(lock);
    return stopping;
  }

  bool grab_asked() {
    std::lock_guard guard(lock);
    return grab_now;
  }

  bool monitor_look_due() const {
    return randr_event != 0 && (monitor_due || std::chrono::steady_clock::now() >= next_look);
  }

  // Ends a wait of the capture thread for the X server's events: the owner asked for something.
  void request() {
    const uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(request_fd.get(), &one, sizeof one);
  }

  // Takes a frame size asked for since the last grab: the frames from here on come from a fresh
  // pool, as a capture of their own for consumers that keep what they made of earlier frames.
  void resize_if_asked() {
    int32_t w = 0, h = 0;
    {
      std::lock_guard guard(lock);
      w = wanted_w, h = wanted_h;
      grab_now = false;
    }
    if (w <= 0 || h <= 0 || (w == pool->breite && h == pool->hoehe)) return;
    pool->schliessen();
    pool = std::make_shared<Einzelbildvorrat>();
    pool->breite = w;
    pool->hoehe = h;
    id = next_capture_id.fetch_add(1);
    band_grab.clear();
    cursor_was = {};
    all_changed = true;
  }

  // Takes the queued events into account; true when one of them tells of a change on the monitor.
  // Pointer motion and monitor changes are noted for a look. It returns with no event left in the
  // connection's queue: what the damage's round trip queued is taken too.
  bool drain_events() {
    bool changed = false;
    for (bool damage_told = true; damage_told;) {
      damage_told = false;
      while (Reply<xcb_generic_event_t> event{xcb_poll_for_event(conn.get())}) {
        const uint8_t type = event->response_type & 0x7f;
        if (damage_event != 0 && type == damage_event + XCB_DAMAGE_NOTIFY) damage_told = true;
        if (cursor && type == xfixes_event + XCB_XFIXES_CURSOR_NOTIFY) {
          cursor_changed = true;
          changed = changed || pointer_on_monitor(pointer_x, pointer_y);
        }
        if (xinput_opcode != 0 && type == XCB_GE_GENERIC) {
          const auto* ge = reinterpret_cast<const xcb_ge_generic_event_t*>(event.get());
          if (ge->extension == xinput_opcode && ge->event_type == XCB_INPUT_RAW_MOTION) pointer_told = true;
        }
        if (shim::ist_monitor_ereignis(randr_event, event.get())) monitor_due = true;
      }
      if (damage_told && take_damage()) changed = true;
    }
    return changed;
  }

  // Whether the pointer moved since the last look, on or off the monitor: it changes the picture
  // without damage.
  bool pointer_moved() {
    if (!cursor) return false;
    Reply<xcb_query_pointer_reply_t> p(
        xcb_query_pointer_reply(conn.get(), xcb_query_pointer(conn.get(), root), nullptr));
    if (!p || (p->root_x == pointer_x && p->root_y == pointer_y)) return false;
    const bool seen = pointer_on_monitor(pointer_x, pointer_y) || pointer_on_monitor(p->root_x, p->root_y);
    pointer_x = p->root_x, pointer_y = p->root_y;
    return seen;
  }

  // Waits until the screen changed or a grab was asked for; false when the capture is to stop or
  // the connection broke. It sleeps until the X server or the owner tells something, at the latest
  // until the look of once a second; without XInput's motion the pointer is looked at once per
  // frame period.
  bool wait_for_change() {
    using Clock = std::chrono::steady_clock;
    for (;;) {
      if (stop_requested() || xcb_connection_has_error(conn.get()) != 0) return false;
      if (grab_asked()) return true;
      const auto now = Clock::now();
      const bool periodic = now >= next_look;
      if (periodic) next_look = now + 1s;
      if ((monitor_due || (periodic && randr_event != 0)) && update_monitor()) return true;
      if ((pointer_told && now >= next_pointer_look) || periodic || xinput_opcode == 0) {
        pointer_told = false;
        next_pointer_look = now + period;
        if (pointer_moved()) return true;
      }
      // Last, as the looks' round trips may have queued events: none is left behind for the poll.
      if (drain_events()) return true;
      if (monitor_due) continue;
      // Motion told before its look is due: until then only the owner's requests wake the thread,
      // not each event of a pointer moving beside the monitor.
      const bool held = pointer_told;
      if (held && Clock::now() >= next_pointer_look) continue;
      auto until = held ? next_pointer_look : next_look;
      if (xinput_opcode == 0 && cursor) until = std::min(until, Clock::now() + period);
      const auto ms = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
      pollfd p[2] = {{held ? -1 : xcb_get_file_descriptor(conn.get()), POLLIN, 0}, {request_fd.get(), POLLIN, 0}};
      if (poll(p, 2, static_cast<int>(std::clamp<int64_t>(ms, 1, 1000))) > 0 && (p[1].revents & POLLIN) != 0) {
        uint64_t count = 0;
        [[maybe_unused]] const auto taken = ::read(request_fd.get(), &count, sizeof count);
      }
    }
  }

  void run() {
    pthread_setname_np(pthread_self(), "x11-aufnahme");  // for per-thread figures (bench/stille.sh)
    auto next = std::chrono::steady_clock::now();
    bool first = true;
    std::unique_lock guard(lock, std::defer_lock);
    for (;;) {
      const bool ok = basis::guarded(false, [&] { return grab(); });
      guard.lock();
      if (first) {
        started = true;
        start_ok = ok;
        wake.notify_all();
        first = false;
        if (!ok) return;
      }
      next += spacing;
      const auto now = std::chrono::steady_clock::now();
      if (next < now) next = now;  // a late grab does not start a burst of catch-up grabs
      wake.wait_until(guard, next, [&] { return stopping; });
      if (stopping) return;
      guard.unlock();
      if (damage != 0 && !basis::guarded(false, [&] { return wait_for_change(); })) return;
    }
  }

  void stop() {
    if (thread.joinable()) {
      {
        std::lock_guard guard(lock);
        stopping = true;
      }
      wake.notify_all();
      request();
      thread.join();
    }
    shim::SckFrameGriff frame;
    {
      std::lock_guard guard(lock);
      frame = latest.leeren();
    }
    frame.reset();
    // The segment and the spare frames serve the process's next capture.
    shim::x11::zurueckgeben(shm ? shm->speicher() : nullptr, pool->schliessen());
  }
};

namespace {

SckCapture* start_capture(int32_t w, int32_t h, int32_t fps, int32_t* out_err) {
  auto fail = [out_err](int32_t code) -> SckCapture* {
    if (out_err) *out_err = code;
    return nullptr;
  };
  if (w <= 0 || h <= 0 || fps <= 0) return fail(SCK_ERR_OUTPUT);
  auto capture = std::make_unique<SckCapture>();
  int screen_number = 0;
  capture->conn.reset(xcb_connect(nullptr, &screen_number));
  if (const int error = xcb_connection_has_error(capture->conn.get()); error != 0) {
    const std::string text = "X-Server nicht erreichbar (xcb-Fehler " + std::to_string(error) + ")";
    report_content_failure(text.c_str(), 0);
    return fail(SCK_ERR_CONTENT);
  }
  const xcb_setup_t* setup = xcb_get_setup(capture->conn.get());
  auto screens = xcb_setup_roots_iterator(setup);
  const unsigned long displays = static_cast<unsigned long>(screens.rem);
  for (int i = 0; i < screen_number && screens.rem > 0; ++i) xcb_screen_next(&screens);
  if (screens.rem <= 0) {
    report_content_failure("(keiner)", displays);
    return fail(SCK_ERR_NO_DISPLAY);
  }
  const xcb_screen_t* screen = screens.data;
  capture->root = screen->root;
  capture->screen = screen;
  capture->randr_event = shim::monitore_beobachten(capture->conn.get(), screen->root);
  const auto monitor = shim::hauptmonitor(capture->conn.get(), screen);
  if (!monitor) {
    report_content_failure("X-Server antwortet nicht", displays);
    return fail(SCK_ERR_CONTENT);
  }
  capture->source_x = capture->shown_x = monitor->x;
  capture->source_y = capture->shown_y = monitor->y;
  capture->source_w = monitor->w, capture->shown_w = monitor->w;
  capture->source_h = monitor->h, capture->shown_h = monitor->h;
  capture->next_look = std::chrono::steady_clock::now() + 1s;

  Reply<xcb_shm_query_version_reply_t> shm_version(
      xcb_shm_query_version_reply(capture->conn.get(), xcb_shm_query_version(capture->conn.get()), nullptr));
  if (!shm_version || !root_is_bgrx(setup, screen)) return fail(SCK_ERR_OUTPUT);
  capture->shm = shim::ShmSegment::anbinden(
      capture->conn.get(), shim::x11::speicher_nehmen(size_t{capture->source_w} * capture->source_h * 4), true);
  if (!capture->shm) return fail(SCK_ERR_OUTPUT);

  Reply<xcb_xfixes_query_version_reply_t> xfixes(xcb_xfixes_query_version_reply(
      capture->conn.get(),
      xcb_xfixes_query_version(capture->conn.get(), XCB_XFIXES_MAJOR_VERSION, XCB_XFIXES_MINOR_VERSION), nullptr));
  capture->cursor = xfixes && xfixes->major_version >= 1;
  xcb_connection_t* conn = capture->conn.get();
  if (capture->cursor) {
    // The pointer's shape is fetched again only when it changes.
    capture->xfixes_event = xcb_get_extension_data(conn, &xcb_xfixes_id)->first_event;
    xcb_xfixes_select_cursor_input(conn, capture->root, XCB_XFIXES_CURSOR_NOTIFY_MASK_DISPLAY_CURSOR);
    // Its place only when it moved.
    capture->xinput_opcode = select_raw_motion(conn, capture->root);
  }
  const xcb_query_extension_reply_t* damage = xcb_get_extension_data(conn, &xcb_damage_id);
  Reply<xcb_damage_query_version_reply_t> damage_version(
      damage != nullptr && damage->present
          ? xcb_damage_query_version_reply(
                conn, xcb_damage_query_version(conn, XCB_DAMAGE_MAJOR_VERSION, XCB_DAMAGE_MINOR_VERSION), nullptr)
          : nullptr);
  if (damage_version) {
    // One event whenever the screen goes from unchanged to changed; each grab resets it.
    capture->damage = xcb_generate_id(conn);
    capture->damage_event = damage->first_event;
    xcb_damage_create(conn, capture->damage, capture->root, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
    // Where it changed comes as a region, fetched with each grab.
    if (xfixes && xfixes->major_version >= 2) {
      capture->damaged = xcb_generate_id(conn);
      xcb_xfixes_create_region(conn, capture->damaged, 0, nullptr);
      capture->fresh = xcb_generate_id(conn);
      xcb_xfixes_create_region(conn, capture->fresh, 0, nullptr);
    }
  }
  capture->request_fd.reset(basis::FdNummer(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)));
  if (!capture->request_fd) return fail(SCK_ERR_OUTPUT);
  capture->pool->breite = w;
  capture->pool->hoehe = h;
  capture->pool->uebernehmen(shim::x11::bilder_nehmen(w, h), capture->pool);
  capture->period = std::chrono::nanoseconds(1'000'000'000 / fps);
  capture->spacing = capture->damage != 0 ? capture->period * 20 / 21 : capture->period;
  capture->thread = std::thread([c = capture.get()] { c->run(); });
  bool ok = false;
  {
    std::unique_lock guard(capture->lock);
    capture->wake.wait_for(guard, 10s, [&] { return capture->started; });
    ok = capture->started && capture->start_ok;
  }
  if (!ok) {
    capture->stop();
    return fail(SCK_ERR_START);
  }
  return capture.release();
}

}  // namespace

struct SckPreparation {
  std::unique_ptr<shim::wirt::Vorbereitung> wirt;
};

namespace {

// The handle of a capture of another back-end, started by `starten`; null when that failed.
template <class Starten>
SckCapture* anderer_wirt(Starten starten) {
  return basis::guarded(static_cast<SckCapture*>(nullptr), [&] {
    auto anders = starten();
    if (!anders) return static_cast<SckCapture*>(nullptr);
    auto capture = std::make_unique<SckCapture>();
    capture->anderer_wirt = std::move(anders);
    return capture.release();
  });
}

}  // namespace

extern "C" {

SckPreparation* sck_prepare(void) {
  return basis::guarded(static_cast<SckPreparation*>(nullptr), [] {
    auto wirt = shim::wirt::vorbereiten();
    return wirt ? std::make_unique<SckPreparation>(SckPreparation{std::move(wirt)}).release() : nullptr;
  });
}

SckCapture* sck_start_prepared(SckPreparation* preparation, int32_t w, int32_t h, int32_t fps, int32_t* out_err) {
  if (preparation == nullptr) return sck_start(w, h, fps, out_err);
  if (out_err) *out_err = 0;
  std::unique_ptr<SckPreparation> owned(preparation);
  return anderer_wirt([&] { return owned->wirt->starten(w, h, fps, out_err); });
}

void sck_preparation_free(SckPreparation* preparation) { std::unique_ptr<SckPreparation> owned(preparation); }

int64_t sck_reserve(int32_t w, int32_t h) {
  if (shim::wirt::art() != shim::wirt::Art::X11) return 0;
  return basis::guarded(int64_t{0}, [&] { return static_cast<int64_t>(shim::x11::vorhalten(w, h)); });
}

SckCapture* sck_start(int32_t w, int32_t h, int32_t fps, int32_t* out_err) {
  if (out_err) *out_err = 0;
  if (shim::wirt::art() != shim::wirt::Art::X11)
    return anderer_wirt([&] { return shim::wirt::aufnahme_starten(w, h, fps, out_err); });
  SckCapture* capture =
      basis::guarded(static_cast<SckCapture*>(nullptr), [&] { return start_capture(w, h, fps, out_err); });
  if (capture == nullptr && out_err && *out_err == 0) *out_err = SCK_ERR_OUTPUT;
  return capture;
}

SckFrame* sck_acquire_latest(SckCapture* capture) {
  if (capture == nullptr) return nullptr;
  if (capture->anderer_wirt) return capture->anderer_wirt->neuestes();
  std::lock_guard guard(capture->lock);
  return capture->latest.nehmen();
}

int32_t sck_wait_frame(SckCapture* capture, uint64_t seen, int32_t timeout_ms) {
  if (capture == nullptr) return 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(0, timeout_ms));
  std::unique_lock guard(capture->lock);
  if (capture->anderer_wirt) {
    guard.unlock();
    return capture->anderer_wirt->warten(seen, timeout_ms) ? 1 : 0;
  }
  capture->new_frame.wait_until(guard, end, [&] { return capture->latest.anzahl() > seen || capture->woken; });
  if (capture->latest.anzahl() > seen) return 1;
  capture->woken = false;
  return 0;
}

void sck_wake(SckCapture* capture) {
  if (capture == nullptr) return;
  if (capture->anderer_wirt) return capture->anderer_wirt->wecken();
  {
    std::lock_guard guard(capture->lock);
    capture->woken = true;
  }
  capture->new_frame.notify_all();
}

uint64_t sck_frames_delivered(SckCapture* capture) {
  if (capture == nullptr) return 0;
  if (capture->anderer_wirt) return capture->anderer_wirt->geliefert();
  std::lock_guard guard(capture->lock);
  return capture->latest.anzahl();
}

uint32_t sck_source_rect(SckCapture* capture, int32_t* x, int32_t* y, int32_t* w, int32_t* h) {
  if (capture == nullptr) return 0;
  if (capture->anderer_wirt) return capture->anderer_wirt->quelle(x, y, w, h);
  std::lock_guard guard(capture->lock);
  if (x) *x = capture->shown_x;
  if (y) *y = capture->shown_y;
  if (w) *w = capture->shown_w;
  if (h) *h = capture->shown_h;
  return capture->source_changes;
}

int32_t sck_capture_ended(SckCapture* capture) {
  return capture != nullptr && capture->anderer_wirt && capture->anderer_wirt->beendet() ? 1 : 0;
}

void sck_set_frame_size(SckCapture* capture, int32_t w, int32_t h) {
  if (capture == nullptr || w <= 0 || h <= 0) return;
  if (capture->anderer_wirt) return capture->anderer_wirt->bildgroesse(w, h);
  {
    std::lock_guard guard(capture->lock);
    capture->wanted_w = w;
    capture->wanted_h = h;
    capture->grab_now = true;
  }
  capture->wake.notify_all();
  capture->request();
}

void sck_stop(SckCapture* capture) {
  if (capture == nullptr) return;
  std::unique_ptr<SckCapture> owned(capture);
  owned->stop();
}

}  // extern "C"
