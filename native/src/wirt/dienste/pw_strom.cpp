#include "wirt/dienste/pw_strom.hpp"

#include <pipewire/pipewire.h>
#include <spa/param/video/format-utils.h>
#include <spa/pod/builder.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>

#include "basis/griff.hpp"
#include "bild/einzelbild.hpp"
#include "bild/neuestes_bild.hpp"
#include "pixel.h"

namespace shim::pw {
namespace {

void kern_trennen(pw_core* c) { pw_core_disconnect(c); }
void verzeichnis_freigeben(pw_registry* r) { pw_proxy_destroy(reinterpret_cast<pw_proxy*>(r)); }

using Schleife = basis::Griff<pw_thread_loop, pw_thread_loop_destroy>;
using Kontext = basis::Griff<pw_context, pw_context_destroy>;
using Kern = basis::Griff<pw_core, kern_trennen>;
using Strom = basis::Griff<pw_stream, pw_stream_destroy>;
using Verzeichnis = basis::Griff<pw_registry, verzeichnis_freigeben>;

// Holds PipeWire's thread loop locked for a scope.
class Gesperrt {
 public:
  explicit Gesperrt(pw_thread_loop* s) : s_(s) { pw_thread_loop_lock(s_); }
  ~Gesperrt() { pw_thread_loop_unlock(s_); }
  Gesperrt(const Gesperrt&) = delete;
  Gesperrt& operator=(const Gesperrt&) = delete;

 private:
  pw_thread_loop* s_;
};

class PwAufnahme final : public wirt::Aufnahme {
 public:
  PwAufnahme(std::int32_t w, std::int32_t h, std::shared_ptr<void> sitzung, Melder melder)
      : sitzung_(std::move(sitzung)), melder_(std::move(melder)) {
    pool_->breite = std::max(0, w);
    pool_->hoehe = std::max(0, h);
  }

  ~PwAufnahme() override {
    if (schleife_) {
      {
        Gesperrt g(schleife_.get());
        // None of ours runs from here on.
        spa_hook_remove(&haken_);
        spa_hook_remove(&verzeichnis_haken_);
        // The context's data thread lets go of the stream before this returns. Until then it hands
        // each frame to PipeWire's thread, and a loop whose thread has stopped runs that at once on
        // the data thread: stopped first, the frame callback ran beside this destruction.
        if (strom_) pw_stream_disconnect(strom_.get());
      }
      // What the data thread handed over before runs at the stop, while the stream still exists.
      // From here on only this thread touches the objects.
      pw_thread_loop_stop(schleife_.get());
    }
    strom_.reset();
    verzeichnis_.reset();
    kern_.reset();
    kontext_.reset();
    schleife_.reset();
    SckFrameGriff f;
    SckFrame* u = nullptr;
    {
      std::lock_guard g(sperre_);
      f = neuestes_.leeren();
      std::swap(u, urbild_);
    }
    f.reset();
    sck_release_frame(u);
    pool_->schliessen();
  }

