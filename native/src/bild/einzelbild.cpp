/*
 * Makes reference-counted frames and recycles them through a pool, behind a C interface. A frame
 * leaves the pool with one reference; when sck_release_frame drops the last one, the frame goes
 * back to its pool, or is freed if it has none. Pooled frames hold a reference to their pool, so
 * schliessen has to cut that tie on the spares. The pool's lock guards the spares and the closed
 * flag. Besides this, vt_frame_schwarzrand measures the black borders of a BGRA frame.
 */
#include <algorithm>

#include "basis/guard.hpp"
#include "bild/einzelbild.hpp"
#include "bild/shm_segment.hpp"

namespace {

// Spare frames kept per capture: the capture service's queue depth.
constexpr size_t kReserveBilder = 5;

}  // namespace

namespace shim {

std::unique_ptr<SckFrame> bild_anlegen(int32_t w, int32_t h, uint32_t format, bool geteilt) {
  if (w <= 0 || h <= 0) return nullptr;
  auto bild = std::make_unique<SckFrame>();
  bild->breite = w;
  bild->hoehe = h;
  bild->schritt = w * 4;
  bild->format = format;
  // Widened before multiplying by the height: 1920 x 1080 gives 7680 * 1080 = 8294400 bytes.
  const size_t bytes = static_cast<size_t>(bild->schritt) * h;
  if (geteilt) bild->geteilte_pixel_ = ShmSpeicher::anlegen(bytes);
  if (bild->geteilte_pixel_) {
    bild->daten_ = bild->geteilte_pixel_->daten();
  } else {
    // Reached when shared memory was not asked for and also when it could not be had, so geteilt()
    // tells which kind the frame really got.
    if (!basis::guarded(false, [&] {
          bild->eigene_pixel_.resize(bytes);
          return true;
        }))
      return nullptr;
    bild->daten_ = bild->eigene_pixel_.data();
  }
  bild->groesse_ = bytes;
  return bild;
}

void deckend_machen(SckFrame& bild) {
  if (bild.deckend.load(std::memory_order_acquire)) return;
  std::lock_guard wache(bild.deckend_sperre);
  // Second look under the lock: another thread may have filled the bytes while this one waited.
  if (bild.deckend.load(std::memory_order_relaxed)) return;
  for (int32_t y = 0; y < bild.hoehe; ++y) {
    uint8_t* zeile = bild.daten() + static_cast<size_t>(y) * bild.schritt;
    // Touches byte 3 of each pixel and no colour byte, which is what lets other threads read
    // colours meanwhile.
    for (int32_t x = 0; x < bild.breite; ++x) zeile[4 * x + 3] = 255;
  }
  // Stored last and with release, so a thread that loads true above also sees the filled bytes.
  bild.deckend.store(true, std::memory_order_release);
}

}  // namespace shim

SckFrame* Einzelbildvorrat::nehmen(const std::shared_ptr<Einzelbildvorrat>& selbst) {
  std::unique_ptr<SckFrame> bild;
  {
    std::lock_guard wache(sperre);
    if (!reserve.empty()) {
      bild = std::move(reserve.back());
      reserve.pop_back();
    }
  }
  // Allocates outside the lock, so a slow allocation does not hold up threads returning frames.
  if (!bild) {
    bild = shim::bild_anlegen(breite, hoehe, SCK_FORMAT_BGRA, geteilt);
    if (!bild) return nullptr;
    bild->vorrat = selbst;
  }
  // A spare comes back with its count at 0. Relaxed is enough, as no other thread has the frame
  // yet.
  bild->verweise.store(1, std::memory_order_relaxed);
  return bild.release();
}

void Einzelbildvorrat::zurueckgeben(SckFrame* bild) {
  // Declared before the guard and so destroyed after it: a frame that is not kept is freed with
  // the lock already released.
  std::unique_ptr<SckFrame> eigen(bild);
  std::lock_guard wache(sperre);
  if (!geschlossen && reserve.size() < kReserveBilder) reserve.push_back(std::move(eigen));
}

void Einzelbildvorrat::uebernehmen(std::vector<std::unique_ptr<SckFrame>> bilder,
                                   const std::shared_ptr<Einzelbildvorrat>& selbst) {
  std::lock_guard wache(sperre);
  for (auto& bild : bilder) {
    if (geschlossen || reserve.size() >= kReserveBilder) break;
    // A frame of another size or memory kind is passed over and freed with the vector; later ones
    // still get their chance.
    if (bild->breite != breite || bild->hoehe != hoehe || bild->geteilt() != geteilt) continue;
    bild->vorrat = selbst;
    reserve.push_back(std::move(bild));
  }
}

