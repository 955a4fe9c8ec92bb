// Attacks on the relay by clients of the test's own, each against the real relay process and, where
// it matters, a waiting host: what the attacker tries, and that the good party is not harmed.
#include "prozess.hpp"
#include "desktop_sitzung.hpp"
#include "quandel/signalisierung/anmeldenachweis.hpp"
#include "basis/openssl.hpp"
#include "vermittlung_prozess.hpp"
#include "anmeldehilfen.hpp"
#include "kontingent.hpp"
#include "xvfb.hpp"
#include "warten.hpp"
#include "zwischenstelle.hpp"
#include "quandel/signalisierung/signal.hpp"
#include "quandel/signalisierung/ws.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using namespace quandel;
using test::anmelden;
using test::anmeldung;
using test::Client;
using test::grund;
using test::klingelnder_viewer;
using test::mit_nachweis_anmelden;
using test::ohne_nachweis_anmelden;
using test::sitzung;
using test::status_kb;
using test::Vermittlung;
using test::warte_bis_angemeldet;
using test::wartender_host;
using test::Zwischenstelle;

namespace {

constexpr auto angriff_frist = 10s;

double sekunden_seit(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

using testsupport::text1;

// Messages of nearly 1 MiB to one number, as fast as the relay takes them, until it cuts the sender
// off; how many it took.
int fluten(Client& c, const std::string& an, const std::string& von, int hoechstens) {
  const auto text = signal::schreiben(
      signal::Signal{signal::Signal::Offer{an, von, basis::json::Value(std::string(1024 * 1024 - 200, 'x'))}});
  int n = 0;
  while (n < hoechstens && c.senden_versuchen(text)) ++n;
  return n;
}

}  // namespace

// A sender floods a waiting host's queue and a squatter keeps asking for the host's number: the
// sender is held back and cut off, the host keeps its number throughout, and a real viewer's ring
// reaches it afterwards.
TEST(VermittlungAngriff, FlutNimmtDemWartendenHostNichtDieNummer) {
  Vermittlung v;
  auto host = sitzung(wartender_host(v.url(), {"--zugangsart", "1"}));
  ASSERT_TRUE(host.warte_auf("KLINGEL wartet id=111222333", angriff_frist));
  warte_bis_angemeldet(v.url(), "111222333");

  std::atomic<bool> flut_vorbei{false};
  const auto anfang = std::chrono::steady_clock::now();
  std::thread flut([&] {
    ws::Optionen ohne_ping;
    ohne_ping.ruhe_frist = 0ms;
    Client angreifer(v.url(), ohne_ping);
    anmelden(angreifer, "777888999");
    fluten(angreifer, "111222333", "777888999", 200);
    flut_vorbei = true;
  });
  // The squatter asks for the number again and again while the flood runs.
  Client besetzer(v.url());
  anmelden(besetzer, "555000555");
  int versuche = 0, belegt = 0;
  while (!flut_vorbei) {
    besetzer.senden(signal::Signal{signal::Signal::Register{"111222333"}});
    // Had it got the number, its own message to it would come back instead of the refusal.
    besetzer.senden(signal::Signal{signal::Signal::Ice{"111222333", "555000555", basis::json::Value("besetzt?")}});
    ++versuche;
    belegt += grund(besetzer.lesen_signal()) == "id_belegt" ? 1 : 0;
    std::this_thread::sleep_for(50ms);
  }
  flut.join();
  const double flut_s = sekunden_seit(anfang);
  const auto abgehaengt = v.prozess().warte_auf("id=777888999 gepuffert=", angriff_frist);
  ASSERT_TRUE(abgehaengt.has_value());
  EXPECT_NE(abgehaengt->find("grund=absender_gedrosselt"), std::string::npos) << *abgehaengt;
  EXPECT_GT(versuche, 0);
  EXPECT_EQ(belegt, versuche);
  std::cout << "ANGRIFF-FLUT sender_abgehaengt_nach_s=" << flut_s << " besetzversuche=" << versuche
            << " davon_abgewiesen=" << belegt << "\n";

  // The host still waits under its number and is rung by a real viewer.
  auto viewer = sitzung(klingelnder_viewer(v.url()));
  EXPECT_TRUE(host.warte_auf("KLINGEL von=444555666 art=code", angriff_frist));
  for (const auto& z : host.verlauf()) EXPECT_EQ(z.find("text1=\"sitzung\""), std::string::npos) << z;
}

// Clients that never read and send what can only be refused: the replies quote no more than a short
// excerpt, count in the budgets of the client they go to, and the log holds a few lines per client
// and a count of the rest. The relay's memory stays bounded and a good client is served after.
TEST(VermittlungAngriff, NichtLesendeFehlerprovokateureBleibenKlein) {
  Vermittlung v;
  const auto vorher_kb = status_kb(v.prozess().pid(), "VmRSS");
  const auto anfang = std::chrono::steady_clock::now();
  std::vector<std::thread> faeden;
  std::atomic<int> angenommen{0};
  for (int k = 0; k < 4; ++k) {
    faeden.emplace_back([&, k] {
      ws::Optionen ohne_ping;
      ohne_ping.ruhe_frist = 0ms;
      Client c(v.url(), ohne_ping);
      anmelden(c, "30000000" + std::to_string(k));
      // Not JSON: the reading error would quote it.
      const std::string muell(1024 * 1024 - 100, '{');
      int n = 0;
      while (n < 1000 && c.senden_versuchen(muell)) ++n;
      angenommen += n;
    });
  }
  // And one that sends many small refusable messages. (Closing it with replies unread would reset
  // the connection and drop what the relay had not read yet: the count line comes at its end.) It
  // reads nothing while it sends, so its own silence check is off: on a loaded machine sending
  // takes longer than the check's 20 s.
  {
    ws::Optionen ohne_ping;
    ohne_ping.ruhe_frist = 0ms;
    Client viele(v.url(), ohne_ping);
    anmelden(viele, "666777888");
    for (int i = 0; i < 20000; ++i) viele.senden_roh("x");
  }
  for (auto& t : faeden) t.join();
  const double dauer_s = sekunden_seit(anfang);
  const auto spitze_kb = status_kb(v.prozess().pid(), "VmHWM");
  const auto zaehlzeile = v.prozess().warte_auf("id=666777888 nachrichten=", angriff_frist);
  ASSERT_TRUE(zaehlzeile.has_value()) << testing::PrintToString(v.prozess().verlauf());
  v.prozess().lesen_fuer(200ms);
  const auto& zeilen = v.prozess().verlauf();
  // The lines held back are counted: at the end, or in the last line that passed.
  EXPECT_TRUE(std::ranges::any_of(zeilen, [](const std::string& z) {
    return z.find("id=666777888") != std::string::npos && z.find("unterdrueckt=") != std::string::npos;
  })) << *zaehlzeile;
  const auto abgelehnt =
      std::count_if(zeilen.begin(), zeilen.end(), [](const std::string& z) { return z.starts_with("ABGELEHNT "); });
  const auto gedrosselt = std::count_if(zeilen.begin(), zeilen.end(), [](const std::string& z) {
    return z.starts_with("ABGEHAENGT ") && z.find("grund=absender_gedrosselt") != std::string::npos;
  });
  const auto laengste =
      std::max_element(zeilen.begin(), zeilen.end(), [](const auto& a, const auto& b) { return a.size() < b.size(); });
  EXPECT_EQ(gedrosselt, 4);
  // Ten at once and one a second for each client.
  EXPECT_LT(abgelehnt, 5 * (10 + static_cast<long>(dauer_s) + 2));
  EXPECT_LT(laengste->size(), 600u) << *laengste;
#if !defined(TELVARIN_SANITIZED)  // AddressSanitizer keeps freed memory in quarantine
  // The read buffers of the clients (1 MiB each) and their shares, far from what they sent.
  EXPECT_LT(spitze_kb, vorher_kb + 32 * 1024) << "vorher " << vorher_kb << " kB";
#endif
  std::cout << "ANGRIFF-FEHLERANTWORTEN gesendet_mib=" << angenommen.load() << " vorher_kb=" << vorher_kb
            << " spitze_kb=" << spitze_kb << " abgelehnt_zeilen=" << abgelehnt << " dauer_s=" << dauer_s << "\n";

  // A reply quotes at most a short excerpt of what it refuses.
  Client pruefer(v.url());
  pruefer.senden_roh(std::string(500000, '['));
  const auto antwort = pruefer.lesen();
  ASSERT_TRUE(antwort.has_value());
  EXPECT_LT(antwort->text.size(), 300u) << antwort->text.substr(0, 300);
  anmelden(pruefer, "123123123");
}

// One address opens as many connections as it can, half-sends requests and sits unregistered:
// it holds only its share, those that never register are let go, and good clients from another
// address connect and are served at once. The relay counts each IPv4 address on its own here
// (loopback's addresses are all one /24).
TEST(VermittlungAngriff, EineAdresseHaeltNurIhrenAnteil) {
  Vermittlung v({"--anmelde-ms", "1500", "--netz-v4", "32"}, "127.0.0.1", {"/usr/bin/prlimit", "--nofile=256"});
  std::vector<int> socks;
  sockaddr_in ziel{};
  ziel.sin_family = AF_INET;
  ziel.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ziel.sin_port = htons(static_cast<std::uint16_t>(v.port()));
  sockaddr_in quelle{};
  quelle.sin_family = AF_INET;
  ASSERT_EQ(inet_pton(AF_INET, "127.0.0.5", &quelle.sin_addr), 1);
  for (int i = 0; i < 400; ++i) {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(s, 0);
    socks.push_back(s);
    ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&quelle), sizeof quelle), 0);
    ASSERT_EQ(connect(s, reinterpret_cast<sockaddr*>(&ziel), sizeof ziel), 0) << i;
    // Half a request: the handshake waits for the rest.
    const std::string halb = "GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    (void)!write(s, halb.data(), halb.size());
  }
  EXPECT_TRUE(v.prozess().warte_auf("abgewiesen: schon 32 Verbindungen aus 127.0.0.5/32", angriff_frist));

  // Good clients from 127.0.0.1 are served while the other address holds its share.
  const auto anfang = std::chrono::steady_clock::now();
  std::vector<std::unique_ptr<Client>> gute;
  for (int i = 0; i < 8; ++i) {
    gute.push_back(std::make_unique<Client>(v.url()));
    anmelden(*gute.back(), "20000000" + std::to_string(i));
  }
  const double gute_s = sekunden_seit(anfang);
  EXPECT_LT(gute_s, 10.0);  // locked out, they waited for the 40 s the other address held every slot

  // A WebSocket client that never registers is let go after the deadline; registered ones stay.
  Client stumm(v.url());
  const auto stumm_anfang = std::chrono::steady_clock::now();
  const auto ende = stumm.lesen();
  EXPECT_TRUE(!ende || ende->art != ws::Nachricht::Art::text);
  const double stumm_s = sekunden_seit(stumm_anfang);
  EXPECT_GT(stumm_s, 1.0);
  EXPECT_LT(stumm_s, 8.0);  // let go after the 1.5 s registration deadline, not kept
  EXPECT_TRUE(v.prozess().warte_auf("grund=nicht_angemeldet", angriff_frist));
  for (int i = 0; i < 8; ++i) {
    const auto id = "20000000" + std::to_string(i);
    const signal::Signal echo{signal::Signal::Ice{id, id, basis::json::Value("echo")}};
    gute[static_cast<std::size_t>(i)]->senden(echo);
    EXPECT_EQ(gute[static_cast<std::size_t>(i)]->lesen_signal(), echo);
  }
  std::cout << "ANGRIFF-PLAETZE gute_verbunden=" << gute.size() << " in_s=" << gute_s
            << " unangemeldet_getrennt_nach_s=" << stumm_s << "\n";
  for (int s : socks) close(s);
}

