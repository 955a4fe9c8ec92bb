#pragma once

#include <cstdint>
#include <functional>
#include <span>

namespace basis {

// Fills the span with random bytes. Where an operation takes one, an empty function means the
// operating system's random source; tests pass a fixed sequence.
using Zufallsquelle = std::function<void(std::span<std::uint8_t>)>;

}  // namespace basis
