/*
 * Repairs RTP loss in both directions. For incoming streams it extends the 16-bit sequence
 * numbers, notes the gaps and sends NACKs through inner(), first from read_rtp and then from
 * handle_timeout, with poll_timeout telling when the next repeat is due. For outgoing streams it
 * copies each packet into a ring and resends what a NACK names. A stream takes part only after it
 * was bound with NACK on; packets of other SSRCs just pass through to the Interceptor base.
 */
#include "impl/nack_interceptors.hpp"

namespace rtc::impl {

NackGenerator::NackGenerator(const DefaultInterceptorConfig& config)
    : sender_ssrc_(config.sender_ssrc),
      max_retries_(config.nack_max_retries),
      window_(config.nack_history),
      interval_(config.nack_interval) {}

void NackGenerator::bind_remote_stream(const StreamInfo& stream) {
  if (stream.nack) streams_.try_emplace(stream.ssrc);
  Interceptor::bind_remote_stream(stream);
}

void NackGenerator::unbind_remote_stream(std::uint32_t ssrc) {
  streams_.erase(ssrc);
  Interceptor::unbind_remote_stream(ssrc);
}

void NackGenerator::read_rtp(RtpMessage message) {
  if (auto p = rtp::Packet::parse(message.bytes)) {
    if (auto it = streams_.find(p->ssrc()); it != streams_.end()) {
      auto& s = it->second;
      const std::int64_t seq = s.unwrapper.unwrap(p->sequence_number());
      if (!s.highest) {
        s.highest = seq;
      } else if (seq > *s.highest) {
        // Only the newest window can still be in the sender's history; older holes are hopeless.
        // A new gap is asked for at once: waiting for the next tick would add up to an interval to
        // every repair.
        const std::int64_t first = std::max(*s.highest + 1, seq - static_cast<std::int64_t>(window_));
        std::vector<std::uint16_t> fresh;
        // With highest 10 and packet 14 arriving this asks for 11, 12 and 13; with a window of 2,
        // first is 12 and 11 is given up.
        for (std::int64_t m = first; m < seq; ++m) {
          fresh.push_back(static_cast<std::uint16_t>(m));
          // The NACK sent below counts as the first, so with max_retries_ 1 there is nothing to
          // repeat and nothing to remember.
          if (max_retries_ > 1) s.missing.emplace(m, Missing{1, message.at});
        }
        s.highest = seq;
        s.missing.erase(s.missing.begin(), s.missing.lower_bound(seq - static_cast<std::int64_t>(window_)));
        if (!fresh.empty() && max_retries_ > 0) send(it->first, fresh, message.at);
      } else {
        s.missing.erase(seq);  // a late or repaired packet
      }
    }
  }
  Interceptor::read_rtp(std::move(message));
}

void NackGenerator::send(std::uint32_t ssrc, const std::vector<std::uint16_t>& seqs, TimePoint now) {
  inner().write_rtcp(RtcpMessage{{rtcp::Nack::from_sequence_numbers(sender_ssrc_, ssrc, seqs)}, now, 0});
}

// The next repeat is due an interval after the last NACK of the packet missing longest unasked.
std::optional<TimePoint> NackGenerator::poll_timeout() const {
  std::optional<TimePoint> next;
  for (const auto& [ssrc, s] : streams_)
    for (const auto& [seq, m] : s.missing) next = earliest(next, m.last + interval_);
  return earliest(next, Interceptor::poll_timeout());
}

void NackGenerator::handle_timeout(TimePoint now) {
  for (auto& [ssrc, s] : streams_) {
    std::vector<std::uint16_t> seqs;
    for (auto it = s.missing.begin(); it != s.missing.end();) {
      if (it->second.last + interval_ > now) {
        ++it;
        continue;
      }
      seqs.push_back(static_cast<std::uint16_t>(it->first));
      it->second.last = now;
      // sent was 1 when the entry was made, so max_retries_ 3 gives two repeats here. The number
      // is in seqs already, so the last NACK still names a packet erased now.
      it = ++it->second.sent >= max_retries_ ? s.missing.erase(it) : std::next(it);
    }
    if (!seqs.empty()) send(ssrc, seqs, now);
  }
  Interceptor::handle_timeout(now);
}

void NackGenerator::close() {
  streams_.clear();
  Interceptor::close();
}

NackResponder::NackResponder(const DefaultInterceptorConfig& config) : history_(config.nack_history) {}

void NackResponder::bind_local_stream(const StreamInfo& stream) {
  if (stream.nack && history_ > 0) streams_.try_emplace(stream.ssrc, history_);
  Interceptor::bind_local_stream(stream);
}

void NackResponder::unbind_local_stream(std::uint32_t ssrc) {
  streams_.erase(ssrc);
  Interceptor::unbind_local_stream(ssrc);
}

void NackResponder::write_rtp(RtpMessage message) {
  if (auto p = rtp::Packet::parse(message.bytes)) {
    if (auto it = streams_.find(p->ssrc()); it != streams_.end()) {
      // history_ is not 0 here, since bind_local_stream adds no stream without a history. With 512
      // slots, packet 1512 lands in slot 488 and replaces packet 1000.
      auto& slot = it->second[p->sequence_number() % history_];
      slot.seq = p->sequence_number();
      slot.bytes.assign(message.bytes.begin(), message.bytes.end());
    }
  }
  Interceptor::write_rtp(std::move(message));
}

void NackResponder::read_rtcp(RtcpMessage message) {
  for (const auto& packet : message.packets) {
    const auto* nack = std::get_if<rtcp::Nack>(&packet);
    if (!nack) continue;
    auto it = streams_.find(nack->media_ssrc);
    if (it == streams_.end()) continue;
    // The original packet again, same sequence number: SRTP lets the repeat through on our side.
    for (auto seq : nack->sequence_numbers()) {
      // The slot may be empty or hold a newer packet with the same remainder, so its number must
      // match. The repeat goes to inner(), past this object's own write_rtp.
      const auto& slot = it->second[seq % history_];
      if (slot.seq == seq) inner().write_rtp(RtpMessage{slot.bytes, message.at});
    }
  }
  Interceptor::read_rtcp(std::move(message));
}

void NackResponder::close() {
  streams_.clear();
  Interceptor::close();
}

}  // namespace rtc::impl
