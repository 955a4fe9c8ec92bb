// The X11 back-end's capture (a wirt::Aufnahme): MIT-SHM grabs of the main monitor's rectangle of
// the root window on a capture thread, scaled to the requested size, keeping only the newest frame. At the monitor's
// size the server grabs straight into the frame handed out next (its pixels in shared memory),
// only the rows changed since the grab that frame showed. With the DAMAGE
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
#include "wirt/x11/backend.hpp"
#include "wirt/x11/hauptmonitor.hpp"

namespace {

using namespace std::chrono_literals;

using shim::xcb_raii::Antwort;
using shim::xcb_raii::Verbindung;

void inhalt_fehlt_melden(const char* fehler, unsigned long anzeigen) {
  std::fprintf(stderr, "[sck] getShareableContent fehlgeschlagen: err=%s displays=%lu\n", fehler, anzeigen);
}

// A range of frame rows, end exclusive.
struct Zeilen {
  int64_t erste = 0;
  int64_t letzte = 0;
};

// The pointer's image (premultiplied ARGB, as XFixes gives it), or null when it has none.
const uint32_t* zeigerbild_pixel(const xcb_xfixes_get_cursor_image_reply_t* zeigerbild) {
  if (zeigerbild == nullptr || zeigerbild->width == 0 || zeigerbild->height == 0) return nullptr;
  const int length = xcb_xfixes_get_cursor_image_cursor_image_length(zeigerbild);
  if (length < 0 || static_cast<size_t>(length) < size_t{zeigerbild->width} * zeigerbild->height) return nullptr;
  return xcb_xfixes_get_cursor_image_cursor_image(zeigerbild);
}

// The rows of a frame (showing a quelle_w x quelle_h screen scaled to its size) that the pointer's
// image covers with its hot spot at the pointer's position; empty without an image.
Zeilen zeiger_zeilen(const xcb_xfixes_get_cursor_image_reply_t* zeigerbild, int32_t zeiger_y, const SckFrame* bild,
                     uint32_t quelle_h) {
  if (zeigerbild_pixel(zeigerbild) == nullptr) return {};
  const int64_t fh = bild->hoehe, sh = quelle_h, oben = int64_t{zeiger_y} - zeigerbild->yhot;
  return {std::max<int64_t>(0, oben * fh / sh), std::min(fh, ((oben + zeigerbild->height) * fh + sh - 1) / sh)};
}

// Draws the pointer's image over such a frame, each frame pixel taking the nearest pointer pixel.
void zeiger_malen(const xcb_xfixes_get_cursor_image_reply_t* zeigerbild, int32_t zeiger_x, int32_t zeiger_y,
                  SckFrame* bild, uint32_t quelle_w, uint32_t quelle_h) {
  const uint32_t* punkte = zeigerbild_pixel(zeigerbild);
  if (punkte == nullptr) return;
  const int64_t fw = bild->breite, fh = bild->hoehe, sw = quelle_w, sh = quelle_h;
  const int64_t links = int64_t{zeiger_x} - zeigerbild->xhot, oben = int64_t{zeiger_y} - zeigerbild->yhot;
  // The frame pixels whose centres fall on the pointer image.
  const int64_t x0 = std::max<int64_t>(0, links * fw / sw),
                x1 = std::min(fw, ((links + zeigerbild->width) * fw + sw - 1) / sw);
  const auto [y0, y1] = zeiger_zeilen(zeigerbild, zeiger_y, bild, quelle_h);
  for (int64_t y = y0; y < y1; ++y) {
    const int64_t cy = y * sh / fh - oben;
    if (cy < 0 || cy >= zeigerbild->height) continue;
    uint8_t* zeile = bild->daten() + static_cast<size_t>(y) * bild->schritt;
    for (int64_t x = x0; x < x1; ++x) {
      const int64_t cx = x * sw / fw - links;
      if (cx < 0 || cx >= zeigerbild->width) continue;
      const uint32_t argb = punkte[cy * zeigerbild->width + cx];
      const uint32_t alpha = argb >> 24;
      if (alpha == 0) continue;
      uint8_t* p = zeile + x * 4;
      for (int c = 0; c < 3; ++c) {
        const uint32_t farbe = (argb >> (8 * c)) & 0xff;
        p[c] = static_cast<uint8_t>(std::min<uint32_t>(255, farbe + (p[c] * (255 - alpha) + 127) / 255));
      }
    }
  }
}

// Asks for XInput's raw pointer motion of every master device on root, which comes there whatever
// window the pointer is over (a warp makes none): XInput's major opcode, 0 without XInput 2.
uint8_t rohe_bewegung_abonnieren(xcb_connection_t* c, xcb_window_t root) {
  const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_input_id);
  if (ext == nullptr || !ext->present) return 0;
  Antwort<xcb_input_xi_query_version_reply_t> version(
      xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 1), nullptr));
  if (!version || version->major_version < 2) return 0;
  struct {
    xcb_input_event_mask_t kopf;
    uint32_t bits;
  } maske{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, XCB_INPUT_XI_EVENT_MASK_RAW_MOTION};
  xcb_input_xi_select_events(c, root, 1, &maske.kopf);
  return ext->major_opcode;
}

// Each capture's id for its frames: what a consumer keeps from one capture's frames says nothing
// about another's.
std::atomic<uint64_t> naechste_kennung{1};

