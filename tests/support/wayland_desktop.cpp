#include "wayland_desktop.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <thread>

#include "prozesstabelle.hpp"
#include "warten.hpp"

namespace testsupport {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* kPortal = "/usr/libexec/xdg-desktop-portal";
constexpr const char* kPython = "/usr/bin/python3";

std::atomic<int> naechste_laufzeit{0};

// The children of eltern, "pid name state wchan" each, for a failure message.
std::string kinder_text(pid_t eltern) {
  std::string text;
  for (const auto& k : kinder(eltern)) {
    std::ifstream wchan("/proc/" + std::to_string(k.pid) + "/wchan");
    std::string wartet_in;
    std::getline(wchan, wartet_in);
    text += std::to_string(k.pid) + " " + k.name + " " + k.zustand + " " + wartet_in + "\n";
  }
  return text;
}

}  // namespace

std::string WaylandDesktop::fehlendes_fuer_gnome_shell() {
  if (auto fehlt = fehlendes_programm(); !fehlt.empty()) return fehlt;
  if (programm("gnome-shell").empty()) return "gnome-shell";
  test::Prozess mock({kPython, "-c", "import dbusmock"}, {}, true);
  if (mock.warten(20s) != 0) return "python3-dbusmock";
  return {};
}

std::string WaylandDesktop::fehlendes_programm() {
  for (const char* p : {"dbus-daemon", "dbus-update-activation-environment", "mutter", "Xwayland", "pipewire",
                        "wireplumber", "gdbus", kPortal, "/usr/libexec/xdg-desktop-portal-gnome", kPython})
    if (programm(p).empty()) return p;
  return gtk_fehlt();
}

