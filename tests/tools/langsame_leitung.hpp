#pragma once
// A slow, lossy link between two network namespaces of a test's own (the kernel here has no netem):
// a TUN device in each, 10.199.2.1 in "<name>a" and 10.199.2.2 in "<name>b", and a thread of the
// test that carries every IP packet (UDP and the relay's TCP alike) from one to the other after a
// fixed delay, dropping each with a probability drawn from a random source the test seeds. The link
// can also stall for a while: what is sent meanwhile comes when the stall ends, as after a
// retransmission, so that a key's release may come long after its press.
#include "netzpaar.hpp"

#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace test {

class LangsameLeitung {
 public:
  using Uhr = std::chrono::steady_clock;
  // The nice value of the link's thread.
  static constexpr int kVorrang = -10;

  // verzoegerung: one way (a round trip takes twice that); verlust: the share of packets dropped
  // each way; saat: the random source's seed.
  LangsameLeitung(const std::string& name, std::chrono::milliseconds verzoegerung, double verlust, std::uint32_t saat)
      : a_(name + "a"), b_(name + "b"), verzoegerung_(verzoegerung), verlust_(verlust), zufall_(saat) {
    ok_ = ausfuehren({ip_programm, "netns", "add", a_}) == 0 && ausfuehren({ip_programm, "netns", "add", b_}) == 0;
    for (auto [ns, fd, eigen, fern] :
         {std::tuple{a_, &fd_a_, "10.199.2.1", "10.199.2.2"}, std::tuple{b_, &fd_b_, "10.199.2.2", "10.199.2.1"}}) {
      if (!ok_) break;
      const std::string dev = "t" + ns;
      // The device lives in the namespace of the thread that makes it, as long as its descriptor.
      // Its queue holds a window of a fast sender (500 packets by default) until the thread reads.
      im_namensraum(ns, [&, fd = fd] { *fd = tun_oeffnen(dev); });
      ok_ = *fd >= 0 && ausfuehren({ip_programm, "-n", ns, "addr", "add", eigen, "peer", fern, "dev", dev}) == 0 &&
            ausfuehren({ip_programm, "-n", ns, "link", "set", dev, "txqueuelen", "10000", "up"}) == 0 &&
            ausfuehren({ip_programm, "-n", ns, "link", "set", "lo", "up"}) == 0;
    }
    if (ok_) faden_ = std::thread([this] { tragen(); });
  }
  ~LangsameLeitung() {
    ende_ = true;
    if (faden_.joinable()) faden_.join();
    for (const int fd : {fd_a_, fd_b_})
      if (fd >= 0) ::close(fd);
    ausfuehren({ip_programm, "netns", "del", a_});
    ausfuehren({ip_programm, "netns", "del", b_});
  }
  LangsameLeitung(const LangsameLeitung&) = delete;
  LangsameLeitung& operator=(const LangsameLeitung&) = delete;

  bool ok() const { return ok_; }
  const std::string& a() const { return a_; }
  const std::string& b() const { return b_; }
  std::vector<std::string> in(const std::string& ns) const { return {ip_programm, "netns", "exec", ns}; }

  // From now on each packet is dropped with this probability.
  void verlust(double anteil) { verlust_ = anteil; }
  // From now on for dauer nothing arrives either way; what was sent meanwhile comes at the end.
  void stauen(std::chrono::milliseconds dauer) { stau_ende_ = (Uhr::now() + dauer).time_since_epoch().count(); }
  // Packets carried and dropped so far.
  std::uint64_t getragen() const { return getragen_; }
  std::uint64_t verloren() const { return verloren_; }

 private:
  struct Paket {
    Uhr::time_point faellig;
    std::vector<char> daten;
  };

  static int tun_oeffnen(const std::string& dev) {
    const int fd = ::open("/dev/net/tun", O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    ifreq ifr{};
    ifr.ifr_flags = IFF_TUN | IFF_NO_PI;
    std::strncpy(ifr.ifr_name, dev.c_str(), IFNAMSIZ - 1);
    if (::ioctl(fd, TUNSETIFF, &ifr) != 0) {
      ::close(fd);
      return -1;
    }
    return fd;
  }

  // Reads what one side sent into the other side's queue; writes what is due.
  void tragen() {
    // Ahead of the other tests' sessions on a full machine, as a router is: a link that waits for
    // a CPU delays packets beyond its fixed delay.
    (void)::setpriority(PRIO_PROCESS, static_cast<id_t>(::gettid()), kVorrang);
    std::deque<Paket> nach_b, nach_a;
    std::uniform_real_distribution<double> wurf(0.0, 1.0);
    std::vector<char> puffer(65536);
    while (!ende_) {
      pollfd p[2] = {{fd_a_, POLLIN, 0}, {fd_b_, POLLIN, 0}};
      ::poll(p, 2, 2);
      const auto jetzt = Uhr::now();
      const auto stau = Uhr::time_point(Uhr::duration(stau_ende_.load()));
      for (auto [fd, schlange] : {std::pair{fd_a_, &nach_b}, std::pair{fd_b_, &nach_a}}) {
        for (ssize_t n; (n = ::read(fd, puffer.data(), puffer.size())) > 0;) {
          if (wurf(zufall_) < verlust_) {
            ++verloren_;
            continue;
          }
          schlange->push_back({std::max(jetzt + verzoegerung_, stau), {puffer.begin(), puffer.begin() + n}});
        }
      }
      for (auto [fd, schlange] : {std::pair{fd_b_, &nach_b}, std::pair{fd_a_, &nach_a}}) {
        while (!schlange->empty() && schlange->front().faellig <= jetzt && jetzt >= stau) {
          // A packet the other side's queue has no room for is lost, as on a real link.
          if (::write(fd, schlange->front().daten.data(), schlange->front().daten.size()) > 0) ++getragen_;
          schlange->pop_front();
        }
      }
    }
  }

  std::string a_, b_;
  std::chrono::milliseconds verzoegerung_;
  std::atomic<double> verlust_;
  std::mt19937 zufall_;
  int fd_a_ = -1, fd_b_ = -1;
  bool ok_ = false;
  std::atomic<bool> ende_{false};
  std::atomic<Uhr::rep> stau_ende_{0};
  std::atomic<std::uint64_t> getragen_{0}, verloren_{0};
  std::thread faden_;
};

}  // namespace test