// One running capture: its connection, its thread and what they share.
struct Aufnahmelauf {
  Verbindung verbindung;
  xcb_window_t root = 0;
  uint16_t quelle_w = 0;
  uint16_t quelle_h = 0;
  // The segment scaled frames are made from, of the monitor's size, its memory kept by the process
  // between captures; none while the frames are of the monitor's size: the server grabs straight
  // into them. shm_aktuell: it holds the screen as of the last grab, which came into it.
  std::unique_ptr<shim::ShmSegment> shm;
  bool shm_aktuell = false;
  // The frames' shared memory attached to this connection, each for as long as a frame has it:
  // detached before the connection closes, so that a frame kept after the capture never has the
  // server write into it.
  std::vector<std::unique_ptr<shim::ShmSegment>> bild_segmente;
  std::vector<xcb_shm_get_image_cookie_t> bild_anfragen;
  bool zeigerbild_da = false;  // whether the server can tell the pointer's image
  uint8_t xfixes_erstes = 0;
  Antwort<xcb_xfixes_get_cursor_image_reply_t> zeigerbild;  // fetched again when its shape changes
  bool zeigerbild_veraltet = true;
  int32_t zeiger_x = -1, zeiger_y = -1;
  // XInput's major opcode when raw pointer motion is selected on root (0: the pointer is looked at
  // once a frame period instead), and whether such motion came since the last look.
  uint8_t xinput_opcode = 0;
  bool bewegung_gemeldet = false;
  // Motion away from the monitor is looked at no more often than the frame rate.
  std::chrono::steady_clock::time_point naechster_zeigerblick{};
  xcb_damage_damage_t damage = 0;  // 0: no DAMAGE extension, grabs at the frame rate
  uint8_t damage_erstes = 0;
  xcb_xfixes_region_t region_geaendert = 0;  // what changed since the last grab; 0: unknown, all changed
  // The frames' bookkeeping of what changed (SckFrame): this capture's kennung, the grabs that
  // succeeded, and per band of the frame the last grab that changed it.
  uint64_t kennung = naechste_kennung.fetch_add(1);
  uint64_t aufnahmen_gelungen = 0;
  std::vector<uint64_t> band_aufnahme;
  Zeilen zeiger_vorher;  // the pointer's rows in the last frame
  std::chrono::nanoseconds periode{};
  // The least time from one grab to the next. With DAMAGE a twentieth under the period: a source
  // drawing at the very frame rate would otherwise be held at whatever lag behind it the first grabs
  // happened to take (two clocks at one rate keep their offset, up to a whole period); the shorter
  // spacing takes that lag away within a third of a second.
  std::chrono::nanoseconds abstand{};
  std::shared_ptr<Einzelbildvorrat> pool = std::make_shared<Einzelbildvorrat>();
  // The monitor: where on the root window the grabs are taken (quelle_w x quelle_h from there).
  const xcb_screen_t* bildschirm = nullptr;
  int16_t quelle_x = 0, quelle_y = 0;
  uint8_t randr_erstes = 0;  // 0: no RandR, the whole screen stays the source
  bool monitor_faellig = false;
  std::chrono::steady_clock::time_point naechster_blick{};  // of the monitor and the pointer, once a second
  bool alles_geaendert = false;                             // the next grab marks every row
  xcb_xfixes_region_t region_frisch = 0;                    // scratch region for the damage taken between grabs

  std::mutex sperre;  // guards neuestes, gestartet, start_gelungen, endet, geweckt, the source and the size asked for
  std::condition_variable wecker;
  std::condition_variable neues_bild;
  shim::NeuestesBild neuestes;
  bool gestartet = false;
  bool start_gelungen = false;
  bool endet = false;
  bool geweckt = false;  // sck_wake came: the current or next sck_wait_frame returns at once
  uint32_t quellwechsel = 0;
  int32_t gezeigt_x = 0, gezeigt_y = 0, gezeigt_w = 0, gezeigt_h = 0;  // the source as sck_source_rect tells it
  int32_t gewuenscht_w = 0, gewuenscht_h = 0;                          // frame size asked for by sck_set_frame_size
  bool sofort = false;
  // Written by the owner's requests (stop, a new frame size): ends the capture thread's wait for
  // the X server's events.
  basis::Deskriptor anfrage_fd;
  std::thread faden;

  // Marks the frame rows [erste, letzte) as changed by grab n.
  void markieren(int64_t erste, int64_t letzte, uint64_t n) {
    erste = std::max<int64_t>(0, erste);
    letzte = std::min<int64_t>(letzte, static_cast<int64_t>(band_aufnahme.size()) * shim::kBandZeilen);
    for (int64_t b = erste / shim::kBandZeilen; b * shim::kBandZeilen < letzte; ++b)
      band_aufnahme[static_cast<size_t>(b)] = n;
  }

