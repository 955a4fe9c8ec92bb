#pragma once
// tools/rtc_peer started as a child process with pipes for its frames (rtc/frames.hpp), and
// killed with SIGKILL when asked or when this object goes.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "rtc/frames.hpp"
#include "rtc/peer_connection.hpp"

namespace rtc::test {

// Next to the test binary's folder: build/tests/test_rtc -> build/tools/rtc_peer/rtc_peer.
inline std::filesystem::path peer_program() {
  return std::filesystem::canonical("/proc/self/exe").parent_path().parent_path() / "tools" / "rtc_peer" / "rtc_peer";
}

class PeerProcess {
 public:
  // argv[0] is the program to run (looked up in PATH).
  explicit PeerProcess(std::vector<std::string> argv) {
    int to_child[2], from_child[2];
    if (pipe(to_child) != 0) return;
    if (pipe(from_child) != 0) {
      close(to_child[0]);
      close(to_child[1]);
      return;
    }
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(to_child[0], STDIN_FILENO);
      dup2(from_child[1], STDOUT_FILENO);
      for (int fd : {to_child[0], to_child[1], from_child[0], from_child[1]}) close(fd);
      execvp(args[0], args.data());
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

  PeerProcess(const PeerProcess&) = delete;
  PeerProcess& operator=(const PeerProcess&) = delete;

  void kill_now() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
  }

  bool send(std::string_view kind, std::string_view payload) {
    std::lock_guard lock(write_mutex_);
    return write_frame(in_, kind, payload);
  }
  int output() const { return out_; }

 private:
  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::mutex write_mutex_;
};

// The signalling between a local peer connection, which offers, and the process, which answers:
// the local candidates go out, the answer and the process's candidates come in.
class ProcessSignalling {
 public:
  ProcessSignalling(PeerConnection& pc, PeerProcess& peer) : pc_(pc), peer_(peer) {
    pc_.on_local_candidate(
        [this](const Candidate& c) { peer_.send("candidate", c.sdp_mid.value_or("0") + ' ' + c.attribute()); });
    reader_ = std::thread([this, offered = offered_.get_future()] {
      FrameReader in(peer_.output());
      while (auto f = in.next()) {
        offered.wait();  // an answer is applied only after the offer
        Result<void> applied;
        if (f->kind == "answer") {
          applied = pc_.set_remote_description({SdpType::answer, f->payload});
        } else if (f->kind == "candidate") {
          const auto space = f->payload.find(' ');
          if (space != std::string::npos)
            applied = pc_.add_ice_candidate({f->payload.substr(space + 1), f->payload.substr(0, space), {}, {}, {}});
        }
        if (!applied) {
          std::lock_guard lock(mutex_);
          errors_.push_back(f->kind + ": " + applied.error().message);
        }
      }
    });
  }

  // Ends the process, then the reader.
  ~ProcessSignalling() {
    pc_.on_local_candidate(nullptr);
    if (!offer_applied_) offered_.set_value();
    peer_.kill_now();
    reader_.join();
  }

  // The offer goes out before it is applied, so that no candidate can overtake it.
  Result<void> offer() {
    auto offer = pc_.create_offer();
    if (!offer) return offer.error();
    if (!peer_.send("offer", offer->sdp)) return Error{"the peer process does not read"};
    auto applied = pc_.set_local_description(*offer);
    offer_applied_ = true;
    offered_.set_value();
    return applied;
  }

  std::vector<std::string> errors() {
    std::lock_guard lock(mutex_);
    return errors_;
  }

 private:
  PeerConnection& pc_;
  PeerProcess& peer_;
  std::mutex mutex_;
  std::vector<std::string> errors_;
  std::promise<void> offered_;
  bool offer_applied_ = false;
  std::thread reader_;
};

}  // namespace rtc::test