WaylandDesktop::WaylandDesktop(fs::path heim, Xwayland xwayland, Shell shell, MonitorGroesse monitor)
    : heim_(std::move(heim)), monitor_(monitor) {
  laufzeit_ = heim_ / ("laufzeit-" + std::to_string(getpid()) + "-" + std::to_string(naechste_laufzeit++));
  std::error_code f;
  fs::create_directories(laufzeit_, f);
  fs::create_directories(heim_ / ".config", f);
  chmod(laufzeit_.c_str(), 0700);
  auto los = [&](std::vector<std::string> argv) -> test::Prozess& {
    argv[0] = programm(argv[0]);
    prozesse_.push_back(std::make_unique<test::Prozess>(argv, umgebung(), true));
    return *prozesse_.back();
  };
  // Generous: on a loaded machine mutter has taken over 10 s to open its socket.
  auto da = [&](const fs::path& datei) { return warte_bis([&] { return fs::exists(datei); }, 30s, 10ms); };
  // The session bus's own configuration, and a folder for policies a test adds later. It starts
  // with the session's variables; DISPLAY and XAUTHORITY follow once mutter named them.
  fs::create_directories(laufzeit_ / "bus.d", f);
  std::ofstream(laufzeit_ / "bus.conf")
      << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
         " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n<busconfig>\n"
         "  <include>/usr/share/dbus-1/session.conf</include>\n  <includedir>"
      << (laufzeit_ / "bus.d").string() << "</includedir>\n</busconfig>\n";
  bus_ = std::make_unique<Sitzungsbus>(laufzeit_, umgebung(), laufzeit_ / "bus.conf");
  if (!bus_->laeuft()) {
    fehler_ = "dbus-daemon startete nicht";
    return;
  }
  if (shell == Shell::gnome_shell) {
    // GNOME Shell needs logind on the system bus: a stand-in on a system bus of its own.
    systembus_ = laufzeit_ / "systembus";
    std::ofstream(laufzeit_ / "systembus.conf")
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n<busconfig>\n  <type>system</type>\n"
           "  <listen>unix:path="
        << systembus_.string()
        << "</listen>\n  <auth>EXTERNAL</auth>\n  <policy context=\"default\">\n    <allow user=\"*\"/>\n"
           "    <allow own=\"*\"/>\n    <allow send_destination=\"*\"/>\n    <allow receive_sender=\"*\"/>\n"
           "  </policy>\n</busconfig>\n";
    los({"dbus-daemon", "--config-file=" + (laufzeit_ / "systembus.conf").string(), "--nofork"});
    if (!da(systembus_)) {
      fehler_ = "der Systembus startete nicht";
      return;
    }
    los({kPython, "-m", "dbusmock", "--system", "--template", "logind"});
    if (!warte_bis([&] { return bus_name_da(umgebung(), "org.freedesktop.login1", "--system"); }, 10s, 20ms)) {
      fehler_ = "kein logind auf dem Systembus";
      return;
    }
  }
  std::vector<std::string> mutter{shell == Shell::gnome_shell ? "gnome-shell" : "mutter",
                                  "--headless",
                                  "--wayland",
                                  "--wayland-display=wayland-1",
                                  "--virtual-monitor",
                                  std::to_string(monitor_.breite) + "x" + std::to_string(monitor_.hoehe)};
  if (shell == Shell::gnome_shell) mutter.emplace_back("--unsafe-mode");
  if (xwayland == Xwayland::ohne) mutter.emplace_back("--no-x11");
  XwaylandAnzeige::ordner_bereitstellen();
  auto& m = los(mutter);
  if (xwayland == Xwayland::mit) {
    // "Using public X11 display :1, (using :2 for managed services)"; its cookie beside it. The
    // shell says it early in its start, which on a starved machine took over 10 s.
    const auto zeile = m.warte_auf("Using public X11 display", 30s);
    const auto nummer = zeile ? XwaylandAnzeige::nummer_aus(*zeile) : std::nullopt;
    if (!nummer) {
      fehler_ = "mutter nannte kein Xwayland";
      return;
    }
    x_ = XwaylandAnzeige(*nummer);
    warte_bis(
        [&] {
          for (const auto& e : fs::directory_iterator(laufzeit_, f))
            if (e.path().filename().string().starts_with(".mutter-Xwaylandauth.")) xauthority_ = e.path();
          return !xauthority_.empty();
        },
        10s, 10ms);
    if (xauthority_.empty() || !bus_->anzeige_melden(umgebung())) {
      fehler_ = "Xwayland ohne Cookie, oder der Bus nahm DISPLAY nicht";
      return;
    }
  }
  los({"pipewire"});
  if (!da(laufzeit_ / "wayland-1") || !da(laufzeit_ / "pipewire-0")) {
    fehler_ = "mutter oder pipewire startete nicht";
    return;
  }
  los({"wireplumber"});
  // GNOME Shell starts ibus-daemon through GLib.spawn_async with a JavaScript child setup, which
  // runs in the forked child: now and then (a few times in a hundred starts at load) that child blocks on a lock
  // another thread of the shell held when it forked, before it could run the program, and the shell
  // waits for it for ever. Such a child is ended, as the shell then goes on.
  std::map<pid_t, std::chrono::steady_clock::time_point> gegabelt;
  const auto haengende_gabel_beenden = [&] {
    const auto jetzt = std::chrono::steady_clock::now();
    for (const auto& k : kinder(m.pid())) {
      if (k.name != "gnome-shell") continue;
      const auto [eintrag, neu] = gegabelt.try_emplace(k.pid, jetzt);
      if (neu || jetzt - eintrag->second <= 3s || kill(k.pid, SIGKILL) != 0) continue;
      std::fprintf(stderr, "GNOME Shell: ein Kind (%d), das sein Programm nie startete, beendet\n", k.pid);
    }
  };
  // The portal asks its GNOME back-end at start: mutter's interfaces must be on the bus by then.
  // Generous bounds: beside GNOME Shell and other tests on two cores the portal once took over 10 s.
  const auto env = umgebung();
  if (!warte_bis(
          [&] {
            haengende_gabel_beenden();
            return bus_name_da(env, "org.gnome.Mutter.ScreenCast");
          },
          30s, 20ms)) {
    fehler_ = "mutter kam nicht auf den Bus";
    return;
  }
  // In a session the portal is started on demand, long after the shell came up: started while GNOME
  // Shell still starts, its GNOME back-end (which the portal waits for, up to D-Bus's 25 s a call)
  // was once too slow for the bound below in a full parallel run.
  std::optional<std::string> startend;
  if (shell == Shell::gnome_shell && !warte_bis(
                                         [&] {
                                           haengende_gabel_beenden();
                                           startend = shell_auswerten("Main.layoutManager._startingUp");
                                           return startend == "false";
                                         },
                                         60s, 100ms)) {
    // What the shell said last tells a stall from a crash.
    const auto ende = m.warten(50ms);
    fehler_ = "GNOME Shell kam nicht hoch" + (ende ? " (beendet: " + std::to_string(*ende) + ")" : std::string()) +
              " (_startingUp: " + startend.value_or("keine Antwort") + ", " +
              shell_auswerten(
                  "[global.stage.is_mapped(), Main.layoutManager._systemBackground ? 'hintergrund' : "
                  "'kein hintergrund', Main.sessionMode.currentMode].join(' ')")
                  .value_or("keine Antwort") +
              "); its children:\n" + kinder_text(m.pid()) + "its last lines:\n" + m.verlauf_text(15);
    return;
  }
  los({kPortal});
  if (!warte_bis([&] { return bus_name_da(env, "org.freedesktop.portal.Desktop"); }, 60s, 20ms))
    fehler_ = "das Desktop-Portal kam nicht auf den Bus";
}

