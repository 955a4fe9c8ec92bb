// Capture through wlroots' screencopy: on a thread of its own, one frame object per picture; the
// first picture is copied at once, each later one with copy_with_damage, which the compositor
// answers only once the output changed. The shared-memory buffer is made again when the output's
// size or format changes. A turned or mirrored output's pixels are set upright before scaling.

#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "basis/guard.hpp"
#include "basis/libc.hpp"
#include "bild/einzelbild.hpp"
#include "bild/neuestes_bild.hpp"
#include "pixel.h"
#include "verbindung/wlroots.hpp"
#include "wirt/wlroots/backend.hpp"

namespace shim::wlr {

namespace {

using namespace std::chrono_literals;

// A wl_buffer over a memfd of the size and format the compositor asked for.
struct Puffer {
  Proxy<wl_buffer, puffer_weg> buffer;
  std::uint8_t* daten = nullptr;
  std::size_t groesse = 0;
  std::uint32_t format = 0, breite = 0, hoehe = 0, zeilenabstand = 0;

  Puffer() = default;
  Puffer(const Puffer&) = delete;
  Puffer& operator=(const Puffer&) = delete;
  ~Puffer() {
    if (daten != nullptr) munmap(daten, groesse);
  }

  bool passt(std::uint32_t f, std::uint32_t w, std::uint32_t h, std::uint32_t s) const {
    return buffer && format == f && breite == w && hoehe == h && zeilenabstand == s;
  }

  bool anlegen(wl_shm* shm, std::uint32_t f, std::uint32_t w, std::uint32_t h, std::uint32_t s) {
    const std::size_t n = std::size_t{s} * h;
    // The compositor gets its own copy of the descriptor with the pool: this one closes on every path.
    const basis::Deskriptor fd(basis::FdNummer(memfd_create("telvarin-bild", MFD_CLOEXEC)));
    if (!fd || ftruncate(fd.get(), static_cast<off_t>(n)) != 0) return false;
    void* p = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_SHARED, fd.get(), 0);
    if (p == MAP_FAILED) return false;
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd.get(), static_cast<std::int32_t>(n));
    buffer.reset(wl_shm_pool_create_buffer(pool, 0, static_cast<std::int32_t>(w), static_cast<std::int32_t>(h),
                                           static_cast<std::int32_t>(s), f));
    wl_shm_pool_destroy(pool);
    if (daten != nullptr) munmap(daten, groesse);
    daten = static_cast<std::uint8_t*>(p), groesse = n, format = f, breite = w, hoehe = h, zeilenabstand = s;
    return buffer != nullptr;
  }
};

// What the compositor told of the frame in flight.
struct Stand {
  bool puffer_bekannt = false, fertig = false, gescheitert = false;
  std::uint32_t format = 0, breite = 0, hoehe = 0, zeilenabstand = 0, flags = 0;
};

void puffer_ereignis(void* d, zwlr_screencopy_frame_v1*, uint32_t f, uint32_t w, uint32_t h, uint32_t s) {
  auto* st = static_cast<Stand*>(d);
  st->format = f, st->breite = w, st->hoehe = h, st->zeilenabstand = s, st->puffer_bekannt = true;
}
void flags_ereignis(void* d, zwlr_screencopy_frame_v1*, uint32_t flags) { static_cast<Stand*>(d)->flags = flags; }
void fertig_ereignis(void* d, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t) {
  static_cast<Stand*>(d)->fertig = true;
}
void gescheitert_ereignis(void* d, zwlr_screencopy_frame_v1*) { static_cast<Stand*>(d)->gescheitert = true; }
void schaden_ereignis(void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t, uint32_t) {}
const zwlr_screencopy_frame_v1_listener kBild{puffer_ereignis, flags_ereignis, fertig_ereignis, gescheitert_ereignis,
                                              schaden_ereignis};

