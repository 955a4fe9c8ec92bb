#pragma once
// What rtc::DataChannel hides: its state, shared with the router that runs it.

#include <boost/asio/any_io_executor.hpp>

#include <atomic>
#include <mutex>

#include "rtc/data_channel.hpp"

namespace rtc::impl {

class DataChannelRouter;

// Shared by a router and its channels. router is set and cleared on the executor only, and only
// read there, so work posted after the router is gone finds nothing.
struct RouterLink {
  explicit RouterLink(boost::asio::any_io_executor ex) : executor(std::move(ex)) {}
  boost::asio::any_io_executor executor;
  std::atomic<std::size_t> remote_max_message_size{65536};  // RFC 8841 default without the attribute
  DataChannelRouter* router = nullptr;
};

struct DataChannelCore {
  using ReadyState = DataChannel::ReadyState;
  static constexpr int kNoStream = -1;

  DataChannelCore(std::string l, std::string p, std::shared_ptr<RouterLink> rl)
      : label(std::move(l)), protocol(std::move(p)), link(std::move(rl)) {}

  const std::string label;
  const std::string protocol;
  const std::shared_ptr<RouterLink> link;
  std::atomic<ReadyState> state{ReadyState::Connecting};
  std::atomic<int> stream{kNoStream};
  std::atomic<std::size_t> buffered{0};
  std::atomic<std::size_t> low_threshold{0};
  std::atomic<std::size_t> high_threshold{DataChannel::kDefaultBufferedAmountHighThreshold};

  // Executor only: the close handshake and the ordering of open events.
  bool incoming_reset = false;
  bool outgoing_reset = false;
  bool acked = false;
  bool close_started = false;

  struct Handlers {
    DataChannel::Handler open, closing, close, low, high;
    DataChannel::MessageHandler message;
    DataChannel::ErrorHandler error;
  };
  std::mutex handlers_mutex;
  Handlers handlers;

  // Takes a copy under the lock and calls it outside.
  template <class Member, class... Args>
  void emit(Member member, Args&&... args) {
    std::remove_reference_t<decltype(handlers.*member)> h;
    {
      std::lock_guard lock(handlers_mutex);
      h = handlers.*member;
    }
    if (h) h(std::forward<Args>(args)...);
  }

  template <class Member, class H>
  void set(Member member, H h) {
    std::lock_guard lock(handlers_mutex);
    handlers.*member = std::move(h);
  }

  void clear_handlers() {
    std::lock_guard lock(handlers_mutex);
    handlers = {};
  }

  Result<void> send(std::span<const std::uint8_t> bytes, bool text);
};

}  // namespace rtc::impl
