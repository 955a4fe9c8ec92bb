/*
 * Produces periodic RTCP reports from the RTP traffic passing through an interceptor chain: sender
 * reports for local streams and receiver reports for remote ones. Binding a stream creates its
 * entry, packets update the counters in it, and handle_timeout turns the counters into reports
 * once the timer fires. Packets of unbound streams are passed on but not counted. The first
 * counted packet starts the timer, so poll_timeout offers no report deadline before that. Each
 * overridden call also goes on to the Interceptor base, which keeps the rest of the chain working.
 */
#include "impl/report_interceptors.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace rtc::impl {

namespace {

constexpr std::uint64_t kNtpUnixOffset = 2208988800ull;  // seconds from 1900 to 1970
constexpr std::size_t kMaxReportBlocks = 31;

// Clock ticks of d at the given rate, rounded down; whole seconds apart so nothing overflows.
std::int64_t ticks(std::chrono::steady_clock::duration d, std::uint32_t clock_rate) {
  // At 90000 ticks per second, 1.5 s gives 90000 for the whole second plus 45000 for the rest. The
  // remainder is below 10^9, so its product with a 32-bit rate fits in 64 bits.
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
  return ns / 1'000'000'000 * clock_rate + ns % 1'000'000'000 * clock_rate / 1'000'000'000;
}

}  // namespace

