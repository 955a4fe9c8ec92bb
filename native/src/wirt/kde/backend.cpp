#include "wirt/kde/backend.hpp"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "eingabe/geraete_eingabe.hpp"
#include "eingabe/tastatur.hpp"
#include "eingabe/wl_belegung.hpp"
#include "inp.h"
#include "sck.h"
#include "verbindung/wlroots.hpp"
#include "wirt/dienste/pw_strom.hpp"

#if defined(TELVARIN_KWIN_PROTOKOLLE)
#include "fake-input-client.h"
#include "zkde-screencast-unstable-v1-client.h"
#endif

namespace shim::kwin {

#if defined(TELVARIN_KWIN_PROTOKOLLE)
namespace {

namespace t = shim::tastatur;
using namespace std::chrono_literals;

constexpr std::uint32_t kVerborgen = 1;    // the screencast's pointer mode: hidden
constexpr std::uint32_t kShiftLinks = 42;  // evdev: the left Shift key
constexpr double kGradJeStufe = 15;        // a wheel step, as libinput counts it

void fake_weg(org_kde_kwin_fake_input* f) { org_kde_kwin_fake_input_destroy(f); }
void screencast_weg(zkde_screencast_unstable_v1* s) { zkde_screencast_unstable_v1_destroy(s); }
void strom_weg(zkde_screencast_stream_unstable_v1* s) { zkde_screencast_stream_unstable_v1_close(s); }

// A connection to KWin with the globals this back-end binds. The proxies go before the connection.
struct Verbindung {
  wlr::Anzeige anzeige;
  wlr::Proxy<wl_registry, wlr::proxy_weg<wl_registry>> registry;
  wlr::Proxy<wl_output, wlr::proxy_weg<wl_output>> output;
  wlr::Proxy<org_kde_kwin_fake_input, fake_weg> fake;
  wlr::Proxy<zkde_screencast_unstable_v1, screencast_weg> screencast;
  wlr::Proxy<zxdg_output_manager_v1, wlr::ausgabeverwalter_weg> ausgabeverwalter;
  std::int32_t breite = 0, hoehe = 0;
  std::int32_t transform = WL_OUTPUT_TRANSFORM_NORMAL;
  // What wl_output tells as the scale: at a fractional one, the next whole number.
  std::int32_t ganze_skala = 1;
  // The output's pixels per point of KWin's layout (Plasma's display settings); 1 until told.
  double skala = 1;