// The picture of an output with a transform as the desktop stands on it: each pixel of the upright
// picture (w x h, w and h swapped by a quarter turn) taken from where the transform put it in the
// output's pixels (sw x sh). Four bytes a pixel.
void aufrichten(const std::uint8_t* quelle, std::uint32_t sw, std::uint32_t sh, std::uint32_t zeilenabstand,
                std::int32_t transform, std::vector<std::uint32_t>& ziel) {
  const bool viertel = transform & 1, gespiegelt = transform & 4;
  const std::uint32_t w = viertel ? sh : sw, h = viertel ? sw : sh;
  ziel.resize(std::size_t{w} * h);
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x0 = 0; x0 < w; ++x0) {
      const std::uint32_t x = gespiegelt ? w - 1 - x0 : x0;
      std::uint32_t qx = x, qy = y;
      switch (transform & 3) {
        case WL_OUTPUT_TRANSFORM_90: qx = y, qy = sh - 1 - x; break;
        case WL_OUTPUT_TRANSFORM_180: qx = sw - 1 - x, qy = sh - 1 - y; break;
        case WL_OUTPUT_TRANSFORM_270: qx = sw - 1 - y, qy = x; break;
        default: break;
      }
      std::memcpy(&ziel[std::size_t{y} * w + x0], quelle + std::size_t{qy} * zeilenabstand + std::size_t{qx} * 4, 4);
    }
}

}  // namespace

struct Aufnahme::Innen {
  Anzeige anzeige;
  Globale g;
  Puffer puffer;
  std::vector<std::uint32_t> aufrecht;  // the picture set upright, for a turned or mirrored output
  std::shared_ptr<Einzelbildvorrat> pool = std::make_shared<Einzelbildvorrat>();
  std::chrono::nanoseconds abstand{};

  // Guards neuestes, gestartet, start_gelungen, halt, the output's size, the size asked for,
  // sofort and geweckt.
  std::mutex sperre;
  std::condition_variable neu, wecker;
  NeuestesBild neuestes;
  std::int32_t ausgabe_w = 0, ausgabe_h = 0, gewuenscht_w = 0, gewuenscht_h = 0;
  std::uint32_t wechsel = 0;
  bool sofort = false;   // a picture at once, not only after the next change
  bool geweckt = false;  // sck_wake: the running or next wait ends
  bool gestartet = false, start_gelungen = false, halt = false;
  std::thread faden;

  bool angehalten() {
    std::lock_guard l(sperre);
    return halt;
  }

  // Reads and handles events until fertig() holds; false when the capture is to stop or the
  // connection broke. Polls in short steps so that a stop is seen while the compositor waits for a
  // change of the output.
  bool verarbeiten_bis(const std::function<bool()>& fertig) {
    wl_display* d = anzeige.get();
    while (!fertig()) {
      if (angehalten()) return false;
      while (wl_display_prepare_read(d) != 0)
        if (wl_display_dispatch_pending(d) < 0) return false;
      wl_display_flush(d);
      pollfd p{wl_display_get_fd(d), POLLIN, 0};
      if (poll(&p, 1, 50) > 0) {
        if (wl_display_read_events(d) < 0) return false;
      } else {
        wl_display_cancel_read(d);
      }
      if (wl_display_dispatch_pending(d) < 0) return false;
    }
    return true;
  }

  bool sofort_gefragt() {
    std::lock_guard l(sperre);
    return sofort;
  }

  enum class Ausgang { bild, nochmal, ende };

