/*
 * Builds a throwaway desktop session around a child process and takes it down again. The
 * constructor goes through one fixed sequence: check programs and rights, write a folder with the
 * configuration, hand it to an ordinary user, fork, wait for the sockets, then open the X display
 * to root and start the bus. Each step fills a member that umgebung() reads, so later steps see a
 * more complete environment. A failed step leaves its reason in fehler_ and returns without
 * throwing, so the destructor still runs and stop() clears what was made.
 */
#include "sway_desktop.hpp"

#include "prozess.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <thread>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

namespace {

constexpr const char* kBenutzer = "telvarin-sway";

}  // namespace

std::vector<std::uint32_t> SwayDesktop::viertel(const std::array<std::uint32_t, 4>& farben) {
  std::vector<std::uint32_t> px(std::size_t{kBreite} * kHoehe);
  // The index is 2 for the lower half plus 1 for the right half: x = 640, y = 0 gives farben[1],
  // and x = 639, y = 360 gives farben[2].
  for (int y = 0; y < kHoehe; ++y)
    for (int x = 0; x < kBreite; ++x)
      px[std::size_t(y) * kBreite + x] = farben[(y >= kHoehe / 2 ? 2 : 0) + (x >= kBreite / 2 ? 1 : 0)];
  return px;
}

SwayDesktop::SwayDesktop(const std::vector<std::uint32_t>& hintergrund, Xwayland xwayland) {
  using namespace std::chrono_literals;
  for (const char* p :
       {"sway", "swaybg", "setpriv", "Xwayland", "xhost", "dbus-daemon", "dbus-update-activation-environment"})
    if (programm(p).empty()) {
      fehler_ = std::string(p) + " is missing (scripts/install-deps)";
      return;
    }
  if (geteuid() != 0) {
    fehler_ = "sway runs as an ordinary user the test switches to: that needs root";
    return;
  }
  if (getpwnam(kBenutzer) == nullptr) {
    test::Prozess neu({programm("useradd"), "--system", "--no-create-home", "--shell", "/usr/sbin/nologin", kBenutzer});
    neu.warten(10s);
  }
  // Looked up afresh, because this result and not useradd's exit status decides whether the user
  // exists.
  const passwd* b = getpwnam(kBenutzer);
  if (b == nullptr) {
    fehler_ = std::string("no user ") + kBenutzer + " and useradd could not make one";
    return;
  }
  const uid_t uid = b->pw_uid;
  const gid_t gid = b->pw_gid;
  // The process id separates test programs running side by side, the object's address several
  // desktops within one program.
  ordner_ = std::filesystem::temp_directory_path() / ("telvarin-sway-" + std::to_string(getpid()) + "-" +
                                                      std::to_string(reinterpret_cast<std::uintptr_t>(this)));
  std::filesystem::create_directories(ordner_);
  // sway tells its clients' DISPLAY (its Xwayland's) only in their environment: one writes it down.
  const auto umgebung_datei = (ordner_ / "umgebung").string();
  // The environment is written under another name and then renamed, so the wait below, which looks
  // only for the final name, cannot find a half-written file. The output line stays open at the
  // end for the background to be appended to it.
  std::string konfig = std::string(xwayland == Xwayland::mit ? "xwayland enable" : "xwayland disable") +
                       "\nexec env > " + umgebung_datei + ".neu && mv " + umgebung_datei + ".neu " + umgebung_datei +
                       "\ndefault_border none\noutput HEADLESS-1 mode " + std::to_string(kBreite) + "x" +
                       std::to_string(kHoehe);
  if (!hintergrund.empty()) {
    std::ofstream bild(ordner_ / "hintergrund.ppm", std::ios::binary);
    bild << "P6\n" << kBreite << " " << kHoehe << "\n255\n";
    // Binary PPM wants red, green, blue as single bytes: 0x112233 becomes 11 22 33.
    for (const auto px : hintergrund) bild.put(char(px >> 16 & 0xff)).put(char(px >> 8 & 0xff)).put(char(px & 0xff));
    konfig += " bg " + (ordner_ / "hintergrund.ppm").string() + " stretch";
  }
  std::ofstream(ordner_ / "sway.conf") << konfig << "\n";
  // Comes after the files are written, since root creates them and the loop must find them all.
  // The user needs to own the folder because sway puts its sockets and the environment file there.
  bool eigen = chown(ordner_.c_str(), uid, gid) == 0 && chmod(ordner_.c_str(), 0700) == 0;
  for (const auto& e : std::filesystem::directory_iterator(ordner_))
    eigen = eigen && chown(e.path().c_str(), uid, gid) == 0;
  if (!eigen) {
    fehler_ = "the session folder could not be handed to " + std::string(kBenutzer) + ": " + std::strerror(errno);
    return;
  }

  XwaylandAnzeige::ordner_bereitstellen();
  const std::string setpriv = programm("setpriv"), sway = programm("sway"),
                    konfig_pfad = (ordner_ / "sway.conf").string();
  const std::string reuid = "--reuid=" + std::to_string(uid), regid = "--regid=" + std::to_string(gid);
  // This list replaces the whole environment, so a DISPLAY or WAYLAND_DISPLAY of the test's own
  // does not reach sway.
  std::vector<std::string> env{
      "PATH=/usr/bin:/bin",    "HOME=" + ordner_.string(),  "XDG_RUNTIME_DIR=" + ordner_.string(),
      "WLR_BACKENDS=headless", "WLR_LIBINPUT_NO_DEVICES=1", "WLR_RENDERER=pixman"};
  pid_ = fork();
  if (pid_ == 0) {
    const int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 1);
    dup2(devnull, 2);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    // setpriv switches the user and then executes sway in its own place, so pid_ is sway's process
    // id and the signals in stop() reach it.
    execle(setpriv.c_str(), "setpriv", reuid.c_str(), regid.c_str(), "--init-groups", sway.c_str(), "-c",
           konfig_pfad.c_str(), static_cast<char*>(nullptr), envp.data());
    _exit(127);
  }
  if (pid_ < 0) {
    fehler_ = "fork failed";
    return;
  }
  // Ready once its Wayland socket is there and a client's first round trip passes.
  for (int i = 0; i < 500 && anzeige_.empty(); ++i) {
    for (const auto& e : std::filesystem::directory_iterator(ordner_)) {
      const auto name = e.path().filename().string();
      // The lock file beside the socket shares its prefix, so wayland-1 is taken and
      // wayland-1.lock is not.
      if (name.starts_with("wayland-") && !name.ends_with(".lock") && e.is_socket()) anzeige_ = name;
    }
    if (anzeige_.empty()) std::this_thread::sleep_for(10ms);
  }
  if (anzeige_.empty()) {
    fehler_ = "sway did not open its Wayland socket within 5 s";
    stop();
    return;
  }
  // The configuration's exec runs once sway stands, its IPC socket included (which comes after the
  // Wayland socket, and with Xwayland only well after it).
  std::string display;
  // At most 500 waits of 10 ms, or 5 s; running out is not an error here, the search for the IPC
  // socket decides.
  for (int i = 0; i < 500 && !std::filesystem::exists(umgebung_datei); ++i) std::this_thread::sleep_for(10ms);
  for (const auto& e : std::filesystem::directory_iterator(ordner_))
    if (e.path().filename().string().starts_with("sway-ipc.") && e.is_socket()) ipc_ = e.path().string();
  if (ipc_.empty()) {
    fehler_ = "sway opened no IPC socket within 5 s";
    stop();
    return;
  }
  std::ifstream umgebung_lesen(umgebung_datei);
  // The prefix is 8 characters long, so DISPLAY=:1 yields :1; a WAYLAND_DISPLAY line does not
  // start with it.
  for (std::string z; std::getline(umgebung_lesen, z);)
    if (z.starts_with("DISPLAY=")) display = z.substr(8);
  if (xwayland == Xwayland::mit) {
    const auto nummer = XwaylandAnzeige::nummer_aus(display);
    if (!nummer) {
      fehler_ = "sway named no Xwayland display";
      stop();
      return;
    }
    x_ = XwaylandAnzeige(*nummer);
    // Its Xwayland lets in its own user's programs only; the test's run as root, and reach it as a
    // user's programs reach theirs.
    test::Prozess xhost({setpriv, reuid, regid, "--init-groups", programm("xhost"), "+si:localuser:root"},
                        {{"DISPLAY", x_.display()}, {"HOME", ordner_.string()}, {"XAUTHORITY", ""}}, true);
    if (xhost.warten(20s) != 0) {
      fehler_ = "sway's Xwayland did not let root in (xhost)";
      stop();
      return;
    }
  }
  // The session bus starts with the session's variables, then learns DISPLAY.
  auto sitzung = umgebung();
  sitzung["DISPLAY"] = "";
  bus_ = std::make_unique<Sitzungsbus>(ordner_, sitzung);
  // umgebung() is called anew here and carries the DISPLAY that was blanked for the bus's start.
  if (!bus_->laeuft() || !bus_->anzeige_melden(umgebung())) {
    fehler_ = "no session bus beside sway";
    stop();
    return;
  }
  // Only this last step empties the text, which starts as "not started", so an early return cannot
  // look like success.
  fehler_.clear();
}