WaylandDesktop::~WaylandDesktop() {
  // The last started goes first; the bus last, which ends the services it activated; Xwayland's
  // leftovers after mutter.
  while (!prozesse_.empty()) {
    prozesse_.back()->signal(SIGTERM);
    prozesse_.back()->warten(2s);
    prozesse_.pop_back();
  }
  bus_.reset();
  // A shell's forked child that never ran its program is left behind by the shell: it ends with the
  // desktop, not after the test (the bus's own services end with the bus and unmount what they
  // mounted; they are left alone).
  for (const pid_t p : prozesse_mit(laufzeit_))
    if (const auto s = prozessstand(p); s && s->name == "gnome-shell") kill(p, SIGKILL);
  x_ = XwaylandAnzeige();
  laufzeit_entfernen(laufzeit_);
}

std::map<std::string, std::string> WaylandDesktop::umgebung() const {
  std::map<std::string, std::string> u{{"XDG_RUNTIME_DIR", laufzeit_.string()},
                                       {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (laufzeit_ / "bus").string()},
                                       {"WAYLAND_DISPLAY", "wayland-1"},
                                       {"XDG_SESSION_TYPE", "wayland"},
                                       {"XDG_CURRENT_DESKTOP", "GNOME"},
                                       {"HOME", heim_.string()},
                                       {"XDG_CONFIG_HOME", (heim_ / ".config").string()},
                                       {"XDG_DATA_HOME", (heim_ / ".local" / "share").string()},
                                       {"DISPLAY", x_.display()},
                                       {"XAUTHORITY", xauthority_.string()}};
  if (!systembus_.empty()) u["DBUS_SYSTEM_BUS_ADDRESS"] = "unix:path=" + systembus_.string();
  return u;
}

std::unique_ptr<test::Prozess> WaylandDesktop::starten(std::vector<std::string> argv,
                                                       std::map<std::string, std::string> zusatz) const {
  return client_starten(umgebung(), std::move(argv), zusatz);
}

std::unique_ptr<test::Prozess> WaylandDesktop::vierfarben(const std::vector<std::string>& zusatz) const {
  return vierfarben_starten(umgebung(), zusatz);
}

bool WaylandDesktop::fernsteuerung_sperren() const {
  std::ofstream(laufzeit_ / "bus.d" / "keine-fernsteuerung.conf")
      << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
         " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n<busconfig>\n"
         "  <policy context=\"mandatory\">\n"
         "    <deny send_destination=\"org.gnome.Mutter.RemoteDesktop\" "
         "send_interface=\"org.gnome.Mutter.RemoteDesktop\" send_member=\"CreateSession\"/>\n"
         "  </policy>\n</busconfig>\n";
  test::Prozess p({programm("gdbus"), "call", "--session", "-d", "org.freedesktop.DBus", "-o", "/org/freedesktop/DBus",
                   "-m", "org.freedesktop.DBus.ReloadConfig"},
                  umgebung(), true);
  p.zeile(2s);
  return p.warten(5s) == 0;
}

bool WaylandDesktop::freigabe_im_desktop_beenden() const {
  test::Prozess p(
      {programm("gdbus"), "call", "--session", "-d", "org.freedesktop.DBus", "-o", "/org/freedesktop/DBus", "-m",
       "org.freedesktop.DBus.GetConnectionUnixProcessID", "org.freedesktop.impl.portal.desktop.gnome"},
      umgebung(), true);
  const auto z = p.zeile(5s);  // (uint32 1234,)
  p.warten(2s);
  const auto zahl = z ? z->find_first_of("0123456789", z->find(' ')) : std::string::npos;
  if (zahl == std::string::npos) return false;
  const pid_t pid = std::stoi(z->substr(zahl));
  return pid > 0 && kill(pid, SIGTERM) == 0;
}

std::optional<std::string> WaylandDesktop::shell_auswerten(const std::string& skript) const {
  test::Prozess p({programm("gdbus"), "call", "--session", "-d", "org.gnome.Shell", "-o", "/org/gnome/Shell", "-m",
                   "org.gnome.Shell.Eval", skript},
                  umgebung(), true);
  const auto z = p.zeile(5s);  // (true, 'false')
  p.warten(2s);
  const std::string anfang = "(true, '", ende = "')";
  if (!z || !z->starts_with(anfang) || !z->ends_with(ende)) return std::nullopt;
  return z->substr(anfang.size(), z->size() - anfang.size() - ende.size());
}

