#include "wirt/gnome/mutter_eingabe.hpp"

#include <gio/gio.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "basis/griff.hpp"
#include "eingabe/geraete_eingabe.hpp"
#include "eingabe/keysym_tasten.hpp"
#include "eingabe/tastatur.hpp"
#include "eingabe/wl_belegung.hpp"
#include "inp.h"
#include "wirt/dienste/portal_sitzung.hpp"

namespace shim::mutter {

GDBusConnection* eigener_sitzungsbus(GError** fehler) {
  gchar* adresse = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, fehler);
  if (adresse == nullptr) return nullptr;
  GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
      adresse,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, fehler);
  g_free(adresse);
  return bus;
}

namespace {

namespace t = shim::tastatur;

using Bus = basis::Griff<GDBusConnection, g_object_unref>;
using Wert = basis::Griff<GVariant, g_variant_unref>;
using Fehler = basis::Griff<GError, g_error_free>;

constexpr const char* kRd = "org.gnome.Mutter.RemoteDesktop";
constexpr const char* kSc = "org.gnome.Mutter.ScreenCast";
// DisplayConfig's layout-mode where positions and sizes count points (2: pixels).
constexpr guint32 kLogischesLayout = 1;

// How long a session started again during input waits for mutter's new devices.
constexpr auto kGeraetefrist = std::chrono::milliseconds(500);

// Set by the bus connection's thread when mutter tells of a change, taken by the next size query.
// Of static storage and trivial to destroy: a filter still running as the connection goes finds it.
std::atomic<bool> mutter_geaendert{true};

// The keysyms the desktop's layout can type (its first group, every level): from GNOME's input
// sources when they are set, else xkbcommon's default layout, as mutter takes it.
std::set<std::uint32_t> tippbare_keysyms() {
  std::string layout, variante;
  if (GSettingsSchemaSource* quelle = g_settings_schema_source_get_default()) {
    if (GSettingsSchema* schema = g_settings_schema_source_lookup(quelle, "org.gnome.desktop.input-sources", TRUE)) {
      g_settings_schema_unref(schema);
      GSettings* s = g_settings_new("org.gnome.desktop.input-sources");
      Wert quellen(g_settings_get_value(s, "sources"));
      g_object_unref(s);
      if (quellen && g_variant_n_children(quellen.get()) > 0) {
        const gchar *art = nullptr, *name = nullptr;
        g_variant_get_child(quellen.get(), 0, "(&s&s)", &art, &name);
        if (art != nullptr && std::string(art) == "xkb" && name != nullptr) {
          layout = name;
          if (const auto plus = layout.find('+'); plus != std::string::npos) {
            variante = layout.substr(plus + 1);
            layout.resize(plus);
          }
        }
      }
    }
  }
  return wl::keysyms_des_layouts(layout, variante);
}

// The remote-desktop session is opened at a session's first call (its devices warmed up then)
// and stopped at its end; mutter also stops it when the process's connection goes.
class MutterEingabe final : public t::GeraeteEingabe {
 public:
  // Before the share's approval nothing is opened for input: whether mutter would take a session is
  // asked with one it closes at once.
  int vertraut(int) override {
    std::lock_guard g(sperre_);
    if (portal::freigabe_steht()) return bereit() ? 1 : 0;
    if (fernsteuerung_moeglich()) return 1;
    std::fprintf(stderr, "[inp] mutters Fernsteuerung nicht verfügbar: %s\n", grund_.c_str());
    return 0;
  }

  // The size read once and again only after mutter said something changed: a pointer event costs
  // no call for it. Before the approval, the monitor's as mutter lays it out (read once a wait).
  bool bildschirm(double* x, double* y, double* w, double* h) override {
    std::lock_guard g(sperre_);
    if (!portal::freigabe_steht()) {
      if (!vorab_) vorab_ = monitor_lesen();
      if (!vorab_) return false;
      *x = 0, *y = 0, *w = vorab_->breite, *h = vorab_->hoehe;
      return true;
    }
    vorab_.reset();
    if (!bereit()) return false;
    if ((mutter_geaendert.exchange(false) || breite_ <= 0) && !groesse_lesen()) return false;
    if (breite_ <= 0 || hoehe_ <= 0) return false;
    *x = 0;
    *y = 0;
    *w = breite_;
    *h = hoehe_;
    return true;
  }

