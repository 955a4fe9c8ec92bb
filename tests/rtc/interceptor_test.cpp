/*
 * Runs whole interceptor chains on a simulated clock: each test passes the time in, so retries,
 * reports and congestion play out without waiting. A ChainPeer wraps one chain, records what it
 * sends to the network and what it hands to the application, and can forward sent packets to
 * another ChainPeer to form a call. Tests bind their streams before traffic, push packets in with
 * explicit times and let run_until() fire the timers that have come due. They then compare the
 * recorded packets and the chain's counters with values worked out by hand.
 */
#include <rtc/interceptor.hpp>
#include <rtc/rtp.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using rtc::TimePoint;
namespace rtcp = rtc::rtcp;

constexpr std::uint32_t kMediaSsrc = 0x1111;
constexpr std::uint32_t kReceiverSsrc = 0x2222;
// Well away from the clock's zero, so that a default TimePoint cannot pass for a real time.
const TimePoint kStart = TimePoint{} + 1000h;

// The payload repeats the low byte of the sequence number, so neighbouring packets differ in
// content as well as in header. A transport number goes into extension 5 as two bytes, high byte
// first: 65533 becomes 0xFF 0xFD.
Bytes rtp_packet(std::uint16_t seq, std::uint32_t timestamp, std::size_t payload = 100,
                 std::optional<std::uint16_t> transport_seq = std::nullopt) {
  rtc::rtp::Header h;
  h.payload_type = 102;
  h.sequence_number = seq;
  h.timestamp = timestamp;
  h.ssrc = kMediaSsrc;
  if (transport_seq)
    h.extensions.push_back(
        {5, {static_cast<std::uint8_t>(*transport_seq >> 8), static_cast<std::uint8_t>(*transport_seq)}});
  return *rtc::rtp::build(h, Bytes(payload, static_cast<std::uint8_t>(seq)));
}

// Describes the one media stream both directions share. An id of 0 means transport feedback was
// not negotiated; tests that want it pass 5, the id rtp_packet() writes.
rtc::StreamInfo stream(bool nack, std::uint8_t transport_cc_id = 0) {
  rtc::StreamInfo s;
  s.ssrc = kMediaSsrc;
  s.payload_type = 102;
  s.cname = "cam";
  s.nack = nack;
  s.transport_cc_id = transport_cc_id;
  return s;
}

// One side of a call: a chain with the default interceptors whose traffic is recorded, and a
// driver that runs its timers up to a given time.
struct ChainPeer {
  // RTP is kept as raw bytes, while sent_rtcp has one entry per datagram with the packets inside
  // it, so a compound datagram stays recognisable.
  std::vector<Bytes> sent_rtp;
  std::vector<std::vector<rtcp::Packet>> sent_rtcp;
  std::vector<Bytes> app_rtp;
  std::vector<rtc::RtcpMessage> app_rtcp;
  std::function<void(const Bytes&)> rtp_link, rtcp_link;  // where sent packets go, if anywhere
  // The four functions are the chain's exits: RTP and RTCP to the network, then RTP and RTCP to
  // the application. They capture this, so a ChainPeer must stay where it was built and not be
  // copied or moved.
  rtc::InterceptorChain chain{{
      [this](std::span<const std::uint8_t> b) {
        sent_rtp.emplace_back(b.begin(), b.end());
        if (rtp_link) rtp_link(sent_rtp.back());
      },
      [this](std::span<const std::uint8_t> b) {
        auto parsed = rtcp::parse(b);
        ASSERT_TRUE(parsed);
        sent_rtcp.push_back(*parsed);
        if (rtcp_link) rtcp_link(Bytes(b.begin(), b.end()));
      },
      [this](const rtc::RtpMessage& m) { app_rtp.push_back(m.bytes); },
      [this](const rtc::RtcpMessage& m) { app_rtcp.push_back(m); },
  }};

  explicit ChainPeer(std::uint32_t sender_ssrc) {
    rtc::DefaultInterceptorConfig config;
    config.sender_ssrc = sender_ssrc;
    // NTP time = seconds since kStart, so reports are predictable.
    config.ntp_time = [](TimePoint t) {
      // One second gives 1,000,000 * 2^32 / 1,000,000 = 2^32, the NTP format's whole second in the
      // upper half. Multiplying first keeps the fraction but limits the range: the product
      // overflows 64 bits after about 4,294 seconds, and times before kStart do not work.
      return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(t - kStart).count()) *
             (1ull << 32) / 1'000'000;
    };
    EXPECT_TRUE(chain.add_defaults(config));
  }

  // Fires each timer at its own due time rather than at t, in order, up to and including t. A
  // timer that sets itself again within the span runs again, so several periods can pass in one
  // call.
  void run_until(TimePoint t) {
    while (auto next = chain.poll_timeout()) {
      if (*next > t) break;
      chain.handle_timeout(*next);
    }
  }

  // Collects the packets of one type in the order sent, across all datagrams. Datagram boundaries
  // are lost here; use sent_rtcp where they matter.
  template <class T>
  std::vector<T> sent() const {
    std::vector<T> out;
    for (const auto& d : sent_rtcp)
      for (const auto& p : d)
        if (auto* x = std::get_if<T>(&p)) out.push_back(*x);
    return out;
  }
};