  // Sets up the stream; false when PipeWire could not be reached.
  bool starten(basis::Deskriptor fd, std::uint32_t knoten) {
    schleife_.reset(pw_thread_loop_new("telvarin-bild", nullptr));
    // Not locked into memory: locking touches every page of every buffer the compositor hands over
    // (16 of 3.7 MB at 720p, 25 ms here) while the compositor waits to start the stream.
    if (schleife_)
      kontext_.reset(pw_context_new(pw_thread_loop_get_loop(schleife_.get()),
                                    pw_properties_new("mem.allow-mlock", "false", nullptr), 0));
    if (!kontext_ || pw_thread_loop_start(schleife_.get()) != 0) return false;
    Gesperrt g(schleife_.get());
    // pw_context_connect_fd owns fd from the call on, also when it fails (it closes it then).
    kern_.reset(fd ? pw_context_connect_fd(kontext_.get(), fd.release(), nullptr, 0)
                   : pw_context_connect(kontext_.get(), nullptr, 0));
    if (!kern_) return false;
    knoten_ = knoten;
    // The node vanishes when the compositor closes the screencast: the stream alone does not say so.
    verzeichnis_.reset(pw_core_get_registry(kern_.get(), PW_VERSION_REGISTRY, 0));
    if (verzeichnis_) {
      static const pw_registry_events verzeichnis_ereignisse = [] {
        pw_registry_events e{};
        e.version = PW_VERSION_REGISTRY_EVENTS;
        e.global_remove = [](void* d, std::uint32_t id) {
          auto* a = static_cast<PwAufnahme*>(d);
          if (id == a->knoten_) a->zustand(PW_STREAM_STATE_UNCONNECTED);
        };
        return e;
      }();
      pw_registry_add_listener(verzeichnis_.get(), &verzeichnis_haken_, &verzeichnis_ereignisse, this);
    }
    strom_.reset(pw_stream_new(kern_.get(), "telvarin-bildschirm",
                               pw_properties_new(PW_KEY_MEDIA_TYPE, "Video", PW_KEY_MEDIA_CATEGORY, "Capture",
                                                 PW_KEY_MEDIA_ROLE, "Screen", nullptr)));
    if (!strom_) return false;
    static const pw_stream_events ereignisse = [] {
      pw_stream_events e{};
      e.version = PW_VERSION_STREAM_EVENTS;
      e.state_changed = [](void* d, pw_stream_state, pw_stream_state neu, const char*) {
        static_cast<PwAufnahme*>(d)->zustand(neu);
      };
      e.param_changed = [](void* d, std::uint32_t id, const spa_pod* p) { static_cast<PwAufnahme*>(d)->format(id, p); };
      e.process = [](void* d) { static_cast<PwAufnahme*>(d)->bild(); };
      return e;
    }();
    pw_stream_add_listener(strom_.get(), &haken_, &ereignisse, this);
    std::uint8_t speicher[1024];
    spa_pod_builder b{};
    spa_pod_builder_init(&b, speicher, sizeof speicher);
    const spa_rectangle groesse{static_cast<std::uint32_t>(std::max(1, pool_->breite)),
                                static_cast<std::uint32_t>(std::max(1, pool_->hoehe))},
        klein{1, 1}, gross{16384, 16384};
    const spa_fraction rate{30, 1}, keine{0, 1}, hoechste{1000, 1};
    const spa_pod* parameter[] = {static_cast<const spa_pod*>(spa_pod_builder_add_object(
        &b, SPA_TYPE_OBJECT_Format, SPA_PARAM_EnumFormat, SPA_FORMAT_mediaType, SPA_POD_Id(SPA_MEDIA_TYPE_video),
        SPA_FORMAT_mediaSubtype, SPA_POD_Id(SPA_MEDIA_SUBTYPE_raw), SPA_FORMAT_VIDEO_format,
        SPA_POD_CHOICE_ENUM_Id(3, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRx, SPA_VIDEO_FORMAT_BGRA),
        SPA_FORMAT_VIDEO_size, SPA_POD_CHOICE_RANGE_Rectangle(&groesse, &klein, &gross), SPA_FORMAT_VIDEO_framerate,
        SPA_POD_CHOICE_RANGE_Fraction(&rate, &keine, &hoechste)))};
    return pw_stream_connect(strom_.get(), PW_DIRECTION_INPUT, knoten,
                             static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS),
                             parameter, 1) == 0;
  }

  // Waits for the first frame (or the stream's format); false when none came in time or the stream
  // failed.
  bool anfang(Anfang a, std::chrono::milliseconds frist) {
    std::unique_lock g(sperre_);
    const auto da = [&] { return neuestes_.anzahl() > 0 || (a == Anfang::Format && quelle_w_ > 0); };
    neu_.wait_for(g, frist, [&] { return da() || gescheitert_; });
    return da() && !gescheitert_;
  }

  SckFrame* neuestes() override {
    std::lock_guard g(sperre_);
    return neuestes_.nehmen();
  }

  std::uint64_t geliefert() override {
    std::lock_guard g(sperre_);
    return neuestes_.anzahl();
  }

  bool warten(std::uint64_t gesehen, std::int32_t ms) override {
    std::unique_lock g(sperre_);
    neu_.wait_for(g, std::chrono::milliseconds(ms),
                  [&] { return neuestes_.anzahl() > gesehen || gescheitert_ || geweckt_; });
    if (neuestes_.anzahl() > gesehen) return true;
    geweckt_ = false;
    return false;
  }

  void wecken() override {
    {
      std::lock_guard g(sperre_);
      geweckt_ = true;
    }
    neu_.notify_all();
  }

  bool beendet() override {
    std::lock_guard g(sperre_);
    return gescheitert_;
  }

  std::uint32_t quelle(std::int32_t* x, std::int32_t* y, std::int32_t* w, std::int32_t* h) override {
    std::lock_guard g(sperre_);
    if (x) *x = 0;
    if (y) *y = 0;
    if (w) *w = quelle_w_;
    if (h) *h = quelle_h_;
    return 0;
  }

