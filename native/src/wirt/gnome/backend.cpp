#include "wirt/gnome/backend.hpp"

#include <gio/gio.h>
#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <utility>

#include "basis/griff.hpp"
#include "sck.h"
#include "wirt/dienste/portal_sitzung.hpp"
#include "wirt/dienste/pw_strom.hpp"
#include "wirt/gnome/mutter_eingabe.hpp"

namespace shim::gnome {
namespace {

using namespace std::chrono_literals;
using Uhr = std::chrono::steady_clock;
using Bus = basis::Griff<GDBusConnection, g_object_unref>;
using Kontext = basis::Griff<GMainContext, g_main_context_unref>;
using Wert = basis::Griff<GVariant, g_variant_unref>;

// A closed screencast counts as closed by a monitor change when mutter told of one this shortly
// before it was noticed (it closes the stream first, then tells), or when the monitors are no
// longer as they were when the screencast was asked for.
constexpr auto kMonitorNaehe = 3s;
// How often a screencast asked for again is asked when the portal failed (just after a monitor
// change it may refuse for a moment); an answer of the user is taken as it is.
constexpr int kWiederVersuche = 3;

using mutter::kAnzeige;
using mutter::kAnzeigePfad;

// What a GnomeAufnahme's waiters and its watcher wait for: a frame or the end of one of its captures,
// a capture replaced, the whole ended. Waiters block on a count of those; the watcher blocks in its
// GLib context (mutter's signals come there) and is woken through it by an end. Shared with the
// captures, whose PipeWire threads tell it.
class Ereignisse {
 public:
  std::uint64_t stand() {
    std::lock_guard g(sperre_);
    return stand_;
  }
  // Until something happened after `stand` was taken; false at `bis`.
  bool warten(std::uint64_t stand, Uhr::time_point bis) {
    std::unique_lock g(sperre_);
    return signal_.wait_until(g, bis, [&] { return stand_ != stand; });
  }
  // sck_wake: the running or next wait of a waiter ends; true once for each wake.
  void wecken() {
    {
      std::lock_guard g(sperre_);
      geweckt_ = true;
      ++stand_;
    }
    signal_.notify_all();
  }
  bool geweckt_nehmen() {
    std::lock_guard g(sperre_);
    return std::exchange(geweckt_, false);
  }
  void melden(pw::Meldung m = pw::Meldung::Bild) {
    {
      std::lock_guard g(sperre_);
      ++stand_;
    }
    signal_.notify_all();
    if (m == pw::Meldung::Ende) wache_wecken();
  }
  // Also when the watcher is not blocked yet: its next wait then returns at once.
  void wache_wecken() { g_main_context_wakeup(kontext_.get()); }
  GMainContext* kontext() { return kontext_.get(); }

 private:
  Kontext kontext_{g_main_context_new()};
  std::mutex sperre_;
  std::condition_variable signal_;
  std::uint64_t stand_ = 0;
  bool geweckt_ = false;
};

// The capture of the monitor's screencast the portal gave (`f`), telling `ereignisse`, or null with
// *fehler set.
std::unique_ptr<wirt::Aufnahme> bildschirm_holen(portal::Freigabe f, std::int32_t w, std::int32_t h,
                                                 std::int32_t* fehler, const std::shared_ptr<Ereignisse>& ereignisse) {
  if (f.ausgang != portal::Ausgang::Freigegeben) {
    std::fprintf(stderr, "[sck] Bildschirmfreigabe über das Portal: %s\n", f.grund.c_str());
    if (fehler) *fehler = portal::fehlercode(f.ausgang);
    return nullptr;
  }
  return pw::verbinden(std::move(f.fd), f.knoten, w, h, std::move(f.sitzung), fehler,
                       [ereignisse](pw::Meldung m) { ereignisse->melden(m); });
}

// When mutter last told of a changed monitor configuration (DisplayConfig's MonitorsChanged), on a
// private connection whose signals are handled in `kontext` (borrowed) when `warten` or
// `nachsehen` runs.
class Monitorwache {
 public:
  explicit Monitorwache(GMainContext* kontext) : kontext_(kontext) {
    g_main_context_push_thread_default(kontext_);
    GError* roh = nullptr;
    bus_.reset(mutter::eigener_sitzungsbus(&roh));
    if (roh != nullptr) g_error_free(roh);
    if (bus_)
      abo_ = g_dbus_connection_signal_subscribe(
          bus_.get(), kAnzeige, kAnzeige, "MonitorsChanged", kAnzeigePfad, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
          [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*, gpointer d) {
            *static_cast<std::optional<Uhr::time_point>*>(d) = Uhr::now();
          },
          &zuletzt_, nullptr);
    g_main_context_pop_thread_default(kontext_);
  }
  ~Monitorwache() {
    if (bus_ && abo_ != 0) g_dbus_connection_signal_unsubscribe(bus_.get(), abo_);
    nachsehen();
  }
  Monitorwache(const Monitorwache&) = delete;
  Monitorwache& operator=(const Monitorwache&) = delete;

