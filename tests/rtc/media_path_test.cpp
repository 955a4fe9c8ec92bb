// The media pieces together, as a host and a viewer use them: payloader, interceptor chain and
// SRTP on each side of a simulated link that loses and delays packets, with an injected clock.
#include "impl/srtp_session.hpp"

#include <rtc/h264.hpp>
#include <rtc/interceptor.hpp>
#include <rtc/rtcp.hpp>
#include <rtc/rtp.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <numeric>
#include <queue>
#include <random>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using rtc::TimePoint;
namespace rtcp = rtc::rtcp;

constexpr std::uint32_t kVideoSsrc = 0x5eed;
constexpr std::uint32_t kViewerSsrc = 0xbeef;
const TimePoint kCallStart = TimePoint{} + 1h;

// One direction of the network: each datagram is lost with a fixed chance, else arrives after a
// fixed delay. Deliveries wait in a queue ordered by arrival time.
class Network {
 public:
  explicit Network(double loss) : loss_(loss) {}

  void send(TimePoint now, Bytes datagram, std::function<void(const Bytes&, TimePoint)> deliver) {
    if (std::bernoulli_distribution(loss_)(rng_)) return;
    queue_.push({now + 40ms, order_++, std::move(datagram), std::move(deliver)});
  }
  std::optional<TimePoint> next() const { return queue_.empty() ? std::nullopt : std::optional(queue_.top().at); }
  void deliver_until(TimePoint t) {
    while (!queue_.empty() && queue_.top().at <= t) {
      auto item = queue_.top();
      queue_.pop();
      item.deliver(item.bytes, item.at);
    }
  }

 private:
  struct Item {
    TimePoint at;
    std::uint64_t order;
    Bytes bytes;
    std::function<void(const Bytes&, TimePoint)> deliver;
    bool operator>(const Item& o) const { return std::tie(at, order) > std::tie(o.at, o.order); }
  };
  double loss_;
  std::mt19937 rng_{7};
  std::uint64_t order_ = 0;
  std::priority_queue<Item, std::vector<Item>, std::greater<>> queue_;
};

Bytes material() {
  Bytes m(rtc::impl::srtp_keying_material_size(rtc::impl::SrtpProfile::aes128_cm_sha1_80));
  std::iota(m.begin(), m.end(), 3);
  return m;
}

// Synthetic access units: SPS, PPS and an IDR slice every 30 frames, one P slice otherwise; the
// slice bodies have no zero bytes, so they need no emulation prevention.
Bytes access_unit(int frame, std::mt19937& rng) {
  Bytes au;
  auto nal = [&](std::uint8_t header, std::size_t size) {
    au.insert(au.end(), {0, 0, 0, 1, header});
    for (std::size_t i = 1; i < size; ++i) au.push_back(static_cast<std::uint8_t>(1 + rng() % 255));
  };
  if (frame % 30 == 0) {
    nal(0x67, 12);
    nal(0x68, 4);
    nal(0x65, 20000 + rng() % 20000);
  } else {
    nal(0x41, 200 + rng() % 6000);
  }
  return au;
}

rtc::StreamInfo video_stream() {
  rtc::StreamInfo s;
  s.ssrc = kVideoSsrc;
  s.payload_type = 102;
  s.cname = "host";
  s.nack = true;
  s.transport_cc_id = 3;
  return s;
}

