#include "impl/delay_estimator.hpp"

#include <algorithm>

namespace rtc::impl {

namespace {

constexpr std::int64_t kDeltaTickUs = 250;
constexpr std::int64_t kReferenceTickUs = 64000;
// Weight of the old value when smoothing the accumulated delay, per group.
constexpr double kSmoothing = 0.9;

double millis(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Least-squares slope of y over x.
double slope(const std::deque<std::pair<double, double>>& points) {
  double mx = 0, my = 0;
  for (const auto& [x, y] : points) {
    mx += x;
    my += y;
  }
  mx /= static_cast<double>(points.size());
  my /= static_cast<double>(points.size());
  double sxy = 0, sxx = 0;
  for (const auto& [x, y] : points) {
    sxy += (x - mx) * (y - my);
    sxx += (x - mx) * (x - mx);
  }
  return sxx > 0 ? sxy / sxx : 0.0;
}

}  // namespace

void DelayEstimator::sent(std::uint16_t sequence, TimePoint at, std::size_t bytes) {
  history_[sequence % kHistory] = Record{at, static_cast<std::uint32_t>(bytes), sequence, true};
}

void DelayEstimator::feedback(const rtcp::TransportFeedback& fb) {
  ++stats_.feedbacks;
  // The reference time is 24 bits on the wire; follow it across a wrap.
  if (reference_raw_) {
    std::int64_t step = (static_cast<std::int64_t>(fb.reference_time) - *reference_raw_) & 0xffffff;
    if (step >= 0x800000) step -= 0x1000000;
    reference_ += step;
  } else {
    reference_ = fb.reference_time;
  }
  reference_raw_ = fb.reference_time;

  const std::int64_t base = sequences_.unwrap(fb.base_sequence);
  const auto end = base + static_cast<std::int64_t>(fb.packets.size());
  // The receiver reports from its first arrival on, so what went missing between two feedback
  // packets shows only as a gap in the numbers; after a lost feedback packet the gap is unknown.
  const bool follows = feedback_count_ && static_cast<std::uint8_t>(*feedback_count_ + 1) == fb.feedback_count;
  feedback_count_ = fb.feedback_count;
  if (follows && base > *reported_end_) {
    const auto gap = static_cast<std::uint64_t>(std::min<std::int64_t>(base - *reported_end_, kHistory));
    stats_.packets_reported += gap;
    stats_.packets_lost += gap;
  }
  std::int64_t arrival_us = reference_ * kReferenceTickUs;
  for (std::size_t i = 0; i < fb.packets.size(); ++i) {
    const auto& status = fb.packets[i];
    const bool received = status.status != rtcp::PacketStatus::not_received;
    if (received) arrival_us += status.delta * kDeltaTickUs;
    const std::int64_t sequence = base + static_cast<std::int64_t>(i);
    if (reported_end_ && sequence < *reported_end_) continue;  // a late arrival, counted before
    ++stats_.packets_reported;
    if (!received) {
      ++stats_.packets_lost;
      continue;
    }
    const auto& record = history_[static_cast<std::uint16_t>(sequence) % kHistory];
    if (!record.valid || record.sequence != static_cast<std::uint16_t>(sequence)) continue;
    stats_.bytes_received += record.bytes;
    arrived(record, arrival_us);
  }
  reported_end_ = std::max(reported_end_.value_or(end), end);
  if (stats_.usage == DelayUsage::overuse) ++stats_.overuse_feedbacks;
}

void DelayEstimator::arrived(const Record& record, std::int64_t arrival_us) {
  if (group_ && record.at - group_->first_sent <= kGroupSpan) {
    group_->last_sent = std::max(group_->last_sent, record.at);
    group_->last_arrival_us = std::max(group_->last_arrival_us, arrival_us);
    return;
  }
  if (group_) close_group(*group_);
  group_ = Group{record.at, record.at, arrival_us};
}

// The one-way delay's level holds the unknown offset between the two clocks, so only its change
// counts: each group adds (arrival delta - send delta) to an accumulated delay, an exponential
// filter takes the frame-to-frame jitter out of it, and the least-squares slope over the last
// groups says how fast a queue grows or drains.
void DelayEstimator::close_group(const Group& group) {
  if (previous_) {
    const double send_ms = millis(group.last_sent - previous_->last_sent);
    const double arrival_ms = static_cast<double>(group.last_arrival_us - previous_->last_arrival_us) / 1000.0;
    accumulated_ms_ += arrival_ms - send_ms;
    smoothed_ms_ = kSmoothing * smoothed_ms_ + (1.0 - kSmoothing) * accumulated_ms_;
    const double now_ms = static_cast<double>(group.last_arrival_us) / 1000.0;
    window_.emplace_back(now_ms, smoothed_ms_);
    if (window_.size() > kWindow) window_.pop_front();
    detect(now_ms);
  }
  previous_ = group;
}

void DelayEstimator::detect(double now_ms) {
  if (window_.size() < kWindow / 2) return;
  stats_.delay_slope = slope(window_);
  if (stats_.delay_slope > kOveruseSlope) {
    if (!overuse_since_ms_) overuse_since_ms_ = now_ms;
    const bool lasted = now_ms - *overuse_since_ms_ >= static_cast<double>(kOveruseHold.count());
    stats_.usage = lasted ? DelayUsage::overuse : DelayUsage::normal;
    return;
  }
  overuse_since_ms_.reset();
  stats_.usage = stats_.delay_slope < -kOveruseSlope ? DelayUsage::underuse : DelayUsage::normal;
}

}  // namespace rtc::impl
