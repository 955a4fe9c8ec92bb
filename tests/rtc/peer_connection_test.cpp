// Two peer connections in this process over 127.0.0.1: negotiation, states, channels, relay,
// failures and close.

#include "impl/path_mtu.hpp"
#include "rtc/certificate.hpp"
#include "rtc/peer_connection.hpp"
#include "rtc/peer_pair.hpp"
#include "rtc/selected_pair.hpp"
#include "turn_server.hpp"
#include "warten.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <limits>
#include <random>
#include <regex>

namespace {

using rtc::PeerConnection;
using rtc::PeerConnectionState;
using rtc::test::Peer;
using rtc::test::PeerPair;
using rtc::test::selected_pair;
using testsupport::warte_bis;
using namespace std::chrono_literals;

// Collects what a channel receives.
struct Inbox {
  std::mutex mutex;
  std::vector<std::vector<std::uint8_t>> messages;
  std::vector<bool> text;
  std::atomic<bool> opened{false};
  std::atomic<bool> closed{false};

  void listen(rtc::DataChannel& c) {
    c.on_open([this] { opened = true; });
    c.on_close([this] { closed = true; });
    c.on_message([this](bool is_text, std::span<const std::uint8_t> bytes) {
      std::lock_guard lock(mutex);
      messages.emplace_back(bytes.begin(), bytes.end());
      text.push_back(is_text);
    });
  }
  std::size_t count() {
    std::lock_guard lock(mutex);
    return messages.size();
  }
};

// Inboxes are declared before the pair: closing the connections still delivers close events.
TEST(PeerConnection, LoopbackOfferAnswerWithTrickleConnectsAndOpensChannelsInOrder) {
  Inbox at_a;
  std::vector<std::unique_ptr<Inbox>> at_b;
  PeerPair pair(PeerPair::loopback(), PeerPair::loopback());
  const std::vector<std::string> labels = {"input", "zwischenablage", "datei"};
  std::vector<std::shared_ptr<rtc::DataChannel>> mine;
  for (const auto& l : labels) mine.push_back(*pair.a.pc->create_data_channel(l));
  pair.b.pc->on_data_channel([&](std::shared_ptr<rtc::DataChannel> c) {
    // Handlers attached here see the first message.
    at_b.push_back(std::make_unique<Inbox>());
    at_b.back()->listen(*c);
    pair.locked([&](Peer&, Peer& b) { return b.remote_channels.push_back(c), 0; });
  });

  pair.negotiate();
  // The description read back carries the certificate's fingerprint in upper-case hex pairs.
  const auto local = pair.a.pc->local_description();
  ASSERT_TRUE(local);
  EXPECT_TRUE(std::regex_search(local->sdp, std::regex("a=fingerprint:sha-256 ([0-9A-F]{2}:){31}[0-9A-F]{2}\r\n")));
  EXPECT_NE(local->sdp.find("m=application 9 UDP/DTLS/SCTP webrtc-datachannel"), std::string::npos);
  EXPECT_NE(local->sdp.find("a=max-message-size:262144"), std::string::npos);
  EXPECT_NE(local->sdp.find("a=setup:actpass"), std::string::npos);

  ASSERT_TRUE(pair.both_connected()) << "states of a: " << pair.a.states.size();
  EXPECT_TRUE(pair.locked([](Peer& a, Peer& b) { return a.signalling_errors.empty() && b.signalling_errors.empty(); }));
  EXPECT_NE(pair.b.pc->local_description()->sdp.find("a=setup:active"), std::string::npos);
  EXPECT_EQ(pair.a.states.front(), PeerConnectionState::connecting);

  ASSERT_TRUE(warte_bis([&] { return pair.locked([](Peer&, Peer& b) { return b.remote_channels.size() == 3; }); }, 5s));
  ASSERT_TRUE(warte_bis(
      [&] {
        for (auto& c : mine)
          if (c->ready_state() != rtc::DataChannel::ReadyState::Open) return false;
        return true;
      },
      5s));
  for (std::size_t i = 0; i < labels.size(); ++i) {
    EXPECT_EQ(pair.b.remote_channels[i]->label(), labels[i]);
    EXPECT_EQ(pair.b.remote_channels[i]->ready_state(), rtc::DataChannel::ReadyState::Open);
  }

  // Text and binary, each way.
  at_a.listen(*mine[1]);
  ASSERT_TRUE(mine[0]->send_text("hallo"));
  const std::vector<std::uint8_t> blob = {0, 1, 2, 255};
  ASSERT_TRUE(pair.b.remote_channels[1]->send_binary(blob));
  ASSERT_TRUE(warte_bis([&] { return at_b[0]->count() == 1 && at_a.count() == 1; }, 5s));
  EXPECT_EQ(std::string(at_b[0]->messages[0].begin(), at_b[0]->messages[0].end()), "hallo");
  EXPECT_TRUE(at_b[0]->text[0]);
  EXPECT_EQ(at_a.messages[0], blob);
  EXPECT_FALSE(at_a.text[0]);

  // A direct path between two hosts.
  const auto report = pair.a.pc->stats();
  const auto s = selected_pair(report);
  ASSERT_TRUE(s.local && s.remote);
  EXPECT_EQ(s.local->candidate_type, rtc::CandidateType::host);
  EXPECT_EQ(s.remote->candidate_type, rtc::CandidateType::host);
  EXPECT_EQ(s.local->address, "127.0.0.1");
  EXPECT_EQ(s.local->url, "");
  EXPECT_TRUE(s.pair->nominated);
  EXPECT_EQ(report.transport()->dtls_state, "connected");
}

TEST(PeerConnection, LargeMessagesBothWaysAndTooLargeFailsWithTheText) {
  Inbox at_a, at_b;
  PeerPair pair(PeerPair::loopback(), PeerPair::loopback());
  auto channel = *pair.a.pc->create_data_channel("datei");
  pair.negotiate();
  ASSERT_TRUE(pair.both_connected());
  ASSERT_TRUE(warte_bis([&] { return pair.locked([](Peer&, Peer& b) { return b.remote_channels.size() == 1; }); }, 5s));
  auto remote = pair.b.remote_channels[0];
  at_a.listen(*channel);
  at_b.listen(*remote);
  ASSERT_TRUE(warte_bis([&] { return channel->ready_state() == rtc::DataChannel::ReadyState::Open; }, 5s));

  std::mt19937 random(7);
  std::vector<std::vector<std::uint8_t>> sent;
  for (std::size_t size : {std::size_t{1}, std::size_t{65536}, std::size_t{262144}, std::size_t{100000}}) {
    std::vector<std::uint8_t> m(size);
    for (auto& byte : m) byte = static_cast<std::uint8_t>(random());
    sent.push_back(m);
    ASSERT_TRUE(channel->send_binary(m));
    ASSERT_TRUE(remote->send_binary(m));
  }
  ASSERT_TRUE(warte_bis([&] { return at_b.count() == sent.size() && at_a.count() == sent.size(); }, 10000ms));
  EXPECT_EQ(at_b.messages, sent);
  EXPECT_EQ(at_a.messages, sent);

  auto too_large = channel->send_binary(std::vector<std::uint8_t>(300000));
  ASSERT_FALSE(too_large);
  EXPECT_NE(too_large.error().message.find("larger than maximum message size"), std::string::npos);

  // Loopback's route is far larger than Ethernet, and the size probe proves it: both sides send
  // packets of one DTLS record's size. Usually before SCTP starts; a probe that reached the peer
  // before its own ICE was connected is answered at the next tick (250 ms).
  for (Peer* peer : {&pair.a, &pair.b}) {
    const auto mtu = [&] {
      const auto report = peer->pc->stats();
      return report.transport() ? report.transport()->sctp_path_mtu : 0;
    };
    warte_bis([&] { return mtu() == rtc::impl::kMaxSctpPacket; }, 2s);
    EXPECT_EQ(mtu(), rtc::impl::kMaxSctpPacket);
  }
}

// The limit is the peer's a=max-message-size: 64 KiB without the attribute, none for 0.
TEST(PeerConnection, PeersMaxMessageSizeLimitsSends) {
  const std::pair<std::string, std::size_t> cases[] = {
      {"a=max-message-size:1000\r\n", 1000},
      {"", 65536},
      {"a=max-message-size:0\r\n", std::numeric_limits<std::size_t>::max()},
  };
  for (const auto& [line, limit] : cases) {
    auto pc = *PeerConnection::create(PeerPair::loopback());
    auto other = *PeerConnection::create(PeerPair::loopback());
    auto channel = *pc->create_data_channel("datei");
    auto offer = *pc->create_offer();
    ASSERT_TRUE(pc->set_local_description(offer));
    ASSERT_TRUE(other->set_remote_description(offer));
    auto answer = *other->create_answer();
    answer.sdp.replace(answer.sdp.find("a=max-message-size:262144\r\n"), 27, line);
    ASSERT_TRUE(pc->set_remote_description(answer));
    EXPECT_EQ(channel->max_message_size(), limit) << line;
  }
}

// The offer reaches b with another certificate's fingerprint: DTLS refuses the peer, no channel
// ever opens and both sides fail.
TEST(PeerConnection, TamperedFingerprintNeverOpensAChannelAndFails) {
  PeerPair pair(PeerPair::loopback(), PeerPair::loopback());
  auto channel = *pair.a.pc->create_data_channel("input");
  pair.negotiate([](rtc::SessionDescription& offer) {
    const auto at = offer.sdp.find("a=fingerprint:sha-256 ") + 22;
    offer.sdp[at] = offer.sdp[at] == 'A' ? 'B' : 'A';
  });
  EXPECT_TRUE(pair.wait(
      [](const Peer& a, const Peer& b) {
        return a.reached(PeerConnectionState::failed) && b.reached(PeerConnectionState::failed);
      },
      10000ms));
  EXPECT_FALSE(pair.a.reached(PeerConnectionState::connected));
  EXPECT_FALSE(pair.b.reached(PeerConnectionState::connected));
  EXPECT_TRUE(pair.locked([](Peer&, Peer& b) { return b.remote_channels.empty(); }));
  EXPECT_NE(channel->ready_state(), rtc::DataChannel::ReadyState::Open);
}

rtc::Configuration relay_config(const rtc_test::TurnServer& turn, const std::string& password) {
  auto c = PeerPair::loopback();
  c.transport_policy = rtc::TransportPolicy::relay;
  c.ice_servers.push_back({{turn.url()}, "user", password});
  return c;
}

TEST(PeerConnection, RelayOnlyThroughCoturnReportsARelayPairAndCarriesData) {
  rtc_test::TurnServer turn("user", "secret");
  ASSERT_TRUE(turn.ready()) << "coturn did not start";
  Inbox at_b;
  PeerPair pair(relay_config(turn, "secret"), relay_config(turn, "secret"));
  auto channel = *pair.a.pc->create_data_channel("input");
  pair.negotiate();
  ASSERT_TRUE(pair.both_connected());
  for (const auto& c : pair.a.candidates) {
    EXPECT_EQ(c.type, rtc::CandidateType::relay);
    EXPECT_EQ(c.to_init().url, turn.url());
  }
  ASSERT_TRUE(warte_bis([&] { return pair.locked([](Peer&, Peer& b) { return b.remote_channels.size() == 1; }); }, 5s));
  at_b.listen(*pair.b.remote_channels[0]);
  ASSERT_TRUE(warte_bis([&] { return channel->ready_state() == rtc::DataChannel::ReadyState::Open; }, 5s));
  ASSERT_TRUE(channel->send_text("durch das Relay"));
  ASSERT_TRUE(warte_bis([&] { return at_b.count() == 1; }, 5s));

  for (Peer* peer : {&pair.a, &pair.b}) {
    const auto report = peer->pc->stats();
    const auto s = selected_pair(report);
    ASSERT_TRUE(s.local && s.remote);
    EXPECT_EQ(s.local->candidate_type, rtc::CandidateType::relay);
    EXPECT_EQ(s.remote->candidate_type, rtc::CandidateType::relay);
    EXPECT_EQ(s.local->url, turn.url());
    // The relay sits on loopback too, but what lies beyond a relay is unknown: packets stay small.
    EXPECT_EQ(report.transport()->sctp_path_mtu, rtc::impl::kSafeSctpPacket);
  }
}

TEST(PeerConnection, WrongTurnPasswordGivesNoRelayCandidateAndAClearFailure) {
  rtc_test::TurnServer turn("user", "secret");
  ASSERT_TRUE(turn.ready()) << "coturn did not start";
  PeerPair pair(relay_config(turn, "wrong"), relay_config(turn, "secret"));
  pair.negotiate();
  ASSERT_TRUE(pair.wait([](const Peer& a, const Peer&) { return a.reached(PeerConnectionState::failed); }, 10000ms));
  pair.locked([&](Peer& a, Peer&) {
    EXPECT_TRUE(a.candidates.empty());
    EXPECT_FALSE(a.reached(PeerConnectionState::connected));
    EXPECT_EQ(a.ice_states.back(), rtc::IceConnectionState::failed);
    EXPECT_TRUE(a.gathering_complete);
    EXPECT_FALSE(a.errors.empty());
    if (a.errors.empty()) return 0;
    EXPECT_EQ(a.errors[0].url, turn.url());
    EXPECT_NE(a.errors[0].text.find("no relay candidate"), std::string::npos);
    return 0;
  });
}

// The peer stops answering, as a killed process or a pulled cable would: its thread stalls in
// a message handler for 7 s. Disconnected after about a second of silence, connected
// again when its traffic returns.
TEST(PeerConnection, SilentPeerIsDisconnectedAfterAboutASecondAndComesBack) {
  PeerPair pair(PeerPair::loopback(), PeerPair::loopback());
  auto channel = *pair.a.pc->create_data_channel("input");
  pair.negotiate();
  ASSERT_TRUE(pair.both_connected());
  ASSERT_TRUE(warte_bis([&] { return pair.locked([](Peer&, Peer& b) { return b.remote_channels.size() == 1; }); }, 5s));
  pair.b.remote_channels[0]->on_message([](bool, std::span<const std::uint8_t>) { std::this_thread::sleep_for(7s); });
  ASSERT_TRUE(warte_bis([&] { return channel->ready_state() == rtc::DataChannel::ReadyState::Open; }, 5s));
  const auto silent_from = std::chrono::steady_clock::now();
  ASSERT_TRUE(channel->send_text("stall"));
  ASSERT_TRUE(pair.wait([](const Peer& a, const Peer&) { return a.last_state() == PeerConnectionState::disconnected; },
                        4000ms));
  const auto after = std::chrono::steady_clock::now() - silent_from;
  EXPECT_GE(after, 800ms);
  EXPECT_LE(after, 2000ms);
  EXPECT_EQ(pair.a.ice_states.back(), rtc::IceConnectionState::disconnected);
  EXPECT_TRUE(
      pair.wait([](const Peer& a, const Peer&) { return a.last_state() == PeerConnectionState::connected; }, 8000ms));
}

TEST(PeerConnection, MisuseAndBadInputAreErrorsNotExceptions) {
  rtc::Configuration bad;
  bad.bind_address = "not an address";
  auto refused = PeerConnection::create(bad);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message.find("invalid UDP bind address"), std::string::npos);
  rtc::Configuration no_password;
  no_password.ice_servers.push_back({{"turn:127.0.0.1:3478?transport=udp"}, "user", ""});
  EXPECT_FALSE(PeerConnection::create(no_password));

