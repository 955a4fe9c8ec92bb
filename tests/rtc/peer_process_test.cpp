// A peer in another process (tools/rtc_peer), killed without a word: this side reaches
// disconnected after about five seconds of silence and failed after thirty.

#include "rtc/peer_connection.hpp"
#include "rtc/peer_process.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

namespace {

using rtc::PeerConnectionState;
using rtc::test::PeerProcess;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

TEST(PeerProcess, KilledPeerIsDisconnectedAfterAboutFiveSecondsAndFailedAfterThirty) {
  const auto program = rtc::test::peer_program();
  if (!std::filesystem::exists(program)) GTEST_SKIP() << "peer program not built: " << program;
  PeerProcess peer({program.string(), "127.0.0.1:0"});

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<PeerConnectionState> states;
  std::string echoed;
  rtc::Configuration config;
  config.bind_address = "127.0.0.1:0";
  auto pc = *rtc::PeerConnection::create(config);
  pc->on_connection_state([&](PeerConnectionState s) {
    std::lock_guard lock(mutex);
    states.push_back(s);
    changed.notify_all();
  });
  auto channel = *pc->create_data_channel("input");
  channel->on_message([&](bool, std::span<const std::uint8_t> bytes) {
    std::lock_guard lock(mutex);
    echoed.assign(bytes.begin(), bytes.end());
    changed.notify_all();
  });

  rtc::test::ProcessSignalling signalling(*pc, peer);
  ASSERT_TRUE(signalling.offer());

  auto last_is = [&](PeerConnectionState s) { return !states.empty() && states.back() == s; };
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, 5s, [&] { return last_is(PeerConnectionState::connected); }));
  }
  for (int i = 0; i < 500 && channel->ready_state() != rtc::DataChannel::ReadyState::Open; ++i)
    std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(channel->send_text("echo?"));
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, 5s, [&] { return echoed == "echo?"; }));
  }

  peer.kill_now();
  const auto killed = Clock::now();
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, 8s, [&] { return last_is(PeerConnectionState::disconnected); }));
  }
  const auto disconnected_after = Clock::now() - killed;
  EXPECT_GE(disconnected_after, 4500ms);
  EXPECT_LE(disconnected_after, 6500ms);
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, 30s, [&] { return last_is(PeerConnectionState::failed); }));
  }
  const auto failed_after = Clock::now() - killed;
  EXPECT_GE(failed_after, 29s);
  EXPECT_LE(failed_after, 32s);
  EXPECT_TRUE(signalling.errors().empty());
  pc->close();
}

}  // namespace
