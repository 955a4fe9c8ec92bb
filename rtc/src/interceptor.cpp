/*
 * Moves RTP and RTCP through a doubly linked chain of layers between two fixed ends. Outgoing
 * packets enter at the application end and travel inward until the network end calls the send
 * callbacks; incoming ones enter at the network end and travel outward until the application end
 * calls the receive callbacks. Bindings, timers and close also start at the application end.
 * Layers must be added before the first stream is bound, and after close() the chain refuses
 * packets.
 */
#include <rtc/interceptor.hpp>
#include <rtc/rtp.hpp>

#include "impl/nack_interceptors.hpp"
#include "impl/report_interceptors.hpp"
#include "impl/sequence_tally.hpp"
#include "impl/transport_cc_interceptor.hpp"

#include <set>
#include <unordered_map>

namespace rtc {

namespace {
// How many recent RTCP ids the application end remembers. An id older than all of them counts as
// delivered: no layer holds a datagram back across thousands of newer ones.
constexpr std::size_t kRememberedRtcpIds = 4096;
}  // namespace

// The innermost end: hands outgoing packets to the transport and counts what crosses it both
// ways. Bindings, timers and close stop here.
class InterceptorChain::NetworkEnd final : public Interceptor {
 public:
  explicit NetworkEnd(const Callbacks& callbacks) : callbacks_(callbacks) {}

  // Only bound SSRCs are counted; a packet of another SSRC is still sent. The byte count covers
  // the whole RTP packet, header included. What a layer repeats on its own passes here too and
  // counts again.
  void write_rtp(RtpMessage message) override {
    if (auto p = rtp::Packet::parse(message.bytes)) {
      if (auto it = outbound_.find(p->ssrc()); it != outbound_.end()) {
        ++it->second.packets_sent;
        it->second.bytes_sent += message.bytes.size();
      }
    }
    if (callbacks_.send_rtp) callbacks_.send_rtp(message.bytes);
  }
  void write_rtcp(RtcpMessage message) override {
    // Feedback we send concerns streams we receive, so its counters live with the inbound streams;
    // read_rtcp() is the mirror image.
    count_feedback(
        message,
        [this](std::uint32_t ssrc, auto member) {
          // member points to one of the three counters named below, so one lambda serves NACK, PLI
          // and FIR alike.
          if (auto it = inbound_.find(ssrc); it != inbound_.end()) ++(it->second.stats.*member);
        },
        &InboundStreamStats::nacks_sent, &InboundStreamStats::plis_sent, &InboundStreamStats::firs_sent);
    auto bytes = rtcp::build(message.packets);
    if (bytes && callbacks_.send_rtcp) callbacks_.send_rtcp(*bytes);
  }
  void read_rtp(RtpMessage message) override {
    if (auto p = rtp::Packet::parse(message.bytes)) {
      if (auto it = inbound_.find(p->ssrc()); it != inbound_.end()) {
        auto& in = it->second;
        // Recording happens before the layers see the packet, so the statistics describe what the
        // network delivered, duplicates included, whatever a layer later drops or holds back.
        in.tally.record(p->sequence_number());
        ++in.stats.packets_received;
        in.stats.bytes_received += message.bytes.size();
        in.stats.packets_lost = in.tally.lost();
      }
    }
    Interceptor::read_rtp(std::move(message));
  }
  void read_rtcp(RtcpMessage message) override {
    count_feedback(
        message,
        [this](std::uint32_t ssrc, auto member) {
          if (auto it = outbound_.find(ssrc); it != outbound_.end()) ++(it->second.*member);
        },
        &OutboundStreamStats::nacks_received, &OutboundStreamStats::plis_received, &OutboundStreamStats::firs_received);
    Interceptor::read_rtcp(std::move(message));
  }

  // try_emplace keeps the counters when an SSRC is bound twice. Unbinding erases them, so a later
  // bind starts from zero.
  void bind_local_stream(const StreamInfo& stream) override { outbound_.try_emplace(stream.ssrc); }
  void unbind_local_stream(std::uint32_t ssrc) override { outbound_.erase(ssrc); }
  void bind_remote_stream(const StreamInfo& stream) override { inbound_.try_emplace(stream.ssrc); }
  void unbind_remote_stream(std::uint32_t ssrc) override { inbound_.erase(ssrc); }
  // Ends the inward search for the next deadline: nothing lies beyond this end and it has no
  // timer.
  std::optional<TimePoint> poll_timeout() const override { return std::nullopt; }
  void handle_timeout(TimePoint) override {}
  void close() override {}

