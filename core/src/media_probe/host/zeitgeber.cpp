#include "media_probe/host/zeitgeber.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace quandel::media_probe {

namespace {

boost::asio::awaitable<void> timer_schlafen(std::chrono::steady_clock::time_point bis) {
  boost::asio::steady_timer wecker(co_await boost::asio::this_coro::executor, bis);
  co_await wecker.async_wait(boost::asio::use_awaitable);
}

}  // namespace

Zeitgeber Zeitgeber::system() {
  return Zeitgeber{[] { return std::chrono::steady_clock::now(); }, timer_schlafen};
}

}  // namespace quandel::media_probe
