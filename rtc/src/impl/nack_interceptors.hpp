#pragma once
// Generic NACK on both sides: the generator asks the remote sender for the packets missing from
// each remote stream; the responder answers the remote receiver's NACKs from a packet history.

#include <rtc/interceptor.hpp>
#include <rtc/rtp.hpp>

#include "impl/periodic.hpp"

#include <cstdint>
#include <map>
#include <unordered_map>
#include <vector>

namespace rtc::impl {

class NackGenerator final : public Interceptor {
 public:
  explicit NackGenerator(const DefaultInterceptorConfig& config);

  void read_rtp(RtpMessage message) override;
  void bind_remote_stream(const StreamInfo& stream) override;
  void unbind_remote_stream(std::uint32_t ssrc) override;
  std::optional<TimePoint> poll_timeout() const override;
  void handle_timeout(TimePoint now) override;
  void close() override;

 private:
  struct Stream {
    rtp::SeqUnwrapper unwrapper;
    std::optional<std::int64_t> highest;
    std::map<std::int64_t, unsigned> missing;  // extended sequence number -> NACKs sent for it
  };

  std::uint32_t sender_ssrc_;
  unsigned max_retries_;
  std::size_t window_;
  Periodic timer_;
  std::unordered_map<std::uint32_t, Stream> streams_;
};

class NackResponder final : public Interceptor {
 public:
  explicit NackResponder(const DefaultInterceptorConfig& config);

  void write_rtp(RtpMessage message) override;
  void read_rtcp(RtcpMessage message) override;
  void bind_local_stream(const StreamInfo& stream) override;
  void unbind_local_stream(std::uint32_t ssrc) override;
  void close() override;

 private:
  struct Slot {
    std::optional<std::uint16_t> seq;
    std::vector<std::uint8_t> bytes;
  };

  std::size_t history_;
  std::unordered_map<std::uint32_t, std::vector<Slot>> streams_;  // slots indexed by seq % history
};

}  // namespace rtc::impl
