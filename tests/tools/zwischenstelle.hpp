#pragma once
// A TCP forwarder on loopback between a client and the relay, so that a test can take the client
// away: cut both ends (the relay sees the client leave) or only the client's (the relay keeps a
// stale connection that nobody answers any more).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace test {

class Zwischenstelle {
 public:
  explicit Zwischenstelle(int ziel_port) : ziel_port_(ziel_port) {
    lauscher_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = adresse(0);
    socklen_t n = sizeof a;
    if (lauscher_ < 0 || bind(lauscher_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        listen(lauscher_, 16) != 0 || getsockname(lauscher_, reinterpret_cast<sockaddr*>(&a), &n) != 0)
      throw std::runtime_error("Zwischenstelle: kein Port");
    port_ = ntohs(a.sin_port);
    faden_ = std::thread([this] { laufen(); });
  }
  ~Zwischenstelle() {
    ende_ = true;
    faden_.join();
    for (const auto& p : paare_) {
      if (p.unten >= 0) close(p.unten);
      if (p.oben >= 0) close(p.oben);
    }
    for (int fd : liegen_gelassen_) close(fd);
    close(lauscher_);
  }
  Zwischenstelle(const Zwischenstelle&) = delete;
  Zwischenstelle& operator=(const Zwischenstelle&) = delete;

  std::string url() const { return "ws://127.0.0.1:" + std::to_string(port_) + "/ws"; }
  // Closes the client side of every connection so far; the relay side too when beide, else that
  // one stays open and silent.
  // Returns once done.
  void kappen(bool beide) {
    std::unique_lock lock(sperre_);
    auftrag_ = beide ? Auftrag::beide : Auftrag::nur_unten;
    erledigt_.wait(lock, [this] { return auftrag_ == Auftrag::keiner; });
  }

 private:
  enum class Auftrag { keiner, beide, nur_unten };
  struct Paar {
    int unten = -1, oben = -1;
  };

  sockaddr_in adresse(int port) const {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    return a;
  }

  static bool weiter(int von, int nach) {
    char puffer[65536];
    const auto n = read(von, puffer, sizeof puffer);
    if (n <= 0) return false;
    for (ssize_t geschrieben = 0; geschrieben < n;) {
      const auto w = write(nach, puffer + geschrieben, static_cast<std::size_t>(n - geschrieben));
      if (w <= 0) return false;
      geschrieben += w;
    }
    return true;
  }

  void laufen() {
    while (!ende_) {
      {
        std::lock_guard lock(sperre_);
        for (auto& p : paare_) {
          if (auftrag_ == Auftrag::keiner) break;
          close(p.unten);
          if (auftrag_ == Auftrag::beide)
            close(p.oben);
          else
            liegen_gelassen_.push_back(p.oben);
        }
        if (auftrag_ != Auftrag::keiner) paare_.clear();
        auftrag_ = Auftrag::keiner;
      }
      erledigt_.notify_all();
      std::vector<pollfd> fds{{lauscher_, POLLIN, 0}};
      for (const auto& p : paare_) {
        fds.push_back({p.unten, POLLIN, 0});
        fds.push_back({p.oben, POLLIN, 0});
      }
      if (poll(fds.data(), fds.size(), 20) <= 0) continue;
      if (fds[0].revents & POLLIN) {
        const int unten = accept4(lauscher_, nullptr, nullptr, SOCK_CLOEXEC);
        const int oben = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const auto ziel = adresse(ziel_port_);
        if (unten >= 0 && oben >= 0 && connect(oben, reinterpret_cast<const sockaddr*>(&ziel), sizeof ziel) == 0) {
          paare_.push_back({unten, oben});
        } else {
          if (unten >= 0) close(unten);
          if (oben >= 0) close(oben);
        }
        continue;
      }
      std::vector<Paar> bleiben;
      for (std::size_t i = 0; i < paare_.size(); ++i) {
        const auto& p = paare_[i];
        const auto ru = fds[1 + 2 * i].revents, ro = fds[2 + 2 * i].revents;
        const bool ok = (!(ru & (POLLIN | POLLHUP | POLLERR)) || weiter(p.unten, p.oben)) &&
                        (!(ro & (POLLIN | POLLHUP | POLLERR)) || weiter(p.oben, p.unten));
        if (ok) {
          bleiben.push_back(p);
        } else {
          close(p.unten);
          close(p.oben);
        }
      }
      paare_ = std::move(bleiben);
    }
  }

  int ziel_port_;
  int lauscher_ = -1;
  int port_ = 0;
  std::atomic<bool> ende_{false};
  std::mutex sperre_;
  std::condition_variable erledigt_;
  Auftrag auftrag_ = Auftrag::keiner;
  std::vector<Paar> paare_;           // only the forwarding thread touches these (and the destructor)
  std::vector<int> liegen_gelassen_;  // relay sides left open and silent
  std::thread faden_;
};

}  // namespace test
