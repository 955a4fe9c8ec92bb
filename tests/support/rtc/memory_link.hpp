#pragma once
// Two in-memory datagram transports joined back to back. A datagram arrives later on the same
// executor, as from a network, so that no layer is re-entered from its own send. Loss is
// injected by a predicate over the running datagram index of each direction.

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "impl/datagram_transport.hpp"
#include "impl/liveness.hpp"

namespace rtc::test {

class MemoryLink final : public impl::DatagramTransport {
 public:
  using DropRule = std::function<bool(std::size_t index, std::span<const std::uint8_t>)>;

  explicit MemoryLink(boost::asio::io_context& io) : io_(io) {}

  static void join(MemoryLink& a, MemoryLink& b) {
    a.peer_ = &b;
    b.peer_ = &a;
  }

  bool send(std::span<const std::uint8_t> datagram) override {
    if (!peer_ || down_) return false;
    std::size_t index = sent_++;
    sent_log_.emplace_back(datagram.begin(), datagram.end());
    if (drop_ && drop_(index, datagram)) return true;
    boost::asio::post(io_, peer_->liveness_.guard([peer = peer_, data = sent_log_.back()] {
      if (!peer->down_) peer->deliver(data);
    }));
    return true;
  }

  void drop_when(DropRule rule) { drop_ = std::move(rule); }
  void set_down(bool down) { down_ = down; }
  const std::vector<std::vector<std::uint8_t>>& sent_log() const { return sent_log_; }

 private:
  boost::asio::io_context& io_;
  MemoryLink* peer_ = nullptr;
  bool down_ = false;
  std::size_t sent_ = 0;
  DropRule drop_;
  std::vector<std::vector<std::uint8_t>> sent_log_;
  impl::Liveness liveness_;
};

// Runs the context until the condition holds or the time is up; returns the condition.
template <class Pred>
bool run_until(boost::asio::io_context& io, Pred done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (io.stopped()) io.restart();
    io.run_one_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace rtc::test
