#include "wirt/x11/aufnahme_vorrat.hpp"

#include <xcb/damage.h>
#include <xcb/randr.h>
#include <xcb/shm.h>
#include <xcb/xfixes.h>
#include <xcb/xinput.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <string>
#include <utility>

#include "wirt/x11/hauptmonitor.hpp"

namespace shim::x11 {

namespace {

// Frames kept: the first grab takes one, the next one while the consumer may still hold the first.
constexpr std::size_t kBilder = 2;

struct Vorrat {
  std::mutex bau;  // held while vorhalten makes what is kept, taken before `sperre`
  std::mutex sperre;
  std::shared_ptr<ShmSpeicher> speicher;
  std::vector<std::unique_ptr<SckFrame>> bilder;
  // Made ahead; its segment holds `speicher`. The server it is to, as DISPLAY named it then.
  std::optional<Vorbereitet> vorbereitet;
  std::string anzeige;
};

Vorrat& vorrat() {
  static Vorrat v;
  return v;
}

std::string anzeige_jetzt() {
  const char* d = std::getenv("DISPLAY");
  return d != nullptr ? d : "";
}

std::size_t bytes_von(const std::vector<std::unique_ptr<SckFrame>>& bilder) {
  std::size_t n = 0;
  for (const auto& b : bilder) n += b->groesse();
  return n;
}

std::size_t bytes_gehalten(const Vorrat& v) { return (v.speicher ? v.speicher->groesse() : 0) + bytes_von(v.bilder); }

// Whether the server still answers on the connection: one round trip, as a server that went away
// (or was replaced under the same name) is noticed only at the connection's next read.
bool steht(xcb_connection_t* c) {
  const xcb_raii::Antwort<xcb_get_input_focus_reply_t> antwort(
      xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  return antwort && xcb_connection_has_error(c) == 0;
}

// Takes the kept connection with its segment, when it still stands and is to the server DISPLAY
// names; one that does not is closed and its memory stays kept. Called with `bau` held.
std::optional<Vorbereitet> vorbereitet_aus(Vorrat& v) {
  std::optional<Vorbereitet> vb;
  std::string anzeige;
  {
    std::lock_guard g(v.sperre);
    if (!v.vorbereitet) return std::nullopt;
    vb.swap(v.vorbereitet);
    anzeige = std::move(v.anzeige);
    v.speicher.reset();  // the segment holds it
  }
  if (anzeige == anzeige_jetzt() && steht(vb->verbindung.get())) return vb;
  auto speicher = vb->segment ? vb->segment->speicher() : nullptr;
  vb.reset();
  std::lock_guard g(v.sperre);
  if (!v.speicher) v.speicher = std::move(speicher);
  return std::nullopt;
}

// A new connection to the server DISPLAY names, its extensions looked up in one round trip.
std::optional<Vorbereitet> verbinden() {
  Vorbereitet vb;
  vb.verbindung = xcb_raii::verbinden(&vb.bildschirm_nr);
  if (!vb.verbindung) return std::nullopt;
  for (xcb_extension_t* ext : {&xcb_shm_id, &xcb_xfixes_id, &xcb_damage_id, &xcb_input_id, &xcb_randr_id})
    xcb_prefetch_extension_data(vb.verbindung.get(), ext);
  return vb;
}

// Has the server map every page of an attached segment by reading one pixel of each into a pixmap
// one pixel wide (the segment seen as rows of 1024 pixels, a page each): nothing of the screen is
// read, and the pixmap goes at once. Waits for it; false when the server refused.
bool vom_server_abbilden(xcb_connection_t* c, const xcb_screen_t* bildschirm, const ShmSegment& segment) {
  constexpr std::uint32_t kZeile = 1024;  // pixels of 4 bytes: one page
  const std::size_t zeilen = segment.groesse() / (kZeile * 4);
  if (zeilen == 0 || zeilen > 0xffff) return false;
  const auto hoch = static_cast<std::uint16_t>(zeilen);
  const xcb_pixmap_t bild = xcb_generate_id(c);
  const xcb_gcontext_t gc = xcb_generate_id(c);
  xcb_create_pixmap(c, bildschirm->root_depth, bild, bildschirm->root, 1, hoch);
  xcb_create_gc(c, gc, bild, 0, nullptr);
  const xcb_void_cookie_t gelegt =
      xcb_shm_put_image_checked(c, bild, gc, kZeile, hoch, 0, 0, 1, hoch, 0, 0, bildschirm->root_depth,
                                XCB_IMAGE_FORMAT_Z_PIXMAP, 0, segment.kennung(), 0);
  xcb_free_gc(c, gc);
  xcb_free_pixmap(c, bild);
  const xcb_raii::Antwort<xcb_generic_error_t> fehler(xcb_request_check(c, gelegt));
  return !fehler;
}

// Attaches the frames in shared memory (those of the monitor's size) to the connection made ahead
// and has the server map them; attachments of memory no frame has any more (frames of another
// size) are detached.
void bilder_anbinden(Vorbereitet& vb, const xcb_screen_t* bildschirm,
                     const std::vector<std::unique_ptr<SckFrame>>& bilder) {
  std::erase_if(vb.bild_segmente, [&](const auto& s) {
    return std::none_of(bilder.begin(), bilder.end(),
                        [&](const auto& b) { return b->geteilte_pixel() == s->speicher(); });
  });
  xcb_connection_t* c = vb.verbindung.get();
  if (!root_ist_bgrx(xcb_get_setup(c), bildschirm)) return;
  for (const auto& b : bilder) {
    if (!b->geteilt() || std::any_of(vb.bild_segmente.begin(), vb.bild_segmente.end(),
                                     [&](const auto& s) { return s->speicher() == b->geteilte_pixel(); }))
      continue;
    auto segment = ShmSegment::anbinden(c, b->geteilte_pixel(), true);
    if (segment && vom_server_abbilden(c, bildschirm, *segment)) vb.bild_segmente.push_back(std::move(segment));
  }
}

}  // namespace

bool root_ist_bgrx(const xcb_setup_t* setup, const xcb_screen_t* bildschirm) {
  if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) return false;
  for (auto it = xcb_setup_pixmap_formats_iterator(setup); it.rem > 0; xcb_format_next(&it))
    if (it.data->depth == bildschirm->root_depth) return it.data->bits_per_pixel == 32 && bildschirm->root_depth >= 24;
  return false;
}

std::optional<Vorbereitet> vorbereitet_nehmen() {
  auto& v = vorrat();
  std::lock_guard bau(v.bau);
  return vorbereitet_aus(v);
}

std::shared_ptr<ShmSpeicher> speicher_nehmen(std::size_t bytes) {
  std::shared_ptr<ShmSpeicher> alt;
  std::optional<Vorbereitet> vb;
  {
    auto& v = vorrat();
    std::lock_guard g(v.sperre);
    alt = std::move(v.speicher);
    vb.swap(v.vorbereitet);  // its segment is this memory: one capture at a time writes into it
  }
  vb.reset();
  if (alt && alt->groesse() == bytes) return alt;
  alt.reset();  // freed before the new one is made
  return ShmSpeicher::anlegen(bytes);
}

std::vector<std::unique_ptr<SckFrame>> bilder_nehmen(int32_t w, int32_t h) {
  std::vector<std::unique_ptr<SckFrame>> bilder;
  {
    auto& v = vorrat();
    std::lock_guard g(v.sperre);
    bilder.swap(v.bilder);
  }
  if (!bilder.empty() && (bilder.front()->breite != w || bilder.front()->hoehe != h)) bilder.clear();
  return bilder;
}

void zurueckgeben(std::shared_ptr<ShmSpeicher> speicher, std::vector<std::unique_ptr<SckFrame>> bilder) {
  if (bilder.size() > kBilder) bilder.resize(kBilder);
  auto& v = vorrat();
  std::lock_guard g(v.sperre);
  // What was kept goes at the end of this scope, after the lock.
  if (speicher && !v.vorbereitet) std::swap(v.speicher, speicher);
  if (!bilder.empty()) std::swap(v.bilder, bilder);
}

std::size_t vorhalten(int32_t w, int32_t h) {
  if (w <= 0 || h <= 0) return gehalten();
  auto& v = vorrat();
  std::lock_guard bau(v.bau);
  auto vb = vorbereitet_aus(v);
  if (!vb) vb = verbinden();
  if (!vb) return gehalten();
  xcb_connection_t* c = vb->verbindung.get();
  const xcb_query_extension_reply_t* shm = xcb_get_extension_data(c, &xcb_shm_id);
  const xcb_screen_t* bildschirm = xcb_raii::bildschirm(c, vb->bildschirm_nr);
  if (shm == nullptr || !shm->present || bildschirm == nullptr) return gehalten();
  monitore_beobachten(c, bildschirm->root);
  const auto monitor = hauptmonitor(c, bildschirm);
  if (!monitor) return gehalten();
  // At the monitor's size the server grabs straight into the frames, in shared memory: no segment.
  const bool gleich = monitor->w == w && monitor->h == h;
  const std::size_t bytes = gleich ? 0 : std::size_t{monitor->w} * monitor->h * 4;
  if (vb->segment && vb->segment->groesse() != bytes) vb->segment.reset();
  if (gleich) {
    std::shared_ptr<ShmSpeicher> alt;  // a kept segment goes, after the lock
    std::lock_guard g(v.sperre);
    alt.swap(v.speicher);
  }
  if (!gleich && !vb->segment) vb->segment = ShmSegment::anbinden(c, speicher_nehmen(bytes), true);
  auto bilder = bilder_nehmen(w, h);
  std::erase_if(bilder, [&](const auto& b) { return b->geteilt() != gleich; });
  while (bilder.size() < kBilder) {
    auto bild = bild_anlegen(w, h, SCK_FORMAT_BGRA, gleich);
    if (!bild) break;
    bilder.push_back(std::move(bild));
  }
  bilder_anbinden(*vb, bildschirm, bilder);
  if (vb->segment || gleich) {
    std::lock_guard g(v.sperre);
    v.speicher = vb->segment ? vb->segment->speicher() : nullptr;
    v.vorbereitet = std::move(vb);
    v.anzeige = anzeige_jetzt();
  }
  zurueckgeben(nullptr, std::move(bilder));
  return gehalten();
}

void freigeben() {
  auto& v = vorrat();
  std::lock_guard bau(v.bau);
  std::optional<Vorbereitet> vb;
  std::shared_ptr<ShmSpeicher> speicher;
  std::vector<std::unique_ptr<SckFrame>> bilder;
  std::lock_guard g(v.sperre);
  vb.swap(v.vorbereitet);
  speicher.swap(v.speicher);
  bilder.swap(v.bilder);
  // Freed after the lock: declared before it.
}

std::size_t gehalten() {
  auto& v = vorrat();
  std::lock_guard g(v.sperre);
  return bytes_gehalten(v);
}

}  // namespace shim::x11
