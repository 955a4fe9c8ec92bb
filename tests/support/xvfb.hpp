#pragma once
// Private X servers for tests that capture, inject input or use the clipboard, each on a display
// number the server picks itself (-displayfd). One per test process serves as DISPLAY; tests that
// need more (two desktops) make their own.

#include <sys/types.h>

#include <string>

namespace testsupport {

// An Xvfb of 1920x1080x24 of its own, killed when the object goes.
class XServer {
 public:
  XServer();
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  // ":N", or empty when the server could not be started (the reason in error()).
  const std::string& display() const { return display_; }
  const std::string& error() const { return error_; }

 private:
  pid_t pid_ = -1;
  std::string display_;
  std::string error_;
};

// The display name (":N") of this process's Xvfb, started on first use; empty when Xvfb cannot be
// started (the caller skips with the reason from xvfb_error()). Also sets DISPLAY for the process.
const std::string& xvfb_display();
const std::string& xvfb_error();

}  // namespace testsupport

// Skips the current test with a clear message where no X server can be had.
#define REQUIRE_XVFB()                                                          \
  do {                                                                          \
    if (::testsupport::xvfb_display().empty())                                  \
      GTEST_SKIP() << "no X server for this test: " << ::testsupport::xvfb_error(); \
  } while (0)
