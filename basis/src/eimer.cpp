/*
 * A token bucket that refills when it is asked: each query first credits the time since the last
 * refill, up to fassung_. belasten may push the level below zero and gives the wait until that
 * debt is paid, while nehmen refuses and takes nothing.
 */
#include "basis/eimer.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace basis {

Eimer::Eimer(double rate_pro_s, double fassung, Uhr::time_point jetzt)
    : rate_(rate_pro_s), fassung_(fassung), stand_(fassung), zuletzt_(jetzt) {}

void Eimer::auffuellen(Uhr::time_point jetzt) {
  // A clock that seems to run back (instants handed in out of order) refills nothing.
  if (jetzt <= zuletzt_) return;
  const double sekunden = std::chrono::duration<double>(jetzt - zuletzt_).count();
  stand_ = std::min(fassung_, stand_ + sekunden * rate_);
  zuletzt_ = jetzt;
}

Uhr::duration Eimer::wartezeit(Uhr::time_point jetzt) {
  auffuellen(jetzt);
  if (stand_ >= 0 || rate_ <= 0) return Uhr::duration::zero();
  // The debt is rounded up to whole units: a level of -2.5 at 2 per second waits 1.5 s.
  return std::chrono::duration_cast<Uhr::duration>(std::chrono::duration<double>(std::ceil(-stand_) / rate_));
}

Uhr::duration Eimer::belasten(double n, Uhr::time_point jetzt) {
  auffuellen(jetzt);
  stand_ -= n;
  return wartezeit(jetzt);
}

bool Eimer::reicht(double n, Uhr::time_point jetzt) {
  auffuellen(jetzt);
  return stand_ >= n;
}

bool Eimer::nehmen(double n, Uhr::time_point jetzt) {
  auffuellen(jetzt);
  if (stand_ < n) return false;
  stand_ -= n;
  return true;
}

bool Zeilenbremse::durchlassen(Uhr::time_point jetzt) {
  if (eimer_.nehmen(1.0, jetzt)) return true;
  ++unterdrueckt_;
  return false;
}

// Fetching the count also resets it.
std::size_t Zeilenbremse::abholen() { return std::exchange(unterdrueckt_, 0); }

}  // namespace basis
