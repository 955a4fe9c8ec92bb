#pragma once
// Handlers queued on an executor (timers, posted work) may run after their object is gone. They
// carry a weak token and do nothing once it has expired; owner and handler share one thread.

#include <memory>
#include <utility>

namespace rtc::impl {

class Liveness {
 public:
  std::weak_ptr<void> token() const { return alive_; }

  // Wraps f so that it runs only while the owner of this Liveness exists.
  template <class F>
  auto guard(F f) const {
    return [token = token(), f = std::move(f)](auto&&... args) mutable {
      if (!token.expired()) f(std::forward<decltype(args)>(args)...);
    };
  }

 private:
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace rtc::impl
