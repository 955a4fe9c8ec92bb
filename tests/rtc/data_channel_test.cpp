#include "rtc/data_channel.hpp"

#include <gtest/gtest.h>
#include <usrsctp.h>

#include <algorithm>
#include <atomic>
#include <optional>
#include <random>
#include <thread>
#include <string>

#include "impl/path_mtu.hpp"
#include "rtc/stack_pair.hpp"
#include "umfang.hpp"

namespace {

using rtc::DataChannel;
using rtc::test::PacedSender;
using rtc::test::run_until;
using rtc::test::StackPair;
using ReadyState = DataChannel::ReadyState;

// Message i of a numbered series: its index in the first four bytes, then a pattern of i.
std::vector<std::uint8_t> numbered(std::size_t i, std::size_t size) {
  std::vector<std::uint8_t> m(size);
  for (std::size_t j = 0; j < size; ++j) m[j] = static_cast<std::uint8_t>(i * 131 + j * 7 + (j >> 9));
  for (std::size_t j = 0; j < 4 && j < size; ++j) m[j] = static_cast<std::uint8_t>(i >> (8 * j));
  return m;
}

// Checks arriving messages against the series: in order, complete, unchanged.
struct SeriesReceiver {
  std::function<std::size_t(std::size_t)> size_of;
  std::size_t received = 0;
  std::size_t wrong = 0;

  void attach(DataChannel& c) {
    c.on_message([this](bool is_text, std::span<const std::uint8_t> bytes) {
      auto expected = numbered(received, size_of(received));
      if (is_text || !std::equal(bytes.begin(), bytes.end(), expected.begin(), expected.end())) {
        if (wrong < 5) {
          std::size_t idx = bytes.size() >= 4 ? (bytes[0] | bytes[1] << 8 | bytes[2] << 16) : 999999;
          std::size_t diff = 0;
          while (diff < bytes.size() && diff < expected.size() && bytes[diff] == expected[diff]) ++diff;
          ADD_FAILURE() << "message " << received << " size " << bytes.size() << " expected " << expected.size()
                        << " index " << idx << " first difference at " << diff;
        }
        ++wrong;
      }
      ++received;
    });
  }
};

struct DataChannels : ::testing::Test {
  StackPair pair;

  std::shared_ptr<DataChannel> create(rtc::test::StackSide& side, const std::string& label) {
    auto c = side.router->create(label);
    EXPECT_TRUE(c) << c.error().message;
    return *c;
  }

  // One channel from a to b, open on both sides.
  std::pair<std::shared_ptr<DataChannel>, std::shared_ptr<DataChannel>> open_one(const std::string& label) {
    auto local = create(pair.a, label);
    pair.start();
    EXPECT_TRUE(run_until(pair.io,
                          [&] { return local->ready_state() == ReadyState::Open && !pair.b.remote_channels.empty(); }));
    return {local, pair.b.remote_channels.empty() ? nullptr : pair.b.remote_channels.front()};
  }
};

TEST_F(DataChannels, OpenInCreationOrderWithStreamIdsByRole) {
  const std::vector<std::string> labels = {"input", "zwischenablage", "datei"};
  std::vector<std::string> opened_a, opened_b;
  std::vector<std::shared_ptr<DataChannel>> created;
  for (const auto& l : labels) {
    created.push_back(create(pair.a, l));
    EXPECT_EQ(created.back()->ready_state(), ReadyState::Connecting);
    created.back()->on_open([&opened_a, l] { opened_a.push_back(l); });
  }
  pair.b.router->on_data_channel([&](std::shared_ptr<DataChannel> c) {
    c->on_open([&opened_b, c = c.get()] { opened_b.push_back(c->label()); });
    pair.b.remote_channels.push_back(std::move(c));
  });
  pair.start();
  ASSERT_TRUE(run_until(pair.io, [&] { return opened_a.size() == 3 && opened_b.size() == 3; }));
  EXPECT_EQ(opened_a, labels);
  EXPECT_EQ(opened_b, labels);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(created[i]->id(), std::optional<std::uint16_t>(2 * i)) << "the DTLS client takes even streams";
    EXPECT_EQ(pair.b.remote_channels[i]->id(), created[i]->id());
    EXPECT_EQ(pair.b.remote_channels[i]->ready_state(), ReadyState::Open);
  }
  // The server's channels take odd streams, also once the association is up.
  auto from_b = create(pair.b, "zurueck");
  ASSERT_TRUE(run_until(pair.io, [&] { return from_b->ready_state() == ReadyState::Open; }));
  EXPECT_EQ(from_b->id(), std::optional<std::uint16_t>(1));
  ASSERT_EQ(pair.a.remote_channels.size(), 1u);
  EXPECT_EQ(pair.a.remote_channels[0]->label(), "zurueck");
}

