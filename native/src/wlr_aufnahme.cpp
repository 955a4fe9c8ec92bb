// Capture through wlroots' screencopy: on a thread of its own, one frame object per picture; the
// first picture is copied at once, each later one with copy_with_damage, which the compositor
// answers only once the output changed. The shared-memory buffer is made again when the output's
// size or format changes.

#include <poll.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

#include "frame_internal.hpp"
#include "guard.hpp"
#include "pixel.h"
#include "wlr_verbindung.hpp"
#include "wlr_wirt.hpp"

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

  // False while no buffer exists yet, so the first picture leads to anlegen. The row stride counts
  // as well, because the compositor writes by it.
  bool passt(std::uint32_t f, std::uint32_t w, std::uint32_t h, std::uint32_t s) const {
    return buffer && format == f && breite == w && hoehe == h && zeilenabstand == s;
  }

  // Makes a new buffer in place of the old one. A failure before the pool is created leaves the
  // old buffer and its mapping untouched. For 1920x1080 with a stride of 7680 the memory is 7680 *
  // 1080 = 8294400 bytes.
  bool anlegen(wl_shm* shm, std::uint32_t f, std::uint32_t w, std::uint32_t h, std::uint32_t s) {
    const std::size_t n = std::size_t{s} * h;
    const int fd = memfd_create("telvarin-bild", MFD_CLOEXEC);
    if (fd < 0) return false;
    if (ftruncate(fd, static_cast<off_t>(n)) != 0) {
      close(fd);
      return false;
    }
    void* p = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) {
      close(fd);
      return false;
    }
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, static_cast<std::int32_t>(n));
    // The mapping and the pool request hold on to the memory by themselves, so the descriptor is
    // no longer needed.
    close(fd);
    buffer.reset(wl_shm_pool_create_buffer(pool, 0, static_cast<std::int32_t>(w), static_cast<std::int32_t>(h),
                                           static_cast<std::int32_t>(s), f));
    // The buffer keeps the pool's memory alive on the compositor's side.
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
// The damaged area is not used, since bild scales the whole picture, but the listener table needs
// a function for the event.
void schaden_ereignis(void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t, uint32_t) {}
const zwlr_screencopy_frame_v1_listener kBild{puffer_ereignis, flags_ereignis, fertig_ereignis, gescheitert_ereignis,
                                              schaden_ereignis};

}  // namespace

struct Aufnahme::Innen {
  // The order of these members matters: they are destroyed from the last to the first, so the
  // buffer and the globals go while their connection is still open.
  Anzeige anzeige;
  Globale g;
  Puffer puffer;
  std::shared_ptr<FramePool> pool = std::make_shared<FramePool>();
  std::chrono::nanoseconds abstand{};

  std::mutex mu;  // guards neuestes, anzahl, gestartet, start_ok, halt
  // neu tells warten of a new picture. wecker serves both starten, which waits for the first
  // result, and laufen, which sleeps between pictures until halt.
  std::condition_variable neu, wecker;
  SckFrame* neuestes = nullptr;
  std::uint64_t anzahl = 0;
  bool gestartet = false, start_ok = false, halt = false;
  std::thread faden;

  bool angehalten() {
    std::lock_guard l(mu);
    return halt;
  }

  // Reads and handles events until fertig() holds; false when the capture is to stop or the
  // connection broke. Polls in short steps so that a stop is seen while the compositor waits for a
  // change of the output.
  bool verarbeiten_bis(const std::function<bool()>& fertig) {
    wl_display* d = anzeige.get();
    while (!fertig()) {
      if (angehalten()) return false;
      // Reading may be announced only while no event is queued, so waiting ones are handled first;
      // they may already satisfy fertig, in which case the poll below costs at most one step.
      while (wl_display_prepare_read(d) != 0)
        if (wl_display_dispatch_pending(d) < 0) return false;
      // Requests made by bild may still sit in the client's buffer; unsent, they would never be
      // answered.
      wl_display_flush(d);
      pollfd p{wl_display_get_fd(d), POLLIN, 0};
      if (poll(&p, 1, 50) > 0) {
        if (wl_display_read_events(d) < 0) return false;
      } else {
        // An announced read must be either done or cancelled, or later readers would wait for it.
        wl_display_cancel_read(d);
      }
      if (wl_display_dispatch_pending(d) < 0) return false;
    }
    return true;
  }

