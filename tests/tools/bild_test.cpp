// The host's picture in the application's session window, on X11 and on Wayland. A host session on
// a private X server whose screen shows four coloured quadrants, the relay on 127.0.0.1, and the
// application as the viewer: once with Qt's xcb plugin on a private X server, once with its wayland
// plugin inside a headless sway (which refuses to run as root; there sway, the application and the
// screenshot tool run as the unprivileged user nobody). A screenshot of the viewer's screen must
// show the host's four quadrants as one picture: meeting at their edges, filled, large, in the
// host's proportions; never a black window under "connected".
#include "anwendungsviewer.hpp"
#include "bildschirmfoto.hpp"
#include "sitzungskennungen.hpp"
#include "dateihilfen.hpp"
#include "prozess.hpp"
#include "vermittlung_prozess.hpp"
#include "warten.hpp"
#include "xvfb.hpp"
#include "quandel/zugang/zugang.hpp"

#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using test::ersatzgeheimnis;
using test::Foto;
using test::ppm_lesen;
using test::programm;
using test::Prozess;
using test::Rgb;
using test::TempOrdner;
using test::Vermittlung;

namespace {

#ifdef TELVARIN_PROGRAMM
constexpr const char* kAnwendungsprogramm = TELVARIN_PROGRAMM;
#else
constexpr const char* kAnwendungsprogramm = nullptr;
#endif

using testsupport::host_id;
using testsupport::viewer_id;

// The host's quadrants, top left, top right, bottom left, bottom right: colours that no screen of
// the application uses.
constexpr std::array<Rgb, 4> kViertel{Rgb{220, 40, 40}, Rgb{40, 200, 60}, Rgb{200, 40, 200}, Rgb{230, 210, 40}};

// Four windows covering the quadrants of an X screen, for as long as the object lives.
class Vierfarbig {
 public:
  explicit Vierfarbig(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr)) {
    if (xcb_connection_has_error(c_)) return;
    const xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    const std::uint16_t w = s->width_in_pixels / 2, h = s->height_in_pixels / 2;
    for (int i = 0; i < 4; ++i) {
      const Rgb& f = kViertel[std::size_t(i)];
      const std::uint32_t werte[] = {std::uint32_t{f[0]} << 16 | std::uint32_t{f[1]} << 8 | f[2], 1};
      const xcb_window_t fenster = xcb_generate_id(c_);
      xcb_create_window(c_, XCB_COPY_FROM_PARENT, fenster, s->root, std::int16_t(i % 2 * w), std::int16_t(i / 2 * h), w,
                        h, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, s->root_visual,
                        XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, werte);
      xcb_map_window(c_, fenster);
    }
    std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));  // the server has them
  }
  ~Vierfarbig() { xcb_disconnect(c_); }
  Vierfarbig(const Vierfarbig&) = delete;
  Vierfarbig& operator=(const Vierfarbig&) = delete;
  bool gut() const { return xcb_connection_has_error(c_) == 0; }

 private:
  xcb_connection_t* c_;
};

// The root window of an X screen as it shows.
Foto x_foto(const std::string& display) {
  Foto f;
  xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
  if (xcb_connection_has_error(c) == 0) {
    const xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    auto* r = xcb_get_image_reply(
        c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, s->root, 0, 0, s->width_in_pixels, s->height_in_pixels, ~0u),
        nullptr);
    if (r != nullptr && xcb_get_image_data_length(r) >= s->width_in_pixels * s->height_in_pixels * 4) {
      f.w = s->width_in_pixels;
      f.h = s->height_in_pixels;
      const std::uint8_t* d = xcb_get_image_data(r);  // B, G, R, unused
      for (std::size_t i = 0; i < std::size_t(f.w) * std::size_t(f.h); ++i)
        f.px.push_back({d[4 * i + 2], d[4 * i + 1], d[4 * i]});
    }
    std::free(r);
  }
  xcb_disconnect(c);
  return f;
}

bool nahe(const Rgb& ist, const Rgb& soll) {
  for (std::size_t i = 0; i < 3; ++i)
    if (std::abs(int(ist[i]) - int(soll[i])) > 32) return false;
  return true;
}

struct Kasten {
  int links = 0, oben = 0, rechts = -1, unten = -1;  // inclusive
  int breite() const { return rechts - links + 1; }
  int hoehe() const { return unten - oben + 1; }
};

// The rows and columns in which the colour covers at least 50 pixels; none without such.
std::optional<Kasten> ausdehnung(const Foto& f, const Rgb& farbe) {
  std::vector<int> zeilen(std::size_t(f.h)), spalten(std::size_t(f.w));
  for (int y = 0; y < f.h; ++y)
    for (int x = 0; x < f.w; ++x)
      if (nahe(f.at(x, y), farbe)) ++zeilen[std::size_t(y)], ++spalten[std::size_t(x)];
  Kasten k{f.w, f.h, -1, -1};
  for (int y = 0; y < f.h; ++y)
    if (zeilen[std::size_t(y)] >= 50) k.oben = std::min(k.oben, y), k.unten = y;
  for (int x = 0; x < f.w; ++x)
    if (spalten[std::size_t(x)] >= 50) k.links = std::min(k.links, x), k.rechts = x;
  if (k.unten < 0 || k.rechts < 0) return std::nullopt;
  return k;
}