  std::optional<OutboundStreamStats> outbound(std::uint32_t ssrc) const {
    auto it = outbound_.find(ssrc);
    return it == outbound_.end() ? std::nullopt : std::optional(it->second);
  }
  std::optional<InboundStreamStats> inbound(std::uint32_t ssrc) const {
    auto it = inbound_.find(ssrc);
    return it == inbound_.end() ? std::nullopt : std::optional(it->second.stats);
  }

 private:
  struct Inbound {
    InboundStreamStats stats;
    impl::SequenceTally tally;
  };

  // Calls count(media SSRC, counter) for each NACK, PLI and FIR target in the message.
  template <class Count, class Member>
  static void count_feedback(const RtcpMessage& message, Count count, Member nack, Member pli, Member fir) {
    for (const auto& packet : message.packets) {
      if (const auto* n = std::get_if<rtcp::Nack>(&packet)) count(n->media_ssrc, nack);
      if (const auto* p = std::get_if<rtcp::Pli>(&packet)) count(p->media_ssrc, pli);
      // A FIR can name several streams, so one with three entries counts three times; a NACK
      // counts once however many packets it asks for.
      if (const auto* f = std::get_if<rtcp::Fir>(&packet))
        for (const auto& e : f->entries) count(e.ssrc, fir);
    }
  }

  // Refers to the chain's own member, which has to outlive both ends.
  const Callbacks& callbacks_;
  std::unordered_map<std::uint32_t, OutboundStreamStats> outbound_;
  std::unordered_map<std::uint32_t, Inbound> inbound_;
};

// The outermost end: hands incoming packets to the application, each RTCP id at most once.
class InterceptorChain::ApplicationEnd final : public Interceptor {
 public:
  explicit ApplicationEnd(const Callbacks& callbacks) : callbacks_(callbacks) {}
  void read_rtp(RtpMessage message) override {
    if (callbacks_.on_rtp) callbacks_.on_rtp(message);
  }
  void read_rtcp(RtcpMessage message) override {
    // Id 0 marks messages made on this side, as in InterceptorChain::write_rtcp(); they have no
    // datagram to be matched against and skip the check.
    if (message.id != 0) {
      // The set is ordered, so begin() is the oldest id. With 1 to 4096 remembered, 4097 pushes
      // out 1; if 1 comes again it is below the smallest, now 2, and is dropped. Without this test
      // a forgotten id would look new and be delivered twice.
      if (delivered_.size() == kRememberedRtcpIds && message.id < *delivered_.begin()) return;
      if (!delivered_.insert(message.id).second) return;
      if (delivered_.size() > kRememberedRtcpIds) delivered_.erase(delivered_.begin());
    }
    if (callbacks_.on_rtcp) callbacks_.on_rtcp(message);
  }
  void close() override {
    delivered_.clear();
    Interceptor::close();
  }

