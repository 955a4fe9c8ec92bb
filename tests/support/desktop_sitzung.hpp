#pragma once
// A running session on a test desktop, for the tests that start the relay and the session program
// (tests/tools): the desktop (a private X server, GNOME's mutter with its Xwayland on DISPLAY or
// without one, sway with its Xwayland, KDE's KWin), the four-colour client on it (vierfarben.py,
// which logs the keys and clicks it receives), the relay on 127.0.0.1, the host session with the
// desktop's environment and the viewer session on a private X server of its own.
// Beside it the pieces the desktop tests put together in their own ways: the relay with the
// viewer's screen (Sitzungspaar), the check that the viewer's screen shows four colours, and the
// keys and clicks every desktop takes.

#include <xcb/xcb.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "bildschirm.hpp"
#include "prozess.hpp"
#include "wayland_sitzung.hpp"

namespace test {
class Vermittlung;
}

namespace testsupport {

class XServer;
class WaylandDesktop;
class SwayDesktop;
class KdeDesktop;

inline const std::string kHostId = "111222333";
inline const std::string kViewerId = "444555666";

// text1="…" of an EREIGNIS line.
std::string text1(const std::string& zeile);
// Whether a line with teil came already or comes within frist.
bool gesehen(test::Prozess& p, std::string_view teil, std::chrono::milliseconds frist);
// What a process wrote, for a failure's message (the session's own display lines left out).
std::string verlauf(const test::Prozess& p);

// The host said once which desktop it shares, and why: one line "[wirt] …", beginning with anfang.
void wirt_einmal_genannt(const test::Prozess& host, std::string_view anfang);

// Four colours: top left, top right, bottom left, bottom right (0xRRGGBB).
using Vierfarben = std::array<std::uint32_t, 4>;
// The share of grid points of the viewer's screen off the colour of their quadrant in a picture of
// bild_w x bild_h shown centred with its aspect kept (points near the middle lines and the edges,
// where edges blur and the pointer is drawn, left out); 1 when the screen cannot be read.
double vierfarben_abweichung(test::Bildschirm& s, const Vierfarben& farben, int bild_w, int bild_h);
// Waits up to 20 s for the viewer's screen to show them; the last share off.
double vierfarben_abwarten(test::Bildschirm& s, const Vierfarben& farben, int bild_w = 1280, int bild_h = 720);

// What the viewer sends and what the four-colour client writes down for it.
struct Klick {
  double nx, ny;  // in the picture, 0..1
  int x, y;       // on a 1280x720 monitor
};
struct Taste {
  int code, maske;  // a special key's code or -1; modifiers 1 Shift, 2 Control, 16 shortcut
  std::string text, erwartet;
};
// The picture's corners.
const std::vector<Klick>& eckklicks();
// Letters, Shift, the shortcut, Return, Tab, the arrows, F5 as its character, ä, a digit; umlaut:
// what the client hears of ä, empty where the host's layout lacks it.
std::vector<Taste> gemeinsame_tasten(const std::string& umlaut);
// The viewer clicks (press and release) and types (down and up) them; the client hears them in that
// order, clicks within 2 points of their place. What the client heard before does not count.
// fokus_abwarten: a client started with --fokus is typed to once it has the keyboard.
void eingaben_pruefen(test::Prozess& viewer, test::Prozess& client, const test::Prozess& host,
                      const std::vector<Klick>& klicks, const std::vector<Taste>& tasten, bool fokus_abwarten = false);
// Answers the GNOME desktop's share dialog for its monitor turned to 720x1280, then waits until the
// host sends that monitor's picture and the viewer takes it: the picture's width and height, or none
// (a failure, said).
std::optional<std::pair<int, int>> gedrehten_monitor_freigeben(const WaylandDesktop& desktop, test::Prozess& host,
                                                               test::Prozess& viewer);
// After ä was typed on a host whose layout lacks it: both sides say it could not be typed, the
// viewer with the character masked.
void umlaut_nicht_tippbar(test::Prozess& viewer, test::Prozess& host);

// The relay on 127.0.0.1 and the viewer's private X server (1280x720) with a full-screen window for
// its picture; host and viewer sessions started through them, both taking commands on standard input.
class Sitzungspaar {
 public:
  Sitzungspaar();
  ~Sitzungspaar();
  Sitzungspaar(const Sitzungspaar&) = delete;
  Sitzungspaar& operator=(const Sitzungspaar&) = delete;

