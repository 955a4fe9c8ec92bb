#pragma once
// Time for the waits of the host's media start: the time now and a sleep until an instant.
// Tests put in their own, so that waits of seconds take none.

#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <functional>

namespace quandel::media_probe {

struct Zeitgeber {
  std::function<std::chrono::steady_clock::time_point()> jetzt;
  std::function<boost::asio::awaitable<void>(std::chrono::steady_clock::time_point)> schlafen_bis;
  // The steady clock and a timer on the caller's executor.
  static Zeitgeber system();
};

}  // namespace quandel::media_probe
