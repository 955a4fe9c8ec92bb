// What one party may take of the real relay however many networks or connections it uses: 37
// IPv4 /24s holding every slot leave good clients of other networks a way in; probing numbers from
// many /64s of one /48 learns no more than one network may; a flood of key proofs from one network
// leaves the relay's thread to others' proofs. The attackers speak WebSocket on raw sockets bound
// to source addresses of the test's choosing (127.0.0.0/8 on loopback, IPv6 in network namespaces).
#include "basis/openssl.hpp"
#include "netzpaar.hpp"
#include "quandel/signalisierung/anmeldenachweis.hpp"
#include "quandel/signalisierung/signal.hpp"
#include "vermittlung_prozess.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using namespace quandel;

namespace {

// A relay client on a socket bound to a source address of the test's: the WebSocket handshake,
// masked text frames out, text frames in (control frames skipped).
class AnteilClient {
 public:
  AnteilClient(const std::string& quelle, const std::string& ziel, int port) {
    const bool v6 = ziel.find(':') != std::string::npos;
    fd_ = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return;
    sockaddr_storage q{}, z{};
    socklen_t laenge = 0;
    if (v6) {
      auto* q6 = reinterpret_cast<sockaddr_in6*>(&q);
      auto* z6 = reinterpret_cast<sockaddr_in6*>(&z);
      q6->sin6_family = z6->sin6_family = AF_INET6;
      z6->sin6_port = htons(static_cast<std::uint16_t>(port));
      if (inet_pton(AF_INET6, quelle.c_str(), &q6->sin6_addr) != 1 ||
          inet_pton(AF_INET6, ziel.c_str(), &z6->sin6_addr) != 1)
        return;
      laenge = sizeof(sockaddr_in6);
    } else {
      auto* q4 = reinterpret_cast<sockaddr_in*>(&q);
      auto* z4 = reinterpret_cast<sockaddr_in*>(&z);
      q4->sin_family = z4->sin_family = AF_INET;
      z4->sin_port = htons(static_cast<std::uint16_t>(port));
      if (inet_pton(AF_INET, quelle.c_str(), &q4->sin_addr) != 1 ||
          inet_pton(AF_INET, ziel.c_str(), &z4->sin_addr) != 1)
        return;
      laenge = sizeof(sockaddr_in);
    }
    // Each frame leaves at once, as the relay's clients send theirs.
    const int ein = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &ein, sizeof ein);
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&q), laenge) != 0 ||
        ::connect(fd_, reinterpret_cast<sockaddr*>(&z), laenge) != 0)
      return;
    const std::string anfrage =
        "GET /ws HTTP/1.1\r\nHost: relay\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    if (!schreiben(anfrage)) return;
    std::string antwort;
    while (antwort.find("\r\n\r\n") == std::string::npos) {
      const auto b = byte(5s);
      if (!b) return;
      antwort += static_cast<char>(*b);
    }
    offen_ = antwort.starts_with("HTTP/1.1 101");
  }
  ~AnteilClient() {
    if (fd_ >= 0) ::close(fd_);
  }
  AnteilClient(const AnteilClient&) = delete;
  AnteilClient& operator=(const AnteilClient&) = delete;

  bool offen() const { return offen_; }

  // One text frame, masked with a zero key (the payload stays as it is); false when the socket
  // took it not (at once when ohne_warten).
  bool senden(const std::string& text, bool ohne_warten = false) {
    std::string rahmen{static_cast<char>(0x81)};
    if (text.size() < 126) {
      rahmen += static_cast<char>(0x80 | text.size());
    } else {
      rahmen += static_cast<char>(0x80 | 126);
      rahmen += static_cast<char>((text.size() >> 8) & 0xFF);
      rahmen += static_cast<char>(text.size() & 0xFF);
    }
    rahmen += std::string(4, '\0');
    return schreiben(rahmen + text, ohne_warten);
  }
  bool senden(const signal::Signal& s) { return senden(signal::schreiben(s)); }

  // The next text message within frist; none when none came or the connection ended.
  std::optional<std::string> lesen(std::chrono::milliseconds frist) {
    for (;;) {
      const auto kopf = byte(frist), laenge = kopf ? byte(frist) : std::nullopt;
      if (!laenge) return std::nullopt;
      std::size_t n = *laenge & 0x7F;
      const int zusatz = n == 126 ? 2 : n == 127 ? 8 : 0;
      if (zusatz) n = 0;
      for (int i = 0; i < zusatz; ++i) {
        const auto b = byte(frist);
        if (!b) return std::nullopt;
        n = (n << 8) | *b;
      }
      std::string nutzlast;
      for (std::size_t i = 0; i < n; ++i) {
        const auto b = byte(frist);
        if (!b) return std::nullopt;
        nutzlast += static_cast<char>(*b);
      }
      const int art = *kopf & 0x0F;
      if (art == 0x8) return std::nullopt;
      if (art == 0x1) return nutzlast;
    }
  }
  std::optional<signal::Signal> lesen_signal(std::chrono::milliseconds frist = 5s) {
    const auto t = lesen(frist);
    if (!t) return std::nullopt;
    auto s = signal::lesen(*t);
    return s ? std::optional(*s) : std::nullopt;
  }

  // Registers without a key, then sends to itself: true once its own message came back.
  bool anmelden(const std::string& id) {
    return offen_ && senden(signal::Signal{signal::Signal::Register{id}}) && echo(id);
  }
  // Its own message goes to itself and comes back: the relay holds its registration.
  bool echo(const std::string& id) {
    if (!senden(signal::Signal{signal::Signal::Ice{id, id, basis::json::Value("echo")}})) return false;
    for (auto s = lesen_signal(); s; s = lesen_signal())
      if (std::holds_alternative<signal::Signal::Ice>(s->wert)) return true;
    return false;
  }

 private:
  // ohne_warten: gives up only while nothing of the frame is out; a frame begun is finished.
  bool schreiben(const std::string& daten, bool ohne_warten = false) {
    std::size_t weg = 0;
    while (weg < daten.size()) {
      const int art = MSG_NOSIGNAL | (ohne_warten && weg == 0 ? MSG_DONTWAIT : 0);
      const auto n = ::send(fd_, daten.data() + weg, daten.size() - weg, art);
      if (n <= 0) return false;
      weg += static_cast<std::size_t>(n);
    }
    return true;
  }
  std::optional<unsigned> byte(std::chrono::milliseconds frist) {
    if (puffer_pos_ == puffer_.size()) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(frist.count())) <= 0) return std::nullopt;
      std::array<char, 4096> b{};
      const auto n = ::recv(fd_, b.data(), b.size(), 0);
      if (n <= 0) return std::nullopt;
      puffer_.assign(b.data(), static_cast<std::size_t>(n));
      puffer_pos_ = 0;
    }
    return static_cast<unsigned char>(puffer_[puffer_pos_++]);
  }

  int fd_ = -1;
  bool offen_ = false;
  std::string puffer_;
  std::size_t puffer_pos_ = 0;
};

