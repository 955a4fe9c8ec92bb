#pragma once
// Budgets that refill with time: how many bytes a relay's client may still send and how many log
// lines of one kind may still be written. Plain arithmetic on the instants they are given, so that tests
// drive them with a clock of their own.

#include <chrono>
#include <cstddef>

namespace basis {

using Uhr = std::chrono::steady_clock;

// A budget of fassung units that refills at rate units a second (a token bucket).
class Eimer {
 public:
  Eimer(double rate_pro_s, double fassung, Uhr::time_point jetzt);
  // Takes n whatever is left, so the level may fall below zero: how long until it is back at zero
  // (zero when it did not fall below).
  Uhr::duration belasten(double n, Uhr::time_point jetzt);
  // How long until the level is back at zero.
  Uhr::duration wartezeit(Uhr::time_point jetzt);
  // Takes n only when that much is left.
  bool nehmen(double n, Uhr::time_point jetzt);
  // Whether n is left, taking nothing.
  bool reicht(double n, Uhr::time_point jetzt);

 private:
  void auffuellen(Uhr::time_point jetzt);
  double rate_;
  double fassung_;
  double stand_;
  Uhr::time_point zuletzt_;
};

// Lines of one kind from one source: ten at once, then one a second. Those held back are counted;
// the next line that passes says how many there were.
class Zeilenbremse {
 public:
  explicit Zeilenbremse(Uhr::time_point jetzt) : eimer_(1.0, 10.0, jetzt) {}
  bool durchlassen(Uhr::time_point jetzt);
  // Lines held back since the last one that passed; counting starts again at zero.
  std::size_t abholen();

 private:
  Eimer eimer_;
  std::size_t unterdrueckt_ = 0;
};

}  // namespace basis