// The sender writes 100 packets, 10 ms apart; the link loses some on their first trip. The
// receiver's NACK generator asks for them and the sender's responder repeats them from history.
TEST(Interceptors, NackRepairsLostPacketsEndToEnd) {
  ChainPeer sender(kMediaSsrc), receiver(kReceiverSsrc);
  sender.chain.bind_local_stream(stream(true));
  receiver.chain.bind_remote_stream(stream(true));
  // Numbering starts at 65530, so these are the packets with i = 4, 5, 6 and 46: 65530 + 6 wraps
  // to 0 and 65530 + 46 to 40.
  const std::set<std::uint16_t> lost_once = {65534, 65535, 0, 40};  // across the wrap
  std::set<std::uint16_t> dropped;
  TimePoint now = kStart;
  sender.rtp_link = [&](const Bytes& b) {
    const auto seq = rtc::rtp::Packet::parse(b)->sequence_number();
    // insert() reports true for the first sighting alone, so the original is dropped and its
    // repeat gets through.
    if (lost_once.count(seq) && dropped.insert(seq).second) return;
    ASSERT_TRUE(receiver.chain.read_rtp(b, now));
  };
  receiver.rtcp_link = [&](const Bytes& b) { ASSERT_TRUE(sender.chain.read_rtcp(b, now)); };

  std::vector<Bytes> originals;
  for (int i = 0; i < 100; ++i) {
    now = kStart + i * 10ms;
    // Timers due by now run before the new packet is written, as they would in real time.
    receiver.run_until(now);
    sender.run_until(now);
    originals.push_back(rtp_packet(static_cast<std::uint16_t>(65530 + i), 3000u * i));
    ASSERT_TRUE(sender.chain.write_rtp(originals.back(), now));
  }
  // Leaves room for requests still due after the last packet.
  now += 500ms;
  receiver.run_until(now);

  // Repaired packets arrive after later ones, so contents are compared as sets; the size check
  // that follows is what would catch a duplicate.
  std::set<Bytes> got(receiver.app_rtp.begin(), receiver.app_rtp.end());
  EXPECT_EQ(got, std::set<Bytes>(originals.begin(), originals.end()));
  EXPECT_EQ(receiver.app_rtp.size(), 100u) << "each packet reaches the track once";
  std::set<std::uint16_t> asked;
  for (const auto& nack : receiver.sent<rtcp::Nack>()) {
    EXPECT_EQ(nack.sender_ssrc, kReceiverSsrc);
    EXPECT_EQ(nack.media_ssrc, kMediaSsrc);
    for (auto s : nack.sequence_numbers()) asked.insert(s);
  }
  EXPECT_EQ(asked, lost_once);
  EXPECT_EQ(sender.sent_rtp.size(), 104u) << "one repeat per lost packet";

  const auto out = sender.chain.outbound_stats(kMediaSsrc);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->packets_sent, 104u) << "repeats count as sent";
  // Every packet has the same payload size and header, so one length stands for all.
  EXPECT_EQ(out->bytes_sent, 104u * originals[0].size());
  EXPECT_EQ(out->nacks_received, receiver.sent<rtcp::Nack>().size());
  const auto in = receiver.chain.inbound_stats(kMediaSsrc);
  ASSERT_TRUE(in);
  EXPECT_EQ(in->packets_received, 100u);
  EXPECT_EQ(in->packets_lost, 0) << "every loss was repaired";
  EXPECT_EQ(in->nacks_sent, receiver.sent<rtcp::Nack>().size());
  // There are two separate gaps, 65534 to 0 and the lone 40, so at least two requests are needed.
  EXPECT_GE(in->nacks_sent, 2u);
  EXPECT_FALSE(receiver.chain.inbound_stats(kMediaSsrc + 1));
}

