/*
 * Reads and writes RTP packets. Packet::parse() checks the whole layout once and stores views of
 * the extension block and payload, so the caller's buffer must outlive the Packet and the
 * accessors can read fields without further checks. Extension elements are validated only when
 * walk_extensions() visits them, on behalf of extension() and set_extension(). build() assembles a
 * new packet from a Header, while set_extension() edits finished bytes in place.
 */
#include <rtc/rtp.hpp>

#include "impl/bytes.hpp"

#include <algorithm>

namespace rtc::rtp {

using impl::load_be16;
using impl::load_be32;

namespace {

// The low four bits of the two-byte profile are free, so 0x1000 to 0x100f are all accepted.
constexpr std::uint16_t kTwoByteProfileMask = 0xfff0;
constexpr std::uint16_t kTwoByteProfile = 0x1000;

Error error(const char* what) { return Error{std::string("RTP: ") + what}; }

// Visits the elements of an extension block in order until visit returns true. Returns the offset
// just past the last element read, or none when an element runs past the block.
template <class Visit>
std::optional<std::size_t> walk_extensions(std::span<const std::uint8_t> data, bool one_byte, Visit visit) {
  // end trails behind i: it marks the last element only, so zero padding after it is not counted.
  // A block without elements returns 0.
  std::size_t i = 0, end = 0;
  while (i < data.size()) {
    if (data[i] == 0) {  // padding between elements
      ++i;
      continue;
    }
    std::uint8_t id;
    std::size_t length;
    if (one_byte) {
      id = data[i] >> 4;
      // The one-byte form stores the length minus one, so 0x32 is id 3 with three bytes. The
      // two-byte form stores it directly and allows zero.
      length = (data[i] & 0x0fu) + 1u;
      if (id == 15) return end;  // reserved: the rest of the block is not read
      i += 1;
    } else {
      if (data.size() - i < 2) return std::nullopt;
      id = data[i];
      length = data[i + 1];
      i += 2;
    }
    if (data.size() - i < length) return std::nullopt;
    end = i + length;
    if (visit(id, data.subspan(i, length))) return end;
    i = end;
  }
  return end;
}

}  // namespace

// Checks each part before stepping over it: CSRC list, extension block, then padding from the far
// end.
Result<Packet> Packet::parse(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kFixedHeaderSize) return error("shorter than the fixed header");
  if ((bytes[0] >> 6) != 2) return error("version is not 2");
  Packet p;
  p.bytes_ = bytes;
  // The low four bits count the CSRCs; two of them put the offset at 12 + 8 = 20.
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
    // Padding may use up everything after the header, leaving an empty payload, but may not reach
    // into the header.
    if (padding == 0 || padding > end - offset) return error("padding length out of range");
    p.padding_ = padding;
    end -= padding;
  }
  p.header_size_ = offset;
  p.payload_ = bytes.subspan(offset, end - offset);
  return p;
}

// The fixed offsets rely on parse() having made sure of the 12 header bytes.
std::uint16_t Packet::sequence_number() const { return load_be16(&bytes_[2]); }
std::uint32_t Packet::timestamp() const { return load_be32(&bytes_[4]); }
std::uint32_t Packet::ssrc() const { return load_be32(&bytes_[8]); }
// i must be below csrc_count(), as parse() checked only that many words.
std::uint32_t Packet::csrc(std::size_t i) const { return load_be32(&bytes_[kFixedHeaderSize + 4 * i]); }

std::optional<std::span<const std::uint8_t>> Packet::extension(std::uint8_t id) const {
  if (!extension_profile_ || id == 0) return std::nullopt;
  const bool one_byte = *extension_profile_ == kOneByteExtensionProfile;
  if (!one_byte && (*extension_profile_ & kTwoByteProfileMask) != kTwoByteProfile) return std::nullopt;
  std::optional<std::span<const std::uint8_t>> found;
  // The walk's own result is not used: an element found before a malformed one is still returned,
  // and a block broken earlier gives none.
  walk_extensions(extension_data_, one_byte, [&](std::uint8_t element_id, std::span<const std::uint8_t> data) {
    if (element_id == id) found = data;
    return found.has_value();
  });
  return found;
}

