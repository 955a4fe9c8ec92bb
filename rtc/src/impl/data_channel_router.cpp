/*
 * Runs data channels over one SCTP association: it assigns streams, does the DCEP open handshake,
 * passes messages to handlers and closes channels by resetting their streams. A channel made by
 * create waits in pending_ until the association is connected; open_pending then moves it to
 * channels_ under its stream number and queues that number in awaiting_ack_. Channels opened by
 * the peer enter channels_ directly from handle_control. The transport drives the rest through the
 * callbacks set in attach, which capture this and so have to be removed by detach before the
 * router goes away.
 */
#include "impl/data_channel_router.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "impl/dcep.hpp"

namespace rtc::impl {

namespace {

using ReadyState = DataChannel::ReadyState;

constexpr std::uint16_t kMaxStream = 1023;  // the association offers 1024 streams each way

bool is_text(std::uint32_t ppid) { return ppid == dcep::kPpidString || ppid == dcep::kPpidStringEmpty; }
// SCTP cannot carry a message of zero length, so an empty one travels under its own PPID with a
// filler payload that is not content.
bool is_empty(std::uint32_t ppid) { return ppid == dcep::kPpidStringEmpty || ppid == dcep::kPpidBinaryEmpty; }
bool is_channel_message(std::uint32_t ppid) {
  return ppid == dcep::kPpidString || ppid == dcep::kPpidBinary || is_empty(ppid);
}

}  // namespace

DataChannelRouter::DataChannelRouter(boost::asio::any_io_executor executor)
    : link_(std::make_shared<RouterLink>(std::move(executor))) {
  // Every channel core made here shares this link, which can outlive the router; the destructor
  // sets the pointer back to null.
  link_->router = this;
}

DataChannelRouter::DataChannelRouter(boost::asio::any_io_executor executor, SctpTransport& sctp, DtlsRole role)
    : DataChannelRouter(std::move(executor)) {
  attach(sctp, role);
}

DataChannelRouter::~DataChannelRouter() {
  // Callbacks are removed first so that the transport cannot call into a router being torn down.
  // The channels are then closed without events.
  detach();
  close_all(false, nullptr);
  link_->router = nullptr;
}

// The transport is borrowed, not owned: it has to stay alive until detach, which still calls into
// it.
void DataChannelRouter::attach(SctpTransport& sctp, DtlsRole role) {
  detach();
  sctp_ = &sctp;
  role_ = role;
  sctp.on_state([this](SctpTransport::State s) { on_sctp_state(s); });
  sctp.on_message([this](std::uint16_t stream, std::uint32_t ppid, std::span<const std::uint8_t> bytes) {
    on_sctp_message(stream, ppid, bytes);
  });
  sctp.on_sent(
      [this](std::uint16_t stream, std::uint32_t ppid, std::size_t size) { on_sctp_sent(stream, ppid, size); });
  sctp.on_reset([this](std::uint16_t stream, bool incoming) { on_sctp_reset(stream, incoming); });
  // The association may have connected before the callbacks were set, in which case no state event
  // would come to start the waiting channels.
  if (sctp.state() == SctpTransport::State::Connected) open_pending();
}

void DataChannelRouter::detach() {
  if (!sctp_) return;
  sctp_->on_state(nullptr);
  sctp_->on_message(nullptr);
  sctp_->on_sent(nullptr);
  sctp_->on_reset(nullptr);
  sctp_ = nullptr;
}

Result<std::shared_ptr<DataChannel>> DataChannelRouter::create(std::string label, std::string protocol) {
  if (closed_) return Error{"peer connection is closed"};
  // DCEP stores both lengths in 16-bit fields, so 65535 bytes is the most either string can have.
  if (label.size() > 0xFFFF || protocol.size() > 0xFFFF) return Error{"data channel label or protocol is too long"};
  auto channel = std::make_shared<DataChannel>(
      DataChannel::Key{}, std::make_unique<DataChannelCore>(std::move(label), std::move(protocol), link_));
  pending_.push_back(channel);
  if (sctp_ && sctp_->state() == SctpTransport::State::Connected) open_pending();
  return channel;
}

void DataChannelRouter::close() {
  if (closed_) return;
  // Set before the handlers run, so one that calls create gets an error instead of a new channel.
  closed_ = true;
  close_all(true, nullptr);
}

// Empties the containers before calling any handler, so a handler that calls back into the router
// no longer finds these channels; the local vector keeps them alive meanwhile. With emit_close, an
// error event, if there is one, comes before close. Dropping the handlers at the end releases
// whatever they captured.
void DataChannelRouter::close_all(bool emit_close, const Error* error) {
  std::vector<Channel> all = std::move(pending_);
  pending_.clear();
  for (auto& [stream, c] : channels_) all.push_back(c);
  channels_.clear();
  awaiting_ack_.clear();
  for (auto& c : all) {
    DataChannelCore& k = core(c);
    if (k.state == ReadyState::Closed) continue;
    k.state = ReadyState::Closed;
    if (emit_close) {
      if (error) k.emit(&DataChannelCore::Handlers::error, *error);
      k.emit(&DataChannelCore::Handlers::close);
    }
    k.clear_handlers();
  }
}

void DataChannelRouter::on_sctp_state(SctpTransport::State s) {
  if (s == SctpTransport::State::Connected) return open_pending();
  if (s == SctpTransport::State::Failed) {
    Error e{"SCTP association failed"};
    close_all(true, &e);
  } else if (s == SctpTransport::State::Closed) {
    close_all(true, nullptr);
  }
}

std::optional<std::uint16_t> DataChannelRouter::allocate_stream() const {
  // The DTLS role decides the parity, so both sides can pick streams without colliding: the client
  // takes 0, 2, ... 1022 and the server 1, 3, ... 1023, which is 512 each. The lowest free number
  // wins, so numbers of closed channels are used again.
  for (std::uint16_t s = role_ == DtlsRole::client ? 0 : 1; s <= kMaxStream; s += 2)
    if (!channels_.contains(s)) return s;
  return std::nullopt;
}

void DataChannelRouter::open_pending() {
  // Taken out first because handlers called in the loop may add to pending_ through create.
  auto waiting = std::move(pending_);
  pending_.clear();
  for (auto& c : waiting) {
    DataChannelCore& k = core(c);
    if (k.state != ReadyState::Connecting) continue;
    auto stream = allocate_stream();
    if (!stream) {
      k.emit(&DataChannelCore::Handlers::error, Error{"no free SCTP stream for another data channel"});
      set_state(k, ReadyState::Closed);
      k.clear_handlers();
      continue;
    }
    k.stream = *stream;
    channels_[*stream] = c;
    // Filled in creation order, which is the order announce_acked goes by.
    awaiting_ack_.push_back(*stream);
    dcep::Open open;
    open.label = k.label;
    open.protocol = k.protocol;
    (void)sctp_->send(*stream, dcep::kPpidControl, dcep::build(open));
  }
}

void DataChannelRouter::on_sctp_message(std::uint16_t stream, std::uint32_t ppid, std::span<const std::uint8_t> bytes) {
  if (ppid == dcep::kPpidControl) return handle_control(stream, bytes);
  if (!is_channel_message(ppid)) return;  // deprecated partial PPIDs and unknown ones
  Channel c = find(stream);
  if (!c) return;
  DataChannelCore& k = core(c);
  if (k.state == ReadyState::Connecting) {
    // The peer only sends after its ack, so a message stands for the ack (RFC 8832).
    k.acked = true;
    // The channel opens right here, so its entry must not stay in the queue. It may have been
    // holding back later ones: with streams 0 and 2 waiting and 2 already acked, a message on 0
    // opens 0, and announce_acked then opens 2.
    awaiting_ack_.erase(std::remove(awaiting_ack_.begin(), awaiting_ack_.end(), stream), awaiting_ack_.end());
    set_state(k, ReadyState::Open);
    announce_acked();
  }
  // Checked again since the open handler may have changed the state. A closing channel still
  // delivers what the peer sends before the reset completes.
  if (k.state != ReadyState::Open && k.state != ReadyState::Closing) return;
  k.emit(&DataChannelCore::Handlers::message, is_text(ppid), is_empty(ppid) ? std::span<const std::uint8_t>() : bytes);
}

void DataChannelRouter::handle_control(std::uint16_t stream, std::span<const std::uint8_t> bytes) {
  auto message = dcep::parse(bytes);
  if (!message) return;
  if (std::holds_alternative<dcep::Ack>(*message)) {
    if (Channel c = find(stream); c && core(c).state == ReadyState::Connecting) {
      core(c).acked = true;
      announce_acked();
    }
    return;
  }
  auto& open = std::get<dcep::Open>(*message);
  if (channels_.contains(stream) || closed_) return;  // a stream in use cannot open twice
  auto c = std::make_shared<DataChannel>(
      DataChannel::Key{}, std::make_unique<DataChannelCore>(std::move(open.label), std::move(open.protocol), link_));
  DataChannelCore& k = core(c);
  k.stream = stream;
  // Assigned directly instead of through set_state, which would fire the open event before
  // channel_handler_ has had a chance to install handlers on the new channel.
  k.state = ReadyState::Open;
  channels_[stream] = c;
  (void)sctp_->send(stream, dcep::kPpidControl, dcep::build(dcep::Ack{}));
  if (channel_handler_) {
    auto handler = channel_handler_;  // the handler may replace itself
    handler(c);
  }
  // The handler may have closed the channel already, and then no open event is due.
  if (k.state == ReadyState::Open) k.emit(&DataChannelCore::Handlers::open);
}

// Our channels open in creation order, even when their acks come back in another.
void DataChannelRouter::announce_acked() {
  // Stops at the first channel still connecting without an ack. Entries whose channel is gone or
  // no longer connecting are popped, so they do not block those behind them.
  while (!awaiting_ack_.empty()) {
    Channel c = find(awaiting_ack_.front());
    if (c && core(c).state == ReadyState::Connecting && !core(c).acked) return;
    awaiting_ack_.pop_front();
    if (c && core(c).state == ReadyState::Connecting) set_state(core(c), ReadyState::Open);
  }
}

void DataChannelRouter::send_from(std::uint16_t stream, const DataChannelCore* sender, std::uint32_t ppid,
                                  std::vector<std::uint8_t> payload, bool high_crossed) {
  // Looks the channel up by stream and identity, because the number may have passed to another
  // channel since the message was handed over.
  Channel c = find(stream, sender);
  if (!c || !sctp_) return;  // closed or detached meanwhile
  DataChannelCore& k = core(c);
  if (high_crossed) k.emit(&DataChannelCore::Handlers::high);
  // Has to be read before payload is moved from. Empty messages count as 0, matching on_sctp_sent,
  // which ignores them.
  std::size_t accounted = is_empty(ppid) ? 0 : payload.size();
  if (auto r = sctp_->send(stream, ppid, std::move(payload)); !r) {
    k.buffered -= accounted;
    k.emit(&DataChannelCore::Handlers::error, r.error());
  }
}

void DataChannelRouter::on_sctp_sent(std::uint16_t stream, std::uint32_t ppid, std::size_t size) {
  if (ppid == dcep::kPpidControl || is_empty(ppid)) return;
  Channel c = find(stream);
  if (!c) return;
  DataChannelCore& k = core(c);
  std::size_t before = k.buffered.fetch_sub(size);
  std::size_t low = k.low_threshold;
  // Fires only on the step that crosses the threshold. With low at 100, going from 150 to 90 emits
  // the event, and going on from 90 to 40 does not.
  if (before > low && before - size <= low) k.emit(&DataChannelCore::Handlers::low);
}

// The channel already reads closing (set by DataChannel::close on the caller's thread).
void DataChannelRouter::close_channel(const DataChannelCore* target) {
  Channel c = find(target);
  if (!c) return;
  DataChannelCore& k = core(c);
  if (k.close_started) return;
  k.close_started = true;
  // Emitted by hand because set_state returns early when the state is already Closing.
  k.emit(&DataChannelCore::Handlers::closing);
  if (k.stream == DataChannelCore::kNoStream || !sctp_) {  // never reached the peer, or no way to it
    std::erase(pending_, c);
    if (k.stream != DataChannelCore::kNoStream) channels_.erase(static_cast<std::uint16_t>(k.stream.load()));
    set_state(k, ReadyState::Closed);
    k.clear_handlers();
    return;
  }
  // The close completes in on_sctp_reset, once both directions of the stream have been reset.
  sctp_->reset_stream(static_cast<std::uint16_t>(k.stream.load()));
}

// A close needs both directions reset, in either order. If we began, close_started is already set
// and the peer's reset is only recorded; if the peer began, its reset triggers ours, and the later
// outgoing event finishes the close.
void DataChannelRouter::on_sctp_reset(std::uint16_t stream, bool incoming) {
  Channel c = find(stream);
  if (!c) return;
  DataChannelCore& k = core(c);
  if (incoming) {
    k.incoming_reset = true;
    if (!k.close_started) {
      // The peer closed: answer with our own reset after what is still queued.
      k.close_started = true;
      set_state(k, ReadyState::Closing);
      sctp_->reset_stream(stream);
    }
  } else {
    k.outgoing_reset = true;
  }
  if (k.incoming_reset && k.outgoing_reset) finish_close(stream);
}

void DataChannelRouter::finish_close(std::uint16_t stream) {
  auto it = channels_.find(stream);
  if (it == channels_.end()) return;
  Channel c = std::move(it->second);
  // Erased before the close event, so the stream number is free again by the time the handler
  // runs; the local pointer keeps the channel alive until the end.
  channels_.erase(it);
  set_state(core(c), ReadyState::Closed);
  core(c).clear_handlers();
}

void DataChannelRouter::set_state(DataChannelCore& k, ReadyState s) {
  if (k.state == s) return;
  // Stored before the event goes out, so a handler that reads the state sees the new one. Setting
  // the current state again emits nothing.
  k.state = s;
  switch (s) {
    case ReadyState::Open: k.emit(&DataChannelCore::Handlers::open); break;
    case ReadyState::Closing: k.emit(&DataChannelCore::Handlers::closing); break;
    case ReadyState::Closed: k.emit(&DataChannelCore::Handlers::close); break;
    case ReadyState::Connecting: break;
  }
}

DataChannelRouter::Channel DataChannelRouter::find(std::uint16_t stream, const DataChannelCore* expected) const {
  auto it = channels_.find(stream);
  if (it == channels_.end()) return nullptr;
  if (expected && it->second->core_.get() != expected) return nullptr;
  return it->second;
}

// Compares addresses without dereferencing target, so a pointer to a channel that is already gone
// simply fails to match. Pending channels are searched too, as they have no stream to look up.
DataChannelRouter::Channel DataChannelRouter::find(const DataChannelCore* target) const {
  for (const auto& c : pending_)
    if (c->core_.get() == target) return c;
  for (const auto& [stream, c] : channels_)
    if (c->core_.get() == target) return c;
  return nullptr;
}

}  // namespace rtc::impl
