// A fixed one-way delay for the constrained link of bench/nah_am_limit.sh where the NFQUEUE
// library is missing (verzoegerer.cpp needs it; this kernel has no netem either):
//   tunleitung DEV_A DEV_B MS
// makes two TUN devices in the current network namespace and copies every IP packet that the
// kernel routes into one of them out of the other, MS milliseconds after it arrived here, in the
// order they came. The router's policy routes send each direction's forwarded traffic into one of
// them (see the script); the packet comes back in through the other and is forwarded on, so TCP
// and UDP are held alike and iptables' FORWARD rules (loss, counters) see it as before. Runs with
// a real-time priority where it may. Prints "BEREIT ..." when both devices are up (the script
// brings them up) and, on SIGUSR1 (then starting afresh) and at the end, how late the releases
// were: "VERZOEGERT n=... spaet_p50_us=... spaet_p99_us=... spaet_max_us=...", as verzoegerer does.
#include <fcntl.h>
#include <linux/if_tun.h>
#include <net/if.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <vector>

#include "basis/libc.hpp"
#include "halten.hpp"

namespace {

using netz::Uhr;

struct Gehalten {
  Uhr::time_point faellig;
  std::vector<char> daten;
};

basis::Deskriptor tun_oeffnen(const char* name) {
  basis::Deskriptor fd(basis::FdNummer(::open("/dev/net/tun", O_RDWR | O_NONBLOCK | O_CLOEXEC)));
  if (!fd) return fd;
  ifreq ifr{};
  ifr.ifr_flags = IFF_TUN | IFF_NO_PI;
  std::strncpy(ifr.ifr_name, name, IFNAMSIZ - 1);
  if (::ioctl(fd.get(), TUNSETIFF, &ifr) != 0) fd.reset();
  return fd;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "tunleitung DEV_A DEV_B MS\n");
    return 2;
  }
  const auto verzoegerung = std::chrono::duration_cast<Uhr::duration>(
      std::chrono::microseconds(static_cast<long>(std::atof(argv[3]) * 1000)));
  const basis::Deskriptor a = tun_oeffnen(argv[1]), b = tun_oeffnen(argv[2]);
  if (!a || !b) {
    std::perror("tun");
    return 1;
  }
  const bool echtzeit = netz::echtzeit_setzen();
  std::printf("BEREIT %s %s ms=%s echtzeit=%d\n", argv[1], argv[2], argv[3], echtzeit ? 1 : 0);
  std::fflush(stdout);
  netz::signale_setzen();

  // From a to b and from b to a; a fixed delay keeps arrival order = due order.
  std::deque<Gehalten> nach_b, nach_a;
  netz::Verspaetung spaet;
  std::vector<char> puffer(65536);
  while (netz::ende == 0) {
    auto frueheste = Uhr::time_point::max();
    for (const auto* q : {&nach_b, &nach_a})
      if (!q->empty()) frueheste = std::min(frueheste, q->front().faellig);
    const timespec warte = netz::warten_bis(frueheste);
    pollfd p[2] = {{a.get(), POLLIN, 0}, {b.get(), POLLIN, 0}};
    if (ppoll(p, 2, &warte, nullptr) < 0 && errno != EINTR) {
      std::perror("ppoll");
      return 1;
    }
    const auto an = Uhr::now();
    for (auto [fd, schlange] : {std::pair{a.get(), &nach_b}, std::pair{b.get(), &nach_a}})
      for (ssize_t n; (n = ::read(fd, puffer.data(), puffer.size())) > 0;)
        schlange->push_back({an + verzoegerung, {puffer.begin(), puffer.begin() + n}});
    const auto jetzt = Uhr::now();
    for (auto [fd, schlange] : {std::pair{b.get(), &nach_b}, std::pair{a.get(), &nach_a}}) {
      while (!schlange->empty() && schlange->front().faellig <= jetzt) {
        // A packet the kernel takes no more of is lost, as on a real link.
        (void)!::write(fd, schlange->front().daten.data(), schlange->front().daten.size());
        spaet.zaehlen(std::chrono::duration<double, std::micro>(jetzt - schlange->front().faellig).count());
        schlange->pop_front();
      }
    }
    netz::auf_anfrage_berichten(spaet);
  }
  spaet.drucken();
  return 0;
}
