// The PipeWire remote the portal hands over is closed exactly once on every path from the portal
// to PipeWire: dropped before the hand-over, or taken by PipeWire whose connection then fails.
// One end of a socket pair stands in for the remote; the test holds the other and sees the end.

#include "sck.h"
#include "wirt/dienste/portal_sitzung.hpp"
#include "wirt/dienste/pw_strom.hpp"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <filesystem>
#include <iterator>

namespace {

namespace portal = shim::portal;

std::size_t offene_deskriptoren() {
  return static_cast<std::size_t>(
      std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator{}));
}

// Whether the pair's other end was closed: what it sent is read away up to the stream's end.
bool gegenseite_zu(int fd) {
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    // An upper bound only: the end comes as an event.
    if (::poll(&p, 1, 30'000) <= 0) return false;
    char puffer[4096];
    const auto n = ::recv(fd, puffer, sizeof puffer, MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno == ECONNRESET)) return true;
    if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
  }
}

TEST(PwFernzugang, WirdAufJedemWegEinmalGeschlossen) {
  enum class Weg { vor_der_uebergabe_verworfen, pipewire_verbindung_endet };
  struct Fall {
    const char* name;
    Weg weg;
  };
  for (const Fall& fall : {Fall{"the share is dropped before PipeWire takes it", Weg::vor_der_uebergabe_verworfen},
                           Fall{"PipeWire takes it and its remote ends", Weg::pipewire_verbindung_endet}}) {
    SCOPED_TRACE(fall.name);
    const auto vorher = offene_deskriptoren();
    int paar[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, paar), 0);
    const basis::Deskriptor gegenseite(basis::FdNummer{paar[1]});
    {
      portal::Freigabe f;
      f.ausgang = portal::Ausgang::Freigegeben;
      f.fd.reset(basis::FdNummer{paar[0]});
      f.knoten = 1;
      if (fall.weg == Weg::pipewire_verbindung_endet) {
        // The remote says no more: PipeWire's connection fails once it has taken the descriptor.
        ASSERT_EQ(::shutdown(gegenseite.get(), SHUT_WR), 0);
        std::int32_t fehler = 0;
        EXPECT_EQ(shim::pw::verbinden(std::move(f.fd), f.knoten, 64, 64, nullptr, &fehler), nullptr);
        EXPECT_NE(fehler, 0);
        EXPECT_FALSE(f.fd) << "handed over";
      }
    }
    EXPECT_TRUE(gegenseite_zu(gegenseite.get()));
    EXPECT_EQ(offene_deskriptoren(), vorher + 1) << "only the test's own end is open";
  }
}

}  // namespace
