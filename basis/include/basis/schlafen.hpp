#pragma once
// Waiting inside a coroutine: a timer on the coroutine's own executor. A cancelled wait ends
// early and quietly; the caller looks at the clock, not at how the wait ended.

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>

namespace basis {

inline boost::asio::awaitable<void> schlafen_bis(std::chrono::steady_clock::time_point bis) {
  boost::asio::steady_timer wecker(co_await boost::asio::this_coro::executor, bis);
  co_await wecker.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable));
}

inline boost::asio::awaitable<void> schlafen(std::chrono::steady_clock::duration dauer) {
  return schlafen_bis(std::chrono::steady_clock::now() + dauer);
}

}  // namespace basis