TEST(Interceptors, NackGeneratorGivesUpAfterItsRetries) {
  ChainPeer receiver(kReceiverSsrc);
  receiver.chain.bind_remote_stream(stream(true));
  ASSERT_TRUE(receiver.chain.read_rtp(rtp_packet(10, 0), kStart));
  ASSERT_TRUE(receiver.chain.read_rtp(rtp_packet(13, 0), kStart + 1ms));
  receiver.run_until(kStart + 5s);
  const auto nacks = receiver.sent<rtcp::Nack>();
  // The first request goes out when 13 arrives and the repeats follow 100 ms apart, so ten
  // requests end around 901 ms. Running to 5 s shows that no eleventh comes.
  ASSERT_EQ(nacks.size(), 10u);
  for (const auto& n : nacks) EXPECT_EQ(n.sequence_numbers(), (std::vector<std::uint16_t>{11, 12}));
}

// A gap is asked for the moment the packet after it arrives, not at the next tick; a packet still
// missing is asked for again an interval (100 ms) after its own last NACK, a repaired one is not.
TEST(Interceptors, NackGeneratorAsksAtOnceAndRepeatsPerPacket) {
  using Listen = std::vector<std::vector<std::uint16_t>>;
  ChainPeer receiver(kReceiverSsrc);
  receiver.chain.bind_remote_stream(stream(true));
  auto nacks = [&] {
    Listen v;
    for (const auto& n : receiver.sent<rtcp::Nack>()) v.push_back(n.sequence_numbers());
    return v;
  };
  ASSERT_TRUE(receiver.chain.read_rtp(rtp_packet(10, 0), kStart));
  ASSERT_TRUE(receiver.chain.read_rtp(rtp_packet(13, 0), kStart + 40ms));
  EXPECT_EQ(nacks(), (Listen{{11, 12}})) << "asked for before any timer ran";
  ASSERT_TRUE(receiver.chain.read_rtp(rtp_packet(16, 0), kStart + 70ms));
  EXPECT_EQ(nacks(), (Listen{{11, 12}, {14, 15}})) << "the new gap alone";
  ASSERT_TRUE(receiver.chain.read_rtp(rtp_packet(12, 0), kStart + 80ms));  // repaired
  // Packet 11 was asked for at 40 ms and is due again at 140 ms, so 139 ms is the last moment
  // without a repeat. The gap 14 and 15 dates from 70 ms and has its own due time, 170 ms.
  receiver.run_until(kStart + 139ms);
  EXPECT_EQ(nacks().size(), 2u) << "no repeat within an interval of the first ask";
  receiver.run_until(kStart + 140ms);
  EXPECT_EQ(nacks(), (Listen{{11, 12}, {14, 15}, {11}}));
  receiver.run_until(kStart + 170ms);
  EXPECT_EQ(nacks(), (Listen{{11, 12}, {14, 15}, {11}, {14, 15}}));
}

TEST(Interceptors, NoNackWithoutNegotiation) {
  ChainPeer receiver(kReceiverSsrc);
  receiver.chain.bind_remote_stream(stream(false));
  ASSERT_TRUE(receiver.chain.read_rtp(rtp_packet(10, 0), kStart));
  // The same gap that draws requests in the tests above, so the flag alone makes the difference.
  ASSERT_TRUE(receiver.chain.read_rtp(rtp_packet(13, 0), kStart));
  receiver.run_until(kStart + 900ms);
  EXPECT_TRUE(receiver.sent<rtcp::Nack>().empty());
}

