#pragma once
// What the link's delay programs (verzoegerer.cpp, tunleitung.cpp) share around their queues of
// held packets: the signals that end them and ask for a report, the real-time priority, and the
// wait for the next packet due.

#include <sched.h>
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <chrono>

#include "verspaetung.hpp"

namespace netz {

using Uhr = std::chrono::steady_clock;

inline volatile sig_atomic_t ende = 0, bericht = 0;

// SIGTERM and SIGINT end the program; SIGUSR1 asks for a report.
inline void signale_setzen() {
  struct sigaction sa {};
  sa.sa_handler = [](int) { ende = 1; };
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  sa.sa_handler = [](int) { bericht = 1; };
  sigaction(SIGUSR1, &sa, nullptr);
}

// A real-time priority where the process may have one, so that a loaded machine does not stretch
// the delay.
inline bool echtzeit_setzen() {
  const sched_param prio{.sched_priority = 10};
  return sched_setscheduler(0, SCHED_FIFO, &prio) == 0;
}

// How long to wait for the packet due at faellig; a second when none is held (time_point::max()).
inline timespec warten_bis(Uhr::time_point faellig) {
  if (faellig == Uhr::time_point::max()) return {1, 0};
  const auto rest = std::max(Uhr::duration::zero(), faellig - Uhr::now());
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(rest).count();
  return {static_cast<time_t>(ns / 1'000'000'000), static_cast<long>(ns % 1'000'000'000)};
}

// After SIGUSR1: the report so far, and the count starts afresh.
inline void auf_anfrage_berichten(Verspaetung& spaet) {
  if (bericht == 0) return;
  bericht = 0;
  spaet.drucken();
  spaet = {};
}

}  // namespace netz
