// The relay counts connection slots per network, not per address: one party with many addresses of
// one IPv6 /64 (37 of them here, in two network namespaces of the test's own joined by a veth pair)
// fills only its network's share, and a client from another network and a real host and viewer
// (two session drivers, each on an X server of its own) still connect and meet meanwhile.
#include "netzpaar.hpp"
#include "sitzungskennungen.hpp"
#include "prozess.hpp"
#include "umfang.hpp"
#include "vermittlung_prozess.hpp"
#include "xvfb.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace std::chrono_literals;
using test::Netzpaar;
using test::Prozess;

namespace {

using testsupport::host_id;
using testsupport::viewer_id;
const auto netze_frist = 30000ms * testsupport::zeitfaktor;
constexpr int adressen = 37;
constexpr int je_adresse = 32;

// Closes the sockets it holds.
struct Sockets {
  std::vector<int> fds;
  ~Sockets() {
    for (const int s : fds) ::close(s);
  }
};

}  // namespace

TEST(VermittlungNetze, EinIpv6NetzFuelltNurSeinenAnteil) {
  REQUIRE_XVFB();
  if (::geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
  Netzpaar netz("tvn" + std::to_string(::getpid()));
  if (!netz.ok()) GTEST_SKIP() << "no network namespaces on this machine";
  // The attacker's addresses in fd00:2::/64, a good client's in fd00:3::/64 (its default source
  // towards the relay), the relay at fd00:1::1.
  std::vector<std::string> quellen;
  for (int i = 1; i <= adressen; ++i) quellen.push_back("fd00:2::" + std::to_string(i));
  ASSERT_TRUE(netz.ipv6(quellen));

  // The relay keeps 992 slots (what a descriptor limit of 1024 gives); half-sent requests hold a
  // slot until the 10 s handshake deadline.
  auto vorsatz = netz.in(netz.a());
  vorsatz.insert(vorsatz.end(), {"/usr/bin/prlimit", "--nofile=2048"});
  test::Vermittlung v({"--max-verbindungen", "992", "--anmelde-ms", "20000"}, "fd00:1::1", vorsatz);
  const auto url = v.url("ws", "[fd00:1::1]");

  rlimit grenze{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &grenze), 0);
  grenze.rlim_cur = std::max<rlim_t>(grenze.rlim_cur, std::min<rlim_t>(grenze.rlim_max, 4096));
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &grenze), 0);
  Sockets angreifer;
  test::im_namensraum(netz.b(), [&] {
    sockaddr_in6 ziel{};
    ziel.sin6_family = AF_INET6;
    ziel.sin6_port = htons(static_cast<std::uint16_t>(v.port()));
    ASSERT_EQ(inet_pton(AF_INET6, "fd00:1::1", &ziel.sin6_addr), 1);
    for (int i = 1; i <= adressen; ++i) {
      sockaddr_in6 quelle{};
      quelle.sin6_family = AF_INET6;
      ASSERT_EQ(inet_pton(AF_INET6, ("fd00:2::" + std::to_string(i)).c_str(), &quelle.sin6_addr), 1);
      for (int j = 0; j < je_adresse; ++j) {
        const int s = ::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(s, 0);
        angreifer.fds.push_back(s);
        ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&quelle), sizeof quelle), 0);
        ASSERT_EQ(::connect(s, reinterpret_cast<sockaddr*>(&ziel), sizeof ziel), 0) << i << "/" << j;
        const std::string halb = "GET /ws HTTP/1.1\r\nHost: x\r\n";
        (void)!::write(s, halb.data(), halb.size());
      }
    }
  });

  // At once (the attacker's slots last until the handshake deadline), a client of another network
  // connects and registers.
  bool angemeldet = false;
  test::im_namensraum(netz.b(), [&] {
    try {
      test::Client c(url);
      test::anmelden(c, "123123123");
      angemeldet = !::testing::Test::HasFatalFailure();
    } catch (const std::exception& e) {
      ADD_FAILURE() << "the good client was refused: " << e.what();
    }
  });
  EXPECT_TRUE(angemeldet);
  EXPECT_TRUE(v.prozess().warte_auf("abgewiesen: schon 32 Verbindungen aus fd00:2::/64", netze_frist));

  // A real host (beside the relay) and viewer (in the attacker's namespace, from fd00:3::1) meet.
  testsupport::XServer anzeige_host, anzeige_viewer;
  ASSERT_FALSE(anzeige_host.display().empty() || anzeige_viewer.display().empty());
  const auto seite = [&](const std::string& ns, const std::string& udp, const std::string& display,
                         std::vector<std::string> flags) {
    auto argv = netz.in(ns);
    argv.push_back(SITZUNG_PROGRAMM);
    argv.insert(argv.end(), flags.begin(), flags.end());
    for (const auto* f : {"--url", url.c_str(), "--zeilen", "--zugangsart", "1", "--geheimnis", "AbCd2345"})
      argv.emplace_back(f);
    return std::make_unique<Prozess>(
        argv, std::map<std::string, std::string>{{"QUANDEL_UDP_ADDR", udp + ":0"}, {"DISPLAY", display}}, true);
  };
  const auto host =
      seite(netz.a(), "10.199.1.1", anzeige_host.display(), {"--eigene-id", host_id, "--host", "--wartet"});
  ASSERT_TRUE(host->warte_auf("KLINGEL wartet", netze_frist)) << testing::PrintToString(host->verlauf());
  const auto viewer = seite(netz.b(), "10.199.1.2", anzeige_viewer.display(),
                            {"--eigene-id", viewer_id, "--ziel-id", host_id, "--klingelt"});
  EXPECT_TRUE(viewer->warte_auf("EREIGNIS art=zustand a=4 ", netze_frist)) << testing::PrintToString(viewer->verlauf());
  std::printf("VERMITTLUNG-NETZE angreifer_verbindungen=%d aus_adressen=%d guter_client_angemeldet=%d\n",
              adressen * je_adresse, adressen, angemeldet ? 1 : 0);
}