  // One picture, copied at once (sofort) or once the output changed. Again when the compositor
  // gave up on the frame (the output changed size under it) or a picture at once was asked for
  // meanwhile; the end when the capture is to stop or cannot go on.
  Ausgang bild(bool jetzt) {
    Stand st;
    const std::int32_t transform = g.transform;
    const std::uint64_t genommen = px_capture_clock_ns();
    Proxy<zwlr_screencopy_frame_v1, bild_weg> rahmen(
        zwlr_screencopy_manager_v1_capture_output(g.screencopy.get(), 1, g.ausgabe.get()));
    zwlr_screencopy_frame_v1_add_listener(rahmen.get(), &kBild, &st);
    if (!verarbeiten_bis([&] { return st.puffer_bekannt || st.gescheitert; })) return Ausgang::ende;
    if (st.gescheitert) return Ausgang::nochmal;
    // Four bytes a pixel, blue first: what the frames hold, the fourth byte made opaque.
    if (st.format != WL_SHM_FORMAT_XRGB8888 && st.format != WL_SHM_FORMAT_ARGB8888) return Ausgang::ende;
    if (!puffer.passt(st.format, st.breite, st.hoehe, st.zeilenabstand) &&
        !puffer.anlegen(g.shm.get(), st.format, st.breite, st.hoehe, st.zeilenabstand))
      return Ausgang::ende;
    if (jetzt || g.screencopy_version < 2)
      zwlr_screencopy_frame_v1_copy(rahmen.get(), puffer.buffer.get());
    else
      zwlr_screencopy_frame_v1_copy_with_damage(rahmen.get(), puffer.buffer.get());
    // A turn of the output brings no damage of its own (sway): the picture is then copied anew.
    if (!verarbeiten_bis(
            [&] { return st.fertig || st.gescheitert || (!jetzt && (sofort_gefragt() || g.transform != transform)); }))
      return Ausgang::ende;
    // Not finished, or finished in the output's old turn: copied anew at once.
    if (!st.fertig || g.transform != transform) return Ausgang::nochmal;
    if (st.flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT)
      for (std::uint32_t oben = 0, unten = st.hoehe - 1; oben < unten; ++oben, --unten)
        std::swap_ranges(puffer.daten + std::size_t{oben} * st.zeilenabstand,
                         puffer.daten + std::size_t{oben} * st.zeilenabstand + std::size_t{st.breite} * 4,
                         puffer.daten + std::size_t{unten} * st.zeilenabstand);
    const std::uint8_t* bild_daten = puffer.daten;
    std::uint32_t bild_w = st.breite, bild_h = st.hoehe, bild_abstand = st.zeilenabstand;
    if (transform != WL_OUTPUT_TRANSFORM_NORMAL) {
      aufrichten(puffer.daten, st.breite, st.hoehe, st.zeilenabstand, transform, aufrecht);
      if (transform & 1) std::swap(bild_w, bild_h);
      bild_daten = reinterpret_cast<const std::uint8_t*>(aufrecht.data());
      bild_abstand = bild_w * 4;
    }
    std::int32_t neu_w = 0, neu_h = 0;
    {
      std::lock_guard l(sperre);
      if (ausgabe_w != 0 && (std::int32_t(bild_w) != ausgabe_w || std::int32_t(bild_h) != ausgabe_h)) ++wechsel;
      ausgabe_w = std::int32_t(bild_w), ausgabe_h = std::int32_t(bild_h);
      neu_w = gewuenscht_w, neu_h = gewuenscht_h;
      sofort = false;
    }
    // A frame size asked for: the frames from here on come from a fresh pool.
    if (neu_w > 0 && neu_h > 0 && (neu_w != pool->breite || neu_h != pool->hoehe)) {
      pool->schliessen();
      pool = std::make_shared<Einzelbildvorrat>();
      pool->breite = neu_w;
      pool->hoehe = neu_h;
    }
    SckFrame* f = pool->nehmen(pool);
    if (f == nullptr) return Ausgang::ende;
    px_scale_bgra(bild_daten, bild_w, bild_h, bild_abstand, f->daten(), static_cast<std::uint32_t>(f->breite),
                  static_cast<std::uint32_t>(f->hoehe), static_cast<std::uint32_t>(f->schritt), px_thread_count());
    f->aufnahme_ns = genommen;
    SckFrameGriff vorher;
    {
      std::lock_guard l(sperre);
      vorher = neuestes.ablegen(f);
    }
    neu.notify_all();
    vorher.reset();
    return Ausgang::bild;
  }

  void laufen() {
    auto naechstes = std::chrono::steady_clock::now();
    // Frames given up one after the other: a compositor that keeps failing ends the capture.
    int fehlschlaege = 0;
    for (bool erstes = true, jetzt = true;;) {
      const auto a = basis::guarded(Ausgang::ende, [&] { return bild(jetzt); });
      fehlschlaege = a == Ausgang::nochmal ? fehlschlaege + 1 : 0;
      const bool ende = a == Ausgang::ende || fehlschlaege > 10;
      std::unique_lock l(sperre);
      if (erstes && (a == Ausgang::bild || ende)) {
        gestartet = true;
        start_gelungen = !ende;
        wecker.notify_all();
        erstes = false;
      }
      if (ende) return;
      jetzt = a == Ausgang::nochmal || sofort;
      if (a == Ausgang::bild) naechstes = std::max(naechstes + abstand, std::chrono::steady_clock::now());
      wecker.wait_until(l, naechstes, [&] { return halt; });
      if (halt) return;
    }
  }
};