  // The logical monitor's scale as GNOME's display settings set it, in either layout mode (in the
  // physical one the stream's pixels are the layout's too, and the scale only draws larger).
  double skala() override {
    std::lock_guard g(sperre_);
    const auto m = monitor_lesen();
    return m ? m->skala : 1;
  }

  void oeffnen() {
    std::lock_guard g(sperre_);
    bereit();
  }

  void sitzung_beenden() override {
    std::lock_guard g(sperre_);
    if (!sitzung_.empty()) {
      loslassen();
      // Stopping it stops the screencast made for it too: GNOME's indicator goes.
      rufen(sitzung_, kRd, "Stop", nullptr);
    }
    sitzung_.clear(), strom_.clear();
    bus_trennen();
    zeiger_.reset();
    vorab_.reset();
    versucht_ = false;
  }

 private:
  // Under sperre_ from here on.

  // The remote-desktop session and its devices come only with the desktop's approval of the share
  // (the portal's Start answered 0); while it asks, also again after a monitor change, the user's
  // dialog has the focus and would take what is sent.
  bool freigegeben() override { return portal::freigabe_steht(); }

  // Whether the session runs; starts it at the first call after the approval (once: a failure is
  // final).
  bool bereit() override {
    if (!portal::freigabe_steht()) return false;
    if (versucht_) return !sitzung_.empty();
    versucht_ = true;
    if (!starten()) {
      std::fprintf(stderr, "[inp] mutters Fernsteuerung nicht verfügbar: %s\n", grund_.c_str());
      sitzung_.clear();
      return false;
    }
    return true;
  }

  // The monitor's size from the session's stream. mutter closes the session with its stream when
  // the monitor configuration changes: then a new one is started for the monitor as it is now
  // (what was held in the old one is let go with it). False when that fails too.
  bool groesse_lesen() {
    if (groesse_holen()) return true;
    std::fprintf(stderr, "[inp] mutters Fernsteuerung endete (%s): neu gestartet\n", grund_.c_str());
    vergessen();
    if (starten()) {
      // mutter makes the new devices on its input thread: moves sent before they exist were lost
      // (the click after a monitor change came where the pointer had been). The event that
      // restarted the session waits for them.
      std::this_thread::sleep_for(kGeraetefrist);
      aufwaermen();
      return true;
    }
    std::fprintf(stderr, "[inp] mutters Fernsteuerung nicht verfügbar: %s\n", grund_.c_str());
    sitzung_.clear();
    return false;
  }

  // Reads the size from the stream's parameters; false when the stream is gone. Pointer positions
  // on a stream are its pixels, the parameters give the monitor's place in mutter's layout: in the
  // logical layout mode (GNOME's fractional scaling) that counts points, the pixels are the points
  // times the monitor's scale (at scale 2 a click sent in points landed at half the distance).
  bool groesse_holen() {
    Wert parameter(rufen(strom_, "org.freedesktop.DBus.Properties", "Get",
                         g_variant_new("(ss)", (std::string(kSc) + ".Stream").c_str(), "Parameters"), "(v)", kSc));
    if (parameter) {
      Wert p_v(g_variant_get_child_value(parameter.get(), 0));
      Wert p(g_variant_get_variant(p_v.get()));
      gint32 x = 0, y = 0, w = 0, h = 0;
      g_variant_lookup(p.get(), "position", "(ii)", &x, &y);
      if (g_variant_lookup(p.get(), "size", "(ii)", &w, &h)) {
        const double skala = pixel_je_punkt(x, y);
        breite_ = static_cast<int>(std::lround(w * skala));
        hoehe_ = static_cast<int>(std::lround(h * skala));
      }
    }
    return static_cast<bool>(parameter);
  }

