// The relay and the session driver as separate processes on 127.0.0.1: registration, delivery,
// refusals, ringing between two sessions, a dead relay, and wss with a test authority.
#include "prozess.hpp"
#include "prozesstabelle.hpp"
#include "umfang.hpp"
#include "vermittlung_prozess.hpp"
#include "xvfb.hpp"
#include "quandel/signalisierung/signal.hpp"
#include "quandel/zugang/zugang.hpp"
#include "quandel/signalisierung/ws.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/detached.hpp>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <regex>
#include <algorithm>
#include <thread>

using namespace std::chrono_literals;
using namespace quandel;
namespace asio = boost::asio;
using test::anmelden;
using test::Client;
using test::klingelnder_viewer;
using test::Prozess;
using test::sitzung;
using test::status_kb;
using test::Vermittlung;
using test::warte_bis_angemeldet;
using test::wartender_host;

namespace {

constexpr auto vermittlung_frist = 10s;

signal::Signal fehler(std::string grund, std::string text) {
  return signal::Signal{signal::Signal::Fehler{std::move(grund), std::move(text)}};
}

}  // namespace

TEST(Vermittlung, ZustellenAnmeldenUndAblehnen) {
  Vermittlung v({"--max-nachricht", "2000"});
  Client a(v.url()), b(v.url()), c(v.url());
  anmelden(a, "111111111");
  anmelden(b, "222 222 222");
  const signal::Signal offer{signal::Signal::Offer{"222222222", "111111111", basis::json::Value("sdp")}};
  a.senden(offer);
  EXPECT_EQ(b.lesen_signal(), offer);

  a.senden(signal::Signal{signal::Signal::Offer{"999999999", "111111111", basis::json::Value()}});
  EXPECT_EQ(a.lesen_signal(), fehler("ziel_unbekannt", "Nummer 999999999 ist nicht angemeldet"));

  c.senden(signal::Signal{signal::Signal::Register{"111111111"}});
  EXPECT_EQ(c.lesen_signal(), fehler("id_belegt", "Nummer 111111111 ist schon angemeldet"));
  c.senden_roh("kein json");
  EXPECT_EQ(c.lesen_signal().wert.index(), 6u);
  // A client's own words reach the relay's log shortened.
  c.senden_roh(R"({"type":")" + std::string(1500, 'x') + R"("})");
  EXPECT_EQ(c.lesen_signal().wert.index(), 6u);
  const auto ungueltig = v.prozess().warte_auf("grund=ungueltig text=\"unknown variant `xxxxxxxx", vermittlung_frist);
  ASSERT_TRUE(ungueltig.has_value());
  EXPECT_LT(ungueltig->size(), 400u);

  // Too large a message ends the sender's connection; the relay logs it.
  a.senden_roh(signal::schreiben(
      signal::Signal{signal::Signal::Offer{"222222222", "111111111", basis::json::Value(std::string(3000, 'x'))}}));
  auto ende = a.lesen();
  EXPECT_TRUE(!ende || ende->art != ws::Nachricht::Art::text);
  const auto zeile = v.prozess().warte_auf("id=111111111 nachrichten=", vermittlung_frist);
  ASSERT_TRUE(zeile.has_value());
  EXPECT_NE(zeile->find("VERBINDUNG von=127.0.0.1:"), std::string::npos) << *zeile;
  EXPECT_NE(zeile->find("nachrichten=4"), std::string::npos) << *zeile;
}

// A client that reads nothing is cut off by its own silence (the missing pong), not by what others
// queue for it; the sender learns at once that its messages are not taken.
TEST(Vermittlung, LangsamerEmpfaengerWirdAbgehaengt) {
  // The sender's own budgets raised: here only the receiver's queue is to fill. The silence allowed
  // must outlast the sending below, or the receiver is gone before its queue is full.
  const std::string ruhe_s = std::to_string(2 * testsupport::zeitfaktor);
  Vermittlung v(
      {"--max-schlange", "4", "--ruhe-s", ruhe_s, "--max-absender", "100000000", "--absender-rate", "1000000000"});
  Client a(v.url()), b(v.url());
  anmelden(a, "111111111");
  anmelden(b, "222222222");
  const auto gross = signal::schreiben(
      signal::Signal{signal::Signal::Offer{"222222222", "111111111", basis::json::Value(std::string(60000, 'x'))}});
  // b never reads: the socket buffers fill, then its queue; the sender is refused from then on.
  for (int i = 0; i < 400; ++i) a.senden_roh(gross);
  EXPECT_EQ(a.lesen_signal(), fehler("ziel_ueberlastet", "Nummer 222222222 nimmt keine Nachrichten an"));
  const auto ende = v.prozess().warte_auf("id=222222222 nachrichten=", vermittlung_frist);
  ASSERT_TRUE(ende.has_value());
  EXPECT_NE(ende->find("keine Antwort binnen " + ruhe_s + " s"), std::string::npos) << *ende;
  // The sender stays.
  const signal::Signal echo{signal::Signal::Ice{"111111111", "111111111", basis::json::Value("echo")}};
  a.senden(echo);
  for (;;) {
    const auto s = a.lesen_signal();
    if (std::holds_alternative<signal::Signal::Fehler>(s.wert)) continue;  // more refusals may come first
    EXPECT_EQ(s, echo);
    break;
  }
}

