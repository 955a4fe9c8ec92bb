// The send-side delay estimator reads transport-wide feedback as a receiver builds it: a flat
// delay is normal whatever random loss comes with it, a growing delay is overuse, a falling one
// underuse.

#include "impl/delay_estimator.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <vector>

namespace {

using namespace std::chrono_literals;
using rtc::DelayUsage;
using rtc::TimePoint;
using rtc::impl::DelayEstimator;
namespace rtcp = rtc::rtcp;

constexpr std::size_t kBytes = 1200;
constexpr int kPacketsPerFrame = 4;
const TimePoint kStart = TimePoint{} + 1000h;

// Feedback for packets numbered from `first`, each with its arrival in µs on the receiver's clock
// (none: lost), split as the receiver splits it: one packet per 100 ms of arrivals, from the first
// arrival of the period to the last, deltas on the 250 µs grid from a 64 ms reference.
std::vector<rtcp::TransportFeedback> feedback(std::uint16_t first, const std::vector<std::optional<std::int64_t>>& at) {
  std::vector<rtcp::TransportFeedback> out;
  std::size_t i = 0;
  while (i < at.size()) {
    while (i < at.size() && !at[i]) ++i;
    if (i == at.size()) break;
    const std::int64_t period_end = (*at[i] / 100'000 + 1) * 100'000;
    rtcp::TransportFeedback fb;
    fb.base_sequence = static_cast<std::uint16_t>(first + i);
    fb.feedback_count = static_cast<std::uint8_t>(out.size());
    fb.reference_time = static_cast<std::int32_t>(*at[i] / 64'000);
    std::int64_t previous = fb.reference_time * std::int64_t{64'000};
    // Lost ones wait for a later arrival in the period; those at its end show only as a gap.
    std::vector<rtcp::ReceivedPacket> pending;
    for (; i < at.size() && (!at[i] || *at[i] < period_end); ++i) {
      if (!at[i]) {
        pending.push_back({rtcp::PacketStatus::not_received, 0});
        continue;
      }
      const auto delta = static_cast<std::int32_t>((*at[i] - previous) / 250);
      previous += delta * std::int64_t{250};
      fb.packets.insert(fb.packets.end(), pending.begin(), pending.end());
      pending.clear();
      fb.packets.push_back({delta <= 255 ? rtcp::PacketStatus::small_delta : rtcp::PacketStatus::large_delta, delta});
    }
    out.push_back(std::move(fb));
  }
  return out;
}

TEST(DelayEstimator, VerdictAndLossFromFeedback) {
  struct Fall {
    const char* name;
    std::function<double(double)> extra_ms;  // queueing delay at a send time in seconds
    double loss;
    DelayUsage usage;
    bool overuse_seen;
  };
  const Fall faelle[] = {
      {"flach", [](double) { return 0.0; }, 0.0, DelayUsage::normal, false},
      {"flach_mit_zufallsverlust", [](double) { return 0.0; }, 0.03, DelayUsage::normal, false},
      {"leicht_steigend_unter_schwelle", [](double t) { return 10.0 * t; }, 0.0, DelayUsage::normal, false},
      {"steigend", [](double t) { return t < 1.0 ? 0.0 : 100.0 * (t - 1.0); }, 0.0, DelayUsage::overuse, true},
      {"steigend_mit_verlust", [](double t) { return t < 1.0 ? 0.0 : 100.0 * (t - 1.0); }, 0.03, DelayUsage::overuse,
       true},
      {"abbauend", [](double t) { return t < 1.0 ? 300.0 : std::max(0.0, 300.0 - 100.0 * (t - 1.0)); }, 0.0,
       DelayUsage::underuse, false},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    std::mt19937 zufall(7);
    std::uniform_real_distribution<double> jitter_ms(-0.5, 0.5);
    std::bernoulli_distribution verloren(f.loss);
    DelayEstimator e;
    const std::uint16_t first = 65000;  // the numbers wrap during the run
    std::vector<std::optional<std::int64_t>> at;
    std::uint64_t lost = 0;
    // 60 frames a second for 3 s, each a burst of packets 0.1 ms apart; the receiver's clock runs
    // 7 s ahead, the path takes 20 ms plus the case's queue, each packet 0.5 ms on the wire.
    for (int frame = 0; frame < 180; ++frame) {
      const double t_s = frame / 60.0;
      const double frame_delay_ms = 20.0 + f.extra_ms(t_s) + jitter_ms(zufall);
      for (int k = 0; k < kPacketsPerFrame; ++k) {
        const auto seq = static_cast<std::uint16_t>(first + at.size());
        const auto sent = kStart + std::chrono::microseconds(static_cast<std::int64_t>(t_s * 1e6) + k * 100);
        e.sent(seq, sent, kBytes);
        if (!at.empty() && verloren(zufall)) {  // the first is reported: feedback starts there
          at.push_back(std::nullopt);
          ++lost;
          continue;
        }
        at.push_back(7'000'000 + static_cast<std::int64_t>((t_s * 1000.0 + frame_delay_ms + 0.5 * k) * 1000.0));
      }
    }
    while (!at.back()) {  // a loss after the last arrival is never reported
      at.pop_back();
      --lost;
    }
    for (const auto& fb : feedback(first, at)) e.feedback(fb);
    const auto& s = e.stats();
    EXPECT_EQ(s.usage, f.usage) << "slope " << s.delay_slope;
    EXPECT_EQ(s.overuse_feedbacks > 0, f.overuse_seen);
    EXPECT_EQ(s.packets_reported, at.size());
    EXPECT_EQ(s.packets_lost, lost);
    EXPECT_EQ(s.bytes_received, (at.size() - lost) * kBytes);
    EXPECT_GE(s.feedbacks, 25u);
  }
}

// Numbers between two feedback packets were lost, unless a feedback packet between them was lost:
// then they may have arrived and are not counted at all.
TEST(DelayEstimator, GapBetweenFeedbackCountsOnlyWhenNoFeedbackWasLost) {
  struct Fall {
    const char* name;
    std::uint8_t first_count, second_count;
    std::uint64_t reported, lost;
  };
  const Fall faelle[] = {
      {"folgend", 9, 10, 6, 4}, {"ueber_den_umlauf", 255, 0, 6, 4}, {"rueckmeldung_verloren", 9, 11, 2, 0}};
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    DelayEstimator e;
    rtcp::TransportFeedback fb;
    fb.feedback_count = f.first_count;
    fb.base_sequence = 65535;
    fb.packets = {{rtcp::PacketStatus::small_delta, 0}};
    e.feedback(fb);
    fb.feedback_count = f.second_count;
    fb.base_sequence = 4;  // 0..3 never reported
    e.feedback(fb);
    EXPECT_EQ(e.stats().packets_reported, f.reported);
    EXPECT_EQ(e.stats().packets_lost, f.lost);
  }
}

// Feedback for numbers never sent (or long overwritten in the ring) counts for loss only.
TEST(DelayEstimator, UnknownNumbersCountOnlyForLoss) {
  DelayEstimator e;
  rtcp::TransportFeedback fb;
  fb.base_sequence = 10;
  fb.packets = {{rtcp::PacketStatus::small_delta, 4}, {rtcp::PacketStatus::not_received, 0}};
  e.sent(static_cast<std::uint16_t>(10 + DelayEstimator::kHistory), kStart, kBytes);  // same slot, other number
  e.feedback(fb);
  EXPECT_EQ(e.stats().packets_reported, 2u);
  EXPECT_EQ(e.stats().packets_lost, 1u);
  EXPECT_EQ(e.stats().bytes_received, 0u);
  EXPECT_EQ(e.stats().usage, DelayUsage::normal);
}

}  // namespace