  // Empty once the viewer's screen stands, else why not.
  const std::string& fehler() const { return fehler_; }
  const std::string& anzeige() const;
  test::Bildschirm& schirm() { return *schirm_; }

  // A host under kHostId that waits for a caller with a one-time code, in that environment.
  test::Prozess host_starten(std::map<std::string, std::string> umgebung, const std::vector<std::string>& zusatz = {});
  // The host's next one-time code, once the relay has the host.
  std::string bereit(test::Prozess& host);
  // A viewer under kViewerId that rings the host with that code and shows its picture in the window.
  test::Prozess viewer_starten(const std::string& code, const std::vector<std::string>& zusatz = {},
                               std::map<std::string, std::string> umgebung = {});

 private:
  std::unique_ptr<XServer> x_;
  std::unique_ptr<test::Vermittlung> vermittlung_;
  std::unique_ptr<test::Bildschirm> schirm_;
  xcb_window_t flaeche_ = 0;  // none without the viewer's screen
  std::string fehler_;
};

// A test of a host on a Wayland desktop, with Xwayland and without: a home folder of its own
// (removed after the test) and the relay with the viewer's screen, made on first use. A derived
// SetUp skips first where its desktop's programs are missing, then calls this one.
class Desktoptest : public ::testing::TestWithParam<Xwayland> {
 protected:
  void SetUp() override;
  void TearDown() override;
  Sitzungspaar& paar();

  std::filesystem::path heim_;

 private:
  std::unique_ptr<Sitzungspaar> paar_;
};

// The desktops a host runs on.
enum class Desktop { x11, gnome, sway, kde };

// One of them, headless, with the four-colour client's environment.
class Testdesktop {
 public:
  // The first program the desktop needs that is missing here, or empty.
  static std::string fehlt(Desktop art);

  Testdesktop(Desktop art, Xwayland xwayland, const std::filesystem::path& heim);
  ~Testdesktop();
  Testdesktop(const Testdesktop&) = delete;
  Testdesktop& operator=(const Testdesktop&) = delete;

  // Empty once it stands, else why not.
  std::string fehler() const;
  // The environment of its clients, as its session gives it.
  std::map<std::string, std::string> umgebung() const;
  // The four-colour client full screen on it (zusatz: its arguments, --bewegt for a moving screen),
  // once it reported BEREIT; null when it did not.
  std::unique_ptr<test::Prozess> vierfarben(const std::vector<std::string>& zusatz = {}) const;
  // Answers the desktop's dialog for sharing the screen while the process runs (GNOME's); null
  // where the desktop asks none.
  std::unique_ptr<test::Prozess> freigabe_bestaetigen() const;
  // The GNOME desktop itself, for what only it does; only on Desktop::gnome.
  WaylandDesktop& gnome() const { return *gnome_; }

 private:
  std::filesystem::path heim_;
  std::unique_ptr<XServer> x_;
  std::unique_ptr<WaylandDesktop> gnome_;
  std::unique_ptr<SwayDesktop> sway_;
  std::unique_ptr<KdeDesktop> kde_;
};

// What a running session starts with beyond the usual.
struct Sitzungsoptionen {
  std::vector<std::string> client;                     // the four-colour client's arguments
  std::map<std::string, std::string> viewer_umgebung;  // more of the viewer's environment
};

// A running session on a desktop: the desktop with the four-colour client, the host there, the
// viewer admitted with the host's one-time code, the host's capture started and both sides' input
// channel open.
class DesktopSitzung {
 public:
  DesktopSitzung(Desktop art, Xwayland xwayland, const std::filesystem::path& heim, Sitzungsoptionen optionen = {});
  ~DesktopSitzung();
  // Starts it all; fails the test where a step fails (call in ASSERT_NO_FATAL_FAILURE).
  void starten();

  Testdesktop& desktop() { return desktop_; }
  Sitzungspaar& paar() { return paar_; }
  test::Prozess& client() { return *client_; }
  test::Prozess& host();
  test::Prozess& viewer();

 private:
  struct Seiten;
  Sitzungsoptionen optionen_;
  Testdesktop desktop_;
  Sitzungspaar paar_;
  std::unique_ptr<test::Prozess> client_;
  std::unique_ptr<Seiten> seiten_;
};

}  // namespace testsupport
