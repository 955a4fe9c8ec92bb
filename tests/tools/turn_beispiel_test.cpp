// coturn with the example configuration the relay's package ships, in a network namespace of the
// test's own (10.214.0.1 and fd14::1 for the server, 10.214.0.2 and fd14::2 beside it): the user
// the example names gets a relay-only session admitted and TLS on 5349 answers with the relay's
// certificate; a TURN client playing the attacker cannot relay to loopback, private, link-local,
// shared, reserved or multicast peers: the server refuses the permission and what the attacker
// then sends never reaches a listener on such an address, while the one peer the test allows
// receives it. The per-user quota stops the thirteenth allocation.
#include "dateihilfen.hpp"
#include "prozess.hpp"
#include "vermittlung_prozess.hpp"
#include "xvfb.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using test::Prozess;

namespace {

const std::string ip_programm = "/usr/sbin/ip";
const std::string server4 = "10.214.0.1", daneben4 = "10.214.0.2", server6 = "fd14::1", daneben6 = "fd14::2";

int ausfuehren(std::vector<std::string> argv) {
  Prozess p(std::move(argv), {}, true);
  return p.warten(20s).value_or(-1);
}

// One namespace with a veth pair whose two ends carry the server's and the neighbour's addresses.
class Namensraum {
 public:
  Namensraum() : name_("tvturn" + std::to_string(::getpid())) {
    const auto in = [&](std::vector<std::string> a) {
      a.insert(a.begin(), {ip_programm, "-n", name_});
      return ausfuehren(a) == 0;
    };
    ok_ = ausfuehren({ip_programm, "netns", "add", name_}) == 0 &&
          in({"link", "add", "tva", "type", "veth", "peer", "name", "tvb"}) &&
          in({"addr", "add", server4 + "/24", "dev", "tva"}) &&
          in({"addr", "add", server6 + "/64", "dev", "tva", "nodad"}) &&
          in({"addr", "add", daneben4 + "/24", "dev", "tvb"}) &&
          in({"addr", "add", daneben6 + "/64", "dev", "tvb", "nodad"}) && in({"link", "set", "tva", "up"}) &&
          in({"link", "set", "tvb", "up"}) && in({"link", "set", "lo", "up"});
  }
  ~Namensraum() { ausfuehren({ip_programm, "netns", "del", name_}); }
  bool ok() const { return ok_; }
  std::vector<std::string> vorsatz() const { return {ip_programm, "netns", "exec", name_}; }

  // Runs f on a thread that has joined the namespace (only that thread's sockets live there).
  void darin(const std::function<void()>& f) const {
    std::thread t([&] {
      const int fd = ::open(("/run/netns/" + name_).c_str(), O_RDONLY | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(::setns(fd, CLONE_NEWNET), 0);
      ::close(fd);
      f();
    });
    t.join();
  }

 private:
  std::string name_;
  bool ok_ = false;
};

std::string beispieltext() {
  std::ifstream quelle(TURN_BEISPIEL);
  std::stringstream inhalt;
  inhalt << quelle.rdbuf();
  return inhalt.str();
}

// The example's value for a key ("user" → "telvarin:a-long-random-password").
std::string beispielwert(const std::string& text, const std::string& schluessel) {
  std::istringstream zeilen(text);
  for (std::string z; std::getline(zeilen, z);)
    if (z.rfind(schluessel + "=", 0) == 0) return z.substr(schluessel.size() + 1);
  return {};
}

// An address with its port, IPv4 or IPv6.
struct Adresse {
  sockaddr_storage roh{};
  socklen_t laenge = 0;

