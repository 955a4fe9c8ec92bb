#include "impl/transport_cc_interceptor.hpp"

#include "impl/bytes.hpp"

#include <chrono>
#include <variant>

namespace rtc::impl {

namespace {

using std::chrono::microseconds;
constexpr std::int64_t kDeltaTickUs = 250;
constexpr std::int64_t kReferenceTickUs = 64000;
// Statuses per feedback packet: under 1,000 bytes even when every delta takes two bytes.
constexpr std::size_t kMaxStatuses = 400;
constexpr std::int64_t kStaleSpan = 1 << 15;  // arrivals this far behind the newest are dropped

std::int64_t micros(std::chrono::steady_clock::duration d) {
  return std::chrono::duration_cast<microseconds>(d).count();
}

}  // namespace

TransportCcFeedback::TransportCcFeedback(const DefaultInterceptorConfig& config)
    : sender_ssrc_(config.sender_ssrc), timer_(config.transport_cc_interval) {}

void TransportCcFeedback::bind_local_stream(const StreamInfo& stream) {
  if (stream.transport_cc_id != 0) local_ids_[stream.ssrc] = stream.transport_cc_id;
  Interceptor::bind_local_stream(stream);
}

void TransportCcFeedback::unbind_local_stream(std::uint32_t ssrc) {
  local_ids_.erase(ssrc);
  Interceptor::unbind_local_stream(ssrc);
}

void TransportCcFeedback::write_rtp(RtpMessage message) {
  if (auto p = rtp::Packet::parse(message.bytes)) {
    if (auto it = local_ids_.find(p->ssrc()); it != local_ids_.end()) {
      std::uint8_t seq[2];
      store_be16(seq, next_sequence_);
      // A packet that cannot take the element (a two-byte block) goes out unnumbered.
      if (rtp::set_extension(message.bytes, it->second, seq))
        estimator_.sent(next_sequence_++, message.at, message.bytes.size());
    }
  }
  Interceptor::write_rtp(std::move(message));
}

void TransportCcFeedback::bind_remote_stream(const StreamInfo& stream) {
  if (stream.transport_cc_id != 0) extension_ids_[stream.ssrc] = stream.transport_cc_id;
  Interceptor::bind_remote_stream(stream);
}

void TransportCcFeedback::unbind_remote_stream(std::uint32_t ssrc) {
  extension_ids_.erase(ssrc);
  Interceptor::unbind_remote_stream(ssrc);
}

void TransportCcFeedback::read_rtp(RtpMessage message) {
  if (auto p = rtp::Packet::parse(message.bytes)) {
    if (auto it = extension_ids_.find(p->ssrc()); it != extension_ids_.end()) {
      if (auto ext = p->extension(it->second); ext && ext->size() >= 2) {
        const std::int64_t seq = unwrapper_.unwrap(load_be16(ext->data()));
        arrivals_.emplace(seq, message.at);
        // A far older number is a restart or garbage; keep the map bounded.
        arrivals_.erase(arrivals_.begin(), arrivals_.lower_bound(arrivals_.rbegin()->first - kStaleSpan));
        media_ssrc_ = p->ssrc();
        if (!epoch_) epoch_ = message.at;
        timer_.start(message.at);
      }
    }
  }
  Interceptor::read_rtp(std::move(message));
}

void TransportCcFeedback::read_rtcp(RtcpMessage message) {
  if (!local_ids_.empty())
    for (const auto& packet : message.packets)
      if (const auto* fb = std::get_if<rtcp::TransportFeedback>(&packet)) estimator_.feedback(*fb);
  Interceptor::read_rtcp(std::move(message));
}

std::optional<TimePoint> TransportCcFeedback::poll_timeout() const {
  return earliest(timer_.next(), Interceptor::poll_timeout());
}

void TransportCcFeedback::handle_timeout(TimePoint now) {
  if (timer_.fire(now)) send_feedback(now);
  Interceptor::handle_timeout(now);
}

// One feedback packet per run of sequence numbers whose arrival deltas fit 16 bits; each starts
// at a reference time on the 64 ms grid no later than its first arrival.
void TransportCcFeedback::send_feedback(TimePoint now) {
  auto it = arrivals_.begin();
  while (it != arrivals_.end()) {
    rtcp::TransportFeedback fb;
    fb.sender_ssrc = sender_ssrc_;
    fb.media_ssrc = media_ssrc_;
    fb.base_sequence = static_cast<std::uint16_t>(it->first);
    fb.feedback_count = feedback_count_++;
    const std::int64_t reference = micros(it->second - *epoch_) / kReferenceTickUs;
    // The wire keeps the low 24 bits; the field is signed, so the upper half reads negative.
    const auto low24 = static_cast<std::int32_t>(reference & 0xffffff);
    fb.reference_time = low24 >= 0x800000 ? low24 - 0x1000000 : low24;
    std::int64_t previous_us = reference * kReferenceTickUs;
    const std::int64_t base = it->first;
    std::int64_t next_seq = base;
    while (it != arrivals_.end() && it->first - base < static_cast<std::int64_t>(kMaxStatuses)) {
      const std::int64_t at_us = micros(it->second - *epoch_);
      // Deltas round to the tick grid; a remainder is carried by measuring from the rounded time.
      const std::int64_t delta = (at_us - previous_us) / kDeltaTickUs;
      if (delta < -32768 || delta > 32767) break;
      fb.packets.insert(fb.packets.end(), static_cast<std::size_t>(it->first - next_seq),
                        rtcp::ReceivedPacket{rtcp::PacketStatus::not_received, 0});
      fb.packets.push_back(
          {delta >= 0 && delta <= 255 ? rtcp::PacketStatus::small_delta : rtcp::PacketStatus::large_delta,
           static_cast<std::int32_t>(delta)});
      previous_us += delta * kDeltaTickUs;
      next_seq = it->first + 1;
      ++it;
    }
    inner().write_rtcp(RtcpMessage{{std::move(fb)}, now, 0});
  }
  arrivals_.clear();
}

void TransportCcFeedback::close() {
  local_ids_.clear();
  extension_ids_.clear();
  arrivals_.clear();
  timer_.stop();
  Interceptor::close();
}

}  // namespace rtc::impl