  // Marks the frame rows that the screen's changed rectangles reach after scaling to the frame,
  // with a row more on each side for the scaler's taps.
  void aenderung_markieren(const xcb_xfixes_fetch_region_reply_t* region, uint64_t n) {
    const auto bild_h = static_cast<uint32_t>(pool->hoehe);
    uint32_t links = 0, oben = 0, fw = 0, fh = 0;
    px_fit(quelle_w, quelle_h, static_cast<uint32_t>(pool->breite), bild_h, &links, &oben, &fw, &fh);
    const bool gleich = fh == quelle_h;
    const xcb_rectangle_t* r = xcb_xfixes_fetch_region_rectangles(region);
    for (int i = 0, k = xcb_xfixes_fetch_region_rectangles_length(region); i < k; ++i) {
      if (!auf_monitor(r[i])) continue;
      const int64_t y0 = std::max<int64_t>(0, r[i].y - quelle_y),
                    y1 = std::min<int64_t>(quelle_h, int64_t{r[i].y} + r[i].height - quelle_y);
      if (gleich)
        markieren(y0, y1, n);
      else
        markieren(oben + y0 * fh / quelle_h - 1, oben + (y1 * fh + quelle_h - 1) / quelle_h + 1, n);
    }
  }

  // The monitor's rows [erste, letzte) the damaged rectangles reach, empty when none does.
  Zeilen aenderung_zeilen(const xcb_xfixes_fetch_region_reply_t* region) const {
    Zeilen zeilen{quelle_h, 0};
    const xcb_rectangle_t* r = xcb_xfixes_fetch_region_rectangles(region);
    for (int i = 0, k = xcb_xfixes_fetch_region_rectangles_length(region); i < k; ++i) {
      if (!auf_monitor(r[i])) continue;
      zeilen.erste = std::min<int64_t>(zeilen.erste, std::max<int64_t>(0, r[i].y - quelle_y));
      zeilen.letzte =
          std::max<int64_t>(zeilen.letzte, std::min<int64_t>(quelle_h, int64_t{r[i].y} + r[i].height - quelle_y));
    }
    return zeilen.letzte > zeilen.erste ? zeilen : Zeilen{};
  }

  // Whether a rectangle of the root window reaches into the monitor.
  bool auf_monitor(const xcb_rectangle_t& r) const {
    return r.x < quelle_x + quelle_w && r.x + r.width > quelle_x && r.y < quelle_y + quelle_h &&
           r.y + r.height > quelle_y;
  }

  // Whether the pointer's image, with its hot spot at (x, y) of the root window, reaches into the
  // monitor; without an image a margin as large as pointers come stands in for it.
  bool zeiger_auf_monitor(int32_t x, int32_t y) const {
    const auto* c = zeigerbild.get();
    const int32_t w = c != nullptr ? c->width : 64, h = c != nullptr ? c->height : 64;
    const int32_t links = x - (c != nullptr ? c->xhot : 32), oben = y - (c != nullptr ? c->yhot : 32);
    return links < quelle_x + quelle_w && links + w > quelle_x && oben < quelle_y + quelle_h && oben + h > quelle_y;
  }

  // Takes the screen's damage since the last look into `region_geaendert`; true when some of it lies on the
  // monitor (or where it lies cannot be told).
  bool aenderung_nehmen() {
    if (region_geaendert == 0) {
      xcb_damage_subtract(verbindung.get(), damage, XCB_NONE, XCB_NONE);
      return true;
    }
    xcb_damage_subtract(verbindung.get(), damage, XCB_NONE, region_frisch);
    xcb_xfixes_union_region(verbindung.get(), region_geaendert, region_frisch, region_geaendert);
    Antwort<xcb_xfixes_fetch_region_reply_t> region(xcb_xfixes_fetch_region_reply(
        verbindung.get(), xcb_xfixes_fetch_region(verbindung.get(), region_frisch), nullptr));
    if (!region) return true;
    const xcb_rectangle_t* r = xcb_xfixes_fetch_region_rectangles(region.get());
    const int k = xcb_xfixes_fetch_region_rectangles_length(region.get());
    return std::any_of(r, r + k, [&](const xcb_rectangle_t& x) { return auf_monitor(x); });
  }

  // Looks the monitor up again; true when it changed. A new size needs a new shared-memory segment;
  // when that cannot be had the capture keeps the old rectangle and tries again at the next look.
  bool monitor_auffrischen() {
    monitor_faellig = false;
    naechster_blick = std::chrono::steady_clock::now() + 1s;
    auto m = shim::hauptmonitor(verbindung.get(), bildschirm);
    if (!m || (m->x == quelle_x && m->y == quelle_y && m->w == quelle_w && m->h == quelle_h)) return false;
    if (m->w != quelle_w || m->h != quelle_h) {
      if (!segment_bereit(m->w, m->h, false)) return false;
    }
    quelle_x = m->x, quelle_y = m->y, quelle_w = m->w, quelle_h = m->h;
    alles_geaendert = true;
    {
      std::lock_guard g(sperre);
      gezeigt_x = quelle_x, gezeigt_y = quelle_y, gezeigt_w = quelle_w, gezeigt_h = quelle_h;
      ++quellwechsel;
    }
    return true;
  }

  // Whether the capture's segment is there for a monitor of w x h: kept, made, or not needed as the
  // frames have that size (unless `auch_gleich`: a frame without shared memory). A new one holds
  // nothing yet.
  bool segment_bereit(uint16_t w, uint16_t h, bool auch_gleich) {
    const size_t bytes = size_t{w} * h * 4;
    const bool gebraucht = auch_gleich || w != pool->breite || h != pool->hoehe;
    if (gebraucht && shm && shm->groesse() == bytes) return true;
    shm.reset();
    shm_aktuell = false;
    if (!gebraucht) return true;
    shm = shim::ShmSegment::anbinden(verbindung.get(), shim::x11::speicher_nehmen(bytes), true);
    return shm != nullptr;
  }