Aufnahme::Aufnahme(std::unique_ptr<Innen> innen) : innen_(std::move(innen)) {}

Aufnahme::~Aufnahme() {
  if (innen_->faden.joinable()) {
    {
      std::lock_guard l(innen_->sperre);
      innen_->halt = true;
    }
    innen_->wecker.notify_all();
    innen_->faden.join();
  }
  innen_->neuestes.leeren().reset();
  innen_->pool->schliessen();
}

std::unique_ptr<Aufnahme> Aufnahme::starten(std::int32_t w, std::int32_t h, std::int32_t fps, std::int32_t* fehler) {
  const auto scheitern = [&](std::int32_t code) {
    if (fehler) *fehler = code;
    return std::unique_ptr<Aufnahme>();
  };
  if (fehler) *fehler = 0;
  if (w <= 0 || h <= 0 || fps <= 0) return scheitern(SCK_ERR_OUTPUT);
  auto innen = std::make_unique<Innen>();
  innen->anzeige = verbinden(innen->g);
  if (!innen->anzeige) return scheitern(SCK_ERR_CONTENT);
  if (!innen->g.ausgabe) return scheitern(SCK_ERR_NO_DISPLAY);
  if (!innen->g.screencopy || !innen->g.shm) return scheitern(SCK_ERR_OUTPUT);
  innen->pool->breite = w;
  innen->pool->hoehe = h;
  innen->abstand = std::chrono::nanoseconds(1'000'000'000 / fps);
  std::unique_ptr<Aufnahme> a(new Aufnahme(std::move(innen)));
  Innen& i = *a->innen_;
  i.faden = std::thread([&i] { i.laufen(); });
  bool ok = false;
  {
    std::unique_lock l(i.sperre);
    i.wecker.wait_for(l, 10s, [&] { return i.gestartet; });
    ok = i.gestartet && i.start_gelungen;
  }
  if (!ok) return scheitern(SCK_ERR_START);  // the destructor ends the thread
  return a;
}

SckFrame* Aufnahme::neuestes() {
  std::lock_guard l(innen_->sperre);
  return innen_->neuestes.nehmen();
}

std::uint64_t Aufnahme::geliefert() {
  std::lock_guard l(innen_->sperre);
  return innen_->neuestes.anzahl();
}

bool Aufnahme::warten(std::uint64_t gesehen, std::int32_t ms) {
  std::unique_lock l(innen_->sperre);
  innen_->neu.wait_for(l, std::chrono::milliseconds(std::max(0, ms)),
                       [&] { return innen_->neuestes.anzahl() > gesehen || innen_->geweckt; });
  if (innen_->neuestes.anzahl() > gesehen) return true;
  innen_->geweckt = false;
  return false;
}

void Aufnahme::wecken() {
  {
    std::lock_guard l(innen_->sperre);
    innen_->geweckt = true;
  }
  innen_->neu.notify_all();
}

std::uint32_t Aufnahme::quelle(std::int32_t* x, std::int32_t* y, std::int32_t* w, std::int32_t* h) {
  std::lock_guard l(innen_->sperre);
  if (x) *x = 0;
  if (y) *y = 0;
  if (w) *w = innen_->ausgabe_w;
  if (h) *h = innen_->ausgabe_h;
  return innen_->wechsel;
}

void Aufnahme::bildgroesse(std::int32_t w, std::int32_t h) {
  {
    std::lock_guard l(innen_->sperre);
    innen_->gewuenscht_w = w;
    innen_->gewuenscht_h = h;
    innen_->sofort = true;
  }
  innen_->wecker.notify_all();
}

Angebot angebot() {
  Globale g;
  Anzeige a = verbinden(g);
  if (!a) return {};
  Angebot o{true, g.screencopy && g.shm && g.ausgabe, g.tastaturen && g.seat, g.zeiger && g.ausgabe};
  g = Globale{};  // the proxies go before their connection
  return o;
}

}  // namespace shim::wlr
