#include "gnome_wirt.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

#include "basis/griff.hpp"
#include "mutter_eingabe.hpp"
#include "portal_sitzung.hpp"
#include "pw_strom.hpp"

namespace shim::gnome {
namespace {

using namespace std::chrono_literals;
using Uhr = std::chrono::steady_clock;
using Bus = basis::Griff<GDBusConnection, g_object_unref>;
using Kontext = basis::Griff<GMainContext, g_main_context_unref>;
using Wert = basis::Griff<GVariant, g_variant_unref>;

// How long the desktop's dialog may wait for the user.
constexpr int kDialogFristS = 120;
// A screencast asked for again after a monitor change comes with the stored approval, without a
// dialog; one that does not come within this time is not waited for.
constexpr int kWiederFristS = 10;
// A closed screencast counts as closed by a monitor change when mutter told of one this shortly
// before it was noticed (it closes the stream first, then tells).
constexpr auto kMonitorNaehe = 3s;
constexpr int kWiederVersuche = 3;

constexpr const char* kAnzeige = "org.gnome.Mutter.DisplayConfig";
constexpr const char* kAnzeigePfad = "/org/gnome/Mutter/DisplayConfig";

// The monitor's screencast through the portal: the capture, or null with *fehler set.
std::unique_ptr<wirt::Aufnahme> bildschirm_holen(int frist_s, std::int32_t w, std::int32_t h, std::int32_t* fehler) {
  auto f = portal::bildschirm_anfragen(frist_s);
  if (f.ausgang != portal::Ausgang::Freigegeben) {
    std::fprintf(stderr, "[sck] Bildschirmfreigabe über das Portal: %s\n", f.grund.c_str());
    if (fehler) *fehler = f.ausgang == portal::Ausgang::Abgelehnt ? SCK_ERR_REFUSED : SCK_ERR_CONTENT;
    return nullptr;
  }
  return pw::verbinden(f.fd, f.knoten, w, h, std::move(f.sitzung), fehler);
}

// When mutter last told of a changed monitor configuration (DisplayConfig's MonitorsChanged), on a
// private connection whose signals are handled when `nachsehen` runs.
class Monitorwache {
 public:
  Monitorwache() {
    g_main_context_push_thread_default(kontext_.get());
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
    g_main_context_pop_thread_default(kontext_.get());
  }
  ~Monitorwache() {
    if (bus_ && abo_ != 0) g_dbus_connection_signal_unsubscribe(bus_.get(), abo_);
    nachsehen();
  }
  Monitorwache(const Monitorwache&) = delete;
  Monitorwache& operator=(const Monitorwache&) = delete;

  // Takes what mutter told since the last look; often, so that its time is the time it came.
  void nachsehen() {
    while (g_main_context_iteration(kontext_.get(), FALSE)) {
    }
  }

  // Whether mutter told of a monitor change shortly before now. A round trip to mutter first: what
  // it told before answering has arrived by then.
  bool kurz_zuvor_geaendert() {
    if (!bus_) return false;
    Wert r(g_dbus_connection_call_sync(bus_.get(), kAnzeige, kAnzeigePfad, "org.freedesktop.DBus.Peer", "Ping", nullptr,
                                       nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr));
    nachsehen();
    return zuletzt_ && Uhr::now() - *zuletzt_ < kMonitorNaehe;
  }

 private:
  Kontext kontext_{g_main_context_new()};
  Bus bus_;
  guint abo_ = 0;
  std::optional<Uhr::time_point> zuletzt_;
};

// The portal's capture, followed across monitor changes: mutter closes a monitor's screencast when
// the monitor configuration changes; it is asked for again with the stored approval, and the new
// picture's rectangle tells the consumer of the change. A screencast closed otherwise (the user
// stopped sharing in the desktop's panel) ends the capture.
class GnomeAufnahme final : public wirt::Aufnahme {
 public:
  GnomeAufnahme(std::unique_ptr<wirt::Aufnahme> erste, std::int32_t w, std::int32_t h)
      : jetzt_(std::move(erste)), w_(w), h_(h) {
    wache_ = std::jthread([this](std::stop_token halt) { wachen(halt); });
  }
  ~GnomeAufnahme() override = default;

  SckFrame* neuestes() override { return aktuell().a->neuestes(); }

  std::uint64_t geliefert() override {
    const auto s = aktuell();
    return s.basis + s.a->geliefert();
  }