TEST_F(DataChannels, LargestTextBinaryAndEmptyMessagesBothWays) {
  auto [local_, remote_] = open_one("datei");
  auto local = local_, remote = remote_;
  ASSERT_TRUE(remote);
  struct Got {
    bool is_text;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<Got> at_a, at_b;
  local->on_message([&](bool t, std::span<const std::uint8_t> b) { at_a.push_back({t, {b.begin(), b.end()}}); });
  remote->on_message([&](bool t, std::span<const std::uint8_t> b) { at_b.push_back({t, {b.begin(), b.end()}}); });

  auto largest = numbered(7, 262144);
  std::string text(262144, 'x');
  text[0] = '{';
  for (auto* sender : {local.get(), remote.get()}) {
    ASSERT_TRUE(sender->send_binary(largest));
    ASSERT_TRUE(sender->send_text(text));
    ASSERT_TRUE(sender->send_text(""));
    ASSERT_TRUE(sender->send_binary({}));
    ASSERT_TRUE(sender->send_text("ok"));
  }
  ASSERT_TRUE(run_until(pair.io, [&] { return at_a.size() == 5 && at_b.size() == 5; }));
  for (auto* got : {&at_a, &at_b}) {
    const auto& g = *got;
    EXPECT_FALSE(g[0].is_text);
    EXPECT_EQ(g[0].bytes, largest);
    EXPECT_TRUE(g[1].is_text);
    EXPECT_EQ(std::string(g[1].bytes.begin(), g[1].bytes.end()), text);
    EXPECT_TRUE(g[2].is_text);
    EXPECT_TRUE(g[2].bytes.empty());
    EXPECT_FALSE(g[3].is_text);
    EXPECT_TRUE(g[3].bytes.empty());
    EXPECT_EQ(std::string(g[4].bytes.begin(), g[4].bytes.end()), "ok");
  }
}

TEST_F(DataChannels, MessageAboveThePeersMaximumFailsAndTheChannelGoesOn) {
  auto [local_, remote_] = open_one("datei");
  auto local = local_, remote = remote_;
  ASSERT_TRUE(remote);
  std::size_t got = 0;
  remote->on_message([&](bool, std::span<const std::uint8_t> b) { got += b.size(); });
  auto r = local->send_binary(std::vector<std::uint8_t>(300000, 1));
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message.find("larger than maximum message size"), std::string::npos) << r.error().message;
  auto t = local->send_text(std::string(262145, 'a'));
  ASSERT_FALSE(t);
  EXPECT_NE(t.error().message.find("larger than maximum message size"), std::string::npos);
  EXPECT_EQ(local->buffered_amount(), 0u);
  ASSERT_TRUE(local->send_binary(std::vector<std::uint8_t>(262144, 2)));
  ASSERT_TRUE(run_until(pair.io, [&] { return got == 262144; }));
}

