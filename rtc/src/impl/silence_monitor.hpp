#pragma once
// Whether the peer is still there, judged from when datagrams last arrived. The ICE transport
// keeps traffic flowing with echo probes, so an idle but healthy path never looks silent.

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>

namespace rtc::impl {

// Silence after which the path counts as disconnected, and then as failed for good. The echo
// probe goes out every 250 ms: a second without a datagram is a quiet path that the user is told
// about at once; the session waits for the path for the rest of the thirty seconds.
struct SilenceTiming {
  std::chrono::steady_clock::duration disconnected_after = std::chrono::seconds(1);
  std::chrono::steady_clock::duration failed_after = std::chrono::seconds(30);
};

class SilenceMonitor {
 public:
  using Clock = std::chrono::steady_clock;
  using Timing = SilenceTiming;

  enum class Verdict { alive, disconnected, failed };

  explicit SilenceMonitor(Timing timing) : timing_(timing) {}

  void received(Clock::time_point now) { last_ = now; }

  Verdict verdict(Clock::time_point now) const {
    if (!last_) return Verdict::alive;
    const auto silent = now - *last_;
    if (silent >= timing_.failed_after) return Verdict::failed;
    if (silent >= timing_.disconnected_after) return Verdict::disconnected;
    return Verdict::alive;
  }

 private:
  Timing timing_;
  std::optional<Clock::time_point> last_;
};

// The echo probe: one byte from a range that RFC 7983 leaves unassigned (receivers that do not
// know it drop it), then the sender's clock reading, which the echo returns unchanged.
namespace probe {

inline constexpr std::uint8_t kRequest = 0x04;
inline constexpr std::uint8_t kReply = 0x05;
inline constexpr std::size_t kSize = 9;

inline bool is_probe(std::span<const std::uint8_t> d) {
  return d.size() == kSize && (d[0] == kRequest || d[0] == kReply);
}

}  // namespace probe

}  // namespace rtc::impl