TEST(MediaPath, AccessUnitsArriveWholeThroughLossRepairedByNack) {
  Network to_viewer(0.05), to_host(0.05);
  auto host_srtp = *rtc::impl::SrtpSession::create(rtc::impl::SrtpProfile::aes128_cm_sha1_80, material(),
                                                   rtc::impl::DtlsRole::client);
  auto viewer_srtp = *rtc::impl::SrtpSession::create(rtc::impl::SrtpProfile::aes128_cm_sha1_80, material(),
                                                     rtc::impl::DtlsRole::server);
  TimePoint now = kCallStart;
  std::vector<rtc::RtcpMessage> host_rtcp;
  std::vector<Bytes> viewer_rtp;
  std::unique_ptr<rtc::InterceptorChain> host, viewer;

  auto viewer_receives = [&](const Bytes& datagram, TimePoint at) {
    Bytes b = datagram;
    if (rtcp::is_rtcp(b)) {
      ASSERT_TRUE(viewer_srtp.unprotect_rtcp(b));
      ASSERT_TRUE(viewer->read_rtcp(b, at));
    } else if (viewer_srtp.unprotect_rtp(b)) {  // a repeat of a packet that did arrive is a replay
      ASSERT_TRUE(viewer->read_rtp(b, at));
    }
  };
  auto host_receives = [&](const Bytes& datagram, TimePoint at) {
    Bytes b = datagram;
    ASSERT_TRUE(host_srtp.unprotect_rtcp(b));
    ASSERT_TRUE(host->read_rtcp(b, at));
  };
  host = std::make_unique<rtc::InterceptorChain>(rtc::InterceptorChain::Callbacks{
      [&](std::span<const std::uint8_t> p) {
        Bytes b(p.begin(), p.end());
        ASSERT_TRUE(host_srtp.protect_rtp(b));
        to_viewer.send(now, std::move(b), viewer_receives);
      },
      [&](std::span<const std::uint8_t> p) {
        Bytes b(p.begin(), p.end());
        ASSERT_TRUE(host_srtp.protect_rtcp(b));
        to_viewer.send(now, std::move(b), viewer_receives);
      },
      nullptr,
      [&](const rtc::RtcpMessage& m) { host_rtcp.push_back(m); },
  });
  viewer = std::make_unique<rtc::InterceptorChain>(rtc::InterceptorChain::Callbacks{
      nullptr,
      [&](std::span<const std::uint8_t> p) {
        Bytes b(p.begin(), p.end());
        ASSERT_TRUE(viewer_srtp.protect_rtcp(b));
        to_host.send(now, std::move(b), host_receives);
      },
      [&](const rtc::RtpMessage& m) { viewer_rtp.push_back(m.bytes); },
      nullptr,
  });
  auto defaults = [](std::uint32_t sender_ssrc) {
    rtc::DefaultInterceptorConfig c;
    c.sender_ssrc = sender_ssrc;
    return c;
  };
  ASSERT_TRUE(host->add_defaults(defaults(kVideoSsrc)));
  ASSERT_TRUE(viewer->add_defaults(defaults(kViewerSsrc)));
  host->bind_local_stream(video_stream());
  viewer->bind_remote_stream(video_stream());

  // Everything due up to t, in time order: network arrivals and both chains' timers.
  auto run_until = [&](TimePoint t) {
    for (;;) {
      std::optional<TimePoint> due;
      for (auto c : {to_viewer.next(), to_host.next(), host->poll_timeout(), viewer->poll_timeout()})
        if (c && (!due || *c < *due)) due = c;
      if (!due || *due > t) break;
      now = *due;
      to_viewer.deliver_until(now);
      to_host.deliver_until(now);
      if (auto d = host->poll_timeout(); d && *d <= now) host->handle_timeout(now);
      if (auto d = viewer->poll_timeout(); d && *d <= now) viewer->handle_timeout(now);
    }
    now = t;
  };

  rtc::h264::PayloaderConfig config;
  config.ssrc = kVideoSsrc;
  config.first_sequence_number = 65000;
  rtc::h264::Payloader payloader(config);
  std::mt19937 rng(1);
  std::vector<Bytes> sent_units;
  const int frames = 600;
  for (int frame = 0; frame < frames; ++frame) {
    run_until(kCallStart + frame * 33'333us);
    sent_units.push_back(access_unit(frame, rng));
    for (auto& packet : *payloader.packetize(sent_units.back(), {1, 30}))
      ASSERT_TRUE(host->write_rtp(std::move(packet), now));
    if (frame == 100) {
      ASSERT_TRUE(viewer->write_rtcp({rtcp::Pli{0, kVideoSsrc}}, now));
    }
    if (frame == 200) {
      ASSERT_TRUE(viewer->write_rtcp({rtcp::Fir{0, {{kVideoSsrc, 1}}}}, now));
    }
  }
  run_until(now + 3s);

  // The viewer's own reordering: packets by extended sequence number, each once.
  std::map<std::int64_t, Bytes> ordered;
  rtc::rtp::SeqUnwrapper unwrapper;
  for (const auto& b : viewer_rtp) ordered.emplace(unwrapper.unwrap(rtc::rtp::Packet::parse(b)->sequence_number()), b);
  rtc::h264::Depacketizer depacketizer;
  std::vector<rtc::h264::AccessUnit> units;
  for (const auto& [seq, b] : ordered) {
    auto p = rtc::rtp::Packet::parse(b);
    for (auto& u : depacketizer.push(p->sequence_number(), p->timestamp(), p->marker(), p->payload()))
      units.push_back(std::move(u));
  }
  ASSERT_EQ(units.size(), sent_units.size());
  for (int i = 0; i < frames; ++i) {
    EXPECT_TRUE(units[i].complete) << i;
    EXPECT_EQ(units[i].data, sent_units[i]) << i;
    EXPECT_EQ(units[i].timestamp, 3000u * i);
  }

  // Loss did happen, and NACK repaired all of it.
  const auto out = host->outbound_stats(kVideoSsrc);
  const auto in = viewer->inbound_stats(kVideoSsrc);
  EXPECT_GT(out->nacks_received, 0u);
  EXPECT_GT(in->nacks_sent, out->nacks_received) << "some NACKs were lost on the way";
  EXPECT_GT(out->packets_sent, ordered.size());
  EXPECT_EQ(in->packets_lost, 0);

  // Feedback from the viewer reaches the host's application once each.
  auto count = [&](auto pred) {
    return std::count_if(host_rtcp.begin(), host_rtcp.end(),
                         [&](const auto& m) { return std::any_of(m.packets.begin(), m.packets.end(), pred); });
  };
  // Either could be lost on the way (5 %); the seed used here loses neither.
  EXPECT_EQ(count([](const auto& p) { return std::holds_alternative<rtcp::Pli>(p); }), 1);
  EXPECT_EQ(count([](const auto& p) { return std::holds_alternative<rtcp::Fir>(p); }), 1);
  EXPECT_EQ(out->plis_received, 1u);
  EXPECT_EQ(out->firs_received, 1u);

  // Receiver reports: about one a second, with loss below what the link loses, since repairs
  // inside the second count as received.
  std::vector<std::uint8_t> fractions;
  for (const auto& m : host_rtcp)
    for (const auto& p : m.packets)
      if (auto* rr = std::get_if<rtcp::ReceiverReport>(&p)) fractions.push_back(rr->reports.at(0).fraction_lost);
  EXPECT_GE(fractions.size(), 18u);
  EXPECT_LE(fractions.size(), 24u);
  for (auto f : fractions) EXPECT_LE(f, 20) << "more than 8 % lost in one second";
  EXPECT_GE(count([](const auto& p) { return std::holds_alternative<rtcp::TransportFeedback>(p); }), 150);
}

}  // namespace