TEST_F(DataChannels, ManyMessagesOfRandomSizeArriveCompleteAndInOrderBothWays) {
  auto [local_, remote_] = open_one("datei");
  auto local = local_, remote = remote_;
  ASSERT_TRUE(remote);
  constexpr std::size_t kCount = testsupport::umfang(400);
  std::vector<std::size_t> sizes(kCount);
  std::mt19937 rng(20261212);
  std::uniform_int_distribution<std::size_t> size(1, 262144);
  for (auto& s : sizes) s = size(rng);
  auto size_of = [&](std::size_t i) { return sizes[i]; };
  auto make = [&](std::size_t i) { return numbered(i, sizes[i]); };

  SeriesReceiver at_a{size_of}, at_b{size_of};
  at_a.attach(*local);
  at_b.attach(*remote);
  PacedSender from_a(local, kCount, make), from_b(remote, kCount, make);
  from_a.start();
  from_b.start();
  ASSERT_TRUE(run_until(
      pair.io, [&] { return at_a.received == kCount && at_b.received == kCount; }, std::chrono::seconds(60)))
      << at_a.received << " / " << at_b.received;
  EXPECT_EQ(at_a.wrong, 0u);
  EXPECT_EQ(at_b.wrong, 0u);
  EXPECT_EQ(from_a.failures() + from_b.failures(), 0u);
}

TEST_F(DataChannels, BackPressureFillsTheBufferWithoutLossOrReordering) {
  auto [local_, remote_] = open_one("datei");
  auto local = local_, remote = remote_;
  ASSERT_TRUE(remote);
  constexpr std::size_t kChunk = 49152, kCount = testsupport::umfang(800);  // about 39 MB
  SeriesReceiver at_b{[](std::size_t) { return kChunk; }};
  at_b.attach(*remote);
  std::size_t highs = 0;
  local->on_buffered_amount_high([&] { ++highs; });
  PacedSender sender(local, kCount, [](std::size_t i) { return numbered(i, kChunk); });
  sender.start();
  ASSERT_TRUE(run_until(
      pair.io, [&] { return at_b.received == kCount; }, std::chrono::seconds(60)));
  EXPECT_EQ(at_b.wrong, 0u);
  EXPECT_TRUE(sender.done());
  EXPECT_GE(sender.max_buffered(), PacedSender::kWaitAtOrAbove) << "the send buffer never filled";
  EXPECT_GT(highs, 0u);
  EXPECT_GT(sender.lows(), 0u);
  EXPECT_EQ(local->buffered_amount(), 0u);
}

TEST_F(DataChannels, BurstWithoutWaitingIsQueuedWhole) {
  auto [local_, remote_] = open_one("datei");
  auto local = local_, remote = remote_;
  ASSERT_TRUE(remote);
  constexpr std::size_t kChunk = 65536, kCount = 160;  // 10 MiB at once
  SeriesReceiver at_b{[](std::size_t) { return kChunk; }};
  at_b.attach(*remote);
  for (std::size_t i = 0; i < kCount; ++i) ASSERT_TRUE(local->send_binary(numbered(i, kChunk)));
  EXPECT_GT(local->buffered_amount(), 8u * 1024 * 1024);
  ASSERT_TRUE(run_until(
      pair.io, [&] { return at_b.received == kCount; }, std::chrono::seconds(60)));
  EXPECT_EQ(at_b.wrong, 0u);
}

TEST_F(DataChannels, CloseDeliversQueuedMessagesThenClosesBothSides) {
  auto [local_, remote_] = open_one("datei");
  auto local = local_, remote = remote_;
  ASSERT_TRUE(remote);
  std::vector<std::string> events_a, events_b;
  std::size_t received = 0;
  local->on_closing([&] { events_a.push_back("closing"); });
  local->on_close([&] { events_a.push_back("close"); });
  remote->on_closing([&] { events_b.push_back("closing"); });
  remote->on_close([&] { events_b.push_back("close"); });
  remote->on_message([&](bool, std::span<const std::uint8_t>) { ++received; });
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(local->send_binary(std::vector<std::uint8_t>(100000, 3)));
  local->close();
  EXPECT_EQ(local->ready_state(), ReadyState::Closing);
  EXPECT_FALSE(local->send_text("too late"));
  ASSERT_TRUE(run_until(pair.io, [&] {
    return local->ready_state() == ReadyState::Closed && remote->ready_state() == ReadyState::Closed;
  }));
  EXPECT_EQ(received, 50u);
  EXPECT_EQ(events_a, (std::vector<std::string>{"closing", "close"}));
  EXPECT_EQ(events_b, (std::vector<std::string>{"closing", "close"}));
  // The stream is free again, and a new channel works.
  auto again = create(pair.a, "datei");
  ASSERT_TRUE(run_until(pair.io, [&] { return again->ready_state() == ReadyState::Open; }));
}