// Whatever a client writes as "from", the peer learns the number that client registered: a third
// client cannot pose as the host or the viewer.
TEST(Vermittlung, AbsenderIstImmerDieAngemeldeteNummer) {
  Vermittlung v;
  Client opfer(v.url()), faelscher(v.url());
  anmelden(opfer, "444555666");
  anmelden(faelscher, "777888999");
  const basis::json::Value nutzlast("x");
  const std::vector<signal::Signal> faelschungen = {
      signal::Signal{signal::Signal::Offer{"444555666", "111222333", nutzlast}},
      signal::Signal{signal::Signal::Answer{"444555666", "111222333", nutzlast}},
      signal::Signal{signal::Signal::Ice{"444555666", "111 222 333", nutzlast}},
      signal::Signal{signal::Signal::Pake{"444555666", "", nutzlast}},
      signal::Signal{
          signal::Signal::Klingel{"444555666", "444555666", "fest", basis::json::Value(), "gefaelscht", true}},
  };
  for (auto f : faelschungen) {
    faelscher.senden(f);
    std::visit(
        [](auto& m) {
          if constexpr (requires { m.from; }) m.from = "777888999";
        },
        f.wert);
    auto erhalten = opfer.lesen_signal();
    // A ring carries the relay's own word on its caller: a token of its network, and no proof.
    if (auto* k = std::get_if<signal::Signal::Klingel>(&erhalten.wert)) {
      EXPECT_EQ(k->netz.size(), 16u);
      EXPECT_NE(k->netz, "gefaelscht");
      EXPECT_FALSE(k->bewiesen);
      auto& erwartet = std::get<signal::Signal::Klingel>(f.wert);
      erwartet.netz = k->netz;
      erwartet.bewiesen = false;
    }
    EXPECT_EQ(erhalten, f) << signal::schreiben(f);
  }
}

