#pragma once
// RTCP reports: the sender-report generator describes what each local stream sent; the
// receiver-report generator describes what each remote stream delivered (RFC 3550 6.4, A.3, A.8).

#include <rtc/interceptor.hpp>
#include <rtc/rtp.hpp>

#include "impl/periodic.hpp"

#include <cstdint>
#include <functional>
#include <unordered_map>

namespace rtc::impl {

// NTP time from the system clock, anchored to the steady clock once, at the call.
std::function<std::uint64_t(TimePoint)> system_ntp_clock();

class SenderReportGenerator final : public Interceptor {
 public:
  explicit SenderReportGenerator(const DefaultInterceptorConfig& config);

  void write_rtp(RtpMessage message) override;
  void bind_local_stream(const StreamInfo& stream) override;
  void unbind_local_stream(std::uint32_t ssrc) override;
  std::optional<TimePoint> poll_timeout() const override;
  void handle_timeout(TimePoint now) override;
  void close() override;

 private:
  struct Stream {
    StreamInfo info;
    bool sent = false;
    std::uint32_t packets = 0;  // originals only: retransmissions enter further in
    std::uint32_t octets = 0;   // payload octets, as RFC 3550 counts them
    std::uint32_t last_timestamp = 0;
    TimePoint last_at;
  };

  std::function<std::uint64_t(TimePoint)> ntp_time_;
  Periodic timer_;
  std::unordered_map<std::uint32_t, Stream> streams_;
};

class ReceiverReportGenerator final : public Interceptor {
 public:
  explicit ReceiverReportGenerator(const DefaultInterceptorConfig& config);

  void read_rtp(RtpMessage message) override;
  void read_rtcp(RtcpMessage message) override;
  void bind_remote_stream(const StreamInfo& stream) override;
  void unbind_remote_stream(std::uint32_t ssrc) override;
  std::optional<TimePoint> poll_timeout() const override;
  void handle_timeout(TimePoint now) override;
  void close() override;

 private:
  struct Stream {
    StreamInfo info;
    rtp::SeqUnwrapper unwrapper;
    bool received_any = false;
    std::int64_t base = 0;     // lowest extended sequence number seen
    std::int64_t highest = 0;  // highest extended sequence number seen
    std::int64_t received = 0;
    std::int64_t expected_prior = 0;
    std::int64_t received_prior = 0;
    double jitter = 0;  // in timestamp units
    std::optional<std::uint32_t> last_transit;
    std::optional<std::uint32_t> last_sr;  // middle 32 bits of the last SR's NTP time
    TimePoint last_sr_at;
  };

  rtcp::ReportBlock report(Stream& s, TimePoint now);

  std::uint32_t sender_ssrc_;
  Periodic timer_;
  std::optional<TimePoint> epoch_;  // arrival times count in clock ticks from here
  std::unordered_map<std::uint32_t, Stream> streams_;
};

}  // namespace rtc::impl
