/*
 * Adds the newline itself, then empties stdio's buffer.
 */
#include "zeile.hpp"

#include <fmt/format.h>

#include <cstdio>

namespace vermittlung {

void zeile(std::string_view text) {
  fmt::print(stdout, "{}\n", text);
  // Piped stdout is block-buffered and would delay lines.
  std::fflush(stdout);
}

}  // namespace vermittlung
