// A file between two sessions in two network namespaces of the test's own, joined by a veth
// pair, while 20 % of the UDP packets are dropped each way (iptables statistic): it keeps moving
// and, once the loss ends, arrives within seconds with the same SHA-256.
#include "dateihilfen.hpp"
#include "prozess.hpp"
#include "umfang.hpp"
#include "vermittlung_prozess.hpp"
#include "xvfb.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

using namespace std::chrono_literals;
using test::Prozess;

namespace {

const std::string ip_programm = "/usr/sbin/ip";
const std::string iptables_programm = "/usr/sbin/iptables";

// Runs a short command to its end; its exit status, or -1 when it did not end in time.
int ausfuehren(std::vector<std::string> argv) {
  Prozess p(std::move(argv), {}, true);
  return p.warten(10s).value_or(-1);
}

// Two namespaces "<name>a"/"<name>b" with one veth pair, 10.199.1.1 and 10.199.1.2; deleted with
// the object.
class Netzpaar {
 public:
  explicit Netzpaar(const std::string& name) : a_(name + "a"), b_(name + "b") {
    ok_ = ausfuehren({ip_programm, "netns", "add", a_}) == 0 && ausfuehren({ip_programm, "netns", "add", b_}) == 0 &&
          ausfuehren({ip_programm, "link", "add", "va" + name, "type", "veth", "peer", "name", "vb" + name}) == 0 &&
          ausfuehren({ip_programm, "link", "set", "va" + name, "netns", a_}) == 0 &&
          ausfuehren({ip_programm, "link", "set", "vb" + name, "netns", b_}) == 0 &&
          ausfuehren({ip_programm, "-n", a_, "addr", "add", "10.199.1.1/24", "dev", "va" + name}) == 0 &&
          ausfuehren({ip_programm, "-n", b_, "addr", "add", "10.199.1.2/24", "dev", "vb" + name}) == 0;
    for (const auto& [ns, dev] : {std::pair{a_, "va" + name}, std::pair{b_, "vb" + name}}) {
      ok_ = ok_ && ausfuehren({ip_programm, "-n", ns, "link", "set", dev, "up"}) == 0 &&
            ausfuehren({ip_programm, "-n", ns, "link", "set", "lo", "up"}) == 0;
    }
  }
  ~Netzpaar() {
    ausfuehren({ip_programm, "netns", "del", a_});
    ausfuehren({ip_programm, "netns", "del", b_});
  }
  bool ok() const { return ok_; }
  const std::string& a() const { return a_; }
  const std::string& b() const { return b_; }
  std::vector<std::string> in(const std::string& ns) const { return {ip_programm, "netns", "exec", ns}; }

  // Drops UDP packets leaving either namespace with this probability; 0 ends the loss.
  bool verlust(double anteil) {
    for (const auto& ns : {a_, b_}) {
      if (ausfuehren({ip_programm, "netns", "exec", ns, iptables_programm, "-F", "OUTPUT"}) != 0) return false;
      if (anteil > 0 &&
          ausfuehren({ip_programm, "netns", "exec", ns, iptables_programm, "-A", "OUTPUT", "-p", "udp", "-m",
                      "statistic", "--mode", "random", "--probability", std::to_string(anteil), "-j", "DROP"}) != 0)
        return false;
    }
    return true;
  }

 private:
  std::string a_, b_;
  bool ok_ = false;
};

// Runs f on a thread that has joined namespace ns (only that thread's sockets live there).
template <class F>
void im_namensraum(const std::string& ns, F f) {
  std::thread t([&] {
    const int fd = ::open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::setns(fd, CLONE_NEWNET), 0);
    ::close(fd);
    f();
  });
  t.join();
}

