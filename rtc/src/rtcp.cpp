/*
 * Turns a compound RTCP datagram into typed packets and back. parse() walks the datagram packet by
 * packet, checks the header and padding, and hands the body to parse_one(), which chooses a parser
 * by packet type; the parsers read through a forward-only Reader. In the other direction append()
 * visits a packet with Appender, which opens a header through begin(), writes the body and lets
 * finish() pad it and fill in the length. Packets of an unhandled type or format are kept as raw
 * bytes and written back unchanged. A failed append() restores the output's former size.
 */
#include <rtc/rtcp.hpp>
#include <rtc/rtp.hpp>

#include "impl/bytes.hpp"

#include <algorithm>

namespace rtc::rtcp {

namespace {

using namespace rtc::impl;

// Feedback packets carry a format in the five header bits where reports carry a count, so these
// values reach the parsers through parse_one()'s count argument. NACK and PLI can both be 1
// because the packet type tells them apart.
constexpr std::uint8_t kNackFormat = 1;
constexpr std::uint8_t kTransportCcFormat = 15;
constexpr std::uint8_t kPliFormat = 1;
constexpr std::uint8_t kFirFormat = 4;
// An SSRC, one byte of fraction lost, three of cumulative loss and four 32-bit words: 4 + 1 + 3 +
// 16.
constexpr std::size_t kReportBlockSize = 24;
constexpr std::uint8_t kCnameItem = 1;
// The header's count field has five bits.
constexpr std::size_t kMaxCount = 31;
// The low 13 bits of a run-length chunk. A longer run is split: 10000 equal statuses become chunks
// of 8191 and 1809.
constexpr std::size_t kMaxRunLength = 0x1fff;

Error error(const std::string& what) { return Error{"RTCP: " + what}; }

// Sequential reads over one packet body; every read is preceded by a length check.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> data) : data_(data) {}
  // The subtraction cannot wrap while pos_ stays within data_, which holds as long as each read or
  // skip is covered by a has() before it.
  bool has(std::size_t n) const { return data_.size() - pos_ >= n; }
  std::size_t remaining() const { return data_.size() - pos_; }
  // The callers check has() first.
  std::uint8_t u8() { return data_[pos_++]; }
  std::uint16_t u16() {
    auto v = load_be16(&data_[pos_]);
    pos_ += 2;
    return v;
  }
  std::uint32_t u24() {
    auto v = load_be24(&data_[pos_]);
    pos_ += 3;
    return v;
  }
  std::uint32_t u32() {
    auto v = load_be32(&data_[pos_]);
    pos_ += 4;
    return v;
  }
  std::uint64_t u64() {
    auto v = load_be64(&data_[pos_]);
    pos_ += 8;
    return v;
  }
  // Returns a view into the packet, not a copy; the SDES and BYE parsers copy the text out at
  // once.
  std::span<const std::uint8_t> take(std::size_t n) {
    auto s = data_.subspan(pos_, n);
    pos_ += n;
    return s;
  }
  void skip(std::size_t n) { pos_ += n; }
  std::size_t position() const { return pos_; }

