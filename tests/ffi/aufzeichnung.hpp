#pragma once
// Records every event a session delivers, with the time of the call, for the C interface tests.

#include "quandel.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "warten.hpp"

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
    self->ablage_.merken([&] { self->liste_.push_back(std::move(r)); });
  }

  std::vector<Aufgezeichnet> alle() const {
    return ablage_.lesen([&] { return liste_; });
  }

  // Waits until an event satisfies the test; true when one did within the limit.
  bool warte_auf(const std::function<bool(const Aufgezeichnet&)>& test, std::chrono::milliseconds frist) {
    return ablage_.warten([&] { return std::any_of(liste_.begin(), liste_.end(), test); }, frist);
  }

  bool warte_auf_zustand(int32_t zustand, std::chrono::milliseconds frist) {
    return warte_auf([&](const Aufgezeichnet& e) { return e.art == QUANDEL_EV_ZUSTAND && e.a == zustand; }, frist);
  }

 private:
  testsupport::Ablage ablage_;
  std::vector<Aufgezeichnet> liste_;
};
