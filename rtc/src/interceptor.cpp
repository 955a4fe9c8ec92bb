#include <rtc/interceptor.hpp>
#include <rtc/rtp.hpp>

#include "impl/nack_interceptors.hpp"
#include "impl/report_interceptors.hpp"
#include "impl/transport_cc_interceptor.hpp"

#include <set>

namespace rtc {

namespace {
// How many recent RTCP ids the application end remembers. An id older than all of them counts as
// delivered: no layer holds a datagram back across thousands of newer ones.
constexpr std::size_t kRememberedRtcpIds = 4096;
}  // namespace

// The innermost end: hands outgoing packets to the transport. Bindings, timers and close stop here.
class InterceptorChain::NetworkEnd final : public Interceptor {
 public:
  explicit NetworkEnd(const Callbacks& callbacks) : callbacks_(callbacks) {}
  void write_rtp(RtpMessage message) override {
    if (callbacks_.send_rtp) callbacks_.send_rtp(message.bytes);
  }
  void write_rtcp(RtcpMessage message) override {
    auto bytes = rtcp::build(message.packets);
    if (bytes && callbacks_.send_rtcp) callbacks_.send_rtcp(*bytes);
  }
  void bind_local_stream(const StreamInfo&) override {}
  void unbind_local_stream(std::uint32_t) override {}
  void bind_remote_stream(const StreamInfo&) override {}
  void unbind_remote_stream(std::uint32_t) override {}
  std::optional<TimePoint> poll_timeout() const override { return std::nullopt; }
  void handle_timeout(TimePoint) override {}
  void close() override {}

 private:
  const Callbacks& callbacks_;
};

// The outermost end: hands incoming packets to the application, each RTCP id at most once.
class InterceptorChain::ApplicationEnd final : public Interceptor {
 public:
  explicit ApplicationEnd(const Callbacks& callbacks) : callbacks_(callbacks) {}
  void read_rtp(RtpMessage message) override {
    if (callbacks_.on_rtp) callbacks_.on_rtp(message);
  }
  void read_rtcp(RtcpMessage message) override {
    if (message.id != 0) {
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

InterceptorChain::InterceptorChain(Callbacks callbacks) : callbacks_(std::move(callbacks)) {
  network_ = std::make_unique<NetworkEnd>(callbacks_);
  application_ = std::make_unique<ApplicationEnd>(callbacks_);
  application_->inner_ = network_.get();
  network_->outer_ = application_.get();
}

InterceptorChain::~InterceptorChain() = default;

Result<void> InterceptorChain::add(std::unique_ptr<Interceptor> interceptor) {
  if (!interceptor) return Error{"interceptor chain: no interceptor"};
  if (bound_ || closed_) return Error{"interceptor chain: layers must be added before streams are bound"};
  Interceptor* layer = interceptor.get();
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
  if (r) r = add(std::make_unique<impl::TransportCcFeedback>(config));
  return r;
}

void InterceptorChain::bind_local_stream(const StreamInfo& stream) {
  if (closed_) return;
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
  network_->read_rtp(RtpMessage{{packet.begin(), packet.end()}, now});
  return {};
}

Result<void> InterceptorChain::read_rtcp(std::span<const std::uint8_t> datagram, TimePoint now) {
  if (closed_) return Error{"interceptor chain: closed"};
  auto packets = rtcp::parse(datagram);
  if (!packets) return packets.error();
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

void InterceptorChain::close() {
  if (closed_) return;
  application_->close();
  closed_ = true;
}

}  // namespace rtc