  ~Verbindung() {
    fake.reset();
    screencast.reset();
    ausgabeverwalter.reset();
    output.reset();
    registry.reset();
  }
};

void modus(void* d, wl_output*, std::uint32_t flags, std::int32_t w, std::int32_t h, std::int32_t) {
  auto* v = static_cast<Verbindung*>(d);
  if (flags & WL_OUTPUT_MODE_CURRENT) v->breite = w, v->hoehe = h;
}
const wl_output_listener kAusgabe{
    [](void* d, wl_output*, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, const char*,
       const char*, std::int32_t transform) { static_cast<Verbindung*>(d)->transform = transform; },
    modus,
    [](void*, wl_output*) {},
    [](void* d, wl_output*, std::int32_t faktor) {
      if (faktor > 0) static_cast<Verbindung*>(d)->ganze_skala = faktor;
    },
    nullptr,
    nullptr};

void global(void* d, wl_registry* r, std::uint32_t name, const char* schnittstelle, std::uint32_t version) {
  auto* v = static_cast<Verbindung*>(d);
  const std::string_view s(schnittstelle);
  if (s == wl_output_interface.name && !v->output) {
    v->output.reset(static_cast<wl_output*>(wl_registry_bind(r, name, &wl_output_interface, std::min(version, 2u))));
    wl_output_add_listener(v->output.get(), &kAusgabe, v);
  } else if (s == org_kde_kwin_fake_input_interface.name && version >= 4 && !v->fake) {
    v->fake.reset(
        static_cast<org_kde_kwin_fake_input*>(wl_registry_bind(r, name, &org_kde_kwin_fake_input_interface, 4)));
  } else if (s == zkde_screencast_unstable_v1_interface.name && !v->screencast) {
    v->screencast.reset(static_cast<zkde_screencast_unstable_v1*>(
        wl_registry_bind(r, name, &zkde_screencast_unstable_v1_interface, 1)));
  } else if (s == zxdg_output_manager_v1_interface.name && !v->ausgabeverwalter) {
    v->ausgabeverwalter.reset(static_cast<zxdg_output_manager_v1*>(
        wl_registry_bind(r, name, &zxdg_output_manager_v1_interface, std::min(version, 2u))));
  }
}
const wl_registry_listener kRegistry{global, [](void*, wl_registry*, std::uint32_t) {}};

// Connects and binds (two round trips, a third for the output's size in points); null when no
// compositor answers.
std::unique_ptr<Verbindung> verbinden() {
  auto v = std::make_unique<Verbindung>();
  v->anzeige.reset(wl_display_connect(nullptr));
  if (!v->anzeige) return nullptr;
  v->registry.reset(wl_display_get_registry(v->anzeige.get()));
  wl_registry_add_listener(v->registry.get(), &kRegistry, v.get());
  if (wl_display_roundtrip(v->anzeige.get()) < 0 || wl_display_roundtrip(v->anzeige.get()) < 0) return nullptr;
  // At a fractional scale KWin tells wl_output the next whole number (2 at 150 %, which put a click
  // at three quarters of its distance): the output's size in points (xdg-output) gives the true one.
  wlr::Punkte punkte;
  if (v->ausgabeverwalter && v->output) {
    punkte = wlr::punkte_lesen(v->anzeige.get(), v->ausgabeverwalter.get(), v->output.get());
    if (wl_display_get_error(v->anzeige.get()) != 0) return nullptr;
  }
  v->skala = wlr::pixel_je_punkt(v->transform & 1 ? v->hoehe : v->breite, punkte.breite, v->ganze_skala);
  return v;
}

// What the stream request got: its node, or why not.
struct Strom {
  std::optional<std::uint32_t> knoten;
  std::optional<std::string> fehler;
};
const zkde_screencast_stream_unstable_v1_listener kStrom{
    [](void*, zkde_screencast_stream_unstable_v1*) {},
    [](void* d, zkde_screencast_stream_unstable_v1*, std::uint32_t knoten) { static_cast<Strom*>(d)->knoten = knoten; },
    [](void* d, zkde_screencast_stream_unstable_v1*, const char* f) {
      static_cast<Strom*>(d)->fehler = f != nullptr ? f : "?";
    }};

// The connection and the stream object, kept while the picture comes (with what the stream told,
// which its listener writes to).
struct Sitzung {
  std::unique_ptr<Verbindung> v;
  Strom antwort;
  wlr::Proxy<zkde_screencast_stream_unstable_v1, strom_weg> strom;
  ~Sitzung() {
    strom.reset();
    if (v && v->anzeige) wl_display_flush(v->anzeige.get());
  }
};

// KWin's fake input has keys only: a character goes as the key of KWin's layout that types it
// (with Shift where it sits there), and one the layout lacks is refused, never dropped.
class OrtTasten final : public t::Tasten {
 public:
  using Senden = std::function<void(std::uint32_t evdev, bool runter)>;
  explicit OrtTasten(Senden senden) : senden_(std::move(senden)) {}

  // Where KWin's layout has each keysym; read with each new connection.
  void belegen(std::map<std::uint32_t, t::Tastenort> orte) { orte_ = std::move(orte); }

  int taste(const std::uint16_t* text, int len, int keycode, int runter, std::uint64_t flags) override {
    std::vector<t::Tastenort> orte;
    if (text != nullptr && len > 0) {
      auto z = t::zeichen_aus(text, len);
      if (!z || z->empty()) return INP_ERR_EVENT;
      for (std::size_t i = runter ? 0 : z->size() - 1; i < z->size(); ++i) {
        const auto ks = t::keysym_fuer((*z)[i]);
        const auto ort = ks != 0 ? orte_.find(ks) : orte_.end();
        if (ort == orte_.end()) return t::untippbar((*z)[i]);
        orte.push_back(ort->second);
      }
    } else if (t::x_taste_zum_posten(keycode) != 0) {
      orte.push_back({static_cast<std::uint32_t>(t::x_taste_zum_posten(keycode) - t::kEvdevVersatz), false});
    } else {
      return INP_ERR_EVENT;
    }
    // The modifiers flags ask for (Command as Control) that are not held go down around the keys.
    const auto gedrueckt = t::fehlende_modifier(flags, unten_);
    for (const auto c : gedrueckt) code(c, true);
    for (std::size_t i = 0; i < orte.size(); ++i) {
      const bool letzte = i + 1 == orte.size();
      const bool shift = orte[i].shift && !unten_.contains(kShiftLinks);
      if (shift) code(kShiftLinks, true);
      if (!letzte || runter) code(orte[i].evdev, true);
      if (!letzte || !runter) code(orte[i].evdev, false);
      if (shift) code(kShiftLinks, false);
    }
    for (auto it = gedrueckt.rbegin(); it != gedrueckt.rend(); ++it) code(*it, false);
    return 0;
  }

