#pragma once
// A repeating deadline for the interceptors' reports, started by the first packet it concerns and
// kept on its grid, so late handle_timeout calls do not stretch the period.

#include <rtc/interceptor.hpp>

#include <chrono>
#include <optional>

namespace rtc::impl {

class Periodic {
 public:
  explicit Periodic(std::chrono::steady_clock::duration interval) : interval_(interval) {}

  void start(TimePoint at) {
    if (!next_) next_ = at + interval_;
  }
  void stop() { next_.reset(); }
  std::optional<TimePoint> next() const { return next_; }

  // True when the deadline has come; the next one is then the first grid point after now.
  bool fire(TimePoint now) {
    if (!next_ || now < *next_) return false;
    while (*next_ <= now) *next_ += interval_;
    return true;
  }

 private:
  std::chrono::steady_clock::duration interval_;
  std::optional<TimePoint> next_;
};

}  // namespace rtc::impl
