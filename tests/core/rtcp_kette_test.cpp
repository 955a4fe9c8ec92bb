// The session's two own interceptors in a chain with the defaults: each incoming RTCP datagram
// reaches the application once although the forwarder hands a copy ahead, and the loss probe
// drops its share of outgoing RTP only.
#include "peer/rtcp_forwarder.hpp"
#include "peer/verlusttest.hpp"

#include <rtc/interceptor.hpp>
#include <rtc/rtcp.hpp>
#include <rtc/rtp.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

using namespace quandel;
using namespace std::chrono_literals;

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::uint32_t medien_ssrc = 0x1111;
constexpr std::uint32_t empfaenger_ssrc = 0x2222;
// The test hands this time to the chain itself, so the packets' times do not depend on when the
// test runs.
const rtc::TimePoint kettenstart = rtc::TimePoint{} + 1000h;

Bytes rtp(std::uint16_t seq) {
  rtc::rtp::Header h;
  h.payload_type = 102;
  h.sequence_number = seq;
  h.timestamp = seq * 3000u;
  h.ssrc = medien_ssrc;
  return *rtc::rtp::build(h, Bytes(100, 1));
}

// A sending side's chain as the session builds it: defaults, forwarder, probe outermost.
struct Kette {
  // The callbacks capture this and count into its members, so a Kette has to stay where it was
  // built. EXPECT stands in the body because the fatal ASSERT macros return from the function,
  // which a constructor does not allow.
  explicit Kette(std::uint32_t promille, verlusttest::VerlustTestInterceptor::Zufall zufall = {})
      : chain(rtc::InterceptorChain::Callbacks{[this](std::span<const std::uint8_t>) { ++rtp_gesendet; },
                                               [this](std::span<const std::uint8_t>) { ++rtcp_gesendet; },
                                               [](const rtc::RtpMessage&) {},
                                               [this](const rtc::RtcpMessage& m) {
                                                 // One datagram may hold several packets, so they are
                                                 // counted by type and not by call: a receiver report
                                                 // with a Pli behind it adds one to rr and one to
                                                 // pli.
                                                 for (const auto& p : m.packets) {
                                                   if (std::holds_alternative<rtc::rtcp::Pli>(p)) ++pli;
                                                   if (std::holds_alternative<rtc::rtcp::Nack>(p)) ++nack;
                                                   if (std::holds_alternative<rtc::rtcp::ReceiverReport>(p)) ++rr;
                                                 }
                                               }}) {
    rtc::DefaultInterceptorConfig d;
    d.sender_ssrc = medien_ssrc;
    EXPECT_TRUE(chain.add_defaults(d));
    EXPECT_TRUE(chain.add(std::make_unique<rtcp_forwarder::RtcpForwarderInterceptor>()));
    // The probe gets a share of zaehler, so a test can still read the counts after the chain has
    // taken the interceptor over.
    EXPECT_TRUE(chain.add(std::make_unique<verlusttest::VerlustTestInterceptor>(zaehler, promille, std::move(zufall))));
    rtc::StreamInfo s;
    s.ssrc = medien_ssrc;
    s.payload_type = 102;
    s.nack = true;
    chain.bind_local_stream(s);
  }
  std::shared_ptr<verlusttest::VerlustZaehler> zaehler = std::make_shared<verlusttest::VerlustZaehler>();
  int rtp_gesendet = 0, rtcp_gesendet = 0, pli = 0, nack = 0, rr = 0;
  // Declared after the counters and therefore destroyed before them: a callback during the chain's
  // teardown would still find them alive.
  rtc::InterceptorChain chain;
};

}  // namespace

TEST(RtcpKette, JedesRtcpPaketErreichtDieAnwendungEinmal) {
  Kette k(0);
  // Sent first so that the Nack below, which names sequence number 2, asks for a packet that has
  // gone through the chain.
  for (std::uint16_t s = 0; s < 5; ++s) ASSERT_TRUE(k.chain.write_rtp(rtp(s), kettenstart));
  const std::vector<rtc::rtcp::Packet> datagramme[] = {
      {rtc::rtcp::Pli{empfaenger_ssrc, medien_ssrc}},
      {rtc::rtcp::Nack{empfaenger_ssrc, medien_ssrc, {{2, 0}}}},
      {rtc::rtcp::ReceiverReport{empfaenger_ssrc, {}}, rtc::rtcp::Pli{empfaenger_ssrc, medien_ssrc}},
  };
  for (std::size_t i = 0; i < std::size(datagramme); ++i)
    ASSERT_TRUE(k.chain.read_rtcp(*rtc::rtcp::build(datagramme[i]), kettenstart + (i + 1) * 10ms));
  // One Pli came alone and one behind the receiver report. If the forwarder's early copy reached
  // the application as well, this would read 4.
  EXPECT_EQ(k.pli, 2);
  EXPECT_EQ(k.nack, 1);
  EXPECT_EQ(k.rr, 1);
  // The transport's own count agrees with what the application saw.
  EXPECT_EQ(k.chain.outbound_stats(medien_ssrc)->plis_received, 2u);
  EXPECT_EQ(k.chain.outbound_stats(medien_ssrc)->nacks_received, 1u);
}

TEST(RtcpKette, VerlustprobeVerwirftNurIhrenAnteilAusgehenderRtpPakete) {
  struct Fall {
    std::uint32_t promille;
    // The probe compares the draw modulo 1000 with promille. As the draw stays the same, the ten
    // packets share one fate and gesendet is either 10 or 0.
    std::uint32_t zufall;  // the same draw for every packet
    int gesendet;
    std::uint64_t gesehen, verworfen;
  };
  const Fall faelle[] = {
      {0, 0, 10, 0, 0},        // off: nothing counted
      {1000, 999, 0, 10, 10},  // everything dropped
      {1, 0, 0, 10, 10},       // draw 0 is below 1
      {1, 1, 10, 10, 0},       // draw 1 is not
      {500, 1499, 0, 10, 10},  // 1499 mod 1000 = 499 < 500
      {500, 2500, 10, 10, 0},  // 500 is not below 500
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.promille);
    // The lambda refers to f, which outlives k because k ends with the loop's body.
    Kette k(f.promille, [&] { return f.zufall; });
    for (std::uint16_t s = 0; s < 10; ++s) ASSERT_TRUE(k.chain.write_rtp(rtp(s), kettenstart));
    EXPECT_EQ(k.rtp_gesendet, f.gesendet);
    EXPECT_EQ(k.zaehler->gesehen.load(), f.gesehen);
    EXPECT_EQ(k.zaehler->verworfen.load(), f.verworfen);
    // The probe is still at f.promille here: even at 1000 the Pli has to go out. A count of
    // exactly 1 also shows that the RTP before it set off no RTCP.
    ASSERT_TRUE(k.chain.write_rtcp({rtc::rtcp::Pli{empfaenger_ssrc, medien_ssrc}}, kettenstart));
    EXPECT_EQ(k.rtcp_gesendet, 1);
  }
}
