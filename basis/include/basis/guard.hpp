#pragma once
// Nothing may unwind into a C caller: every C entry point runs its body through guarded and
// answers a failure (in practice: memory or threads exhausted) with its documented fallback.

#include <utility>

namespace basis {

template <class R, class Body>
R guarded(R fallback, Body&& body) noexcept {
  try {
    return std::forward<Body>(body)();
  } catch (...) {
    return fallback;
  }
}

// An entry point without a result just ends.
template <class Body>
void guarded(Body&& body) noexcept {
  guarded(false, [&] {
    std::forward<Body>(body)();
    return true;
  });
}

}  // namespace basis