// Only a registered nine-digit number sends or receives; everything else is refused with a line
// and reaches nobody.
TEST(Vermittlung, UngueltigeNummernUndUnangemeldeteWerdenAbgewiesen) {
  Vermittlung v;
  Client ziel(v.url());
  anmelden(ziel, "444555666");
  struct Fall {
    std::string name;
    std::optional<std::string> anmeldung;  // none: the client never registers
  };
  const std::vector<Fall> faelle = {
      {"ohne Anmeldung", std::nullopt},      {"zu kurz", "12345678"},
      {"Buchstaben", "12345678x"},           {"Pfad", "../../etc"},
      {"riesig", std::string(900'000, '1')}, {"leer", ""},
  };
  const auto grund = [](const signal::Signal& s) {
    const auto* f = std::get_if<signal::Signal::Fehler>(&s.wert);
    return f ? f->grund : std::string("kein Fehler");
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    Client c(v.url());
    if (f.anmeldung) {
      c.senden(signal::Signal{signal::Signal::Register{*f.anmeldung}});
      EXPECT_EQ(grund(c.lesen_signal()), "id_ungueltig");
      EXPECT_TRUE(v.prozess().warte_auf("grund=id_ungueltig", vermittlung_frist));
    }
    c.senden(signal::Signal{signal::Signal::Offer{"444555666", "111222333", basis::json::Value("gefaelscht")}});
    EXPECT_EQ(grund(c.lesen_signal()), "nicht_angemeldet");
    EXPECT_TRUE(v.prozess().warte_auf("grund=nicht_angemeldet", vermittlung_frist));
  }
  // Nothing reached the target: the first message it reads is its own echo.
  const signal::Signal echo{signal::Signal::Ice{"444555666", "444555666", basis::json::Value("echo")}};
  ziel.senden(echo);
  EXPECT_EQ(ziel.lesen_signal(), echo);
}

// Senders of messages of 1 MiB to two receivers that never read: the senders pay. Each may keep
// only its share in queues, is held back beyond it and cut off when held back too long in all (or,
// with a lower total limit, when its bytes fill the relay most); the receivers keep their numbers,
// and the relay's memory stays bounded.
TEST(Vermittlung, NichtLesendeEmpfaengerBegrenzenDenSpeicher) {
  struct Fall {
    std::vector<std::string> flags;
    int sender;
    std::string grund;
  };
  const std::vector<Fall> faelle = {
      {{"--drossel-ms", "2000"}, 1, "absender_gedrosselt"},
      // Shares large enough that only the total limit is met.
      {{"--max-absender", std::to_string(64 << 20), "--absender-rate", "1000000000", "--max-puffer-gesamt",
        std::to_string(5 << 20)},
       2,
       "gesamtpuffer_voll"},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.grund);
    Vermittlung v(f.flags);
    Client b(v.url()), c(v.url());
    anmelden(b, "222222222");
    anmelden(c, "333333333");
    const auto vorher_kb = status_kb(v.prozess().pid(), "VmRSS");
    std::vector<std::thread> faeden;
    for (int k = 0; k < f.sender; ++k) {
      faeden.emplace_back([&, k] {
        // The sender only writes, so it never sees a pong: without pings a slow run does not end it.
        ws::Optionen ohne_ping;
        ohne_ping.ruhe_frist = 0ms;
        Client sender(v.url(), ohne_ping);
        const auto id = "11111111" + std::to_string(k);
        anmelden(sender, id);
        for (std::size_t i = 0; i < testsupport::umfang(500); ++i) {
          const std::string an = i % 2 == 0 ? "222222222" : "333333333";
          const auto text = signal::schreiben(
              signal::Signal{signal::Signal::Offer{an, id, basis::json::Value(std::string(1024 * 1024 - 200, 'x'))}});
          if (!sender.senden_versuchen(text)) break;  // cut off
        }
      });
    }
    const auto z = v.prozess().warte_auf(" grund=" + f.grund, 30s);
    ASSERT_TRUE(z);
    EXPECT_NE(z->find("ABGEHAENGT von=127.0.0.1:"), std::string::npos) << *z;
    EXPECT_NE(z->find(" id=11111111"), std::string::npos) << *z;
    for (auto& t : faeden) t.join();
    const auto spitze_kb = status_kb(v.prozess().pid(), "VmHWM");
#if !defined(TELVARIN_SANITIZED)  // AddressSanitizer keeps freed memory in quarantine
    // The senders' shares plus the messages being read, stamped and written.
    EXPECT_LT(spitze_kb, vorher_kb + 48 * 1024) << "vorher " << vorher_kb << " kB";
#endif
    std::cout << "VERMITTLUNG-SPEICHER grund=" << f.grund << " vorher_kb=" << vorher_kb << " spitze_kb=" << spitze_kb
              << "\n";
    // Neither receiver was cut off: each still hears its own echo after what was queued for it.
    for (auto* r : {&b, &c}) {
      const auto id = r == &b ? "222222222" : "333333333";
      const signal::Signal echo{signal::Signal::Ice{id, id, basis::json::Value("echo")}};
      r->senden(echo);
      for (;;) {
        const auto s = r->lesen_signal();
        if (std::holds_alternative<signal::Signal::Offer>(s.wert)) continue;
        EXPECT_EQ(s, echo);
        break;
      }
    }
  }
}

// 400 clients against a relay allowed 256 descriptors: it neither spins nor stops, and serves new
// clients once descriptors are free again. Once with the limit it derives from the descriptors
// (connections beyond it are closed at once), once with a limit above them (accept fails).
TEST(Vermittlung, DeskriptorgrenzeOhneDauerlast) {
  struct Fall {
    std::vector<std::string> flags;
    std::string zeile;
  };
  std::vector<Fall> faelle = {{{}, "abgewiesen: schon 224 Verbindungen offen"}};
#if !defined(TELVARIN_SANITIZED)  // the sanitizer runtime itself needs descriptors to check a call
  faelle.push_back({{"--max-verbindungen", "1000"}, "Annehmen fehlgeschlagen: Too many open files"});
#endif
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.zeile);
    // All 400 come from one address: its share is raised to the whole here.
    auto flags = f.flags;
    flags.insert(flags.end(), {"--max-je-adresse", "100000"});
    Vermittlung v(flags, "127.0.0.1", {"/usr/bin/prlimit", "--nofile=256"});
    std::vector<int> socks;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(v.port()));
    for (int i = 0; i < 400; ++i) {
      const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      ASSERT_GE(s, 0);
      socks.push_back(s);
      ASSERT_EQ(connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << i;
    }
    EXPECT_TRUE(v.prozess().warte_auf(f.zeile, vermittlung_frist));
    std::this_thread::sleep_for(200ms);
    const auto cpu_vorher = testsupport::cpu_sekunden(v.prozess().pid());
    std::this_thread::sleep_for(1s);
    const double cpu = testsupport::cpu_sekunden(v.prozess().pid()) - cpu_vorher;
    EXPECT_LT(cpu, 0.2) << "CPU-Sekunden in einer Sekunde";
    std::cout << "VERMITTLUNG-LAST cpu_s_pro_s=" << cpu << "\n";
    for (int s : socks) close(s);
    // Served again: a new client registers and hears its own echo.
    const auto anfang = std::chrono::steady_clock::now();
    Client neu(v.url());
    anmelden(neu, "123456789");
    EXPECT_LT(std::chrono::steady_clock::now() - anfang, 5s);
  }
}