  static Adresse von(const std::string& text, std::uint16_t port) {
    Adresse a;
    if (auto* v4 = reinterpret_cast<sockaddr_in*>(&a.roh); inet_pton(AF_INET, text.c_str(), &v4->sin_addr) == 1) {
      v4->sin_family = AF_INET;
      v4->sin_port = htons(port);
      a.laenge = sizeof(sockaddr_in);
    } else if (auto* v6 = reinterpret_cast<sockaddr_in6*>(&a.roh);
               inet_pton(AF_INET6, text.c_str(), &v6->sin6_addr) == 1) {
      v6->sin6_family = AF_INET6;
      v6->sin6_port = htons(port);
      a.laenge = sizeof(sockaddr_in6);
    }
    return a;
  }
  bool v6() const { return roh.ss_family == AF_INET6; }
  std::uint16_t port() const {
    return ntohs(v6() ? reinterpret_cast<const sockaddr_in6*>(&roh)->sin6_port
                      : reinterpret_cast<const sockaddr_in*>(&roh)->sin_port);
  }
};

// A UDP socket bound to an address of the namespace that counts what reaches it.
class Lauscher {
 public:
  explicit Lauscher(const std::string& text) {
    auto a = Adresse::von(text, 0);
    fd_ = ::socket(a.roh.ss_family, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a.roh), a.laenge);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a.roh), &a.laenge);
    adresse_ = a;
  }
  ~Lauscher() { ::close(fd_); }
  Lauscher(const Lauscher&) = delete;
  Lauscher& operator=(const Lauscher&) = delete;
  const Adresse& adresse() const { return adresse_; }
  std::size_t empfangen() const {
    std::size_t n = 0;
    std::array<std::uint8_t, 2048> puffer{};
    while (::recv(fd_, puffer.data(), puffer.size(), 0) > 0) ++n;
    return n;
  }

 private:
  int fd_ = -1;
  Adresse adresse_;
};

// What a STUN answer carries that the test looks at.
struct Antwort {
  std::uint16_t typ = 0;
  int fehler = 0;  // ERROR-CODE as class*100 + number, 0 without one
  std::string realm, nonce;
};

constexpr std::uint32_t magic = 0x2112A442;
enum : std::uint16_t {
  allocate = 0x0003,
  create_permission = 0x0008,
  send_indication = 0x0016,
  binding = 0x0001,
  a_username = 0x0006,
  a_integritaet = 0x0008,
  a_fehler = 0x0009,
  a_peer = 0x0012,
  a_daten = 0x0013,
  a_realm = 0x0014,
  a_nonce = 0x0015,
  a_familie = 0x0017,
  a_transport = 0x0019,
};

// Reads an answer; every read is checked against the length first.
std::optional<Antwort> lesen(const std::uint8_t* p, std::size_t n, const std::array<std::uint8_t, 12>& kennung) {
  if (n < 20) return std::nullopt;
  const std::size_t laenge = (p[2] << 8) | p[3];
  if (20 + laenge > n || std::memcmp(p + 8, kennung.data(), 12) != 0) return std::nullopt;
  Antwort a;
  a.typ = static_cast<std::uint16_t>((p[0] << 8) | p[1]);
  for (std::size_t i = 20; i + 4 <= 20 + laenge;) {
    const std::uint16_t typ = static_cast<std::uint16_t>((p[i] << 8) | p[i + 1]);
    const std::size_t l = (p[i + 2] << 8) | p[i + 3];
    if (i + 4 + l > 20 + laenge) return std::nullopt;
    const auto* wert = p + i + 4;
    if (typ == a_fehler && l >= 4) a.fehler = (wert[2] & 7) * 100 + wert[3];
    if (typ == a_realm) a.realm.assign(reinterpret_cast<const char*>(wert), l);
    if (typ == a_nonce) a.nonce.assign(reinterpret_cast<const char*>(wert), l);
    i += 4 + ((l + 3) & ~std::size_t{3});
  }
  return a;
}

