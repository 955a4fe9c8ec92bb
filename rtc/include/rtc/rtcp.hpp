#pragma once
// RTCP packets (RFC 3550, 4585, 5104 and the transport-wide congestion control feedback draft):
// parsing a compound datagram into typed packets and building them back. Every read is checked
// against the length first; a malformed packet fails the whole datagram.

#include <rtc/result.hpp>

#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace rtc::rtcp {

inline constexpr std::uint8_t kSenderReportType = 200;
inline constexpr std::uint8_t kReceiverReportType = 201;
inline constexpr std::uint8_t kSdesType = 202;
inline constexpr std::uint8_t kByeType = 203;
inline constexpr std::uint8_t kTransportFeedbackType = 205;  // RTPFB
inline constexpr std::uint8_t kPayloadFeedbackType = 206;    // PSFB

// Whether a datagram on a muxed RTP/RTCP port is RTCP (RFC 5761: packet types 192..223).
bool is_rtcp(std::span<const std::uint8_t> datagram);

struct ReportBlock {
  std::uint32_t ssrc = 0;
  std::uint8_t fraction_lost = 0;    // lost share since the last report, in 1/256
  std::int32_t cumulative_lost = 0;  // 24-bit signed on the wire
  std::uint32_t extended_highest_seq = 0;
  std::uint32_t jitter = 0;               // in timestamp units
  std::uint32_t last_sr = 0;              // middle 32 bits of the last SR's NTP time
  std::uint32_t delay_since_last_sr = 0;  // in 1/65536 s
  friend bool operator==(const ReportBlock&, const ReportBlock&) = default;
};

struct SenderReport {
  std::uint32_t sender_ssrc = 0;
  std::uint64_t ntp_time = 0;  // 32.32 fixed point seconds since 1900
  std::uint32_t rtp_time = 0;
  std::uint32_t packet_count = 0;
  std::uint32_t octet_count = 0;
  std::vector<ReportBlock> reports;  // at most 31
  friend bool operator==(const SenderReport&, const SenderReport&) = default;
};

struct ReceiverReport {
  std::uint32_t sender_ssrc = 0;
  std::vector<ReportBlock> reports;  // at most 31
  friend bool operator==(const ReceiverReport&, const ReceiverReport&) = default;
};

// Source description: only CNAME is kept; other items are skipped when parsing.
struct SdesChunk {
  std::uint32_t ssrc = 0;
  std::string cname;
  friend bool operator==(const SdesChunk&, const SdesChunk&) = default;
};
struct Sdes {
  std::vector<SdesChunk> chunks;  // at most 31
  friend bool operator==(const Sdes&, const Sdes&) = default;
};

struct Bye {
  std::vector<std::uint32_t> ssrcs;  // at most 31
  std::string reason;                // at most 255 bytes
  friend bool operator==(const Bye&, const Bye&) = default;
};

// Generic NACK (RTPFB 1): each pair names packet id and a bitmask of the 16 following ones.
struct NackPair {
  std::uint16_t packet_id = 0;
  std::uint16_t lost_bitmask = 0;
  friend bool operator==(const NackPair&, const NackPair&) = default;
};
struct Nack {
  std::uint32_t sender_ssrc = 0;
  std::uint32_t media_ssrc = 0;
  std::vector<NackPair> pairs;
  // Every sequence number the pairs name, in order.
  std::vector<std::uint16_t> sequence_numbers() const;
  // Packs sequence numbers (ascending in wrap-aware order) into as few pairs as possible.
  static Nack from_sequence_numbers(std::uint32_t sender_ssrc, std::uint32_t media_ssrc,
                                    std::span<const std::uint16_t> seqs);
  friend bool operator==(const Nack&, const Nack&) = default;
};

// Picture loss indication (PSFB 1).
struct Pli {
  std::uint32_t sender_ssrc = 0;
  std::uint32_t media_ssrc = 0;
  friend bool operator==(const Pli&, const Pli&) = default;
};

// Full intra request (PSFB 4): the media SSRC field is 0, the targets are in the entries.
struct FirEntry {
  std::uint32_t ssrc = 0;
  std::uint8_t sequence_number = 0;
  friend bool operator==(const FirEntry&, const FirEntry&) = default;
};
struct Fir {
  std::uint32_t sender_ssrc = 0;
  std::vector<FirEntry> entries;
  friend bool operator==(const Fir&, const Fir&) = default;
};

// Transport-wide congestion control feedback (RTPFB 15).
enum class PacketStatus : std::uint8_t { not_received = 0, small_delta = 1, large_delta = 2 };
struct ReceivedPacket {
  PacketStatus status = PacketStatus::not_received;
  std::int32_t delta = 0;  // in 250 µs ticks since the previous received packet (or the reference)
  friend bool operator==(const ReceivedPacket&, const ReceivedPacket&) = default;
};
struct TransportFeedback {
  std::uint32_t sender_ssrc = 0;
  std::uint32_t media_ssrc = 0;
  std::uint16_t base_sequence = 0;
  std::int32_t reference_time = 0;  // 24-bit signed, in 64 ms
  std::uint8_t feedback_count = 0;
  std::vector<ReceivedPacket> packets;  // one per sequence number from base_sequence on
  friend bool operator==(const TransportFeedback&, const TransportFeedback&) = default;
};

// Any other packet type or feedback format, kept whole (header included) so it can be passed on.
struct Unknown {
  std::uint8_t packet_type = 0;
  std::uint8_t count = 0;  // the five-bit field: report count or feedback format
  std::vector<std::uint8_t> bytes;
  friend bool operator==(const Unknown&, const Unknown&) = default;
};

using Packet = std::variant<SenderReport, ReceiverReport, Sdes, Bye, Nack, Pli, Fir, TransportFeedback, Unknown>;

// Splits a compound datagram into its packets. Fails on any packet that does not fit its length
// field, a version other than 2, padding anywhere but the last packet, or a bad body.
Result<std::vector<Packet>> parse(std::span<const std::uint8_t> datagram);

// Appends one packet; fails when a field does not fit its wire width (counts above 31, a
// transport feedback delta outside its status, more than 65535 statuses, ...).
Result<void> append(std::vector<std::uint8_t>& out, const Packet& packet);

// One compound datagram of all packets, in order.
Result<std::vector<std::uint8_t>> build(std::span<const Packet> packets);

}  // namespace rtc::rtcp