void deskriptoren_reichen(rlim_t n) {
  rlimit grenze{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &grenze), 0);
  grenze.rlim_cur = std::max<rlim_t>(grenze.rlim_cur, std::min<rlim_t>(grenze.rlim_max, n));
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &grenze), 0);
}

}  // namespace

// The slots of a relay whose descriptor limit leaves 111 of them, each network holding at most 3:
// 37 /24s register 3 connections each and hold every slot, as they would for a day. Seven good
// clients of seven other networks still get in and stay registered while the attackers try to
// take back what they gave up.
TEST(VermittlungAnteile, SiebenunddreissigNetzeLassenGuteClientsHinein) {
  deskriptoren_reichen(4096);
  constexpr int netze = 37, je_netz = 3, gute = 7;
  test::Vermittlung v({"--max-verbindungen", std::to_string(netze * je_netz), "--max-je-adresse",
                       std::to_string(je_netz), "--anmelde-ms", "20000"});
  std::vector<std::unique_ptr<AnteilClient>> angreifer;
  std::vector<std::string> quellen;
  for (int n = 1; n <= netze; ++n) {
    for (int j = 1; j <= je_netz; ++j) {
      quellen.push_back("127.0." + std::to_string(n) + "." + std::to_string(j));
      angreifer.push_back(std::make_unique<AnteilClient>(quellen.back(), "127.0.0.1", v.port()));
      ASSERT_TRUE(angreifer.back()->anmelden(std::to_string(700'000'000 + n * 100 + j))) << quellen.back();
    }
  }
  // Every slot is taken: one more of the attacker's networks gets none.
  AnteilClient noch_einer("127.0.1.9", "127.0.0.1", v.port());
  EXPECT_FALSE(noch_einer.anmelden("700000199"));

  std::vector<std::unique_ptr<AnteilClient>> gut;
  int hinein = 0;
  for (int i = 1; i <= gute; ++i) {
    gut.push_back(std::make_unique<AnteilClient>("127.1." + std::to_string(i) + ".1", "127.0.0.1", v.port()));
    hinein += gut.back()->anmelden(std::to_string(800'000'000 + i)) ? 1 : 0;
  }
  // The attackers connect anew for each connection they lost, and register again.
  int verloren = 0, zurueck = 0;
  for (std::size_t k = 0; k < angreifer.size(); ++k) {
    if (angreifer[k]->echo(std::to_string(700'000'000 + (static_cast<int>(k) / je_netz + 1) * 100 +
                                          static_cast<int>(k) % je_netz + 1)))
      continue;
    ++verloren;
    AnteilClient neu(quellen[k], "127.0.0.1", v.port());
    zurueck += neu.anmelden(std::to_string(710'000'000 + static_cast<int>(k))) ? 1 : 0;
  }
  int geblieben = 0;
  for (int i = 1; i <= gute; ++i)
    geblieben += gut[static_cast<std::size_t>(i - 1)]->echo(std::to_string(800'000'000 + i)) ? 1 : 0;
  EXPECT_EQ(hinein, gute);
  EXPECT_EQ(geblieben, gute);
  EXPECT_EQ(verloren, gute);
  std::printf(
      "ANTEILE netze=%d verbindungen=%d gute_hinein=%d/%d gute_geblieben=%d angreifer_verloren=%d "
      "angreifer_zurueck=%d\n",
      netze, netze * je_netz, hinein, gute, geblieben, verloren, zurueck);
}

