#include <gtest/gtest.h>

#include <cstdlib>

#include "xvfb.hpp"

// The fixture itself: every X11 test below relies on a server answering on DISPLAY.
TEST(Xvfb, StartsAPrivateDisplay) {
  REQUIRE_XVFB();
  EXPECT_EQ(std::getenv("DISPLAY"), testsupport::xvfb_display());
  EXPECT_EQ(std::system("xdpyinfo >/dev/null 2>&1"), 0);
}
