// ICE restart between two connections in this process over 127.0.0.1: the side that answered
// first offers new credentials, the other answers with its own, and the session goes on over the
// new generation's sockets with its DTLS association and data channels as they were. A restart
// that brings another certificate is refused and changes nothing.

#include "rtc/peer_connection.hpp"
#include "rtc/peer_pair.hpp"
#include "rtc/selected_pair.hpp"
#include "warten.hpp"

#include <gtest/gtest.h>

#include <regex>

namespace {

using rtc::PeerConnectionState;
using rtc::test::Peer;
using rtc::test::PeerPair;
using testsupport::warte_bis;
using namespace std::chrono_literals;

std::string ufrag_of(const rtc::SessionDescription& d) {
  std::smatch m;
  return std::regex_search(d.sdp, m, std::regex("a=ice-ufrag:(\\S+)")) ? m[1].str() : "";
}

// The local port of the selected pair: a new generation gathers on new sockets.
int selected_local_port(const rtc::PeerConnection& pc) {
  const auto report = pc.stats();
  const auto s = rtc::test::selected_pair(report);
  return s.local ? s.local->port : -1;
}

struct Connected {
  PeerPair pair{PeerPair::loopback(), PeerPair::loopback()};
  std::shared_ptr<rtc::DataChannel> channel = *pair.a.pc->create_data_channel("datei");
  std::mutex mutex;
  std::vector<std::string> received;

  Connected() {
    pair.negotiate();
    EXPECT_TRUE(pair.both_connected());
    EXPECT_TRUE(
        warte_bis([&] { return pair.locked([](Peer&, Peer& b) { return b.remote_channels.size() == 1; }); }, 5s));
    pair.locked([&](Peer&, Peer& b) {
      b.remote_channels[0]->on_message([this](bool, std::span<const std::uint8_t> bytes) {
        std::lock_guard lock(mutex);
        received.emplace_back(bytes.begin(), bytes.end());
      });
      return 0;
    });
    EXPECT_TRUE(warte_bis([&] { return channel->ready_state() == rtc::DataChannel::ReadyState::Open; }, 5s));
  }
  bool crosses(const std::string& text) {
    if (!channel->send_text(text)) return false;
    return warte_bis(
        [&] {
          std::lock_guard lock(mutex);
          return !received.empty() && received.back() == text;
        },
        5s);
  }
};

TEST(IceRestart, NewCredentialsAndSocketsWhileDtlsAndChannelsGoOn) {
  Connected c;
  auto& pair = c.pair;
  ASSERT_TRUE(c.crosses("before"));
  const auto ufrag_a = ufrag_of(*pair.a.pc->local_description());
  const auto ufrag_b = ufrag_of(*pair.b.pc->local_description());
  const int port_a = selected_local_port(*pair.a.pc), port_b = selected_local_port(*pair.b.pc);
  ASSERT_GT(port_a, 0);

  pair.restart_from_b();
  // Both sides took new credentials; the new generation's pair, on new sockets, carries.
  ASSERT_TRUE(warte_bis(
      [&] {
        return selected_local_port(*pair.a.pc) != port_a && selected_local_port(*pair.b.pc) != port_b &&
               selected_local_port(*pair.b.pc) > 0;
      },
      10s))
      << "no pair of the new generation";
  EXPECT_NE(ufrag_of(*pair.a.pc->local_description()), ufrag_a);
  EXPECT_NE(ufrag_of(*pair.b.pc->local_description()), ufrag_b);
  EXPECT_EQ(pair.b.pc->signaling_state(), rtc::SignalingState::stable);
  EXPECT_TRUE(c.crosses("after"));
  pair.locked([](Peer& a, Peer& b) {
    for (const Peer* p : {&a, &b}) {
      EXPECT_TRUE(p->signalling_errors.empty()) << p->signalling_errors.front();
      EXPECT_FALSE(p->reached(PeerConnectionState::failed));
      EXPECT_FALSE(p->reached(PeerConnectionState::closed));
      EXPECT_EQ(p->last_state(), PeerConnectionState::connected);
    }
    return 0;
  });
  // The same channel object, the same association: it was never reopened.
  EXPECT_EQ(pair.b.remote_channels.size(), 1u);
}

// The offering side restarts twice before an answer comes (its first offer seemed lost), the other
// side answers both, and the answer to the first offer arrives first and is taken: the offerer's
// generation holds credentials the answerer has dropped, so the offerer's checks fail and it goes
// on sending on the previous pair, while the answerer's checks succeed and it selects a pair of
// its newest generation. Both directions must still carry: the answerer keeps receiving on the
// previous pair (it used to drop it at its selection, and what the offerer sent was lost for good).
TEST(IceRestart, AnAnswerToAnOlderOfferLeavesBothDirectionsCarrying) {
  Connected c;
  auto& pair = c.pair;
  std::mutex mutex;
  std::vector<std::string> back;
  c.channel->on_message([&](bool, std::span<const std::uint8_t> bytes) {
    std::lock_guard lock(mutex);
    back.emplace_back(bytes.begin(), bytes.end());
  });
  const auto reply = pair.locked([](Peer&, Peer& b) { return b.remote_channels[0]; });
  const auto crosses_back = [&](const std::string& text) {
    if (!reply->send_text(text)) return false;
    return warte_bis(
        [&] {
          std::lock_guard lock(mutex);
          return !back.empty() && back.back() == text;
        },
        5s);
  };
  ASSERT_TRUE(crosses_back("before"));
  const int port_a = selected_local_port(*pair.a.pc);

  std::vector<rtc::SessionDescription> offers;
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(pair.b.pc->restart_ice());
    offers.push_back(*pair.b.pc->create_offer());
    ASSERT_TRUE(pair.b.pc->set_local_description(offers.back()));
  }
  std::vector<rtc::SessionDescription> answers;
  for (const auto& offer : offers) {
    ASSERT_TRUE(pair.a.pc->set_remote_description(offer));
    answers.push_back(*pair.a.pc->create_answer());
    ASSERT_TRUE(pair.a.pc->set_local_description(answers.back()));
  }
  ASSERT_TRUE(pair.b.pc->set_remote_description(answers.front()));

