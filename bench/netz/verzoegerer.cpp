// A fixed one-way delay for the constrained link of bench/nah_am_limit.sh (this kernel has no netem):
//   verzoegerer QUEUE MS
// takes the packets that iptables hands to NFQUEUE number QUEUE, holds each for MS milliseconds from
// its arrival here and then lets it go on (NF_ACCEPT), in the order they came. Only the packets' ids
// cross into this process (no payload copy), so TCP and UDP are held alike. It runs with a real-time
// priority where it may, so that a loaded machine does not stretch the delay. On SIGUSR1 (then
// starting afresh) and on SIGTERM or SIGINT it prints how late the releases were against their due
// time: "VERZOEGERT n=... spaet_p50_us=... spaet_p99_us=... spaet_max_us=...". Without a listener on the queue the
// kernel drops its packets, so a delay that is missing shows as a dead link, never as a link without delay.
#include <arpa/inet.h>
#include <libnetfilter_queue/libnetfilter_queue.h>
#include <linux/netfilter.h>
#include <poll.h>
#include <sys/socket.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>

#include "basis/griff.hpp"
#include "halten.hpp"

namespace {

using netz::Uhr;
using Handle = basis::Griff<nfq_handle, nfq_close>;
using Warteschlange = basis::Griff<nfq_q_handle, nfq_destroy_queue>;

struct Gehalten {
  std::uint32_t id;
  Uhr::time_point faellig;
};

struct Zustand {
  Uhr::duration verzoegerung;
  std::deque<Gehalten> gehalten;  // a fixed delay keeps arrival order = due order
  netz::Verspaetung spaet;
};

int ankunft(nfq_q_handle*, nfgenmsg*, nfq_data* daten, void* z) {
  auto& zustand = *static_cast<Zustand*>(z);
  const nfqnl_msg_packet_hdr* kopf = nfq_get_msg_packet_hdr(daten);
  if (kopf != nullptr) zustand.gehalten.push_back({ntohl(kopf->packet_id), Uhr::now() + zustand.verzoegerung});
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "verzoegerer QUEUE MS\n");
    return 2;
  }
  const auto nummer = static_cast<std::uint16_t>(std::atoi(argv[1]));
  Zustand zustand{std::chrono::microseconds(static_cast<long>(std::atof(argv[2]) * 1000)), {}, {}};

  Handle h(nfq_open());
  if (!h) {
    std::perror("nfq_open");
    return 1;
  }
  Warteschlange q(nfq_create_queue(h.get(), nummer, ankunft, &zustand));
  if (!q || nfq_set_mode(q.get(), NFQNL_COPY_META, 0) < 0 || nfq_set_queue_maxlen(q.get(), 20000) < 0) {
    std::perror("nfq_create_queue");
    return 1;
  }
  const int fd = nfq_fd(h.get());
  const int puffer = 8 << 20;  // a burst of arrivals must not overflow the netlink socket
  setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &puffer, sizeof puffer);

  const bool echtzeit = netz::echtzeit_setzen();
  std::printf("BEREIT queue=%u ms=%s echtzeit=%d\n", nummer, argv[2], echtzeit ? 1 : 0);
  std::fflush(stdout);
  netz::signale_setzen();

  std::array<char, 65536> puffer_nachricht{};
  while (netz::ende == 0) {
    const timespec warte =
        netz::warten_bis(zustand.gehalten.empty() ? Uhr::time_point::max() : zustand.gehalten.front().faellig);
    pollfd p{fd, POLLIN, 0};
    if (ppoll(&p, 1, &warte, nullptr) < 0 && errno != EINTR) {
      std::perror("ppoll");
      return 1;
    }
    if ((p.revents & POLLIN) != 0) {
      for (;;) {
        const ssize_t n = recv(fd, puffer_nachricht.data(), puffer_nachricht.size(), MSG_DONTWAIT);
        if (n < 0 && errno == ENOBUFS) {
          std::fprintf(stderr, "verzoegerer: netlink overrun, packets lost\n");
          continue;
        }
        if (n <= 0) break;
        nfq_handle_packet(h.get(), puffer_nachricht.data(), static_cast<int>(n));
      }
    }
    const auto jetzt = Uhr::now();
    while (!zustand.gehalten.empty() && zustand.gehalten.front().faellig <= jetzt) {
      const Gehalten g = zustand.gehalten.front();
      zustand.gehalten.pop_front();
      nfq_set_verdict(q.get(), g.id, NF_ACCEPT, 0, nullptr);
      zustand.spaet.zaehlen(std::chrono::duration<double, std::micro>(jetzt - g.faellig).count());
    }
    netz::auf_anfrage_berichten(zustand.spaet);
  }
  zustand.spaet.drucken();
  return 0;
}
