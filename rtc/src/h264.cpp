#include <rtc/h264.hpp>
#include <rtc/rtp.hpp>

#include "impl/bytes.hpp"

#include <cstdint>
#include <utility>

namespace rtc::h264 {

namespace {

constexpr std::uint8_t kNalTypeMask = 0x1f;
constexpr std::uint8_t kForbiddenAndNri = 0xe0;
constexpr std::uint8_t kFuStart = 0x80;
constexpr std::uint8_t kFuEnd = 0x40;
constexpr std::size_t kFuHeaderSize = 2;
constexpr std::uint8_t kStartCode[] = {0, 0, 0, 1};

__int128 gcd128(__int128 a, __int128 b) {
  while (b != 0) a = std::exchange(b, a % b);
  return a;
}

// Position of the next three-byte start code at or after from, or size when there is none.
std::size_t find_start_code(std::span<const std::uint8_t> s, std::size_t from) {
  std::size_t i = from;
  while (i + 2 < s.size()) {
    if (s[i + 2] > 1) {
      i += 3;  // no start code can cover position i + 2 if it is neither 0 nor 1
    } else if (s[i + 2] == 1 && s[i + 1] == 0 && s[i] == 0) {
      return i;
    } else {
      ++i;
    }
  }
  return s.size();
}

}  // namespace

std::vector<std::span<const std::uint8_t>> split_annex_b(std::span<const std::uint8_t> stream) {
  std::vector<std::span<const std::uint8_t>> nals;
  std::size_t code = find_start_code(stream, 0);
  while (code < stream.size()) {
    const std::size_t begin = code + 3;
    code = find_start_code(stream, begin);
    std::size_t end = code;
    while (end > begin && stream[end - 1] == 0) --end;  // zero_byte / trailing_zero_8bits
    if (end > begin) nals.push_back(stream.subspan(begin, end - begin));
  }
  return nals;
}

Payloader::Payloader(const PayloaderConfig& config)
    : config_(config),
      max_payload_(config.mtu > rtp::kFixedHeaderSize + config.extension_reserve + kFuHeaderSize + 1
                       ? config.mtu - rtp::kFixedHeaderSize - config.extension_reserve
                       : kFuHeaderSize + 1),
      seq_(config.first_sequence_number) {}

std::uint64_t Payloader::elapsed_ticks() const {
  // Whole seconds and the fraction apart, so no product overflows.
  const auto secs = static_cast<std::uint64_t>(elapsed_num_ / elapsed_den_);
  const auto frac = static_cast<unsigned __int128>(elapsed_num_ % elapsed_den_);
  return secs * config_.clock_rate +
         static_cast<std::uint64_t>(frac * config_.clock_rate / static_cast<std::uint64_t>(elapsed_den_));
}

// The sum wraps modulo 2^32 as RTP timestamps do.
std::uint32_t Payloader::next_timestamp() const {
  return static_cast<std::uint32_t>(config_.first_timestamp + elapsed_ticks());
}

void Payloader::emit(std::vector<std::vector<std::uint8_t>>& out, bool marker, std::size_t payload_size) {
  auto& packet = out.emplace_back(rtp::kFixedHeaderSize + payload_size);
  rtp::write_fixed_header(packet.data(), marker, config_.payload_type, seq_++, next_timestamp(), config_.ssrc);
}

Result<std::vector<std::vector<std::uint8_t>>> Payloader::packetize(std::span<const std::uint8_t> access_unit,
                                                                    Duration duration) {
  if (duration.den <= 0 || duration.num <= 0) return Error{"H.264: sample duration must be positive"};
  // Add duration to the elapsed time over a common denominator, reduced so it stays small.
  const __int128 common = __int128{elapsed_den_} / gcd128(elapsed_den_, duration.den) * duration.den;
  const __int128 sum = elapsed_num_ * (common / elapsed_den_) + duration.num * (common / duration.den);
  const __int128 r = gcd128(sum, common);
  if (common / r > INT64_MAX || sum / r > INT64_MAX) return Error{"H.264: elapsed time overflows"};
  auto out = packets(access_unit);
  last_ticks_ = elapsed_ticks();
  elapsed_num_ = static_cast<std::int64_t>(sum / r);
  elapsed_den_ = static_cast<std::int64_t>(common / r);
  return out;
}

Result<std::vector<std::vector<std::uint8_t>>> Payloader::packetize_at(std::span<const std::uint8_t> access_unit,
                                                                       std::chrono::nanoseconds since_first) {
  if (since_first.count() < 0) return Error{"H.264: sample time before the first"};
  auto ticks = static_cast<std::uint64_t>(static_cast<unsigned __int128>(since_first.count()) * config_.clock_rate /
                                          1'000'000'000u);
  if (last_ticks_ && ticks <= *last_ticks_) ticks = *last_ticks_ + 1;
  const auto r = gcd128(static_cast<__int128>(ticks), config_.clock_rate);
  elapsed_num_ = static_cast<std::int64_t>(ticks / static_cast<std::uint64_t>(r));
  elapsed_den_ = static_cast<std::int64_t>(config_.clock_rate / r);
  last_ticks_ = ticks;
  return packets(access_unit);
}

std::vector<std::vector<std::uint8_t>> Payloader::packets(std::span<const std::uint8_t> access_unit) {
  std::vector<std::vector<std::uint8_t>> out;
  const auto nals = split_annex_b(access_unit);
  for (std::size_t i = 0; i < nals.size();) {
    const auto nal = nals[i];
    if (nal.size() > max_payload_) {
      // FU-A: fragments of nearly equal size, the first ones one byte longer where needed.
      const auto body = nal.subspan(1);
      const std::size_t room = max_payload_ - kFuHeaderSize;
      const std::size_t count = (body.size() + room - 1) / room;
      const std::size_t base = body.size() / count, longer = body.size() % count;
      std::size_t pos = 0;
      for (std::size_t k = 0; k < count; ++k) {
        const std::size_t len = base + (k < longer ? 1 : 0);
        emit(out, false, kFuHeaderSize + len);
        auto* p = out.back().data() + rtp::kFixedHeaderSize;
        p[0] = static_cast<std::uint8_t>((nal[0] & kForbiddenAndNri) | kFuA);
        p[1] = static_cast<std::uint8_t>((nal[0] & kNalTypeMask) | (k == 0 ? kFuStart : 0) |
                                         (k + 1 == count ? kFuEnd : 0));
        std::copy_n(body.data() + pos, len, p + kFuHeaderSize);
        pos += len;
      }
      ++i;
      continue;
    }
    // STAP-A for a run of NAL units that fit one packet together (SPS and PPS before an IDR).
    std::size_t j = i, size = 1;
    while (j < nals.size() && size + 2 + nals[j].size() <= max_payload_) size += 2 + nals[j++].size();
    if (j - i >= 2) {
      emit(out, false, size);
      auto* p = out.back().data() + rtp::kFixedHeaderSize;
      std::uint8_t header = kStapA;
      std::size_t pos = 1;
      for (std::size_t k = i; k < j; ++k) {
        header = static_cast<std::uint8_t>(header | (nals[k][0] & 0x80));  // F is the OR
        if ((nals[k][0] & 0x60) > (header & 0x60))                         // NRI is the maximum
          header = static_cast<std::uint8_t>((header & ~0x60) | (nals[k][0] & 0x60));
        impl::store_be16(p + pos, static_cast<std::uint16_t>(nals[k].size()));
        std::copy(nals[k].begin(), nals[k].end(), p + pos + 2);
        pos += 2 + nals[k].size();
      }
      p[0] = header;
      i = j;
    } else {
      emit(out, false, nal.size());
      std::copy(nal.begin(), nal.end(), out.back().data() + rtp::kFixedHeaderSize);
      ++i;
    }
  }
  if (!out.empty()) out.back()[1] |= 0x80;
  return out;
}

void Depacketizer::reset() {
  current_ = AccessUnit{};
  started_ = false;
  timestamp_.reset();
  fragment_start_.reset();
}

void Depacketizer::append_nal(std::span<const std::uint8_t> nal) {
  current_.data.insert(current_.data.end(), std::begin(kStartCode), std::end(kStartCode));
  current_.data.insert(current_.data.end(), nal.begin(), nal.end());
}

void Depacketizer::drop_fragment() {
  if (!fragment_start_) return;
  current_.data.resize(*fragment_start_);
  current_.complete = false;
  fragment_start_.reset();
}

void Depacketizer::close(std::vector<AccessUnit>& out) {
  drop_fragment();  // the unit ends inside a fragmented NAL unit: that NAL unit is lost
  const std::size_t size = current_.data.size();
  if (started_) out.push_back(std::move(current_));
  current_ = AccessUnit{};
  // Units of a stream are alike in size: one allocation up front instead of a growing series.
  current_.data.reserve(size);
  started_ = false;
}

bool Depacketizer::depacketize(std::span<const std::uint8_t> payload) {
  if (payload.empty()) return false;
  const std::uint8_t type = payload[0] & kNalTypeMask;
  if (type >= 1 && type <= 23) {
    drop_fragment();
    append_nal(payload);
    return true;
  }
  if (type == kStapA) {
    // Check every length before taking any NAL unit, so a bad packet adds nothing.
    std::size_t pos = 1, count = 0;
    while (pos < payload.size()) {
      if (payload.size() - pos < 2) return false;
      const std::size_t len = impl::load_be16(&payload[pos]);
      if (len == 0 || payload.size() - pos - 2 < len) return false;
      pos += 2 + len;
      ++count;
    }
    if (count == 0) return false;
    drop_fragment();
    for (pos = 1; pos < payload.size(); pos += 2 + impl::load_be16(&payload[pos]))
      append_nal(payload.subspan(pos + 2, impl::load_be16(&payload[pos])));
    return true;
  }
  if (type == kFuA) {
    if (payload.size() <= kFuHeaderSize) return false;
    const std::uint8_t fu = payload[1];
    const bool start = fu & kFuStart, end = fu & kFuEnd;
    if (start && end) return false;
    // Fragments are reassembled in place at the end of the unit; a lost one cuts them off again.
    if (start) {
      drop_fragment();
      fragment_start_ = current_.data.size();
      const std::uint8_t header = static_cast<std::uint8_t>((payload[0] & kForbiddenAndNri) | (fu & kNalTypeMask));
      append_nal({&header, 1});
    } else if (!fragment_start_) {
      current_.complete = false;  // the start of this NAL unit was lost
      return true;
    } else if ((current_.data[*fragment_start_ + sizeof kStartCode] & kNalTypeMask) != (fu & kNalTypeMask)) {
      return false;
    }
    current_.data.insert(current_.data.end(), payload.begin() + kFuHeaderSize, payload.end());
    if (end) fragment_start_.reset();
    return true;
  }
  return false;  // 0, STAP-B, MTAPs, FU-B and the reserved types do not occur in mode 1
}

std::vector<AccessUnit> Depacketizer::push(std::uint16_t seq, std::uint32_t timestamp, bool marker,
                                           std::span<const std::uint8_t> payload) {
  std::vector<AccessUnit> out;
  if (last_seq_ && !rtp::seq_newer(seq, *last_seq_)) return out;  // duplicate or late: already passed
  const bool gap = last_seq_ && seq != static_cast<std::uint16_t>(*last_seq_ + 1);
  last_seq_ = seq;
  if (gap) {
    // The lost packets may have ended the open unit or begun the next one: both are suspect.
    drop_fragment();
    if (started_) current_.complete = false;
  }
  if (started_ && timestamp_ && *timestamp_ != timestamp) close(out);
  if (gap) {
    current_.complete = false;
    started_ = true;
  }
  timestamp_ = timestamp;
  current_.timestamp = timestamp;
  if (!depacketize(payload)) {
    ++malformed_;
    drop_fragment();
    current_.complete = false;
  }
  started_ = true;
  if (marker) close(out);
  return out;
}

}  // namespace rtc::h264