// A TURN client with long-term credentials over UDP.
class TurnKunde {
 public:
  TurnKunde(const std::string& server, std::string benutzer, const std::string& passwort)
      : benutzer_(std::move(benutzer)), passwort_(passwort) {
    const auto a = Adresse::von(server, 3478);
    fd_ = ::socket(a.roh.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    timeval warte{0, 300'000};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &warte, sizeof warte);
    ::connect(fd_, reinterpret_cast<const sockaddr*>(&a.roh), a.laenge);
  }
  ~TurnKunde() { ::close(fd_); }
  TurnKunde(const TurnKunde&) = delete;
  TurnKunde& operator=(const TurnKunde&) = delete;

  // A binding request answered: the server is up.
  bool antwortet() { return fragen(binding, {}, false).has_value(); }

  // A relayed address of the family (AF_INET, AF_INET6): 0 when granted, else the error code.
  int allokieren(int familie) {
    std::vector<std::uint8_t> attr;
    anhaengen(attr, a_transport, {17, 0, 0, 0});
    if (familie == AF_INET6) anhaengen(attr, a_familie, {0x02, 0, 0, 0});
    return beglaubigt(allocate, attr);
  }

  // Permission for a peer address: 0 when granted, else the error code.
  int erlauben(const Adresse& peer) {
    std::vector<std::uint8_t> attr;
    anhaengen(attr, a_peer, xor_adresse(peer));
    return beglaubigt(create_permission, attr);
  }

  // Asks the server to send text to the peer from the relayed address.
  void senden(const Adresse& peer, const std::string& text) {
    std::vector<std::uint8_t> attr;
    anhaengen(attr, a_peer, xor_adresse(peer));
    anhaengen(attr, a_daten, std::vector<std::uint8_t>(text.begin(), text.end()));
    const auto nachricht = bauen(send_indication, attr, false);
    ::send(fd_, nachricht.data(), nachricht.size(), 0);
  }

 private:
  static void anhaengen(std::vector<std::uint8_t>& m, std::uint16_t typ, const std::vector<std::uint8_t>& wert) {
    m.push_back(typ >> 8);
    m.push_back(typ & 0xff);
    m.push_back(static_cast<std::uint8_t>(wert.size() >> 8));
    m.push_back(static_cast<std::uint8_t>(wert.size() & 0xff));
    m.insert(m.end(), wert.begin(), wert.end());
    while (m.size() % 4) m.push_back(0);
  }
  static std::vector<std::uint8_t> text(const std::string& s) { return {s.begin(), s.end()}; }

  std::vector<std::uint8_t> xor_adresse(const Adresse& a) const {
    std::vector<std::uint8_t> w{0, static_cast<std::uint8_t>(a.v6() ? 2 : 1),
                                static_cast<std::uint8_t>((a.port() ^ (magic >> 16)) >> 8),
                                static_cast<std::uint8_t>((a.port() ^ (magic >> 16)) & 0xff)};
    std::array<std::uint8_t, 16> maske{0x21, 0x12, 0xA4, 0x42};
    std::copy(kennung_.begin(), kennung_.end(), maske.begin() + 4);
    const auto* roh =
        a.v6() ? reinterpret_cast<const std::uint8_t*>(&reinterpret_cast<const sockaddr_in6*>(&a.roh)->sin6_addr)
               : reinterpret_cast<const std::uint8_t*>(&reinterpret_cast<const sockaddr_in*>(&a.roh)->sin_addr);
    for (std::size_t i = 0; i < (a.v6() ? 16u : 4u); ++i) w.push_back(roh[i] ^ maske[i]);
    return w;
  }

  // Header, attributes and, with the credentials, MESSAGE-INTEGRITY over all before it.
  std::vector<std::uint8_t> bauen(std::uint16_t typ, std::vector<std::uint8_t> attr, bool integritaet) {
    for (auto& b : kennung_) b = static_cast<std::uint8_t>(zufall_());
    if (integritaet) {
      anhaengen(attr, a_username, text(benutzer_));
      anhaengen(attr, a_realm, text(realm_));
      anhaengen(attr, a_nonce, text(nonce_));
    }
    const std::size_t laenge = attr.size() + (integritaet ? 24 : 0);
    std::vector<std::uint8_t> m(20 + attr.size());
    m[0] = static_cast<std::uint8_t>(typ >> 8);
    m[1] = static_cast<std::uint8_t>(typ & 0xff);
    m[2] = static_cast<std::uint8_t>(laenge >> 8);
    m[3] = static_cast<std::uint8_t>(laenge & 0xff);
    for (int i = 0; i < 4; ++i) m[4 + i] = static_cast<std::uint8_t>(magic >> (24 - 8 * i));
    std::copy(kennung_.begin(), kennung_.end(), m.begin() + 8);
    std::copy(attr.begin(), attr.end(), m.begin() + 20);
    if (integritaet) {
      // The long-term key: MD5(user:realm:password).
      const std::string k = benutzer_ + ":" + realm_ + ":" + passwort_;
      std::array<std::uint8_t, 16> schluessel{};
      EVP_Digest(k.data(), k.size(), schluessel.data(), nullptr, EVP_md5(), nullptr);
      std::vector<std::uint8_t> mac(20);
      unsigned int l = 0;
      HMAC(EVP_sha1(), schluessel.data(), static_cast<int>(schluessel.size()), m.data(), m.size(), mac.data(), &l);
      anhaengen(m, a_integritaet, mac);
    }
    return m;
  }

  std::optional<Antwort> fragen(std::uint16_t typ, const std::vector<std::uint8_t>& attr, bool integritaet) {
    const auto m = bauen(typ, attr, integritaet);
    for (int versuch = 0; versuch < 5; ++versuch) {
      ::send(fd_, m.data(), m.size(), 0);
      std::array<std::uint8_t, 2048> puffer{};
      const auto n = ::recv(fd_, puffer.data(), puffer.size(), 0);
      if (n > 0)
        if (auto a = lesen(puffer.data(), static_cast<std::size_t>(n), kennung_)) return a;
    }
    return std::nullopt;
  }

  // A request with the credentials; a first answer 401/438 brings realm and a fresh nonce.
  int beglaubigt(std::uint16_t typ, const std::vector<std::uint8_t>& attr) {
    for (int versuch = 0; versuch < 3; ++versuch) {
      const auto a = fragen(typ, attr, !nonce_.empty());
      if (!a) return -1;
      if (a->fehler == 0) return 0;
      if ((a->fehler == 401 && nonce_.empty()) || a->fehler == 438) {
        if (!a->realm.empty()) realm_ = a->realm;
        nonce_ = a->nonce;
        continue;
      }
      return a->fehler;
    }
    return -1;
  }

  int fd_ = -1;
  std::string benutzer_, passwort_, realm_, nonce_;
  std::array<std::uint8_t, 12> kennung_{};
  std::mt19937 zufall_{std::random_device{}()};
};

// coturn in the namespace with the example's settings; the test's own lines come after them and
// only say where files go, which addresses to relay from and which peer it may reach.
class TurnBeispiel {
 public:
  TurnBeispiel(const Namensraum& netz, const test::TempOrdner& ordner, const std::vector<std::string>& zusatz) {
    beispiel_ = beispieltext();
    const auto d = (ordner / "turn").string();
    pidfile_ = d + "/turn.pid";
    ausfuehren({"/usr/bin/openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-days",
                "2", "-nodes", "-subj", "/CN=" + server4, "-addext", "subjectAltName=IP:" + server4, "-keyout",
                d + "/privkey.pem", "-out", d + "/fullchain.pem"});
    std::ofstream conf(d + "/turnserver.conf");
    conf << beispiel_ << "\n# the test's own\ncert=" << d << "/fullchain.pem\npkey=" << d << "/privkey.pem\n"
         << "userdb=" << d << "/turndb.sqlite\npidfile=" << d << "/turn.pid\nlog-file=" << d << "/turn.log\n"
         << "simple-log\nrelay-ip=" << server4 << "\nrelay-ip=" << server6 << "\n";
    for (const auto& z : zusatz) conf << z << "\n";
    conf.close();
    // Without its file coturn would start with its defaults: no credentials, no denials.
    if (!conf) return;
    auto argv = netz.vorsatz();
    argv.insert(argv.end(), {"turnserver", "-c", d + "/turnserver.conf"});
    prozess_ = std::make_unique<Prozess>(argv, std::map<std::string, std::string>{}, true);
    netz.darin([&] {
      TurnKunde probe(server4, "", "");
      for (int i = 0; i < 100 && !bereit_; ++i) {
        bereit_ = probe.antwortet();
        if (!bereit_) std::this_thread::sleep_for(100ms);
      }
    });
    if (!bereit_) {
      std::ifstream log(d + "/turn.log");
      std::stringstream text;
      text << log.rdbuf();
      log_ = text.str();
    }
  }
  // coturn names its own process in its pid file: should it ever run apart from the one the test
  // started, that one ends too.
  ~TurnBeispiel() {
    std::ifstream datei(pidfile_);
    pid_t eigener = 0;
    datei >> eigener;
    const auto gestartet = prozess_ ? prozess_->pid() : 0;
    prozess_.reset();
    if (eigener > 0 && eigener != gestartet && ::kill(eigener, 0) == 0) ::kill(eigener, SIGKILL);
  }
  TurnBeispiel(const TurnBeispiel&) = delete;
  TurnBeispiel& operator=(const TurnBeispiel&) = delete;
  bool bereit() const { return bereit_; }
  const std::string& log() const { return log_; }  // coturn's log when it did not answer
  std::string benutzer() const {
    const auto u = beispielwert(beispiel_, "user");
    return u.substr(0, u.find(':'));
  }
  std::string passwort() const {
    const auto u = beispielwert(beispiel_, "user");
    return u.substr(u.find(':') + 1);
  }

 private:
  std::string beispiel_, pidfile_;
  std::unique_ptr<Prozess> prozess_;
  bool bereit_ = false;
  std::string log_;
};

class TurnBeispielTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
    if (ausfuehren({"/bin/sh", "-c", "command -v turnserver"}) != 0) GTEST_SKIP() << "no coturn";
    ASSERT_TRUE(netz_.ok()) << "the test's network namespace could not be set up";
  }
  Namensraum netz_;
  test::TempOrdner ordner_{"telvarin-turn-beispiel", {"turn"}};
};

}  // namespace

