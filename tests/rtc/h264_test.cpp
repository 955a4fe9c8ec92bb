/*
 * Sends H.264 access units through the payloader and the depacketizer and compares what comes out
 * with what went in. Helpers build NAL units from seeded random bytes, join them with start codes
 * and push packets in a given order. The loss tests share a fixture with two packetized units,
 * from which each test removes packets or repeats them. Further tests feed hand-made payloads
 * straight to the depacketizer, follow the 90 kHz timestamps over many samples and check how a
 * byte stream is split into NAL units.
 */
#include <rtc/h264.hpp>
#include <rtc/rtp.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using Packets = std::vector<Bytes>;

// A NAL unit with this header byte and random body; the body has no zero bytes, so it never
// contains a start code and ends on a non-zero byte as real NAL units do.
Bytes nal(std::uint8_t header, std::size_t size, std::uint32_t seed) {
  // A fixed seed gives the same body on each run, and different seeds let a swapped or misplaced
  // unit show up. size must be at least 1, since the header is written to n[0].
  std::mt19937 rng(seed);
  Bytes n(size);
  n[0] = header;
  for (std::size_t i = 1; i < size; ++i) n[i] = static_cast<std::uint8_t>(1 + rng() % 255);
  return n;
}

struct Nal {
  Bytes bytes;
  bool short_start_code = false;
};

// With normalised set, each unit gets the four-byte start code, the form the depacketizer returns.
// Otherwise units marked short get only three bytes, which makes input for the payloader.
Bytes annex_b(const std::vector<Nal>& nals, bool normalised) {
  Bytes out;
  for (const auto& n : nals) {
    if (normalised || !n.short_start_code) out.push_back(0);
    out.insert(out.end(), {0, 0, 1});
    out.insert(out.end(), n.bytes.begin(), n.bytes.end());
  }
  return out;
}

rtc::h264::PayloaderConfig config() {
  rtc::h264::PayloaderConfig c;
  c.ssrc = 0x1234;
  c.first_sequence_number = 65500;  // wraps within the big units
  c.first_timestamp = 4000;
  return c;
}

// 1/60 s is 1500 ticks of the 90 kHz clock.
constexpr auto k60fps = rtc::h264::Duration{1, 60};

// One push can return two units: a new timestamp closes the old unit, and a marker on the same
// packet closes the new one too. The depacketizer belongs to the caller, who can read its counters
// afterwards.
std::vector<rtc::h264::AccessUnit> depacketize(rtc::h264::Depacketizer& d, const Packets& packets) {
  std::vector<rtc::h264::AccessUnit> out;
  for (const auto& bytes : packets) {
    auto p = rtc::rtp::Packet::parse(bytes);
    EXPECT_TRUE(p);
    for (auto& au : d.push(p->sequence_number(), p->timestamp(), p->marker(), p->payload()))
      out.push_back(std::move(au));
  }
  return out;
}

