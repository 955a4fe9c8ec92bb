#pragma once
// The data channel establishment protocol (RFC 8832): DATA_CHANNEL_OPEN and DATA_CHANNEL_ACK on
// the channel's own stream with PPID 50, and the payload protocol ids of channel messages.

#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "rtc/result.hpp"

namespace rtc::impl::dcep {

constexpr std::uint32_t kPpidControl = 50;
constexpr std::uint32_t kPpidString = 51;
constexpr std::uint32_t kPpidBinary = 53;
constexpr std::uint32_t kPpidStringEmpty = 56;
constexpr std::uint32_t kPpidBinaryEmpty = 57;

constexpr std::uint8_t kMessageAck = 0x02;
constexpr std::uint8_t kMessageOpen = 0x03;

constexpr std::uint8_t kChannelReliable = 0x00;  // ordered and reliable, what we open

struct Open {
  std::uint8_t channel_type = kChannelReliable;
  std::uint16_t priority = 0;
  std::uint32_t reliability = 0;
  std::string label;
  std::string protocol;
};

struct Ack {};

using Message = std::variant<Open, Ack>;

// Checks every length before it reads; trailing bytes after the protocol are ignored.
Result<Message> parse(std::span<const std::uint8_t> bytes);
std::vector<std::uint8_t> build(const Open& open);
std::vector<std::uint8_t> build(const Ack&);

}  // namespace rtc::impl::dcep
