// A peer in another process (tools/rtc_peer), killed without a word: this side reaches
// disconnected after about a second of silence and failed after thirty.

#include "rtc/peer_connection.hpp"
#include "rtc/peer_process.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "warten.hpp"

namespace {

using rtc::PeerConnectionState;
using rtc::test::PeerProcess;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Skipped rather than failed when the peer program is absent; otherwise it runs for about half a
// minute.
TEST(PeerProcess, KilledPeerIsDisconnectedAfterAboutASecondAndFailedAfterThirty) {
  const auto program = rtc::test::peer_program();
  if (!std::filesystem::exists(program)) GTEST_SKIP() << "peer program not built: " << program;
  PeerProcess peer({program.string(), "127.0.0.1:0"});

  // Both callbacks write states and echoed inside recorded.merken, and the test reads them only in
  // predicates handed to recorded.warten; a new access should take the same path.
  testsupport::Ablage recorded;
  std::vector<PeerConnectionState> states;
  std::string echoed;
  rtc::Configuration config;
  config.bind_address = "127.0.0.1:0";
  auto pc = *rtc::PeerConnection::create(config);
  pc->on_connection_state([&](PeerConnectionState s) { recorded.merken([&] { states.push_back(s); }); });
  auto channel = *pc->create_data_channel("input");
  channel->on_message([&](bool, std::span<const std::uint8_t> bytes) {
    recorded.merken([&] { echoed.assign(bytes.begin(), bytes.end()); });
  });

  rtc::test::ProcessSignalling signalling(*pc, peer);
  ASSERT_TRUE(signalling.offer());

  // The empty check comes first because back() on an empty vector is undefined.
  auto last_is = [&](PeerConnectionState s) { return !states.empty() && states.back() == s; };
  ASSERT_TRUE(recorded.warten([&] { return last_is(PeerConnectionState::connected); }, 5s));
  // A connected transport does not mean an open data channel, so sending waits for Open too.
  testsupport::warte_bis([&] { return channel->ready_state() == rtc::DataChannel::ReadyState::Open; }, 5s);
  ASSERT_TRUE(channel->send_text("echo?"));
  ASSERT_TRUE(recorded.warten([&] { return echoed == "echo?"; }, 5s));

  peer.kill_now();
  // Both delays count from this one instant, so the window for failed includes the second or so
  // spent reaching disconnected.
  const auto killed = Clock::now();
  ASSERT_TRUE(recorded.warten([&] { return last_is(PeerConnectionState::disconnected); }, 4s));
  const auto disconnected_after = Clock::now() - killed;
  EXPECT_GE(disconnected_after, 800ms);
  EXPECT_LE(disconnected_after, 2000ms);
  // This wait starts once disconnected was seen: if that took 1 s, it ends about 31 s after the
  // kill.
  ASSERT_TRUE(recorded.warten([&] { return last_is(PeerConnectionState::failed); }, 30s));
  const auto failed_after = Clock::now() - killed;
  EXPECT_GE(failed_after, 29s);
  EXPECT_LE(failed_after, 32s);
  EXPECT_EQ(signalling.errors(), std::vector<std::string>{});
  pc->close();
}

}  // namespace