  // Frames come at w x h from here on. The newest picture is scaled at once, so that a still
  // screen has it at the new size too: from the last frame at the stream's own size while no newer
  // one came, so that sizes asked for one after the other lose nothing.
  void bildgroesse(std::int32_t w, std::int32_t h) override {
    std::shared_ptr<Einzelbildvorrat> pool;
    SckFrame* vorlage = nullptr;
    {
      std::lock_guard g(sperre_);
      if (w == pool_->breite && h == pool_->hoehe) return;
      pool_->schliessen();
      pool_ = std::make_shared<Einzelbildvorrat>();
      pool_->breite = w;
      pool_->hoehe = h;
      pool = pool_;
      SckFrame* letztes = neuestes_.ansehen();
      if (urbild_ == nullptr && letztes != nullptr && letztes->breite == quelle_w_ && letztes->hoehe == quelle_h_) {
        urbild_ = letztes;
        urbild_->verweise.fetch_add(1, std::memory_order_relaxed);
      }
      vorlage = urbild_ != nullptr ? urbild_ : letztes;
      if (vorlage != nullptr) vorlage->verweise.fetch_add(1, std::memory_order_relaxed);
    }
    if (vorlage == nullptr) return;
    SckFrame* ziel = pool->nehmen(pool);
    if (ziel != nullptr) {
      ziel->aufnahme_ns = vorlage->aufnahme_ns;
      px_scale_bgra_fast(vorlage->daten(), static_cast<std::uint32_t>(vorlage->breite),
                         static_cast<std::uint32_t>(vorlage->hoehe), static_cast<std::uint32_t>(vorlage->schritt),
                         ziel->daten(), static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h),
                         static_cast<std::uint32_t>(ziel->schritt), 0, static_cast<std::uint32_t>(h),
                         px_thread_count());
      veroeffentlichen(ziel);
    }
    sck_release_frame(vorlage);
  }

 private:
  // On PipeWire's thread from here on.

  // The stream failed or its compositor closed it: no frame comes any more.
  void zustand(pw_stream_state neu) {
    if (neu != PW_STREAM_STATE_ERROR && neu != PW_STREAM_STATE_UNCONNECTED) return;
    {
      std::lock_guard g(sperre_);
      if (std::exchange(gescheitert_, true)) return;
    }
    neu_.notify_all();
    if (melder_) melder_(Meldung::Ende);
  }

  void format(std::uint32_t id, const spa_pod* p) {
    if (p == nullptr || id != SPA_PARAM_Format) return;
    spa_video_info_raw info{};
    if (spa_format_video_raw_parse(p, &info) < 0) return;
    format_ = info;
    {
      std::lock_guard g(sperre_);
      quelle_w_ = static_cast<std::int32_t>(info.size.width);
      quelle_h_ = static_cast<std::int32_t>(info.size.height);
      // A capture at the stream's own size takes it from its first format.
      if (pool_->breite <= 0 || pool_->hoehe <= 0) {
        pool_->breite = quelle_w_;
        pool_->hoehe = quelle_h_;
      }
    }
    neu_.notify_all();
    std::uint8_t speicher[256];
    spa_pod_builder b{};
    spa_pod_builder_init(&b, speicher, sizeof speicher);
    // Shared memory only: there is no GPU import here. 8 buffers, not the compositor's 16: each
    // frame is copied out and its buffer given back at once, so 8 leave the compositor a free one
    // even when this thread is held up for 7 frames (a compositor without a free buffer drops the
    // frame, and a still screen's last change with it), at half the memory (4K: 33 MB each).
    const spa_pod* parameter[] = {static_cast<const spa_pod*>(
        spa_pod_builder_add_object(&b, SPA_TYPE_OBJECT_ParamBuffers, SPA_PARAM_Buffers, SPA_PARAM_BUFFERS_buffers,
                                   SPA_POD_CHOICE_RANGE_Int(8, 2, 16), SPA_PARAM_BUFFERS_dataType,
                                   SPA_POD_Int((1 << SPA_DATA_MemFd) | (1 << SPA_DATA_MemPtr))))};
    pw_stream_update_params(strom_.get(), parameter, 1);
  }

  void bild() {
    // Only the newest buffer counts; older ones go back at once.
    pw_buffer* puffer = nullptr;
    while (pw_buffer* n = pw_stream_dequeue_buffer(strom_.get())) {
      if (puffer != nullptr) pw_stream_queue_buffer(strom_.get(), puffer);
      puffer = n;
    }
    if (puffer == nullptr) return;
    uebernehmen(*puffer->buffer);
    pw_stream_queue_buffer(strom_.get(), puffer);
  }

