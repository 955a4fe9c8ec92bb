#pragma once
// Records every event a session delivers, with the time of the call, for the C interface tests.

#include "quandel.h"

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct Aufgezeichnet {
  int32_t art = 0, a = 0, b = 0;
  uint64_t c = 0, d = 0;
  std::optional<std::string> text1, text2;
  std::chrono::steady_clock::time_point zeit;
  std::string faden;  // name of the thread that delivered it
};

class Aufzeichnung {
 public:
  static void rueckruf(void* kontext, const QuandelEreignis* e) {
    auto* self = static_cast<Aufzeichnung*>(kontext);
    Aufgezeichnet r{e->art, e->a, e->b, e->c, e->d, {}, {}, std::chrono::steady_clock::now(), {}};
    if (e->text1 != nullptr) r.text1 = e->text1;
    if (e->text2 != nullptr) r.text2 = e->text2;
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    r.faden = name;
    std::lock_guard lock(self->sperre_);
    self->liste_.push_back(std::move(r));
    self->neu_.notify_all();
  }

  std::vector<Aufgezeichnet> alle() const {
    std::lock_guard lock(sperre_);
    return liste_;
  }

  // Waits until an event satisfies the test; true when one did within the limit.
  bool warte_auf(const std::function<bool(const Aufgezeichnet&)>& test, std::chrono::milliseconds frist) {
    std::unique_lock lock(sperre_);
    return neu_.wait_for(lock, frist, [&] {
      for (const auto& e : liste_)
        if (test(e)) return true;
      return false;
    });
  }

  bool warte_auf_zustand(int32_t zustand, std::chrono::milliseconds frist) {
    return warte_auf([&](const Aufgezeichnet& e) { return e.art == QUANDEL_EV_ZUSTAND && e.a == zustand; }, frist);
  }

 private:
  mutable std::mutex sperre_;
  std::condition_variable neu_;
  std::vector<Aufgezeichnet> liste_;
};
