#pragma once
// Counting the lines of a test process's history (its EREIGNIS and log lines) that hold a text.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "prozess.hpp"

namespace testsupport {

// How many lines so far hold teil.
inline std::size_t zeilen_mit(const test::Prozess& p, std::string_view teil) {
  return static_cast<std::size_t>(std::count_if(
      p.verlauf().begin(), p.verlauf().end(), [&](const std::string& z) { return z.find(teil) != std::string::npos; }));
}

// The same after taking in what the process wrote meanwhile (without waiting for more).
inline std::size_t zaehlen(test::Prozess& p, std::string_view teil) {
  p.lesen_fuer(std::chrono::milliseconds(0));
  return zeilen_mit(p, teil);
}

}  // namespace testsupport