TEST(Vermittlung, HostErfaehrtWerMitWelcherArtKlingelt) {
  REQUIRE_XVFB();  // the called-back host prepares its input side before the offer
  // One access file serves both sides: the host's verifier and the viewer's salt and costs.
  const auto datei =
      std::filesystem::temp_directory_path() / ("telvarin-klingel-" + std::to_string(getpid()) + ".json");
  const std::string passwort = "geheim";
  auto inhalt =
      zugang::ZugangDatei::neu(std::span(reinterpret_cast<const std::uint8_t*>(passwort.data()), passwort.size()));
  ASSERT_TRUE(inhalt && inhalt->speichern(datei));
  struct Fall {
    std::vector<std::string> host, viewer;
    std::string art;
  };
  const Fall faelle[] = {
      {{"--zugangsart", "1"}, {"--zugangsart", "1", "--geheimnis", "AbCd2345"}, "code"},
      {{"--zugangsart", "2", "--zugang-datei", datei.string()},
       {"--zugangsart", "0", "--geheimnis", passwort, "--zugang-datei", datei.string()},
       "fest"},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.art);
    Vermittlung v;
    auto host = sitzung(wartender_host(v.url(), f.host));
    ASSERT_TRUE(host.warte_auf("KLINGEL wartet id=111222333", vermittlung_frist));
    ASSERT_TRUE(host.warte_auf("EREIGNIS art=zustand a=2 ", vermittlung_frist));
    warte_bis_angemeldet(v.url(), "111222333");
    std::vector<std::string> viewer_flags{"--eigene-id", "444 555 666", "--ziel-id", "111222333",
                                          "--url",       v.url(),       "--klingelt"};
    viewer_flags.insert(viewer_flags.end(), f.viewer.begin(), f.viewer.end());
    auto viewer = sitzung(viewer_flags);
    EXPECT_TRUE(viewer.warte_auf("EREIGNIS art=zustand a=2 ", vermittlung_frist));
    EXPECT_TRUE(viewer.warte_auf("KLINGEL an=111222333 art=" + f.art, vermittlung_frist));

    // The ringing side's id arrives without its separators.
    EXPECT_TRUE(host.warte_auf("KLINGEL von=444555666 art=" + f.art, vermittlung_frist));
    const auto klingel = host.warte_auf("EREIGNIS art=klingel", vermittlung_frist);
    ASSERT_TRUE(klingel.has_value());
    EXPECT_EQ(*klingel, "EREIGNIS art=klingel a=0 b=0 c=0 d=0 text1=\"444555666\" text2=\"" + f.art + "\"");
    // The host then calls back: offer and first PAKE message out, admission being checked.
    EXPECT_TRUE(host.warte_auf("EREIGNIS art=zustand a=3 ", vermittlung_frist));
  }
  std::filesystem::remove(datei);
}

