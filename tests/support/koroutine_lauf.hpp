#pragma once
// Runs one coroutine on a test's own io_context to its end and returns what it gave.

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <optional>
#include <utility>

namespace testsupport {

template <class T>
T koroutine_laufen(boost::asio::io_context& io, boost::asio::awaitable<T> aufgabe) {
  std::optional<T> ergebnis;
  boost::asio::co_spawn(
      io,
      [&]() -> boost::asio::awaitable<void> {
        ergebnis.emplace(co_await std::move(aufgabe));
        io.stop();  // an open connection keeps timers pending: stop rather than run dry
      },
      boost::asio::detached);
  io.restart();
  io.run();
  io.restart();  // so that the caller may run the context again afterwards
  return std::move(*ergebnis);
}

}  // namespace testsupport