 private:
  std::span<const std::uint8_t> data_;
  std::size_t pos_ = 0;
};

// A set bit 23 marks a negative value: 0xffffff becomes 16777215 - 16777216 = -1, and 0x800000
// becomes -8388608.
std::int32_t sign_extend24(std::uint32_t v) {
  return (v & 0x800000u) ? static_cast<std::int32_t>(v) - 0x1000000 : static_cast<std::int32_t>(v);
}

// One length check covers all the blocks, so the reads in the loop need none. Bytes after the last
// block stay unread, and the report cases in parse_one() ignore them.
Result<std::vector<ReportBlock>> parse_report_blocks(Reader& r, std::size_t count) {
  if (!r.has(count * kReportBlockSize)) return error("report blocks run past the packet");
  std::vector<ReportBlock> blocks(count);
  for (auto& b : blocks) {
    b.ssrc = r.u32();
    b.fraction_lost = r.u8();
    b.cumulative_lost = sign_extend24(r.u24());
    b.extended_highest_seq = r.u32();
    b.jitter = r.u32();
    b.last_sr = r.u32();
    b.delay_since_last_sr = r.u32();
  }
  return blocks;
}

// Reads count chunks, each an SSRC and a list of items ended by a null type byte. Only the CNAME
// is kept; if a chunk repeats it, the last one wins.
Result<Packet> parse_sdes(Reader& r, std::size_t count) {
  Sdes sdes;
  for (std::size_t i = 0; i < count; ++i) {
    if (!r.has(4)) return error("SDES chunk runs past the packet");
    // Taken before the SSRC is read, since the padding is worked out from the length of the whole
    // chunk.
    const std::size_t chunk_start = r.position();
    SdesChunk chunk{r.u32(), {}};
    for (;;) {
      if (!r.has(1)) return error("SDES item list not terminated");
      const std::uint8_t type = r.u8();
      // The terminator has no length byte, so it must be recognised before a length is read.
      if (type == 0) break;
      if (!r.has(1)) return error("SDES item length missing");
      const std::size_t length = r.u8();
      if (!r.has(length)) return error("SDES item runs past the packet");
      // Items of other types are taken too, which moves the reader on to the next item.
      auto text = r.take(length);
      if (type == kCnameItem) chunk.cname.assign(text.begin(), text.end());
    }
    // Chunks end on a 32-bit boundary: the terminating null is followed by up to three more.
    const std::size_t used = r.position() - chunk_start;
    // A six-byte CNAME uses 4 + 2 + 6 + 1 = 13 bytes and needs 3 more; a five-byte one uses 12 and
    // needs none. The outer remainder turns a result of 4 into 0.
    const std::size_t pad = (4 - used % 4) % 4;
    if (!r.has(pad)) return error("SDES chunk padding runs past the packet");
    r.skip(pad);
    sdes.chunks.push_back(std::move(chunk));
  }
  return sdes;
}

Result<Packet> parse_bye(Reader& r, std::size_t count) {
  Bye bye;
  if (!r.has(4 * count)) return error("BYE source list runs past the packet");
  for (std::size_t i = 0; i < count; ++i) bye.ssrcs.push_back(r.u32());
  // The reason is optional. If anything follows the sources, its first byte is the text length;
  // bytes after the text are not looked at.
  if (r.remaining() > 0) {
    const std::size_t length = r.u8();
    if (!r.has(length)) return error("BYE reason runs past the packet");
    auto text = r.take(length);
    bye.reason.assign(text.begin(), text.end());
  }
  return bye;
}

// Two-bit symbols can also hold 3, which has no PacketStatus; refusing it here keeps the cast
// within the known values.
Result<PacketStatus> status_from(unsigned symbol) {
  if (symbol > 2) return error("reserved transport feedback status");
  return static_cast<PacketStatus>(symbol);
}

// Works in two passes, because the deltas come after all the status chunks and their sizes depend
// on the statuses. The caller has already read both SSRCs, so the reader stands at the base
// sequence number.
Result<Packet> parse_transport_feedback(Reader& r, std::uint32_t sender, std::uint32_t media) {
  if (!r.has(8)) return error("transport feedback header runs past the packet");
  TransportFeedback fb{sender, media, r.u16(), 0, 0, {}};
  const std::size_t status_count = r.u16();
  fb.reference_time = sign_extend24(r.u24());
  fb.feedback_count = r.u8();
  fb.packets.reserve(status_count);
  // Every round consumes two bytes, so even a chunk with a run length of zero cannot keep the loop
  // going past the end of the packet.
  while (fb.packets.size() < status_count) {
    if (!r.has(2)) return error("transport feedback chunks run past the packet");
    const std::uint16_t chunk = r.u16();
    const std::size_t left = status_count - fb.packets.size();
    // Top bit clear means a run-length chunk: two bits of status, then 13 bits of length. 0x2005
    // is status 1 for five packets.
    if ((chunk & 0x8000) == 0) {
      auto status = status_from((chunk >> 13) & 3u);
      if (!status) return status.error();
      // The run may claim more packets than are left; the surplus is cut so that the list ends at
      // exactly status_count.
      const std::size_t run = std::min<std::size_t>(chunk & kMaxRunLength, left);
      fb.packets.insert(fb.packets.end(), run, ReceivedPacket{*status, 0});
    } else if ((chunk & 0x4000) == 0) {
      // One-bit vector: 14 packets, the first in bit 13. The values can only be 0 or 1, so no
      // check for the reserved symbol is needed. Slots beyond status_count are skipped.
      for (int bit = 13; bit >= 0 && fb.packets.size() < status_count; --bit)
        fb.packets.push_back({static_cast<PacketStatus>((chunk >> bit) & 1u), 0});
    } else {
      // Two-bit vector: seven packets, the first in bits 13 and 12. 0xe000 starts with status 2,
      // followed by six of status 0.
      for (int shift = 12; shift >= 0 && fb.packets.size() < status_count; shift -= 2) {
        auto status = status_from((chunk >> shift) & 3u);
        if (!status) return status.error();
        fb.packets.push_back({*status, 0});
      }
    }
  }
  // Deltas are stored in packet order, one byte for a small one and two for a large one. Packets
  // not received have no bytes here and keep delta 0.
  for (auto& p : fb.packets) {
    if (p.status == PacketStatus::small_delta) {
      if (!r.has(1)) return error("transport feedback deltas run past the packet");
      p.delta = r.u8();
    } else if (p.status == PacketStatus::large_delta) {
      if (!r.has(2)) return error("transport feedback deltas run past the packet");
      // The cast through a signed 16-bit type makes 0xffff a delta of -1.
      p.delta = static_cast<std::int16_t>(r.u16());
    }
  }
  return fb;
}

// Other formats are kept with their header and padding, since append() later writes the bytes out
// as a complete packet.
Result<Packet> parse_rtpfb(Reader& r, std::uint8_t format, std::span<const std::uint8_t> whole) {
  if (format != kNackFormat && format != kTransportCcFormat)
    return Unknown{kTransportFeedbackType, format, {whole.begin(), whole.end()}};
  if (!r.has(8)) return error("feedback header runs past the packet");
  const std::uint32_t sender = r.u32();
  const std::uint32_t media = r.u32();
  if (format == kTransportCcFormat) return parse_transport_feedback(r, sender, media);
  // With this ruled out, the loop below consumes the body to its last byte.
  if (r.remaining() % 4) return error("NACK entries not a multiple of four bytes");
  Nack nack{sender, media, {}};
  while (r.has(4)) nack.pairs.push_back({r.u16(), r.u16()});
  return nack;
}

Result<Packet> parse_psfb(Reader& r, std::uint8_t format, std::span<const std::uint8_t> whole) {
  if (format != kPliFormat && format != kFirFormat)
    return Unknown{kPayloadFeedbackType, format, {whole.begin(), whole.end()}};
  if (!r.has(8)) return error("feedback header runs past the packet");
  const std::uint32_t sender = r.u32();
  const std::uint32_t media = r.u32();
  if (format == kPliFormat) return Pli{sender, media};
  if (r.remaining() % 8) return error("FIR entries not a multiple of eight bytes");
  // The media SSRC from the header is dropped: each FIR entry names its own target, and Appender
  // writes zero in that field.
  Fir fir{sender, {}};
  while (r.has(8)) {
    FirEntry e{r.u32(), r.u8()};
    // Three reserved bytes complete the eight that has(8) covered.
    r.skip(3);
    fir.entries.push_back(e);
  }
  return fir;
}

// count is the low five bits of the first byte: a number of blocks, chunks or sources for some
// types and the feedback format for others. body excludes header and padding; whole includes both.
Result<Packet> parse_one(std::uint8_t type, std::uint8_t count, std::span<const std::uint8_t> body,
                         std::span<const std::uint8_t> whole) {
  Reader r(body);
  switch (type) {
    case kSenderReportType: {
      if (!r.has(24)) return error("sender report shorter than its sender info");
      // Braced initialisers are evaluated from left to right, so the reads happen in wire order.
      // The same reads as ordinary function arguments would have no such guarantee.
      SenderReport sr{r.u32(), r.u64(), r.u32(), r.u32(), r.u32(), {}};
      auto blocks = parse_report_blocks(r, count);
      if (!blocks) return blocks.error();
      sr.reports = std::move(*blocks);
      return sr;
    }
    case kReceiverReportType: {
      if (!r.has(4)) return error("receiver report shorter than its SSRC");
      ReceiverReport rr{r.u32(), {}};
      auto blocks = parse_report_blocks(r, count);
      if (!blocks) return blocks.error();
      rr.reports = std::move(*blocks);
      return rr;
    }
    case kSdesType: return parse_sdes(r, count);
    case kByeType: return parse_bye(r, count);
    case kTransportFeedbackType: return parse_rtpfb(r, count, whole);
    case kPayloadFeedbackType: return parse_psfb(r, count, whole);
    default: return Unknown{type, count, {whole.begin(), whole.end()}};
  }
}

// Writes a common header whose length is filled in by finish().
std::size_t begin(std::vector<std::uint8_t>& out, std::size_t count, std::uint8_t type) {
  // out may already hold earlier packets, so the header is remembered by its offset, which stays
  // valid when the vector reallocates.
  const std::size_t start = out.size();
  // The count shares this byte with the version and the padding flag, two blocks giving 0x82.
  // Anything above 31 would spill into those bits, hence check_count() before the list packets
  // call this.
  out.push_back(static_cast<std::uint8_t>(0x80 | count));
  out.push_back(type);
  out.push_back(0);
  out.push_back(0);
  return start;
}

// Lengths are in 32-bit words minus one: a 28-byte packet stores 28 / 4 - 1 = 6. Padding comes
// first because the length has to include it.
void finish(std::vector<std::uint8_t>& out, std::size_t start) {
  while ((out.size() - start) % 4) out.push_back(0);
  store_be16(&out[start + 2], static_cast<std::uint16_t>((out.size() - start) / 4 - 1));
}

Result<void> check_count(std::size_t n, const char* what) {
  if (n > kMaxCount) return error(std::string("more than 31 ") + what);
  return {};
}

// Can fail after the header and some blocks are written; append() then cuts the output back.
Result<void> put_reports(std::vector<std::uint8_t>& out, const std::vector<ReportBlock>& reports) {
  for (const auto& b : reports) {
    // Without this check the mask below would silently drop the high bits of a value that does not
    // fit.
    if (b.cumulative_lost < -0x800000 || b.cumulative_lost > 0x7fffff) return error("cumulative lost outside 24 bits");
    put_be32(out, b.ssrc);
    put_u8(out, b.fraction_lost);
    put_be24(out, static_cast<std::uint32_t>(b.cumulative_lost) & 0xffffffu);
    put_be32(out, b.extended_highest_seq);
    put_be32(out, b.jitter);
    put_be32(out, b.last_sr);
    put_be32(out, b.delay_since_last_sr);
  }
  return {};
}

// Status chunks: a run of seven or more equal statuses is one run-length chunk; otherwise a
// one-bit vector (14 statuses) when the next ones are all "not received" or "small delta",
// else a two-bit vector (7 statuses). Vector slots past the end stay "not received".
void put_status_chunks(std::vector<std::uint8_t>& out, const std::vector<ReceivedPacket>& packets) {
  const std::size_t n = packets.size();
  auto symbol = [&](std::size_t i) { return static_cast<unsigned>(packets[i].status); };
  std::size_t i = 0;
  while (i < n) {
    std::size_t run = 1;
    while (i + run < n && run < kMaxRunLength && symbol(i + run) == symbol(i)) ++run;
    // Seven is what a two-bit vector holds, so from there on a run-length chunk covers at least as
    // many packets as that vector. Ten of status 1 become 0x200a.
    if (run >= 7) {
      put_be16(out, static_cast<std::uint16_t>((symbol(i) << 13) | run));
      i += run;
      continue;
    }
    const std::size_t span14 = std::min<std::size_t>(14, n - i);
    bool one_bit = true;
    // A single large delta among the next 14 forces the two-bit form. Statuses 1, 0, 1, 2 at the
    // end of the list give 0xc000 + 0x1000 + 0x0100 + 0x0080 = 0xd180.
    for (std::size_t k = 0; k < span14; ++k) one_bit = one_bit && symbol(i + k) <= 1;
    std::uint16_t chunk = 0x8000;
    if (one_bit) {
      for (std::size_t k = 0; k < span14; ++k) chunk |= static_cast<std::uint16_t>(symbol(i + k) << (13 - k));
      i += span14;
    } else {
      chunk |= 0x4000;
      const std::size_t span7 = std::min<std::size_t>(7, n - i);
      for (std::size_t k = 0; k < span7; ++k) chunk |= static_cast<std::uint16_t>(symbol(i + k) << (12 - 2 * k));
      i += span7;
    }
    put_be16(out, chunk);
  }
}

// All values are checked before the first byte is written, so the narrowing casts lose nothing and
// no status can spill into a neighbour's bits in a chunk.
Result<void> put_transport_feedback(std::vector<std::uint8_t>& out, const TransportFeedback& fb) {
  if (fb.packets.size() > 0xffff) return error("more than 65535 transport feedback statuses");
  if (fb.reference_time < -0x800000 || fb.reference_time > 0x7fffff) return error("reference time outside 24 bits");
  for (const auto& p : fb.packets) {
    if (p.status == PacketStatus::small_delta && (p.delta < 0 || p.delta > 255))
      return error("small delta outside 0..255");
    if (p.status == PacketStatus::large_delta && (p.delta < -32768 || p.delta > 32767))
      return error("large delta outside 16 bits");
    if (static_cast<unsigned>(p.status) > 2) return error("reserved transport feedback status");
  }
  const std::size_t start = begin(out, kTransportCcFormat, kTransportFeedbackType);
  put_be32(out, fb.sender_ssrc);
  put_be32(out, fb.media_ssrc);
  put_be16(out, fb.base_sequence);
  put_be16(out, static_cast<std::uint16_t>(fb.packets.size()));
  put_be24(out, static_cast<std::uint32_t>(fb.reference_time) & 0xffffffu);
  put_u8(out, fb.feedback_count);
  put_status_chunks(out, fb.packets);
  // The same order as the status chunks, because a reader matches deltas to packets by position
  // alone.
  for (const auto& p : fb.packets) {
    if (p.status == PacketStatus::small_delta) put_u8(out, static_cast<std::uint8_t>(p.delta));
    if (p.status == PacketStatus::large_delta) put_be16(out, static_cast<std::uint16_t>(p.delta));
  }
  finish(out, start);
  return {};
}

// The visitor behind append(), with one overload per packet kind. An overload may return an error
// with a half-written packet in out, so it should be run through append(), which removes the
// remains.
struct Appender {
  std::vector<std::uint8_t>& out;

