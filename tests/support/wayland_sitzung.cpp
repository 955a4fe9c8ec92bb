/*
 * Supplies the pieces from which a test builds and tears down a desktop session. Programs are
 * looked up by programm and run as test::Prozess children with an explicit environment map. A
 * Sitzungsbus starts its daemon in the constructor, and anzeige_melden then adds the display's
 * variables to that running bus. XwaylandAnzeige owns a display number and clears that display's
 * leftover files when it is destroyed or assigned over.
 */
#include "wayland_sitzung.hpp"

#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <fstream>
#include <regex>

#include "warten.hpp"

namespace testsupport {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string xwayland_name(const ::testing::TestParamInfo<Xwayland>& art) {
  return art.param == Xwayland::mit ? "MitXwayland" : "OhneXwayland";
}

void PrintTo(Xwayland x, std::ostream* aus) { *aus << (x == Xwayland::mit ? "mit Xwayland" : "ohne Xwayland"); }

std::string programm(const std::string& name) {
  if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0 ? name : std::string();
  for (const char* ordner : {"/usr/bin", "/usr/sbin", "/usr/local/bin", "/bin"})
    if (const auto pfad = std::string(ordner) + "/" + name; access(pfad.c_str(), X_OK) == 0) return pfad;
  return {};
}

std::string gtk_fehlt() {
  test::Prozess gtk(
      {programm("python3"), "-c", "import gi; gi.require_version('Gtk', '3.0'); from gi.repository import Gtk"}, {},
      true);
  return gtk.warten(20s) == 0 ? std::string() : "python3-gi with gir1.2-gtk-3.0";
}

fs::path hilfsskript(const char* name) {
  const char* quelle = std::getenv("TELVARIN_SOURCE_DIR");
  return fs::path(quelle != nullptr ? quelle : ".") / "tests" / "support" / name;
}

std::unique_ptr<test::Prozess> client_starten(std::map<std::string, std::string> umgebung,
                                              std::vector<std::string> argv,
                                              const std::map<std::string, std::string>& zusatz) {
  // Assigned over the desktop's own variables, so zusatz wins where both set the same one, as with
  // GDK_BACKEND from vierfarben_starten.
  for (const auto& [k, v] : zusatz) umgebung[k] = v;
  return std::make_unique<test::Prozess>(std::move(argv), std::move(umgebung), true);
}

std::unique_ptr<test::Prozess> vierfarben_starten(const std::map<std::string, std::string>& umgebung,
                                                  const std::vector<std::string>& zusatz,
                                                  const std::string& gdk_backend) {
  std::vector<std::string> argv{programm("python3"), hilfsskript("vierfarben.py").string()};
  argv.insert(argv.end(), zusatz.begin(), zusatz.end());
  auto p = client_starten(umgebung, std::move(argv), {{"GDK_BACKEND", gdk_backend}});
  if (!p->warte_auf("BEREIT", 20s)) return nullptr;
  return p;
}

void laufzeit_entfernen(const fs::path& laufzeit) {
  warte_bis(
      [&] {
        // The error_code overloads keep a folder that is still busy from throwing: the attempt is
        // repeated, and a folder that outlasts the time limit is left in place.
        std::error_code f;
        fs::remove_all(laufzeit, f);
        return !fs::exists(laufzeit, f);
      },
      5s, 50ms);
}

bool bus_name_da(const std::map<std::string, std::string>& umgebung, const std::string& name, const char* bus) {
  test::Prozess p({programm("gdbus"), "call", bus, "-d", "org.freedesktop.DBus", "-o", "/org/freedesktop/DBus", "-m",
                   "org.freedesktop.DBus.NameHasOwner", name},
                  umgebung, true);
  // gdbus prints the reply as a tuple such as (true,), so searching for the word is enough; no
  // line within 2 s counts as no owner.
  const auto z = p.zeile(2s);
  p.warten(2s);
  return z && z->find("true") != std::string::npos;
}

Sitzungsbus::Sitzungsbus(const fs::path& laufzeit, const std::map<std::string, std::string>& umgebung,
                         const fs::path& konfiguration)
    : socket_(laufzeit / "bus") {
  auto env = umgebung;
  env["DBUS_SESSION_BUS_ADDRESS"] = adresse();
  daemon_ = std::make_unique<test::Prozess>(
      std::vector<std::string>{programm("dbus-daemon"),
                               konfiguration.empty() ? "--session" : "--config-file=" + konfiguration.string(),
                               "--nofork", "--address=" + adresse()},
      env, true);
  laeuft_ = warte_bis([&] { return fs::exists(socket_); }, 10s, 10ms);
}

Sitzungsbus::~Sitzungsbus() {
  if (daemon_) {
    daemon_->signal(SIGTERM);
    daemon_->warten(2s);
  }
}

bool Sitzungsbus::anzeige_melden(const std::map<std::string, std::string>& umgebung) const {
  std::vector<std::string> argv{programm("dbus-update-activation-environment")};
  // Only the names go on the command line: the tool reads the values from its own environment,
  // which is why env below starts as a copy of umgebung.
  for (const char* name : {"DISPLAY", "XAUTHORITY"})
    if (const auto w = umgebung.find(name); w != umgebung.end() && !w->second.empty()) argv.emplace_back(name);
  // Only the program itself is in argv, so there is nothing to hand over, which counts as success.
  if (argv.size() == 1) return true;
  auto env = umgebung;
  env["DBUS_SESSION_BUS_ADDRESS"] = adresse();
  test::Prozess p(argv, env, true);
  return p.warten(10s) == 0;
}

namespace {

// Whether a server accepts connections on this socket.
bool jemand_hoert(const std::string& pfad) {
  const int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return false;
  sockaddr_un a{};
  a.sun_family = AF_UNIX;
  pfad.copy(a.sun_path, sizeof a.sun_path - 1);
  const bool ja = connect(s, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
  close(s);
  return ja;
}

}  // namespace

XwaylandAnzeige::~XwaylandAnzeige() { entfernen(); }

XwaylandAnzeige& XwaylandAnzeige::operator=(XwaylandAnzeige&& o) noexcept {
  if (this != &o) {
    entfernen();
    nummer_ = std::exchange(o.nummer_, std::nullopt);
  }
  return *this;
}

void XwaylandAnzeige::entfernen() {
  if (!nummer_) return;
  // Only a dead server's: a compositor that cleaned up after itself may have left the number to
  // another test's X server already. The lock names the server's process; a socket nobody listens
  // on is stale.
  const auto sperre = "/tmp/.X" + std::to_string(*nummer_) + "-lock";
  const auto socket_pfad = "/tmp/.X11-unix/X" + std::to_string(*nummer_);
  // Stays 0 when the lock is missing or holds no number; the test for pid > 0 then keeps kill from
  // addressing the test's own process group.
  pid_t pid = 0;
  std::ifstream lesen(sperre);
  lesen >> pid;
  std::error_code f;
  // Signal 0 only probes. ESRCH means the process is gone, while EPERM would mean it lives under
  // another user, so its lock stays.
  if (pid > 0 && kill(pid, 0) != 0 && errno == ESRCH) fs::remove(sperre, f);
  // Looked at after the lock's removal: a lock that is still there protects the socket file too.
  if (!fs::exists(sperre, f) && !jemand_hoert(socket_pfad)) fs::remove(socket_pfad, f);
  nummer_.reset();
}

std::optional<int> XwaylandAnzeige::nummer_aus(const std::string& text) {
  // The colon must open the text or follow white space: "display :1," gives 1, "host:1" gives
  // nothing.
  static const std::regex anzeige(R"((?:^|\s):(\d+)\b)");
  std::smatch m;
  if (!std::regex_search(text, m, anzeige)) return std::nullopt;
  return std::stoi(m[1]);
}

void XwaylandAnzeige::ordner_bereitstellen() {
  std::error_code f;
  fs::create_directories("/tmp/.X11-unix", f);
  if (geteuid() == 0 && chown("/tmp/.X11-unix", 0, 0) != 0) return;
  // The umask may have narrowed the mode of a newly created folder, so it is set explicitly; the
  // sticky bit keeps users from removing each other's sockets.
  chmod("/tmp/.X11-unix", 01777);
}

}  // namespace testsupport
