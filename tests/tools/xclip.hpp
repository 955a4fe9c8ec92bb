#pragma once
// A display's X clipboard through xclip (the path scripts/install-deps installs; empty: none).
#include "prozess.hpp"
#include "warten.hpp"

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

// Waits up to 15 s for text (ending with a line break) on a display's X clipboard; what was there
// last, "(nichts)" for nothing.
inline std::string zwischenablage_abwarten(const std::string& display, const std::string& text) {
  std::optional<std::string> da;
  testsupport::warte_bis(
      [&] {
        da = zwischenablage_lesen(display);
        if (da) *da += "\n";
        return da == text;
      },
      std::chrono::seconds(15), std::chrono::milliseconds(200));
  return da.value_or("(nichts)");
}

}  // namespace test