// Receiver reports, one per second, with the loss of that second in fraction_lost.
TEST(Interceptors, ReceiverReportsCarryTheIntervalsLoss) {
  // One second of traffic and the report expected for it. The fraction covers this interval alone,
  // while cumulative runs on from row to row.
  struct Interval {
    int packets;
    std::set<int> lost;        // indices within the interval
    std::set<int> duplicated;  // delivered twice
    std::uint8_t fraction;
    std::int32_t cumulative;
  };
  // The fraction is lost * 256 / expected, rounded down: 10 of 100 gives 25.6, so 25, and 20 of 40
  // gives 128. Duplicates count as received, so the third row takes the running total from 10 to 7
  // while its fraction stops at 0. The last row then adds 20 to reach 27.
  const std::vector<Interval> intervals = {
      {100, {10, 11, 12, 13, 14, 15, 16, 17, 18, 19}, {}, 25, 10},  // 10 of 100: 25/256
      {50, {}, {}, 0, 10},                                          // none lost this second
      {50, {}, {3, 4, 5}, 0, 7},                                    // duplicates: not negative
      {40, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19}, {}, 128, 27},
  };
  ChainPeer receiver(kReceiverSsrc);
  receiver.chain.bind_remote_stream(stream(false));
  // The 37th packet wraps to 0, so the first interval already contains a change of cycle.
  std::uint16_t seq = 65500;
  std::uint32_t total = 0;
  for (std::size_t k = 0; k < intervals.size(); ++k) {
    const auto& iv = intervals[k];
    const TimePoint begin = kStart + k * 1s;
    // Lost packets advance seq and total as well, since the sender did number them.
    for (int i = 0; i < iv.packets; ++i, ++seq, ++total) {
      if (iv.lost.count(i)) continue;
      const auto at = begin + i * 1ms;
      ASSERT_TRUE(receiver.chain.read_rtp(rtp_packet(seq, 90u * i), at));
      if (iv.duplicated.count(i)) {
        ASSERT_TRUE(receiver.chain.read_rtp(rtp_packet(seq, 90u * i), at));
      }
    }
    // Reports fall on whole seconds, so stopping half a second past one yields exactly one new
    // report per round.
    receiver.run_until(begin + 1s + 500ms);
    const auto rrs = receiver.sent<rtcp::ReceiverReport>();
    ASSERT_EQ(rrs.size(), k + 1);
    ASSERT_EQ(rrs.back().reports.size(), 1u);
    const auto& b = rrs.back().reports[0];
    SCOPED_TRACE(k);
    EXPECT_EQ(rrs.back().sender_ssrc, kReceiverSsrc);
    EXPECT_EQ(b.ssrc, kMediaSsrc);
    EXPECT_EQ(b.fraction_lost, iv.fraction);
    EXPECT_EQ(b.cumulative_lost, iv.cumulative);
    // After the first interval this is 65500 + 100 - 1 = 65599, or 0x1003F: one cycle above
    // sequence number 63. The last packet of each interval is never among the lost ones, so it is
    // the highest received.
    EXPECT_EQ(b.extended_highest_seq, 65500u + total - 1) << "cycles count in the upper half";
    EXPECT_EQ(receiver.chain.inbound_stats(kMediaSsrc)->packets_lost, iv.cumulative);
  }
}

TEST(Interceptors, TimersCalledLateFireOnceAndKeepTheirGrid) {
  ChainPeer receiver(kReceiverSsrc);
  receiver.chain.bind_remote_stream(stream(false));
  ASSERT_TRUE(receiver.chain.read_rtp(rtp_packet(1, 0), kStart));
  EXPECT_EQ(receiver.chain.poll_timeout(), kStart + 1s);
  receiver.chain.handle_timeout(kStart + 10s + 300ms);  // the owner was away for ten periods
  EXPECT_EQ(receiver.sent<rtcp::ReceiverReport>().size(), 1u);
  // The next report is due at 11 s, the next point on the original grid, not one second after the
  // late call at 10.3 s. The missed periods are skipped rather than made up.
  EXPECT_EQ(receiver.chain.poll_timeout(), kStart + 11s);
}

TEST(Interceptors, ReceiverReportEchoesTheLastSenderReport) {
  ChainPeer receiver(kReceiverSsrc);
  receiver.chain.bind_remote_stream(stream(false));
  ASSERT_TRUE(receiver.chain.read_rtp(rtp_packet(1, 0), kStart));
  // The digits make the cut visible: last_sr holds the middle 32 bits, so the outer 0001 and 9abc
  // drop out and 23455678 remains.
  const std::uint64_t ntp = 0x0001234556789abcull;
  ASSERT_TRUE(receiver.chain.read_rtcp(
      *rtcp::build(std::vector<rtcp::Packet>{rtcp::SenderReport{kMediaSsrc, ntp, 0, 1, 1, {}}}), kStart + 250ms));
  receiver.run_until(kStart + 1s);
  const auto rrs = receiver.sent<rtcp::ReceiverReport>();
  ASSERT_EQ(rrs.size(), 1u);
  EXPECT_EQ(rrs[0].reports[0].last_sr, 0x23455678u);
  // The delay counts in units of 1/65536 s, from the sender report at 250 ms to the receiver
  // report at 1 s.
  EXPECT_EQ(rrs[0].reports[0].delay_since_last_sr, 3u * 65536 / 4);  // 750 ms
}

