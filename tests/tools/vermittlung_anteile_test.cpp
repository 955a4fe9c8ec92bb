// What one party may take of the real relay however many networks or connections it uses: 37
// IPv4 /24s holding every slot leave good clients of other networks a way in; probing numbers from
// many /64s of one /48 learns no more than one network may; a flood of key proofs from one network
// leaves the relay's thread to others' proofs, and a waiting host refused during such a flood comes
// back once it is over. The attackers speak WebSocket on raw sockets bound
// to source addresses of the test's choosing (127.0.0.0/8 on loopback, IPv6 in network namespaces).
#include "basis/openssl.hpp"
#include "anteil_client.hpp"
#include "dateihilfen.hpp"
#include "netzpaar.hpp"
#include "prozess.hpp"
#include "quandel/signalisierung/anmeldenachweis.hpp"
#include "quandel/signalisierung/signal.hpp"
#include "umfang.hpp"
#include "vermittlung_prozess.hpp"
#include "xvfb.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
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

void deskriptoren_reichen(rlim_t n) {
  rlimit grenze{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &grenze), 0);
  grenze.rlim_cur = std::max<rlim_t>(grenze.rlim_cur, std::min<rlim_t>(grenze.rlim_max, n));
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &grenze), 0);
}

// Registers id with proof of the device key geraet: the challenge, the signature, and its own
// message back.
bool mit_nachweis_anmelden(test::AnteilClient& c, EVP_PKEY* geraet, const std::string& id) {
  const auto schluessel = anmeldenachweis::schluessel_hex(geraet).value();
  if (!c.senden(R"({"type":"register","peer_id":")" + id + R"(","schluessel":")" + schluessel + "\"}")) return false;
  const auto frage = c.lesen_signal();
  const auto* f = frage ? std::get_if<signal::Signal::Fehler>(&frage->wert) : nullptr;
  if (f == nullptr || f->grund != anmeldenachweis::grund) return false;
  const auto nachweis = anmeldenachweis::unterschreiben(geraet, f->text, id).value();
  return c.senden(R"({"type":"register","peer_id":")" + id + R"(","schluessel":")" + schluessel + R"(","nachweis":")" +
                  nachweis + "\"}") &&
         c.echo(id);
}

// Connections that send registrations with a key and a signature that does not fit, as fast as
// the relay reads them, each from the /24 quelle(k); counts those the relay verified. With neu_nach,
// each connects anew after that long, so that the relay's hold on a sender it keeps waiting for its
// budget (which cuts it off after 5 s in all) does not end the flood.
class Nachweisflut {
 public:
  Nachweisflut(int verbindungen, int port, const std::function<std::string(int)>& quelle,
               std::chrono::milliseconds neu_nach = {}) {
    const basis::PkeyGriff griff(EVP_EC_gen("P-256"));
    const auto schluessel = anmeldenachweis::schluessel_hex(griff.get()).value();
    for (int k = 0; k < verbindungen; ++k) {
      const auto id = std::to_string(900'000'000 + k);
      const auto falsch = anmeldenachweis::unterschreiben(griff.get(), "00", id).value();
      faeden_.emplace_back([this, port, neu_nach, q = quelle(k),
                            text = R"({"type":"register","peer_id":")" + id + R"(","schluessel":")" + schluessel +
                                   R"(","nachweis":")" + falsch + "\"}"] {
        do {
          test::AnteilClient c(q, "127.0.0.1", port);
          if (!c.offen()) return;
          const auto bis = std::chrono::steady_clock::now() + neu_nach;
          while (!ende_ && (neu_nach == 0ms || std::chrono::steady_clock::now() < bis)) {
            for (int i = 0; i < 8 && c.senden(text, true); ++i) ++gesendet_;
            while (auto t = c.lesen(0ms))
              if (t->find("nachweis_ungueltig") != std::string::npos) ++geprueft_;
            std::this_thread::sleep_for(1ms);
          }
        } while (!ende_);
      });
    }
  }
  ~Nachweisflut() { beenden(); }
  void beenden() {
    ende_ = true;
    for (auto& t : faeden_)
      if (t.joinable()) t.join();
  }
  int geprueft() const { return geprueft_; }
  int gesendet() const { return gesendet_; }

 private:
  std::atomic<bool> ende_{false};
  std::atomic<int> geprueft_{0}, gesendet_{0};
  std::vector<std::thread> faeden_;
};

