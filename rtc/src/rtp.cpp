#include <rtc/rtp.hpp>

#include "impl/bytes.hpp"

#include <algorithm>

namespace rtc::rtp {

using impl::load_be16;
using impl::load_be32;

namespace {

constexpr std::uint16_t kTwoByteProfileMask = 0xfff0;
constexpr std::uint16_t kTwoByteProfile = 0x1000;

Error error(const char* what) { return Error{std::string("RTP: ") + what}; }

}  // namespace

Result<Packet> Packet::parse(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kFixedHeaderSize) return error("shorter than the fixed header");
  if ((bytes[0] >> 6) != 2) return error("version is not 2");
  Packet p;
  p.bytes_ = bytes;
  std::size_t offset = kFixedHeaderSize + 4 * std::size_t{bytes[0] & 0x0fu};
  if (offset > bytes.size()) return error("CSRC list runs past the end");
  if (bytes[0] & 0x10) {
    if (bytes.size() - offset < 4) return error("extension header runs past the end");
    const std::uint16_t profile = load_be16(&bytes[offset]);
    const std::size_t length = 4 * std::size_t{load_be16(&bytes[offset + 2])};
    offset += 4;
    if (bytes.size() - offset < length) return error("extension runs past the end");
    p.extension_profile_ = profile;
    p.extension_data_ = bytes.subspan(offset, length);
    offset += length;
  }
  std::size_t end = bytes.size();
  if (bytes[0] & 0x20) {
    if (end == offset) return error("padding flag without padding");
    const std::size_t padding = bytes[end - 1];
    if (padding == 0 || padding > end - offset) return error("padding length out of range");
    p.padding_ = padding;
    end -= padding;
  }
  p.header_size_ = offset;
  p.payload_ = bytes.subspan(offset, end - offset);
  return p;
}

std::uint16_t Packet::sequence_number() const { return load_be16(&bytes_[2]); }
std::uint32_t Packet::timestamp() const { return load_be32(&bytes_[4]); }
std::uint32_t Packet::ssrc() const { return load_be32(&bytes_[8]); }
std::uint32_t Packet::csrc(std::size_t i) const { return load_be32(&bytes_[kFixedHeaderSize + 4 * i]); }

std::optional<std::span<const std::uint8_t>> Packet::extension(std::uint8_t id) const {
  if (!extension_profile_ || id == 0) return std::nullopt;
  const auto data = extension_data_;
  const bool one_byte = *extension_profile_ == kOneByteExtensionProfile;
  const bool two_byte = (*extension_profile_ & kTwoByteProfileMask) == kTwoByteProfile;
  if (!one_byte && !two_byte) return std::nullopt;
  std::size_t i = 0;
  while (i < data.size()) {
    if (data[i] == 0) {  // padding between elements
      ++i;
      continue;
    }
    std::uint8_t element_id;
    std::size_t length;
    if (one_byte) {
      element_id = data[i] >> 4;
      length = (data[i] & 0x0fu) + 1u;
      if (element_id == 15) return std::nullopt;  // reserved: stop reading the block
      i += 1;
    } else {
      if (data.size() - i < 2) return std::nullopt;
      element_id = data[i];
      length = data[i + 1];
      i += 2;
    }
    if (data.size() - i < length) return std::nullopt;
    if (element_id == id) return data.subspan(i, length);
    i += length;
  }
  return std::nullopt;
}

void write_fixed_header(std::uint8_t* out, bool marker, std::uint8_t payload_type, std::uint16_t seq,
                        std::uint32_t timestamp, std::uint32_t ssrc) {
  out[0] = 0x80;
  out[1] = static_cast<std::uint8_t>((marker ? 0x80 : 0) | (payload_type & 0x7f));
  impl::store_be16(out + 2, seq);
  impl::store_be32(out + 4, timestamp);
  impl::store_be32(out + 8, ssrc);
}

Result<std::vector<std::uint8_t>> build(const Header& h, std::span<const std::uint8_t> payload,
                                        std::uint8_t padding) {
  if (h.csrcs.size() > 15) return error("more than 15 CSRCs");
  if (h.payload_type > 127) return error("payload type above 127");
  const bool one_byte = std::all_of(h.extensions.begin(), h.extensions.end(), [](const auto& e) {
    return e.id >= 1 && e.id <= 14 && !e.data.empty() && e.data.size() <= 16;
  });
  std::vector<std::uint8_t> block;
  for (const auto& e : h.extensions) {
    if (e.id == 0) return error("extension id 0");
    if (e.data.size() > 255) return error("extension element above 255 bytes");
    if (one_byte) {
      block.push_back(static_cast<std::uint8_t>((e.id << 4) | (e.data.size() - 1)));
    } else {
      block.push_back(e.id);
      block.push_back(static_cast<std::uint8_t>(e.data.size()));
    }
    block.insert(block.end(), e.data.begin(), e.data.end());
  }
  while (block.size() % 4) block.push_back(0);
  if (block.size() / 4 > 0xffff) return error("extension block too long");

  std::vector<std::uint8_t> out(kFixedHeaderSize);
  write_fixed_header(out.data(), h.marker, h.payload_type, h.sequence_number, h.timestamp, h.ssrc);
  out[0] |= static_cast<std::uint8_t>(h.csrcs.size());
  for (auto c : h.csrcs) impl::put_be32(out, c);
  if (!h.extensions.empty()) {
    out[0] |= 0x10;
    impl::put_be16(out, one_byte ? kOneByteExtensionProfile : kTwoByteProfile);
    impl::put_be16(out, static_cast<std::uint16_t>(block.size() / 4));
    out.insert(out.end(), block.begin(), block.end());
  }
  out.insert(out.end(), payload.begin(), payload.end());
  if (padding) {
    out[0] |= 0x20;
    out.insert(out.end(), padding - 1u, 0);
    out.push_back(padding);
  }
  return out;
}

}  // namespace rtc::rtp