// Twenty numbers of a range of 2,000 are registered; 24 connections, each from a /64 of its own of
// one /48 (in network namespaces of the test's), send to consecutive numbers for 3 s. The relay
// names free numbers no more often than one network may hear it (32 at once, 8 a second): the /48
// is one network, however many /64s it uses.
TEST(VermittlungAnteile, ProbenAusVielenNetzenEinesSlash48VerratenNichts) {
  if (::geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
  test::Netzpaar netz("tva" + std::to_string(::getpid()));
  if (!netz.ok()) GTEST_SKIP() << "no network namespaces on this machine";
  constexpr int proben = 24;
  std::vector<std::string> quellen;
  for (int i = 1; i <= proben; ++i) {
    // /64s in /56s of their own, all in fd00:2::/48.
    char adresse[64];
    std::snprintf(adresse, sizeof adresse, "fd00:2:0:%x00::1", i);
    quellen.emplace_back(adresse);
  }
  ASSERT_TRUE(netz.ipv6(quellen));
  test::Vermittlung v({}, "fd00:1::1", netz.in(netz.a()));

  std::set<std::string> registriert;
  int geprobt = 0, antworten = 0;
  std::set<std::string> genannt;
  double sekunden = 0;
  test::im_namensraum(netz.b(), [&] {
    std::vector<std::unique_ptr<AnteilClient>> angemeldet;
    for (int i = 0; i < 20; ++i) {
      const auto nummer = std::to_string(500'000'000 + 97 * i + 13);
      angemeldet.push_back(std::make_unique<AnteilClient>("fd00:3::1", "fd00:1::1", v.port()));
      ASSERT_TRUE(angemeldet.back()->anmelden(nummer));
      registriert.insert(nummer);
    }
    std::vector<std::unique_ptr<AnteilClient>> prober;
    for (int i = 0; i < proben; ++i) {
      prober.push_back(std::make_unique<AnteilClient>(quellen[static_cast<std::size_t>(i)], "fd00:1::1", v.port()));
      ASSERT_TRUE(prober.back()->anmelden(std::to_string(600'000'000 + i)));
    }
    const auto beginn = std::chrono::steady_clock::now();
    // 3 s, and the range probed whole at least once.
    while (std::chrono::steady_clock::now() - beginn < 3s || geprobt < 2000) {
      for (int k = 0; k < proben; ++k) {
        auto& c = *prober[static_cast<std::size_t>(k)];
        const auto selbst = std::to_string(600'000'000 + k);
        for (int i = 0; i < 25; ++i) {
          const auto n = std::to_string(500'000'000 + geprobt++ % 2000);
          ASSERT_TRUE(c.senden(signal::Signal{signal::Signal::Ice{n, selbst, basis::json::Value()}}));
        }
        ASSERT_TRUE(c.senden(signal::Signal{signal::Signal::Ice{selbst, selbst, basis::json::Value()}}));
        for (auto s = c.lesen_signal(); s && !std::holds_alternative<signal::Signal::Ice>(s->wert);
             s = c.lesen_signal()) {
          const auto* f = std::get_if<signal::Signal::Fehler>(&s->wert);
          if (f == nullptr || f->grund != "ziel_unbekannt") continue;
          ++antworten;
          genannt.insert(f->text.substr(f->text.find(' ') + 1, 9));
        }
      }
    }
    sekunden = std::chrono::duration<double>(std::chrono::steady_clock::now() - beginn).count();
  });
  for (const auto& n : genannt) EXPECT_FALSE(registriert.count(n)) << n << " is registered";
  // The /48's budget over the time, and a little for the instants at the edges.
  EXPECT_LE(static_cast<double>(antworten), 32 + 8 * sekunden + 8) << "of " << geprobt << " probes";
  EXPECT_GE(geprobt, 2000);
  std::printf("ANTEILE-PROBEN netze_64=%d geprobt=%d antworten=%d genannt=%zu sekunden=%.1f\n", proben, geprobt,
              antworten, genannt.size(), sekunden);
}

// Sixteen connections of one network send registrations with a key and a signature that does not
// fit, as fast as the relay reads them: each second one asks for a challenge, each other one costs
// the relay a verification. For 3 s; meanwhile five devices of five other networks register with
// proof. The relay verifies no more of the flood than one network's budget (50 at once, 50 a
// second) and each good device's proof within a second.
TEST(VermittlungAnteile, NachweisflutEinesNetzesLaesstAndereDurch) {
  deskriptoren_reichen(4096);
  test::Vermittlung v;
  const basis::PkeyGriff flut_griff(EVP_EC_gen("P-256"));
  ASSERT_TRUE(flut_griff);
  const auto flut_schluessel = anmeldenachweis::schluessel_hex(flut_griff.get()).value();
  constexpr int flut_verbindungen = 16;
  std::atomic<bool> ende{false};
  std::atomic<int> geprueft{0}, gesendet{0};
  std::vector<std::thread> flut;
  for (int k = 0; k < flut_verbindungen; ++k) {
    flut.emplace_back([&, k] {
      const auto id = std::to_string(900'000'000 + k);
      const auto falsch = anmeldenachweis::unterschreiben(flut_griff.get(), "00", id).value();
      const auto text = R"({"type":"register","peer_id":")" + id + R"(","schluessel":")" + flut_schluessel +
                        R"(","nachweis":")" + falsch + "\"}";
      AnteilClient c("127.0.9." + std::to_string(k + 1), "127.0.0.1", v.port());
      if (!c.offen()) return;
      while (!ende) {
        for (int i = 0; i < 8 && c.senden(text, true); ++i) ++gesendet;
        while (auto t = c.lesen(0ms))
          if (t->find("nachweis_ungueltig") != std::string::npos) ++geprueft;
        std::this_thread::sleep_for(1ms);
      }
    });
  }
  std::this_thread::sleep_for(500ms);
  const auto beginn = std::chrono::steady_clock::now();
  std::vector<double> dauer;
  for (int i = 1; i <= 5; ++i) {
    const basis::PkeyGriff geraet(EVP_EC_gen("P-256"));
    ASSERT_TRUE(geraet);
    const auto id = std::to_string(810'000'000 + i);
    const auto schluessel = anmeldenachweis::schluessel_hex(geraet.get()).value();
    AnteilClient c("127.0." + std::to_string(20 + i) + ".1", "127.0.0.1", v.port());
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(c.senden(R"({"type":"register","peer_id":")" + id + R"(","schluessel":")" + schluessel + "\"}"));
    const auto frage = c.lesen_signal();
    ASSERT_TRUE(frage);
    const auto* f = std::get_if<signal::Signal::Fehler>(&frage->wert);
    ASSERT_TRUE(f && f->grund == anmeldenachweis::grund);
    const auto nachweis = anmeldenachweis::unterschreiben(geraet.get(), f->text, id).value();
    ASSERT_TRUE(c.senden(R"({"type":"register","peer_id":")" + id + R"(","schluessel":")" + schluessel +
                         R"(","nachweis":")" + nachweis + "\"}"));
    EXPECT_TRUE(c.echo(id)) << id;
    dauer.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    std::this_thread::sleep_for(400ms);
  }
  while (std::chrono::steady_clock::now() - beginn < 3s) std::this_thread::sleep_for(50ms);
  const double sekunden = 0.5 + std::chrono::duration<double>(std::chrono::steady_clock::now() - beginn).count();
  ende = true;
  for (auto& t : flut) t.join();
  for (const double d : dauer) EXPECT_LT(d, 1.0);
  EXPECT_LE(static_cast<double>(geprueft), 50 + 50 * sekunden + 10) << "of " << gesendet << " sent";
  std::printf("ANTEILE-NACHWEISE flut_gesendet=%d flut_geprueft=%d sekunden=%.1f gute_dauer_max_s=%.3f\n",
              gesendet.load(), geprueft.load(), sekunden, *std::max_element(dauer.begin(), dauer.end()));
}