// A caller rings every 200 ms and never answers the host's call back: the host lets it go after
// the short answer deadline of a caller whose number nobody vouches for, instead of the whole
// admission time, and a real viewer ringing meanwhile is not sent away: its ring waits and is the
// host's next call. (A viewer slow to start may ring in the moment the host registers anew, and
// rings again a second later: the caller then holds the host once more before its share of two
// silent rings is used up, hence the third session.)
TEST(VermittlungAngriff, StummesKlingelnHaeltDenHostNicht) {
  REQUIRE_XVFB();  // the called-back host prepares its input side before the offer
  Vermittlung v;
  auto host = sitzung(wartender_host(v.url(), {"--zugangsart", "1", "--geheimnis", "AbCd2345", "--sitzungen", "3"}));
  ASSERT_TRUE(host.warte_auf("KLINGEL wartet id=111222333", angriff_frist));
  warte_bis_angemeldet(v.url(), "111222333");

  std::atomic<bool> aufhoeren{false};
  std::thread stumm([&] {
    Client c(v.url());
    anmelden(c, "999888777");
    while (!aufhoeren) {
      c.senden(signal::Signal{signal::Signal::Klingel{"111222333", "999888777", "code", basis::json::Value()}});
      std::this_thread::sleep_for(200ms);
    }
  });
  ASSERT_TRUE(host.warte_auf("KLINGEL von=999888777 art=code", angriff_frist));
  const auto genommen = std::chrono::steady_clock::now();

  auto viewer = sitzung(klingelnder_viewer(v.url()));
  EXPECT_TRUE(host.warte_auf("ZUGANG timeout grund=klingel_stumm sekunden=2", angriff_frist));
  const double gehalten_s = sekunden_seit(genommen);
  EXPECT_GT(gehalten_s, 1.5);
  EXPECT_LT(gehalten_s, 4.0);
  EXPECT_TRUE(viewer.warte_auf("EREIGNIS art=zustand a=4 ", 2 * angriff_frist))
      << viewer.verlauf_text(30) << "---- host\n"
      << host.verlauf_text(40);
  const double zugelassen_s = sekunden_seit(genommen);
  for (const auto& zeile : viewer.verlauf()) EXPECT_EQ(zeile.find("besetzt"), std::string::npos) << zeile;
  aufhoeren = true;
  stumm.join();
  std::cout << "ANGRIFF-STUMMES-KLINGELN host_gehalten_s=" << gehalten_s << " viewer_zugelassen_nach_s=" << zugelassen_s
            << "\n";
}