  // The frame's own shared memory as attached to this connection, attached at its first grab; 0
  // when it has none (the capture's segment takes the grab) or the server refused it. Attachments
  // of frames that are gone are detached here.
  xcb_shm_seg_t eigenes_segment(const SckFrame* bild) {
    // Only the attachment holds the memory of a frame that was freed.
    std::erase_if(bild_segmente, [](const auto& s) { return s->speicher().use_count() == 1; });
    if (!bild->geteilt() || bild->breite != quelle_w || bild->hoehe != quelle_h) return 0;
    for (const auto& s : bild_segmente)
      if (s->speicher() == bild->geteilte_pixel()) return s->kennung();
    auto segment = shim::ShmSegment::anbinden(verbindung.get(), bild->geteilte_pixel(), true);
    if (!segment) return 0;
    bild_segmente.push_back(std::move(segment));
    return bild_segmente.back()->kennung();
  }

  // Asks for the monitor's rows [erste, letzte) into an attached segment at `versatz`.
  void holen(xcb_shm_seg_t segment, int64_t erste, int64_t letzte, size_t versatz) {
    bild_anfragen.push_back(xcb_shm_get_image(verbindung.get(), root, quelle_x, static_cast<int16_t>(quelle_y + erste),
                                              quelle_w, static_cast<uint16_t>(letzte - erste), ~0u,
                                              XCB_IMAGE_FORMAT_Z_PIXMAP, segment, static_cast<uint32_t>(versatz)));
  }

  // Brings a pooled frame, which shows an earlier grab of this capture (or nothing), up to the
  // screen in the capture's segment: only the bands changed since.
  void fuellen(SckFrame* bild) {
    const auto w = static_cast<uint32_t>(bild->breite), h = static_cast<uint32_t>(bild->hoehe);
    const auto schritt = static_cast<uint32_t>(bild->schritt);
    // The fourth byte of an X pixel is padding, not alpha: the scalers write it as opaque. A copy at
    // the same size is memory-bound and runs fastest on this thread alone; scaling spreads its rows.
    const bool gleich = w == quelle_w && h == quelle_h;
    auto auffrischen = [&](uint32_t y0, uint32_t y1) {
      if (gleich)
        px_scale_bgra(shm->daten() + size_t{y0} * w * 4, w, y1 - y0, w * 4, bild->daten() + size_t{y0} * schritt, w,
                      y1 - y0, schritt, 1);
      else
        px_scale_bgra_fast(shm->daten(), quelle_w, quelle_h, uint32_t{quelle_w} * 4, bild->daten(), w, h, schritt, y0,
                           y1, px_thread_count());
    };
    if (bild->aufnahme_kennung != kennung)
      auffrischen(0, h);
    else
      shim::geaenderte_laeufe(band_aufnahme.data(), band_aufnahme.size(), shim::kBandZeilen, bild->griff_nr, 0, h,
                              auffrischen);
  }