TEST_F(DataChannels, RouterCloseClosesEveryChannelAndSilencesIt) {
  auto [local_, remote_] = open_one("input");
  auto local = local_, remote = remote_;
  ASSERT_TRUE(remote);
  int closes = 0, messages = 0;
  local->on_close([&] { ++closes; });
  local->on_message([&](bool, std::span<const std::uint8_t>) { ++messages; });
  pair.a.router->close();
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(local->ready_state(), ReadyState::Closed);
  EXPECT_FALSE(local->send_text("x"));
  ASSERT_TRUE(remote->send_text("after close"));
  run_until(
      pair.io, [] { return false; }, std::chrono::milliseconds(100));
  EXPECT_EQ(messages, 0);
  EXPECT_FALSE(pair.a.router->create("later"));
}

TEST_F(DataChannels, SurviveDatagramLoss) {
  // After the handshake, every 20th datagram in each direction is lost.
  std::size_t handshake = 0, dropped = 0;
  auto lossy = [&](std::size_t i, auto) {
    bool drop = handshake && i > handshake && i % 20 == 0;
    dropped += drop;
    return drop;
  };
  pair.a.link.drop_when(lossy);
  pair.b.link.drop_when(lossy);
  auto [local_, remote_] = open_one("datei");
  auto local = local_, remote = remote_;
  ASSERT_TRUE(remote);
  handshake = 10;
  constexpr std::size_t kChunk = 30000, kCount = 60;
  SeriesReceiver at_b{[](std::size_t) { return kChunk; }};
  at_b.attach(*remote);
  PacedSender sender(local, kCount, [](std::size_t i) { return numbered(i, kChunk); });
  sender.start();
  ASSERT_TRUE(run_until(
      pair.io, [&] { return at_b.received == kCount; }, std::chrono::seconds(60)));
  EXPECT_EQ(at_b.wrong, 0u);
  EXPECT_GT(dropped, 50u);
}

// usrsctp's clock ticks coarsely while the association idles. A message sent after such a while
// whose packet is lost goes again when its retransmission timer (200 ms at the least) runs out,
// once: not up to a coarse tick late, and not early, as on a clock left behind by the coarse
// ticks (usrsctp then finds nothing old enough to send again and doubles the timer).
TEST_F(DataChannels, AfterAnIdleWhileALostMessageGoesAgainOnTime) {
  using namespace std::chrono_literals;
  auto [local_, remote_] = open_one("ruhe");
  auto local = local_, remote = remote_;
  ASSERT_TRUE(remote);
  std::optional<std::chrono::steady_clock::time_point> arrived;
  remote->on_message([&](bool, std::span<const std::uint8_t>) { arrived = std::chrono::steady_clock::now(); });
  run_until(
      pair.io, [] { return false; }, 2500ms);  // idle, short of the first heartbeat
  constexpr std::size_t kSize = 1000;          // the datagrams of the message are the only ones this large
  auto large = [&] {
    const auto& log = pair.a.link.sent_log();
    return std::count_if(log.begin(), log.end(), [](const auto& d) { return d.size() >= kSize; });
  };
  const auto before = large();
  bool dropped = false;
  pair.a.link.drop_when(
      [&](std::size_t, std::span<const std::uint8_t> d) { return d.size() >= kSize && !std::exchange(dropped, true); });
  auto timeouts = [] {
    sctpstat stat{};
    usrsctp_get_stat(&stat);
    return stat.sctps_timodata;
  };
  const auto timeouts_before = timeouts();
  const auto sent = std::chrono::steady_clock::now();
  ASSERT_TRUE(local->send_binary(std::vector<std::uint8_t>(kSize, 7)));
  ASSERT_TRUE(run_until(
      pair.io, [&] { return arrived.has_value(); }, 5s));
  EXPECT_TRUE(dropped);
  EXPECT_EQ(timeouts() - timeouts_before, 1u);
  EXPECT_GE(*arrived - sent, 190ms);
  EXPECT_LT(*arrived - sent, 400ms);
  EXPECT_EQ(large() - before, 2);
}