// A caller rings, and refuses each call back of the host at once ("busy") before its first step:
// it is booked as silent like one that never answers, so after its share of two the host refuses
// its rings at once and keeps waiting, and a real viewer that rings then is admitted.
TEST(VermittlungAngriff, AbweisenderAnruferHaeltDenHostNicht) {
  REQUIRE_XVFB();
  Vermittlung v;
  auto host = sitzung(wartender_host(v.url(), {"--zugangsart", "1", "--geheimnis", "AbCd2345", "--sitzungen", "20"}));
  ASSERT_TRUE(host.warte_auf("KLINGEL wartet id=111222333", angriff_frist));
  warte_bis_angemeldet(v.url(), "111222333");

  std::atomic<bool> aufhoeren{false};
  std::atomic<int> rueckrufe{0}, besetzt{0};
  std::thread abweiser([&] {
    // Registered anew when a ring went unanswered: it can meet the host's connection as the host
    // ends a session, and go down with it.
    std::unique_ptr<Client> c;
    const auto verbinden = [&] {
      for (;;) {
        c = std::make_unique<Client>(v.url());
        c->senden(signal::Signal{signal::Signal::Register{"999888777"}});
        c->senden(signal::Signal{signal::Signal::Ice{"999888777", "999888777", basis::json::Value()}});
        const auto echo = c->lesen_signal_bis(2s);
        if (echo && std::holds_alternative<signal::Signal::Ice>(echo->wert)) return;
        std::this_thread::sleep_for(200ms);
      }
    };
    verbinden();
    while (!aufhoeren) {
      c->senden(signal::Signal{signal::Signal::Klingel{"111222333", "999888777", "code", basis::json::Value()}});
      // The host's answer to this ring: its call back (the offer first) or its refusal; the relay's
      // word that nobody is registered (the host between two sessions) asks for the next ring.
      for (;;) {
        const auto s = c->lesen_signal_bis(2s);
        if (!s) {
          verbinden();
          break;
        }
        if (std::holds_alternative<signal::Signal::Offer>(s->wert)) {
          ++rueckrufe;
          c->senden(signal::Signal{signal::Signal::Fehler{"besetzt", "", "111222333", "999888777"}});
          break;
        }
        if (const auto* f = std::get_if<signal::Signal::Fehler>(&s->wert)) {
          if (f->grund == "besetzt") ++besetzt;
          break;
        }
      }
      std::this_thread::sleep_for(200ms);
    }
  });
  EXPECT_TRUE(testsupport::warte_bis([&] { return besetzt >= 5; }, 3 * angriff_frist))
      << "call backs " << rueckrufe << "\n"
      << host.verlauf_text(40);
  auto viewer = sitzung(klingelnder_viewer(v.url()));
  EXPECT_TRUE(viewer.warte_auf("EREIGNIS art=zustand a=4 ", 2 * angriff_frist))
      << viewer.verlauf_text(30) << "---- host\n"
      << host.verlauf_text(40);
  aufhoeren = true;
  abweiser.join();
  EXPECT_EQ(rueckrufe, 2);  // the host's share of silent rings for one caller
  std::cout << "ANGRIFF-ABWEISER rueckrufe=" << rueckrufe << " besetzt=" << besetzt << "\n";
}