  int modifier(int keycode, std::uint64_t flags) override {
    const auto flag = t::modifier_flag(keycode);
    const auto taste = t::x_taste_zum_posten(keycode);
    if (flag == 0 || taste == 0) return INP_ERR_EVENT;
    code(taste - t::kEvdevVersatz, (flags & flag) != 0);
    return 0;
  }

  void loslassen() override {
    for (const auto c : std::set(unten_)) code(c, false);
  }
  void vergessen() override { unten_.clear(); }

 private:
  void code(std::uint32_t evdev, bool runter) {
    senden_(evdev, runter);
    if (runter)
      unten_.insert(evdev);
    else
      unten_.erase(evdev);
  }

  Senden senden_;
  std::map<std::uint32_t, t::Tastenort> orte_;
  std::set<std::uint32_t> unten_;
};

class KwinEingabe final : public t::GeraeteEingabe {
 public:
  // KWin's layout, which the keys go by.
  std::optional<int> layout_tasten() override { return wl::layout_tasten(); }
  bool bildschirm(double* x, double* y, double* w, double* h) override {
    std::lock_guard g(sperre_);
    if (!bereit() || v_->breite <= 0 || v_->hoehe <= 0) return false;
    *x = 0, *y = 0, *w = v_->breite, *h = v_->hoehe;
    return true;
  }
  double skala() override {
    std::lock_guard g(sperre_);
    return bereit() ? v_->skala : 1;
  }

 private:
  // Under sperre_: whether the fake input stands (connected, authenticated, KWin's layout read); a
  // connection found broken is made again.
  bool bereit() override {
    if (v_ && v_->fake && wl_display_get_error(v_->anzeige.get()) == 0) return true;
    v_ = verbinden();
    vergessen();
    if (!v_ || !v_->fake) {
      v_.reset();
      return false;
    }
    // KWin drops the events of an unauthenticated client without a word.
    org_kde_kwin_fake_input_authenticate(v_->fake.get(), "Telvarin", "Fernsteuerung durch die Gegenstelle");
    tasten_.belegen(wl::tastenorte().value_or(std::map<std::uint32_t, t::Tastenort>{}));
    return wl_display_roundtrip(v_->anzeige.get()) >= 0;
  }

  // The fake input's requests wait in the connection until it is flushed.
  bool abschliessen() override { return wl_display_flush(v_->anzeige.get()) >= 0 || errno == EAGAIN; }

  // Points come as the output's pixels (the picture's); KWin places the pointer in its layout's points.
  bool zeiger_senden(double x, double y) override {
    org_kde_kwin_fake_input_pointer_motion_absolute(v_->fake.get(), wl_fixed_from_double(x / v_->skala),
                                                    wl_fixed_from_double(y / v_->skala));
    return true;
  }
  bool knopf_senden(std::uint32_t evdev, bool runter) override {
    org_kde_kwin_fake_input_button(v_->fake.get(), evdev, runter ? 1 : 0);
    return true;
  }
  bool rad_senden(std::uint32_t achse, std::int32_t stufen) override {
    org_kde_kwin_fake_input_axis(v_->fake.get(), achse,
                                 wl_fixed_from_double(static_cast<double>(stufen) * kGradJeStufe));
    return true;
  }
  t::Tasten& tastatur() override { return tasten_; }