SwayDesktop::~SwayDesktop() { stop(); }

std::map<std::string, std::string> SwayDesktop::umgebung() const {
  return {{"XDG_RUNTIME_DIR", ordner_.string()},
          {"WAYLAND_DISPLAY", anzeige_},
          {"SWAYSOCK", ipc_},
          {"DISPLAY", x_.display()},
          {"XDG_SESSION_TYPE", "wayland"},
          {"XDG_CURRENT_DESKTOP", "sway"},
          {"DBUS_SESSION_BUS_ADDRESS", "unix:path=" + (ordner_ / "bus").string()}};
}

bool SwayDesktop::befehl(const std::vector<std::string>& argumente) const {
  using namespace std::chrono_literals;
  if (ipc_.empty() || programm("swaymsg").empty()) return false;
  std::vector<std::string> a{programm("swaymsg"), "-s", ipc_};
  a.insert(a.end(), argumente.begin(), argumente.end());
  test::Prozess p(std::move(a));
  return p.warten(10s) == 0;
}

// May run twice, after a failed start and again from the destructor: pid_ is then -1 and removing
// a missing folder does nothing. The folder goes last, once sway has been reaped.
void SwayDesktop::stop() {
  bus_.reset();
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    bool weg = false;
    // Polls for up to 5 s so that sway can end in order; after that SIGKILL makes the blocking
    // waitpid return.
    for (int i = 0; i < 500 && !weg; ++i) {
      weg = waitpid(pid_, nullptr, WNOHANG) == pid_;
      if (!weg) usleep(10000);
    }
    if (!weg) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    pid_ = -1;
  }
  x_ = XwaylandAnzeige();
  if (!ordner_.empty()) std::filesystem::remove_all(ordner_);
}

}  // namespace testsupport
