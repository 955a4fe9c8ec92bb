#pragma once
// The RTP/RTCP interceptor chain: sans-IO objects between the application's tracks and the SRTP
// transport. Nothing here does I/O or reads the steady clock; every packet carries the time it was
// sent or received, and the owner drives timers from poll_timeout() and handle_timeout(now).
//
// Direction and nesting. Interceptors nest like onion layers: the first one added is innermost
// (nearest the network), each later one wraps it, so application interceptors added after the
// defaults sit outside them. Outgoing traffic (write_*) runs from the application inwards to the
// network; incoming traffic (read_*) runs from the network outwards to the application. Bindings,
// timers and close run inwards through every layer.
//
// Exactly-once RTCP. Every incoming RTCP datagram gets an id when it enters the chain, and the
// application end hands each id to the application at most once. An interceptor that forwards a
// copy of a datagram to the application ahead of the normal path (as an RTCP forwarder does) and
// then passes the original on therefore cannot make the application see it twice: whichever copy
// arrives first is delivered, the other is dropped. Copies must keep the id (copy the message,
// do not rebuild it). The default interceptors never drop or change incoming RTCP or RTP.

#include <rtc/rtcp.hpp>
#include <rtc/result.hpp>
#include <rtc/stats.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace rtc {

namespace impl {
class TransportCcFeedback;
}

using TimePoint = std::chrono::steady_clock::time_point;

// What was negotiated for one RTP stream (local: we send it; remote: we receive it).
struct StreamInfo {
  std::uint32_t ssrc = 0;
  std::uint8_t payload_type = 0;
  std::uint32_t clock_rate = 90000;
  std::string cname;                 // sent in SDES beside sender reports of local streams
  bool nack = false;                 // rtcp-fb "nack" negotiated
  std::uint8_t transport_cc_id = 0;  // transport-wide-cc header extension id; 0 when not negotiated
};

// One RTP packet, serialised, with the time it was written or received.
struct RtpMessage {
  std::vector<std::uint8_t> bytes;
  TimePoint at;
};

// One RTCP datagram (a compound packet) with its time; id is set by the chain for incoming ones.
struct RtcpMessage {
  std::vector<rtcp::Packet> packets;
  TimePoint at;
  std::uint64_t id = 0;
};

class Interceptor {
 public:
  Interceptor() = default;
  Interceptor(const Interceptor&) = delete;
  Interceptor& operator=(const Interceptor&) = delete;
  virtual ~Interceptor() = default;

  // Outgoing, towards the network. The default passes the message to the next inner layer.
  virtual void write_rtp(RtpMessage message) { inner().write_rtp(std::move(message)); }
  virtual void write_rtcp(RtcpMessage message) { inner().write_rtcp(std::move(message)); }
  // Incoming, towards the application. The default passes the message to the next outer layer.
  virtual void read_rtp(RtpMessage message) { outer().read_rtp(std::move(message)); }
  virtual void read_rtcp(RtcpMessage message) { outer().read_rtcp(std::move(message)); }

  virtual void bind_local_stream(const StreamInfo& stream) { inner().bind_local_stream(stream); }
  virtual void unbind_local_stream(std::uint32_t ssrc) { inner().unbind_local_stream(ssrc); }
  virtual void bind_remote_stream(const StreamInfo& stream) { inner().bind_remote_stream(stream); }
  virtual void unbind_remote_stream(std::uint32_t ssrc) { inner().unbind_remote_stream(ssrc); }

  // The earliest time at which this layer or an inner one wants handle_timeout.
  virtual std::optional<TimePoint> poll_timeout() const { return inner().poll_timeout(); }
  virtual void handle_timeout(TimePoint now) { inner().handle_timeout(now); }
  virtual void close() { inner().close(); }

 protected:
  Interceptor& inner() const { return *inner_; }
  Interceptor& outer() const { return *outer_; }
  static std::optional<TimePoint> earliest(std::optional<TimePoint> a, std::optional<TimePoint> b) {
    if (a && b) return std::min(*a, *b);
    return a ? a : b;
  }

 private:
  friend class InterceptorChain;
  Interceptor* inner_ = nullptr;
  Interceptor* outer_ = nullptr;
};