TEST_F(TurnBeispielTest, NurRelaySitzungMitDemGenanntenBenutzerUndTlsAuf5349) {
  REQUIRE_XVFB();
  // The sessions' relayed addresses are the server's own: the one private peer the test allows.
  TurnBeispiel turn(netz_, ordner_, {"allowed-peer-ip=" + server4});
  ASSERT_TRUE(turn.bereit()) << turn.log();
  ASSERT_EQ(turn.benutzer(), "telvarin");
  // The example names the certificate and key the relay's service reads (the test puts its own
  // pair in their place).
  std::ifstream dienst(std::filesystem::path(TURN_BEISPIEL).parent_path() / "telvarin-vermittlung.default");
  const std::string dienstwerte((std::istreambuf_iterator<char>(dienst)), {});
  EXPECT_EQ(beispielwert(beispieltext(), "cert"), beispielwert(dienstwerte, "ZERTIFIKAT"));
  EXPECT_EQ(beispielwert(beispieltext(), "pkey"), beispielwert(dienstwerte, "SCHLUESSEL"));
  EXPECT_EQ(beispielwert(beispieltext(), "tls-listening-port"), "5349");

  // TLS on 5349 with the certificate the configuration names.
  auto s_client = netz_.vorsatz();
  s_client.insert(s_client.end(), {"openssl", "s_client", "-connect", server4 + ":5349", "-CAfile",
                                   (ordner_ / "turn/fullchain.pem").string(), "-verify_return_error", "-brief"});
  Prozess tls(s_client, {}, true, true);
  tls.eingabe_schliessen();
  EXPECT_EQ(tls.warten(10s), 0) << "TLS on 5349 did not verify with the relay's certificate";

  test::Vermittlung v({}, server4, netz_.vorsatz());
  const std::vector<std::string> ueber_turn{"--turn",          server4 + ":3478", "--turn-benutzer", turn.benutzer(),
                                            "--turn-passwort", turn.passwort(),   "--nur-relay"};
  const auto starten = [&](std::vector<std::string> flags) {
    auto argv = netz_.vorsatz();
    argv.push_back(SITZUNG_PROGRAMM);
    argv.insert(argv.end(), flags.begin(), flags.end());
    argv.insert(argv.end(), ueber_turn.begin(), ueber_turn.end());
    return Prozess(argv,
                   {{"QUANDEL_UDP_ADDR", server4 + ":0"},
                    {"HOME", ordner_.pfad().string()},
                    {"QUANDEL_ZUGANG_DATEI", (ordner_ / ("zugang-" + flags[1] + ".json")).string()}},
                   true);
  };
  auto host = starten({"--eigene-id", "111222333", "--url", v.url(), "--host", "--wartet", "--zugangsart", "1",
                       "--geheimnis", "AbCd2345"});
  ASSERT_TRUE(host.warte_auf("EREIGNIS art=zustand a=2 ", 15s));
  auto viewer = starten({"--eigene-id", "444555666", "--ziel-id", "111222333", "--url", v.url(), "--klingelt",
                         "--zugangsart", "1", "--geheimnis", "AbCd2345"});
  ASSERT_TRUE(host.warte_auf("EREIGNIS art=zustand a=4 ", 25s));
  ASSERT_TRUE(viewer.warte_auf("EREIGNIS art=zustand a=4 ", 15s));
  const auto weg = host.warte_auf("WEG-FRUEH ", 15s);
  ASSERT_TRUE(weg);
  EXPECT_NE(weg->find("lokal=relay "), std::string::npos) << *weg;
  EXPECT_NE(weg->find("relay_url=turn:" + server4 + ":3478"), std::string::npos) << *weg;
  EXPECT_NE(weg->find("ueber_relay=ja"), std::string::npos) << *weg;
}