std::function<std::uint64_t(TimePoint)> system_ntp_clock() {
  // Both clocks are read once, here, and later times are offset from that pair by the steady
  // clock. A system clock that is set afterwards therefore can't make the reported time jump.
  const auto steady = std::chrono::steady_clock::now();
  const auto unix_ns =
      std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  return [steady, unix_ns](TimePoint t) {
    const auto ns = unix_ns + std::chrono::duration_cast<std::chrono::nanoseconds>(t - steady).count();
    const auto secs = static_cast<std::uint64_t>(ns / 1'000'000'000) + kNtpUnixOffset;
    // The fraction counts units of 2^-32 s, so half a second becomes 0x80000000. The shifted value
    // stays below 2^62 and can't overflow.
    const auto frac = (static_cast<std::uint64_t>(ns % 1'000'000'000) << 32) / 1'000'000'000;
    return (secs << 32) | frac;
  };
}

SenderReportGenerator::SenderReportGenerator(const DefaultInterceptorConfig& config)
    : ntp_time_(config.ntp_time), timer_(config.report_interval) {}

void SenderReportGenerator::bind_local_stream(const StreamInfo& stream) {
  // Binding an SSRC again replaces its info but keeps the counters already collected.
  streams_.try_emplace(stream.ssrc).first->second.info = stream;
  Interceptor::bind_local_stream(stream);
}

void SenderReportGenerator::unbind_local_stream(std::uint32_t ssrc) {
  streams_.erase(ssrc);
  Interceptor::unbind_local_stream(ssrc);
}

void SenderReportGenerator::write_rtp(RtpMessage message) {
  // All reading of the message happens before it is moved to the base call below; one that doesn't
  // parse is still forwarded, uncounted.
  if (auto p = rtp::Packet::parse(message.bytes)) {
    if (auto it = streams_.find(p->ssrc()); it != streams_.end()) {
      auto& s = it->second;
      s.sent = true;
      ++s.packets;
      s.octets += static_cast<std::uint32_t>(p->payload().size());
      s.last_timestamp = p->timestamp();
      s.last_at = message.at;
      timer_.start(message.at);
    }
  }
  Interceptor::write_rtp(std::move(message));
}

std::optional<TimePoint> SenderReportGenerator::poll_timeout() const {
  return earliest(timer_.next(), Interceptor::poll_timeout());
}

void SenderReportGenerator::handle_timeout(TimePoint now) {
  if (timer_.fire(now)) {
    for (const auto& [ssrc, s] : streams_) {
      // A stream that hasn't sent has no timestamp to extrapolate from.
      if (!s.sent) continue;
      // The RTP time that corresponds to now: the last packet's, advanced by the time since.
      const auto rtp_now = static_cast<std::uint32_t>(s.last_timestamp + ticks(now - s.last_at, s.info.clock_rate));
      std::vector<rtcp::Packet> packets{rtcp::SenderReport{ssrc, ntp_time_(now), rtp_now, s.packets, s.octets, {}}};
      if (!s.info.cname.empty()) packets.push_back(rtcp::Sdes{{{ssrc, s.info.cname}}});
      inner().write_rtcp(RtcpMessage{std::move(packets), now, 0});
    }
  }
  Interceptor::handle_timeout(now);
}

void SenderReportGenerator::close() {
  streams_.clear();
  timer_.stop();
  Interceptor::close();
}

ReceiverReportGenerator::ReceiverReportGenerator(const DefaultInterceptorConfig& config)
    : sender_ssrc_(config.sender_ssrc), timer_(config.report_interval) {}

void ReceiverReportGenerator::bind_remote_stream(const StreamInfo& stream) {
  streams_.try_emplace(stream.ssrc).first->second.info = stream;
  Interceptor::bind_remote_stream(stream);
}

void ReceiverReportGenerator::unbind_remote_stream(std::uint32_t ssrc) {
  streams_.erase(ssrc);
  Interceptor::unbind_remote_stream(ssrc);
}

void ReceiverReportGenerator::read_rtp(RtpMessage message) {
  if (auto p = rtp::Packet::parse(message.bytes)) {
    if (auto it = streams_.find(p->ssrc()); it != streams_.end()) {
      auto& s = it->second;
      // One origin serves all streams; jitter uses only differences of transit times, so its value
      // doesn't matter.
      if (!epoch_) epoch_ = message.at;
      const bool first = !s.tally.any();
      // Must be read before record() below, which takes in this packet.
      const std::int64_t highest = s.tally.highest();
      const bool newest = s.tally.record(p->sequence_number()) > highest || first;
      // Interarrival jitter from packets in sending order only: a repaired packet's late arrival
      // says nothing about the network's jitter.
      if (newest) {
        const auto arrival = static_cast<std::uint32_t>(ticks(message.at - *epoch_, s.info.clock_rate));
        // Unsigned wraparound is intended: the difference of two transits, read as signed 32 bits,
        // comes out right even when the timestamp wraps between packets.
        const std::uint32_t transit = arrival - p->timestamp();
        if (s.last_transit) {
          const double d = std::abs(static_cast<double>(static_cast<std::int32_t>(transit - *s.last_transit)));
          // A running average with weight 1/16: from 0, a deviation of 160 ticks gives 10, and a
          // following deviation of 0 brings it to 9.375.
          s.jitter += (d - s.jitter) / 16;
        }
        s.last_transit = transit;
      }
      timer_.start(message.at);
    }
  }
  Interceptor::read_rtp(std::move(message));
}

void ReceiverReportGenerator::read_rtcp(RtcpMessage message) {
  for (const auto& packet : message.packets) {
    if (const auto* sr = std::get_if<rtcp::SenderReport>(&packet)) {
      if (auto it = streams_.find(sr->sender_ssrc); it != streams_.end()) {
        // Keeps the middle 32 bits of the NTP time: the low 16 bits of the seconds and the high 16
        // of the fraction.
        it->second.last_sr = static_cast<std::uint32_t>(sr->ntp_time >> 16);
        it->second.last_sr_at = message.at;
      }
    }
  }
  Interceptor::read_rtcp(std::move(message));
}

// Changes the stream: the totals saved here are the baseline of the next interval, so call it once
// per stream and report. With 100 packets expected and 90 received since the last call, the
// fraction lost is 10 * 256 / 100 = 25.
rtcp::ReportBlock ReceiverReportGenerator::report(Stream& s, TimePoint now) {
  const std::int64_t expected_interval = s.tally.expected() - s.expected_prior;
  const std::int64_t received_interval = s.tally.received() - s.received_prior;
  const std::int64_t lost_interval = expected_interval - received_interval;
  s.expected_prior = s.tally.expected();
  s.received_prior = s.tally.received();
  rtcp::ReportBlock b;
  b.ssrc = s.info.ssrc;
  // Duplicates can make the interval's loss negative; that reports as none. All lost is 255/256.
  b.fraction_lost =
      expected_interval <= 0 || lost_interval <= 0
          ? 0
          : static_cast<std::uint8_t>(std::min<std::int64_t>(255, (lost_interval << 8) / expected_interval));
  // The field is a signed 24-bit number on the wire, so the total is held at its limits rather
  // than wrapped.
  b.cumulative_lost = static_cast<std::int32_t>(std::clamp<std::int64_t>(s.tally.lost(), -0x800000, 0x7fffff));
  b.extended_highest_seq = static_cast<std::uint32_t>(s.tally.highest());
  b.jitter = static_cast<std::uint32_t>(s.jitter);
  if (s.last_sr) {
    b.last_sr = *s.last_sr;
    // Counted in units of 1/65536 s: a delay of 1.5 s is 98304.
    b.delay_since_last_sr = static_cast<std::uint32_t>(ticks(now - s.last_sr_at, 65536));
  }
  return b;
}

std::optional<TimePoint> ReceiverReportGenerator::poll_timeout() const {
  return earliest(timer_.next(), Interceptor::poll_timeout());
}

void ReceiverReportGenerator::handle_timeout(TimePoint now) {
  if (timer_.fire(now)) {
    rtcp::ReceiverReport rr{sender_ssrc_, {}};
    for (auto& [ssrc, s] : streams_) {
      if (!s.tally.any()) continue;
      rr.reports.push_back(report(s, now));
      // The report count in an RTCP header has five bits, so a full report is sent and a new one
      // begun: 40 active streams give reports of 31 and 9 blocks.
      if (rr.reports.size() == kMaxReportBlocks) {
        inner().write_rtcp(RtcpMessage{{std::move(rr)}, now, 0});
        rr = rtcp::ReceiverReport{sender_ssrc_, {}};
      }
    }
    // Sends the remainder; with no stream heard from, or an exact multiple of 31, there is none.
    if (!rr.reports.empty()) inner().write_rtcp(RtcpMessage{{std::move(rr)}, now, 0});
  }
  Interceptor::handle_timeout(now);
}

void ReceiverReportGenerator::close() {
  streams_.clear();
  timer_.stop();
  Interceptor::close();
}

}  // namespace rtc::impl