TEST(Vermittlung, KlingelnFuerNichtAngeboteneArtWirdVerweigert) {
  Vermittlung v;
  // Offers only the fixed password; the viewer rings with a one-time code.
  auto host = sitzung(wartender_host(v.url(), {"--zugangsart", "0", "--geheimnis", "geheim"}));
  ASSERT_TRUE(host.warte_auf("KLINGEL wartet id=111222333", vermittlung_frist));
  warte_bis_angemeldet(v.url(), "111222333");
  auto viewer = sitzung(klingelnder_viewer(v.url()));
  // Its own reason, not a wrong password: nobody guessed, and each side says which kind would do.
  const std::vector<std::string> erwartet = {
      "KLINGEL von=444555666 art=code",
      "EREIGNIS art=klingel a=0 b=0 c=0 d=0 text1=\"444555666\" text2=\"code\"",
      "ZUGANG verweigert grund=art_nicht_angeboten art=code",
      "EREIGNIS art=fehler a=0 b=0 c=0 d=0 text1=\"art_nicht_angeboten\" text2=\"Ein Anruf mit dem Passwort einer "
      "Sitzung wurde abgewiesen — dieser Rechner nimmt nur sein festes Passwort an.\"",
      "EREIGNIS art=zustand a=7 b=0 c=0 d=0 text1=\"abgewiesen\" text2=-",
      "EREIGNIS art=fehler a=0 b=0 c=0 d=0 text1=\"sitzung\" text2=\"[111222333] Zugang verweigert "
      "(grund=art_nicht_angeboten, verlangte Art code gibt es hier nicht)\"",
      "EREIGNIS art=zustand a=6 b=0 c=0 d=0 text1=\"getrennt\" text2=-",
  };
  for (const auto& z : erwartet) EXPECT_TRUE(host.warte_auf(z, vermittlung_frist)) << z;
  EXPECT_TRUE(
      viewer.warte_auf("EREIGNIS art=fehler a=0 b=0 c=0 d=0 text1=\"art_nicht_angeboten\" text2=\"Die "
                       "Gegenstelle nimmt nur ihr festes Passwort an. Wähle „Festes Passwort“.\"",
                       vermittlung_frist));
  EXPECT_TRUE(viewer.warte_auf("EREIGNIS art=zustand a=7 ", vermittlung_frist));
}

TEST(Vermittlung, ZweiteAnmeldungDerselbenNummer) {
  Vermittlung v;
  auto erster = sitzung(wartender_host(v.url(), {"--zugangsart", "1"}));
  ASSERT_TRUE(erster.warte_auf("KLINGEL wartet id=111222333", vermittlung_frist));
  warte_bis_angemeldet(v.url(), "111222333");
  auto zweiter = sitzung(wartender_host(v.url(), {"--zugangsart", "1"}));
  EXPECT_TRUE(zweiter.warte_auf("SIGNALING fehler=id_belegt", vermittlung_frist));
  EXPECT_TRUE(zweiter.warte_auf(
      "EREIGNIS art=fehler a=0 b=0 c=0 d=0 text1=\"id_belegt\" text2=\"Nummer 111222333 ist schon angemeldet\"",
      vermittlung_frist));
  EXPECT_TRUE(zweiter.warte_auf(
      "text1=\"sitzung\" text2=\"[111222333] Vermittlung: Nummer 111222333 ist schon angemeldet\"", vermittlung_frist));
  EXPECT_TRUE(zweiter.warte_auf("EREIGNIS art=zustand a=6 ", vermittlung_frist));
  // The first registration stays.
  auto viewer = sitzung(klingelnder_viewer(v.url()));
  EXPECT_TRUE(erster.warte_auf("KLINGEL von=444555666 art=code", vermittlung_frist));
}

// A killed relay does not end the host's wait: once the relay runs again on its port, the host is
// registered again within 5 s under the same number and a ring reaches it.
TEST(Vermittlung, WartenderHostMeldetSichNachNeustartDerVermittlungWiederAn) {
  Vermittlung v;
  auto host = sitzung(wartender_host(v.url(), {"--zugangsart", "1"}));
  ASSERT_TRUE(host.warte_auf("EREIGNIS art=zustand a=2 ", vermittlung_frist));
  v.prozess().signal(SIGKILL);
  v.prozess().warten(5s);
  Vermittlung neu({"--port", std::to_string(v.port())});
  const auto anfang = std::chrono::steady_clock::now();
  EXPECT_TRUE(host.warte_auf("SIGNALING wieder_angemeldet id=111222333", 5s));
  warte_bis_angemeldet(neu.url(), "111222333");
  EXPECT_LT(std::chrono::steady_clock::now() - anfang, 5s);
  auto viewer = sitzung(klingelnder_viewer(neu.url()));
  EXPECT_TRUE(host.warte_auf("KLINGEL von=444555666", vermittlung_frist));
  EXPECT_EQ(std::count_if(host.verlauf().begin(), host.verlauf().end(),
                          [](const std::string& z) { return z.starts_with("EREIGNIS art=zustand a=6 "); }),
            0);
}

