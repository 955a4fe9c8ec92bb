#pragma once
// What one received RTP stream delivered, by sequence number (RFC 3550 A.3): the extended range
// seen and how many packets arrived, from which expected and lost counts follow.

#include <rtc/rtp.hpp>

#include <algorithm>
#include <cstdint>

namespace rtc::impl {

class SequenceTally {
 public:
  // Records one arrival; returns its extended sequence number.
  std::int64_t record(std::uint16_t seq) {
    const std::int64_t ext = unwrapper_.unwrap(seq);
    if (received_ == 0) base_ = highest_ = ext;
    base_ = std::min(base_, ext);
    highest_ = std::max(highest_, ext);
    ++received_;
    return ext;
  }

  bool any() const { return received_ > 0; }
  std::int64_t highest() const { return highest_; }
  std::int64_t received() const { return received_; }
  std::int64_t expected() const { return received_ > 0 ? highest_ - base_ + 1 : 0; }
  // Negative when duplicates outnumber losses, as RFC 3550 counts it.
  std::int64_t lost() const { return expected() - received_; }

 private:
  rtp::SeqUnwrapper unwrapper_;
  std::int64_t base_ = 0;
  std::int64_t highest_ = 0;
  std::int64_t received_ = 0;
};

}  // namespace rtc::impl
