/*
 * Converts DCEP messages to and from their big-endian wire bytes. Parsing picks the message by its
 * first byte and, for an open, checks the fixed header and then the announced text lengths before
 * it copies text; a failure returns an Error, with no partial message. Building lays the fields
 * out at the offsets that parsing reads. No state is kept between calls.
 */
#include "impl/dcep.hpp"

#include <fmt/format.h>

namespace rtc::impl::dcep {

namespace {

// DATA_CHANNEL_OPEN: type, channel type, priority(2), reliability(4), label length(2), protocol length(2).
constexpr std::size_t kOpenHeader = 12;

// Does no bounds check, so the caller must have verified the size; bytes 01 02 give 0x0102 = 258.
std::uint16_t read16(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint16_t>(b[at] << 8 | b[at + 1]);
}
std::uint32_t read32(std::span<const std::uint8_t> b, std::size_t at) {
  return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}
void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

}  // namespace

Result<Message> parse(std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return Error{"DCEP message is empty"};
  switch (bytes[0]) {
    // Only the type byte counts here; an ack with extra bytes is still accepted.
    case kMessageAck: return Message{Ack{}};
    case kMessageOpen: {
      if (bytes.size() < kOpenHeader)
        return Error{fmt::format("DCEP open of {} bytes is shorter than its header", bytes.size())};
      Open open;
      open.channel_type = bytes[1];
      open.priority = read16(bytes, 2);
      open.reliability = read32(bytes, 4);
      std::size_t label_length = read16(bytes, 8);
      std::size_t protocol_length = read16(bytes, 10);
      // A label of 5 and a protocol of 3 need 12 + 5 + 3 = 20 bytes. Both lengths come from 16
      // bits, so the sum cannot overflow.
      if (bytes.size() < kOpenHeader + label_length + protocol_length)
        return Error{fmt::format("DCEP open of {} bytes announces label {} and protocol {} bytes", bytes.size(),
                                 label_length, protocol_length)};
      auto text = bytes.subspan(kOpenHeader);
      // Copied by length, so zero bytes inside the text survive.
      open.label.assign(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(label_length));
      text = text.subspan(label_length);
      open.protocol.assign(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(protocol_length));
      return Message{std::move(open)};
    }
    default: return Error{fmt::format("unknown DCEP message type {}", bytes[0])};
  }
}

std::vector<std::uint8_t> build(const Open& open) {
  std::vector<std::uint8_t> out;
  out.reserve(kOpenHeader + open.label.size() + open.protocol.size());
  out.push_back(kMessageOpen);
  out.push_back(open.channel_type);
  put16(out, open.priority);
  // High half first, to match read32: 0x00010002 goes out as 00 01 00 02.
  put16(out, static_cast<std::uint16_t>(open.reliability >> 16));
  put16(out, static_cast<std::uint16_t>(open.reliability));
  put16(out, static_cast<std::uint16_t>(open.label.size()));
  put16(out, static_cast<std::uint16_t>(open.protocol.size()));
  out.insert(out.end(), open.label.begin(), open.label.end());
  out.insert(out.end(), open.protocol.begin(), open.protocol.end());
  return out;
}

std::vector<std::uint8_t> build(const Ack&) { return {kMessageAck}; }

}  // namespace rtc::impl::dcep
