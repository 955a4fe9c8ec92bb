// Two peers in two network namespaces of this test, joined by a veth pair that drops packets at
// random: channel messages still arrive complete and in order. Needs the rights to make
// namespaces (root); skipped with a message elsewhere.

#include "rtc/peer_connection.hpp"
#include "rtc/peer_process.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>

#include <condition_variable>
#include <cstdlib>
#include <future>
#include <random>

namespace {

using namespace std::chrono_literals;

// Runs a command without a shell; true when it exits with 0.
bool run(std::vector<std::string> argv) {
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    execvp(args[0], args.data());
    _exit(127);
  }
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Namespaces a and b with 10.213.0.1 and 10.213.0.2 on a veth pair; each drops the given share of
// what it receives (dropped on the way in: a drop on the way out would fail the sender's sendto
// with EPERM, which no real network does).
class LossyLink {
 public:
  explicit LossyLink(double loss) : a_("rtca" + std::to_string(getpid())), b_("rtcb" + std::to_string(getpid())) {
    const std::string va = "va" + std::to_string(getpid()), vb = "vb" + std::to_string(getpid());
    const std::string p = std::to_string(loss);
    ok_ = run({"ip", "netns", "add", a_}) && run({"ip", "netns", "add", b_}) &&
          run({"ip", "link", "add", va, "netns", a_, "type", "veth", "peer", "name", vb, "netns", b_}) &&
          run({"ip", "-n", a_, "addr", "add", "10.213.0.1/24", "dev", va}) &&
          run({"ip", "-n", b_, "addr", "add", "10.213.0.2/24", "dev", vb}) &&
          run({"ip", "-n", a_, "link", "set", va, "up"}) && run({"ip", "-n", b_, "link", "set", vb, "up"}) &&
          run({"ip", "-n", a_, "link", "set", "lo", "up"}) && run({"ip", "-n", b_, "link", "set", "lo", "up"});
    for (const auto& ns : {a_, b_})
      ok_ = ok_ && run({"ip", "netns", "exec", ns, "iptables", "-A", "INPUT", "-i", ns == a_ ? va : vb, "-m",
                        "statistic", "--mode", "random", "--probability", p, "-j", "DROP"});
  }

  ~LossyLink() {
    run({"ip", "netns", "del", a_});  // takes the veth pair with it
    run({"ip", "netns", "del", b_});
  }

  bool ok() const { return ok_; }
  const std::string& a() const { return a_; }
  const std::string& b() const { return b_; }

 private:
  std::string a_, b_;
  bool ok_ = false;
};

// Builds the connection on a thread inside the namespace: its threads and sockets stay there.
std::shared_ptr<rtc::PeerConnection> connection_in(const std::string& ns, const rtc::Configuration& config) {
  return std::async(std::launch::async, [&]() -> std::shared_ptr<rtc::PeerConnection> {
           const int fd = open(("/var/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
           if (fd < 0 || setns(fd, CLONE_NEWNET) != 0) return nullptr;
           close(fd);
           auto pc = rtc::PeerConnection::create(config);
           return pc ? *pc : nullptr;
         })
      .get();
}

TEST(LossyNetwork, ChannelMessagesArriveCompleteAndInOrderDespiteLoss) {
  if (geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
  const auto program = rtc::test::peer_program();
  if (!std::filesystem::exists(program)) GTEST_SKIP() << "peer program not built: " << program;
  LossyLink link(0.10);
  if (!link.ok()) GTEST_SKIP() << "cannot make network namespaces with a lossy veth pair here (ip, iptables)";

  rtc::Configuration config;
  config.bind_address = "10.213.0.1:0";
  auto pc = connection_in(link.a(), config);
  ASSERT_TRUE(pc);
  rtc::test::PeerProcess peer({"ip", "netns", "exec", link.b(), program.string(), "10.213.0.2:0"});

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::vector<std::uint8_t>> echoed;
  auto channel = *pc->create_data_channel("datei");
  channel->on_message([&](bool, std::span<const std::uint8_t> bytes) {
    std::lock_guard lock(mutex);
    echoed.emplace_back(bytes.begin(), bytes.end());
    changed.notify_all();
  });
  rtc::test::ProcessSignalling signalling(*pc, peer);
  ASSERT_TRUE(signalling.offer());
  // Lost SCTP INIT chunks wait for usrsctp's retransmission timer (3 s, then doubling).
  for (int i = 0; i < 3000 && channel->ready_state() != rtc::DataChannel::ReadyState::Open; ++i)
    std::this_thread::sleep_for(10ms);
  ASSERT_EQ(channel->ready_state(), rtc::DataChannel::ReadyState::Open)
      << "connection " << rtc::to_string(pc->connection_state()) << ", ICE " << rtc::to_string(pc->ice_connection_state())
      << ", DTLS " << (pc->stats().transport() ? pc->stats().transport()->dtls_state : "-") << ", signalling errors "
      << signalling.errors().size();

  std::mt19937 random(11);
  std::vector<std::vector<std::uint8_t>> sent;
  for (int i = 0; i < 200; ++i) {
    std::vector<std::uint8_t> m(1 + random() % 20000);
    for (auto& b : m) b = static_cast<std::uint8_t>(random());
    ASSERT_TRUE(channel->send_binary(m));
    sent.push_back(std::move(m));
  }
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, 60s, [&] { return echoed.size() == sent.size(); })) << echoed.size();
  }
  EXPECT_EQ(echoed, sent);
  const auto report = pc->stats();
  ASSERT_TRUE(report.transport());
  EXPECT_NE(report.transport()->selected_candidate_pair_id, "");
  EXPECT_TRUE(signalling.errors().empty());
  pc->close();
}

}  // namespace