TEST(Interceptors, SenderReportsCountOriginalsNotRepeats) {
  ChainPeer sender(kMediaSsrc);
  sender.chain.bind_local_stream(stream(true));
  for (int i = 0; i < 10; ++i)
    ASSERT_TRUE(sender.chain.write_rtp(rtp_packet(static_cast<std::uint16_t>(i), 3000u * i, 50), kStart + i * 33ms));
  // A NACK for two packets: they go out again but are not new packets for the report.
  ASSERT_TRUE(sender.chain.read_rtcp(
      *rtcp::build(std::vector<rtcp::Packet>{rtcp::Nack{kReceiverSsrc, kMediaSsrc, {{2, 1}}}}), kStart + 400ms));
  // In the NACK, {2, 1} names packet 2 and, through bit 0 of the mask, packet 3 as well. Ten
  // originals and two repeats make 12.
  EXPECT_EQ(sender.sent_rtp.size(), 12u);
  sender.run_until(kStart + 1s);
  const auto srs = sender.sent<rtcp::SenderReport>();
  ASSERT_EQ(srs.size(), 1u);
  EXPECT_EQ(srs[0].sender_ssrc, kMediaSsrc);
  EXPECT_EQ(srs[0].packet_count, 10u);
  // Payload bytes alone: 10 packets of 50, without their RTP headers and without the two repeats.
  EXPECT_EQ(srs[0].octet_count, 500u);
  EXPECT_EQ(srs[0].ntp_time, 1ull << 32);
  // Last packet at 297 ms with timestamp 27000; 703 ms later at 90 kHz.
  EXPECT_EQ(srs[0].rtp_time, 27000u + 63270u);
  const auto sdes = sender.sent<rtcp::Sdes>();
  ASSERT_EQ(sdes.size(), 1u);
  EXPECT_EQ(sdes[0].chunks[0].cname, "cam");
  EXPECT_EQ(sender.sent_rtcp[0].size(), 2u) << "SR and SDES in one compound datagram";
}

// The packets carry extension 5 in both rounds; whether feedback is sent depends on the id the
// stream was bound with.
TEST(Interceptors, TransportFeedbackOnlyWhenNegotiated) {
  for (std::uint8_t id : {std::uint8_t{0}, std::uint8_t{5}}) {
    SCOPED_TRACE(int(id));
    ChainPeer receiver(kReceiverSsrc);
    receiver.chain.bind_remote_stream(stream(false, id));
    for (std::uint16_t i = 0; i < 10; ++i) {
      // Packet 3 is left out, and its transport number is 65533 + 3, which wraps to 0: the hole
      // sits right at the wrap.
      if (i == 3) continue;
      ASSERT_TRUE(receiver.chain.read_rtp(rtp_packet(i, 0, 10, static_cast<std::uint16_t>(65533 + i)),
                                          kStart + 70ms + i * 1ms));
    }
    receiver.run_until(kStart + 200ms);
    const auto fbs = receiver.sent<rtcp::TransportFeedback>();
    if (id == 0) {
      EXPECT_TRUE(fbs.empty());
      continue;
    }
    ASSERT_EQ(fbs.size(), 1u);
    const auto& fb = fbs[0];
    EXPECT_EQ(fb.sender_ssrc, kReceiverSsrc);
    EXPECT_EQ(fb.media_ssrc, kMediaSsrc);
    EXPECT_EQ(fb.base_sequence, 65533);
    EXPECT_EQ(fb.reference_time, 0);
    ASSERT_EQ(fb.packets.size(), 10u);
    for (std::size_t i = 0; i < 10; ++i) {
      if (i == 3) {
        EXPECT_EQ(fb.packets[i].status, rtcp::PacketStatus::not_received);
      } else {
        EXPECT_EQ(fb.packets[i].status, rtcp::PacketStatus::small_delta);
        // Deltas are in units of 0.25 ms, so packets 1 ms apart give 4. Packet 4 comes 2 ms after
        // packet 2, the last one received before it, which gives 8. The first is 0 because time is
        // counted from the first arrival.
        EXPECT_EQ(fb.packets[i].delta, i == 0 ? 0 : i == 4 ? 8 : 4) << i;
      }
    }
  }
}

TEST(Interceptors, TransportFeedbackReportsReorderedArrivalsAsNegativeDeltas) {
  ChainPeer receiver(kReceiverSsrc);
  receiver.chain.bind_remote_stream(stream(false, 5));
  ASSERT_TRUE(receiver.chain.read_rtp(rtp_packet(1, 0, 10, 1), kStart));
  ASSERT_TRUE(receiver.chain.read_rtp(rtp_packet(0, 0, 10, 0), kStart + 2ms));
  ASSERT_TRUE(receiver.chain.read_rtp(rtp_packet(2, 0, 10, 2), kStart + 90ms));
  receiver.run_until(kStart + 100ms);
  const auto fbs = receiver.sent<rtcp::TransportFeedback>();
  ASSERT_EQ(fbs.size(), 1u);
  EXPECT_EQ(fbs[0].base_sequence, 0);
  // Packet 0 arrived at 2 ms, giving 8 from the reference; packet 1 had arrived 2 ms earlier,
  // giving -8; packet 2 came 90 ms after packet 1, giving 360. A small delta is one unsigned byte,
  // so both the negative value and anything above 255 need the large form.
  EXPECT_EQ(fbs[0].packets, (std::vector<rtcp::ReceivedPacket>{{rtcp::PacketStatus::small_delta, 8},
                                                               {rtcp::PacketStatus::large_delta, -8},
                                                               {rtcp::PacketStatus::large_delta, 360}}))
      << "deltas run in sequence order, from arrival to arrival";
  // The next interval reports only what arrived since.
  ASSERT_TRUE(receiver.chain.read_rtp(rtp_packet(3, 0, 10, 3), kStart + 150ms));
  receiver.run_until(kStart + 200ms);
  ASSERT_EQ(receiver.sent<rtcp::TransportFeedback>().size(), 2u);
  EXPECT_EQ(receiver.sent<rtcp::TransportFeedback>()[1].base_sequence, 3);
  EXPECT_EQ(receiver.sent<rtcp::TransportFeedback>()[1].feedback_count, 1);
}

