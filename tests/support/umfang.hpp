#pragma once
// How much data the heavy transfer tests move. Sanitizer builds run several times slower, so they
// move a quarter of it; what the tests prove (complete, in order, nothing lost) stays the same.

#include <cstddef>

namespace testsupport {

#if defined(TELVARIN_SANITIZED)
inline constexpr std::size_t umfang_teiler = 4;
#else
inline constexpr std::size_t umfang_teiler = 1;
#endif

constexpr std::size_t umfang(std::size_t n) { return n / umfang_teiler; }

}  // namespace testsupport
