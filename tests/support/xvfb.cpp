#include "xvfb.hpp"

#include <csignal>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

namespace {

// Display numbers from here on: compositors give their Xwayland one of :0 to :32 only (wlroots
// tries no further), and a suite running many tests at once must not take all of those.
constexpr int kErsteNummer = 100;
constexpr int kVersuche = 50;

}  // namespace

XServer::XServer(int breite, int hoehe) {
  const std::string bildschirm = std::to_string(breite) + "x" + std::to_string(hoehe) + "x24";
  // Spread the processes of a parallel run over the numbers, so that few tries collide.
  const int erste = kErsteNummer + static_cast<int>(getpid() % 40) * 20;
  for (int versuch = 0; versuch < kVersuche && display_.empty(); ++versuch) {
    const auto nummer = std::to_string(erste + (versuch * 7) % 800);
    if (starten(":" + nummer, bildschirm)) display_ = ":" + nummer;
  }
  if (display_.empty() && fehler_.empty())
    fehler_ = "Xvfb did not start on any free display (is the package xvfb installed?)";
}

// Xvfb on that display; true once it reports it ready (it leaves at once when another server has
// the number).
bool XServer::starten(const std::string& anzeige, const std::string& bildschirm) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    fehler_ = "pipe failed";
    return false;
  }
  const pid_t eltern = getpid();
  const bool hauptfaden = gettid() == eltern;
  pid_ = fork();
  if (pid_ == 0) {
    // A test process that is killed (a time-out) takes its server with it, rather than leaving it
    // to hold a display number. Only from the main thread: the signal follows the forking thread.
    if (hauptfaden && (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != eltern)) _exit(126);
    // The child keeps only the write end, as the fd Xvfb reports its display number on.
    dup2(fds[1], 3);
    const int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 1);
    dup2(devnull, 2);
    execlp("Xvfb", "Xvfb", anzeige.c_str(), "-displayfd", "3", "-screen", "0", bildschirm.c_str(), "-nolisten", "tcp",
           "-noreset", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  if (pid_ < 0) {
    close(fds[0]);
    fehler_ = "fork failed";
    return false;
  }
  std::string gemeldet;
  pollfd pfd{fds[0], POLLIN, 0};
  char c;
  while (poll(&pfd, 1, 10000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n') gemeldet += c;
  close(fds[0]);
  if (gemeldet.empty()) {
    stop();
    return false;
  }
  return true;
}

XServer::~XServer() { stop(); }

void XServer::stop() {
  if (pid_ <= 0) return;
  // Bounded: a server that does not end on SIGTERM within 5 s is killed, so that no test process
  // hangs at its exit waiting for it.
  kill(pid_, SIGTERM);
  for (int i = 0; i < 500; ++i) {
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    usleep(10000);
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

namespace {

XServer& server() {
  static XServer s;
  static const bool gesetzt = !s.display().empty() && setenv("DISPLAY", s.display().c_str(), 1) == 0;
  (void)gesetzt;
  return s;
}

}  // namespace

const std::string& xvfb_display() { return server().display(); }
const std::string& xvfb_error() { return server().fehler(); }

}  // namespace testsupport