// Settings of the default interceptors; the defaults are what a video session uses.
struct DefaultInterceptorConfig {
  std::uint32_t sender_ssrc = 0;  // sender SSRC of receiver reports and feedback we generate
  std::chrono::milliseconds report_interval{1000};
  std::chrono::milliseconds nack_interval{100};
  unsigned nack_max_retries = 10;
  std::size_t nack_history = 1024;  // packets kept per local stream for retransmission
  std::chrono::milliseconds transport_cc_interval{100};
  // NTP time (32.32 fixed point since 1900) of a chain time, for sender reports; by default the
  // system clock's offset to the steady clock at the time the defaults are registered.
  std::function<std::uint64_t(TimePoint)> ntp_time;
};

// Counters of a stream we send, taken where the chain meets the transport.
struct OutboundStreamStats {
  std::uint64_t packets_sent = 0;    // every RTP packet handed to the transport, NACK repeats included
  std::uint64_t bytes_sent = 0;      // their whole size before SRTP, header included
  std::uint64_t nacks_received = 0;  // NACK packets naming this stream
  std::uint64_t plis_received = 0;
  std::uint64_t firs_received = 0;
};

// Counters of a stream we receive, taken where the chain meets the transport.
struct InboundStreamStats {
  std::uint64_t packets_received = 0;  // duplicates and repeats included
  std::uint64_t bytes_received = 0;
  std::int64_t packets_lost = 0;  // expected minus received, as receiver reports count it
  std::uint64_t nacks_sent = 0;   // NACK packets naming this stream
  std::uint64_t plis_sent = 0;
  std::uint64_t firs_sent = 0;
};

class InterceptorChain {
 public:
  struct Callbacks {
    std::function<void(std::span<const std::uint8_t>)> send_rtp;   // to SRTP, then the network
    std::function<void(std::span<const std::uint8_t>)> send_rtcp;  // to SRTCP, then the network
    std::function<void(const RtpMessage&)> on_rtp;                 // to the application's tracks
    std::function<void(const RtcpMessage&)> on_rtcp;               // to the application, once each
  };

  // Callbacks run synchronously inside the chain's calls and must not call back into the chain.
  // One owner drives a chain from one thread at a time (the peer connection's executor).
  explicit InterceptorChain(Callbacks callbacks);
  ~InterceptorChain();
  InterceptorChain(const InterceptorChain&) = delete;
  InterceptorChain& operator=(const InterceptorChain&) = delete;

  // Wraps everything added so far. Fails once a stream has been bound or the chain closed, since
  // the new layer would have missed those bindings.
  Result<void> add(std::unique_ptr<Interceptor> interceptor);
  // Adds, inside out: NACK generator, NACK responder, receiver-report generator, sender-report
  // generator, transport-cc (feedback for remote streams, sequence numbers on local ones; only
  // for streams that negotiated the header extension).
  Result<void> add_defaults(DefaultInterceptorConfig config);

  void bind_local_stream(const StreamInfo& stream);
  void unbind_local_stream(std::uint32_t ssrc);
  void bind_remote_stream(const StreamInfo& stream);
  void unbind_remote_stream(std::uint32_t ssrc);

  // From the application: one RTP packet, or RTCP packets sent as one compound datagram.
  Result<void> write_rtp(std::vector<std::uint8_t> packet, TimePoint now);
  Result<void> write_rtcp(std::vector<rtcp::Packet> packets, TimePoint now);
  // From the network, already decrypted. Malformed packets are refused and go no further.
  Result<void> read_rtp(std::span<const std::uint8_t> packet, TimePoint now);
  Result<void> read_rtcp(std::span<const std::uint8_t> datagram, TimePoint now);

  std::optional<TimePoint> poll_timeout() const;
  void handle_timeout(TimePoint now);

  // Counters of a bound stream (none for an SSRC that is not); still readable after close.
  std::optional<OutboundStreamStats> outbound_stats(std::uint32_t ssrc) const;
  std::optional<InboundStreamStats> inbound_stats(std::uint32_t ssrc) const;
  // What the peer's transport-wide feedback said about what we sent; none without the defaults.
  std::optional<SendFeedbackStats> send_feedback_stats() const;
  // Closes every layer; afterwards the chain takes nothing and calls no callback.
  void close();

 private:
  class ApplicationEnd;
  class NetworkEnd;

  Callbacks callbacks_;  // the two ends refer to it
  std::unique_ptr<NetworkEnd> network_;
  std::unique_ptr<ApplicationEnd> application_;
  std::vector<std::unique_ptr<Interceptor>> layers_;
  const impl::TransportCcFeedback* transport_cc_ = nullptr;  // one of layers_, once the defaults are in
  std::uint64_t next_rtcp_id_ = 1;
  bool bound_ = false;
  bool closed_ = false;
};

}  // namespace rtc
