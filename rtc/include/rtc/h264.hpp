#pragma once
// H.264 over RTP (RFC 6184, packetization mode 1): a payloader from Annex-B access units to RTP
// packets and a depacketiser from RTP payloads back to Annex-B access units.

#include <rtc/result.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace rtc::h264 {

inline constexpr std::uint8_t kStapA = 24;
inline constexpr std::uint8_t kFuA = 28;

// The NAL units of an Annex-B byte stream, without their start codes (three or four bytes) and
// without the zero bytes that belong to the next start code. Bytes before the first start code
// are not a NAL unit and are skipped.
std::vector<std::span<const std::uint8_t>> split_annex_b(std::span<const std::uint8_t> stream);

// A duration as an exact fraction of a second, so that 1/60 s adds up without rounding.
struct Duration {
  std::int64_t num = 0;
  std::int64_t den = 1;

  template <class Rep, class Period>
  static Duration from(std::chrono::duration<Rep, Period> d) {
    return {static_cast<std::int64_t>(d.count()) * Period::num, Period::den};
  }
};

struct PayloaderConfig {
  std::uint32_t ssrc = 0;
  std::uint8_t payload_type = 102;
  std::uint16_t first_sequence_number = 0;
  std::uint32_t first_timestamp = 0;
  std::uint32_t clock_rate = 90000;
  // Largest RTP packet produced, header included.
  std::size_t mtu = 1200;
  // Room kept free in every packet for header extensions added on the way out.
  std::size_t extension_reserve = 8;
};

class Payloader {
 public:
  explicit Payloader(const PayloaderConfig& config);

  // Packets for one access unit, all with its timestamp and the marker on the last one; then the
  // timestamp advances by duration. The timestamp is the first one plus the exact elapsed time in
  // clock ticks, rounded down, so it never drifts. A stream without any NAL unit gives no packets
  // and still advances the clock; a non-positive duration, or one whose denominator is not
  // positive, fails without sending.
  Result<std::vector<std::vector<std::uint8_t>>> packetize(std::span<const std::uint8_t> access_unit,
                                                           Duration duration);
  // The same for an access unit taken at a time of its own, since_first after the stream's first:
  // its timestamp is the first one plus that time in clock ticks, rounded down, and the clock
  // stays there. A time that gives no tick past the previous access unit's takes the tick after
  // it, so that each access unit keeps a timestamp of its own. Fails on a negative time.
  Result<std::vector<std::vector<std::uint8_t>>> packetize_at(std::span<const std::uint8_t> access_unit,
                                                              std::chrono::nanoseconds since_first);

  std::uint16_t next_sequence_number() const { return seq_; }
  std::uint32_t next_timestamp() const;

 private:
  void emit(std::vector<std::vector<std::uint8_t>>& out, bool marker, std::size_t payload_size);
  // The packets of one access unit, all at the clock's present timestamp.
  std::vector<std::vector<std::uint8_t>> packets(std::span<const std::uint8_t> access_unit);
  std::uint64_t elapsed_ticks() const;

  PayloaderConfig config_;
  std::size_t max_payload_;
  std::uint16_t seq_;
  // Elapsed time as elapsed_num_ / elapsed_den_ seconds, kept reduced.
  std::int64_t elapsed_num_ = 0;
  std::int64_t elapsed_den_ = 1;
  // The elapsed ticks of the last access unit packetised, if any.
  std::optional<std::uint64_t> last_ticks_;
};

struct AccessUnit {
  std::uint32_t timestamp = 0;
  std::vector<std::uint8_t> data;  // Annex-B, four-byte start codes
  // False when a packet of this unit was lost or malformed: data then lacks at least one NAL unit.
  bool complete = true;
};

class Depacketizer {
 public:
  // Feeds one packet in arrival order. Returns the access units that this packet closes: the
  // previous one when the timestamp changed, and this one when the marker is set.
  std::vector<AccessUnit> push(std::uint16_t sequence_number, std::uint32_t timestamp, bool marker,
                               std::span<const std::uint8_t> payload);
  // Forgets any partial NAL unit and access unit (after the caller gave up on a gap). The last
  // sequence number stays, so the unit after the gap still counts as incomplete.
  void reset();

  std::uint64_t malformed_packets() const { return malformed_; }

 private:
  void append_nal(std::span<const std::uint8_t> nal);
  void drop_fragment();
  bool depacketize(std::span<const std::uint8_t> payload);
  void close(std::vector<AccessUnit>& out);

  std::optional<std::uint16_t> last_seq_;
  std::optional<std::uint32_t> timestamp_;
  AccessUnit current_;
  bool started_ = false;                       // whether current_ holds anything worth handing on
  std::optional<std::size_t> fragment_start_;  // where the FU-A NAL unit being reassembled begins

  std::uint64_t malformed_ = 0;
};

}  // namespace rtc::h264