  void uebernehmen(const spa_buffer& puffer) {
    if (puffer.n_datas < 1) return;
    const spa_data& d = puffer.datas[0];
    const std::uint32_t sw = format_.size.width, sh = format_.size.height;
    if (d.data == nullptr || d.chunk == nullptr || sw == 0 || sh == 0) return;
    if (d.chunk->size == 0 || (d.chunk->flags & SPA_CHUNK_FLAG_CORRUPTED) != 0) return;  // nothing new to show
    const std::uint32_t schritt = d.chunk->stride > 0 ? static_cast<std::uint32_t>(d.chunk->stride) : sw * 4;
    if (schritt < sw * 4 || std::uint64_t{d.chunk->offset} + std::uint64_t{schritt} * (sh - 1) + sw * 4 > d.maxsize)
      return;
    const auto* quelle = static_cast<const std::uint8_t*>(d.data) + d.chunk->offset;
    std::shared_ptr<Einzelbildvorrat> pool;
    SckFrame* urbild = nullptr;
    {
      std::lock_guard g(sperre_);
      pool = pool_;
      std::swap(urbild, urbild_);  // a picture of the stream itself replaces it
    }
    sck_release_frame(urbild);
    SckFrame* ziel = pool->nehmen(pool);
    if (ziel == nullptr) return;
    ziel->aufnahme_ns = px_capture_clock_ns();
    const auto w = static_cast<std::uint32_t>(ziel->breite), h = static_cast<std::uint32_t>(ziel->hoehe);
    const auto ziel_schritt = static_cast<std::uint32_t>(ziel->schritt);
    // Both write the fourth byte as opaque: BGRx pads it, BGRA's alpha is not the viewer's business.
    if (w == sw && h == sh)
      px_scale_bgra(quelle, sw, sh, schritt, ziel->daten(), w, h, ziel_schritt, 1);
    else
      px_scale_bgra_fast(quelle, sw, sh, schritt, ziel->daten(), w, h, ziel_schritt, 0, h, px_thread_count());
    veroeffentlichen(ziel);
  }

  // Makes neues the newest (its reference goes to the capture).
  void veroeffentlichen(SckFrame* neues) {
    SckFrameGriff vorher;
    {
      std::lock_guard g(sperre_);
      vorher = neuestes_.ablegen(neues);
    }
    neu_.notify_all();
    vorher.reset();
    if (melder_) melder_(Meldung::Bild);
  }

  std::shared_ptr<void> sitzung_;  // goes last: the stream it feeds is gone by then
  Melder melder_;
  std::shared_ptr<Einzelbildvorrat> pool_ = std::make_shared<Einzelbildvorrat>();
  Schleife schleife_;
  Kontext kontext_;
  Kern kern_;
  Strom strom_;
  Verzeichnis verzeichnis_;
  spa_hook haken_{};
  spa_hook verzeichnis_haken_{};
  std::uint32_t knoten_ = 0;
  spa_video_info_raw format_{};  // PipeWire's thread only

  std::mutex sperre_;  // guards pool_, neuestes_, urbild_, gescheitert_, geweckt_, quelle_w_, quelle_h_
  std::condition_variable neu_;
  NeuestesBild neuestes_;
  SckFrame* urbild_ = nullptr;  // the newest frame at the stream's own size, while it is the newest picture
  bool gescheitert_ = false;
  bool geweckt_ = false;  // sck_wake: the running or next wait ends
  std::int32_t quelle_w_ = 0, quelle_h_ = 0;
};

}  // namespace

std::unique_ptr<wirt::Aufnahme> verbinden(basis::Deskriptor fd, std::uint32_t knoten, std::int32_t w, std::int32_t h,
                                          std::shared_ptr<void> sitzung, std::int32_t* fehler, Melder melder,
                                          Anfang anfang) {
  static std::once_flag einmal;
  std::call_once(einmal, [] { pw_init(nullptr, nullptr); });
  auto a = std::make_unique<PwAufnahme>(w, h, std::move(sitzung), std::move(melder));
  if (!a->starten(std::move(fd), knoten)) {
    if (fehler) *fehler = SCK_ERR_OUTPUT;
    return nullptr;
  }
  if (!a->anfang(anfang, std::chrono::seconds(10))) {
    if (fehler) *fehler = SCK_ERR_START;
    return nullptr;
  }
  return a;
}

}  // namespace shim::pw