  Result<void> operator()(const SenderReport& sr) {
    if (auto c = check_count(sr.reports.size(), "report blocks"); !c) return c;
    const std::size_t start = begin(out, sr.reports.size(), kSenderReportType);
    put_be32(out, sr.sender_ssrc);
    put_be64(out, sr.ntp_time);
    put_be32(out, sr.rtp_time);
    put_be32(out, sr.packet_count);
    put_be32(out, sr.octet_count);
    if (auto r = put_reports(out, sr.reports); !r) return r;
    finish(out, start);
    return {};
  }
  Result<void> operator()(const ReceiverReport& rr) {
    if (auto c = check_count(rr.reports.size(), "report blocks"); !c) return c;
    const std::size_t start = begin(out, rr.reports.size(), kReceiverReportType);
    put_be32(out, rr.sender_ssrc);
    if (auto r = put_reports(out, rr.reports); !r) return r;
    finish(out, start);
    return {};
  }
  Result<void> operator()(const Sdes& sdes) {
    if (auto c = check_count(sdes.chunks.size(), "SDES chunks"); !c) return c;
    const std::size_t start = begin(out, sdes.chunks.size(), kSdesType);
    for (const auto& chunk : sdes.chunks) {
      if (chunk.cname.size() > 255) return error("CNAME above 255 bytes");
      put_be32(out, chunk.ssrc);
      // An empty CNAME is written as no item at all, leaving an eight-byte chunk of SSRC and
      // nulls.
      if (!chunk.cname.empty()) {
        put_u8(out, kCnameItem);
        put_u8(out, static_cast<std::uint8_t>(chunk.cname.size()));
        out.insert(out.end(), chunk.cname.begin(), chunk.cname.end());
      }
      // At least one null is needed even when the text ends on a boundary: 4 + 2 + 6 = 12 bytes
      // are followed by four. Measuring from the packet start works because the header and every
      // earlier chunk are whole words.
      do put_u8(out, 0);  // the terminating null item, then up to the next 32-bit boundary
      while ((out.size() - start) % 4);
    }
    finish(out, start);
    return {};
  }
  Result<void> operator()(const Bye& bye) {
    if (auto c = check_count(bye.ssrcs.size(), "BYE sources"); !c) return c;
    if (bye.reason.size() > 255) return error("BYE reason above 255 bytes");
    const std::size_t start = begin(out, bye.ssrcs.size(), kByeType);
    for (auto s : bye.ssrcs) put_be32(out, s);
    // No length byte is written for an empty reason; parse_bye() reads its absence as empty too.
    if (!bye.reason.empty()) {
      put_u8(out, static_cast<std::uint8_t>(bye.reason.size()));
      out.insert(out.end(), bye.reason.begin(), bye.reason.end());
    }
    finish(out, start);
    return {};
  }
  Result<void> operator()(const Nack& nack) {
    const std::size_t start = begin(out, kNackFormat, kTransportFeedbackType);
    put_be32(out, nack.sender_ssrc);
    put_be32(out, nack.media_ssrc);
    for (const auto& p : nack.pairs) {
      put_be16(out, p.packet_id);
      put_be16(out, p.lost_bitmask);
    }
    // NACK entries are not limited by the count field but by the 16-bit length, which finish()
    // would cut short. Three leading words leave room for 65533 pairs.
    if ((out.size() - start) / 4 - 1 > 0xffff) return error("NACK too long");
    finish(out, start);
    return {};
  }
  Result<void> operator()(const Pli& pli) {
    const std::size_t start = begin(out, kPliFormat, kPayloadFeedbackType);
    put_be32(out, pli.sender_ssrc);
    put_be32(out, pli.media_ssrc);
    finish(out, start);
    return {};
  }
  Result<void> operator()(const Fir& fir) {
    const std::size_t start = begin(out, kFirFormat, kPayloadFeedbackType);
    put_be32(out, fir.sender_ssrc);
    put_be32(out, 0);
    for (const auto& e : fir.entries) {
      put_be32(out, e.ssrc);
      put_u8(out, e.sequence_number);
      put_be24(out, 0);
    }
    // The same limit with two words per entry allows 32766 entries.
    if ((out.size() - start) / 4 - 1 > 0xffff) return error("FIR too long");
    finish(out, start);
    return {};
  }
  Result<void> operator()(const TransportFeedback& fb) { return put_transport_feedback(out, fb); }
  Result<void> operator()(const Unknown& u) {
    // Kept packets are passed on as they came; only their frame is checked again.
    if (u.bytes.size() < 4 || u.bytes.size() % 4 || (u.bytes[0] >> 6) != 2 ||
        (std::size_t{load_be16(&u.bytes[2])} + 1) * 4 != u.bytes.size())
      return error("kept packet is not a whole RTCP packet");
    out.insert(out.end(), u.bytes.begin(), u.bytes.end());
    return {};
  }
};

}  // namespace