  // One grab into a pooled frame; the frame becomes the newest when the server answered.
  bool aufnehmen() {
    if (damage == 0) ereignisse_nehmen();
    if (monitorblick_faellig()) monitor_auffrischen();
    groesse_uebernehmen();
    const uint64_t n = aufnahmen_gelungen + 1;
    if (band_aufnahme.empty()) band_aufnahme.assign(shim::band_anzahl(pool->hoehe), 0);
    // Whatever changes from here on is news for the next grab. What changed before is marked for
    // this one, and stays marked when it fails.
    const bool region_holen = damage != 0 && region_geaendert != 0;
    xcb_xfixes_fetch_region_cookie_t region{};
    if (region_holen) {
      xcb_damage_subtract(verbindung.get(), damage, XCB_NONE, region_frisch);
      xcb_xfixes_union_region(verbindung.get(), region_geaendert, region_frisch, region_geaendert);
      region = xcb_xfixes_fetch_region(verbindung.get(), region_geaendert);
      xcb_xfixes_set_region(verbindung.get(), region_geaendert, 0, nullptr);
    } else if (damage != 0) {
      xcb_damage_subtract(verbindung.get(), damage, XCB_NONE, XCB_NONE);
    }
    const bool alles = !region_holen || n == 1 || alles_geaendert;
    if (alles) markieren(0, pool->hoehe, n);
    alles_geaendert = false;
    if (zeigerbild_da && zeigerbild_veraltet) {
      zeigerbild.reset(
          xcb_xfixes_get_cursor_image_reply(verbindung.get(), xcb_xfixes_get_cursor_image(verbindung.get()), nullptr));
      zeigerbild_veraltet = false;
    }
    // The segment keeps the last grab: only the rows the damage names come again (the server copies
    // a whole 4K screen in milliseconds), the whole monitor when the damage is unknown.
    Zeilen zeilen{0, alles ? quelle_h : 0};
    if (region_holen) {
      Antwort<xcb_xfixes_fetch_region_reply_t> geaendert(
          xcb_xfixes_fetch_region_reply(verbindung.get(), region, nullptr));
      if (geaendert) {
        aenderung_markieren(geaendert.get(), n);
        if (!alles) zeilen = aenderung_zeilen(geaendert.get());
      } else {
        markieren(0, pool->hoehe, n);
        zeilen = {0, quelle_h};
      }
    }
    // The pointer is drawn over the frame, not the screen: where it was and where it is count as
    // changed. Where it was in the frame taken now is among the rows grabbed again below.
    markieren(zeiger_vorher.erste, zeiger_vorher.letzte, n);
    shim::SckFrameGriff bild(pool->nehmen(pool));
    if (!bild) return false;
    // At the monitor's size the server writes into the frame itself: the bands changed since the
    // grab it shows, the whole monitor for a frame new to this capture. Else into the segment.
    const xcb_shm_seg_t eigenes = eigenes_segment(bild.get());
    if (eigenes == 0) {
      if (!segment_bereit(quelle_w, quelle_h, true)) return false;
      if (!shm_aktuell) zeilen = {0, quelle_h};
    }
    const uint64_t zeitpunkt = px_capture_clock_ns();
    // The pointer's place rides along with the grab: its answer comes before the grab's, no extra
    // round trip.
    const auto zeiger_anfrage =
        zeigerbild_da ? xcb_query_pointer(verbindung.get(), root) : xcb_query_pointer_cookie_t{};
    bild_anfragen.clear();
    if (eigenes != 0) {
      const auto schritt = static_cast<size_t>(bild->schritt);
      auto lauf = [&](uint32_t y0, uint32_t y1) { holen(eigenes, y0, y1, y0 * schritt); };
      if (bild->aufnahme_kennung != kennung)
        lauf(0, quelle_h);
      else
        shim::geaenderte_laeufe(band_aufnahme.data(), band_aufnahme.size(), shim::kBandZeilen, bild->griff_nr, 0,
                                quelle_h, lauf);
    } else if (zeilen.letzte > zeilen.erste) {
      holen(shm->kennung(), zeilen.erste, zeilen.letzte, static_cast<size_t>(zeilen.erste) * quelle_w * 4);
    }
    if (zeigerbild_da) {
      Antwort<xcb_query_pointer_reply_t> p(xcb_query_pointer_reply(verbindung.get(), zeiger_anfrage, nullptr));
      if (p) zeiger_x = p->root_x, zeiger_y = p->root_y;
    }
    bool gelungen = true;
    for (const auto anfrage : bild_anfragen) {
      Antwort<xcb_shm_get_image_reply_t> antwort(xcb_shm_get_image_reply(verbindung.get(), anfrage, nullptr));
      gelungen = gelungen && antwort;
    }
    // A grab only half done: the frame or the segment is grabbed whole the next time.
    if (eigenes != 0 && !gelungen) bild->aufnahme_kennung = 0;
    shm_aktuell = eigenes == 0 && gelungen;
    if (!gelungen) return false;
    bild->aufnahme_ns = zeitpunkt;
    const Zeilen zeiger_jetzt =
        zeigerbild_da ? zeiger_zeilen(zeigerbild.get(), zeiger_y - quelle_y, bild.get(), quelle_h) : Zeilen{};
    markieren(zeiger_jetzt.erste, zeiger_jetzt.letzte, n);
    zeiger_vorher = zeiger_jetzt;
    if (eigenes != 0)
      bild->deckend.store(false, std::memory_order_relaxed);  // the server's padding in the fourth byte
    else
      fuellen(bild.get());
    if (zeigerbild_da)
      zeiger_malen(zeigerbild.get(), zeiger_x - quelle_x, zeiger_y - quelle_y, bild.get(), quelle_w, quelle_h);
    aufnahmen_gelungen = n;
    bild->aufnahme_kennung = kennung;
    bild->griff_nr = n;
    bild->band_griffe = band_aufnahme;
    shim::SckFrameGriff vorher;
    {
      std::lock_guard g(sperre);
      vorher = neuestes.ablegen(bild.release());
    }
    neues_bild.notify_all();
    vorher.reset();
    return true;
  }

  bool ende_verlangt() {
    std::lock_guard g(sperre);
    return endet;
  }

  bool sofort_verlangt() {
    std::lock_guard g(sperre);
    return sofort;
  }

  bool monitorblick_faellig() const {
    return randr_erstes != 0 && (monitor_faellig || std::chrono::steady_clock::now() >= naechster_blick);
  }

  // Ends a wait of the capture thread for the X server's events: the owner asked for something.
  void anstossen() {
    const uint64_t eins = 1;
    [[maybe_unused]] const auto geschrieben = ::write(anfrage_fd.get(), &eins, sizeof eins);
  }

  // Takes a frame size asked for since the last grab: the frames from here on come from a fresh
  // pool, as a capture of their own for consumers that keep what they made of earlier frames.
  void groesse_uebernehmen() {
    int32_t w = 0, h = 0;
    {
      std::lock_guard g(sperre);
      w = gewuenscht_w, h = gewuenscht_h;
      sofort = false;
    }
    if (w <= 0 || h <= 0 || (w == pool->breite && h == pool->hoehe)) return;
    pool->schliessen();
    pool = std::make_shared<Einzelbildvorrat>();
    pool->breite = w;
    pool->hoehe = h;
    pool->geteilt = w == quelle_w && h == quelle_h;
    segment_bereit(quelle_w, quelle_h, false);  // when it fails, the first grab into the segment tries again
    kennung = naechste_kennung.fetch_add(1);
    band_aufnahme.clear();
    zeiger_vorher = {};
    alles_geaendert = true;
  }