TEST(Interceptors, SenderNumbersPacketsThatTheReceiverReportsBack) {
  ChainPeer sender(kMediaSsrc), receiver(kReceiverSsrc);
  // The packets written below have no transport number of their own; the sender's chain adds the
  // extension because the stream is bound with id 5.
  sender.chain.bind_local_stream(stream(true, 5));
  receiver.chain.bind_remote_stream(stream(true, 5));
  TimePoint now = kStart;
  sender.rtp_link = [&](const Bytes& b) { ASSERT_TRUE(receiver.chain.read_rtp(b, now)); };
  for (int i = 0; i < 5; ++i) {
    now = kStart + i * 10ms;
    ASSERT_TRUE(sender.chain.write_rtp(rtp_packet(static_cast<std::uint16_t>(100 + i), 0), now));
  }
  for (std::size_t i = 0; i < sender.sent_rtp.size(); ++i) {
    auto ext = rtc::rtp::Packet::parse(sender.sent_rtp[i])->extension(5);
    ASSERT_TRUE(ext);
    // Numbering starts at 1 and takes two bytes, high byte first, independent of the RTP sequence
    // numbers, which start at 100.
    EXPECT_EQ(Bytes(ext->begin(), ext->end()), (Bytes{0, static_cast<std::uint8_t>(1 + i)}));
  }
  // A NACK repeat is the identical packet, transport number included.
  ASSERT_TRUE(sender.chain.read_rtcp(
      *rtcp::build(std::vector<rtcp::Packet>{rtcp::Nack{kReceiverSsrc, kMediaSsrc, {{102, 0}}}}), now));
  ASSERT_EQ(sender.sent_rtp.size(), 6u);
  // Index 2 is RTP packet 102, the one asked for.
  EXPECT_EQ(sender.sent_rtp[5], sender.sent_rtp[2]);
  receiver.run_until(kStart + 150ms);
  const auto fbs = receiver.sent<rtcp::TransportFeedback>();
  ASSERT_EQ(fbs.size(), 1u);
  EXPECT_EQ(fbs[0].base_sequence, 1);
  // The repeat brings transport number 3 a second time, yet the report still covers five packets.
  EXPECT_EQ(fbs[0].packets.size(), 5u);
}

// Media at 60 frames a second through a bottleneck (a FIFO at the link's rate, 10 ms behind it):
// the sender's chain reads the receiver's feedback and tells a link with room from one that
// queues.
TEST(Interceptors, SenderReadsQueueingFromTransportFeedback) {
  struct Fall {
    const char* name;
    double send_mbit, link_mbit;
    rtc::DelayUsage usage;
    bool overuse_seen;
  };
  const Fall faelle[] = {
      {"raum", 4, 8, rtc::DelayUsage::normal, false},
      {"enger_als_gesendet", 6, 4, rtc::DelayUsage::overuse, true},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    ChainPeer sender(kMediaSsrc), receiver(kReceiverSsrc);
    sender.chain.bind_local_stream(stream(false, 5));
    receiver.chain.bind_remote_stream(stream(false, 5));
    // Packets in flight, ordered by arrival time; a multimap because two may share one.
    std::multimap<TimePoint, Bytes> unterwegs;
    TimePoint frei = kStart;  // when the bottleneck has sent what it holds
    TimePoint now = kStart;
    sender.rtp_link = [&](const Bytes& b) {
      // Bits divided by Mbit/s give microseconds: 1200 bytes at 4 Mbit/s take 2400. A packet
      // starts when the link is free or, if it is idle, now. When sending outpaces the link, frei
      // moves ever further ahead of now, and that distance is the queueing delay the sender should
      // notice.
      frei = std::max(frei, now) + std::chrono::microseconds(static_cast<std::int64_t>(b.size() * 8 / f.link_mbit));
      unterwegs.emplace(frei + 10ms, b);
    };
    receiver.rtcp_link = [&](const Bytes& b) { ASSERT_TRUE(sender.chain.read_rtcp(b, now)); };
    // At 6 Mbit/s a frame is 12,500 bytes, sent as ten packets of 1200 and one of 500.
    const auto frame_bytes = static_cast<std::size_t>(f.send_mbit * 1e6 / 8 / 60);
    std::uint16_t seq = 0;
    for (int ms = 0; ms < 3000; ++ms) {
      now = kStart + ms * 1ms;
      // A frame starts whenever ms * 60 / 1000 reaches a new whole number, at 0, 17, 34, 50 ms and
      // so on, 180 times in 3 s. The first needs its own test, since -60 / 1000 also rounds to 0.
      if (ms == 0 || ms * 60 / 1000 != (ms - 1) * 60 / 1000) {
        for (std::size_t rest = frame_bytes; rest > 0; rest -= std::min<std::size_t>(rest, 1200)) {
          ASSERT_TRUE(sender.chain.write_rtp(rtp_packet(seq++, 0, std::min<std::size_t>(rest, 1200)), now));
        }
      }
      while (!unterwegs.empty() && unterwegs.begin()->first <= now) {
        // Uses the computed arrival time and not now, which would round it up to the next
        // millisecond and blur the delays.
        ASSERT_TRUE(receiver.chain.read_rtp(unterwegs.begin()->second, unterwegs.begin()->first));
        unterwegs.erase(unterwegs.begin());
      }
      receiver.run_until(now);
    }
    const auto s = sender.chain.send_feedback_stats();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->usage, f.usage) << "slope " << s->delay_slope;
    EXPECT_EQ(s->overuse_feedbacks > 0, f.overuse_seen);
    EXPECT_EQ(s->packets_lost, 0u);
    // A loose bound, because the overloaded link still holds about a third of the packets when the
    // run ends.
    EXPECT_GT(s->packets_reported, seq / 2u);
    EXPECT_GE(s->feedbacks, 20u);
  }
}