// Somebody garbles the host's lock file between two runs (to undo a running lock): the host starts
// locked for the longest time instead of open, and a ringing viewer with a wrong code learns it.
// The owner's correct code still proves itself and ends that lock: its viewer is admitted.
TEST(VermittlungAngriff, BeschaedigteSperrdateiOeffnetDenHostNicht) {
  REQUIRE_XVFB();  // the owner's session builds the host's input side
  const auto ordner = std::filesystem::temp_directory_path() / ("telvarin-sperre-angriff-" + std::to_string(getpid()));
  std::filesystem::remove_all(ordner);
  std::filesystem::create_directories(ordner);
  const auto zugang = ordner / "zugang.json";
  std::ofstream(ordner / "zugang.sperre.json") << R"({"version":1,"host":)";
  Vermittlung v;
  auto host = sitzung(wartender_host(v.url(), {"--zugangsart", "1", "--sitzungen", "2"}),
                      {{"QUANDEL_ZUGANG_DATEI", zugang.string()}});
  ASSERT_TRUE(host.warte_auf("KLINGEL wartet id=111222333", angriff_frist));
  warte_bis_angemeldet(v.url(), "111222333");
  {
    auto falsch = sitzung(klingelnder_viewer(v.url()));
    const auto gesperrt = host.warte_auf("ZUGANG gesperrt_s=", angriff_frist);
    ASSERT_TRUE(gesperrt.has_value());
    // The longest lock (360 s) less the seconds the start took, not an open host.
    EXPECT_GE(std::stoi(gesperrt->substr(gesperrt->find('=') + 1)), 350) << *gesperrt;
    EXPECT_TRUE(falsch.warte_auf("text1=\"gesperrt\"", angriff_frist));
  }
  const auto code_zeile = host.warte_auf("EREIGNIS art=einmalcode", angriff_frist);
  ASSERT_TRUE(code_zeile.has_value());
  ASSERT_TRUE(host.warte_auf("KLINGEL wartet id=111222333", angriff_frist));
  warte_bis_angemeldet(v.url(), "111222333");
  auto besitzer = sitzung({"--eigene-id", "444555666", "--ziel-id", "111222333", "--url", v.url(), "--klingelt",
                           "--zugangsart", "1", "--geheimnis", text1(*code_zeile)});
  EXPECT_TRUE(besitzer.warte_auf("EREIGNIS art=zustand a=4 ", 25s)) << testing::PrintToString(besitzer.verlauf());
  EXPECT_TRUE(host.warte_auf("EREIGNIS art=zustand a=4 ", angriff_frist));
  std::filesystem::remove_all(ordner);
}