  // Takes the queued events into account; true when one of them tells of a change on the monitor.
  // Pointer motion and monitor changes are noted for a look. It returns with no event left in the
  // connection's queue: what the damage's round trip queued is taken too.
  bool ereignisse_nehmen() {
    bool geaendert = false;
    for (bool damage_gemeldet = true; damage_gemeldet;) {
      damage_gemeldet = false;
      while (Antwort<xcb_generic_event_t> ereignis{xcb_poll_for_event(verbindung.get())}) {
        const uint8_t art = ereignis->response_type & 0x7f;
        if (damage_erstes != 0 && art == damage_erstes + XCB_DAMAGE_NOTIFY) damage_gemeldet = true;
        if (zeigerbild_da && art == xfixes_erstes + XCB_XFIXES_CURSOR_NOTIFY) {
          zeigerbild_veraltet = true;
          geaendert = geaendert || zeiger_auf_monitor(zeiger_x, zeiger_y);
        }
        if (xinput_opcode != 0 && art == XCB_GE_GENERIC) {
          const auto* ge = reinterpret_cast<const xcb_ge_generic_event_t*>(ereignis.get());
          if (ge->extension == xinput_opcode && ge->event_type == XCB_INPUT_RAW_MOTION) bewegung_gemeldet = true;
        }
        if (shim::ist_monitor_ereignis(randr_erstes, ereignis.get())) monitor_faellig = true;
      }
      if (damage_gemeldet && aenderung_nehmen()) geaendert = true;
    }
    return geaendert;
  }

  // Whether the pointer moved since the last look, on or off the monitor: it changes the picture
  // without damage.
  bool zeiger_bewegt() {
    if (!zeigerbild_da) return false;
    Antwort<xcb_query_pointer_reply_t> p(
        xcb_query_pointer_reply(verbindung.get(), xcb_query_pointer(verbindung.get(), root), nullptr));
    if (!p || (p->root_x == zeiger_x && p->root_y == zeiger_y)) return false;
    const bool sichtbar = zeiger_auf_monitor(zeiger_x, zeiger_y) || zeiger_auf_monitor(p->root_x, p->root_y);
    zeiger_x = p->root_x, zeiger_y = p->root_y;
    return sichtbar;
  }

  // Waits until the screen changed or a grab was asked for; false when the capture is to stop or
  // the connection broke. It sleeps until the X server or the owner tells something, at the latest
  // until the look of once a second; without XInput's motion the pointer is looked at once per
  // frame period.
  bool auf_aenderung_warten() {
    using Uhr = std::chrono::steady_clock;
    for (;;) {
      if (ende_verlangt() || xcb_connection_has_error(verbindung.get()) != 0) return false;
      if (sofort_verlangt()) return true;
      const auto jetzt = Uhr::now();
      const bool regelmaessig = jetzt >= naechster_blick;
      if (regelmaessig) naechster_blick = jetzt + 1s;
      if ((monitor_faellig || (regelmaessig && randr_erstes != 0)) && monitor_auffrischen()) return true;
      if ((bewegung_gemeldet && jetzt >= naechster_zeigerblick) || regelmaessig || xinput_opcode == 0) {
        bewegung_gemeldet = false;
        naechster_zeigerblick = jetzt + periode;
        if (zeiger_bewegt()) return true;
      }
      // Last, as the looks' round trips may have queued events: none is left behind for the poll.
      if (ereignisse_nehmen()) return true;
      if (monitor_faellig) continue;
      // Motion told before its look is due: until then only the owner's requests wake the thread,
      // not each event of a pointer moving beside the monitor.
      const bool gehalten = bewegung_gemeldet;
      if (gehalten && Uhr::now() >= naechster_zeigerblick) continue;
      auto bis = gehalten ? naechster_zeigerblick : naechster_blick;
      if (xinput_opcode == 0 && zeigerbild_da) bis = std::min(bis, Uhr::now() + periode);
      const auto ms = std::chrono::ceil<std::chrono::milliseconds>(bis - Uhr::now()).count();
      pollfd p[2] = {{gehalten ? -1 : xcb_get_file_descriptor(verbindung.get()), POLLIN, 0},
                     {anfrage_fd.get(), POLLIN, 0}};
      if (poll(p, 2, static_cast<int>(std::clamp<int64_t>(ms, 1, 1000))) > 0 && (p[1].revents & POLLIN) != 0) {
        uint64_t zahl = 0;
        [[maybe_unused]] const auto gelesen = ::read(anfrage_fd.get(), &zahl, sizeof zahl);
      }
    }
  }

  void laufen() {
    pthread_setname_np(pthread_self(), "x11-aufnahme");  // for per-thread figures (bench/stille.sh)
    auto naechste = std::chrono::steady_clock::now();
    bool erstes_mal = true;
    std::unique_lock g(sperre, std::defer_lock);
    for (;;) {
      const bool ok = basis::guarded(false, [&] { return aufnehmen(); });
      g.lock();
      if (erstes_mal) {
        gestartet = true;
        start_gelungen = ok;
        wecker.notify_all();
        erstes_mal = false;
        if (!ok) return;
      }
      naechste += abstand;
      const auto jetzt = std::chrono::steady_clock::now();
      if (naechste < jetzt) naechste = jetzt;  // a late grab does not start a burst of catch-up grabs
      wecker.wait_until(g, naechste, [&] { return endet; });
      if (endet) return;
      g.unlock();
      if (damage != 0 && !basis::guarded(false, [&] { return auf_aenderung_warten(); })) return;
    }
  }

