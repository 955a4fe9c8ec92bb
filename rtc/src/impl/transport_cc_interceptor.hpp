#pragma once
// Transport-wide congestion control feedback: records when each packet carrying the
// transport-wide sequence number arrived and reports it to the sender about every 100 ms. Acts
// only on remote streams that negotiated the header extension.

#include <rtc/interceptor.hpp>
#include <rtc/rtp.hpp>

#include "impl/periodic.hpp"

#include <cstdint>
#include <map>
#include <unordered_map>

namespace rtc::impl {

class TransportCcFeedback final : public Interceptor {
 public:
  explicit TransportCcFeedback(const DefaultInterceptorConfig& config);

  void read_rtp(RtpMessage message) override;
  void bind_remote_stream(const StreamInfo& stream) override;
  void unbind_remote_stream(std::uint32_t ssrc) override;
  std::optional<TimePoint> poll_timeout() const override;
  void handle_timeout(TimePoint now) override;
  void close() override;

 private:
  void send_feedback(TimePoint now);

  std::uint32_t sender_ssrc_;
  Periodic timer_;
  std::unordered_map<std::uint32_t, std::uint8_t> extension_ids_;  // by SSRC
  rtp::SeqUnwrapper unwrapper_;                                      // one sequence for the transport
  std::map<std::int64_t, TimePoint> arrivals_;                       // not yet reported
  std::uint32_t media_ssrc_ = 0;                                     // of the last packet recorded
  std::optional<TimePoint> epoch_;
  std::uint8_t feedback_count_ = 0;
};

}  // namespace rtc::impl
