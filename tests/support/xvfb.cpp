#include "xvfb.hpp"

#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

namespace {

// Display numbers from here on: compositors give their Xwayland one of :0 to :32 only (wlroots
// tries no further), and a suite running many tests at once must not take all of those. A server
// started on a number of its own also keeps the number's lock file, which -displayfd leaves out:
// without it KWin took such a server's number for its Xwayland and removed its socket file.
constexpr int kErsteNummer = 100;
constexpr int kVersuche = 50;

// The server on that display; its pid once it reported itself ready (it leaves at once when
// another server has the number), else -1.
pid_t auf_anzeige_starten(const std::vector<std::string>& programm, const std::string& anzeige,
                          std::chrono::milliseconds frist) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) return -1;
  std::vector<std::string> argv{programm.front(), anzeige, "-displayfd", "3"};
  argv.insert(argv.end(), programm.begin() + 1, programm.end());
  std::vector<char*> zeiger;
  for (auto& a : argv) zeiger.push_back(a.data());
  zeiger.push_back(nullptr);
  const pid_t eltern = getpid();
  const bool hauptfaden = gettid() == eltern;
  const pid_t pid = fork();
  if (pid == 0) {
    // A test process that is killed (a time-out) takes its server with it, rather than leaving it
    // to hold a display number. Only from the main thread: the signal follows the forking thread.
    if (hauptfaden && (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != eltern)) _exit(126);
    // The child keeps only the write end, as the fd the server reports its display number on.
    dup2(fds[1], 3);
    const int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 1);
    dup2(devnull, 2);
    execvp(zeiger[0], zeiger.data());
    _exit(127);
  }
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    return -1;
  }
  std::string gemeldet;
  pollfd pfd{fds[0], POLLIN, 0};
  char c;
  while (poll(&pfd, 1, static_cast<int>(frist.count())) == 1 && read(fds[0], &c, 1) == 1 && c != '\n') gemeldet += c;
  close(fds[0]);
  if (gemeldet.empty()) {
    server_beenden(pid);
    return -1;
  }
  return pid;
}

}  // namespace

std::optional<GestartetesX> x_starten(const std::vector<std::string>& programm, std::chrono::milliseconds frist) {
  // Spread the processes of a parallel run over the numbers, so that few tries collide.
  const int erste = kErsteNummer + static_cast<int>(getpid() % 40) * 20;
  for (int versuch = 0; versuch < kVersuche; ++versuch) {
    const auto anzeige = ":" + std::to_string(erste + (versuch * 7) % 800);
    if (const pid_t pid = auf_anzeige_starten(programm, anzeige, frist); pid > 0) return GestartetesX{pid, anzeige};
  }
  return std::nullopt;
}

void server_beenden(pid_t pid) {
  if (pid <= 0) return;
  // Bounded: a server that does not end on SIGTERM within 5 s is killed, so that no test process
  // hangs at its exit waiting for it.
  kill(pid, SIGTERM);
  for (int i = 0; i < 500; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    usleep(10000);
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

XServer::XServer(int breite, int hoehe) {
  const std::string bildschirm = std::to_string(breite) + "x" + std::to_string(hoehe) + "x24";
  const auto x =
      x_starten({"Xvfb", "-screen", "0", bildschirm, "-nolisten", "tcp", "-noreset"}, std::chrono::seconds(10));
  if (!x) {
    fehler_ = "Xvfb did not start on any free display (is the package xvfb installed?)";
    return;
  }
  pid_ = x->pid;
  display_ = x->display;
}

XServer::~XServer() { stop(); }

void XServer::stop() {
  server_beenden(pid_);
  pid_ = -1;
}

namespace {

std::optional<XServer>& gemeinsamer_server() {
  static std::optional<XServer> s;
  return s;
}

XServer& server() {
  auto& s = gemeinsamer_server();
  if (!s) {
    s.emplace();
    if (!s->display().empty()) setenv("DISPLAY", s->display().c_str(), 1);
  }
  return *s;
}

}  // namespace

const std::string& xvfb_display() { return server().display(); }
const std::string& xvfb_error() { return server().fehler(); }

void xvfb_neu_starten() {
  gemeinsamer_server().reset();
  server();
}

}  // namespace testsupport