// The handshake takes 3 s: for its first 2.5 s all that a sends over DTLS is lost (as to a peer
// not yet listening, or on a lossy path), so each side's first INIT is answered only when sent
// again. A message whose packet is lost afterwards goes again within the retransmission timer's
// ceiling (2 s), not once it is older than the handshake taken as a round trip (9 s and more).
TEST_F(DataChannels, AfterASlowHandshakeALostMessageGoesAgainWithinTheTimersCeiling) {
  using namespace std::chrono_literals;
  constexpr std::uint8_t kApplicationData = 23;  // the DTLS record type SCTP packets travel in
  constexpr std::size_t kSize = 1000;
  std::optional<std::chrono::steady_clock::time_point> first_packet;
  bool lose_message = false, lost = false;
  pair.a.link.drop_when([&](std::size_t, std::span<const std::uint8_t> d) {
    if (d.empty() || d[0] != kApplicationData) return false;
    const auto now = std::chrono::steady_clock::now();
    if (!first_packet) first_packet = now;
    if (now - *first_packet < 2500ms) return true;
    return lose_message && d.size() >= kSize && !std::exchange(lost, true);
  });
  auto [local_, remote_] = open_one("spaet");
  auto local = local_, remote = remote_;
  ASSERT_TRUE(remote);
  ASSERT_TRUE(first_packet);
  EXPECT_GT(std::chrono::steady_clock::now() - *first_packet, 2500ms);
  std::optional<std::chrono::steady_clock::time_point> arrived;
  remote->on_message([&](bool, std::span<const std::uint8_t>) { arrived = std::chrono::steady_clock::now(); });
  lose_message = true;
  const auto sent = std::chrono::steady_clock::now();
  ASSERT_TRUE(local->send_binary(std::vector<std::uint8_t>(kSize, 7)));
  ASSERT_TRUE(run_until(
      pair.io, [&] { return arrived.has_value(); }, 20s));
  EXPECT_TRUE(lost);
  EXPECT_LT(*arrived - sent, 2500ms) << std::chrono::duration_cast<std::chrono::milliseconds>(*arrived - sent).count()
                                     << " ms";
}

