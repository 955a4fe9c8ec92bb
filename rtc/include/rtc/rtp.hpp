#pragma once
// RTP packets (RFC 3550): a checked read-only view over received bytes, a builder for sending, and
// wrap-aware arithmetic on 16-bit sequence numbers. Header extensions follow RFC 8285 (one-byte
// form with profile 0xBEDE, as transport-wide congestion control uses, and the two-byte form).

#include <rtc/result.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace rtc::rtp {

inline constexpr std::size_t kFixedHeaderSize = 12;
inline constexpr std::uint16_t kOneByteExtensionProfile = 0xBEDE;

// a is newer than b when it lies less than half the sequence space ahead of b.
constexpr bool seq_newer(std::uint16_t a, std::uint16_t b) {
  return a != b && static_cast<std::uint16_t>(a - b) < 0x8000;
}
// Signed distance from b to a, in [-32768, 32767].
constexpr std::int32_t seq_delta(std::uint16_t a, std::uint16_t b) {
  const auto d = static_cast<std::uint16_t>(a - b);
  return d < 0x8000 ? std::int32_t{d} : std::int32_t{d} - 0x10000;
}

// Extends 16-bit sequence numbers to a monotone 64-bit count, taking each new number as the one
// nearest to the highest seen so far (so reordering across a wrap lands on the right cycle).
class SeqUnwrapper {
 public:
  std::int64_t unwrap(std::uint16_t seq) {
    if (!last_) {
      last_ = seq;
      return *last_;
    }
    const std::int64_t value = *last_ + seq_delta(seq, static_cast<std::uint16_t>(*last_));
    if (value > *last_) last_ = value;
    return value;
  }

 private:
  std::optional<std::int64_t> last_;
};

// A received RTP packet. The view borrows the bytes it was parsed from.
class Packet {
 public:
  // Checks version 2, the CSRC list, the extension block and the padding against the length.
  static Result<Packet> parse(std::span<const std::uint8_t> bytes);

  bool marker() const { return (bytes_[1] & 0x80) != 0; }
  std::uint8_t payload_type() const { return bytes_[1] & 0x7f; }
  std::uint16_t sequence_number() const;
  std::uint32_t timestamp() const;
  std::uint32_t ssrc() const;
  std::size_t csrc_count() const { return bytes_[0] & 0x0f; }
  std::uint32_t csrc(std::size_t i) const;  // i < csrc_count()

  bool has_extension() const { return extension_profile_.has_value(); }
  std::optional<std::uint16_t> extension_profile() const { return extension_profile_; }
  std::span<const std::uint8_t> extension_data() const { return extension_data_; }
  // The element with this id in a one-byte or two-byte extension block, if present.
  std::optional<std::span<const std::uint8_t>> extension(std::uint8_t id) const;

  std::span<const std::uint8_t> payload() const { return payload_; }
  std::size_t padding_size() const { return padding_; }
  std::size_t header_size() const { return header_size_; }
  std::span<const std::uint8_t> bytes() const { return bytes_; }

 private:
  std::span<const std::uint8_t> bytes_;
  std::optional<std::uint16_t> extension_profile_;
  std::span<const std::uint8_t> extension_data_;
  std::span<const std::uint8_t> payload_;
  std::size_t padding_ = 0;
  std::size_t header_size_ = 0;
};

struct HeaderExtension {
  std::uint8_t id = 0;  // 1..14 in the one-byte form, 1..255 in the two-byte form
  std::vector<std::uint8_t> data;
};

// What to write into a packet being built.
struct Header {
  bool marker = false;
  std::uint8_t payload_type = 0;
  std::uint16_t sequence_number = 0;
  std::uint32_t timestamp = 0;
  std::uint32_t ssrc = 0;
  std::vector<std::uint32_t> csrcs;
  // Written in the one-byte form when every id is 1..14 and every element 1..16 bytes long,
  // otherwise in the two-byte form.
  std::vector<HeaderExtension> extensions;
};

// Fails when the header cannot be encoded (more than 15 CSRCs, payload type above 127, an
// extension id 0 or 15 in the one-byte form, an element above 255 bytes, padding above 255).
Result<std::vector<std::uint8_t>> build(const Header& header, std::span<const std::uint8_t> payload,
                                        std::uint8_t padding = 0);

// Writes the fixed 12-byte header (no CSRC, no extension) into out; the fast path of payloaders.
void write_fixed_header(std::uint8_t* out, bool marker, std::uint8_t payload_type, std::uint16_t seq,
                        std::uint32_t timestamp, std::uint32_t ssrc);

}  // namespace rtc::rtp