TEST(Interceptors, TransportFeedbackIsSplitToFitADatagram) {
  ChainPeer receiver(kReceiverSsrc);
  receiver.chain.bind_remote_stream(stream(false, 5));
  // 1,000 packets before the owner runs the timer, each 70 ms after the last: every delta needs
  // two bytes.
  for (std::uint16_t i = 0; i < 1000; ++i)
    ASSERT_TRUE(receiver.chain.read_rtp(rtp_packet(i, 0, 10, i), kStart + i * 70ms));
  // One call for all the overdue work, so everything received so far has to be reported at once.
  receiver.chain.handle_timeout(kStart + 70s);
  const auto fbs = receiver.sent<rtcp::TransportFeedback>();
  // A step of 70 ms is 280 units, too much for a one-byte delta. The deltas alone therefore take
  // about 2,000 bytes, which at 1,000 bytes per datagram, headers included, needs three.
  ASSERT_EQ(fbs.size(), 3u);
  std::size_t statuses = 0;
  for (std::size_t k = 0; k < fbs.size(); ++k) {
    // Each part begins where the one before it ended, so no packet is skipped or reported twice.
    EXPECT_EQ(fbs[k].base_sequence, statuses);
    EXPECT_EQ(fbs[k].feedback_count, k);
    statuses += fbs[k].packets.size();
    EXPECT_LE(rtcp::build(std::vector<rtcp::Packet>{fbs[k]})->size(), 1000u);
  }
  EXPECT_EQ(statuses, 1000u);
}

// An application interceptor in the manner of an RTCP forwarder: hands a copy of each incoming
// RTCP datagram to the application side at once, then passes the original on.
class Forwarder final : public rtc::Interceptor {
 public:
  void read_rtcp(rtc::RtcpMessage m) override {
    // The copy goes out first because the next line moves m away. That second call must stay: it
    // passes the datagram on to the default interceptors, without which the NACK responder would
    // not see requests.
    outer().read_rtcp(m);
    Interceptor::read_rtcp(std::move(m));
  }
};

// And a loss probe: drops every outgoing RTP packet, never RTCP.
class DropAllRtp final : public rtc::Interceptor {
 public:
  void write_rtp(rtc::RtpMessage) override {}
};

