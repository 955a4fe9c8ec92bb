#include "mainqueue/mainqueue.hpp"

#include "mainqueue.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace shim::mainqueue {
namespace {

struct Auftrag {
  const std::function<void()>* arbeit;  // the caller's work, or eigen
  bool fertig = false;
  std::function<void()> eigen;  // work queued without waiting, owned here
};

using Uhr = std::chrono::steady_clock;

// Set on the service thread while it plays the main thread's role.
thread_local bool t_dient = false;

class Warteschlange {
 public:
  ~Warteschlange() {
    {
      std::lock_guard schloss(sperre_);
      ende_ = true;
    }
    signal_.notify_all();
    if (dienst_.joinable()) dienst_.join();
  }

  void ausfuehren(const std::function<void()>& arbeit) {
    if (pb_ist_main_thread() || t_dient) {
      std::lock_guard lauf(lauf_sperre_);
      arbeit();
      return;
    }
    auto a = std::make_shared<Auftrag>();
    a->arbeit = &arbeit;
    std::unique_lock schloss(sperre_);
    auftraege_.push_back(a);
    signal_.notify_all();
    signal_.wait(schloss, [&] { return a->fertig; });
  }

  void einreihen(std::function<void()> arbeit) {
    auto a = std::make_shared<Auftrag>();
    a->eigen = std::move(arbeit);
    a->arbeit = &a->eigen;
    std::lock_guard schloss(sperre_);
    auftraege_.push_back(std::move(a));
    signal_.notify_all();
  }

  // Serves until the deadline (none: until the process ends).
  void bedienen(std::optional<Uhr::time_point> bis) {
    std::unique_lock schloss(sperre_);
    while (!ende_) {
      if (auftraege_.empty()) {
        if (!bis) {
          signal_.wait(schloss);
        } else if (signal_.wait_until(schloss, *bis) == std::cv_status::timeout) {
          break;
        }
        continue;
      }
      const std::shared_ptr<Auftrag> a = auftraege_.front();
      auftraege_.pop_front();
      // The run lock is taken before the queue is let go, so that work taken later by the other
      // server cannot overtake this one.
      std::unique_lock lauf(lauf_sperre_);
      schloss.unlock();
      (*a->arbeit)();
      lauf.unlock();
      schloss.lock();
      a->fertig = true;
      signal_.notify_all();
    }
  }

  void dienst_starten() {
    std::lock_guard schloss(sperre_);
    if (dienst_.joinable()) return;
    dienst_ = std::thread([this] {
      t_dient = true;
      bedienen(std::nullopt);
    });
  }

 private:
  std::mutex sperre_;
  std::condition_variable signal_;
  std::deque<std::shared_ptr<Auftrag>> auftraege_;
  std::recursive_mutex lauf_sperre_;  // one job at a time; a job may call back in
  std::thread dienst_;
  bool ende_ = false;
};

Warteschlange& warteschlange() {
  static Warteschlange w;
  return w;
}

}  // namespace

void ausfuehren(const std::function<void()>& arbeit) { warteschlange().ausfuehren(arbeit); }

void einreihen(std::function<void()> arbeit) { warteschlange().einreihen(std::move(arbeit)); }

bool auf_hauptfaden() { return pb_ist_main_thread() != 0 || t_dient; }

}  // namespace shim::mainqueue

extern "C" {

int pb_ist_main_thread(void) { return gettid() == getpid() ? 1 : 0; }

int pb_mainqueue_pumpen(double seconds) {
  if (!pb_ist_main_thread()) return 0;
  // Not a number or below 0 serves what is queued now; the wait is capped at a day.
  const double s = seconds > 0 ? std::min(seconds, 86400.0) : 0.0;
  shim::mainqueue::warteschlange().bedienen(
      shim::mainqueue::Uhr::now() +
      std::chrono::duration_cast<shim::mainqueue::Uhr::duration>(std::chrono::duration<double>(s)));
  return 1;
}

void pb_mainqueue_dienst_starten(void) { shim::mainqueue::warteschlange().dienst_starten(); }

}  // extern "C"