// Replaces an element of equal length in place, or else rebuilds the extension block with the new
// element at its end. All errors are returned before packet is changed.
Result<void> set_extension(std::vector<std::uint8_t>& packet, std::uint8_t id, std::span<const std::uint8_t> data) {
  if (id < 1 || id > 14) return error("one-byte extension id outside 1..14");
  if (data.empty() || data.size() > 16) return error("one-byte extension element outside 1..16 bytes");
  auto parsed = Packet::parse(packet);
  if (!parsed) return parsed.error();
  if (parsed->has_extension() && parsed->extension_profile() != kOneByteExtensionProfile)
    return error("extension block is not in the one-byte form");
  if (auto existing = parsed->extension(id)) {
    if (existing->size() != data.size()) return error("extension element of another length");
    // The found view points into packet, so the pointer difference is the element's offset.
    std::copy(data.begin(), data.end(), packet.begin() + (existing->data() - packet.data()));
    return {};
  }
  const std::size_t block_start = kFixedHeaderSize + 4 * parsed->csrc_count();  // the 0xBEDE word
  // Elements go after the last one, over the block's zero padding; the block grows by whole words.
  std::vector<std::uint8_t> elements;
  if (parsed->has_extension()) {
    auto old = parsed->extension_data();
    const auto used = walk_extensions(old, true, [](std::uint8_t, std::span<const std::uint8_t>) { return false; });
    if (!used) return error("extension element runs past the block");
    elements.assign(old.begin(), old.begin() + static_cast<std::ptrdiff_t>(*used));
  }
  // Id 3 with three bytes gives 0x32 and the data, exactly one word.
  elements.push_back(static_cast<std::uint8_t>((id << 4) | (data.size() - 1)));
  elements.insert(elements.end(), data.begin(), data.end());
  while (elements.size() % 4) elements.push_back(0);
  if (elements.size() / 4 > 0xffff) return error("extension block too long");

  // Worked out before the erase, because the views in parsed point into packet and no longer hold
  // once its bytes move.
  const std::size_t old_end = parsed->has_extension() ? block_start + 4 + parsed->extension_data().size() : block_start;
  std::vector<std::uint8_t> block(4);
  impl::store_be16(block.data(), kOneByteExtensionProfile);
  impl::store_be16(block.data() + 2, static_cast<std::uint16_t>(elements.size() / 4));
  block.insert(block.end(), elements.begin(), elements.end());
  packet.erase(packet.begin() + static_cast<std::ptrdiff_t>(block_start),
               packet.begin() + static_cast<std::ptrdiff_t>(old_end));
  packet.insert(packet.begin() + static_cast<std::ptrdiff_t>(block_start), block.begin(), block.end());
  packet[0] |= 0x10;
  return {};
}

// out must have room for 12 bytes. The whole first byte is overwritten, so the CSRC count and the
// extension and padding flags have to be added afterwards, as build() does.
void write_fixed_header(std::uint8_t* out, bool marker, std::uint8_t payload_type, std::uint16_t seq,
                        std::uint32_t timestamp, std::uint32_t ssrc) {
  out[0] = 0x80;
  out[1] = static_cast<std::uint8_t>((marker ? 0x80 : 0) | (payload_type & 0x7f));
  impl::store_be16(out + 2, seq);
  impl::store_be32(out + 4, timestamp);
  impl::store_be32(out + 8, ssrc);
}

Result<std::vector<std::uint8_t>> build(const Header& h, std::span<const std::uint8_t> payload, std::uint8_t padding) {
  if (h.csrcs.size() > 15) return error("more than 15 CSRCs");
  if (h.payload_type > 127) return error("payload type above 127");
  // One element that does not fit the one-byte form moves all of them to the two-byte form, since
  // the profile applies to the whole block.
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
    // The count byte is part of the padding: 4 gives three zeros and a 4, and 1 gives the count
    // alone.
    out.insert(out.end(), padding - 1u, 0);
    out.push_back(padding);
  }
  return out;
}

}  // namespace rtc::rtp
