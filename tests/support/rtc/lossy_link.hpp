#pragma once
// Two network namespaces of the test joined by a veth pair that drops a share of the packets each
// side receives, and connections built inside one of them. Needs root (ip, iptables).

#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <future>
#include <memory>
#include <string>
#include <vector>

#include "rtc/peer_connection.hpp"

namespace rtc::test {

// Runs a command without a shell; true when it exits with 0.
inline bool run(std::vector<std::string> argv) {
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
// with EPERM, which no real network does). By default the pair carries no TCP, so that loss
// reaches the layers above ICE (TCP would repair it out of sight); a test of ICE's choice between
// UDP and ICE-TCP lets TCP through, or only TCP.
class LossyLink {
 public:
  enum class Carries { udp, udp_and_tcp, tcp };

  explicit LossyLink(double loss, Carries carries = Carries::udp)
      : a_("rtca" + std::to_string(getpid())), b_("rtcb" + std::to_string(getpid())) {
    const std::string va = "va" + std::to_string(getpid()), vb = "vb" + std::to_string(getpid());
    const std::string p = std::to_string(loss);
    ok_ = run({"ip", "netns", "add", a_}) && run({"ip", "netns", "add", b_}) &&
          run({"ip", "link", "add", va, "netns", a_, "type", "veth", "peer", "name", vb, "netns", b_}) &&
          run({"ip", "-n", a_, "addr", "add", "10.213.0.1/24", "dev", va}) &&
          run({"ip", "-n", b_, "addr", "add", "10.213.0.2/24", "dev", vb}) &&
          run({"ip", "-n", a_, "link", "set", va, "up"}) && run({"ip", "-n", b_, "link", "set", vb, "up"}) &&
          run({"ip", "-n", a_, "link", "set", "lo", "up"}) && run({"ip", "-n", b_, "link", "set", "lo", "up"});
    for (const auto& ns : {a_, b_}) {
      const std::string& dev = ns == a_ ? va : vb;
      // The protocol each side drops on the way in, besides the random share.
      const char* blocked = carries == Carries::udp ? "tcp" : carries == Carries::tcp ? "udp" : nullptr;
      if (blocked)
        ok_ =
            ok_ && run({"ip", "netns", "exec", ns, "iptables", "-A", "INPUT", "-i", dev, "-p", blocked, "-j", "DROP"});
      ok_ = ok_ && run({"ip", "netns", "exec", ns, "iptables", "-A", "INPUT", "-i", dev, "-m", "statistic", "--mode",
                        "random", "--probability", p, "-j", "DROP"});
    }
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
inline std::shared_ptr<PeerConnection> connection_in(const std::string& ns, const Configuration& config) {
  return std::async(std::launch::async,
                    [&]() -> std::shared_ptr<PeerConnection> {
                      const int fd = open(("/var/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
                      if (fd < 0 || setns(fd, CLONE_NEWNET) != 0) return nullptr;
                      close(fd);
                      auto pc = PeerConnection::create(config);
                      return pc ? *pc : nullptr;
                    })
      .get();
}

}  // namespace rtc::test
