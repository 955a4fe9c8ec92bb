#pragma once
// A slot for what ends one thread's wait, rung from other threads: the waiting side fills it for
// as long as it may wait (the Anmeldung it gets back empties it again), the others ring it when
// they have news for it. Ringing an empty slot does nothing, so the waiter looks at the news once
// more after filling it; the wake it fills in must therefore be one that is not lost when it comes
// before the wait (a flag the wait looks at, not a bare notify).

#include <functional>
#include <mutex>
#include <utility>

namespace quandel {

class Wecker {
 public:
  class Anmeldung {
   public:
    Anmeldung(Anmeldung&& o) noexcept : wecker_(std::exchange(o.wecker_, nullptr)) {}
    Anmeldung& operator=(Anmeldung&&) = delete;
    // Once it returns, no ring runs the function any more.
    ~Anmeldung() {
      if (wecker_ == nullptr) return;
      std::lock_guard lock(wecker_->sperre_);
      wecker_->wecken_ = nullptr;
    }

   private:
    friend class Wecker;
    explicit Anmeldung(Wecker* w) : wecker_(w) {}
    Wecker* wecker_;
  };

  // One waiter at a time; the Wecker must outlive the Anmeldung.
  [[nodiscard]] Anmeldung anmelden(std::function<void()> wecken) {
    std::lock_guard lock(sperre_);
    wecken_ = std::move(wecken);
    return Anmeldung(this);
  }

  // Runs the waiter's wake (under the slot's lock, so that it cannot outlive the Anmeldung).
  void wecken() {
    std::lock_guard lock(sperre_);
    if (wecken_) wecken_();
  }

 private:
  std::mutex sperre_;
  std::function<void()> wecken_;
};

}  // namespace quandel