std::vector<std::unique_ptr<SckFrame>> Einzelbildvorrat::schliessen() {
  std::vector<std::unique_ptr<SckFrame>> reserven;
  {
    std::lock_guard wache(sperre);
    geschlossen = true;
    reserven.swap(reserve);
  }
  // Frames still in use keep their tie to the pool and are freed on return, because geschlossen is
  // set.
  for (auto& bild : reserven) bild->vorrat.reset();
  return reserven;
}

extern "C" {

SckFrame* sck_frame_create(int32_t w, int32_t h, uint32_t format) {
  return basis::guarded(static_cast<SckFrame*>(nullptr), [&] { return shim::bild_anlegen(w, h, format).release(); });
}

void sck_release_frame(SckFrame* bild) {
  // fetch_sub gives the count before the decrement, so 1 means this was the last reference.
  // acq_rel makes the other holders' writes visible before the frame is reused or freed.
  if (bild == nullptr || bild->verweise.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  if (bild->vorrat) {
    // A copy of its own, because zurueckgeben may delete the frame and with it the frame's
    // reference to the pool whose lock is held.
    std::shared_ptr<Einzelbildvorrat> vorrat = bild->vorrat;
    vorrat->zurueckgeben(bild);
  } else {
    std::unique_ptr<SckFrame> eigen(bild);
  }
}

int32_t sck_frame_width(const SckFrame* bild) { return bild ? bild->breite : 0; }
int32_t sck_frame_height(const SckFrame* bild) { return bild ? bild->hoehe : 0; }
int32_t sck_frame_stride(const SckFrame* bild) { return bild ? bild->schritt : 0; }
uint32_t sck_frame_format(const SckFrame* bild) { return bild ? bild->format : 0; }
uint64_t sck_frame_capture_ns(const SckFrame* bild) { return bild ? bild->aufnahme_ns : 0; }
uint8_t* sck_frame_data(SckFrame* bild) {
  if (bild == nullptr) return nullptr;
  shim::deckend_machen(*bild);
  return bild->daten();
}

int32_t vt_frame_schwarzrand(const SckFrame* bild, int32_t* out_w, int32_t* out_h, int32_t* out_left,
                             int32_t* out_right, int32_t* out_top, int32_t* out_bottom) {
  if (bild == nullptr) return -1;
  if (bild->format != SCK_FORMAT_BGRA) return -2;
  const int32_t w = bild->breite, h = bild->hoehe;
  if (bild->groesse() == 0 || w <= 0 || h <= 0) return -3;
  const uint8_t* anfang = bild->daten();
  auto schwarz = [&](int32_t x, int32_t y) {
    const uint8_t* p = anfang + static_cast<size_t>(y) * bild->schritt + static_cast<size_t>(x) * 4;
    return p[0] == 0 && p[1] == 0 && p[2] == 0;
  };
  // Frames taller than 24 rows are measured without their top 24, which count neither for the
  // columns nor for oben.
  const int32_t s = h > 24 ? 24 : 0;
  auto spalte_schwarz = [&](int32_t x) {
    for (int32_t y = s; y < h; ++y)
      if (!schwarz(x, y)) return false;
    return true;
  };
  auto zeile_schwarz = [&](int32_t y) {
    for (int32_t x = 0; x < w; ++x)
      if (!schwarz(x, y)) return false;
    return true;
  };
  // Each side is counted on its own, so an all-black 64 x 100 frame gives links = rechts = 64 and
  // oben = unten = 76.
  int32_t links = 0;
  while (links < w && spalte_schwarz(links)) ++links;
  int32_t rechts = 0;
  while (rechts < w && spalte_schwarz(w - 1 - rechts)) ++rechts;
  int32_t oben = 0;
  while (s + oben < h && zeile_schwarz(s + oben)) ++oben;
  int32_t unten = 0;
  while (h - 1 - unten >= s && zeile_schwarz(h - 1 - unten)) ++unten;
  if (out_w) *out_w = w;
  if (out_h) *out_h = h;
  if (out_left) *out_left = links;
  if (out_right) *out_right = rechts;
  if (out_top) *out_top = oben;
  if (out_bottom) *out_bottom = unten;
  return 0;
}

}  // extern "C"