  // One picture: false when the capture is to stop or cannot go on.
  bool bild(bool erstes) {
    // Declared before rahmen so that it outlives the frame object, whose listener writes into it.
    Stand st;
    const std::uint64_t genommen = px_capture_clock_ns();
    Proxy<zwlr_screencopy_frame_v1, bild_weg> rahmen(
        zwlr_screencopy_manager_v1_capture_output(g.screencopy.get(), 1, g.output.get()));
    zwlr_screencopy_frame_v1_add_listener(rahmen.get(), &kBild, &st);
    if (!verarbeiten_bis([&] { return st.puffer_bekannt || st.gescheitert; }) || st.gescheitert) return false;
    // Four bytes a pixel, blue first: what the frames hold, the fourth byte made opaque.
    if (st.format != WL_SHM_FORMAT_XRGB8888 && st.format != WL_SHM_FORMAT_ARGB8888) return false;
    if (!puffer.passt(st.format, st.breite, st.hoehe, st.zeilenabstand) &&
        !puffer.anlegen(g.shm.get(), st.format, st.breite, st.hoehe, st.zeilenabstand))
      return false;
    // The first picture must not wait for a change: on a still desktop starten would run into its
    // time limit. copy_with_damage exists from version 2 of the protocol on; below that, only the
    // pace in laufen limits the copies.
    if (erstes || g.screencopy_version < 2)
      zwlr_screencopy_frame_v1_copy(rahmen.get(), puffer.buffer.get());
    else
      zwlr_screencopy_frame_v1_copy_with_damage(rahmen.get(), puffer.buffer.get());
    if (!verarbeiten_bis([&] { return st.fertig || st.gescheitert; }) || st.gescheitert) return false;
    // Turns a picture delivered bottom up by swapping rows from the outside in: of 5 rows, 0 and 4
    // change places, then 1 and 3, and row 2 stays. Padding at the row ends is left alone.
    if (st.flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT)
      for (std::uint32_t oben = 0, unten = st.hoehe - 1; oben < unten; ++oben, --unten)
        std::swap_ranges(puffer.daten + std::size_t{oben} * st.zeilenabstand,
                         puffer.daten + std::size_t{oben} * st.zeilenabstand + std::size_t{st.breite} * 4,
                         puffer.daten + std::size_t{unten} * st.zeilenabstand);
    SckFrame* f = pool->take(pool);
    if (f == nullptr) return false;
    px_scale_bgra(puffer.daten, st.breite, st.hoehe, st.zeilenabstand, f->pixels.get(),
                  static_cast<std::uint32_t>(f->width), static_cast<std::uint32_t>(f->height),
                  static_cast<std::uint32_t>(f->stride), px_thread_count());
    f->capture_ns = genommen;
    SckFrame* vorher = nullptr;
    {
      // Only the exchange happens under the lock; scaling is already done, so readers are not held
      // up by it.
      std::lock_guard l(mu);
      vorher = std::exchange(neuestes, f);
      ++anzahl;
    }
    neu.notify_all();
    // Gives up the capture's own reference only; a reader that got this frame from neuestes still
    // holds another. At the first picture vorher is null.
    sck_release_frame(vorher);
    return true;
  }

  void laufen() {
    auto naechstes = std::chrono::steady_clock::now();
    for (bool erstes = true;; erstes = false) {
      const bool ok = shim::guarded(false, [&] { return bild(erstes); });
      std::unique_lock l(mu);
      if (erstes) {
        // Set after a failure too, so that starten learns of it at once instead of waiting out its
        // limit.
        gestartet = true;
        start_ok = ok;
        wecker.notify_all();
      }
      if (!ok) return;
      // Keeps an even pace without catching up. At 30 fps the step is 33333333 ns; a picture that
      // took 50 ms is followed at once by the next, and the pace counts on from there.
      naechstes = std::max(naechstes + abstand, std::chrono::steady_clock::now());
      wecker.wait_until(l, naechstes, [&] { return halt; });
      if (halt) return;
    }
  }
};

Aufnahme::Aufnahme(std::unique_ptr<Innen> innen) : innen_(std::move(innen)) {}

// The thread must have ended before the last frame is released and the pool closed, since it uses
// both. starten relies on this path as well when the first picture fails.
Aufnahme::~Aufnahme() {
  if (innen_->faden.joinable()) {
    {
      // Set under the lock so that laufen cannot miss it between testing halt and falling asleep.
      std::lock_guard l(innen_->mu);
      innen_->halt = true;
    }
    innen_->wecker.notify_all();
    innen_->faden.join();
  }
  sck_release_frame(std::exchange(innen_->neuestes, nullptr));
  innen_->pool->close();
}

// Returns only once the first picture is there, so a capture handed out has at least one frame.
// Size and pace are set before the thread starts, which is why it reads them without the lock.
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
  if (!innen->g.output) return scheitern(SCK_ERR_NO_DISPLAY);
  if (!innen->g.screencopy || !innen->g.shm) return scheitern(SCK_ERR_OUTPUT);
  innen->pool->width = w;
  innen->pool->height = h;
  innen->abstand = std::chrono::nanoseconds(1'000'000'000 / fps);
  std::unique_ptr<Aufnahme> a(new Aufnahme(std::move(innen)));
  Innen& i = *a->innen_;
  // The reference stays valid when the pointer a is returned, because Innen lives on the heap
  // until the destructor has joined the thread.
  i.faden = std::thread([&i] { i.laufen(); });
  bool ok = false;
  {
    std::unique_lock l(i.mu);
    i.wecker.wait_for(l, 10s, [&] { return i.gestartet; });
    ok = i.gestartet && i.start_ok;
  }
  if (!ok) return scheitern(SCK_ERR_START);  // the destructor ends the thread
  return a;
}

// The caller gets a reference of its own and must give it back with sck_release_frame; null before
// the first picture. Counting under the lock keeps bild from releasing the frame in between.
SckFrame* Aufnahme::neuestes() {
  std::lock_guard l(innen_->mu);
  if (innen_->neuestes != nullptr) innen_->neuestes->refs.fetch_add(1, std::memory_order_relaxed);
  return innen_->neuestes;
}

std::uint64_t Aufnahme::geliefert() {
  std::lock_guard l(innen_->mu);
  return innen_->anzahl;
}

// True as soon as more than gesehen pictures were delivered: with gesehen 5 and 7 delivered it
// returns at once. False means the time ran out; a negative ms counts as 0.
bool Aufnahme::warten(std::uint64_t gesehen, std::int32_t ms) {
  std::unique_lock l(innen_->mu);
  return innen_->neu.wait_for(l, std::chrono::milliseconds(std::max(0, ms)), [&] { return innen_->anzahl > gesehen; });
}

Angebot angebot() {
  Globale g;
  Anzeige a = verbinden(g);
  if (!a) return {};
  Angebot o{g.screencopy && g.shm && g.output, g.tastaturen && g.seat, g.zeiger && g.output};
  g = Globale{};  // the proxies go before their connection
  return o;
}

}  // namespace shim::wlr
