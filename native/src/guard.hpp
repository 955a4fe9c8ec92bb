#pragma once
// Nothing may unwind into a C caller: entry points that allocate or start threads run their body
// through this and answer a failure (in practice: memory or threads exhausted) with a fallback.

#include <utility>

namespace shim {

template <class R, class Body>
R guarded(R fallback, Body&& body) noexcept {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    return fallback;
  }
}

}  // namespace shim