  bool warten(std::uint64_t gesehen, std::int32_t ms) override {
    const auto ende = Uhr::now() + std::chrono::milliseconds(ms);
    for (;;) {
      const auto s = aktuell();
      if (s.basis + s.a->geliefert() > gesehen) return true;
      const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(ende - Uhr::now()).count();
      if (rest <= 0 || s.beendet) return false;
      // In slices: a capture asked for again replaces this one meanwhile.
      s.a->warten(gesehen - s.basis, static_cast<std::int32_t>(std::min<std::int64_t>(rest, 50)));
    }
  }

  std::uint32_t quelle(std::int32_t* x, std::int32_t* y, std::int32_t* w, std::int32_t* h) override {
    std::lock_guard g(mu_);
    jetzt_->quelle(x, y, w, h);
    return wechsel_;
  }

  void bildgroesse(std::int32_t w, std::int32_t h) override {
    std::shared_ptr<wirt::Aufnahme> a;
    {
      std::lock_guard g(mu_);
      w_ = w, h_ = h;
      a = jetzt_;
    }
    a->bildgroesse(w, h);
  }

  bool beendet() override { return aktuell().beendet; }

 private:
  struct Stand {
    std::shared_ptr<wirt::Aufnahme> a;
    std::uint64_t basis;
    bool beendet;
  };
  Stand aktuell() {
    std::lock_guard g(mu_);
    return {jetzt_, basis_, beendet_};
  }

  void wachen(const std::stop_token& halt) {
    Monitorwache monitore;
    for (;;) {
      {
        std::unique_lock g(mu_);
        if (aufgewacht_.wait_for(g, halt, 50ms, [] { return false; }) || halt.stop_requested()) return;
      }
      monitore.nachsehen();
      if (!aktuell().a->beendet()) continue;
      if (!monitore.kurz_zuvor_geaendert()) {
        std::fprintf(stderr, "[sck] Bildschirmfreigabe am Host beendet\n");
        return beenden();
      }
      std::fprintf(stderr, "[sck] Monitor geändert: Bildschirmfreigabe wird neu angefragt\n");
      std::unique_ptr<wirt::Aufnahme> neu;
      for (int versuch = 0; !neu && versuch < kWiederVersuche && !halt.stop_requested(); ++versuch) {
        if (versuch > 0) std::this_thread::sleep_for(500ms);
        std::int32_t fehler = 0;
        // At the stream's own size first: the size asked for is made from that picture.
        neu = bildschirm_holen(kWiederFristS, 0, 0, &fehler);
      }
      if (!neu) {
        std::fprintf(stderr, "[sck] Bildschirmfreigabe nach der Monitoränderung nicht wieder erhalten\n");
        return beenden();
      }
      std::int32_t qw = 0, qh = 0;
      neu->quelle(nullptr, nullptr, &qw, &qh);
      std::fprintf(stderr, "[sck] Bildschirmfreigabe wieder da: %dx%d\n", qw, qh);
      std::shared_ptr<wirt::Aufnahme> alt;
      {
        std::lock_guard g(mu_);
        neu->bildgroesse(w_, h_);
        alt = std::move(jetzt_);
        basis_ += alt->geliefert();
        jetzt_ = std::move(neu);
        ++wechsel_;
      }
    }
  }

  void beenden() {
    std::lock_guard g(mu_);
    beendet_ = true;
  }

  std::mutex mu_;                           // guards everything below but the thread
  std::condition_variable_any aufgewacht_;  // woken by the thread's stop
  std::shared_ptr<wirt::Aufnahme> jetzt_;
  std::uint64_t basis_ = 0;    // frames of the captures before jetzt_
  std::uint32_t wechsel_ = 0;  // captures asked for again
  std::int32_t w_, h_;         // the frame size asked for
  bool beendet_ = false;
  std::jthread wache_;  // last: it ends before the rest goes
};

}  // namespace

std::unique_ptr<wirt::Aufnahme> aufnahme_starten(std::int32_t w, std::int32_t h, std::int32_t, std::int32_t* fehler) {
  auto erste = bildschirm_holen(kDialogFristS, w, h, fehler);
  if (!erste) return nullptr;
  return std::make_unique<GnomeAufnahme>(std::move(erste), w, h);
}

wirt::Eingabe& eingabe() { return mutter::eingabe(); }

}  // namespace shim::gnome
