// The queue between a session's tasks: order, end when the senders are gone, refusal when full
// or when the receiver is gone, and senders on other threads.
#include "quandel/warteschlange.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include <thread>

using namespace quandel;
namespace asio = boost::asio;
using Schlange = Warteschlange<int>;

TEST(Warteschlange, ReihenfolgeUndEndeWennAlleSenderWeg) {
  asio::io_context io;
  auto strang = asio::make_strand(io);
  auto [sender, empfaenger] = Schlange::neu();
  auto zukunft = asio::co_spawn(
      strang,
      [e = std::move(empfaenger)]() mutable -> asio::awaitable<std::vector<int>> {
        std::vector<int> v;
        while (auto x = co_await e.empfangen()) v.push_back(*x);
        co_return v;
      },
      asio::use_future);
  std::thread andere([s = sender] {
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(s.senden(i), Schlange::Abgabe::angenommen);
  });
  andere.join();
  { auto weg = std::move(sender); }
  io.run();
  const auto v = zukunft.get();
  ASSERT_EQ(v.size(), 1000u);
  for (int i = 0; i < 1000; ++i) EXPECT_EQ(v[static_cast<std::size_t>(i)], i);
}

// A sender waiting elsewhere with nothing to send (the capture thread on a still screen) is woken
// when the receiver goes.
TEST(Warteschlange, VollUndEmpfaengerWeg) {
  asio::io_context io;
  auto [sender, empfaenger] = Schlange::neu(2);
  int geweckt = 0;
  const auto anmeldung = sender.bei_abgang([&] { ++geweckt; });
  EXPECT_EQ(sender.senden(1), Schlange::Abgabe::angenommen);
  EXPECT_EQ(sender.senden(2), Schlange::Abgabe::angenommen);
  EXPECT_EQ(sender.senden(3), Schlange::Abgabe::voll);
  EXPECT_EQ(geweckt, 0);
  { auto weg = std::move(empfaenger); }
  EXPECT_EQ(geweckt, 1);
  EXPECT_FALSE(sender.empfaenger_da());
  EXPECT_EQ(sender.senden(4), Schlange::Abgabe::empfaenger_weg);
}

// A sender thread may outlive the receiver's runtime (a capture thread finishing its frame after
// the session ended): it must learn that nobody takes its values and touch nothing of that runtime.
TEST(Warteschlange, SenderNachDemEndeDerLaufzeitBeruehrtSieNicht) {
  auto [sender, empfaenger] = Schlange::neu();
  {
    asio::io_context io;
    asio::co_spawn(
        io, [e = std::move(empfaenger)]() mutable -> asio::awaitable<void> { (void)co_await e.empfangen(); },
        asio::detached);
    io.poll();  // the receiver now waits; the runtime goes with it suspended
  }
  EXPECT_EQ(sender.senden(1), Schlange::Abgabe::empfaenger_weg);
}
