#pragma once
// A coturn server for tests: started in the foreground on 127.0.0.1 (or on an address of a network
// namespace the test made) with one static user, and stopped when the object goes. Ready once it
// answers a STUN binding request.

#include <arpa/inet.h>
#include <fcntl.h>
#include <sched.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "udp_loopback.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace rtc_test {

// Where the server runs: the namespace (none: the test's own) and the address it listens and
// relays on.
struct TurnPlace {
  std::string netns;
  std::string ip = "127.0.0.1";
};

class TurnServer {
 public:
  TurnServer(std::string user, std::string password, TurnPlace place = {})
      : user_(std::move(user)), password_(std::move(password)), place_(std::move(place)) {
    char dir_template[] = "/tmp/rtc-turn-XXXXXX";
    if (!mkdtemp(dir_template)) return;
    dir_ = dir_template;
    // A port that was free when probed can be taken before coturn binds it (tests run side by
    // side): try a few fresh ports before giving up.
    for (int attempt = 0; attempt < 3 && !ready_; ++attempt) ready_ = start(free_udp_port());
  }

  ~TurnServer() {
    stop();
    if (!dir_.empty()) {
      std::error_code ignored;
      std::filesystem::remove_all(dir_, ignored);
    }
  }

  bool ready() const { return ready_; }
  std::uint16_t port() const { return port_; }
  std::string url() const { return "turn:" + place_.ip + ":" + std::to_string(port_) + "?transport=udp"; }

  // Starts a new server on the same port, after stopping the running one with SIGTERM: nothing of
  // the first one's allocations is left. Whether the new one answers.
  bool restart() {
    ready_ = start(port_);
    return ready_;
  }

  void stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
      pid_ = -1;
    }
  }

 private:
  bool start(std::uint16_t port) {
    stop();
    port_ = port;
    std::mt19937 random(std::random_device{}());
    const int min_port = 40000 + static_cast<int>(random() % 200) * 100;
    std::vector<std::string> args;
    if (!place_.netns.empty()) args = {"ip", "netns", "exec", place_.netns};
    args.insert(args.end(), {"turnserver",
                             "-n",
                             "--listening-ip=" + place_.ip,
                             "--relay-ip=" + place_.ip,
                             "--listening-port=" + std::to_string(port_),
                             "--min-port=" + std::to_string(min_port),
                             "--max-port=" + std::to_string(min_port + 99),
                             "--fingerprint",
                             "--lt-cred-mech",
                             "--realm=test",
                             "--user=" + user_ + ":" + password_,
                             "--userdb=" + dir_ + "/turndb.sqlite",
                             "--no-tls",
                             "--no-dtls",
                             "--no-cli",
                             "--allow-loopback-peers",
                             "--no-multicast-peers",
                             "--pidfile=" + dir_ + "/turn.pid",
                             "--log-file=stdout",
                             "--simple-log"});
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);  // never outlive a crashed test
      const std::string log = dir_ + "/turn.log";
      FILE* out = freopen(log.c_str(), "a", stdout);  // a restart adds to the log
      (void)out;
      dup2(STDOUT_FILENO, STDERR_FILENO);
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execvp(argv[0], argv.data());
      _exit(127);
    }
    if (place_.netns.empty()) return wait_ready();
    // Only a thread that joined the namespace reaches the server's address.
    bool ok = false;
    std::thread inside([&] {
      const int ns = open(("/run/netns/" + place_.netns).c_str(), O_RDONLY | O_CLOEXEC);
      ok = ns >= 0 && setns(ns, CLONE_NEWNET) == 0 && wait_ready();
      if (ns >= 0) close(ns);
    });
    inside.join();
    return ok;
  }

  static std::uint16_t free_udp_port() { return testsupport::UdpLoopback().port(); }

  // A STUN binding request (RFC 5389 header only) until a response comes, for up to 10 s.
  bool wait_ready() const {
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    timeval timeout{0, 100000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port_);
    inet_pton(AF_INET, place_.ip.c_str(), &to.sin_addr);
    std::array<std::uint8_t, 20> request{0x00, 0x01, 0x00, 0x00, 0x21, 0x12, 0xA4, 0x42, 1,  2,
                                         3,    4,    5,    6,    7,    8,    9,    10,   11, 12};
    bool ok = false;
    for (int i = 0; i < 100 && !ok; ++i) {
      sendto(fd, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
      std::array<std::uint8_t, 512> reply{};
      ok = recv(fd, reply.data(), reply.size(), 0) >= 20 && reply[0] == 0x01 && reply[1] == 0x01;
    }
    close(fd);
    return ok;
  }

  std::string user_;
  std::string password_;
  TurnPlace place_;
  std::string dir_;
  std::uint16_t port_ = 0;
  pid_t pid_ = -1;
  bool ready_ = false;
};

}  // namespace rtc_test