// The silent caller keeps ringing every 200 ms across the host's sessions: after its share of
// silent rings the host refuses it at once and keeps waiting, and a real viewer that rings then
// is admitted, neither told the host is busy nor left to its admission deadline (20 s).
TEST(VermittlungAngriff, EchterViewerKommtTrotzStummemKlingelnHinein) {
  REQUIRE_XVFB();
  Vermittlung v;
  auto host = sitzung(wartender_host(v.url(), {"--zugangsart", "1", "--sitzungen", "4"}));
  ASSERT_TRUE(host.warte_auf("KLINGEL wartet id=111222333", angriff_frist));
  warte_bis_angemeldet(v.url(), "111222333");
  std::atomic<bool> aufhoeren{false};
  std::thread stumm([&] {
    Client c(v.url());
    anmelden(c, "999888777");
    while (!aufhoeren) {
      c.senden(signal::Signal{signal::Signal::Klingel{"111222333", "999888777", "code", basis::json::Value()}});
      std::this_thread::sleep_for(200ms);
    }
  });
  const auto anfang = std::chrono::steady_clock::now();
  for (int i = 0; i < 2; ++i)
    ASSERT_TRUE(host.warte_auf("EREIGNIS art=fehler a=0 b=0 c=0 d=0 text1=\"klingel_stumm\"", 15s)) << i;
  // The third session waits; the silent caller's rings no longer take it.
  const auto code_zeile = host.warte_auf("EREIGNIS art=einmalcode", angriff_frist);
  ASSERT_TRUE(code_zeile.has_value());
  const auto a = code_zeile->find("text1=\"") + 7;
  const auto code = code_zeile->substr(a, code_zeile->find('"', a) - a);
  ASSERT_TRUE(host.warte_auf("KLINGEL wartet id=111222333", angriff_frist));
  warte_bis_angemeldet(v.url(), "111222333");
  const double stumm_s = sekunden_seit(anfang);

  const auto klingelt = std::chrono::steady_clock::now();
  auto viewer = sitzung({"--eigene-id", "444555666", "--ziel-id", "111222333", "--url", v.url(), "--klingelt",
                         "--zugangsart", "1", "--geheimnis", code});
  ASSERT_TRUE(viewer.warte_auf("EREIGNIS art=zustand a=4 ", angriff_frist));
  const double zugelassen_s = sekunden_seit(klingelt);
  EXPECT_LT(zugelassen_s, 10.0);
  for (const auto& zeile : viewer.verlauf()) EXPECT_EQ(zeile.find("besetzt"), std::string::npos) << zeile;
  EXPECT_TRUE(host.warte_auf("KLINGEL von=444555666 art=code", angriff_frist));
  aufhoeren = true;
  stumm.join();
  std::cout << "ANGRIFF-STUMMES-KLINGELN stumme_sitzungen=2 in_s=" << stumm_s
            << " viewer_zugelassen_nach_s=" << zugelassen_s << "\n";
}

// A number registered with proof of a device key belongs to that device: nobody else gets it, with
// another key, a replayed proof or none, even while it is free and after the relay restarts; the
// owner's new connection replaces its stale one at once. A number never proven stays first come,
// first served.
TEST(VermittlungAngriff, NummerGehoertDemGeraet) {
  const auto ordner = std::filesystem::temp_directory_path() / ("telvarin-schluessel-" + std::to_string(getpid()));
  std::filesystem::remove_all(ordner);
  // Device keys as this system makes them: EC P-256.
  const basis::PkeyGriff geraet_griff(EVP_EC_gen("P-256")), fremdes_griff(EVP_EC_gen("P-256"));
  ASSERT_TRUE(geraet_griff && fremdes_griff);
  auto* const geraet = geraet_griff.get();
  auto* const fremdes = fremdes_griff.get();
  const std::string id = "111222333";
  {
    Vermittlung v({"--schluesselordner", ordner.string()});
    auto alt = std::make_unique<Client>(v.url());
    ASSERT_EQ(mit_nachweis_anmelden(*alt, id, geraet), "angemeldet");

    // Its stale connection is replaced at once by the owner's new one.
    Client neu(v.url());
    EXPECT_EQ(mit_nachweis_anmelden(neu, id, geraet), "angemeldet");
    const auto ende = alt->lesen();
    EXPECT_TRUE(!ende || ende->art != ws::Nachricht::Art::text);
    EXPECT_TRUE(v.prozess().warte_auf("grund=ersetzt", angriff_frist));

    // A replayed proof: the key and a signature seen before, on a connection of its own.
    Client wiederholer(v.url());
    const auto schluessel = anmeldenachweis::schluessel_hex(geraet).value();
    const auto alter_nachweis = anmeldenachweis::unterschreiben(geraet, "00", id).value();
    wiederholer.senden_roh(anmeldung(id, schluessel, alter_nachweis));
    EXPECT_EQ(grund(wiederholer.lesen_signal()), anmeldenachweis::grund);  // a fresh challenge, no registration
    wiederholer.senden_roh(anmeldung(id, schluessel, alter_nachweis));
    EXPECT_EQ(grund(wiederholer.lesen_signal()), "nachweis_ungueltig");

    // Gone: the number is free, and still nobody else's.
    neu.senden(signal::Signal{signal::Signal::Register{"999999999"}});  // lets go of the number
    Client besetzer(v.url()), anderes_geraet(v.url());
    EXPECT_EQ(ohne_nachweis_anmelden(besetzer, id), "id_belegt");
    EXPECT_EQ(mit_nachweis_anmelden(anderes_geraet, id, fremdes), "id_belegt");
    // A number never proven: first come, first served, as for a peer that knows no keys.
    EXPECT_EQ(ohne_nachweis_anmelden(besetzer, "444555666"), "angemeldet");
  }
  {
    // After a restart the binding holds; the owner gets its number.
    Vermittlung v({"--schluesselordner", ordner.string()});
    Client besetzer(v.url()), besitzer(v.url());
    EXPECT_EQ(ohne_nachweis_anmelden(besetzer, id), "id_belegt");
    EXPECT_EQ(mit_nachweis_anmelden(besitzer, id, geraet), "angemeldet");
  }
  std::filesystem::remove_all(ordner);
}

namespace {

// A registration with proof of key k that the relay refuses: its refusal after the proof.
signal::Signal::Fehler nachweis_abgewiesen(Client& c, const std::string& id, EVP_PKEY* k) {
  const auto schluessel = anmeldenachweis::schluessel_hex(k).value();
  c.senden_roh(anmeldung(id, schluessel));
  auto antwort = c.lesen_signal();
  if (const auto* f = std::get_if<signal::Signal::Fehler>(&antwort.wert); f && f->grund == anmeldenachweis::grund) {
    c.senden_roh(anmeldung(id, schluessel, anmeldenachweis::unterschreiben(k, f->text, id).value()));
    antwort = c.lesen_signal();
  }
  const auto* f = std::get_if<signal::Signal::Fehler>(&antwort.wert);
  return f ? *f : signal::Signal::Fehler{"kein Fehler", signal::schreiben(antwort)};
}

}  // namespace

