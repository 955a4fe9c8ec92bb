#include "xvfb.hpp"

#include <csignal>
#include <cstdlib>
#include <string>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace testsupport {
namespace {

struct Server {
  pid_t pid = -1;
  std::string display;
  std::string error;

  Server() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
      error = "pipe failed";
      return;
    }
    pid = fork();
    if (pid == 0) {
      // The child keeps only the write end, as the fd Xvfb reports its display number on.
      dup2(fds[1], 3);
      const int devnull = open("/dev/null", O_WRONLY);
      dup2(devnull, 1);
      dup2(devnull, 2);
      execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "1920x1080x24", "-nolisten", "tcp",
             "-noreset", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    if (pid < 0) {
      close(fds[0]);
      error = "fork failed";
      return;
    }
    std::string number;
    pollfd pfd{fds[0], POLLIN, 0};
    char c;
    while (poll(&pfd, 1, 10000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    close(fds[0]);
    if (number.empty()) {
      error = "Xvfb did not report a display (is the package xvfb installed?)";
      stop();
      return;
    }
    display = ":" + number;
    setenv("DISPLAY", display.c_str(), 1);
  }

  ~Server() { stop(); }

  void stop() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
      pid = -1;
    }
  }
};

Server& server() {
  static Server s;
  return s;
}

}  // namespace

const std::string& xvfb_display() { return server().display; }
const std::string& xvfb_error() { return server().error; }

}  // namespace testsupport
