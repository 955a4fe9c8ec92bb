#pragma once
// How much data the heavy transfer tests move, and how long a real-time bound may stretch. Sanitizer
// builds run several times slower, so they move a quarter of the data and allow three times the
// time; what the tests prove (complete, in order, nothing lost, recovery) stays the same.

#include <cstddef>
#include <cstdint>

namespace testsupport {

#if defined(TELVARIN_SANITIZED)
inline constexpr std::size_t umfang_teiler = 4;
inline constexpr int zeitfaktor = 3;
#else
inline constexpr std::size_t umfang_teiler = 1;
inline constexpr int zeitfaktor = 1;
#endif

constexpr std::size_t umfang(std::size_t n) { return n / umfang_teiler; }

// A mebibyte, for the sizes of files and transfers.
inline constexpr std::uint64_t mib = 1ull << 20;

}  // namespace testsupport