TEST_F(TurnBeispielTest, KeinRelayInsEigeneNetzOderAnsLoopback) {
  // Allowed: one listener on the server's own address, so that the refusals below show the
  // example's denials and not a client that cannot send.
  TurnBeispiel turn(netz_, ordner_, {"allowed-peer-ip=" + server4});
  ASSERT_TRUE(turn.bereit()) << turn.log();
  netz_.darin([&] {
    struct Fall {
      std::string peer;
      bool mit_lauscher;  // a socket of the namespace listens there
    };
    const std::vector<Fall> verboten{
        {"127.0.0.1", true},
        {daneben4, true},
        {"10.1.2.3", false},
        {"172.16.0.1", false},
        {"172.31.255.254", false},
        {"192.168.1.1", false},
        {"169.254.1.1", false},
        {"100.64.0.1", false},
        {"0.0.0.1", false},
        {"224.0.0.1", false},
        {"239.255.255.250", false},
        {"255.255.255.255", false},
        {"::1", true},
        {daneben6, true},
        {"fc00::1", false},
        {"fe80::1", false},
        {"::ffff:127.0.0.1", false},
        {"ff02::1", false},
    };
    Lauscher erlaubt(server4);
    for (const int familie : {AF_INET, AF_INET6}) {
      SCOPED_TRACE(familie == AF_INET ? "IPv4" : "IPv6");
      TurnKunde angreifer(server4, turn.benutzer(), turn.passwort());
      ASSERT_EQ(angreifer.allokieren(familie), 0);
      if (familie == AF_INET) {
        ASSERT_EQ(angreifer.erlauben(erlaubt.adresse()), 0);
        angreifer.senden(erlaubt.adresse(), "erlaubt");
      }
      for (const auto& f : verboten) {
        const auto peer = Adresse::von(f.peer, 9);
        if (peer.v6() != (familie == AF_INET6)) continue;
        SCOPED_TRACE(f.peer);
        std::unique_ptr<Lauscher> lauscher;
        auto ziel = peer;
        if (f.mit_lauscher) {
          lauscher = std::make_unique<Lauscher>(f.peer);
          ziel = lauscher->adresse();
        }
        EXPECT_EQ(angreifer.erlauben(ziel), 403);
        angreifer.senden(ziel, "verboten");
        if (lauscher) {
          std::this_thread::sleep_for(200ms);
          EXPECT_EQ(lauscher->empfangen(), 0u);
        }
      }
    }
    EXPECT_EQ(erlaubt.empfangen(), 1u) << "the allowed peer got nothing: the client's sending is broken";
  });
}

TEST_F(TurnBeispielTest, FalschesPasswortUndKontingentJeBenutzer) {
  TurnBeispiel turn(netz_, ordner_, {});
  ASSERT_TRUE(turn.bereit()) << turn.log();
  const auto quote = std::stoi(beispielwert(beispieltext(), "user-quota"));
  netz_.darin([&] {
    TurnKunde falsch(server4, turn.benutzer(), "nicht-das-passwort");
    EXPECT_EQ(falsch.allokieren(AF_INET), 401);
    std::vector<std::unique_ptr<TurnKunde>> kunden;
    for (int i = 0; i < quote; ++i) {
      kunden.push_back(std::make_unique<TurnKunde>(server4, turn.benutzer(), turn.passwort()));
      EXPECT_EQ(kunden.back()->allokieren(AF_INET), 0) << i;
    }
    TurnKunde einer_zu_viel(server4, turn.benutzer(), turn.passwort());
    EXPECT_EQ(einer_zu_viel.allokieren(AF_INET), 486);
  });
}