 private:
  const Callbacks& callbacks_;
  std::set<std::uint64_t> delivered_;
};

// callbacks_ is filled before the ends that refer to it are built. Linked directly to each other,
// the ends already form a working chain without layers.
InterceptorChain::InterceptorChain(Callbacks callbacks) : callbacks_(std::move(callbacks)) {
  network_ = std::make_unique<NetworkEnd>(callbacks_);
  application_ = std::make_unique<ApplicationEnd>(callbacks_);
  application_->inner_ = network_.get();
  network_->outer_ = application_.get();
}

// Defined here because destroying the ends needs their complete types, which only this file has.
InterceptorChain::~InterceptorChain() = default;

Result<void> InterceptorChain::add(std::unique_ptr<Interceptor> interceptor) {
  if (!interceptor) return Error{"interceptor chain: no interceptor"};
  // A layer added after a bind would never hear of the streams already bound.
  if (bound_ || closed_) return Error{"interceptor chain: layers must be added before streams are bound"};
  Interceptor* layer = interceptor.get();
  // Inserts the layer just inside the application end: after adding A and then B the order is
  // application, B, A, network. The old neighbour is reached through application_->inner_, so that
  // pointer has to change last.
  layer->inner_ = application_->inner_;
  layer->outer_ = application_.get();
  application_->inner_->outer_ = layer;
  application_->inner_ = layer;
  layers_.push_back(std::move(interceptor));
  return {};
}

Result<void> InterceptorChain::add_defaults(DefaultInterceptorConfig config) {
  if (!config.ntp_time) config.ntp_time = impl::system_ntp_clock();
  // Each later one wraps the ones before it, so the NACK generator ends up innermost.
  auto r = add(std::make_unique<impl::NackGenerator>(config));
  if (r) r = add(std::make_unique<impl::NackResponder>(config));
  if (r) r = add(std::make_unique<impl::ReceiverReportGenerator>(config));
  if (r) r = add(std::make_unique<impl::SenderReportGenerator>(config));
  if (!r) return r;
  auto transport_cc = std::make_unique<impl::TransportCcFeedback>(config);
  // The pointer is taken before ownership moves to layers_, and kept only on success, since a
  // refused layer is destroyed inside add().
  const auto* layer = transport_cc.get();
  r = add(std::move(transport_cc));
  if (r) transport_cc_ = layer;
  return r;
}

void InterceptorChain::bind_local_stream(const StreamInfo& stream) {
  if (closed_) return;
  // Stays set after streams are unbound, so the set of layers is final from the first bind on.
  bound_ = true;
  application_->bind_local_stream(stream);
}

void InterceptorChain::unbind_local_stream(std::uint32_t ssrc) {
  if (!closed_) application_->unbind_local_stream(ssrc);
}

void InterceptorChain::bind_remote_stream(const StreamInfo& stream) {
  if (closed_) return;
  bound_ = true;
  application_->bind_remote_stream(stream);
}

void InterceptorChain::unbind_remote_stream(std::uint32_t ssrc) {
  if (!closed_) application_->unbind_remote_stream(ssrc);
}

Result<void> InterceptorChain::write_rtp(std::vector<std::uint8_t> packet, TimePoint now) {
  if (closed_) return Error{"interceptor chain: closed"};
  // Malformed packets are turned away here, where the caller can still get an error; the layers'
  // own write_rtp() returns nothing.
  if (auto p = rtp::Packet::parse(packet); !p) return p.error();
  application_->write_rtp(RtpMessage{std::move(packet), now});
  return {};
}

Result<void> InterceptorChain::write_rtcp(std::vector<rtcp::Packet> packets, TimePoint now) {
  if (closed_) return Error{"interceptor chain: closed"};
  if (packets.empty()) return Error{"interceptor chain: no RTCP packet"};
  if (auto bytes = rtcp::build(packets); !bytes) return bytes.error();  // refuse what cannot be sent
  application_->write_rtcp(RtcpMessage{std::move(packets), now, 0});
  return {};
}

Result<void> InterceptorChain::read_rtp(std::span<const std::uint8_t> packet, TimePoint now) {
  if (closed_) return Error{"interceptor chain: closed"};
  if (auto p = rtp::Packet::parse(packet); !p) return p.error();
  // The span belongs to the caller, so the bytes are copied into a message that the layers can
  // keep or change.
  network_->read_rtp(RtpMessage{{packet.begin(), packet.end()}, now});
  return {};
}

Result<void> InterceptorChain::read_rtcp(std::span<const std::uint8_t> datagram, TimePoint now) {
  if (closed_) return Error{"interceptor chain: closed"};
  auto packets = rtcp::parse(datagram);
  if (!packets) return packets.error();
  // The whole datagram travels as one message under one id, even when it holds several RTCP
  // packets. One that fails to parse uses up no id.
  network_->read_rtcp(RtcpMessage{std::move(*packets), now, next_rtcp_id_++});
  return {};
}

std::optional<TimePoint> InterceptorChain::poll_timeout() const {
  if (closed_) return std::nullopt;
  return application_->poll_timeout();
}

void InterceptorChain::handle_timeout(TimePoint now) {
  if (!closed_) application_->handle_timeout(now);
}

// Works after close() too: the network end keeps its counters then, and unbinding no longer
// reaches it.
std::optional<OutboundStreamStats> InterceptorChain::outbound_stats(std::uint32_t ssrc) const {
  return network_->outbound(ssrc);
}

// Empty until add_defaults() has succeeded, since only that call sets the pointer.
std::optional<SendFeedbackStats> InterceptorChain::send_feedback_stats() const {
  if (!transport_cc_) return std::nullopt;
  return transport_cc_->send_feedback_stats();
}

std::optional<InboundStreamStats> InterceptorChain::inbound_stats(std::uint32_t ssrc) const {
  return network_->inbound(ssrc);
}

void InterceptorChain::close() {
  if (closed_) return;
  application_->close();
  closed_ = true;
}

}  // namespace rtc