  // The scale of the logical monitor at x, y in the layout when mutter lays monitors out in
  // points, else 1 (also when mutter does not say).
  double pixel_je_punkt(gint32 x, gint32 y) {
    Wert stand(rufen(kAnzeigePfad, kAnzeige, "GetCurrentState", nullptr,
                     "(ua((ssss)a(siiddada{sv})a{sv})a(iiduba(ssss)a{sv})a{sv})", kAnzeige));
    if (!stand) return 1;
    Wert eigenschaften(g_variant_get_child_value(stand.get(), 3));
    guint32 modus = 0;
    if (!g_variant_lookup(eigenschaften.get(), "layout-mode", "u", &modus) || modus != kLogischesLayout) return 1;
    Wert logische(g_variant_get_child_value(stand.get(), 2));
    for (gsize i = 0, n = g_variant_n_children(logische.get()); i < n; ++i) {
      Wert monitor(g_variant_get_child_value(logische.get(), i));
      gint32 mx = 0, my = 0;
      gdouble skala = 1;
      g_variant_get_child(monitor.get(), 0, "i", &mx);
      g_variant_get_child(monitor.get(), 1, "i", &my);
      g_variant_get_child(monitor.get(), 2, "d", &skala);
      if (mx == x && my == y && std::isfinite(skala) && skala > 0) return skala;
    }
    return 1;
  }

  bool starten() {
    GError* roh = nullptr;
    bus_trennen();
    bus_.reset(eigener_sitzungsbus(&roh));
    Fehler f(roh);
    if (!bus_) return (grund_ = std::string("Sitzungsbus: ") + (f ? f->message : "?")), false;
    // The signals that tell of a change, heard on the connection's own thread (nothing iterates a
    // main loop here): a changed monitor layout, and the end of a session or its screencast (mutter
    // closes both when the layout changes).
    filter_ = g_dbus_connection_add_filter(bus_.get(), &MutterEingabe::signal_gehoert, nullptr, nullptr);
    for (const char* regel : {"type='signal',interface='org.gnome.Mutter.DisplayConfig',member='MonitorsChanged'",
                              "type='signal',interface='org.gnome.Mutter.RemoteDesktop.Session',member='Closed'",
                              "type='signal',interface='org.gnome.Mutter.ScreenCast.Session',member='Closed'"})
      rufen("/org/freedesktop/DBus", "org.freedesktop.DBus", "AddMatch", g_variant_new("(s)", regel), nullptr,
            "org.freedesktop.DBus");
    mutter_geaendert = true;
    Wert r = rufen("/org/gnome/Mutter/RemoteDesktop", kRd, "CreateSession", nullptr, "(o)", kRd);
    if (!r) return false;
    sitzung_ = pfad_aus(r.get());
    Wert kennung(rufen(sitzung_, "org.freedesktop.DBus.Properties", "Get",
                       g_variant_new("(ss)", (std::string(kRd) + ".Session").c_str(), "SessionId"), "(v)", kRd));
    if (!kennung) return false;
    Wert kennung_v(g_variant_get_child_value(kennung.get(), 0));
    Wert kennung_s(g_variant_get_variant(kennung_v.get()));
    GVariantBuilder b;
    g_variant_builder_init(&b, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&b, "{sv}", "remote-desktop-session-id",
                          g_variant_new_string(g_variant_get_string(kennung_s.get(), nullptr)));
    Wert bild(rufen("/org/gnome/Mutter/ScreenCast", kSc, "CreateSession",
                    g_variant_new("(@a{sv})", g_variant_builder_end(&b)), "(o)", kSc));
    if (!bild) return false;
    const std::string bildsitzung = pfad_aus(bild.get());
    // The primary monitor: the one the portal offers a host of one monitor.
    GVariantBuilder o;
    g_variant_builder_init(&o, G_VARIANT_TYPE_VARDICT);
    Wert strom(rufen(bildsitzung, (std::string(kSc) + ".Session").c_str(), "RecordMonitor",
                     g_variant_new("(s@a{sv})", "", g_variant_builder_end(&o)), "(o)", kSc));
    if (!strom) return false;
    strom_ = pfad_aus(strom.get());
    if (!rufen(sitzung_, kRd, "Start", nullptr) || !groesse_holen()) return false;
    tippbar_.reset();
    aufwaermen();
    return true;
  }

  // Whether mutter would give this process a remote-desktop session: one is made and stopped at
  // once, never started (no devices, nothing shown as shared). False with grund_ when it refused.
  bool fernsteuerung_moeglich() {
    GError* roh = nullptr;
    Bus bus(eigener_sitzungsbus(&roh));
    Fehler f(roh);
    if (!bus) return (grund_ = std::string("Sitzungsbus: ") + (f ? f->message : "?")), false;
    GError* roh2 = nullptr;
    Wert r(g_dbus_connection_call_sync(bus.get(), kRd, "/org/gnome/Mutter/RemoteDesktop", kRd, "CreateSession", nullptr,
                                       G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &roh2));
    Fehler f2(roh2);
    if (!r) return (grund_ = std::string("CreateSession: ") + (f2 ? f2->message : "?")), false;
    Wert(g_dbus_connection_call_sync(bus.get(), kRd, pfad_aus(r.get()).c_str(), (std::string(kRd) + ".Session").c_str(),
                                     "Stop", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr));
    return true;
  }