  void beenden() {
    if (faden.joinable()) {
      {
        std::lock_guard g(sperre);
        endet = true;
      }
      wecker.notify_all();
      anstossen();
      faden.join();
    }
    shim::SckFrameGriff bild;
    {
      std::lock_guard g(sperre);
      bild = neuestes.leeren();
    }
    bild.reset();
    // The segment and the spare frames serve the process's next capture.
    shim::x11::zurueckgeben(shm ? shm->speicher() : nullptr, pool->schliessen());
  }
};

std::unique_ptr<Aufnahmelauf> x11_starten(int32_t w, int32_t h, int32_t fps, int32_t* out_err) {
  auto scheitern = [out_err](int32_t code) -> std::unique_ptr<Aufnahmelauf> {
    if (out_err) *out_err = code;
    return nullptr;
  };
  if (w <= 0 || h <= 0 || fps <= 0) return scheitern(SCK_ERR_OUTPUT);
  auto aufnahme = std::make_unique<Aufnahmelauf>();
  int bildschirm_nr = 0;
  // A waiting host's connection made ahead, its segment attached: taken over as it is.
  auto vorbereitet = shim::x11::vorbereitet_nehmen();
  const bool auf_vorbereitung = vorbereitet.has_value();
  if (vorbereitet) {
    aufnahme->verbindung = std::move(vorbereitet->verbindung);
    bildschirm_nr = vorbereitet->bildschirm_nr;
  } else {
    aufnahme->verbindung.reset(xcb_connect(nullptr, &bildschirm_nr));
  }
  // The segment goes before the connection it is attached to, also when the start fails; so do the
  // frames' attachments, which the server has mapped already.
  std::unique_ptr<shim::ShmSegment> segment = vorbereitet ? std::move(vorbereitet->segment) : nullptr;
  if (vorbereitet) aufnahme->bild_segmente = std::move(vorbereitet->bild_segmente);
  vorbereitet.reset();
  if (const int fehler = xcb_connection_has_error(aufnahme->verbindung.get()); fehler != 0) {
    const std::string text = "X-Server nicht erreichbar (xcb-Fehler " + std::to_string(fehler) + ")";
    inhalt_fehlt_melden(text.c_str(), 0);
    return scheitern(SCK_ERR_CONTENT);
  }
  const xcb_setup_t* setup = xcb_get_setup(aufnahme->verbindung.get());
  auto bildschirme = xcb_setup_roots_iterator(setup);
  const unsigned long anzeigen = static_cast<unsigned long>(bildschirme.rem);
  for (int i = 0; i < bildschirm_nr && bildschirme.rem > 0; ++i) xcb_screen_next(&bildschirme);
  if (bildschirme.rem <= 0) {
    inhalt_fehlt_melden("(keiner)", anzeigen);
    return scheitern(SCK_ERR_NO_DISPLAY);
  }
  const xcb_screen_t* bildschirm = bildschirme.data;
  aufnahme->root = bildschirm->root;
  aufnahme->bildschirm = bildschirm;
  aufnahme->randr_erstes = shim::monitore_beobachten(aufnahme->verbindung.get(), bildschirm->root);
  const auto monitor = shim::hauptmonitor(aufnahme->verbindung.get(), bildschirm);
  if (!monitor) {
    inhalt_fehlt_melden("X-Server antwortet nicht", anzeigen);
    return scheitern(SCK_ERR_CONTENT);
  }
  aufnahme->quelle_x = aufnahme->gezeigt_x = monitor->x;
  aufnahme->quelle_y = aufnahme->gezeigt_y = monitor->y;
  aufnahme->quelle_w = monitor->w, aufnahme->gezeigt_w = monitor->w;
  aufnahme->quelle_h = monitor->h, aufnahme->gezeigt_h = monitor->h;
  aufnahme->naechster_blick = std::chrono::steady_clock::now() + 1s;

  Antwort<xcb_shm_query_version_reply_t> shm_version(xcb_shm_query_version_reply(
      aufnahme->verbindung.get(), xcb_shm_query_version(aufnahme->verbindung.get()), nullptr));
  if (!shm_version || !shim::x11::root_ist_bgrx(setup, bildschirm)) return scheitern(SCK_ERR_OUTPUT);
  aufnahme->shm = std::move(segment);  // kept by segment_bereit only for frames scaled from the monitor

  Antwort<xcb_xfixes_query_version_reply_t> xfixes(xcb_xfixes_query_version_reply(
      aufnahme->verbindung.get(),
      xcb_xfixes_query_version(aufnahme->verbindung.get(), XCB_XFIXES_MAJOR_VERSION, XCB_XFIXES_MINOR_VERSION),
      nullptr));
  aufnahme->zeigerbild_da = xfixes && xfixes->major_version >= 1;
  xcb_connection_t* c = aufnahme->verbindung.get();
  if (aufnahme->zeigerbild_da) {
    // The pointer's shape is fetched again only when it changes.
    aufnahme->xfixes_erstes = xcb_get_extension_data(c, &xcb_xfixes_id)->first_event;
    xcb_xfixes_select_cursor_input(c, aufnahme->root, XCB_XFIXES_CURSOR_NOTIFY_MASK_DISPLAY_CURSOR);
    // Its place only when it moved.
    aufnahme->xinput_opcode = rohe_bewegung_abonnieren(c, aufnahme->root);
  }
  const xcb_query_extension_reply_t* damage_ext = xcb_get_extension_data(c, &xcb_damage_id);
  Antwort<xcb_damage_query_version_reply_t> damage_version(
      damage_ext != nullptr && damage_ext->present
          ? xcb_damage_query_version_reply(
                c, xcb_damage_query_version(c, XCB_DAMAGE_MAJOR_VERSION, XCB_DAMAGE_MINOR_VERSION), nullptr)
          : nullptr);
  if (damage_version) {
    // One event whenever the screen goes from unchanged to changed; each grab resets it.
    aufnahme->damage = xcb_generate_id(c);
    aufnahme->damage_erstes = damage_ext->first_event;
    xcb_damage_create(c, aufnahme->damage, aufnahme->root, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
    // Where it changed comes as a region, fetched with each grab.
    if (xfixes && xfixes->major_version >= 2) {
      aufnahme->region_geaendert = xcb_generate_id(c);
      xcb_xfixes_create_region(c, aufnahme->region_geaendert, 0, nullptr);
      aufnahme->region_frisch = xcb_generate_id(c);
      xcb_xfixes_create_region(c, aufnahme->region_frisch, 0, nullptr);
    }
  }
  aufnahme->anfrage_fd.reset(basis::FdNummer(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)));
  if (!aufnahme->anfrage_fd) return scheitern(SCK_ERR_OUTPUT);
  aufnahme->pool->breite = w;
  aufnahme->pool->hoehe = h;
  aufnahme->pool->geteilt = w == aufnahme->quelle_w && h == aufnahme->quelle_h;
  if (!aufnahme->segment_bereit(aufnahme->quelle_w, aufnahme->quelle_h, false)) return scheitern(SCK_ERR_OUTPUT);
  aufnahme->pool->uebernehmen(shim::x11::bilder_nehmen(w, h), aufnahme->pool);
  aufnahme->periode = std::chrono::nanoseconds(1'000'000'000 / fps);
  aufnahme->abstand = aufnahme->damage != 0 ? aufnahme->periode * 20 / 21 : aufnahme->periode;
  aufnahme->faden = std::thread([a = aufnahme.get()] { a->laufen(); });
  bool ok = false;
  {
    std::unique_lock g(aufnahme->sperre);
    aufnahme->wecker.wait_for(g, 10s, [&] { return aufnahme->gestartet; });
    ok = aufnahme->gestartet && aufnahme->start_gelungen;
  }
  if (!ok) {
    aufnahme->beenden();
    return scheitern(SCK_ERR_START);
  }
  std::fprintf(stderr, "[sck] x11: Aufnahme gestartet vorbereitet=%s\n", auf_vorbereitung ? "ja" : "nein");
  return aufnahme;
}

// The running capture behind the interface; stopping it hands its memory back to the reserve.
class X11Aufnahme final : public shim::wirt::Aufnahme {
 public:
  explicit X11Aufnahme(std::unique_ptr<Aufnahmelauf> lauf) : lauf_(std::move(lauf)) {}
  ~X11Aufnahme() override { lauf_->beenden(); }
  X11Aufnahme(const X11Aufnahme&) = delete;
  X11Aufnahme& operator=(const X11Aufnahme&) = delete;

  SckFrame* neuestes() override {
    std::lock_guard g(lauf_->sperre);
    return lauf_->neuestes.nehmen();
  }

  uint64_t geliefert() override {
    std::lock_guard g(lauf_->sperre);
    return lauf_->neuestes.anzahl();
  }

  bool warten(uint64_t gesehen, int32_t ms) override {
    auto& a = *lauf_;
    const auto ende = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(0, ms));
    std::unique_lock g(a.sperre);
    a.neues_bild.wait_until(g, ende, [&] { return a.neuestes.anzahl() > gesehen || a.geweckt; });
    if (a.neuestes.anzahl() > gesehen) return true;
    a.geweckt = false;
    return false;
  }

  void wecken() override {
    {
      std::lock_guard g(lauf_->sperre);
      lauf_->geweckt = true;
    }
    lauf_->neues_bild.notify_all();
  }

  uint32_t quelle(int32_t* x, int32_t* y, int32_t* w, int32_t* h) override {
    std::lock_guard g(lauf_->sperre);
    if (x) *x = lauf_->gezeigt_x;
    if (y) *y = lauf_->gezeigt_y;
    if (w) *w = lauf_->gezeigt_w;
    if (h) *h = lauf_->gezeigt_h;
    return lauf_->quellwechsel;
  }

  void bildgroesse(int32_t w, int32_t h) override {
    {
      std::lock_guard g(lauf_->sperre);
      lauf_->gewuenscht_w = w;
      lauf_->gewuenscht_h = h;
      lauf_->sofort = true;
    }
    lauf_->wecker.notify_all();
    lauf_->anstossen();
  }

 private:
  std::unique_ptr<Aufnahmelauf> lauf_;
};

}  // namespace

namespace shim::x11 {

std::unique_ptr<wirt::Aufnahme> aufnahme_starten(int32_t w, int32_t h, int32_t fps, int32_t* fehler) {
  auto lauf = basis::guarded(std::unique_ptr<Aufnahmelauf>(), [&] { return x11_starten(w, h, fps, fehler); });
  if (!lauf) {
    if (fehler && *fehler == 0) *fehler = SCK_ERR_OUTPUT;
    return nullptr;
  }
  return std::make_unique<X11Aufnahme>(std::move(lauf));
}

}  // namespace shim::x11
