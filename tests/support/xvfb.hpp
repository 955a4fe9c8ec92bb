#pragma once
// Private X servers for tests that capture, inject input or use the clipboard, each on a free
// display number from :100 on: one shared per test process, and more where a test needs two
// desktops.

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace testsupport {

// An X server process on a free display from :100 on (programm: the binary and its options, the
// display and -displayfd are added); none when no number could be had within 50 tries.
struct GestartetesX {
  pid_t pid;
  std::string display;
};
std::optional<GestartetesX> x_starten(const std::vector<std::string>& programm, std::chrono::milliseconds frist);
// Ends a server x_starten started (SIGTERM, SIGKILL after 5 s) and reaps it.
void server_beenden(pid_t pid);

// A private Xvfb of its own (one screen of breite x hoehe, 24 bits), ended with the object.
class XServer {
 public:
  explicit XServer(int breite = 1920, int hoehe = 1080);
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  // ":N", empty when Xvfb could not be started (then fehler() says why).
  const std::string& display() const { return display_; }
  const std::string& fehler() const { return fehler_; }

 private:
  void stop();
  pid_t pid_ = -1;
  std::string display_;
  std::string fehler_;
};

// The display name (":N") of this process's Xvfb, started on first use; empty when Xvfb cannot be
// started (the caller skips with the reason from xvfb_error()). Also sets DISPLAY for the process.
const std::string& xvfb_display();
const std::string& xvfb_error();
// Ends this process's Xvfb and starts another in its place (DISPLAY names it): for a suite that
// leaves the server in a state the tests after it must not meet.
void xvfb_neu_starten();

}  // namespace testsupport

// Skips the current test with a clear message where no X server can be had.
#define REQUIRE_XVFB()                                                              \
  do {                                                                              \
    if (::testsupport::xvfb_display().empty())                                      \
      GTEST_SKIP() << "no X server for this test: " << ::testsupport::xvfb_error(); \
  } while (0)