// Tells RTCP from RTP on a shared port by the second byte. In RTP that byte holds marker and
// payload type, so only payload types 64 to 95 with the marker set would fall in this range.
bool is_rtcp(std::span<const std::uint8_t> datagram) {
  return datagram.size() >= 4 && (datagram[0] >> 6) == 2 && datagram[1] >= 192 && datagram[1] <= 223;
}

// Bit 0 of the mask stands for packet_id + 1. The cast wraps at 16 bits, so id 65535 with mask
// 0x0001 gives 65535 and 0.
std::vector<std::uint16_t> Nack::sequence_numbers() const {
  std::vector<std::uint16_t> seqs;
  for (const auto& p : pairs) {
    seqs.push_back(p.packet_id);
    for (unsigned bit = 0; bit < 16; ++bit)
      if (p.lost_bitmask & (1u << bit)) seqs.push_back(static_cast<std::uint16_t>(p.packet_id + bit + 1));
  }
  return seqs;
}

// Packs the numbers greedily, comparing each with the last pair only, so ascending input gives the
// fewest pairs. 100, 101, 105, 117 become 100 with mask 0x0011 and 117 with mask 0, as 117 is 17
// away. A number that lies before the last id starts a new pair.
Nack Nack::from_sequence_numbers(std::uint32_t sender_ssrc, std::uint32_t media_ssrc,
                                 std::span<const std::uint16_t> seqs) {
  Nack nack{sender_ssrc, media_ssrc, {}};
  for (auto seq : seqs) {
    if (!nack.pairs.empty()) {
      auto& last = nack.pairs.back();
      const auto d = rtp::seq_delta(seq, last.packet_id);
      if (d == 0) continue;
      if (d >= 1 && d <= 16) {
        last.lost_bitmask = static_cast<std::uint16_t>(last.lost_bitmask | (1u << (d - 1)));
        continue;
      }
    }
    nack.pairs.push_back({seq, 0});
  }
  return nack;
}