// A relay that stops answering (its process frozen, the connection still open) is noticed by the
// missing pong within the silence limit: the host leaves that connection and, once the relay
// answers again, waits on under its number at a new one (the number the frozen one held is
// tried again until the relay has let it go).
TEST(Vermittlung, StummeVermittlungWirdPerPingBemerkt) {
  Vermittlung v;
  auto host = sitzung(wartender_host(v.url(), {"--zugangsart", "1"}),
                      {{"QUANDEL_SIGNAL_RUHE_S", "2"}, {"TELVARIN_TRACE", "info"}}, true);
  ASSERT_TRUE(host.warte_auf("EREIGNIS art=zustand a=2 ", vermittlung_frist));
  v.prozess().signal(SIGSTOP);
  const auto anfang = std::chrono::steady_clock::now();
  EXPECT_TRUE(host.warte_auf("[111222333] WebSocket-Fehler beim Warten: keine Antwort binnen 2 s", vermittlung_frist));
  const auto dauer = std::chrono::steady_clock::now() - anfang;
  EXPECT_GE(dauer, 900ms);
  EXPECT_LT(dauer, 4500ms);
  v.prozess().signal(SIGCONT);
  EXPECT_TRUE(host.warte_auf("SIGNALING wieder_angemeldet id=111222333", 20s));
  warte_bis_angemeldet(v.url(), "111222333");
  auto viewer = sitzung(klingelnder_viewer(v.url()));
  EXPECT_TRUE(host.warte_auf("KLINGEL von=444555666", vermittlung_frist));
}

class Tls : public testing::Test {
 protected:
  void SetUp() override {
    ordner_ = std::filesystem::temp_directory_path() / ("telvarin-tls-" + std::to_string(getpid()));
    std::filesystem::create_directories(ordner_);
    const auto o = ordner_.string();
    // A test authority and a server certificate for localhost signed by it.
    const std::string befehle =
        "cd " + o +
        " && openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 "
        "-subj /CN=Telvarin-Test-CA -keyout ca.key -out ca.pem 2>/dev/null && "
        "openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj /CN=localhost "
        "-keyout server.key -out server.csr 2>/dev/null && "
        "printf 'subjectAltName=DNS:localhost,IP:127.0.0.1\\n' > san.ext && "
        "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 -extfile san.ext "
        "-out server.pem 2>/dev/null";
    ASSERT_EQ(std::system(befehle.c_str()), 0);
  }
  void TearDown() override {
    unsetenv("SSL_CERT_FILE");
    std::filesystem::remove_all(ordner_);
  }
  std::filesystem::path ordner_;
};

TEST_F(Tls, WssMitTestAutoritaet) {
  Vermittlung v({"--zertifikat", (ordner_ / "server.pem").string(), "--schluessel", (ordner_ / "server.key").string()});
  const auto url = v.url("wss", "localhost");
  auto host = sitzung(wartender_host(url, {"--zugangsart", "1"}), {{"SSL_CERT_FILE", (ordner_ / "ca.pem").string()}});
  ASSERT_TRUE(host.warte_auf("KLINGEL wartet id=111222333", vermittlung_frist));
  setenv("SSL_CERT_FILE", (ordner_ / "ca.pem").c_str(), 1);  // for the probe in this process
  warte_bis_angemeldet(url, "111222333");
  auto viewer = sitzung(klingelnder_viewer(url), {{"SSL_CERT_FILE", (ordner_ / "ca.pem").string()}});
  EXPECT_TRUE(host.warte_auf("KLINGEL von=444555666 art=code", vermittlung_frist));

  // Without the authority the server is not trusted.
  auto fremd =
      sitzung(wartender_host(url, {"--zugangsart", "1"}), {{"SSL_CERT_FILE", (ordner_ / "server.key").string()}});
  const auto f = fremd.warte_auf("text1=\"sitzung\"", vermittlung_frist);
  ASSERT_TRUE(f.has_value());
  EXPECT_NE(f->find("TLS-Handshake mit localhost fehlgeschlagen: certificate verify failed"), std::string::npos) << *f;
}