  // Blocks until mutter tells something or the context is woken, and takes it.
  void warten() { g_main_context_iteration(kontext_, TRUE); }

  // Takes what mutter told since the last look.
  void nachsehen() {
    while (g_main_context_iteration(kontext_, FALSE)) {
    }
  }

  // The monitors as mutter has them now (DisplayConfig's state: modes, positions, turns, scales);
  // empty when it did not answer.
  std::string zustand() {
    if (!bus_) return {};
    Wert r(g_dbus_connection_call_sync(bus_.get(), kAnzeige, kAnzeigePfad, kAnzeige, "GetCurrentState", nullptr,
                                       nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr));
    if (!r) return {};
    basis::Griff<gchar, g_free> text(g_variant_print(r.get(), FALSE));
    return text ? std::string(text.get()) : std::string();
  }

  // Whether the monitors changed since they were `vorher`, or mutter told of a change shortly before
  // now. Mutter closes a screencast before it tells, and under load its telling can come well after
  // the stream's end was seen: the state it answers with has changed by then all the same. The
  // question is a round trip to mutter, so what it told before answering has arrived too.
  bool geaendert_seit(const std::string& vorher) {
    const auto jetzt = zustand();
    nachsehen();
    return (zuletzt_ && Uhr::now() - *zuletzt_ < kMonitorNaehe) || (!jetzt.empty() && jetzt != vorher);
  }

 private:
  GMainContext* kontext_;
  Bus bus_;
  guint abo_ = 0;
  std::optional<Uhr::time_point> zuletzt_;
};

// The portal's capture, followed across monitor changes: mutter closes a monitor's screencast when
// the monitor configuration changes; it is asked for again with the stored approval, and the new
// picture's rectangle tells the consumer of the change. Without a kept approval the desktop asks
// its user again, as at the first share and with the same longest wait; refused or unanswered, the
// capture ends with that reason. A screencast closed otherwise (the user stopped sharing in the
// desktop's panel) ends the capture.
class GnomeAufnahme final : public wirt::Aufnahme {
 public:
  GnomeAufnahme(std::unique_ptr<wirt::Aufnahme> erste, std::shared_ptr<Ereignisse> ereignisse, std::int32_t w,
                std::int32_t h)
      : ereignisse_(std::move(ereignisse)), jetzt_(std::move(erste)), w_(w), h_(h) {
    wache_ = std::jthread([this](std::stop_token halt) { wachen(halt); });
  }
  // A dialog still asking goes with the capture (the wait on it would hold the watcher up).
  ~GnomeAufnahme() override {
    wache_.request_stop();
    abbruch_.ausloesen();
  }

  SckFrame* neuestes() override { return aktuell().a->neuestes(); }

  std::uint64_t geliefert() override {
    const auto s = aktuell();
    return s.basis + s.a->geliefert();
  }

  bool warten(std::uint64_t gesehen, std::int32_t ms) override {
    const auto ende = Uhr::now() + std::chrono::milliseconds(ms);
    for (;;) {
      // Taken before the look, so that nothing told after it is missed.
      const auto stand = ereignisse_->stand();
      const auto s = aktuell();
      if (s.basis + s.a->geliefert() > gesehen) return true;
      if (ereignisse_->geweckt_nehmen() || s.beendet || !ereignisse_->warten(stand, ende)) return false;
    }
  }

  void wecken() override { ereignisse_->wecken(); }

  std::uint32_t quelle(std::int32_t* x, std::int32_t* y, std::int32_t* w, std::int32_t* h) override {
    std::lock_guard g(sperre_);
    jetzt_->quelle(x, y, w, h);
    return wechsel_;
  }

  void bildgroesse(std::int32_t w, std::int32_t h) override {
    std::shared_ptr<wirt::Aufnahme> a;
    {
      std::lock_guard g(sperre_);
      w_ = w, h_ = h;
      a = jetzt_;
    }
    a->bildgroesse(w, h);
  }

  bool beendet() override { return aktuell().beendet; }

  std::int32_t endgrund() override {
    std::lock_guard g(sperre_);
    return endgrund_;
  }

 private:
  struct Stand {
    std::shared_ptr<wirt::Aufnahme> a;
    std::uint64_t basis;
    bool beendet;
  };
  Stand aktuell() {
    std::lock_guard g(sperre_);
    return {jetzt_, basis_, beendet_};
  }

