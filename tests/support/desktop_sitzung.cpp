/*
 * Sets up whole remote desktop sessions for tests and checks what comes through them. Sitzungspaar
 * owns a broker and an X server for the viewer, and starts host and viewer processes against them;
 * Testdesktop hides which of four desktops the host shares. DesktopSitzung joins the two: starten
 * brings up the four-colour client, then host and viewer, and waits until input can flow. The free
 * functions then judge the session from outside, by the lines the processes print and by the
 * pixels on the viewer's screen.
 */
#include "desktop_sitzung.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <regex>

#include "kde_desktop.hpp"
#include "sway_desktop.hpp"
#include "vermittlung_prozess.hpp"
#include "warten.hpp"
#include "wayland_desktop.hpp"
#include "xvfb.hpp"

namespace testsupport {

using namespace std::chrono_literals;
using test::Prozess;

// The value runs from behind the opening text1=" (7 characters) up to the next quote, so
// text1="4711" gives 4711. The line passed in has to carry that field.
std::string text1(const std::string& zeile) {
  const auto a = zeile.find("text1=\"") + 7;
  return zeile.substr(a, zeile.find('"', a) - a);
}

// The lines already in the history are searched first, so it does not matter whether the event
// came before or after the call; warte_auf gets the full limit afterwards.
bool gesehen(Prozess& p, std::string_view teil, std::chrono::milliseconds frist) {
  for (const auto& z : p.verlauf())
    if (z.find(teil) != std::string::npos) return true;
  return p.warte_auf(teil, frist).has_value();
}

// Joins the history for failure messages, leaving out the lines that contain art=zeile.
std::string verlauf(const Prozess& p) {
  std::string alles;
  for (const auto& z : p.verlauf())
    if (z.find("art=zeile") == std::string::npos) alles += z + "\n";
  return alles;
}

// Two separate checks: exactly one line begins with "[wirt] ", and some line begins with anfang.
// They concern the same line only if anfang itself starts with "[wirt] ".
void wirt_einmal_genannt(const Prozess& host, std::string_view anfang) {
  EXPECT_EQ(std::count_if(host.verlauf().begin(), host.verlauf().end(),
                          [](const std::string& z) { return z.starts_with("[wirt] "); }),
            1)
      << verlauf(host);
  EXPECT_TRUE(std::any_of(host.verlauf().begin(), host.verlauf().end(), [&](const std::string& z) {
    return z.starts_with(anfang);
  })) << verlauf(host);
}

// Share of grid points, 0 to 1, whose colour is not that of their quadrant. It assumes the picture
// is scaled to fit the screen and centred, and gives 1 whenever nothing could be measured.
double vierfarben_abweichung(test::Bildschirm& s, const Vierfarben& farben, int bild_w, int bild_h) {
  if (!s.da()) return 1;
  const int sw = s.breite(), sh = s.hoehe(), spalten = (sw + 15) / 16;
  // Cross-multiplying compares the aspect ratios without fractions. A 720x1280 picture on a
  // 1280x720 screen is bound by the height: w = 720 * 720 / 1280 = 405, h = 720, and links = 437.
  const int w = bild_w * sh > bild_h * sw ? sw : sh * bild_w / bild_h;
  const int h = bild_w * sh > bild_h * sw ? sw * bild_h / bild_w : sh;
  const int links = (sw - w) / 2, oben = (sh - h) / 2;
  const auto raster = s.raster(16);
  // An unreadable screen gives an empty grid, which must not pass as a match. The size check also
  // guarantees the row and column arithmetic below.
  if (raster.size() != static_cast<std::size_t>(spalten * ((sh + 15) / 16))) return 1;
  std::size_t gezaehlt = 0, falsch = 0;
  for (std::size_t i = 0; i < raster.size(); ++i) {
    // Turns the index back into a pixel relative to the picture's corner. With 80 columns, point
    // 85 is column 5, row 1, that is screen pixel (80, 16) before the margins come off.
    const int x = static_cast<int>(i % spalten) * 16 - links, y = static_cast<int>(i / spalten) * 16 - oben;
    // Leaves out the bars around the picture and 8 pixels inside its edge.
    if (x < 8 || y < 8 || x >= w - 8 || y >= h - 8) continue;
    // Near the two centre lines the colours meet, so scaling or encoding may blend them; 24 pixels
    // to either side do not count.
    if (std::abs(x - w / 2) < 24 || std::abs(y - h / 2) < 24) continue;
    // Index into farben: 0 upper left, 1 upper right, 2 lower left, 3 lower right.
    const std::uint32_t soll = farben[(x >= w / 2 ? 1 : 0) + (y >= h / 2 ? 2 : 0)];
    // Split in the order raster delivers, blue first: 0xff8000 becomes 0, 128, 255.
    const int bgr[3] = {int(soll & 0xff), int((soll >> 8) & 0xff), int(soll >> 16)};
    ++gezaehlt;
    // One channel off by more than 24 makes the point wrong; the break keeps it from counting more
    // than once.
    for (int k = 0; k < 3; ++k)
      if (std::abs(raster[i][k] - bgr[k]) > 24) {
        ++falsch;
        break;
      }
  }
  return gezaehlt == 0 ? 1 : double(falsch) / double(gezaehlt);
}

// Measures every 200 ms until under 1 % of the points are wrong, for at most 20 s. The last
// measurement is returned even on a timeout, so the caller has to compare it.
double vierfarben_abwarten(test::Bildschirm& s, const Vierfarben& farben, int bild_w, int bild_h) {
  double zuletzt = 1;
  warte_bis(
      [&] {
        zuletzt = vierfarben_abweichung(s, farben, bild_w, bild_h);
        return zuletzt < 0.01;
      },
      20s, 200ms);
  return zuletzt;
}

// Relative positions with the pixels they hit on a 1280x720 monitor, fractions cut off: 0.98 *
// 1280 = 1254.4 gives 1254, 0.02 * 720 = 14.4 gives 14.
const std::vector<Klick>& eckklicks() {
  static const std::vector<Klick> klicks{
      {0.02, 0.02, 25, 14}, {0.98, 0.02, 1254, 14}, {0.02, 0.98, 25, 705}, {0.98, 0.98, 1254, 705}};
  return klicks;
}

// Keys named by their character carry the code -1. An empty umlaut means the key is still sent but
// no line is expected for it; the 7 after it then shows that typing goes on.
std::vector<Taste> gemeinsame_tasten(const std::string& umlaut) {
  return {
      {-1, 0, "q", "TASTE name=q text=q shift=0 strg=0"},
      {-1, 0, "z", "TASTE name=z text=z shift=0 strg=0"},
      {-1, 1, "H", "TASTE name=H text=H shift=1 strg=0"},
      {8, 2 | 16, "c", "TASTE name=c text=c shift=0 strg=1"},
      {36, 0, "", "TASTE name=Return"},
      {48, 0, "", "TASTE name=Tab"},
      {123, 0, "", "TASTE name=Left"},
      {124, 0, "", "TASTE name=Right"},
      {125, 0, "", "TASTE name=Down"},
      {126, 0, "", "TASTE name=Up"},
      {-1, 0, "\xEF\x9C\x88", "TASTE name=F5"},  // U+F708: the F5 key
      {-1, 0, "\xC3\xA4", umlaut},               // ä: on the host's (US) layout or not
      {-1, 0, "7", "TASTE name=7 text=7"},
  };
}

// Sends all clicks and then all keys through the viewer, and compares what the client prints, line
// by line and in that order.
void eingaben_pruefen(Prozess& viewer, Prozess& client, const Prozess& host, const std::vector<Klick>& klicks,
                      const std::vector<Taste>& tasten, bool fokus_abwarten) {
  // As a user types once the desktop's dialog has closed and the window is in front again: GNOME
  // gives the keyboard back only after the dialog's closing, and a key before goes to the shell.
  const auto fokus = [&] {
    // The latest FOKUS line decides, hence the search from the back: a focus gained and lost again
    // does not count.
    const auto& v = client.verlauf();
    const auto z = std::find_if(v.rbegin(), v.rend(), [](const std::string& s) { return s.starts_with("FOKUS "); });
    return z != v.rend() && *z == "FOKUS an";
  };
  if (fokus_abwarten) {
    warte_bis(
        [&] {
          client.lesen_fuer(100ms);
          return fokus();
        },
        15s, 0ms);
    ASSERT_TRUE(fokus()) << "the client never had the keyboard\n" << verlauf(client);
  }
  // Reads what is still on its way, then remembers the length of the history, so that only lines
  // printed after this point are compared.
  client.lesen_fuer(500ms);
  const auto schon = client.verlauf().size();
  // Each click is sent as two inputs, art 1 and 2, but only one KLICK line is expected for the
  // pair; the keys below do the same with 6 and 7.
  for (const auto& k : klicks)
    for (int art : {1, 2})
      ASSERT_TRUE(viewer.eingeben("eingabe " + std::to_string(art) + " " + std::to_string(k.nx) + " " +
                                  std::to_string(k.ny) + " 0 0\n"));
  for (const auto& t : tasten)
    for (int art : {6, 7})
      ASSERT_TRUE(viewer.eingeben("eingabe " + std::to_string(art) + " 0.5 0.5 " + std::to_string(t.code) + " " +
                                  std::to_string(t.maske) + " " + t.text + "\n"));

  std::vector<std::string> erwartet;
  for (const auto& k : klicks)
    erwartet.push_back("KLICK knopf=1 x=" + std::to_string(k.x) + " y=" + std::to_string(k.y));
  for (const auto& t : tasten)
    if (!t.erwartet.empty()) erwartet.push_back(t.erwartet);
  std::vector<std::string> gehoert;
  warte_bis(
      [&] {
        client.lesen_fuer(200ms);
        // Rebuilt from the whole history in each round, as otherwise earlier lines would be added
        // twice. FOKUS lines can come in between and would shift the comparison.
        gehoert.clear();
        std::copy_if(client.verlauf().begin() + static_cast<std::ptrdiff_t>(schon), client.verlauf().end(),
                     std::back_inserter(gehoert), [](const std::string& z) { return !z.starts_with("FOKUS "); });
        return gehoert.size() >= erwartet.size();
      },
      20s, 0ms);
  // Must stop here on a mismatch, since the loop below indexes gehoert by the length of erwartet.
  ASSERT_EQ(gehoert.size(), erwartet.size()) << verlauf(client) << verlauf(host);
  const std::regex klick(R"(KLICK knopf=1 x=(\d+) y=(\d+))");
  for (std::size_t i = 0; i < erwartet.size(); ++i) {
    std::smatch m;
    // The first klicks.size() entries are clicks and are compared as numbers. A line there that is
    // no click falls to the text comparison, which fails and shows it.
    if (i < klicks.size() && std::regex_search(gehoert[i], m, klick)) {
      // A point of the picture is a point of the monitor, give or take the rounding of the scale.
      EXPECT_NEAR(std::stoi(m[1]), klicks[i].x, 2) << gehoert[i];
      EXPECT_NEAR(std::stoi(m[2]), klicks[i].y, 2) << gehoert[i];
    } else {
      EXPECT_NE(gehoert[i].find(erwartet[i]), std::string::npos) << i << ": " << gehoert[i];
    }
  }
}

// Shares the 720x1280 monitor and returns the size of the picture the host sends, which may differ
// from the source's. Without a usable geometry line it records a failure and returns nothing.
std::optional<std::pair<int, int>> gedrehten_monitor_freigeben(const WaylandDesktop& desktop, Prozess& host,
                                                               Prozess& viewer) {
  auto klicker = desktop.dialog_beantworten(true, MonitorGroesse{720, 1280});
  const auto neu = host.warte_auf("SENDE-GEOMETRIE quelle_px=720x1280 ", 30s);
  if (!neu) {
    ADD_FAILURE() << "the host sent no picture of the turned monitor\n" << verlauf(host);
    return std::nullopt;
  }
  // The dialog's helper is kept until the host reports a picture, since the sharing depends on its
  // answer.
  klicker.reset();
  std::smatch m;
  if (!std::regex_search(*neu, m, std::regex(R"(bild=(\d+)x(\d+))"))) {
    ADD_FAILURE() << *neu;
    return std::nullopt;
  }
  const int bw = std::stoi(m[1]), bh = std::stoi(m[2]);
  EXPECT_TRUE(viewer.warte_auf("EMPFANG-GEOMETRIE bild=" + std::to_string(bw) + "x" + std::to_string(bh), 20s))
      << verlauf(viewer);
  return std::pair{bw, bh};
}

void umlaut_nicht_tippbar(Prozess& viewer, Prozess& host) {
  EXPECT_TRUE(gesehen(host, "U+00E4 ist auf der Tastaturbelegung des Hosts nicht tippbar", 5s)) << verlauf(host);
  // The viewer hears it from the key's acknowledgement: one character, masked as typed text is.
  EXPECT_TRUE(gesehen(viewer, "EINGABE-NICHT-TIPPBAR zeichen=\"*\" ", 5s)) << verlauf(viewer);
  // The character itself, C3 A4 in UTF-8, must not appear in any of these lines.
  for (const auto& z : viewer.verlauf()) {
    if (z.starts_with("EINGABE-NICHT-TIPPBAR")) {
      EXPECT_EQ(z.find("\xC3\xA4"), std::string::npos) << z;
    }
  }
}

// A failure leaves its text in fehler_ and ends the set-up early, without the window
// viewer_starten names. Check fehler() before starting a viewer.
Sitzungspaar::Sitzungspaar()
    : x_(std::make_unique<XServer>(1280, 720)), vermittlung_(std::make_unique<test::Vermittlung>()) {
  if (x_->display().empty()) {
    fehler_ = "kein X-Server für den Viewer: " + x_->fehler();
    return;
  }
  schirm_ = std::make_unique<test::Bildschirm>(x_->display());
  if (!schirm_->da()) {
    fehler_ = "der X-Server des Viewers nimmt keine Verbindung an";
    return;
  }
  // The window belongs to schirm_'s connection and goes when that closes, so schirm_ has to
  // outlive the viewer's use of it.
  flaeche_ = schirm_->vollbild();
}

Sitzungspaar::~Sitzungspaar() = default;

const std::string& Sitzungspaar::anzeige() const { return x_->display(); }

Prozess Sitzungspaar::host_starten(std::map<std::string, std::string> umgebung,
                                   const std::vector<std::string>& zusatz) {
  // insert leaves existing keys alone, so values from the caller win over these. Port 0 lets the
  // system pick a free port, which keeps parallel sessions apart.
  umgebung.insert({{"QUANDEL_UDP_ADDR", "127.0.0.1:0"}, {"TELVARIN_TRACE", "info"}});
  std::vector<std::string> argv{"--eigene-id", kHostId,        "--url", vermittlung_->url(), "--host", "--wartet",
                                "--zeilen",    "--zugangsart", "1"};
  argv.insert(argv.end(), zusatz.begin(), zusatz.end());
  return test::sitzung(argv, umgebung, true, true);
}

// Call between host_starten and viewer_starten: it returns the one-time code the viewer needs and
// waits for the host's registration with the broker. The code is empty if none came within 15 s.
std::string Sitzungspaar::bereit(Prozess& host) {
  std::string code;
  if (auto c = host.warte_auf("EREIGNIS art=einmalcode", 15s)) code = text1(*c);
  test::warte_bis_angemeldet(vermittlung_->url(), kHostId);
  return code;
}

Prozess Sitzungspaar::viewer_starten(const std::string& code, const std::vector<std::string>& zusatz,
                                     std::map<std::string, std::string> umgebung) {
  umgebung.insert({{"QUANDEL_UDP_ADDR", "127.0.0.1:0"},
                   {"TELVARIN_TRACE", "info"},
                   {"DISPLAY", anzeige()},
                   {"WAYLAND_DISPLAY", ""},
                   {"XDG_SESSION_TYPE", "x11"}});
  std::vector<std::string> argv{"--eigene-id",
                                kViewerId,
                                "--ziel-id",
                                kHostId,
                                "--url",
                                vermittlung_->url(),
                                "--klingelt",
                                "--zeilen",
                                "--zugangsart",
                                "1",
                                "--geheimnis",
                                code,
                                "--anzeige-fenster",
                                std::to_string(flaeche_)};
  argv.insert(argv.end(), zusatz.begin(), zusatz.end());
  return test::sitzung(argv, umgebung, true, true);
}

void Desktoptest::SetUp() {
  static std::atomic<int> nummer{0};
  // The process id separates test programs running side by side, the counter the tests within one
  // program.
  heim_ = std::filesystem::temp_directory_path() /
          ("telvarin-host-" + std::to_string(getpid()) + "-" + std::to_string(nummer++));
  std::filesystem::create_directories(heim_);
}

void Desktoptest::TearDown() {
  // The pair goes before the directory is deleted. The error code keeps a failed removal from
  // throwing.
  paar_.reset();
  std::error_code f;
  if (!heim_.empty()) std::filesystem::remove_all(heim_, f);
}

// Created on first use, so a test that never asks starts no servers. A failed set-up is recorded,
// but the reference is returned all the same.
Sitzungspaar& Desktoptest::paar() {
  if (!paar_) {
    paar_ = std::make_unique<Sitzungspaar>();
    EXPECT_EQ(paar_->fehler(), "");
  }
  return *paar_;
}

std::string Testdesktop::fehlt(Desktop art) {
  switch (art) {
    case Desktop::gnome: return WaylandDesktop::fehlendes_programm();
    case Desktop::kde: return KdeDesktop::fehlendes_programm();
    case Desktop::x11:
    case Desktop::sway:
      // The four-colour client's; sway's own programs are checked where it starts (SwayDesktop::fehler).
      return gtk_fehlt();
  }
  return {};
}

// Exactly one of the four pointers is set, and the other methods choose by it, with kde_ as the
// remaining case. A new desktop needs a branch in each of them. The X server takes no xwayland
// setting.
Testdesktop::Testdesktop(Desktop art, Xwayland xwayland, const std::filesystem::path& heim) : heim_(heim) {
  switch (art) {
    case Desktop::x11: x_ = std::make_unique<XServer>(1280, 720); break;
    case Desktop::gnome: gnome_ = std::make_unique<WaylandDesktop>(heim, xwayland); break;
    case Desktop::sway: sway_ = std::make_unique<SwayDesktop>(std::vector<std::uint32_t>{}, xwayland); break;
    case Desktop::kde: kde_ = std::make_unique<KdeDesktop>(heim, xwayland); break;
  }
}

Testdesktop::~Testdesktop() = default;

std::string Testdesktop::fehler() const {
  if (x_) return x_->display().empty() ? "kein X-Server: " + x_->fehler() : std::string();
  if (gnome_) return gnome_->fehler();
  if (sway_) return sway_->fehler();
  return kde_->fehler();
}

std::map<std::string, std::string> Testdesktop::umgebung() const {
  if (x_)
    return {{"DISPLAY", x_->display()},
            {"XDG_SESSION_TYPE", "x11"},
            {"WAYLAND_DISPLAY", ""},
            {"HOME", heim_.string()},
            {"XDG_CONFIG_HOME", (heim_ / ".config").string()}};
  if (gnome_) return gnome_->umgebung();
  if (sway_) return sway_->umgebung();
  return kde_->umgebung();
}

std::unique_ptr<Prozess> Testdesktop::vierfarben(const std::vector<std::string>& zusatz) const {
  // On the X server a client of it; on the Wayland desktops a Wayland client, not one of Xwayland.
  return vierfarben_starten(umgebung(), zusatz, x_ ? "x11" : "wayland");
}

// Null on every desktop but GNOME; callers only hold or reset the pointer, which works for null
// too.
std::unique_ptr<Prozess> Testdesktop::freigabe_bestaetigen() const {
  return gnome_ ? gnome_->dialog_beantworten(true) : nullptr;
}

// Host and viewer, the viewer admitted with the host's code while the desktop's dialog is answered.
struct DesktopSitzung::Seiten {
  // Members are initialised in the order of their declaration, and the start relies on it: the
  // code comes from the running host, the helper is there before the viewer connects, and the
  // viewer needs the code.
  Seiten(Sitzungspaar& paar, const Testdesktop& desktop, const Sitzungsoptionen& optionen)
      : host(paar.host_starten(desktop.umgebung())),
        code(paar.bereit(host)),
        klicker(desktop.freigabe_bestaetigen()),
        viewer(paar.viewer_starten(code, {}, optionen.viewer_umgebung)) {}
  Prozess host;
  std::string code;
  std::unique_ptr<Prozess> klicker;
  Prozess viewer;
};

DesktopSitzung::DesktopSitzung(Desktop art, Xwayland xwayland, const std::filesystem::path& heim,
                               Sitzungsoptionen optionen)
    : optionen_(std::move(optionen)), desktop_(art, xwayland, heim) {}

// Defaulted here because Seiten is complete only in this file, and deleting it needs the full
// type.
DesktopSitzung::~DesktopSitzung() = default;

// Valid only once starten has created seiten_; the same holds for viewer().
Prozess& DesktopSitzung::host() { return seiten_->host; }
Prozess& DesktopSitzung::viewer() { return seiten_->viewer; }

// A failed ASSERT leaves only this function, so the caller has to check for a fatal failure before
// using host() or viewer().
void DesktopSitzung::starten() {
  ASSERT_EQ(desktop_.fehler(), "");
  ASSERT_EQ(paar_.fehler(), "");
  auto zusatz = optionen_.client;
  zusatz.emplace_back("--fokus");
  client_ = desktop_.vierfarben(zusatz);
  ASSERT_TRUE(client_) << "the four-colour client did not start";
  seiten_ = std::make_unique<Seiten>(paar_, desktop_, optionen_);
  ASSERT_TRUE(gesehen(host(), " gestartet — echter Bildschirm", 40s)) << verlauf(host());
  // The host has its screen by now, so the dialog's helper is no longer needed.
  seiten_->klicker.reset();
  ASSERT_TRUE(gesehen(viewer(), "Eingabekanal offen", 20s)) << verlauf(viewer());
}

}  // namespace testsupport
