#pragma once
// Generic NACK on both sides: the generator asks the remote sender for the packets missing from
// each remote stream, as soon as a gap is seen and again every NACK interval while a packet stays
// missing; the responder answers the remote receiver's NACKs from a packet history.

#include <rtc/interceptor.hpp>
#include <rtc/rtp.hpp>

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
  struct Missing {
    unsigned sent = 0;  // NACKs that named it
    TimePoint last{};   // when the last one went out
  };
  struct Stream {
    rtp::SeqUnwrapper unwrapper;
    std::optional<std::int64_t> highest;
    std::map<std::int64_t, Missing> missing;  // by extended sequence number
  };

  // One NACK naming `seqs` of stream `ssrc`.
  void send(std::uint32_t ssrc, const std::vector<std::uint16_t>& seqs, TimePoint now);

  std::uint32_t sender_ssrc_;
  unsigned max_retries_;
  std::size_t window_;
  std::chrono::steady_clock::duration interval_;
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