// The connection-state lines of a side, for a failure message.
std::string zustaende(const Prozess& p) {
  std::string s;
  for (const auto& z : p.verlauf())
    if (z.find("Verbindungszustand") != std::string::npos || z.find("art=zustand") != std::string::npos ||
        z.find("art=datei a=4") != std::string::npos)
      s += z + "\n";
  return s;
}

}  // namespace

TEST(VerlustDaten, DateiKommtUnterZwanzigProzentVerlustAnUndErholtSichInSekunden) {
  REQUIRE_XVFB();
  if (::geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
  Netzpaar netz("tvl" + std::to_string(::getpid()));
  if (!netz.ok()) GTEST_SKIP() << "no network namespaces on this machine";
  const test::TempOrdner wurzel("telvarin-verlust", {"h", "v", "eh", "ev"});

  test::Vermittlung v({}, "10.199.1.1", netz.in(netz.a()));
  const auto starten = [&](const std::string& ns, const std::string& addr, const std::string& home,
                           std::vector<std::string> flags) {
    auto argv = netz.in(ns);
    argv.push_back(SITZUNG_PROGRAMM);
    argv.insert(argv.end(), flags.begin(), flags.end());
    return Prozess(argv,
                   {{"QUANDEL_UDP_ADDR", addr + ":0"}, {"HOME", (wurzel / home).string()}, {"TELVARIN_TRACE", "info"}},
                   true, true);
  };
  auto host = starten(netz.a(), "10.199.1.1", "h",
                      {"--eigene-id", "111222333", "--url", v.url(), "--host", "--wartet", "--zeilen", "--zugangsart",
                       "1", "--geheimnis", "AbCd2345", "--empfangsordner", (wurzel / "eh").string()});
  ASSERT_TRUE(host.warte_auf("EREIGNIS art=zustand a=2 ", 15s));
  im_namensraum(netz.a(), [&] { test::warte_bis_angemeldet(v.url(), "111222333"); });
  auto viewer =
      starten(netz.b(), "10.199.1.2", "v",
              {"--eigene-id", "444555666", "--ziel-id", "111222333", "--url", v.url(), "--klingelt", "--zeilen",
               "--zugangsart", "1", "--geheimnis", "AbCd2345", "--empfangsordner", (wurzel / "ev").string()});
  ASSERT_TRUE(viewer.warte_auf("DATEN bereit rolle=passiv", 30s));
  ASSERT_TRUE(host.warte_auf("DATEN bereit rolle=aktiv", 15s));

  const auto quelle = wurzel / "q.bin";
  test::zufallsdatei(quelle, 16u << 20, 5);
  ASSERT_TRUE(netz.verlust(0.2));
  ASSERT_TRUE(viewer.eingeben("datei " + quelle.string() + "\n"));
  // Under loss the transfer goes on: progress beyond the first chunks within the loss period.
  const auto fortschritt = viewer.warte_auf("EREIGNIS art=datei a=1 ", 8s);
  std::this_thread::sleep_for(8s);
  // Still on its way (else this run would not show the recovery).
  ASSERT_FALSE(host.warte_auf("EREIGNIS art=datei a=2 ", 100ms));
  ASSERT_TRUE(netz.verlust(0));
  EXPECT_TRUE(fortschritt);
  const auto ende_verlust = std::chrono::steady_clock::now();
  ASSERT_TRUE(host.warte_auf("EREIGNIS art=datei a=2 ", 20s)) << zustaende(host) << zustaende(viewer);
  const auto erholung = std::chrono::steady_clock::now() - ende_verlust;
  EXPECT_LT(erholung, 6s * testsupport::zeitfaktor)
      << std::chrono::duration_cast<std::chrono::milliseconds>(erholung).count() << " ms";
  EXPECT_TRUE(viewer.warte_auf("EREIGNIS art=datei a=3 ", 10s));
  EXPECT_EQ(test::sha256_datei(wurzel / "eh" / "q.bin"), test::sha256_datei(quelle));
  std::printf("ERHOLUNG ms=%lld\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(erholung).count()));
}