// A device with a new key asks for its old number: the relay refuses it with the reason every
// client knows ("id_belegt") and tells it alone how long the number stays bound to the old key, in
// whole days: the expiry time while the old key's connection holds the number and just as much
// seconds after it left (whoever asks cannot tell whether the owner is online), also after a
// restart. Nobody else hears a time: not a registration without a key, not a device asking for a
// number that a live connection holds without a binding, and the owner's second connection is
// taken at once. (That the time counts from the last use is Schluesselbuch.FreiInGanzenTagen.)
TEST(VermittlungAngriff, FremderSchluesselHoertWieLangeDieNummerGebundenBleibt) {
  constexpr std::uint64_t verfall_s = 7 * 24 * 3600;
  const auto ordner = std::filesystem::temp_directory_path() / ("telvarin-frei-in-" + std::to_string(getpid()));
  std::filesystem::remove_all(ordner);
  const std::vector<std::string> flags{"--schluesselordner", ordner.string(), "--bindung-verfall-tage", "7"};
  const basis::PkeyGriff alt_griff(EVP_EC_gen("P-256")), neu_griff(EVP_EC_gen("P-256"));
  ASSERT_TRUE(alt_griff && neu_griff);
  auto* const alt = alt_griff.get();
  auto* const neu = neu_griff.get();
  const std::string id = "111222333";
  const std::string belegt_text = "Nummer 111222333 ist schon angemeldet";
  {
    Vermittlung v(flags);
    Client besitzer(v.url());
    ASSERT_EQ(mit_nachweis_anmelden(besitzer, id, alt), "angemeldet");
    {
      Client geraet(v.url());
      EXPECT_EQ(nachweis_abgewiesen(geraet, id, neu),
                (signal::Signal::Fehler{"id_belegt", belegt_text, {}, {}, verfall_s}));
    }
    Client zweite(v.url()), ohne(v.url());
    EXPECT_EQ(mit_nachweis_anmelden(zweite, id, alt), "angemeldet");
    ohne.senden(signal::Signal{signal::Signal::Register{id}});
    EXPECT_EQ(ohne.lesen_signal(), (signal::Signal{signal::Signal::Fehler{"id_belegt", belegt_text}}));

    // The owner lets go: the time runs from then.
    zweite.senden(signal::Signal{signal::Signal::Register{"999999999"}});
    std::this_thread::sleep_for(2s);
    Client geraet(v.url());
    const auto f = nachweis_abgewiesen(geraet, id, neu);
    EXPECT_EQ(f, (signal::Signal::Fehler{"id_belegt", belegt_text, {}, {}, verfall_s}));

    // A number held without a binding: taken, and no binding's time to tell.
    Client frei(v.url()), fremd(v.url());
    ASSERT_EQ(ohne_nachweis_anmelden(frei, "444555666"), "angemeldet");
    EXPECT_EQ(nachweis_abgewiesen(fremd, "444555666", neu),
              (signal::Signal::Fehler{"id_belegt", "Nummer 444555666 ist schon angemeldet"}));
  }
  {
    // After a restart: the binding and its time are kept.
    Vermittlung v(flags);
    Client geraet(v.url());
    EXPECT_EQ(nachweis_abgewiesen(geraet, id, neu),
              (signal::Signal::Fehler{"id_belegt", belegt_text, {}, {}, verfall_s}));
  }
  std::filesystem::remove_all(ordner);
}

namespace {

// Tries to register id n times, each on a fresh connection, alternately without proof and with
// proof of a key of its own: how many the relay refused as taken.
int besetzen(const std::string& url, const std::string& id, EVP_PKEY* fremdes, int n) {
  int belegt = 0;
  for (int i = 0; i < n; ++i) {
    Client c(url);
    belegt += (i % 2 == 0 ? ohne_nachweis_anmelden(c, id) : mit_nachweis_anmelden(c, id, fremdes)) == "id_belegt";
  }
  return belegt;
}

}  // namespace

