#pragma once
// Deferred calls on the main thread. The dummy core's scripts and the model's timers (role hint,
// lock-out countdown) go through this interface, so that tests can move time by hand.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

class QTimer;

namespace telvarin::kern {

class Wecker {
 public:
  using Marke = std::uint64_t;  // 0 is never handed out
  virtual ~Wecker() = default;
  // Calls the function once after the pause, on the main thread; a pending call may be cancelled.
  virtual Marke nach(std::chrono::milliseconds pause, std::function<void()> aufruf) = 0;
  // Cancels a pending call; an unknown or already delivered mark is ignored.
  virtual void abbrechen(Marke marke) = 0;

 protected:
  Wecker() = default;
  Wecker(const Wecker&) = default;
  Wecker& operator=(const Wecker&) = default;
};

// The application's timers: one single-shot QTimer (monotonic clock) per pending call, in the
// thread that made the Wecker.
class QtWecker final : public Wecker {
 public:
  QtWecker();
  ~QtWecker() override;
  Marke nach(std::chrono::milliseconds pause, std::function<void()> aufruf) override;
  void abbrechen(Marke marke) override;

 private:
  std::map<Marke, std::unique_ptr<QTimer>> offen_;
  Marke naechste_ = 1;
};

}  // namespace telvarin::kern
