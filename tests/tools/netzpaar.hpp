#pragma once
// Two network namespaces of a test's own, joined by a veth pair: loss on the link (iptables
// statistic), a cut of the link (iptables DROP), and threads that run inside one of them.
#include "prozess.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <map>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace test {

inline const std::string ip_programm = "/usr/sbin/ip";
inline const std::string iptables_programm = "/usr/sbin/iptables";

// Runs a short command to its end; its exit status, or -1 when it did not end in time.
inline int ausfuehren(std::vector<std::string> argv) {
  Prozess p(std::move(argv), {}, true);
  return p.warten(std::chrono::seconds(10)).value_or(-1);
}

// Two namespaces "<name>a"/"<name>b" with one veth pair, 10.199.1.1 and 10.199.1.2; deleted with
// the object.
class Netzpaar {
 public:
  explicit Netzpaar(const std::string& name) : a_(name + "a"), b_(name + "b"), va_("va" + name), vb_("vb" + name) {
    ok_ = ausfuehren({ip_programm, "netns", "add", a_}) == 0 && ausfuehren({ip_programm, "netns", "add", b_}) == 0 &&
          ausfuehren({ip_programm, "link", "add", va_, "type", "veth", "peer", "name", vb_}) == 0 &&
          ausfuehren({ip_programm, "link", "set", va_, "netns", a_}) == 0 &&
          ausfuehren({ip_programm, "link", "set", vb_, "netns", b_}) == 0 &&
          ausfuehren({ip_programm, "-n", a_, "addr", "add", "10.199.1.1/24", "dev", va_}) == 0 &&
          ausfuehren({ip_programm, "-n", b_, "addr", "add", "10.199.1.2/24", "dev", vb_}) == 0;
    for (const auto& [ns, dev] : {std::pair{a_, va_}, std::pair{b_, vb_}}) {
      ok_ = ok_ && ausfuehren({ip_programm, "-n", ns, "link", "set", dev, "up"}) == 0 &&
            ausfuehren({ip_programm, "-n", ns, "link", "set", "lo", "up"}) == 0;
    }
  }
  ~Netzpaar() {
    ausfuehren({ip_programm, "netns", "del", a_});
    ausfuehren({ip_programm, "netns", "del", b_});
  }
  Netzpaar(const Netzpaar&) = delete;
  Netzpaar& operator=(const Netzpaar&) = delete;
  bool ok() const { return ok_; }
  const std::string& a() const { return a_; }
  const std::string& b() const { return b_; }
  std::vector<std::string> in(const std::string& ns) const { return {ip_programm, "netns", "exec", ns}; }

  // IPv6 on the link: namespace a at fd00:1::1 (a relay's address), b at fd00:3::1, its source
  // towards a, and at each of quellen besides (the addresses an attacker sends from, /64 each).
  bool ipv6(const std::vector<std::string>& quellen) {
    const auto ip = [](const std::string& ns, std::vector<std::string> rest) {
      std::vector<std::string> argv{ip_programm, "-n", ns, "-6"};
      argv.insert(argv.end(), rest.begin(), rest.end());
      return ausfuehren(argv) == 0;
    };
    bool gut = ip(a_, {"addr", "add", "fd00:1::1/64", "dev", va_, "nodad"}) &&
               ip(a_, {"route", "add", "fd00::/16", "dev", va_}) &&
               ip(b_, {"addr", "add", "fd00:3::1/64", "dev", vb_, "nodad"});
    for (const auto& q : quellen) gut = gut && ip(b_, {"addr", "add", q + "/64", "dev", vb_, "nodad"});
    return gut && ip(b_, {"route", "add", "fd00:1::/64", "dev", vb_, "src", "fd00:3::1"});
  }

  // Drops UDP packets leaving either namespace with this probability; 0 ends the loss.
  bool verlust(double anteil) {
    return regeln([&](const std::string&, const std::string&) -> std::vector<std::string> {
      if (anteil <= 0) return {};
      return {"-p", "udp", "-m", "statistic", "--mode", "random", "--probability", std::to_string(anteil)};
    });
  }

  // Namespace b's address on the link changes, the old one going first (a laptop that moves to
  // another network).
  bool adresse_wechseln(const std::string& alt, const std::string& neu) { return adresse_weg(alt) && adresse_neu(neu); }
  // The two halves of that: namespace b without its address on the link for a while, then with
  // another one.
  bool adresse_weg(const std::string& alt) {
    return ausfuehren({ip_programm, "-n", b_, "addr", "del", alt + "/24", "dev", vb_}) == 0;
  }
  bool adresse_neu(const std::string& neu) {
    return ausfuehren({ip_programm, "-n", b_, "addr", "add", neu + "/24", "dev", vb_}) == 0;
  }

  // Namespace b's default route now leads through gateway on the link; its addresses stay.
  bool standardroute(const std::string& gateway) {
    return ausfuehren({ip_programm, "-n", b_, "route", "replace", "default", "via", gateway, "dev", vb_}) == 0;
  }

  // Cuts the link both ways (everything that crosses the veth pair is dropped, what stays inside a
  // namespace goes on), or restores it.
  bool trennen(bool getrennt) {
    return regeln([&](const std::string&, const std::string& dev) -> std::vector<std::string> {
      if (!getrennt) return {};
      return {"-o", dev};
    });
  }

 private:
  // Empties each namespace's OUTPUT chain, then drops what matches the rule it gets (none: no rule).
  template <class F>
  bool regeln(F regel) {
    for (const auto& [ns, dev] : {std::pair{a_, va_}, std::pair{b_, vb_}}) {
      if (ausfuehren({ip_programm, "netns", "exec", ns, iptables_programm, "-F", "OUTPUT"}) != 0) return false;
      auto r = regel(ns, dev);
      if (r.empty()) continue;
      std::vector<std::string> argv{ip_programm, "netns", "exec", ns, iptables_programm, "-A", "OUTPUT"};
      argv.insert(argv.end(), r.begin(), r.end());
      argv.insert(argv.end(), {"-j", "DROP"});
      if (ausfuehren(argv) != 0) return false;
    }
    return true;
  }

  std::string a_, b_, va_, vb_;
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

// A session driver in namespace ns of a pair, as the relay tests' hosts and viewers run: the fixed
// password both sides share, lines on, a certificate and a home of its own under wurzel/name.
inline std::unique_ptr<Prozess> sitzung_im_netz(const Netzpaar& netz, const std::string& ns, const std::string& udp,
                                                const std::filesystem::path& wurzel, const std::string& name,
                                                const std::string& display, const std::vector<std::string>& flags) {
  auto argv = netz.in(ns);
  argv.push_back(SITZUNG_PROGRAMM);
  argv.insert(argv.end(), flags.begin(), flags.end());
  for (const auto* f : {"--zeilen", "--zugangsart", "1", "--geheimnis", "AbCd2345", "--zertifikat"})
    argv.emplace_back(f);
  argv.push_back((wurzel / (name + ".pem")).string());
  return std::make_unique<Prozess>(
      argv,
      std::map<std::string, std::string>{
          {"QUANDEL_UDP_ADDR", udp + ":0"}, {"HOME", (wurzel / name).string()}, {"DISPLAY", display}},
      true);
}

}  // namespace test