// Empty when the screenshot shows the host's picture, else what is wrong with it.
std::string pruefen(const Foto& f) {
  if (f.px.empty()) return "kein Bildschirmfoto";
  std::array<Kasten, 4> k;
  for (std::size_t i = 0; i < 4; ++i) {
    const auto a = ausdehnung(f, kViertel[i]);
    if (!a) return "Viertel " + std::to_string(i) + " fehlt";
    k[i] = *a;
  }
  const auto dicht = [](int a, int b) { return std::abs(a - b) <= 4; };
  // Side by side and above each other, with no gap and no overlap.
  if (!dicht(k[0].rechts + 1, k[1].links) || !dicht(k[2].rechts + 1, k[3].links) || !dicht(k[0].unten + 1, k[2].oben) ||
      !dicht(k[1].unten + 1, k[3].oben) || !dicht(k[0].oben, k[1].oben) || !dicht(k[2].unten, k[3].unten) ||
      !dicht(k[0].links, k[2].links) || !dicht(k[1].rechts, k[3].rechts))
    return "die Viertel stoßen nicht aneinander";
  const Kasten ganz{k[0].links, k[0].oben, k[3].rechts, k[3].unten};
  const std::string masse = std::to_string(ganz.breite()) + "x" + std::to_string(ganz.hoehe());
  if (ganz.breite() < 800) return "das Bild ist zu klein: " + masse;
  if (std::abs(double(ganz.breite()) / ganz.hoehe() - 1920.0 / 1080.0) > 0.03)
    return "das Bild hat nicht die Proportionen des Hosts: " + masse;
  for (std::size_t i = 0; i < 4; ++i) {
    long treffer = 0;
    for (int y = k[i].oben; y <= k[i].unten; ++y)
      for (int x = k[i].links; x <= k[i].rechts; ++x) treffer += nahe(f.at(x, y), kViertel[i]) ? 1 : 0;
    if (double(treffer) < 0.97 * k[i].breite() * k[i].hoehe())
      return "Viertel " + std::to_string(i) + " ist nicht voll";
  }
  return {};
}

// Takes screenshots until one shows the host's picture; what was wrong with the last one else.
// Meanwhile the sessions' output is read, so that none of them waits for a full pipe.
template <class Fotografieren>
std::string bis_bild(std::initializer_list<Prozess*> sitzungen, Fotografieren fotografieren,
                     std::chrono::seconds frist) {
  std::string befund;
  testsupport::warte_bis(
      [&] {
        for (Prozess* p : sitzungen)
          while (p->zeile(10ms)) {
          }
        return (befund = pruefen(fotografieren())).empty();
      },
      frist, 500ms);
  return befund;
}

// Relay, the host with its four quadrants, and a folder for the application with its settings.
class Sitzungsbild : public ::testing::Test {
 protected:
  testsupport::XServer host_x;
  std::unique_ptr<Vierfarbig> vierfarbig;
  std::unique_ptr<Vermittlung> v;
  TempOrdner ordner{"telvarin-bild", {"home/.config/Telvarin", "run"}};

  void SetUp() override {
    if (kAnwendungsprogramm == nullptr) GTEST_SKIP() << "ohne die Anwendung gebaut";
    ASSERT_FALSE(host_x.display().empty()) << host_x.fehler();
    vierfarbig = std::make_unique<Vierfarbig>(host_x.display());
    ASSERT_TRUE(vierfarbig->gut());
    chmod((ordner / "run").c_str(), 0700);
    const auto zugang = ordner / "zugang.json";
    ASSERT_TRUE(test::zugang_schreiben(zugang, ersatzgeheimnis));
    v = std::make_unique<Vermittlung>();
    test::anwendung_einrichten(ordner.pfad(), v->url());
  }

  // The host session, waiting for the viewer once the relay has it.
  Prozess host_starten() { return test::fester_host(*v, host_x.display(), ordner / "zugang.json"); }
  void host_wartet(Prozess& host) {
    ASSERT_TRUE(host.warte_auf("EREIGNIS art=zustand a=2 ", 15s)) << host.verlauf_text();
    test::warte_bis_angemeldet(v->url(), host_id);
  }

  // The application's environment for a scripted viewer that rings the host.
  std::map<std::string, std::string> anwendung() const { return test::anwendung_als_viewer(ordner.pfad(), v->url()); }
};

TEST_F(Sitzungsbild, UnterX11) {
  testsupport::XServer viewer_x;
  ASSERT_FALSE(viewer_x.display().empty()) << viewer_x.fehler();
  Prozess host = host_starten();
  ASSERT_NO_FATAL_FAILURE(host_wartet(host));
  auto umgebung = anwendung();
  umgebung.insert({{"DISPLAY", viewer_x.display()}, {"QT_QPA_PLATFORM", "xcb"}, {"WAYLAND_DISPLAY", ""}});
  Prozess viewer({kAnwendungsprogramm}, umgebung, true);
  ASSERT_TRUE(viewer.warte_auf("EMPFANG-GEOMETRIE bild=1920x1080", 30s))
      << viewer.verlauf_text() << host.verlauf_text();
  const std::string befund = bis_bild(
      {&viewer, &host}, [&] { return x_foto(viewer_x.display()); }, 20s);
  EXPECT_EQ(befund, "") << viewer.verlauf_text();
}