  // The connector of a monitor's (connector, vendor, product, serial).
  static std::string anschluss_von(GVariant* kennung) {
    Wert name(g_variant_get_child_value(kennung, 0));
    return g_variant_get_string(name.get(), nullptr);
  }

  // The primary monitor as mutter has it now: its size in pixels (its current mode, turned as the
  // monitor is), what a stream of it shows, and its logical monitor's scale.
  struct Monitor {
    int breite = 0, hoehe = 0;
    double skala = 1;
  };
  // None when mutter did not answer.
  static std::optional<Monitor> monitor_lesen() {
    Bus bus(eigener_sitzungsbus(nullptr));
    if (!bus) return std::nullopt;
    Wert stand(g_dbus_connection_call_sync(bus.get(), kAnzeige, kAnzeigePfad, kAnzeige, "GetCurrentState", nullptr,
                                           G_VARIANT_TYPE("(ua((ssss)a(siiddada{sv})a{sv})a(iiduba(ssss)a{sv})a{sv})"),
                                           G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr));
    if (!stand) return std::nullopt;
    Wert logische(g_variant_get_child_value(stand.get(), 2));
    std::string anschluss;
    guint32 drehung = 0;
    gdouble skala = 1;
    for (gsize i = 0, n = g_variant_n_children(logische.get()); i < n; ++i) {
      Wert monitor(g_variant_get_child_value(logische.get(), i));
      gboolean primaer = FALSE;
      guint32 d = 0;
      gdouble s = 1;
      g_variant_get_child(monitor.get(), 2, "d", &s);
      g_variant_get_child(monitor.get(), 3, "u", &d);
      g_variant_get_child(monitor.get(), 4, "b", &primaer);
      Wert teile(g_variant_get_child_value(monitor.get(), 5));
      if (g_variant_n_children(teile.get()) == 0 || (!anschluss.empty() && !primaer)) continue;
      Wert teil(g_variant_get_child_value(teile.get(), 0));
      anschluss = anschluss_von(teil.get());
      drehung = d;
      skala = std::isfinite(s) && s > 0 ? s : 1;
      if (primaer) break;
    }
    Wert physische(g_variant_get_child_value(stand.get(), 1));
    for (gsize i = 0, n = g_variant_n_children(physische.get()); i < n; ++i) {
      Wert monitor(g_variant_get_child_value(physische.get(), i));
      Wert teil(g_variant_get_child_value(monitor.get(), 0));
      if (anschluss_von(teil.get()) != anschluss) continue;
      Wert modi(g_variant_get_child_value(monitor.get(), 1));
      for (gsize j = 0, m = g_variant_n_children(modi.get()); j < m; ++j) {
        Wert modus(g_variant_get_child_value(modi.get(), j));
        gint32 w = 0, h = 0;
        g_variant_get_child(modus.get(), 1, "i", &w);
        g_variant_get_child(modus.get(), 2, "i", &h);
        Wert eigenschaften(g_variant_get_child_value(modus.get(), 6));
        gboolean aktuell = FALSE;
        if (!g_variant_lookup(eigenschaften.get(), "is-current", "b", &aktuell) || !aktuell || w <= 0 || h <= 0)
          continue;
        // Transforms 1, 3 (and their flipped 5, 7) turn by a quarter.
        if (drehung % 2 == 1) std::swap(w, h);
        return Monitor{w, h, skala};
      }
    }
    return std::nullopt;
  }

  // The first event of each new device is lost: spend it on a move to where the pointer goes
  // anyway, and on a tap of Shift.
  void aufwaermen() {
    bewegen(breite_ / 2.0, hoehe_ / 2.0);
    const std::uint32_t shift = t::modifier_taste(t::kXShift) - t::kEvdevVersatz;
    tasten_.code(shift, true);
    tasten_.code(shift, false);
  }