// A device registers five times, 400 ms apart, while a flood runs, and the flood goes on for at
// least 3 s from the first: how long each registration took (anmelden(i) says whether it went
// through), and the flood's seconds with the half second before counted.
struct Anmeldungen {
  std::vector<double> dauer;
  double sekunden;
};
Anmeldungen waehrend_der_flut(const std::function<bool(int)>& anmelden) {
  const auto beginn = std::chrono::steady_clock::now();
  Anmeldungen a;
  for (int i = 0; i < 5; ++i) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(anmelden(i)) << i;
    a.dauer.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    std::this_thread::sleep_for(400ms);
  }
  while (std::chrono::steady_clock::now() - beginn < 3s) std::this_thread::sleep_for(50ms);
  a.sekunden = 0.5 + std::chrono::duration<double>(std::chrono::steady_clock::now() - beginn).count();
  return a;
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
  std::vector<std::unique_ptr<test::AnteilClient>> angreifer;
  std::vector<std::string> quellen;
  for (int n = 1; n <= netze; ++n) {
    for (int j = 1; j <= je_netz; ++j) {
      quellen.push_back("127.0." + std::to_string(n) + "." + std::to_string(j));
      angreifer.push_back(std::make_unique<test::AnteilClient>(quellen.back(), "127.0.0.1", v.port()));
      ASSERT_TRUE(angreifer.back()->anmelden(std::to_string(700'000'000 + n * 100 + j))) << quellen.back();
    }
  }
  // Every slot is taken: one more of the attacker's networks gets none.
  test::AnteilClient noch_einer("127.0.1.9", "127.0.0.1", v.port());
  EXPECT_FALSE(noch_einer.anmelden("700000199"));

  std::vector<std::unique_ptr<test::AnteilClient>> gut;
  int hinein = 0;
  for (int i = 1; i <= gute; ++i) {
    gut.push_back(std::make_unique<test::AnteilClient>("127.1." + std::to_string(i) + ".1", "127.0.0.1", v.port()));
    hinein += gut.back()->anmelden(std::to_string(800'000'000 + i)) ? 1 : 0;
  }
  // The attackers connect anew for each connection they lost, and register again.
  int verloren = 0, zurueck = 0;
  for (std::size_t k = 0; k < angreifer.size(); ++k) {
    if (angreifer[k]->echo(std::to_string(700'000'000 + (static_cast<int>(k) / je_netz + 1) * 100 +
                                          static_cast<int>(k) % je_netz + 1)))
      continue;
    ++verloren;
    test::AnteilClient neu(quellen[k], "127.0.0.1", v.port());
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
    std::vector<std::unique_ptr<test::AnteilClient>> angemeldet;
    for (int i = 0; i < 20; ++i) {
      const auto nummer = std::to_string(500'000'000 + 97 * i + 13);
      angemeldet.push_back(std::make_unique<test::AnteilClient>("fd00:3::1", "fd00:1::1", v.port()));
      ASSERT_TRUE(angemeldet.back()->anmelden(nummer));
      registriert.insert(nummer);
    }
    std::vector<std::unique_ptr<test::AnteilClient>> prober;
    for (int i = 0; i < proben; ++i) {
      prober.push_back(
          std::make_unique<test::AnteilClient>(quellen[static_cast<std::size_t>(i)], "fd00:1::1", v.port()));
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
  Nachweisflut flut(16, v.port(), [](int k) { return "127.0.9." + std::to_string(k + 1); });
  std::this_thread::sleep_for(500ms);
  const auto [dauer, sekunden] = waehrend_der_flut([&](int i) {
    const basis::PkeyGriff geraet(EVP_EC_gen("P-256"));
    const auto id = std::to_string(810'000'001 + i);
    test::AnteilClient c("127.0." + std::to_string(21 + i) + ".1", "127.0.0.1", v.port());
    return geraet && mit_nachweis_anmelden(c, geraet.get(), id);
  });
  flut.beenden();
  // Ahead of the queue, which holds a new key up to 5 s: a second, three under the sanitizers.
  for (const double d : dauer) EXPECT_LT(d, 1.0 * testsupport::zeitfaktor);
  EXPECT_LE(static_cast<double>(flut.geprueft()), 50 + 50 * sekunden + 10) << "of " << flut.gesendet() << " sent";
  std::printf("ANTEILE-NACHWEISE flut_gesendet=%d flut_geprueft=%d sekunden=%.1f gute_dauer_max_s=%.3f\n",
              flut.gesendet(), flut.geprueft(), sekunden, *std::max_element(dauer.begin(), dauer.end()));
}

// Sixteen connections, each from a /24 of its own and within its network's budget, flood proofs of
// new keys while the relay verifies at most 20 a second in all (--nachweise-gesamt 20). A device
// whose number is bound to its key connects anew five times meanwhile: each time it is registered
// within a second, ahead of the flood's queue, and the relay verified about its budget for all of
// the flood (without it: 64 at 0.5 s and 50 a second for each network, thousands).
TEST(VermittlungAnteile, NachweisflutVielerNetzeLaesstBekannteSchluesselVor) {
  deskriptoren_reichen(4096);
  test::Vermittlung v({"--nachweise-gesamt", "20", "--nachweise-je-verbindung", "1000"});
  const basis::PkeyGriff geraet(EVP_EC_gen("P-256"));
  ASSERT_TRUE(geraet);
  const std::string id = "820000001";
  {
    test::AnteilClient c("127.0.40.1", "127.0.0.1", v.port());
    ASSERT_TRUE(mit_nachweis_anmelden(c, geraet.get(), id));
  }
  Nachweisflut flut(16, v.port(), [](int k) { return "127.0." + std::to_string(50 + k) + ".1"; });
  std::this_thread::sleep_for(500ms);
  const auto [dauer, sekunden] = waehrend_der_flut([&](int) {
    test::AnteilClient c("127.0.40.1", "127.0.0.1", v.port());
    return mit_nachweis_anmelden(c, geraet.get(), id);
  });
  flut.beenden();
  // Ahead of the queue, which holds a new key up to 5 s: a second, three under the sanitizers.
  for (const double d : dauer) EXPECT_LT(d, 1.0 * testsupport::zeitfaktor);
  // The budget for all over the time, with as much again for the instants at the edges: far below
  // what the sixteen networks' own budgets allow (800 a second).
  EXPECT_LE(static_cast<double>(flut.geprueft()), 2 * (20 + 20 * sekunden)) << "of " << flut.gesendet() << " sent";
  std::printf("ANTEILE-NACHWEISE-GESAMT flut_gesendet=%d flut_geprueft=%d sekunden=%.1f bekannt_dauer_max_s=%.3f\n",
              flut.gesendet(), flut.geprueft(), sekunden, *std::max_element(dauer.begin(), dauer.end()));
}

// A waiting host whose device key is new to the relay comes while a flood of proofs from sixteen
// networks holds the relay's budget for new keys (--nachweise-gesamt 2): its proof is refused for
// the overload. It neither ends nor shows an error: its screen says it waits for the relay, and it
// tries again at growing pauses. Once the flood stops, its registration stands, its screen says it
// waits for a caller, and a real viewer rings and is admitted.
TEST(VermittlungAnteile, WartenderHostUeberstehtNachweisflut) {
  REQUIRE_XVFB();
  deskriptoren_reichen(4096);
  test::Vermittlung v({"--nachweise-gesamt", "2", "--nachweise-je-verbindung", "1000"});
  const test::TempOrdner ordner{"telvarin-nachweisflut", {}};
  auto flut = std::make_unique<Nachweisflut>(
      16, v.port(), [](int k) { return "127.0." + std::to_string(50 + k) + ".1"; }, 1s);
  std::this_thread::sleep_for(500ms);
  auto host = test::sitzung(test::wartender_host(
      v.url(), {"--zugangsart", "1", "--geheimnis", "AbCd2345", "--zertifikat", (ordner / "host.pem").string()}));
  // Refused, and refused again after its pause: it keeps trying.
  for (int i = 0; i < 2; ++i)
    ASSERT_TRUE(host.warte_auf("text1=\"SIGNALING ueberlastet id=111222333", 30s * testsupport::zeitfaktor))
        << i << "\n"
        << host.verlauf_text(30) << "---- relay\n"
        << v.prozess().verlauf_text(20);
  ASSERT_TRUE(host.warte_auf("EREIGNIS art=zustand a=1 ", 5s)) << host.verlauf_text(30);
  flut.reset();
  const auto ohne_flut = std::chrono::steady_clock::now();
  ASSERT_TRUE(host.warte_auf("SIGNALING angemeldet id=111222333", 60s * testsupport::zeitfaktor))
      << host.verlauf_text(30);
  ASSERT_TRUE(host.warte_auf("EREIGNIS art=zustand a=2 ", 5s)) << host.verlauf_text(30);
  const double angemeldet_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - ohne_flut).count();

  auto viewer = test::sitzung(test::klingelnder_viewer(v.url()));
  EXPECT_TRUE(viewer.warte_auf("EREIGNIS art=zustand a=4 ", 30s * testsupport::zeitfaktor))
      << viewer.verlauf_text(30) << "---- host\n"
      << host.verlauf_text(30);
  EXPECT_TRUE(host.warte_auf("EREIGNIS art=zustand a=4 ", 10s * testsupport::zeitfaktor)) << host.verlauf_text(30);
  // Nothing on the host's screen was an error.
  for (const auto& z : host.verlauf()) EXPECT_FALSE(z.starts_with("EREIGNIS art=fehler")) << z;
  std::printf("ANTEILE-NACHWEISFLUT-HOST ueberlastet_abgewiesen=%zu angemeldet_nach_flut_s=%.1f\n",
              static_cast<std::size_t>(
                  std::count_if(host.verlauf().begin(), host.verlauf().end(),
                                [](const std::string& z) { return z.starts_with("SIGNALING ueberlastet"); })),
              angemeldet_s);
}