  // Usually within 0.1 s; libnice does not always get there (then nothing ever removed the pair).
  warte_bis(
      [&] {
        const int p = selected_local_port(*pair.a.pc);
        return p > 0 && p != port_a;
      },
      3s);
  EXPECT_TRUE(crosses_back("after")) << "what the offering side sends no longer arrives";
  EXPECT_TRUE(c.crosses("after"));
  pair.locked([](Peer& a, Peer& b) {
    for (const Peer* p : {&a, &b}) {
      EXPECT_FALSE(p->reached(PeerConnectionState::disconnected));
      EXPECT_FALSE(p->reached(PeerConnectionState::failed));
    }
    return 0;
  });
}

// Descriptions that would slip another certificate, or stale credentials, into a running session:
// refused, and the session goes on as it was.
TEST(IceRestart, AnotherCertificateOrStaleCredentialsAreRefusedAndChangeNothing) {
  Connected c;
  auto& pair = c.pair;
  const auto ufrag_a = ufrag_of(*pair.a.pc->local_description());
  // a's credentials as b knows them, in an answer.
  auto stale_answer = *pair.a.pc->local_description();
  stale_answer.type = rtc::SdpType::answer;
  stale_answer.sdp.replace(stale_answer.sdp.find("a=setup:actpass"), 15, "a=setup:passive");

  ASSERT_TRUE(pair.b.pc->restart_ice());
  auto offer = *pair.b.pc->create_offer();
  ASSERT_TRUE(pair.b.pc->set_local_description(offer));
  auto forged = offer;
  const auto at = forged.sdp.find("a=fingerprint:sha-256 ") + 22;
  forged.sdp.replace(at, 2, forged.sdp.substr(at, 2) == "00" ? "11" : "00");
  const auto refused = pair.a.pc->set_remote_description(forged);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message.find("certificate"), std::string::npos) << refused.error().message;
  EXPECT_EQ(pair.a.pc->signaling_state(), rtc::SignalingState::stable);
  EXPECT_EQ(ufrag_of(*pair.a.pc->local_description()), ufrag_a);

  // The answer to a restart must bring new credentials.
  const auto stale = pair.b.pc->set_remote_description(stale_answer);
  ASSERT_FALSE(stale);
  EXPECT_NE(stale.error().message.find("new ICE credentials"), std::string::npos) << stale.error().message;
  EXPECT_EQ(pair.b.pc->signaling_state(), rtc::SignalingState::have_local_offer);

  // b's old pair still carries while its restart waits for an answer; a never noticed anything.
  EXPECT_TRUE(c.crosses("still here"));
  pair.locked([](Peer& a, Peer&) {
    EXPECT_EQ(a.last_state(), PeerConnectionState::connected);
    EXPECT_FALSE(a.reached(PeerConnectionState::disconnected));
    return 0;
  });
}

}  // namespace
