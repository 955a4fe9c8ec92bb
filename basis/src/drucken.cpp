/*
 * Writes one line to standard output and flushes it at once.
 */
#include "basis/drucken.hpp"

#include <cstdio>

namespace basis {

void drucken(std::string_view zeile) {
  std::fwrite(zeile.data(), 1, zeile.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

}  // namespace basis