// The diagnostic log: silent without TELVARIN_TRACE, else on standard error with a UTC head.
TEST(Protokoll, DiagnoseNurMitTelvarinTrace) {
  Vermittlung v;
  const std::regex kopf(
      R"(^\d\d:\d\d:\d\d\.\d\d\d info \[111222333\] verbinde zum Signaling ws://127\.0\.0\.1:\d+/ws$)");
  for (const bool an : {true, false}) {
    SCOPED_TRACE(an);
    std::map<std::string, std::string> umgebung;
    if (an) umgebung["TELVARIN_TRACE"] = " info ";
    auto host = sitzung(wartender_host(v.url(), {"--zugangsart", "1"}), umgebung, true);
    ASSERT_TRUE(host.warte_auf("EREIGNIS art=zustand a=2 ", vermittlung_frist));
    const auto& zeilen = host.verlauf();
    const auto treffer =
        std::count_if(zeilen.begin(), zeilen.end(), [&](const std::string& z) { return std::regex_match(z, kopf); });
    EXPECT_EQ(treffer, an ? 1 : 0);
    // Report lines go to standard output either way.
    EXPECT_EQ(std::count(zeilen.begin(), zeilen.end(), "KLINGEL wartet id=111222333"), 1);
  }
}

// The driver ends its session on SIGINT or SIGTERM: the last event is getrennt, the exit clean.
TEST(Sitzungsprogramm, EndetAufSignal) {
  Vermittlung v;
  for (const int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig);
    auto host = sitzung(wartender_host(v.url(), {"--zugangsart", "1"}));
    ASSERT_TRUE(host.warte_auf("EREIGNIS art=zustand a=2 ", vermittlung_frist));
    host.signal(sig);
    EXPECT_TRUE(host.warte_auf("EREIGNIS art=zustand a=6 b=0 c=0 d=0 text1=\"getrennt\" text2=-", vermittlung_frist));
    EXPECT_EQ(host.warten(vermittlung_frist), 0);
    EXPECT_FALSE(host.zeile(100ms).has_value());
  }
}

// The relay drops a registered number nobody rings after its idle time (here 3 s, --leerlauf-s; a
// day's worth would otherwise hold a slot each): the waiting host notices, registers again, and a
// real viewer that rings then is admitted. Twice in a row, and nothing of it reaches the host's
// screen: no error, no state but waiting.
TEST(Vermittlung, LeerlaufKostetDenWartendenHostNichts) {
  REQUIRE_XVFB();
  Vermittlung v({"--leerlauf-s", "3"});
  auto host = sitzung(wartender_host(v.url(), {"--zugangsart", "1", "--geheimnis", "AbCd2345"}));
  ASSERT_TRUE(host.warte_auf("EREIGNIS art=zustand a=2 ", vermittlung_frist));
  for (int i = 0; i < 2; ++i) {
    const auto fallen = v.prozess().warte_auf("grund=leerlauf", vermittlung_frist * testsupport::zeitfaktor);
    ASSERT_TRUE(fallen.has_value()) << i << "\n" << v.prozess().verlauf_text(20);
    EXPECT_NE(fallen->find("id=111222333 "), std::string::npos) << *fallen;
    ASSERT_TRUE(host.warte_auf("SIGNALING wieder_angemeldet id=111222333", vermittlung_frist * testsupport::zeitfaktor))
        << i << "\n"
        << host.verlauf_text(20);
  }
  // Rung at once, while the relay holds the new registration.
  auto viewer = sitzung(klingelnder_viewer(v.url()));
  EXPECT_TRUE(viewer.warte_auf("EREIGNIS art=zustand a=4 ", 30s * testsupport::zeitfaktor))
      << viewer.verlauf_text(30) << "---- host\n"
      << host.verlauf_text(30);
  EXPECT_TRUE(host.warte_auf("EREIGNIS art=zustand a=4 ", vermittlung_frist * testsupport::zeitfaktor))
      << host.verlauf_text(30);
  for (const auto& z : host.verlauf()) {
    EXPECT_FALSE(z.starts_with("EREIGNIS art=fehler")) << z;
    EXPECT_FALSE(z.starts_with("EREIGNIS art=zustand a=6 ")) << z;
  }
}