std::optional<bool> WaylandDesktop::freigabe_angezeigt() const {
  const auto antwort = shell_auswerten("Main.panel.statusArea.screenSharing.visible");
  if (!antwort) return std::nullopt;
  return *antwort == "true";
}

namespace {

// The children of one object path of one bus name; -1 when it did not answer.
int knoten(const std::map<std::string, std::string>& umgebung, const char* dienst, const char* pfad) {
  test::Prozess p({programm("gdbus"), "introspect", "--session", "-d", dienst, "-o", pfad}, umgebung, true);
  while (p.zeile(5s)) {
  }
  int n = -1;
  for (const auto& z : p.verlauf()) {
    if (z.starts_with("node ")) n = 0;
    if (z.starts_with("  node ") && n >= 0) ++n;
  }
  return n;
}

}  // namespace

int WaylandDesktop::portal_sitzungen() const {
  // The portal's sessions and the compositor's behind them: nothing of a share left open anywhere
  // at the desktop.
  int summe = 0;
  for (const auto& [dienst, pfad] :
       {std::pair{"org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop/session"},
        std::pair{"org.gnome.Mutter.RemoteDesktop", "/org/gnome/Mutter/RemoteDesktop/Session"},
        std::pair{"org.gnome.Mutter.ScreenCast", "/org/gnome/Mutter/ScreenCast/Session"}}) {
    const int n = knoten(umgebung(), dienst, pfad);
    if (n < 0) return -1;
    summe += n;
  }
  return summe;
}

int WaylandDesktop::fernsitzungen() const {
  return knoten(umgebung(), "org.gnome.Mutter.RemoteDesktop", "/org/gnome/Mutter/RemoteDesktop/Session");
}

bool WaylandDesktop::dialog_offen() const {
  // As mutter_fern.py looks: a dialog lives as long as its request object of the portal's back-end.
  return knoten(umgebung(), "org.freedesktop.impl.portal.desktop.gnome", "/org/freedesktop/portal/desktop/request") > 0;
}

bool WaylandDesktop::monitor_drehen(int transform) const { return monitor_einstellen(1.0, false, transform); }

bool WaylandDesktop::monitor_einstellen(double skala, bool logisch, int transform) const {
  const auto anzeige = [&](std::vector<std::string> methode) {
    std::vector<std::string> argv{programm("gdbus"),
                                  "call",
                                  "--session",
                                  "-d",
                                  "org.gnome.Mutter.DisplayConfig",
                                  "-o",
                                  "/org/gnome/Mutter/DisplayConfig",
                                  "-m"};
    argv.insert(argv.end(), methode.begin(), methode.end());
    return std::make_unique<test::Prozess>(argv, umgebung(), true);
  };
  // The configuration names the state it changes by its serial: "(uint32 2, [...". A change of the
  // layout mode is offered once mutter has taken the experimental feature.
  std::string serial;
  if (logisch) {
    test::Prozess s(
        {programm("gsettings"), "set", "org.gnome.mutter", "experimental-features", "['scale-monitor-framebuffer']"},
        umgebung(), true);
    if (s.warten(10s) != 0) return false;
  }
  const bool angeboten = warte_bis(
      [&] {
        auto stand = anzeige({"org.gnome.Mutter.DisplayConfig.GetCurrentState"});
        const auto z = stand->zeile(5s);
        stand->warten(2s);
        if (!z || !z->starts_with("(uint32 ")) return false;
        serial = z->substr(8, z->find(',') - 8);
        return !logisch || z->find("'supports-changing-layout-mode': <true>") != std::string::npos;
      },
      10s, 100ms);
  if (!angeboten) return false;
  char skala_text[32];
  std::snprintf(skala_text, sizeof skala_text, "%.17g", skala);
  auto p =
      anzeige({"org.gnome.Mutter.DisplayConfig.ApplyMonitorsConfig", serial, "1",
               std::string("[(0, 0, ") + skala_text + ", " + std::to_string(transform) + ", true, [('Meta-0', '" +
                   std::to_string(monitor_.breite) + "x" + std::to_string(monitor_.hoehe) + "@60.000', @a{sv} {})])]",
               logisch ? "{'layout-mode': <uint32 1>}" : "@a{sv} {}"});
  p->zeile(5s);
  return p->warten(5s) == 0;
}

std::unique_ptr<test::Prozess> WaylandDesktop::dialog_beantworten(bool annehmen,
                                                                  std::optional<MonitorGroesse> groesse) const {
  const auto g = groesse.value_or(monitor_);
  return starten({kPython, hilfsskript("mutter_fern.py").string(), "dialog", annehmen ? "annehmen" : "ablehnen",
                  std::to_string(g.breite) + "x" + std::to_string(g.hoehe)});
}

}  // namespace testsupport