TEST(Interceptors, EachIncomingRtcpReachesTheApplicationOnce) {
  ChainPeer host(kMediaSsrc);
  // Layers are added before any stream is bound, because the chain refuses them afterwards.
  ASSERT_TRUE(host.chain.add(std::make_unique<Forwarder>()));
  ASSERT_TRUE(host.chain.add(std::make_unique<DropAllRtp>()));
  host.chain.bind_local_stream(stream(true));
  // The third datagram holds two packets but must reach the application as a single message.
  const std::vector<std::vector<rtcp::Packet>> incoming = {
      {rtcp::Pli{0, kMediaSsrc}},
      {rtcp::Fir{0, {{kMediaSsrc, 1}}}},
      {rtcp::ReceiverReport{kReceiverSsrc, {{kMediaSsrc, 12, 3, 100, 0, 0, 0}}},
       rtcp::Nack{kReceiverSsrc, kMediaSsrc, {{7, 0}}}},
  };
  for (std::size_t i = 0; i < incoming.size(); ++i)
    ASSERT_TRUE(host.chain.read_rtcp(*rtcp::build(incoming[i]), kStart + i * 10ms));
  ASSERT_EQ(host.app_rtcp.size(), incoming.size());
  const auto out = host.chain.outbound_stats(kMediaSsrc);
  EXPECT_EQ(out->plis_received, 1u);
  EXPECT_EQ(out->firs_received, 1u);
  EXPECT_EQ(out->nacks_received, 1u);
  for (std::size_t i = 0; i < incoming.size(); ++i) EXPECT_EQ(host.app_rtcp[i].packets, incoming[i]);

  // The probe drops RTP from the application, while RTCP from the defaults still goes out.
  ASSERT_TRUE(host.chain.write_rtp(rtp_packet(1, 0), kStart + 100ms));
  host.run_until(kStart + 2s);
  EXPECT_TRUE(host.sent_rtp.empty());
  EXPECT_TRUE(host.sent<rtcp::SenderReport>().empty()) << "nothing was sent, so nothing to report";
}

TEST(Interceptors, ForwardedRtcpStillReachesTheDefaults) {
  ChainPeer host(kMediaSsrc);
  ASSERT_TRUE(host.chain.add(std::make_unique<Forwarder>()));
  host.chain.bind_local_stream(stream(true));
  ASSERT_TRUE(host.chain.write_rtp(rtp_packet(7, 0), kStart));
  ASSERT_TRUE(host.chain.read_rtcp(
      *rtcp::build(std::vector<rtcp::Packet>{rtcp::Nack{kReceiverSsrc, kMediaSsrc, {{7, 0}}}}), kStart + 50ms));
  EXPECT_EQ(host.app_rtcp.size(), 1u);
  ASSERT_EQ(host.sent_rtp.size(), 2u);
  // Together with the count above, this shows one datagram serving both the application and the
  // responder.
  EXPECT_EQ(host.sent_rtp[1], host.sent_rtp[0]) << "the NACK responder repeated the original";
}

TEST(Interceptors, ChainRefusesLateLayersMalformedInputAndWorkAfterClose) {
  ChainPeer peer(kReceiverSsrc);
  peer.chain.bind_remote_stream(stream(true));
  EXPECT_FALSE(peer.chain.add(std::make_unique<Forwarder>()));
  // Three bytes are fewer than the 12 of the smallest RTP header.
  EXPECT_FALSE(peer.chain.read_rtp(Bytes{1, 2, 3}, kStart));
  // The length field says 5, meaning (5 + 1) * 4 = 24 bytes, but just 4 are there.
  EXPECT_FALSE(peer.chain.read_rtcp(Bytes{0x80, 201, 0, 5}, kStart));
  // The report count field has five bits, so 40 blocks exceed its maximum of 31.
  EXPECT_FALSE(peer.chain.write_rtcp({rtcp::ReceiverReport{1, std::vector<rtcp::ReportBlock>(40)}}, kStart));
  EXPECT_TRUE(peer.app_rtcp.empty());
  ASSERT_TRUE(peer.chain.read_rtp(rtp_packet(1, 0), kStart));
  ASSERT_TRUE(peer.chain.write_rtcp({rtcp::Pli{0, kMediaSsrc}}, kStart));
  EXPECT_EQ(peer.sent<rtcp::Pli>().size(), 1u) << "the application's PLI goes out with sender SSRC 0";
  EXPECT_EQ(peer.sent<rtcp::Pli>()[0].sender_ssrc, 0u);
  EXPECT_EQ(peer.chain.inbound_stats(kMediaSsrc)->plis_sent, 1u);
  // Shows that a timer is pending, which gives the empty answer after close() its meaning.
  EXPECT_TRUE(peer.chain.poll_timeout());
  peer.chain.close();
  EXPECT_FALSE(peer.chain.poll_timeout());
  EXPECT_FALSE(peer.chain.read_rtp(rtp_packet(2, 0), kStart));
  // Well past the time of a receiver report, which an open chain would have sent; the one RTCP
  // datagram counted below is the PLI.
  peer.chain.handle_timeout(kStart + 10s);
  EXPECT_EQ(peer.app_rtp.size(), 1u);
  EXPECT_EQ(peer.sent_rtcp.size(), 1u);
  EXPECT_EQ(peer.chain.inbound_stats(kMediaSsrc)->packets_received, 1u) << "counters stay readable";
}

}  // namespace