  std::unique_ptr<Verbindung> v_;
  OrtTasten tasten_{[this](std::uint32_t evdev, bool runter) {
    org_kde_kwin_fake_input_keyboard_key(v_->fake.get(), evdev, runter ? 1 : 0);
  }};
};

}  // namespace

Angebot angebot() {
  auto v = verbinden();
  if (!v) return {};
  return {.compositor = true, .aufnahme = static_cast<bool>(v->screencast), .eingabe = static_cast<bool>(v->fake)};
}

std::unique_ptr<wirt::Aufnahme> aufnahme_starten(std::int32_t w, std::int32_t h, std::int32_t, std::int32_t* fehler) {
  auto s = std::make_shared<Sitzung>();
  s->v = verbinden();
  if (!s->v || !s->v->screencast || !s->v->output) {
    std::fprintf(stderr, "[sck] KWins Bildschirmaufnahme ist diesem Programm nicht freigegeben (%s)\n",
                 s->v ? "keine Freigabe in einer .desktop-Datei" : "kein Compositor");
    if (fehler) *fehler = SCK_ERR_CONTENT;
    return nullptr;
  }
  auto& strom = s->antwort;
  s->strom.reset(zkde_screencast_unstable_v1_stream_output(s->v->screencast.get(), s->v->output.get(), kVerborgen));
  zkde_screencast_stream_unstable_v1_add_listener(s->strom.get(), &kStrom, &strom);
  // KWin answers once PipeWire made the node.
  auto* anzeige = s->v->anzeige.get();
  const auto bis = std::chrono::steady_clock::now() + 10s;
  while (!strom.knoten && !strom.fehler && std::chrono::steady_clock::now() < bis) {
    if (wl_display_flush(anzeige) < 0 && errno != EAGAIN) break;
    if (wl_display_dispatch_pending(anzeige) < 0) break;
    if (strom.knoten || strom.fehler) break;
    pollfd p{wl_display_get_fd(anzeige), POLLIN, 0};
    if (wl_display_prepare_read(anzeige) != 0) continue;
    if (poll(&p, 1, 100) > 0) {
      if (wl_display_read_events(anzeige) < 0) break;
    } else {
      wl_display_cancel_read(anzeige);
    }
  }
  if (!strom.knoten) {
    std::fprintf(stderr, "[sck] KWins Bildschirmaufnahme: %s\n",
                 strom.fehler.value_or("kein Strom binnen 10 s").c_str());
    if (fehler) *fehler = SCK_ERR_OUTPUT;
    return nullptr;
  }
  const auto knoten = *strom.knoten;
  std::fprintf(stderr, "[sck] KWins Bildschirmaufnahme: Strom %u\n", knoten);
  // KWin sends a frame only when the screen changed: the share stands once the stream has its format.
  return pw::verbinden({}, knoten, w, h, std::move(s), fehler, {}, pw::Anfang::Format);
}

wirt::Eingabe& eingabe() {
  static KwinEingabe e;
  return e;
}

#else

// Built without KWin's protocol files (plasma-wayland-protocols): the way is not there.
Angebot angebot() { return {}; }

std::unique_ptr<wirt::Aufnahme> aufnahme_starten(std::int32_t, std::int32_t, std::int32_t, std::int32_t* fehler) {
  std::fprintf(stderr, "[sck] ohne KWins Protokolle gebaut (plasma-wayland-protocols)\n");
  if (fehler) *fehler = SCK_ERR_CONTENT;
  return nullptr;
}

namespace {
class OhneEingabe final : public wirt::Eingabe {
 public:
  int vertraut(int) override { return 0; }
  bool bildschirm(double*, double*, double*, double*) override { return false; }
  int maus(int, int, double, double) override { return INP_ERR_EVENT; }
  int rad(std::int32_t, std::int32_t, double, double) override { return INP_ERR_EVENT; }
  int taste(const std::uint16_t*, int, int, int, std::uint64_t) override { return INP_ERR_EVENT; }
  int modifier(int, std::uint64_t) override { return INP_ERR_EVENT; }
  void alles_loslassen() override {}
  int zeiger(double*, double*) override { return INP_ERR_EVENT; }
};
}  // namespace

wirt::Eingabe& eingabe() {
  static OhneEingabe e;
  return e;
}

#endif

}  // namespace shim::kwin