// All or nothing: one bad packet fails the whole datagram, and the packets read before it are
// dropped.
Result<std::vector<Packet>> parse(std::span<const std::uint8_t> datagram) {
  std::vector<Packet> packets;
  std::size_t pos = 0;
  while (pos < datagram.size()) {
    const auto rest = datagram.subspan(pos);
    if (rest.size() < 4) return error("truncated header");
    if ((rest[0] >> 6) != 2) return error("version is not 2");
    // The stored length is words minus one, so the result is at least 4 and pos moves on in every
    // round.
    const std::size_t length = (std::size_t{load_be16(&rest[2])} + 1) * 4;
    if (length > rest.size()) return error("packet runs past the datagram");
    const auto whole = rest.first(length);
    auto body = whole.subspan(4);
    if (rest[0] & 0x20) {
      if (length != rest.size()) return error("padding in a packet that is not the last");
      // The last byte counts the padding, itself included. It may fill the whole body, but zero is
      // refused because the count byte is itself padding.
      const std::size_t pad = body.empty() ? 0 : body.back();
      if (pad == 0 || pad > body.size()) return error("padding length out of range");
      body = body.first(body.size() - pad);
    }
    auto packet = parse_one(rest[1], rest[0] & 0x1f, body, whole);
    if (!packet) return packet.error();
    packets.push_back(std::move(*packet));
    pos += length;
  }
  if (packets.empty()) return error("empty datagram");
  return packets;
}

// Adds the packet behind whatever out holds. On failure the size is put back, so earlier packets
// stay intact and the caller may go on using out.
Result<void> append(std::vector<std::uint8_t>& out, const Packet& packet) {
  const std::size_t before = out.size();
  auto r = std::visit(Appender{out}, packet);
  if (!r) out.resize(before);
  return r;
}

// Stops at the first packet that cannot be written and returns only the error. An empty list gives
// an empty buffer, which parse() would refuse.
Result<std::vector<std::uint8_t>> build(std::span<const Packet> packets) {
  std::vector<std::uint8_t> out;
  for (const auto& p : packets)
    if (auto r = append(out, p); !r) return r.error();
  return out;
}

}  // namespace rtc::rtcp