  auto pc = *PeerConnection::create(PeerPair::loopback());
  auto other = *PeerConnection::create(PeerPair::loopback());
  EXPECT_FALSE(pc->add_ice_candidate({"candidate:1 1 udp 1 127.0.0.1 5000 typ host", "0", 0, {}, {}}));
  EXPECT_FALSE(pc->create_answer());
  EXPECT_FALSE(pc->set_remote_description({rtc::SdpType::offer, "v=0\r\nnonsense"}));
  EXPECT_FALSE(pc->set_remote_description({rtc::SdpType::answer, other->create_offer()->sdp}));  // no local offer
  EXPECT_FALSE(pc->set_local_description(*other->create_offer()));                               // not ours

  auto offer = *other->create_offer();
  ASSERT_TRUE(pc->set_remote_description(offer));
  EXPECT_EQ(pc->signaling_state(), rtc::SignalingState::have_remote_offer);
  struct Case {
    rtc::CandidateInit init;
    bool accepted;
  };
  const Case cases[] = {
      {{"candidate:1 1 udp 2130706431 127.0.0.1 50000 typ host", "0", 0, {}, {}}, true},
      {{"candidate:1 1 udp 2130706431 127.0.0.1 50001 typ host", {}, 0, {}, {}}, true},
      {{"", "0", 0, {}, {}}, true},  // end of candidates
      {{"candidate:1 1 udp 2130706431 127.0.0.1 50002 typ host", "7", {}, {}, {}}, false},
      {{"candidate:1 1 udp 2130706431 127.0.0.1 50003 typ host", {}, 3, {}, {}}, false},
      {{"candidate:1 1 udp 2130706431 127.0.0.1 50004 typ host", {}, {}, {}, {}}, false},
      {{"candidate:1 1 udp 2130706431 127.0.0.1 50005 typ host", "0", 0, "other-ufrag", {}}, false},
      {{"garbage", "0", 0, {}, {}}, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(static_cast<bool>(pc->add_ice_candidate(c.init)), c.accepted) << c.init.candidate;

  std::string tampered = offer.sdp;
  tampered.replace(tampered.find("a=setup:actpass"), 15, "a=setup:actpas");
  EXPECT_FALSE(pc->set_remote_description({rtc::SdpType::offer, tampered}));
}

// An offer whose first section is video (mid 0) and whose data channels come second: the answer
// keeps the order and mids, refuses the video it cannot carry and bundles the data section.
TEST(PeerConnection, AnswerKeepsTheOffersSectionsAndRefusesVideo) {
  auto other = *PeerConnection::create(PeerPair::loopback());
  std::string sdp = other->create_offer()->sdp;
  const auto at = sdp.find("m=application");
  sdp.insert(at,
             "m=video 9 UDP/TLS/RTP/SAVPF 102\r\nc=IN IP4 0.0.0.0\r\na=mid:0\r\na=rtcp-mux\r\n"
             "a=rtpmap:102 H264/90000\r\n");
  sdp.replace(sdp.find("a=mid:0", sdp.find("m=application")), 7, "a=mid:1");
  sdp.replace(sdp.find("a=group:BUNDLE 0"), 16, "a=group:BUNDLE 0 1");

  auto pc = *PeerConnection::create(PeerPair::loopback());
  auto applied = pc->set_remote_description({rtc::SdpType::offer, sdp});
  ASSERT_TRUE(applied) << applied.error().message;
  auto answer = pc->create_answer();
  ASSERT_TRUE(answer);
  const auto& text = answer->sdp;
  EXPECT_NE(text.find("m=video 0 UDP/TLS/RTP/SAVPF 102"), std::string::npos);
  EXPECT_NE(text.find("a=group:BUNDLE 1\r\n"), std::string::npos);
  EXPECT_LT(text.find("m=video"), text.find("m=application 9"));
  EXPECT_NE(text.find("a=mid:1", text.find("m=application")), std::string::npos);
  EXPECT_TRUE(pc->set_local_description(*answer));
  EXPECT_TRUE(pc->add_ice_candidate({"candidate:1 1 udp 2130706431 127.0.0.1 50000 typ host", "1", 1, {}, {}}));
}

// A supplied certificate is the one whose fingerprint the description carries; an unreadable one
// fails the build of the connection.
TEST(PeerConnection, SuppliedCertificateGivesTheFingerprint) {
  const auto certificate = *rtc::Certificate::generate();
  const std::string pem = certificate.to_pem();
  const auto key_at = pem.find("-----BEGIN PRIVATE KEY-----");
  ASSERT_NE(key_at, std::string::npos);
  auto config = PeerPair::loopback();
  config.certificate = rtc::CertificatePem{pem.substr(0, key_at), pem.substr(key_at)};
  auto pc = *PeerConnection::create(config);
  ASSERT_TRUE(pc->set_local_description(*pc->create_offer()));
  EXPECT_NE(pc->local_description()->sdp.find("a=fingerprint:sha-256 " + certificate.fingerprint() + "\r\n"),
            std::string::npos);

  config.certificate->private_key = "-----BEGIN PRIVATE KEY-----\nnot a key\n-----END PRIVATE KEY-----\n";
  auto refused = PeerConnection::create(config);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message.find("certificate"), std::string::npos);
}

// After close() no callback runs, also not for events already under way; a callback may call
// back into the connection.
TEST(PeerConnection, CloseStopsEveryCallbackAndCallbacksMayCallIn) {
  Inbox at_a;
  PeerPair pair(PeerPair::loopback(), PeerPair::loopback());
  auto channel = *pair.a.pc->create_data_channel("input");
  std::atomic<int> reentrant_stats{0};
  std::atomic<bool> closed{false};
  std::atomic<int> after_close{0};
  auto watch = [&](rtc::PeerConnectionState s) {
    if (closed) ++after_close;
    if (s == PeerConnectionState::connected) reentrant_stats += pair.a.pc->stats().transport() ? 1 : 0;
  };
  pair.a.pc->on_connection_state(watch);
  pair.a.pc->on_ice_connection_state([&](rtc::IceConnectionState) {
    if (closed) ++after_close;
  });
  pair.negotiate();
  ASSERT_TRUE(warte_bis([&] { return reentrant_stats == 1; }, 5s));
  at_a.listen(*channel);
  pair.a.pc->close();
  closed = true;
  EXPECT_EQ(pair.a.pc->connection_state(), PeerConnectionState::closed);
  EXPECT_EQ(pair.a.pc->signaling_state(), rtc::SignalingState::closed);
  EXPECT_EQ(channel->ready_state(), rtc::DataChannel::ReadyState::Closed);
  EXPECT_TRUE(at_a.closed);  // the channel's close event came before close() returned
  EXPECT_FALSE(pair.a.pc->create_offer());
  EXPECT_FALSE(pair.a.pc->create_data_channel("late"));
  pair.a.pc->close();  // again: nothing
  // The other side learns of it through close_notify.
  EXPECT_TRUE(pair.wait([](const Peer&, const Peer& b) { return b.last_state() == PeerConnectionState::closed; }));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(after_close, 0);
}

// Both sides make a channel before they know their DTLS roles; the roles found in negotiation
// give them different stream ids and each reaches the other side.
TEST(PeerConnection, ChannelsMadeOnBothSidesBeforeNegotiationOpen) {
  PeerPair pair(PeerPair::loopback(), PeerPair::loopback());
  auto from_a = *pair.a.pc->create_data_channel("input");
  auto from_b = *pair.b.pc->create_data_channel("zwischenablage");
  pair.negotiate();
  ASSERT_TRUE(pair.both_connected());
  ASSERT_TRUE(warte_bis(
      [&] {
        return pair.locked(
            [](Peer& a, Peer& b) { return a.remote_channels.size() == 1 && b.remote_channels.size() == 1; });
      },
      5s));
  EXPECT_EQ(pair.a.remote_channels[0]->label(), "zwischenablage");
  EXPECT_EQ(pair.b.remote_channels[0]->label(), "input");
  ASSERT_TRUE(warte_bis(
      [&] {
        return from_a->ready_state() == rtc::DataChannel::ReadyState::Open &&
               from_b->ready_state() == rtc::DataChannel::ReadyState::Open;
      },
      5s));
  EXPECT_NE(from_a->id().value() % 2, from_b->id().value() % 2);
}

// The last reference to a connection may go inside one of its own callbacks.
TEST(PeerConnection, LastReferenceDroppedInsideItsOwnCallback) {
  auto slot = std::make_shared<std::shared_ptr<PeerConnection>>(*PeerConnection::create(PeerPair::loopback()));
  std::promise<void> dropped;
  (*slot)->on_gathering_state([slot, &dropped](rtc::IceGatheringState s) {
    if (s != rtc::IceGatheringState::complete) return;
    slot->reset();  // closes and ends the connection's thread from within it
    dropped.set_value();
  });
  auto pc = *slot;
  ASSERT_TRUE(pc->set_local_description(*pc->create_offer()));
  pc.reset();
  ASSERT_EQ(dropped.get_future().wait_for(5s), std::future_status::ready);
  std::this_thread::sleep_for(200ms);  // the thread winds down; the sanitizers watch
}

// A channel kept past its connection: closed, sends fail, nothing touches freed state.
TEST(PeerConnection, ChannelOutlivingItsConnectionIsClosedAndSafe) {
  std::shared_ptr<rtc::DataChannel> channel;
  {
    PeerPair pair(PeerPair::loopback(), PeerPair::loopback());
    channel = *pair.a.pc->create_data_channel("input");
    pair.negotiate();
    ASSERT_TRUE(warte_bis([&] { return channel->ready_state() == rtc::DataChannel::ReadyState::Open; }, 5s));
  }
  EXPECT_EQ(channel->ready_state(), rtc::DataChannel::ReadyState::Closed);
  EXPECT_FALSE(channel->send_text("too late"));
  channel->close();
  channel->on_message([](bool, std::span<const std::uint8_t>) {});
}

}  // namespace
