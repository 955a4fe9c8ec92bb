#pragma once
// A display's X clipboard through xclip (the path scripts/install-deps installs; empty: none).
#include "prozess.hpp"

#include <chrono>
#include <optional>
#include <string>

namespace test {

// The text on a display's X clipboard as xclip reads it (texts here end with a line break).
inline std::optional<std::string> zwischenablage_lesen(const std::string& display) {
  Prozess xclip({XCLIP, "-o", "-selection", "clipboard"}, {{"DISPLAY", display}});
  auto z = xclip.zeile(std::chrono::milliseconds(2000));
  xclip.warten(std::chrono::milliseconds(2000));
  return z;
}

}  // namespace test