  void wachen(const std::stop_token& halt) {
    pthread_setname_np(pthread_self(), "gnome-wache");
    Monitorwache monitore(ereignisse_->kontext());
    std::stop_callback wecker(halt, [this] { ereignisse_->wache_wecken(); });
    // The monitors as the running screencast shows them.
    auto monitore_vorher = monitore.zustand();
    for (;;) {
      // Mutter's signals are taken as they come, so that their time is the time they came.
      while (!halt.stop_requested() && !aktuell().a->beendet()) monitore.warten();
      if (halt.stop_requested()) return;
      if (!monitore.geaendert_seit(monitore_vorher)) {
        std::fprintf(stderr, "[sck] Bildschirmfreigabe am Host beendet\n");
        return beenden();
      }
      monitore_vorher = monitore.zustand();
      std::fprintf(stderr, "[sck] Monitor geändert: Bildschirmfreigabe wird neu angefragt\n");
      std::unique_ptr<wirt::Aufnahme> neu;
      std::int32_t fehler = 0;
      for (int versuch = 0; !neu && versuch < kWiederVersuche && !halt.stop_requested(); ++versuch) {
        if (versuch > 0) std::this_thread::sleep_for(500ms);
        // At the stream's own size first: the size asked for is made from that picture.
        neu = bildschirm_holen(portal::bildschirm_anfragen(portal::dialog_frist(), &abbruch_), 0, 0, &fehler,
                               ereignisse_);
        if (fehler == SCK_ERR_REFUSED || fehler == SCK_ERR_UNANSWERED) break;
      }
      if (halt.stop_requested()) return;
      if (!neu) {
        std::fprintf(stderr, "[sck] Bildschirmfreigabe nach der Monitoränderung nicht wieder erhalten (Code %d)\n",
                     fehler);
        return beenden(fehler != 0 ? fehler : SCK_ERR_CONTENT);
      }
      std::int32_t qw = 0, qh = 0;
      neu->quelle(nullptr, nullptr, &qw, &qh);
      std::fprintf(stderr, "[sck] Bildschirmfreigabe wieder da: %dx%d\n", qw, qh);
      std::shared_ptr<wirt::Aufnahme> alt;
      {
        std::lock_guard g(sperre_);
        neu->bildgroesse(w_, h_);
        alt = std::move(jetzt_);
        basis_ += alt->geliefert();
        jetzt_ = std::move(neu);
        ++wechsel_;
      }
      ereignisse_->melden();
    }
  }

  // grund: the SCK_ERR_* of the request after a monitor change that failed; 0 when the user stopped
  // sharing.
  void beenden(std::int32_t grund = 0) {
    {
      std::lock_guard g(sperre_);
      beendet_ = true;
      endgrund_ = grund;
    }
    ereignisse_->melden();
  }

  std::shared_ptr<Ereignisse> ereignisse_;
  std::mutex sperre_;  // guards everything below but the thread
  std::shared_ptr<wirt::Aufnahme> jetzt_;
  std::uint64_t basis_ = 0;    // frames of the captures before jetzt_
  std::uint32_t wechsel_ = 0;  // captures asked for again
  std::int32_t w_, h_;         // the frame size asked for
  bool beendet_ = false;
  std::int32_t endgrund_ = 0;
  portal::Abbruch abbruch_;  // ends a dialog's wait when the capture goes
  std::jthread wache_;       // last: it ends before the rest goes
};

// The capture on the screencast the portal gave first (`f`), followed from then on. Input into the
// desktop is opened with it, now that the desktop approved.
std::unique_ptr<wirt::Aufnahme> aufnahme_aus(portal::Freigabe f, std::int32_t w, std::int32_t h, std::int32_t* fehler) {
  auto ereignisse = std::make_shared<Ereignisse>();
  auto erste = bildschirm_holen(std::move(f), w, h, fehler, ereignisse);
  if (!erste) return nullptr;
  mutter::nach_freigabe_oeffnen();
  return std::make_unique<GnomeAufnahme>(std::move(erste), std::move(ereignisse), w, h);
}

class GnomeVorbereitung final : public wirt::Vorbereitung {
 public:
  std::unique_ptr<wirt::Aufnahme> starten(std::int32_t w, std::int32_t h, std::int32_t, std::int32_t* fehler) override {
    return aufnahme_aus(vorlauf_.freigeben(portal::dialog_frist()), w, h, fehler);
  }

 private:
  portal::Vorlauf vorlauf_;
};

}  // namespace

std::unique_ptr<wirt::Aufnahme> aufnahme_starten(std::int32_t w, std::int32_t h, std::int32_t, std::int32_t* fehler) {
  return aufnahme_aus(portal::bildschirm_anfragen(portal::dialog_frist()), w, h, fehler);
}

std::unique_ptr<wirt::Vorbereitung> vorbereiten() { return std::make_unique<GnomeVorbereitung>(); }

wirt::Eingabe& eingabe() { return mutter::eingabe(); }

}  // namespace shim::gnome