// The path's packet size as ICE reports it: large packets from the start, then a smaller path
// in the middle of a transfer (a new pair was selected). Every message arrives whole and in
// order, and the datagrams on the link follow the size.
TEST_F(DataChannels, PacketSizeFollowsThePathInTheMiddleOfATransfer) {
  using rtc::impl::kMaxSctpPacket;
  using rtc::impl::kSafeSctpPacket;
  for (auto* side : {&pair.a, &pair.b}) side->sctp->set_packet_size(kMaxSctpPacket);
  auto [local_, remote_] = open_one("datei");
  auto local = local_, remote = remote_;
  ASSERT_TRUE(remote);
  constexpr std::size_t kChunk = 60000, kCount = 30;
  SeriesReceiver at_b{[](std::size_t) { return kChunk; }};
  at_b.attach(*remote);
  // The largest datagram a sent from index `from` on: one DTLS record of one SCTP packet.
  const auto largest_from = [&](std::size_t from) {
    std::size_t largest = 0;
    const auto& log = pair.a.link.sent_log();
    for (std::size_t i = from; i < log.size(); ++i) largest = std::max(largest, log[i].size());
    return largest;
  };
  constexpr std::size_t kDtlsAndSctpHeaders = 64;

  std::size_t mark = pair.a.link.sent_log().size();
  PacedSender first(local, kCount, [](std::size_t i) { return numbered(i, kChunk); });
  first.start();
  ASSERT_TRUE(run_until(pair.io, [&] { return at_b.received == kCount; }));
  EXPECT_EQ(pair.a.sctp->path_mtu(), kMaxSctpPacket);
  EXPECT_GT(largest_from(mark), 8000u);
  EXPECT_LE(largest_from(mark), kMaxSctpPacket + kDtlsAndSctpHeaders);

  PacedSender second(local, kCount, [](std::size_t i) { return numbered(kCount + i, kChunk); });
  second.start();
  pair.io.run_for(std::chrono::milliseconds(1));  // part of it on its way in large packets
  pair.a.sctp->set_packet_size(kSafeSctpPacket);
  ASSERT_TRUE(run_until(pair.io, [&] { return at_b.received == 2 * kCount; }));
  EXPECT_EQ(pair.a.sctp->path_mtu(), kSafeSctpPacket);

  mark = pair.a.link.sent_log().size();
  PacedSender third(local, kCount, [](std::size_t i) { return numbered(2 * kCount + i, kChunk); });
  third.start();
  ASSERT_TRUE(run_until(pair.io, [&] { return at_b.received == 3 * kCount; }));
  EXPECT_LE(largest_from(mark), kSafeSctpPacket + kDtlsAndSctpHeaders);
  EXPECT_EQ(at_b.wrong, 0u);
}

}  // namespace

namespace {

TEST_F(DataChannels, SendsFromAnotherThreadKeepTheirOrder) {
  auto [local_, remote_] = open_one("input");
  auto local = local_, remote = remote_;
  ASSERT_TRUE(remote);
  constexpr std::size_t kCount = 2000;
  SeriesReceiver at_b{[](std::size_t i) { return 1 + i % 3000; }};
  at_b.attach(*remote);
  std::atomic<std::size_t> failures{0};
  std::thread sender([&] {
    for (std::size_t i = 0; i < kCount; ++i)
      if (!local->send_binary(numbered(i, 1 + i % 3000))) ++failures;
  });
  bool all = run_until(
      pair.io, [&] { return at_b.received == kCount; }, std::chrono::seconds(30));
  sender.join();
  ASSERT_TRUE(all) << at_b.received;
  EXPECT_EQ(at_b.wrong, 0u);
  EXPECT_EQ(failures, 0u);
}

TEST_F(DataChannels, IncomingMessageAboveOurMaximumIsDroppedNotBuffered) {
  auto [local_, remote_] = open_one("datei");
  auto local = local_, remote = remote_;
  ASSERT_TRUE(remote);
  // a ignores what b accepts (262,144 bytes) and sends more.
  pair.a.router->set_remote_max_message_size(1 << 20);
  std::vector<std::size_t> sizes;
  remote->on_message([&](bool, std::span<const std::uint8_t> b) { sizes.push_back(b.size()); });
  ASSERT_TRUE(local->send_binary(std::vector<std::uint8_t>(300000, 1)));
  ASSERT_TRUE(local->send_binary(std::vector<std::uint8_t>(1000, 2)));
  ASSERT_TRUE(run_until(pair.io, [&] { return !sizes.empty(); }));
  EXPECT_EQ(sizes, std::vector<std::size_t>{1000});
}

}  // namespace

