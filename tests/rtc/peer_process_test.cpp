// A peer in another process (tools/rtc_peer), killed without a word: this side reaches
// disconnected after about five seconds of silence and failed after thirty.

#include "rtc/frames.hpp"
#include "rtc/peer_connection.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

namespace {

using rtc::PeerConnectionState;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

std::filesystem::path peer_program() {
  // build/tests/test_rtc -> build/tools/rtc_peer/rtc_peer
  return std::filesystem::canonical("/proc/self/exe").parent_path().parent_path() / "tools" / "rtc_peer" / "rtc_peer";
}

class PeerProcess {
 public:
  explicit PeerProcess(const std::filesystem::path& program) {
    int to_child[2], from_child[2];
    if (pipe(to_child) != 0 || pipe(from_child) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(to_child[0], STDIN_FILENO);
      dup2(from_child[1], STDOUT_FILENO);
      for (int fd : {to_child[0], to_child[1], from_child[0], from_child[1]}) close(fd);
      execl(program.c_str(), program.c_str(), "127.0.0.1:0", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(to_child[0]);
    close(from_child[1]);
    in_ = to_child[1];
    out_ = from_child[0];
  }

  ~PeerProcess() {
    kill_now();
    if (in_ >= 0) close(in_);
    if (out_ >= 0) close(out_);
  }

  void kill_now() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

  bool send(std::string_view kind, std::string_view payload) {
    std::lock_guard lock(write_mutex_);
    return rtc::test::write_frame(in_, kind, payload);
  }
  int output() const { return out_; }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::mutex write_mutex_;
};

TEST(PeerProcess, KilledPeerIsDisconnectedAfterAboutFiveSecondsAndFailedAfterThirty) {
  const auto program = peer_program();
  if (!std::filesystem::exists(program)) GTEST_SKIP() << "peer program not built: " << program;
  PeerProcess peer(program);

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
  pc->on_local_candidate([&](const rtc::Candidate& c) { peer.send("candidate", c.sdp_mid.value_or("0") + ' ' + c.attribute()); });
  auto channel = *pc->create_data_channel("input");
  channel->on_message([&](bool, std::span<const std::uint8_t> bytes) {
    std::lock_guard lock(mutex);
    echoed.assign(bytes.begin(), bytes.end());
    changed.notify_all();
  });

  // The peer's frames: its answer, then its candidates.
  std::thread reader([&] {
    rtc::test::FrameReader in(peer.output());
    while (auto f = in.next()) {
      if (f->kind == "answer") {
        EXPECT_TRUE(pc->set_remote_description({rtc::SdpType::answer, f->payload}));
      } else if (f->kind == "candidate") {
        const auto space = f->payload.find(' ');
        EXPECT_TRUE(pc->add_ice_candidate({f->payload.substr(space + 1), f->payload.substr(0, space), {}, {}, {}}));
      }
    }
  });
  auto offer = *pc->create_offer();
  ASSERT_TRUE(peer.send("offer", offer.sdp));
  ASSERT_TRUE(pc->set_local_description(offer));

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
  pc->close();
  reader.join();
}

}  // namespace