// Who runs the compositor: the user nobody when the test runs as root (sway refuses root), else
// the test's own user; the command prefix that switches to it, or why it cannot be had.
struct Benutzer {
  std::vector<std::string> vorsatz;
  uid_t uid = 0;
  gid_t gid = 0;
  std::string fehler;
};
Benutzer compositor_benutzer() {
  Benutzer b{{}, getuid(), getgid(), {}};
  if (geteuid() != 0) return b;
  const passwd* pw = getpwnam("nobody");
  if (pw == nullptr) return {{}, 0, 0, "kein Benutzer nobody, unter dem sway laufen könnte"};
  if (programm("setpriv").empty()) return {{}, 0, 0, "setpriv fehlt (util-linux)"};
  b.uid = pw->pw_uid;
  b.gid = pw->pw_gid;
  b.vorsatz = {programm("setpriv"), "--reuid=" + std::to_string(b.uid), "--regid=" + std::to_string(b.gid),
               "--clear-groups"};
  return b;
}

void uebergeben(const std::filesystem::path& wurzel, uid_t uid, gid_t gid) {
  ASSERT_EQ(chown(wurzel.c_str(), uid, gid), 0) << wurzel;
  for (const auto& e : std::filesystem::recursive_directory_iterator(wurzel))
    ASSERT_EQ(chown(e.path().c_str(), uid, gid), 0) << e.path();
}

TEST_F(Sitzungsbild, UnterWayland) {
  for (const char* p : {"sway", "grim"})
    if (programm(p).empty()) GTEST_SKIP() << p << " fehlt (scripts/install-deps)";
  const Benutzer b = compositor_benutzer();
  if (!b.fehler.empty()) GTEST_SKIP() << b.fehler;
  const auto mit_vorsatz = [&](std::vector<std::string> argv) {
    argv.insert(argv.begin(), b.vorsatz.begin(), b.vorsatz.end());
    return argv;
  };
  {
    Prozess darf(mit_vorsatz({programm("test"), "-x", kAnwendungsprogramm}));
    if (darf.warten(10s) != 0) GTEST_SKIP() << "der Benutzer von sway kann " << kAnwendungsprogramm << " nicht starten";
  }
  std::ofstream(ordner / "sway.conf") << "output HEADLESS-1 resolution 1920x1080\nxwayland disable\n"
                                         "default_border none\n";
  uebergeben(ordner.pfad(), b.uid, b.gid);
  const std::string lauf = (ordner / "run").string();
  Prozess sway(mit_vorsatz({programm("sway"), "-c", (ordner / "sway.conf").string()}),
               {{"XDG_RUNTIME_DIR", lauf},
                {"HOME", (ordner / "home").string()},
                {"WLR_BACKENDS", "headless"},
                {"WLR_LIBINPUT_NO_DEVICES", "1"},
                {"WLR_RENDERER", "pixman"},
                {"DISPLAY", ""},
                {"WAYLAND_DISPLAY", ""}});
  // The compositor's socket in its runtime folder names the display.
  const auto socket = testsupport::warte_bis(
      [&]() -> std::optional<std::string> {
        for (const auto& e : std::filesystem::directory_iterator(lauf)) {
          const auto name = e.path().filename().string();
          if (name.starts_with("wayland-") && !name.ends_with(".lock") && e.is_socket()) return name;
        }
        return std::nullopt;
      },
      10s);
  ASSERT_TRUE(socket) << sway.verlauf_text();

  Prozess host = host_starten();
  ASSERT_NO_FATAL_FAILURE(host_wartet(host));
  auto umgebung = anwendung();
  umgebung.insert(
      {{"WAYLAND_DISPLAY", *socket}, {"XDG_SESSION_TYPE", "wayland"}, {"QT_QPA_PLATFORM", "wayland"}, {"DISPLAY", ""}});
  Prozess viewer(mit_vorsatz({kAnwendungsprogramm}), umgebung, true);
  ASSERT_TRUE(viewer.warte_auf("EMPFANG-GEOMETRIE bild=1920x1080", 30s))
      << viewer.verlauf_text() << host.verlauf_text();
  const auto foto = (ordner / "home/foto.ppm").string();
  const auto fotografieren = [&] {
    Prozess grim(mit_vorsatz({programm("grim"), "-t", "ppm", foto}),
                 {{"XDG_RUNTIME_DIR", lauf}, {"WAYLAND_DISPLAY", *socket}}, true);
    return grim.warten(10s) == 0 ? ppm_lesen(foto) : Foto{};
  };
  const std::string befund = bis_bild({&viewer, &host}, fotografieren, 20s);
  EXPECT_EQ(befund, "") << viewer.verlauf_text() << sway.verlauf_text();
}

}  // namespace
