#pragma once
// A private X server for tests that capture, inject input or use the clipboard: one Xvfb per test
// process, on a display number the server picks itself (-displayfd), killed when the process ends.

#include <string>

namespace testsupport {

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
