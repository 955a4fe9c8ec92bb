/*
 * Forwards the public DataChannel calls to a DataChannelCore, which holds the state, the
 * thresholds and the handlers. Getters and threshold setters touch the core directly. Sending and
 * closing do their checks and state changes on the calling thread, then post the work to the
 * link's executor, where the router carries it out if it still exists. A posted task holds its own
 * copy of link, since the channel may be gone when it runs.
 */
#include "rtc/data_channel.hpp"

#include <boost/asio/post.hpp>
#include <fmt/format.h>

#include "impl/data_channel_core.hpp"
#include "impl/data_channel_router.hpp"
#include "impl/dcep.hpp"

namespace rtc {

using impl::DataChannelCore;
using Handlers = DataChannelCore::Handlers;

DataChannel::DataChannel(Key, std::unique_ptr<DataChannelCore> core) : core_(std::move(core)) {}
// Defined here because deleting through the unique_ptr needs the complete DataChannelCore.
DataChannel::~DataChannel() = default;

const std::string& DataChannel::label() const { return core_->label; }
const std::string& DataChannel::protocol() const { return core_->protocol; }
std::optional<std::uint16_t> DataChannel::id() const {
  // Read once, so that the test and the conversion see the same value.
  int s = core_->stream;
  return s == DataChannelCore::kNoStream ? std::nullopt : std::optional<std::uint16_t>(static_cast<std::uint16_t>(s));
}
DataChannel::ReadyState DataChannel::ready_state() const { return core_->state; }
std::size_t DataChannel::max_message_size() const { return core_->link->remote_max_message_size; }

Result<void> DataChannel::send_text(std::string_view text) {
  return core_->send({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()}, true);
}
Result<void> DataChannel::send_binary(std::span<const std::uint8_t> bytes) { return core_->send(bytes, false); }

std::size_t DataChannel::buffered_amount() const { return core_->buffered; }
void DataChannel::set_buffered_amount_low_threshold(std::size_t bytes) { core_->low_threshold = bytes; }
std::size_t DataChannel::buffered_amount_low_threshold() const { return core_->low_threshold; }
// Only stored: send compares against it. Setting it below what is already buffered does not count
// as a crossing at the next send.
void DataChannel::set_buffered_amount_high_threshold(std::size_t bytes) { core_->high_threshold = bytes; }
std::size_t DataChannel::buffered_amount_high_threshold() const { return core_->high_threshold; }

void DataChannel::close() {
  for (auto state = core_->state.load(); state == ReadyState::Connecting || state == ReadyState::Open;) {
    // A failed exchange reloads state, and continue tests the loop condition again, so spurious
    // failures retry while a channel already closing or closed ends the loop. Of two simultaneous
    // calls one makes the change and posts; the other finds Closing and returns.
    if (!core_->state.compare_exchange_weak(state, ReadyState::Closing)) continue;
    auto link = core_->link;
    boost::asio::post(link->executor, [link, core = core_.get()] {
      if (link->router) link->router->close_channel(core);
    });
    return;
  }
}

// The member pointer picks the slot, so one set function serves handlers of different types.
void DataChannel::on_open(Handler h) { core_->set(&Handlers::open, std::move(h)); }
void DataChannel::on_message(MessageHandler h) { core_->set(&Handlers::message, std::move(h)); }
void DataChannel::on_error(ErrorHandler h) { core_->set(&Handlers::error, std::move(h)); }
void DataChannel::on_closing(Handler h) { core_->set(&Handlers::closing, std::move(h)); }
void DataChannel::on_close(Handler h) { core_->set(&Handlers::close, std::move(h)); }
void DataChannel::on_buffered_amount_low(Handler h) { core_->set(&Handlers::low, std::move(h)); }
void DataChannel::on_buffered_amount_high(Handler h) { core_->set(&Handlers::high, std::move(h)); }

namespace impl {

Result<void> DataChannelCore::send(std::span<const std::uint8_t> bytes, bool text) {
  if (state != ReadyState::Open) return Error{fmt::format("data channel \"{}\" is not open", label)};
  std::size_t max = link->remote_max_message_size;
  // A message of exactly max bytes passes.
  if (bytes.size() > max)
    return Error{fmt::format("message of {} bytes is larger than maximum message size {}", bytes.size(), max)};
  // SCTP cannot carry an empty message: one zero byte under the "empty" PPID stands for it.
  std::uint32_t ppid = bytes.empty() ? (text ? dcep::kPpidStringEmpty : dcep::kPpidBinaryEmpty)
                                     : (text ? dcep::kPpidString : dcep::kPpidBinary);
  // The bytes are copied, so the caller may reuse its buffer as soon as send returns.
  std::vector<std::uint8_t> payload =
      bytes.empty() ? std::vector<std::uint8_t>{0} : std::vector<std::uint8_t>(bytes.begin(), bytes.end());
  // fetch_add gives each of several concurrent senders its own before, so they do not all report
  // the same crossing. With a threshold of 1000, 900 buffered and 200 more, 900 < 1000 and 1100 >=
  // 1000 hold; the next send starts at 1100 and reports nothing. An empty message adds 0, although
  // its payload is one byte, and a threshold of 0 is never crossed.
  std::size_t before = buffered.fetch_add(bytes.size());
  std::size_t high = high_threshold;
  bool high_crossed = before < high && before + bytes.size() >= high;
  // Posted even from the executor's own thread, so that no event fires inside send. The core is
  // only compared, never read, over there: the channel may be gone by then.
  boost::asio::post(link->executor, [l = link, core = this, id = static_cast<std::uint16_t>(stream.load()), ppid,
                                     payload = std::move(payload), high_crossed]() mutable {
    if (l->router) l->router->send_from(id, core, ppid, std::move(payload), high_crossed);
  });
  // Success means that the message was posted, not that it was sent.
  return {};
}

}  // namespace impl

}  // namespace rtc