namespace {

TEST(DataChannelStack, TamperedFingerprintFailsDtlsAndOpensNothing) {
  StackPair pair(/*tamper=*/true);
  std::vector<rtc::impl::DtlsTransport::State> states_a;
  std::optional<std::string> error_a;
  pair.a.dtls->on_state([&](rtc::impl::DtlsTransport::State s, const rtc::Error* e) {
    states_a.push_back(s);
    if (e) error_a = e->message;
  });
  auto local = pair.a.router->create("input").value();
  auto from_b = pair.b.router->create("datei").value();
  pair.start();
  ASSERT_TRUE(run_until(pair.io, [&] {
    return pair.a.dtls->state() == rtc::impl::DtlsTransport::State::Failed &&
           pair.b.dtls->state() == rtc::impl::DtlsTransport::State::Failed;
  }));
  ASSERT_TRUE(error_a);
  EXPECT_NE(error_a->find("fingerprint"), std::string::npos) << *error_a;
  run_until(
      pair.io, [] { return false; }, std::chrono::milliseconds(200));
  EXPECT_EQ(pair.a.sctp->state(), rtc::impl::SctpTransport::State::New);
  EXPECT_EQ(local->ready_state(), ReadyState::Connecting);
  EXPECT_EQ(from_b->ready_state(), ReadyState::Connecting);
  EXPECT_TRUE(pair.a.remote_channels.empty() && pair.b.remote_channels.empty());
}

}  // namespace

namespace {

TEST(DataChannelStack, ChannelsMadeBeforeTheTransportsOpenOnceAttached) {
  StackPair pair;
  pair.a.router->detach();  // as before the offer: no transports yet
  auto first = pair.a.router->create("input").value();
  auto second = pair.a.router->create("zwischenablage").value();
  auto dropped = pair.a.router->create("weg").value();
  dropped->close();
  pair.a.router->attach(*pair.a.sctp, rtc::impl::DtlsRole::client);
  pair.start();
  ASSERT_TRUE(run_until(
      pair.io, [&] { return second->ready_state() == ReadyState::Open && pair.b.remote_channels.size() == 2; }));
  EXPECT_EQ(first->ready_state(), ReadyState::Open);
  EXPECT_EQ(dropped->ready_state(), ReadyState::Closed);
  EXPECT_EQ(pair.b.remote_channels[0]->label(), "input");
  EXPECT_EQ(pair.b.remote_channels[1]->label(), "zwischenablage");
}

}  // namespace

namespace {

TEST_F(DataChannels, PeerShutdownClosesTheChannelsOfTheOtherSide) {
  auto [local_, remote_] = open_one("input");
  auto remote = remote_;
  ASSERT_TRUE(remote);
  bool closed = false;
  remote->on_close([&] { closed = true; });
  pair.a.router->close();
  pair.a.sctp->close();
  ASSERT_TRUE(run_until(pair.io, [&] { return closed; }));
  EXPECT_EQ(remote->ready_state(), ReadyState::Closed);
  EXPECT_EQ(pair.b.sctp->state(), rtc::impl::SctpTransport::State::Closed);
  EXPECT_FALSE(remote->send_text("x"));
}

}  // namespace

namespace {

TEST_F(DataChannels, MessagesCarryTheirPayloadProtocolIds) {
  auto [local_, remote_] = open_one("input");
  auto local = local_;
  struct Seen {
    std::uint16_t stream;
    std::uint32_t ppid;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<Seen> seen;
  // Listen below the channels of b from here on.
  pair.b.sctp->on_message([&](std::uint16_t s, std::uint32_t ppid, std::span<const std::uint8_t> b) {
    seen.push_back({s, ppid, {b.begin(), b.end()}});
  });
  ASSERT_TRUE(local->send_text("hi"));
  ASSERT_TRUE(local->send_text(""));
  ASSERT_TRUE(local->send_binary(std::vector<std::uint8_t>{9}));
  ASSERT_TRUE(local->send_binary({}));
  ASSERT_TRUE(run_until(pair.io, [&] { return seen.size() == 4; }));
  const std::uint32_t ppids[] = {51, 56, 53, 57};
  const std::vector<std::uint8_t> bytes[] = {{'h', 'i'}, {0}, {9}, {0}};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(seen[i].stream, 0);
    EXPECT_EQ(seen[i].ppid, ppids[i]);
    EXPECT_EQ(seen[i].bytes, bytes[i]);
  }
}

}  // namespace