// A waiting host proves its number with its device key (the certificate it keeps): whoever else
// asks for the number, with a key of its own or none, is refused while the host waits and while it
// is briefly away; the host's new connection replaces its stale one at once; and a real viewer
// rings and is admitted. The viewer's own number is bound to its device, which hosted before: it
// proves it at its registration, and its ring, refused until the proof is given, goes again after
// it.
TEST(VermittlungAngriff, WartenderHostBehaeltSeineNummer) {
  REQUIRE_XVFB();
  const auto ordner = std::filesystem::temp_directory_path() / ("telvarin-geraet-" + std::to_string(getpid()));
  std::filesystem::remove_all(ordner);
  Vermittlung v({"--schluesselordner", (ordner / "schluessel").string()});
  Zwischenstelle zwischen(v.port());
  const std::string id = "111222333";
  const auto viewer_zertifikat = (ordner / "viewer.pem").string();
  {
    auto frueher = sitzung({"--eigene-id", "444555666", "--url", v.url(), "--host", "--wartet", "--zugangsart", "1",
                            "--zertifikat", viewer_zertifikat});
    ASSERT_TRUE(frueher.warte_auf("KLINGEL wartet id=444555666", angriff_frist));
    warte_bis_angemeldet(v.url(), "444555666");
  }
  auto host =
      sitzung(wartender_host(zwischen.url(), {"--zugangsart", "1", "--zertifikat", (ordner / "host.pem").string()}));
  const auto code_zeile = host.warte_auf("EREIGNIS art=einmalcode", angriff_frist);
  ASSERT_TRUE(code_zeile.has_value());
  ASSERT_TRUE(host.warte_auf("KLINGEL wartet id=111222333", angriff_frist));
  warte_bis_angemeldet(v.url(), id);
  const basis::PkeyGriff fremdes(EVP_EC_gen("P-256"));
  ASSERT_TRUE(fremdes);

  const int anwesend = besetzen(v.url(), id, fremdes.get(), 6);
  EXPECT_EQ(anwesend, 6);

  // Away, its number free at the relay: still nobody else's until the host is back.
  zwischen.kappen(true);
  const auto weg = std::chrono::steady_clock::now();
  ASSERT_TRUE(testsupport::warte_bis([&] { return !test::ist_angemeldet(v.url(), id); }, angriff_frist, 5ms));
  int versuche = 0, abgewiesen = 0;
  // Two tries every 200 ms: back to back, the relay's line per connection outran this test's reading
  // of its output, and a relay blocked on its full output pipe answered nobody, the host included.
  while (!test::ist_angemeldet(v.url(), id) && sekunden_seit(weg) < 20) {
    abgewiesen += besetzen(v.url(), id, fremdes.get(), 2);
    versuche += 2;
    v.prozess().lesen_fuer(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  const double zurueck_s = sekunden_seit(weg);
  EXPECT_LT(zurueck_s, 20);
  EXPECT_GT(versuche, 0);
  EXPECT_EQ(abgewiesen, versuche);

  // Gone on its side only: the relay still holds the stale connection, which the host's new one
  // replaces as soon as it proves itself.
  zwischen.kappen(false);
  const auto abgerissen = std::chrono::steady_clock::now();
  EXPECT_TRUE(v.prozess().warte_auf("grund=ersetzt", angriff_frist))
      << testing::PrintToString(host.verlauf()) << testing::PrintToString(v.prozess().verlauf());
  const double ersetzt_s = sekunden_seit(abgerissen);
  EXPECT_LT(ersetzt_s, 5);
  EXPECT_EQ(besetzen(v.url(), id, fremdes.get(), 2), 2);

  const auto klingelt = std::chrono::steady_clock::now();
  auto viewer = sitzung({"--eigene-id", "444555666", "--ziel-id", id, "--url", v.url(), "--klingelt", "--zugangsart",
                         "1", "--geheimnis", text1(*code_zeile), "--zertifikat", viewer_zertifikat});
  ASSERT_TRUE(viewer.warte_auf("EREIGNIS art=zustand a=4 ", 25s)) << testing::PrintToString(viewer.verlauf());
  const double zugelassen_s = sekunden_seit(klingelt);
  ASSERT_TRUE(host.warte_auf("EREIGNIS art=zustand a=4 ", angriff_frist));
  const auto sas_host = host.warte_auf("EREIGNIS art=sicherheit", angriff_frist);
  const auto sas_viewer = viewer.warte_auf("EREIGNIS art=sicherheit", angriff_frist);
  ASSERT_TRUE(sas_host && sas_viewer);
  EXPECT_EQ(text1(*sas_host).size(), 6u);
  EXPECT_EQ(text1(*sas_host), text1(*sas_viewer));
  for (const auto& z : host.verlauf()) EXPECT_EQ(z.find("fehler=id_belegt"), std::string::npos) << z;
  std::cout << "ANGRIFF-NUMMER anwesend_abgewiesen=" << anwesend << "/6 abwesend_abgewiesen=" << abgewiesen << "/"
            << versuche << " host_zurueck_nach_s=" << zurueck_s << " alte_verbindung_ersetzt_nach_s=" << ersetzt_s
            << " viewer_zugelassen_nach_s=" << zugelassen_s << "\n";
  std::filesystem::remove_all(ordner);
}

// Whom the relay names as not registered. A message to a registered number that does not answer
// gets silence; the relay's "ziel_unbekannt" for a free number is bounded per connection and per
// network, so that whoever sends to every number of a range cannot tell the registered ones from
// the free ones: beyond a few answers a second, both are silence.
namespace {

// The budgets on a clock of the test's own: each step asks for answers for one connection of one
// network (its levels, narrowest first) at an instant, and gets so many.
TEST(Auskunft, BegrenztJeVerbindungUndJeNetz) {
  const vermittlung::Kontingentgrenzen grenzen{
      .je_verbindung = 4, .je_verbindung_rate = 1, .je_netz = 6, .je_netz_rate = 2, .netze = 3};
  struct Schritt {
    double sekunde;
    int verbindung;  // index into the connections below
    std::vector<std::string> netz;
    int fragen;
    int antworten;
  };
  struct Fall {
    const char* name;
    std::vector<Schritt> schritte;
  };
  const std::vector<Fall> faelle{
      {"one connection: its burst, then one a second",
       {{0, 0, {"a"}, 10, 4}, {0.5, 0, {"a"}, 5, 0}, {1.0, 0, {"a"}, 5, 1}, {4.0, 0, {"a"}, 5, 3}}},
      {"a network's connections share its budget",
       {{0, 0, {"a"}, 10, 4}, {0, 1, {"a"}, 10, 2}, {0, 2, {"a"}, 10, 0}, {1.0, 2, {"a"}, 10, 2}}},
      {"another network has its own",
       {{0, 0, {"a"}, 10, 4}, {0, 1, {"a"}, 10, 2}, {0, 2, {"b"}, 10, 4}, {0, 3, {"b"}, 10, 2}}},
      {"networks of one wider network share its budget",
       {{0, 0, {"a1", "a"}, 10, 4},
        {0, 1, {"a2", "a"}, 10, 2},
        {0, 2, {"a1", "a"}, 10, 0},
        {1.0, 2, {"a1", "a"}, 10, 2}}},
      {"past the networks remembered a new one hears nothing until one is full again",
       {{0, 0, {"a"}, 1, 1}, {0, 1, {"b"}, 1, 1}, {0, 1, {"c"}, 1, 1}, {0.2, 2, {"d"}, 1, 0}, {1.0, 3, {"d"}, 1, 1}}},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    const auto beginn = basis::Uhr::time_point{} + 1h;
    vermittlung::Kontingent auskunft(grenzen);
    std::vector<basis::Eimer> verbindungen;
    for (int i = 0; i < 4; ++i) verbindungen.push_back(auskunft.verbindungseimer(beginn));
    for (const auto& s : f.schritte) {
      const auto jetzt =
          beginn + std::chrono::duration_cast<basis::Uhr::duration>(std::chrono::duration<double>(s.sekunde));
      int antworten = 0;
      for (int i = 0; i < s.fragen; ++i) antworten += auskunft.geben(verbindungen[s.verbindung], s.netz, jetzt) ? 1 : 0;
      EXPECT_EQ(antworten, s.antworten) << "at " << s.sekunde << " s, connection " << s.verbindung;
    }
  }
}

// Sends one message to each number of a batch and one to itself, and reads up to that one's
// return: the numbers of the batch the relay said were not registered.
std::vector<std::string> unbekannte_nennen(Client& c, const std::string& selbst,
                                           const std::vector<std::string>& nummern) {
  for (const auto& n : nummern) c.senden(signal::Signal{signal::Signal::Ice{n, selbst, basis::json::Value()}});
  c.senden(signal::Signal{signal::Signal::Ice{selbst, selbst, basis::json::Value()}});
  std::vector<std::string> unbekannt;
  for (;;) {
    const auto s = c.lesen_signal();
    if (std::holds_alternative<signal::Signal::Ice>(s.wert)) return unbekannt;
    const auto* f = std::get_if<signal::Signal::Fehler>(&s.wert);
    if (f && f->grund == "ziel_unbekannt") unbekannt.push_back(f->text.substr(f->text.find(' ') + 1, 9));
  }
}

}  // namespace

// Four connections of one network send to consecutive numbers for 10 s; twenty numbers of the range
// are registered. The relay names at most its network's budget of free numbers (32 at once, then 8
// a second); every other free number looks like a registered one. The probers may send as fast as
// they can: on a quick machine the budget for what one sender sends cut them off before the 10 s.
TEST(VermittlungAuskunft, DurchprobierenVerraetNichtWerAngemeldetIst) {
  Vermittlung v({"--max-absender", "100000000", "--absender-rate", "1000000000"});
  std::vector<std::unique_ptr<Client>> angemeldet;
  std::set<std::string> registriert;
  for (int i = 0; i < 20; ++i) {
    const auto nummer = std::to_string(500'000'000 + 97 * i + 13);
    angemeldet.push_back(std::make_unique<Client>(v.url()));
    anmelden(*angemeldet.back(), nummer);
    registriert.insert(nummer);
  }
  std::vector<std::unique_ptr<Client>> proben_clients;
  std::vector<std::string> selbst;
  for (int i = 0; i < 4; ++i) {
    selbst.push_back(std::to_string(600'000'000 + i));
    proben_clients.push_back(std::make_unique<Client>(v.url()));
    anmelden(*proben_clients.back(), selbst.back());
  }
  // The range is 2000 numbers, probed round and round.
  const auto beginn = std::chrono::steady_clock::now();
  int geprobt = 0, antworten = 0;
  std::set<std::string> genannt;
  while (std::chrono::steady_clock::now() - beginn < 10s) {
    for (std::size_t k = 0; k < proben_clients.size(); ++k) {
      std::vector<std::string> stapel;
      for (int i = 0; i < 25; ++i) stapel.push_back(std::to_string(500'000'000 + geprobt++ % 2000));
      for (const auto& n : unbekannte_nennen(*proben_clients[k], selbst[k], stapel)) {
        ++antworten;
        genannt.insert(n);
      }
    }
  }
  const double sekunden = std::chrono::duration<double>(std::chrono::steady_clock::now() - beginn).count();
  for (const auto& n : genannt) EXPECT_FALSE(registriert.count(n)) << n << " is registered";
  // Its budget over the time, and a little for the instants at the edges.
  EXPECT_LE(static_cast<double>(antworten), 32 + 8 * sekunden + 8) << "of " << geprobt << " probes";
  // The range was probed whole, so most of its free numbers look registered to the prober.
  EXPECT_GE(geprobt, 2000);
  std::printf("AUSKUNFT geprobt=%d antworten=%d genannt=%zu sekunden=%.1f\n", geprobt, antworten, genannt.size(),
              sekunden);
}
