#pragma once
// Send-side reading of transport-wide feedback: remembers when each numbered packet went out and,
// from the arrival times the receiver reports, whether a queue is building on the path (delay
// growing: overuse), draining (underuse) or neither, and how many packets the feedback reports
// lost. Pure logic: times come with the calls.

#include <rtc/interceptor.hpp>
#include <rtc/rtcp.hpp>
#include <rtc/rtp.hpp>
#include <rtc/stats.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

namespace rtc::impl {

class DelayEstimator {
 public:
  // Packets that left within this span of a group's first one form a group (one frame's burst).
  static constexpr std::chrono::milliseconds kGroupSpan{5};
  // Groups in the trend window.
  static constexpr std::size_t kWindow = 20;
  // Trend slopes (seconds of delay per second) beyond which the delay counts as moving.
  static constexpr double kOveruseSlope = 0.03;
  // An overuse slope must last this long (arrival time) before it is called overuse.
  static constexpr std::chrono::milliseconds kOveruseHold{100};
  // Send records kept: about two seconds at 20 Mbit/s of full packets.
  static constexpr std::size_t kHistory = 4096;

  // A packet numbered sequence left at `at` with `bytes` bytes.
  void sent(std::uint16_t sequence, TimePoint at, std::size_t bytes);
  // One feedback packet; packets it names that were never recorded (or long overwritten) are
  // counted for loss but give no delay.
  void feedback(const rtcp::TransportFeedback& fb);

  const SendFeedbackStats& stats() const { return stats_; }

 private:
  struct Record {
    TimePoint at;
    std::uint32_t bytes = 0;
    std::uint16_t sequence = 0;
    bool valid = false;
  };
  struct Group {
    TimePoint first_sent;
    TimePoint last_sent;
    std::int64_t last_arrival_us = 0;
  };

  void arrived(const Record& record, std::int64_t arrival_us);
  void close_group(const Group& group);
  void detect(double arrival_ms);

  std::array<Record, kHistory> history_{};
  rtp::SeqUnwrapper sequences_;
  std::optional<std::int64_t> reported_end_;    // one past the highest sequence reported so far
  std::optional<std::uint8_t> feedback_count_;  // of the last feedback packet
  std::optional<std::int32_t> reference_raw_;
  std::int64_t reference_ = 0;  // unwrapped, in 64 ms
  std::optional<Group> group_;
  std::optional<Group> previous_;
  double accumulated_ms_ = 0.0;
  double smoothed_ms_ = 0.0;
  std::deque<std::pair<double, double>> window_;  // (arrival ms, smoothed delay ms)
  std::optional<double> overuse_since_ms_;
  SendFeedbackStats stats_;
};

}  // namespace rtc::impl
