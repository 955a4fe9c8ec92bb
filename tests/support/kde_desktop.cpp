/*
 * Builds a headless KWin session in a runtime folder of its own and tears it down again. The
 * constructor goes strictly in order: session bus, KWin, the Xwayland display name if wanted,
 * pipewire, wireplumber, desktop portal. The first failed wait leaves its reason in fehler_ and
 * ends the start there, so later programs are never launched. Everything started gets its
 * environment from umgebung(), which is built anew from laufzeit_ and display_ at each call, so a
 * program sees DISPLAY only if it starts after display_ was read.
 */
#include "kde_desktop.hpp"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>

#include "prozesstabelle.hpp"
#include "warten.hpp"

namespace testsupport {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr const char* kKwin = "/usr/bin/kwin_wayland";
constexpr const char* kXdgPortal = "/usr/libexec/xdg-desktop-portal";
constexpr const char* kPortalKde = "/usr/lib/x86_64-linux-gnu/libexec/xdg-desktop-portal-kde";
constexpr const char* kKdePortal = "/usr/share/xdg-desktop-portal/portals/kde.portal";
constexpr const char* kPython3 = "/usr/bin/python3";
constexpr const char* kSocket = "wayland-kde";

// Keeps the folders of several desktops in one test process apart; the pid in the name does so
// between processes.
std::atomic<int> naechste_kde_laufzeit{0};

// A zombie counts as gone: it has ended and only waits to be reaped.
bool laeuft(pid_t pid) {
  const auto s = prozessstand(pid);
  return s && s->zustand != 'Z';
}

}  // namespace

std::string KdeDesktop::fehlendes_programm() {
  // Absolute paths pass on access() alone, bare names go on to programm(). Readable is enough,
  // since kde.portal is a data file and not a program.
  for (const char* p : {"dbus-daemon", "dbus-update-activation-environment", kKwin, "Xwayland", "pipewire",
                        "wireplumber", "gdbus", kXdgPortal, kPortalKde, kKdePortal, kPython3})
    if (access(p, R_OK) != 0 && programm(p).empty()) return p;
  return gtk_fehlt();
}

KdeDesktop::KdeDesktop(fs::path heim, Xwayland xwayland, double skala) : heim_(std::move(heim)) {
  laufzeit_ = heim_ / ("kde-laufzeit-" + std::to_string(getpid()) + "-" + std::to_string(naechste_kde_laufzeit++));
  std::error_code f;
  fs::create_directories(laufzeit_, f);
  fs::create_directories(heim_ / ".config", f);
  // A runtime folder must be open to its owner only, and create_directories leaves the mode to the
  // umask.
  chmod(laufzeit_.c_str(), 0700);
  // Each program's output goes to a file of its own in the runtime folder: nobody reads KWin's
  // chatter, and a full pipe would stop it.
  auto los = [&](const std::vector<std::string>& argv, const std::string& protokoll) -> test::Prozess& {
    // The shell takes the first word after the script as $0, here the log's path, and the rest as
    // "$@", the program and its arguments. With exec the program keeps the shell's pid, so signals
    // and kwin_->pid() reach the program itself.
    std::vector<std::string> sh{"/bin/sh", "-c", "exec \"$@\" >\"$0\" 2>&1", (laufzeit_ / protokoll).string()};
    sh.insert(sh.end(), argv.begin(), argv.end());
    prozesse_.push_back(std::make_unique<test::Prozess>(sh, umgebung(), true));
    // The reference survives later push_backs, because the vector moves only the unique_ptrs;
    // kwin_ relies on that.
    return *prozesse_.back();
  };
  bus_ = std::make_unique<Sitzungsbus>(laufzeit_, umgebung());
  if (!bus_->laeuft()) {
    fehler_ = "dbus-daemon startete nicht";
    return;
  }
  const auto kwin = laufzeit_ / "kwin_wayland";
  // A failed copy is not reported here; it shows as KWin's socket never appearing.
  fs::copy_file(kKwin, kwin, f);
  std::vector<std::string> argv{
      kwin.string(), "--virtual", "--width",         std::to_string(kBreite), "--height",        std::to_string(kHoehe),
      "--socket",    kSocket,     "--no-lockscreen", "--no-global-shortcuts", "--no-kactivities"};
  if (skala != 1) argv.insert(argv.end(), {"--scale", std::to_string(skala)});  // KWin reads "1.500000" as 1.5
  const auto anzeige_datei = laufzeit_ / "anzeige";
  if (xwayland == Xwayland::mit) {
    // KWin names its Xwayland only to the programs it starts once Xwayland is up: one tells it here.
    const auto skript = laufzeit_ / "anzeige.sh";
    // Written under another name and then renamed, so the wait below cannot find the file before
    // its line is complete.
    std::ofstream(skript) << "#!/bin/sh\nprintf '%s\\n' \"$DISPLAY\" > " << anzeige_datei.string() << ".neu && mv "
                          << anzeige_datei.string() << ".neu " << anzeige_datei.string() << "\n";
    chmod(skript.c_str(), 0755);
    XwaylandAnzeige::ordner_bereitstellen();
    argv.insert(argv.end(), {"--xwayland", skript.string()});
  }
  kwin_ = &los(argv, "kwin.log");
  if (!warte_bis([&] { return fs::exists(laufzeit_ / kSocket); }, 20s, 10ms)) {
    fehler_ = "KWin startete nicht";
    return;
  }
  if (xwayland == Xwayland::mit) {
    if (!warte_bis([&] { return fs::exists(anzeige_datei); }, 20s, 20ms)) {
      fehler_ = "KWin nannte kein Xwayland";
      return;
    }
    std::ifstream ein(anzeige_datei);
    std::getline(ein, display_);
    if (const auto n = XwaylandAnzeige::nummer_aus(display_)) x_ = XwaylandAnzeige(*n);
    // From here umgebung() carries the display; the bus must learn it before it starts services
    // for the portal.
    if (display_.empty() || !bus_->anzeige_melden(umgebung())) {
      fehler_ = "Xwayland ohne DISPLAY, oder der Bus nahm es nicht";
      return;
    }
  }
  // wireplumber connects to pipewire's socket, hence the wait between the two.
  los({"pipewire"}, "pipewire.log");
  if (!warte_bis([&] { return fs::exists(laufzeit_ / "pipewire-0"); }, 10s, 10ms)) {
    fehler_ = "pipewire startete nicht";
    return;
  }
  los({"wireplumber"}, "wireplumber.log");
  // The portal with only its KDE back-end, as Plasma has it.
  fs::create_directories(laufzeit_ / "portale", f);
  fs::copy_file(kKdePortal, laufzeit_ / "portale" / "kde.portal", f);
  // Not through los, as it sets one more variable: $0 is the log, $1 the portal folder, $2 the
  // program.
  prozesse_.push_back(std::make_unique<test::Prozess>(
      std::vector<std::string>{"/bin/sh", "-c", "XDG_DESKTOP_PORTAL_DIR=\"$1\" exec \"$2\" >\"$0\" 2>&1",
                               (laufzeit_ / "portal.log").string(), (laufzeit_ / "portale").string(), kXdgPortal},
      umgebung(), true));
  if (!warte_bis([&] { return bus_name_da(umgebung(), "org.freedesktop.portal.Desktop"); }, 15s, 20ms))
    fehler_ = "das Desktop-Portal kam nicht auf den Bus";
}