TEST(H264, AccessUnitsSurvivePayloaderAndDepacketiserByteForByte) {
  // 1180 bytes of payload; with the 12-byte RTP header a packet has at most 1192, the limit
  // checked below.
  const std::size_t max_payload = 1200 - 12 - 8;
  struct Case {
    std::string name;
    std::vector<Nal> nals;
    std::uint8_t first_payload_type;  // NAL type field of the first packet's payload header
  };
  const std::vector<Case> cases = {
      {"SPS PPS IDR", {{nal(0x67, 20, 1)}, {nal(0x68, 4, 2)}, {nal(0x65, 5000, 3)}}, rtc::h264::kStapA},
      {"200 KB IDR", {{nal(0x67, 20, 1)}, {nal(0x68, 4, 2)}, {nal(0x65, 200000, 4)}}, rtc::h264::kStapA},
      {"tiny NAL units",
       {{nal(0x06, 1, 5)}, {nal(0x41, 2, 6)}, {nal(0x41, 30, 7)}, {nal(0x01, 3, 8)}},
       rtc::h264::kStapA},
      {"three-byte start codes",
       {{nal(0x67, 20, 1), true}, {nal(0x68, 4, 2), true}, {nal(0x65, 3000, 9), false}},
       rtc::h264::kStapA},
      {"one NAL unit exactly a packet", {{nal(0x41, max_payload, 10)}}, 1},
      {"one NAL unit a byte over a packet", {{nal(0x41, max_payload + 1, 11)}}, rtc::h264::kFuA},
      {"single small slice", {{nal(0x41, 1, 12)}}, 1},
      {"too many small units for one STAP-A",
       {{nal(0x41, 700, 13)}, {nal(0x41, 700, 14)}, {nal(0x41, 300, 15)}, {nal(0x41, 300, 16)}},
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    rtc::h264::Payloader payloader(config());
    rtc::h264::Depacketizer depacketizer;
    const Bytes input = annex_b(c.nals, false);
    auto packets = payloader.packetize(input, k60fps);
    ASSERT_TRUE(packets);
    ASSERT_FALSE(packets->empty());
    // Wraps to 0 after 36 packets just as the RTP field does, which the 200 KB unit reaches: it
    // needs well over 100 packets.
    std::uint16_t seq = 65500;
    for (std::size_t i = 0; i < packets->size(); ++i) {
      auto p = rtc::rtp::Packet::parse((*packets)[i]);
      ASSERT_TRUE(p);
      EXPECT_LE((*packets)[i].size(), 1200u - 8u);
      EXPECT_EQ(p->sequence_number(), seq++);
      EXPECT_EQ(p->timestamp(), 4000u);
      EXPECT_EQ(p->ssrc(), 0x1234u);
      EXPECT_EQ(p->payload_type(), 102);
      EXPECT_EQ(p->marker(), i + 1 == packets->size());
    }
    // Byte 12 is the first one after the fixed RTP header, and its low five bits are the type. A
    // lone 0x41 slice gives 1. Two 700-byte units do not fit together into 1180 bytes, so the last
    // case also starts with a single unit.
    EXPECT_EQ((*packets)[0][12] & 0x1f, c.first_payload_type);
    auto units = depacketize(depacketizer, *packets);
    ASSERT_EQ(units.size(), 1u);
    EXPECT_TRUE(units[0].complete);
    EXPECT_EQ(units[0].timestamp, 4000u);
    // Compared in normalised form because the length of the original start codes is not carried
    // over RTP.
    EXPECT_EQ(units[0].data, annex_b(c.nals, true));
    EXPECT_EQ(depacketizer.malformed_packets(), 0u);
  }
}

// Unit 1: a 300-byte slice, a 5000-byte slice in FU-A, a 300-byte slice. Unit 2: one small slice.
class H264Loss : public ::testing::Test {
 protected:
  void SetUp() override {
    rtc::h264::Payloader payloader(config());
    first_ = {{nal(0x41, 300, 1)}, {nal(0x41, 5000, 2)}, {nal(0x41, 300, 3)}};
    second_ = {{nal(0x41, 50, 4)}};
    // One payloader makes both units, so sequence numbers run on from the first to the second and
    // the timestamp moves from 4000 to 5500.
    packets_ = *payloader.packetize(annex_b(first_, false), k60fps);
    auto more = *payloader.packetize(annex_b(second_, false), k60fps);
    // Index of the second unit's first packet; the packet before it carries the marker of the
    // first unit.
    second_start_ = packets_.size();
    packets_.insert(packets_.end(), more.begin(), more.end());
  }
  std::vector<Nal> first_, second_;
  Packets packets_;
  std::size_t second_start_ = 0;
};

// Losing the first, a middle and the last fragment must have the same effect: the big slice
// disappears whole, its neighbours stay, and the unit is still delivered but marked incomplete.
TEST_F(H264Loss, ALostFragmentDropsOnlyItsNalUnit) {
  // Packets: 0 single, 1..5 FU-A fragments, 6 single (marker), then the second unit.
  for (std::size_t lost : {std::size_t{1}, std::size_t{3}, std::size_t{5}}) {
    SCOPED_TRACE(lost);
    Packets received = packets_;
    received.erase(received.begin() + static_cast<std::ptrdiff_t>(lost));
    rtc::h264::Depacketizer d;
    auto units = depacketize(d, received);
    ASSERT_EQ(units.size(), 2u);
    EXPECT_FALSE(units[0].complete);
    EXPECT_EQ(units[0].data, annex_b({first_[0], first_[2]}, true));
    EXPECT_TRUE(units[1].complete);
    EXPECT_EQ(units[1].data, annex_b(second_, true));
  }
}

TEST_F(H264Loss, ALostMarkerPacketClosesTheUnitOnTheNextTimestamp) {
  Packets received = packets_;
  // This packet also held the third slice, so only the first two remain in the unit.
  received.erase(received.begin() + static_cast<std::ptrdiff_t>(second_start_ - 1));
  rtc::h264::Depacketizer d;
  auto units = depacketize(d, received);
  ASSERT_EQ(units.size(), 2u);
  EXPECT_FALSE(units[0].complete);
  EXPECT_EQ(units[0].data, annex_b({first_[0], first_[1]}, true));
  EXPECT_EQ(units[1].data, annex_b(second_, true));
}

TEST_F(H264Loss, DuplicatesAndLatePacketsAreIgnored) {
  Packets received = packets_;
  // After both inserts the order is 0 1 2 2 3 4 1 5 6 7. Both extra packets fall among the
  // fragments of the big slice, where appending either would spoil its bytes.
  received.insert(received.begin() + 3, packets_[2]);  // duplicate
  received.insert(received.begin() + 6, packets_[1]);  // late
  rtc::h264::Depacketizer d;
  auto units = depacketize(d, received);
  ASSERT_EQ(units.size(), 2u);
  EXPECT_TRUE(units[0].complete);
  EXPECT_EQ(units[0].data, annex_b(first_, true));
}

TEST(H264, MalformedPayloadsMarkTheUnitIncomplete) {
  const std::vector<Bytes> payloads = {
      {},                // empty
      {24, 0, 5, 0x41},  // STAP-A length past the end
      {24, 0, 0},        // STAP-A zero length
      {24},              // STAP-A without units
      {28, 0x85},        // FU-A without data
      {28, 0xc5, 1},     // FU-A start and end together
      {25, 1, 2},        // STAP-B
      {29, 0x85, 1},     // FU-B
      {0, 1},            // type 0
  };
  for (const auto& payload : payloads) {
    rtc::h264::Depacketizer d;
    // A good slice opens the unit, so the checks below can show that a bad payload neither removes
    // it nor adds bytes. The marker on the bad packet still closes the unit.
    EXPECT_TRUE(d.push(1, 10, false, Bytes{0x41, 7}).empty());
    auto units = d.push(2, 10, true, payload);
    ASSERT_EQ(units.size(), 1u);
    EXPECT_FALSE(units[0].complete);
    EXPECT_EQ(units[0].data, (Bytes{0, 0, 0, 1, 0x41, 7}));
    EXPECT_EQ(d.malformed_packets(), 1u);
  }
}

TEST(H264, ResetDropsThePartialUnitAndTheNextOneStaysSuspect) {
  rtc::h264::Depacketizer d;
  d.push(1, 10, false, Bytes{0x41, 1});
  // 0x7c has type 28, FU-A; 0x85 is the start bit with type 5. The slice is thus left open when
  // reset comes.
  d.push(2, 10, false, Bytes{0x7c, 0x85, 1, 2});
  d.reset();  // the caller gave up on packets 3 and 4
  // Packets 3 and 4 may have belonged to this unit, so it counts as incomplete although its own
  // slice is whole. The next packet follows without a gap and is complete again.
  auto units = d.push(5, 20, true, Bytes{0x41, 9});
  ASSERT_EQ(units.size(), 1u);
  EXPECT_FALSE(units[0].complete);
  EXPECT_EQ(units[0].timestamp, 20u);
  EXPECT_EQ(units[0].data, (Bytes{0, 0, 0, 1, 0x41, 9}));
  units = d.push(6, 30, true, Bytes{0x41, 8});
  ASSERT_EQ(units.size(), 1u);
  EXPECT_TRUE(units[0].complete);
}

TEST(H264, FragmentsOfDifferentNalTypesAreNotJoined) {
  rtc::h264::Depacketizer d;
  d.push(1, 10, false, Bytes{0x7c, 0x85, 1, 2});           // start of an IDR slice
  // The sequence numbers have no gap, so only the type tells the fragments apart: 5 in 0x85, and 1
  // in 0x41, which also has the end bit. The marker still yields a unit, with no data.
  auto units = d.push(2, 10, true, Bytes{0x7c, 0x41, 3});  // end of a non-IDR slice
  ASSERT_EQ(units.size(), 1u);
  EXPECT_FALSE(units[0].complete);
  EXPECT_TRUE(units[0].data.empty());
}

TEST(H264, TimestampsAdvanceWithoutDrift) {
  struct Case {
    std::string name;
    rtc::h264::Duration duration;
    std::uint32_t first;
    std::int64_t num, den;  // exact ticks per sample = num / den
  };
  const std::vector<Case> cases = {
      {"1/60 s", rtc::h264::Duration::from(std::chrono::duration<int, std::ratio<1, 60>>(1)), 0, 1500, 1},
      {"59.94 fps", {1001, 60000}, 0, 3003, 2},
      {"1/7 s", {1, 7}, 0, 90000, 7},
      {"wraps at 2^32", {1, 60}, 0xfffff000u, 1500, 1},
      {"33.333 ms in nanoseconds", rtc::h264::Duration::from(std::chrono::nanoseconds(33333333)), 5, 2999999970,
       1000000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto cfg = config();
    cfg.first_timestamp = c.first;
    rtc::h264::Payloader payloader(cfg);
    const Bytes au = annex_b({{nal(0x41, 10, 1)}}, false);
    for (std::int64_t k = 0; k < 10000; ++k) {
      // The expected value comes from the total elapsed time, rounded down once. At 1/7 s a sample
      // is 12857.14 ticks; rounding each step down would lose 1428 ticks by the last sample. The
      // cast wraps at 2^32 as the RTP field does.
      const auto want = static_cast<std::uint32_t>(c.first + static_cast<std::uint64_t>(k * c.num / c.den));
      auto packets = payloader.packetize(au, c.duration);
      ASSERT_TRUE(packets);
      ASSERT_EQ(rtc::rtp::Packet::parse(packets->front())->timestamp(), want) << "sample " << k;
    }
  }
}

// Pictures stamped with their capture times: a still screen's gap of seconds, a burst at 60 a
// second, a repeat of the same capture time and a time before the previous one each keep a
// timestamp of their own after the last, and a duration-paced picture goes on from there.
TEST(H264, CaptureTimesSetTheClockAndStayIncreasing) {
  using std::chrono::milliseconds;
  using std::chrono::nanoseconds;
  rtc::h264::Payloader payloader(config());  // first timestamp 4000
  const Bytes au = annex_b({{nal(0x41, 10, 1)}}, false);
  // The fallback 0 matches none of the wanted timestamps, so an empty result fails the comparison
  // as well.
  const auto stempel = [&](auto&& packets) {
    EXPECT_TRUE(packets);
    return packets && !packets->empty() ? rtc::rtp::Packet::parse(packets->front())->timestamp() : 0u;
  };
  struct Fall {
    const char* name;
    nanoseconds seit;
    std::uint32_t want;
  };
  // A capture time becomes 4000 plus its 90 kHz ticks, unless that is not beyond the last
  // timestamp; then the last one plus 1 is used. 10 ms would give 4900, behind 5501, so 5502 is
  // expected. 3017 ms is 271530 ticks.
  for (const auto& f :
       {Fall{"the first", nanoseconds(0), 4000u}, Fall{"a 60 fps picture", nanoseconds(16'666'667), 5500u},
        Fall{"the same capture time", nanoseconds(16'666'667), 5501u},
        Fall{"a time before the previous", milliseconds(10), 5502u},
        Fall{"after 3 s of a still screen", milliseconds(3017), 4000u + 271'530u}}) {
    SCOPED_TRACE(f.name);
    EXPECT_EQ(stempel(payloader.packetize_at(au, f.seit)), f.want);
  }
  EXPECT_EQ(stempel(payloader.packetize(au, k60fps)), 4000u + 271'530u);
  EXPECT_EQ(stempel(payloader.packetize(au, k60fps)), 4000u + 273'030u);
  EXPECT_FALSE(payloader.packetize_at(au, nanoseconds(-1)));
}

TEST(H264, PayloaderRefusesBadDurationsAndSkipsEmptyUnits) {
  rtc::h264::Payloader payloader(config());
  EXPECT_FALSE(payloader.packetize(Bytes{0, 0, 1, 0x41}, {0, 60}));
  EXPECT_FALSE(payloader.packetize(Bytes{0, 0, 1, 0x41}, {1, 0}));
  // A refused duration leaves the clock where it was.
  EXPECT_EQ(payloader.next_timestamp(), 4000u);
  auto none = payloader.packetize(Bytes{1, 2, 3, 0, 0, 0, 1}, k60fps);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());
  // Time passes even for an input without NAL units, but no sequence number is used up, so a
  // receiver sees no gap.
  EXPECT_EQ(payloader.next_timestamp(), 4000u + 1500u);
  EXPECT_EQ(payloader.next_sequence_number(), 65500);
}

TEST(H264, SplitAnnexBFindsUnitsBetweenStartCodes) {
  // The two bytes before the first start code are skipped. The zero ahead of 0, 0, 1 counts as
  // part of the start code and the zeros at the end are dropped, while the zero inside the third
  // unit stays.
  const Bytes stream = {9, 9, 0, 0, 1, 0x67, 1, 0, 0, 0, 1, 0x68, 2, 0, 0, 1, 0x65, 0, 3, 0, 0};
  auto nals = rtc::h264::split_annex_b(stream);
  ASSERT_EQ(nals.size(), 3u);
  EXPECT_EQ(Bytes(nals[0].begin(), nals[0].end()), (Bytes{0x67, 1}));
  EXPECT_EQ(Bytes(nals[1].begin(), nals[1].end()), (Bytes{0x68, 2}));
  EXPECT_EQ(Bytes(nals[2].begin(), nals[2].end()), (Bytes{0x65, 0, 3}));
  // Only a zero lies between these start codes and nothing follows the second, so there is no unit
  // to return.
  EXPECT_TRUE(rtc::h264::split_annex_b(Bytes{0, 0, 1, 0, 0, 0, 1}).empty());
}

}  // namespace