  static GDBusMessage* signal_gehoert(GDBusConnection*, GDBusMessage* m, gboolean eingehend, gpointer) {
    if (eingehend && g_dbus_message_get_message_type(m) == G_DBUS_MESSAGE_TYPE_SIGNAL) {
      const char* mitglied = g_dbus_message_get_member(m);
      const std::string_view was = mitglied != nullptr ? mitglied : "";
      if (was == "MonitorsChanged" || was == "Closed") mutter_geaendert = true;
    }
    return m;
  }

  // The filter goes with the connection it was added to.
  void bus_trennen() {
    if (bus_ && filter_ != 0) g_dbus_connection_remove_filter(bus_.get(), filter_);
    filter_ = 0;
    bus_.reset();
  }

  static std::string pfad_aus(GVariant* v) {
    const gchar* p = nullptr;
    g_variant_get(v, "(&o)", &p);
    return p != nullptr ? p : "";
  }

  // A call to mutter: the answer, or null (grund_ says why). Session methods go to their interface.
  Wert rufen(const std::string& pfad, const char* schnittstelle, const char* methode, GVariant* argumente,
             const char* antwort = nullptr, const char* name = kRd) {
    const std::string schnittstellenname = pfad == sitzung_ && std::string(schnittstelle) == kRd
                                               ? std::string(kRd) + ".Session"
                                               : std::string(schnittstelle);
    GError* roh = nullptr;
    Wert r(g_dbus_connection_call_sync(bus_.get(), name, pfad.c_str(), schnittstellenname.c_str(), methode, argumente,
                                       antwort ? G_VARIANT_TYPE(antwort) : nullptr, G_DBUS_CALL_FLAGS_NONE, 5000,
                                       nullptr, &roh));
    Fehler f(roh);
    if (!r) {
      grund_ = std::string(methode) + ": " + (f ? f->message : "?");
      // A session mutter closed fails before its signal may have come: the size is read again.
      mutter_geaendert = true;
    }
    return r;
  }

  bool zeiger_senden(double x, double y) override {
    return static_cast<bool>(
        rufen(sitzung_, kRd, "NotifyPointerMotionAbsolute", g_variant_new("(sdd)", strom_.c_str(), x, y)));
  }
  bool knopf_senden(std::uint32_t evdev, bool runter) override {
    return static_cast<bool>(
        rufen(sitzung_, kRd, "NotifyPointerButton", g_variant_new("(ib)", static_cast<gint32>(evdev), runter)));
  }
  bool rad_senden(std::uint32_t achse, std::int32_t stufen) override {
    return static_cast<bool>(rufen(sitzung_, kRd, "NotifyPointerAxisDiscrete", g_variant_new("(ui)", achse, stufen)));
  }
  t::Tasten& tastatur() override { return tasten_; }

  bool versucht_ = false;
  std::string grund_;
  std::optional<Monitor> vorab_;  // the monitor before the approval
  Bus bus_;
  guint filter_ = 0;
  std::string sitzung_, strom_;
  int breite_ = 0, hoehe_ = 0;
  // Read at the first character typed, not when the session opens: GSettings reaches dconf over
  // GLib's shared bus connection, which ends the process with SIGTERM when that bus closes (a
  // process that only captures, as a test does across its desktops, never needs it).
  std::optional<std::set<std::uint32_t>> tippbar_;
  t::KeysymTasten tasten_{
      [this](std::uint32_t evdev, bool runter) {
        return static_cast<bool>(rufen(sitzung_, kRd, "NotifyKeyboardKeycode", g_variant_new("(ub)", evdev, runter)));
      },
      [this](std::uint32_t keysym, bool runter) {
        return static_cast<bool>(rufen(sitzung_, kRd, "NotifyKeyboardKeysym", g_variant_new("(ub)", keysym, runter)));
      },
      [this]() -> const std::set<std::uint32_t>& {
        if (!tippbar_) tippbar_ = tippbare_keysyms();
        return *tippbar_;
      }};
};

MutterEingabe& prozesseingabe() {
  static MutterEingabe e;
  return e;
}

}  // namespace

wirt::Eingabe& eingabe() { return prozesseingabe(); }

void nach_freigabe_oeffnen() { prozesseingabe().oeffnen(); }

}  // namespace shim::mutter