// Also runs after a start that broke off, when prozesse_ holds just what was launched by then.
KdeDesktop::~KdeDesktop() {
  // The last started goes first; then whatever the bus started for the desktop; the bus last.
  while (!prozesse_.empty()) {
    prozesse_.back()->signal(SIGTERM);
    if (!prozesse_.back()->warten(3s)) {
      prozesse_.back()->signal(SIGKILL);
      prozesse_.back()->warten(2s);
    }
    prozesse_.pop_back();
  }
  // The bus's own services (the portal's KDE back-end, the permission store, the document portal)
  // and the bus itself.
  for (const pid_t p : prozesse_mit(laufzeit_)) kill(p, SIGTERM);
  // A back-end stopped by portal_anhalten leaves SIGTERM pending; SIGKILL ends it even while
  // stopped. The list is read again, since some may have gone meanwhile.
  if (!warte_bis([&] { return prozesse_mit(laufzeit_).empty(); }, 2s, 20ms))
    for (const pid_t p : prozesse_mit(laufzeit_)) kill(p, SIGKILL);
  bus_.reset();
  x_ = XwaylandAnzeige();
  laufzeit_entfernen(laufzeit_);
}

// Without Xwayland, DISPLAY is present but empty.
std::map<std::string, std::string> KdeDesktop::umgebung() const {
  return {{"XDG_RUNTIME_DIR", laufzeit_.string()},
          {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (laufzeit_ / "bus").string()},
          {"WAYLAND_DISPLAY", kSocket},
          {"XDG_SESSION_TYPE", "wayland"},
          {"XDG_CURRENT_DESKTOP", "KDE"},
          {"KDE_FULL_SESSION", "true"},
          {"KDE_SESSION_VERSION", "5"},
          {"QT_QPA_PLATFORM", "wayland"},
          {"HOME", heim_.string()},
          {"XDG_CONFIG_HOME", (heim_ / ".config").string()},
          {"XDG_DATA_HOME", (heim_ / ".local" / "share").string()},
          {"XDG_CACHE_HOME", (heim_ / ".cache").string()},
          {"DISPLAY", display_}};
}

std::unique_ptr<test::Prozess> KdeDesktop::starten(std::vector<std::string> argv,
                                                   std::map<std::string, std::string> zusatz) const {
  return client_starten(umgebung(), std::move(argv), zusatz);
}

std::unique_ptr<test::Prozess> KdeDesktop::vierfarben() const { return vierfarben_starten(umgebung()); }

bool KdeDesktop::portal_anhalten(bool anhalten) const {
  const auto suchen = [&]() -> pid_t {
    for (const pid_t p : prozesse_mit(laufzeit_)) {
      std::error_code f;
      // The exe link gives the resolved path, so kPortalKde must not lead through a symlink. An
      // unreadable link yields an empty path and matches nothing.
      if (fs::read_symlink("/proc/" + std::to_string(p) + "/exe", f) == kPortalKde) return p;
    }
    return 0;
  };
  pid_t pid = suchen();
  if (pid == 0) {
    // The bus starts it for the first call to its name.
    test::Prozess p({programm("gdbus"), "introspect", "--session", "-d", "org.freedesktop.impl.portal.desktop.kde",
                     "-o", "/org/freedesktop/portal/desktop"},
                    umgebung(), true);
    p.warten(10s);
    // Until the started process has executed the back-end, its exe link names another program, so
    // the search repeats.
    warte_bis([&] { return (pid = suchen()) != 0; }, 5s, 50ms);
  }
  return pid != 0 && kill(pid, anhalten ? SIGSTOP : SIGCONT) == 0;
}

// kwin_ stays null when the bus already failed.
bool KdeDesktop::kwin_laeuft() const { return kwin_ != nullptr && laeuft(kwin_->pid()); }

}  // namespace testsupport
