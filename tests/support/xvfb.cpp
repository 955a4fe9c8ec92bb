#include "xvfb.hpp"

#include <csignal>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {

XServer::XServer(int breite, int hoehe) {
  const std::string bildschirm = std::to_string(breite) + "x" + std::to_string(hoehe) + "x24";
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) {
    fehler_ = "pipe failed";
    return;
  }
  pid_ = fork();
  if (pid_ == 0) {
    // The child keeps only the write end, as the fd Xvfb reports its display number on.
    dup2(fds[1], 3);
    const int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 1);
    dup2(devnull, 2);
    execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", bildschirm.c_str(), "-nolisten", "tcp", "-noreset",
           static_cast<char*>(nullptr));
    _exit(127);
  }
  close(fds[1]);
  if (pid_ < 0) {
    close(fds[0]);
    fehler_ = "fork failed";
    return;
  }
  std::string number;
  pollfd pfd{fds[0], POLLIN, 0};
  char c;
  while (poll(&pfd, 1, 10000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (number.empty()) {
    fehler_ = "Xvfb did not report a display (is the package xvfb installed?)";
    stop();
    return;
  }
  display_ = ":" + number;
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
