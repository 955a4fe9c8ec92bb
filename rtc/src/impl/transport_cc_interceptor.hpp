#pragma once
// Transport-wide congestion control (draft-holmer-rmcat-transport-wide-cc-extensions): numbers
// outgoing packets of local streams in the header extension, and for remote streams records when
// each numbered packet arrived and reports that to the sender about every 100 ms. Acts only on
// streams that negotiated the header extension. As the outermost default it numbers a packet
// before the NACK history keeps it, so a repeat is the identical packet SRTP expects. The feedback
// the peer sends for our numbered packets goes to a delay estimator whose findings the connection's
// statistics show.

#include <rtc/interceptor.hpp>
#include <rtc/rtp.hpp>

#include "impl/delay_estimator.hpp"
#include "impl/periodic.hpp"

#include <cstdint>
#include <map>
#include <unordered_map>

namespace rtc::impl {

class TransportCcFeedback final : public Interceptor {
 public:
  explicit TransportCcFeedback(const DefaultInterceptorConfig& config);

  void write_rtp(RtpMessage message) override;
  void read_rtp(RtpMessage message) override;
  void read_rtcp(RtcpMessage message) override;
  void bind_local_stream(const StreamInfo& stream) override;
  void unbind_local_stream(std::uint32_t ssrc) override;
  void bind_remote_stream(const StreamInfo& stream) override;
  void unbind_remote_stream(std::uint32_t ssrc) override;
  std::optional<TimePoint> poll_timeout() const override;
  void handle_timeout(TimePoint now) override;
  void close() override;

  const SendFeedbackStats& send_feedback_stats() const { return estimator_.stats(); }

 private:
  void send_feedback(TimePoint now);

  std::uint32_t sender_ssrc_;
  Periodic timer_;
  std::unordered_map<std::uint32_t, std::uint8_t> local_ids_;      // extension id by SSRC
  std::uint16_t next_sequence_ = 1;                                // of outgoing packets
  DelayEstimator estimator_;                                       // reads the feedback on them
  std::unordered_map<std::uint32_t, std::uint8_t> extension_ids_;  // of remote streams, by SSRC
  rtp::SeqUnwrapper unwrapper_;                                    // one sequence for the transport
  std::map<std::int64_t, TimePoint> arrivals_;                     // not yet reported
  std::uint32_t media_ssrc_ = 0;                                   // of the last packet recorded
  std::optional<TimePoint> epoch_;
  std::uint8_t feedback_count_ = 0;
};

}  // namespace rtc::impl
