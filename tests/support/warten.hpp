#pragma once
// Waiting in tests, always with a deadline: for a condition the test asks again and again, and for
// records that other threads make (a callback, a session's event sink).

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>

namespace testsupport {

// Asks `bedingung` until its answer is true (or holds a value) and returns that answer; at the
// deadline the last answer. Between two asks it calls `zwischendurch` when that is callable (to
// pump an event queue), or else sleeps that long.
template <class Bedingung, class Zwischendurch = std::chrono::milliseconds>
auto warte_bis(Bedingung&& bedingung, std::chrono::milliseconds frist,
               Zwischendurch zwischendurch = std::chrono::milliseconds(10)) {
  const auto ende = std::chrono::steady_clock::now() + frist;
  for (;;) {
    auto antwort = bedingung();
    if (antwort || std::chrono::steady_clock::now() >= ende) return antwort;
    if constexpr (std::is_invocable_v<Zwischendurch&>) {
      zwischendurch();
    } else {
      std::this_thread::sleep_for(zwischendurch);
    }
  }
}

// Where threads put what they record and a test waits for it: every change made through `merken`
// wakes the waiters, `lesen` looks under the same lock.
class Ablage {
 public:
  template <class F>
  void merken(F&& aendern) {
    {
      std::lock_guard lock(m_);
      aendern();
    }
    cv_.notify_all();
  }
  template <class F>
  auto lesen(F&& f) const {
    std::lock_guard lock(m_);
    return f();
  }
  // Waits until `bedingung` (asked under the lock) holds; true when it did within the limit. It is
  // asked at each change and, when `nachsehen` is set (for conditions that also look at what no
  // change announces), at least that often.
  template <class Bedingung>
  bool warten(Bedingung&& bedingung, std::chrono::milliseconds frist = std::chrono::seconds(30),
              std::chrono::milliseconds nachsehen = std::chrono::milliseconds::zero()) {
    const auto ende = std::chrono::steady_clock::now() + frist;
    std::unique_lock lock(m_);
    while (!bedingung()) {
      const auto jetzt = std::chrono::steady_clock::now();
      if (jetzt >= ende) return false;
      cv_.wait_until(lock, nachsehen > nachsehen.zero() ? std::min(ende, jetzt + nachsehen) : ende);
    }
    return true;
  }

 private:
  mutable std::mutex m_;
  std::condition_variable cv_;
};

}  // namespace testsupport
