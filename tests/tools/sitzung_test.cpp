// Whole sessions between two session-driver processes through the relay on 127.0.0.1: admission
// with both access kinds, the data channels, the path report, ending from one side, refusals and
// the lockout, a relay-only path through TURN, messages a third client injects, the viewer's view
// of a refusal, a fixed password between two machines, and forgeries after admission.
#include "offene_vermittlung.hpp"
#include "desktop_sitzung.hpp"
#include "verlaufszeilen.hpp"
#include "sitzungskennungen.hpp"
#include "prozess.hpp"
#include "turn_server.hpp"
#include "udp_loopback.hpp"
#include "vermittlung_prozess.hpp"
#include "warten.hpp"
#include "bewegung.hpp"
#include "bildschirm.hpp"
#include "xvfb.hpp"
#include "dateihilfen.hpp"
#include "xclip.hpp"
#include "quandel/zugang/pake.hpp"
#include "quandel/zugang/pake_nachricht.hpp"
#include "quandel/signalisierung/signal.hpp"
#include "quandel/zugang/zugang.hpp"
#include "umfang.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <vector>

using namespace quandel;
using namespace std::chrono_literals;
using test::Prozess;
using test::Vermittlung;
using test::zwischenablage_lesen;

namespace {

constexpr auto sitzungsfrist = 15s;
using testsupport::host_id;
using testsupport::viewer_id;

const std::map<std::string, std::string> sitzungsumgebung{{"QUANDEL_UDP_ADDR", "127.0.0.1:0"},
                                                          {"TELVARIN_TRACE", "info"}};

// Reads lines until every part has shown up, in any order; returns what is still missing. Lines
// read earlier count too: log lines and events come on two streams, so a part may have passed
// while the test waited for an event.
std::set<std::string> warte_auf_alle(Prozess& p, std::set<std::string> teile, std::chrono::milliseconds dauer) {
  for (const auto& z : p.verlauf())
    std::erase_if(teile, [&](const std::string& t) { return z.find(t) != std::string::npos; });
  const auto ende = std::chrono::steady_clock::now() + dauer;
  while (!teile.empty()) {
    const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(ende - std::chrono::steady_clock::now());
    if (rest.count() <= 0) break;
    auto z = p.zeile(rest);
    if (!z) break;
    std::erase_if(teile, [&](const std::string& t) { return z->find(t) != std::string::npos; });
  }
  return teile;
}

using testsupport::text1;
using testsupport::verlauf;

// mit_eingabe: the test sends the driver commands on its standard input.
Prozess host_starten(const std::string& url, std::vector<std::string> zusatz,
                     std::map<std::string, std::string> env = sitzungsumgebung, bool mit_eingabe = false) {
  std::vector<std::string> f{"--eigene-id", host_id, "--url", url, "--host", "--wartet", "--zeilen"};
  f.insert(f.end(), zusatz.begin(), zusatz.end());
  return test::sitzung(f, env, true, mit_eingabe);
}

Prozess viewer_starten(const std::string& url, std::vector<std::string> zusatz,
                       std::map<std::string, std::string> env = sitzungsumgebung, bool mit_eingabe = false) {
  std::vector<std::string> f{"--eigene-id", viewer_id, "--ziel-id", host_id, "--url", url, "--klingelt", "--zeilen"};
  f.insert(f.end(), zusatz.begin(), zusatz.end());
  return test::sitzung(f, env, true, mit_eingabe);
}

// A TCP forwarder in front of the relay that keeps every byte the relay sends to its clients:
// what the relay passes on between the sessions (client frames are masked, the relay's are not).
class Mithoerer {
 public:
  explicit Mithoerer(int ziel_port) : ziel_port_(ziel_port) {
    lauscher_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(lauscher_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(lauscher_, 8);
    socklen_t len = sizeof a;
    getsockname(lauscher_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    faden_ = std::thread([this] { laufen(); });
  }
  ~Mithoerer() {
    ende_ = true;
    faden_.join();
    close(lauscher_);
  }
  std::string url() const { return "ws://127.0.0.1:" + std::to_string(port_) + "/ws"; }
  std::string gehoert() {
    std::lock_guard lock(sperre_);
    return gehoert_;
  }

 private:
  void laufen() {
    std::vector<std::pair<int, int>> paare;  // client, relay
    while (!ende_) {
      std::vector<pollfd> p{{lauscher_, POLLIN, 0}};
      for (auto [c, r] : paare) {
        p.push_back({c, POLLIN, 0});
        p.push_back({r, POLLIN, 0});
      }
      if (poll(p.data(), p.size(), 20) <= 0) continue;
      const std::size_t gepollt = paare.size();
      if (p[0].revents & POLLIN) {
        const int c = accept(lauscher_, nullptr, nullptr);
        const int r = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<std::uint16_t>(ziel_port_));
        connect(r, reinterpret_cast<sockaddr*>(&a), sizeof a);
        paare.emplace_back(c, r);
      }
      for (std::size_t i = 0; i < gepollt; ++i) {
        const auto [c, r] = paare[i];
        for (const auto& [von, nach, mitschreiben] : {std::tuple{c, r, false}, std::tuple{r, c, true}}) {
          if (!(p[1 + 2 * i + (von == r ? 1 : 0)].revents & (POLLIN | POLLHUP))) continue;
          char block[65536];
          const auto n = read(von, block, sizeof block);
          if (n <= 0) {
            // One side is gone: so is the other; poll skips the negative descriptors.
            close(c);
            close(r);
            paare[i] = {-1, -1};
            break;
          }
          if (mitschreiben) {
            std::lock_guard lock(sperre_);
            gehoert_.append(block, static_cast<std::size_t>(n));
          }
          (void)!write(nach, block, static_cast<std::size_t>(n));
        }
      }
    }
    for (auto [c, r] : paare) {
      if (c >= 0) close(c);
      if (r >= 0) close(r);
    }
  }

  int ziel_port_;
  int lauscher_ = -1;
  int port_ = 0;
  std::atomic<bool> ende_{false};
  std::mutex sperre_;
  std::string gehoert_;
  std::thread faden_;
};

// Waits for a started waiting host and returns its one-time code once the relay has it registered.
std::string host_bereit(Prozess& host, const Vermittlung& v) {
  std::string code;
  auto c = host.warte_auf("EREIGNIS art=einmalcode", sitzungsfrist);
  if (c) code = text1(*c);
  EXPECT_TRUE(host.warte_auf("EREIGNIS art=zustand a=2 ", sitzungsfrist));
  test::warte_bis_angemeldet(v.url(), host_id);
  return code;
}

// A viewer on that display that shows the host's picture in the window there, admitted with the
// host's next one-time code.
Prozess viewer_im_fenster(Prozess& host, const Vermittlung& v, const std::string& anzeige, xcb_window_t fenster) {
  const auto code = host_bereit(host, v);
  auto env = sitzungsumgebung;
  env["DISPLAY"] = anzeige;
  return viewer_starten(v.url(),
                        {"--zugangsart", "1", "--geheimnis", code, "--anzeige-fenster", std::to_string(fenster)}, env);
}

// Waits for the viewer's screen to show the host's (the picture is lossy: a few points on edges may
// differ, colours only a little); the last share of points off.
double schirme_gleich_bis(test::Bildschirm& host, test::Bildschirm& viewer, std::chrono::milliseconds frist_,
                          std::chrono::milliseconds takt) {
  double zuletzt = 1;
  testsupport::warte_bis(
      [&] {
        zuletzt = test::abweichung(host.raster(16), viewer.raster(16), 24);
        return zuletzt < 0.01;
      },
      frist_, takt);
  return zuletzt;
}

class Sitzung : public ::testing::Test {
 protected:
  void SetUp() override {
    // A host shares its screen and takes input: it needs an X server (DISPLAY reaches the children).
    REQUIRE_XVFB();
    datei_ = std::filesystem::temp_directory_path() / ("telvarin-sitzung-" + std::to_string(getpid()) + ".json");
    auto inhalt =
        zugang::ZugangDatei::neu(std::span(reinterpret_cast<const std::uint8_t*>(passwort_.data()), passwort_.size()));
    ASSERT_TRUE(inhalt && inhalt->speichern(datei_));
  }
  void TearDown() override { std::filesystem::remove(datei_); }

  const std::string passwort_ = "geheim-und-lang";
  std::filesystem::path datei_;
};

// Both admitted with the same short code, in the order of their events; channels and path stand.
void zugelassen(Prozess& host, Prozess& viewer, const std::string& weg) {
  ASSERT_TRUE(host.warte_auf("EREIGNIS art=klingel", sitzungsfrist));
  ASSERT_TRUE(host.warte_auf("EREIGNIS art=zustand a=3 ", sitzungsfrist));
  ASSERT_TRUE(viewer.warte_auf("EREIGNIS art=zustand a=3 ", sitzungsfrist));
  // The admission deadline is 20 s; a loaded machine may need much of it for the key derivation.
  ASSERT_TRUE(host.warte_auf("EREIGNIS art=zustand a=4 ", 25s)) << verlauf(host);
  ASSERT_TRUE(viewer.warte_auf("EREIGNIS art=zustand a=4 ", sitzungsfrist)) << verlauf(viewer);
  const auto sas_host = host.warte_auf("EREIGNIS art=sicherheit", sitzungsfrist);
  const auto sas_viewer = viewer.warte_auf("EREIGNIS art=sicherheit", sitzungsfrist);
  ASSERT_TRUE(sas_host && sas_viewer);
  EXPECT_EQ(text1(*sas_host).size(), 6u);
  EXPECT_EQ(text1(*sas_host), text1(*sas_viewer));
  EXPECT_EQ(warte_auf_alle(host,
                           {weg, "Eingabekanal offen — bereit zur Injektion", "DATEN kanal=zwischenablage offen",
                            "DATEN kanal=datei offen", "ICE-BILANZ anlass=verbunden", "DATEN bereit rolle=aktiv",
                            "NACK-AUSHANDLUNG rolle=" + host_id + " sdp=Offer nack=ja",
                            "SCTP-AUSHANDLUNG rolle=" + host_id + " sdp=Offer sctp=ja"},
                           sitzungsfrist),
            std::set<std::string>{})
      << verlauf(host);
  EXPECT_EQ(warte_auf_alle(viewer,
                           {weg, "Eingabekanal 'input' vom Host empfangen", "DATEN kanal=zwischenablage angenommen",
                            "DATEN kanal=datei angenommen", "DATEN bereit rolle=passiv"},
                           sitzungsfrist),
            std::set<std::string>{})
      << verlauf(viewer);
}

}  // namespace

TEST_F(Sitzung, BeideZugangsartenVerbindenUndTrennen) {
  struct Fall {
    std::string name;
    std::vector<std::string> host, viewer;
  };
  const std::vector<Fall> faelle{
      {"einmalcode", {"--zugangsart", "1"}, {"--zugangsart", "1", "--geheimnis"}},
      {"fest",
       {"--zugangsart", "2", "--zugang-datei", datei_.string()},
       {"--zugangsart", "0", "--zugang-datei", datei_.string(), "--geheimnis", passwort_}},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    Vermittlung v;
    Mithoerer ohr(v.port());
    auto host = host_starten(ohr.url(), f.host);
    const auto code = host_bereit(host, v);
    auto viewer_flags = f.viewer;
    const auto geheimnis = viewer_flags.back() == "--geheimnis" ? code : passwort_;
    if (viewer_flags.back() == "--geheimnis") viewer_flags.push_back(code);
    auto viewer = viewer_starten(ohr.url(), viewer_flags);
    // The remote end is "prflx" when the peer's checks arrive before its candidate does.
    zugelassen(host, viewer, "WEG-FRUEH lokal=host remote=");
    // The relay passed on offer, answer, candidates and the PAKE messages, never the secret.
    const auto gehoert = ohr.gehoert();
    EXPECT_NE(gehoert.find("\"pake\""), std::string::npos);
    EXPECT_EQ(gehoert.find(geheimnis), std::string::npos);

    // Ending one side ends the other: its peer connection closes.
    host.signal(SIGINT);
    // (The final path line is not awaited: the driver ends the session at its first "getrennt",
    // which may come before the run loop has written it.)
    EXPECT_EQ(warte_auf_alle(viewer, {"Verbindungszustand: closed"}, 5s), std::set<std::string>{}) << verlauf(viewer);
    // The viewer's end lines, orderly or from the tear-down at its first "getrennt". How many
    // pictures came before the host went depends on timing; this process has no display layer.
    EXPECT_EQ(warte_auf_alle(viewer,
                             {"NACK-AUSHANDLUNG rolle=" + viewer_id + " sdp=Answer nack=",
                              "Eingabekanal 'input' vom Host empfangen", "SITZUNGSENDE art=", " rolle=empfaenger",
                              "EMPFAENGER-ERGEBNIS assembled=", "EMPFAENGER-VERLUST nachgeliefert=",
                              "ANZEIGE-ERGEBNIS eingereiht=0 ", "layer_status=-1 (kein Layer)", "ANZEIGE-EINGABE ",
                              "ANZEIGE-TASTATUR ", "FENSTER-WEITERLEITUNG gesendet=0 "},
                             5s),
              std::set<std::string>{})
        << verlauf(viewer);
    EXPECT_EQ(viewer.warten(5s), 0);
    EXPECT_EQ(host.warten(5s), 0);
  }
}

TEST_F(Sitzung, FalschesPasswortSperrtBeimDrittenVersuch) {
  Vermittlung v;
  auto host = host_starten(v.url(), {"--zugangsart", "1", "--sitzungen", "4"});
  for (int versuch = 1; versuch <= 4; ++versuch) {
    SCOPED_TRACE(versuch);
    host_bereit(host, v);
    auto viewer = viewer_starten(v.url(), {"--zugangsart", "1", "--geheimnis", "AbCd2345"});
    ASSERT_TRUE(host.warte_auf("EREIGNIS art=klingel", sitzungsfrist));
    if (versuch == 4) {
      // Still locked: refused at the ring, before any exchange.
      const auto z = host.warte_auf("ZUGANG gesperrt_s=", sitzungsfrist);
      ASSERT_TRUE(z);
      EXPECT_NE(z->find(" peer=" + viewer_id), std::string::npos);
      EXPECT_TRUE(host.warte_auf("EREIGNIS art=zustand a=8 ", sitzungsfrist));
      EXPECT_TRUE(host.warte_auf("Zugang verweigert (grund=falsches_passwort)", sitzungsfrist));
      break;
    }
    if (versuch == 3) {
      EXPECT_TRUE(host.warte_auf("ZUGANG gesperrt_s=30 peer=" + viewer_id, sitzungsfrist));
    }
    EXPECT_TRUE(host.warte_auf("ZUGANG verweigert grund=falsches_passwort", sitzungsfrist));
    EXPECT_TRUE(host.warte_auf(
        "EREIGNIS art=fehler a=0 b=0 c=0 d=0 text1=\"falsches_passwort\" text2=\"Zugang verweigert\"", sitzungsfrist));
    EXPECT_TRUE(
        host.warte_auf(versuch == 3 ? "EREIGNIS art=zustand a=8 " : "EREIGNIS art=zustand a=7 ", sitzungsfrist));
    EXPECT_TRUE(host.warte_auf("EREIGNIS art=zustand a=6 ", sitzungsfrist));
  }
}

// Wrong guesses from fresh numbers count in one budget of the host: after three, a fourth number
// with the right code is refused while the lock runs, and so it stays after the host restarts.
TEST_F(Sitzung, FrischeNummernUndNeustartBleibenGesperrt) {
  Vermittlung v;
  const auto ordner = std::filesystem::temp_directory_path() / ("telvarin-sperre-" + std::to_string(getpid()));
  std::filesystem::remove_all(ordner);
  const std::vector<std::string> host_flags{"--zugangsart", "1", "--zugang-datei", (ordner / "zugang.json").string()};
  const auto rate = [&](int nummer, const std::string& code) {
    return test::sitzung({"--eigene-id", "40000000" + std::to_string(nummer), "--ziel-id", host_id, "--url", v.url(),
                          "--klingelt", "--zeilen", "--zugangsart", "1", "--geheimnis", code},
                         sitzungsumgebung, true);
  };
  auto flags = host_flags;
  flags.insert(flags.end(), {"--sitzungen", "4"});
  auto host = host_starten(v.url(), flags);
  for (int versuch = 1; versuch <= 3; ++versuch) {
    SCOPED_TRACE(versuch);
    host_bereit(host, v);
    auto viewer = rate(versuch, "AbCd2345");
    ASSERT_TRUE(host.warte_auf("ZUGANG verweigert grund=falsches_passwort", sitzungsfrist));
    ASSERT_TRUE(host.warte_auf("EREIGNIS art=zustand a=6 ", sitzungsfrist));
  }
  EXPECT_TRUE(std::any_of(host.verlauf().begin(), host.verlauf().end(), [](const std::string& z) {
    return z == "ZUGANG gesperrt_s=30 peer=400000003";
  })) << verlauf(host);

  const auto gesperrt = [&](Prozess& h, int nummer) {
    const auto code = host_bereit(h, v);
    auto viewer = rate(nummer, code);
    const auto z = h.warte_auf("ZUGANG gesperrt_s=", sitzungsfrist);
    ASSERT_TRUE(z) << verlauf(h);
    EXPECT_NE(z->find(" peer=40000000" + std::to_string(nummer)), std::string::npos) << *z;
    EXPECT_TRUE(h.warte_auf("EREIGNIS art=zustand a=8 ", sitzungsfrist));
    EXPECT_TRUE(h.warte_auf("Zugang verweigert (grund=falsches_passwort)", sitzungsfrist));
  };
  gesperrt(host, 4);
  host.signal(SIGINT);
  EXPECT_EQ(host.warten(5s), 0);
  auto neu = host_starten(v.url(), host_flags);
  gesperrt(neu, 5);
  std::filesystem::remove_all(ordner);
}

TEST_F(Sitzung, NurRelayUeberTurn) {
  rtc_test::TurnServer turn("nutzer", "kennwort");
  ASSERT_TRUE(turn.ready());
  Vermittlung v;
  const std::vector<std::string> relay{"--turn",          "127.0.0.1:" + std::to_string(turn.port()),
                                       "--turn-benutzer", "nutzer",
                                       "--turn-passwort", "kennwort",
                                       "--nur-relay"};
  const auto& env = sitzungsumgebung;
  auto host_flags = std::vector<std::string>{"--zugangsart", "2", "--zugang-datei", datei_.string()};
  host_flags.insert(host_flags.end(), relay.begin(), relay.end());
  auto host = host_starten(v.url(), host_flags, env);
  host_bereit(host, v);
  auto viewer_flags =
      std::vector<std::string>{"--zugangsart", "0", "--zugang-datei", datei_.string(), "--geheimnis", passwort_};
  viewer_flags.insert(viewer_flags.end(), relay.begin(), relay.end());
  auto viewer = viewer_starten(v.url(), viewer_flags, env);
  ASSERT_TRUE(host.warte_auf("EREIGNIS art=zustand a=4 ", 20s)) << verlauf(host);
  const auto weg = host.warte_auf("WEG-FRUEH ", sitzungsfrist);
  ASSERT_TRUE(weg);
  EXPECT_NE(weg->find("lokal=relay "), std::string::npos) << *weg;
  EXPECT_NE(weg->find("relay_url=turn:127.0.0.1:" + std::to_string(turn.port())), std::string::npos) << *weg;
  EXPECT_NE(weg->find("ueber_relay=ja"), std::string::npos) << *weg;
  EXPECT_TRUE(host.warte_auf("EREIGNIS art=weg a=1 ", sitzungsfrist));
}

TEST_F(Sitzung, FremdeNachrichtenWerdenIgnoriert) {
  Vermittlung v;
  auto host = host_starten(v.url(), {"--zugangsart", "2", "--zugang-datei", datei_.string()});
  host_bereit(host, v);
  auto viewer =
      viewer_starten(v.url(), {"--zugangsart", "0", "--zugang-datei", datei_.string(), "--geheimnis", passwort_});
  zugelassen(host, viewer, "WEG-FRUEH lokal=host");

  // A third client writes to the viewer: once under its own name, once posing as the host with an
  // offer of its own, once with the host's refusal to share its screen. The relay puts the third
  // client's number into all of them.
  test::Client dritter(v.url());
  test::anmelden(dritter, "999999999");
  const auto sdp =
      "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\na=fingerprint:sha-256 "
      "AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:99\r\n";
  const auto offer = signal::als_wert(signal::RTCSessionDescription{signal::RTCSdpType::Offer, sdp});
  dritter.senden(signal::Signal{signal::Signal::Offer{viewer_id, "999999999", offer}});
  dritter.senden(signal::Signal{signal::Signal::Offer{viewer_id, host_id, offer}});
  // Nor can it end the session as a host whose user refused to share the screen.
  dritter.senden(signal::Signal{signal::Signal::Fehler{"freigabe_abgelehnt", "Zugang verweigert", viewer_id, host_id}});
  for (int i = 0; i < 3; ++i)
    EXPECT_TRUE(viewer.warte_auf("Nachricht von 999999999 statt " + host_id + " — verworfen", sitzungsfrist)) << i;
  for (const auto& z : viewer.verlauf()) EXPECT_EQ(z.find("freigabe_abgelehnt"), std::string::npos) << z;

  // The session is untouched: it still ends only when the host ends it.
  EXPECT_FALSE(viewer.warte_auf("EREIGNIS art=zustand a=6 ", 1s));
  host.signal(SIGINT);
  EXPECT_TRUE(viewer.warte_auf("EREIGNIS art=zustand a=6 ", 5s));
}

// What the viewer shows is the host's screen: the viewer, on a second X server, paints into a
// window there; once the stream settled that screen matches the host's, and a change on the
// host's screen reaches it too.
TEST_F(Sitzung, ViewerZeigtDenBildschirmDesHosts) {
  testsupport::XServer zweiter;
  ASSERT_FALSE(zweiter.display().empty()) << zweiter.fehler();
  const std::string viewer_anzeige = zweiter.display();
  test::Bildschirm host_schirm(testsupport::xvfb_display()), viewer_schirm(viewer_anzeige);
  ASSERT_TRUE(host_schirm.da() && viewer_schirm.da());
  host_schirm.rechteck(0, 0, 1920, 1080, 0x303848);
  host_schirm.rechteck(100, 150, 700, 400, 0xd04020);
  host_schirm.rechteck(1000, 500, 600, 300, 0x20a060);
  const xcb_window_t flaeche = viewer_schirm.vollbild();

  Vermittlung v;
  auto host = host_starten(v.url(), {"--zugangsart", "1"});
  auto viewer = viewer_im_fenster(host, v, viewer_anzeige, flaeche);
  auto gleich_bis = [&](std::chrono::seconds frist_) {
    return schirme_gleich_bis(host_schirm, viewer_schirm, frist_, 200ms);
  };
  EXPECT_LT(gleich_bis(20s), 0.01) << verlauf(viewer);
  host_schirm.rechteck(300, 600, 500, 300, 0xf0f0f0);
  EXPECT_LT(gleich_bis(5s), 0.01) << "the change reached the viewer";

  viewer.signal(SIGINT);
  EXPECT_EQ(viewer.warten(5s), 0);
  EXPECT_TRUE(host.warte_auf("EREIGNIS art=zustand a=6 ", 5s));
  EXPECT_EQ(host.warten(5s), 0);
}

// A still screen is silent: once a change has settled, the host sends no video for seconds, the
// viewer received no more pictures than the host sent, and the viewer's picture is still the
// host's screen, even where another window had covered it on the viewer's side meanwhile.
TEST_F(Sitzung, StillerBildschirmSchweigtUndBleibtRichtig) {
  testsupport::XServer zweiter;
  ASSERT_FALSE(zweiter.display().empty()) << zweiter.fehler();
  const std::string viewer_anzeige = zweiter.display();
  test::Bildschirm host_schirm(testsupport::xvfb_display()), viewer_schirm(viewer_anzeige);
  ASSERT_TRUE(host_schirm.da() && viewer_schirm.da());
  host_schirm.rechteck(0, 0, 1920, 1080, 0x284058);
  host_schirm.rechteck(200, 100, 600, 500, 0xe0c020);
  const xcb_window_t flaeche = viewer_schirm.vollbild();

  Vermittlung v;
  auto host = host_starten(v.url(), {"--zugangsart", "1"});
  auto viewer = viewer_im_fenster(host, v, viewer_anzeige, flaeche);
  auto gleich_bis = [&](std::chrono::seconds frist_) {
    return schirme_gleich_bis(host_schirm, viewer_schirm, frist_, 100ms);
  };
  ASSERT_LT(gleich_bis(20s), 0.01) << verlauf(viewer);
  host_schirm.rechteck(900, 500, 700, 400, 0x40d070);
  ASSERT_LT(gleich_bis(5s), 0.01) << "the change reached the viewer";
  // The capture grabs only the rows a change reaches: one in other rows arrives beside the first.
  host_schirm.rechteck(100, 960, 300, 60, 0xc03030);
  ASSERT_LT(gleich_bis(5s), 0.01) << "a change in other rows reached the viewer";

  // The host's per-second counts of what its connection sent: after the change and the few
  // repeats that sharpen it, three whole seconds in a row without a byte of video.
  const std::regex beleg(
      R"(BITRATE-BELEG t=(\d+) soll_kbps=\d+ ist_kbps=(\d+) enc_kbps=\d+ frames_in=\d+ frames_out=(\d+))");
  std::size_t gelesen = host.verlauf().size(), still = 0;
  const auto ende = std::chrono::steady_clock::now() + 8s;
  while (still < 3 && std::chrono::steady_clock::now() < ende) {
    host.zeile(200ms);
    for (; gelesen < host.verlauf().size(); ++gelesen) {
      std::smatch m;
      if (!std::regex_search(host.verlauf()[gelesen], m, beleg)) continue;
      still = m[2] == "0" && m[3] == "0" ? still + 1 : 0;
    }
  }
  EXPECT_EQ(still, 3u) << verlauf(host);

  // Covered and uncovered on the viewer's side: it paints its last picture again by itself.
  const auto decke = viewer_schirm.rechteck(100, 50, 1200, 800, 0xff00ff);
  viewer_schirm.weg(decke);
  EXPECT_LT(gleich_bis(3s), 0.01) << "the uncovered part shows the host's screen again";

  viewer.signal(SIGINT);
  EXPECT_EQ(viewer.warten(5s), 0);
  EXPECT_TRUE(host.warte_auf("EREIGNIS art=zustand a=6 ", 5s));
  EXPECT_EQ(host.warten(5s), 0);
  // Nothing arrived that the host did not count as sent: the silent seconds were silent on the
  // viewer's side too.
  auto finden = [](Prozess& p, const std::string& teil) -> std::optional<std::string> {
    p.lesen_fuer(300ms);
    for (const auto& z : p.verlauf())
      if (z.find(teil) != std::string::npos) return z;
    return std::nullopt;
  };
  const auto gesendet = finden(host, "SENDER-ERGEBNIS gesendet=");
  const auto empfangen = finden(viewer, "EMPFAENGER-ERGEBNIS assembled=");
  ASSERT_TRUE(gesendet && empfangen) << verlauf(host) << verlauf(viewer);
  const auto zahl = [](const std::string& zeile, const std::string& schluessel) {
    const auto p = zeile.find(schluessel);
    return p == std::string::npos ? -1 : std::stol(zeile.substr(p + schluessel.size()));
  };
  EXPECT_EQ(zahl(*empfangen, "assembled="), zahl(*gesendet, "gesendet=")) << *empfangen << " / " << *gesendet;
}

// The host captures its screen, encodes it and sends it once admitted: its media lines come in
// order of the start, the viewer's receiver reports show that RTP arrives, and each second the
// bitrate task measures encoded frames and sent packets.
TEST_F(Sitzung, HostSendetSeinenBildschirm) {
  // A still screen sends nothing after its first frames: something moves, so that every second
  // has frames to send.
  test::Bewegung bewegung;
  Vermittlung v;
  auto host = host_starten(v.url(), {"--zugangsart", "1"});
  const auto code = host_bereit(host, v);
  auto viewer = viewer_starten(v.url(), {"--zugangsart", "1", "--geheimnis", code});
  // On loopback the viewer's first check may come before its candidates: a direct path whose far
  // side the host first knows as peer-reflexive.
  zugelassen(host, viewer, "WEG-FRUEH lokal=host remote=");
  EXPECT_EQ(
      warte_auf_alle(
          host,
          {"HOST-DISPLAY punkte=1920x1080 modus_punkte=1920x1080 pixel=1920x1080 faktor=1.00 quellen_einig=ja",
           "HOST-EVENT-TAP aktiv=ja",
           "HOST-TASTATURLAYOUT tasten=", "SENDE-GEOMETRIE quelle_px=1920x1080 rahmen=1920x1080 bild=1920x1080",
           "EREIGNIS art=geometrie a=1920 b=1080 ", "SENDEWEG gewuenscht=auto",
           "X11-Aufnahme gestartet — echter Bildschirm 1920x1080@60", "BITRATE-START weg=host/",
           "startwert_kbps=8000 quelle=automatisch-direkt regler=an", "SENDE-QUELLBILD bild=1920x1080 schwarzrand_px=",
           "BITRATE-STELLWEG weg=mean erzwingt_keyframe=nein gop_frames=300",
           "CPU-LAST-TEILER kerne=", "ZWISCHENABLAGE modus=aus grund=begleitet"},
          sitzungsfrist),
      std::set<std::string>{})
      << verlauf(host);

  // Within a few seconds: a second with encoded frames and sent packets, and one in which a
  // receiver report of the viewer came back.
  const std::regex beleg(
      R"(BITRATE-BELEG t=\d+ soll_kbps=8000 ist_kbps=[1-9]\d* enc_kbps=[1-9]\d* frames_in=\d+ frames_out=[1-9])");
  const std::regex netzlage(
      R"(NETZLAGE t=\d+ verlust_nack_prozent=\d+\.\d\d rr_fraction_lost_prozent=\d+\.\d\d rr_empfangen=[1-9]\d* pakete=[1-9])");
  bool gesendet = false, empfangen = false;
  const auto ende = std::chrono::steady_clock::now() + sitzungsfrist;
  for (std::size_t i = 0; !(gesendet && empfangen) && std::chrono::steady_clock::now() < ende;) {
    for (; i < host.verlauf().size(); ++i) {
      gesendet = gesendet || std::regex_search(host.verlauf()[i], beleg);
      empfangen = empfangen || std::regex_search(host.verlauf()[i], netzlage);
    }
    host.zeile(500ms);
  }
  EXPECT_TRUE(gesendet) << verlauf(host);
  EXPECT_TRUE(empfangen) << verlauf(host);
  for (const auto& z : host.verlauf()) {
    EXPECT_EQ(z.find("write_sample:"), std::string::npos) << z;
    EXPECT_EQ(z.find("fehlgeschlagen"), std::string::npos) << z;
  }

  // The viewer going ends the host's session too.
  viewer.signal(SIGINT);
  EXPECT_EQ(viewer.warten(5s), 0);
  EXPECT_TRUE(host.warte_auf("EREIGNIS art=zustand a=6 ", 5s));
  EXPECT_EQ(host.warten(5s), 0);
}

namespace {

// The driver's event lines of one file phase: a=<phase> in an "art=datei" event.
std::string datei_phase(int phase) { return "EREIGNIS art=datei a=" + std::to_string(phase) + " "; }

std::vector<std::string> namen_in(const std::filesystem::path& ordner) {
  std::vector<std::string> n;
  for (const auto& e : std::filesystem::directory_iterator(ordner)) n.push_back(e.path().filename().string());
  std::sort(n.begin(), n.end());
  return n;
}

// How many lines so far contain teil, after reading what arrives within dauer.
std::size_t zaehlen(Prozess& p, std::string_view teil, std::chrono::milliseconds dauer) {
  p.lesen_fuer(dauer);
  return std::count_if(p.verlauf().begin(), p.verlauf().end(),
                       [&](const std::string& z) { return z.find(teil) != std::string::npos; });
}

// Two desktops, each with its own X server, home and receive folder, joined through the relay by
// a host and a viewer driver that take commands on their standard input; clipboard sharing on.
struct ZweiDesktops {
  using ViewerZugang = std::function<std::vector<std::string>(const std::string& code)>;

  // By default a one-time code admits and both share the clipboard by their switch.
  ZweiDesktops() = default;
  ZweiDesktops(std::vector<std::string> host_zugang_, ViewerZugang viewer_zugang_)
      : host_zugang(std::move(host_zugang_)), viewer_zugang(std::move(viewer_zugang_)) {}

  std::vector<std::string> host_zugang{"--zugangsart", "1", "--modus", "1"};
  ViewerZugang viewer_zugang = [](const std::string& c) {
    return std::vector<std::string>{"--zugangsart", "1", "--geheimnis", c, "--modus", "1"};
  };
  testsupport::XServer anzeige_host, anzeige_viewer;
  test::TempOrdner wurzel{"telvarin-daten", {"host", "viewer", "empfang_host", "empfang_viewer", "quelle"}};
  Vermittlung v;
  Prozess host = host_starten(v.url(), mit(host_zugang, {"--empfangsordner", ordner("empfang_host")}),
                              umgebung_von("host", anzeige_host.display()), true);
  std::string code = host_bereit(host, v);
  Prozess viewer = viewer_starten(v.url(), mit(viewer_zugang(code), {"--empfangsordner", ordner("empfang_viewer")}),
                                  umgebung_von("viewer", anzeige_viewer.display()), true);

  static std::vector<std::string> mit(std::vector<std::string> a, const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  }
  std::string ordner(const char* name) const { return (wurzel / name).string(); }
  std::map<std::string, std::string> umgebung_von(const char* home, const std::string& display) const {
    auto env = sitzungsumgebung;
    env["HOME"] = ordner(home);
    env["DISPLAY"] = display;
    return env;
  }
};

// Skips where the machine lacks what two desktops need.
#define REQUIRE_ZWEI_DESKTOPS()                                                                \
  do {                                                                                         \
    REQUIRE_XVFB();                                                                            \
    if (std::string_view(XCLIP).empty()) GTEST_SKIP() << "xclip fehlt (scripts/install-deps)"; \
    ::signal(SIGPIPE, SIG_IGN);                                                                \
  } while (0)

}  // namespace

// What a user of two desktops gets: a 24 MB file each way arrives whole in the other side's
// receive folder (and nothing else there), and clipboard text copied on one display is on the
// other display's clipboard within 2 s, each way, without bouncing back.
TEST_F(Sitzung, DateienUndZwischenablageInBeideRichtungen) {
  REQUIRE_ZWEI_DESKTOPS();
  ZweiDesktops d;
  auto& host = d.host;
  auto& viewer = d.viewer;
  zugelassen(host, viewer, "WEG-FRUEH lokal=host remote=");
  // The mode line reaches the application as a line event too.
  ASSERT_EQ(warte_auf_alle(host, {"text1=\"ZWISCHENABLAGE modus=an"}, sitzungsfrist), std::set<std::string>{})
      << verlauf(host);
  ASSERT_EQ(warte_auf_alle(viewer, {"text1=\"ZWISCHENABLAGE modus=an"}, sitzungsfrist), std::set<std::string>{});

  struct Richtung {
    std::string name;
    Prozess& sender;
    Prozess& empfaenger;
    std::filesystem::path ordner;
  };
  const std::vector<Richtung> richtungen{{"zum_host.bin", viewer, host, d.wurzel / "empfang_host"},
                                         {"zum_viewer.bin", host, viewer, d.wurzel / "empfang_viewer"}};
  unsigned saat = 1;
  for (const auto& r : richtungen) {
    SCOPED_TRACE(r.name);
    const auto quelle = d.wurzel / "quelle" / r.name;
    test::zufallsdatei(quelle, 24u << 20, saat++);
    ASSERT_TRUE(r.sender.eingeben("datei " + quelle.string() + "\n"));
    ASSERT_TRUE(r.sender.warte_auf("BEFEHL datei angenommen=ja", sitzungsfrist)) << verlauf(r.sender);
    // Receiver phase 2, sender phase 3, in whichever order they come.
    EXPECT_EQ(warte_auf_alle(r.empfaenger, {datei_phase(2)}, 60s), std::set<std::string>{}) << verlauf(r.empfaenger);
    EXPECT_EQ(warte_auf_alle(r.sender, {datei_phase(3)}, 30s), std::set<std::string>{}) << verlauf(r.sender);
    EXPECT_EQ(namen_in(r.ordner), std::vector<std::string>{r.name});
    EXPECT_EQ(test::sha256_datei(r.ordner / r.name), test::sha256_datei(quelle));
  }
  EXPECT_EQ(zaehlen(host, datei_phase(4), 0ms) + zaehlen(viewer, datei_phase(4), 0ms), 0u);

  struct Ablage {
    std::string text;
    Prozess& quelle_sitzung;
    Prozess& ziel_sitzung;
    std::string quelle;
    std::string ziel;
  };
  const std::vector<Ablage> ablagen{
      {"Grüße aus Köln — 日本語 ✓\n", host, viewer, d.anzeige_host.display(), d.anzeige_viewer.display()},
      {"Zurück: Ærø, Ωmega, 😀\n", viewer, host, d.anzeige_viewer.display(), d.anzeige_host.display()}};
  for (const auto& a : ablagen) {
    SCOPED_TRACE(a.text);
    const auto gesendet_vorher = zaehlen(a.quelle_sitzung, "ZWISCHENABLAGE gesendet len=", 0ms);
    const auto zurueck_vorher = zaehlen(a.ziel_sitzung, "ZWISCHENABLAGE gesendet len=", 0ms);
    // xclip stays in the foreground and owns the selection until another client takes it.
    Prozess setzen({XCLIP, "-quiet", "-selection", "clipboard", "-i"}, {{"DISPLAY", a.quelle}}, false, true);
    ASSERT_TRUE(setzen.eingeben(a.text));
    setzen.eingabe_schliessen();
    const auto start = std::chrono::steady_clock::now();
    std::optional<std::string> gelesen;
    while (std::chrono::steady_clock::now() - start < 2s) {
      gelesen = zwischenablage_lesen(a.ziel);
      if (gelesen && *gelesen + "\n" == a.text) break;
      std::this_thread::sleep_for(50ms);
    }
    ASSERT_TRUE(gelesen);
    EXPECT_EQ(*gelesen + "\n", a.text) << "nicht binnen 2 s angekommen";
    // Settled: one transfer, no echo back, both clipboards keep the text.
    EXPECT_EQ(zaehlen(a.quelle_sitzung, "ZWISCHENABLAGE gesendet len=", 1500ms), gesendet_vorher + 1);
    EXPECT_EQ(zaehlen(a.ziel_sitzung, "ZWISCHENABLAGE gesendet len=", 0ms), zurueck_vorher);
    EXPECT_EQ(zwischenablage_lesen(a.ziel).value_or("") + "\n", a.text);
    EXPECT_EQ(zwischenablage_lesen(a.quelle).value_or("") + "\n", a.text);
  }

  // The host's count of frames sent is true when the viewer ends the session.
  viewer.signal(SIGINT);
  const auto ergebnis = host.warte_auf("SENDER-ERGEBNIS gesendet=", sitzungsfrist);
  ASSERT_TRUE(ergebnis) << verlauf(host);
  EXPECT_GT(std::stoull(ergebnis->substr(ergebnis->find("gesendet=") + 9)), 0u) << *ergebnis;
}

// A host that offers both kinds admits a caller by its fixed password: both sides share the
// clipboard unattended and tell each other so, and text copied on the viewer's display is on the
// host's. Once the host switches sharing off, a text copied on the viewer is refused and the viewer
// is told (its event), never dropped in silence; a 4 MB text is skipped and the sender is told.
TEST_F(Sitzung, ZwischenablageUnbeaufsichtigtAuchWennDerHostBeidesAnbietet) {
  REQUIRE_ZWEI_DESKTOPS();
  ZweiDesktops d({"--zugangsart", "2", "--zugang-datei", datei_.string()}, [this](const std::string&) {
    return std::vector<std::string>{"--zugangsart", "0", "--geheimnis", passwort_};
  });
  zugelassen(d.host, d.viewer, "WEG-FRUEH lokal=host remote=");
  for (Prozess* p : {&d.host, &d.viewer}) {
    EXPECT_EQ(warte_auf_alle(*p,
                             {"text1=\"ZWISCHENABLAGE modus=an grund=unbeaufsichtigt",
                              "text1=\"ZWISCHENABLAGE gegenstelle modus=an grund=unbeaufsichtigt"},
                             sitzungsfrist),
              std::set<std::string>{})
        << verlauf(*p);
  }
  // What one display holds is on the other within 2 s.
  // xclip owns the selection while it runs: the holder keeps it running.
  const auto kopieren = [](std::optional<Prozess>& halter, const std::string& display, const std::string& text) {
    halter.emplace(std::vector<std::string>{XCLIP, "-quiet", "-selection", "clipboard", "-i"},
                   std::map<std::string, std::string>{{"DISPLAY", display}}, false, true);
    EXPECT_TRUE(halter->eingeben(text));
    halter->eingabe_schliessen();
  };
  std::optional<Prozess> gesetzt;
  const auto kommt_an = [](const std::string& display, const std::string& text) {
    return testsupport::warte_bis([&] { return zwischenablage_lesen(display).value_or("") + "\n" == text; }, 2s, 50ms);
  };
  {
    kopieren(gesetzt, d.anzeige_viewer.display(), "Vom Viewer, unbeaufsichtigt\n");
    EXPECT_TRUE(kommt_an(d.anzeige_host.display(), "Vom Viewer, unbeaufsichtigt\n"));
  }

  ASSERT_TRUE(d.host.eingeben("zwischenablage aus\n"));
  ASSERT_EQ(warte_auf_alle(d.viewer, {"text1=\"ZWISCHENABLAGE gegenstelle modus=aus grund=flag"}, sitzungsfrist),
            std::set<std::string>{})
      << verlauf(d.viewer);
  {
    const std::string text = "Nicht geteilt\n";
    kopieren(gesetzt, d.anzeige_viewer.display(), text);
    EXPECT_EQ(warte_auf_alle(d.viewer,
                             {"EREIGNIS art=zwischenablage a=0 b=" + std::to_string(text.size()) +
                              " c=0 d=0 text1=\"gegenstelle_aus\""},
                             sitzungsfrist),
              std::set<std::string>{})
        << verlauf(d.viewer);
    EXPECT_EQ(zwischenablage_lesen(d.anzeige_host.display()).value_or("") + "\n", "Vom Viewer, unbeaufsichtigt\n");
  }

  ASSERT_TRUE(d.host.eingeben("zwischenablage an\n"));
  ASSERT_EQ(warte_auf_alle(d.viewer, {"text1=\"ZWISCHENABLAGE gegenstelle modus=an grund=flag"}, sitzungsfrist),
            std::set<std::string>{})
      << verlauf(d.viewer);
  {
    const std::string gross(4u << 20, 'x');
    kopieren(gesetzt, d.anzeige_viewer.display(), gross);
    EXPECT_EQ(warte_auf_alle(d.viewer, {"EREIGNIS art=zwischenablage a=0 b=4194304 c=0 d=0 text1=\"zu_gross\""},
                             sitzungsfrist),
              std::set<std::string>{})
        << verlauf(d.viewer);
  }
  d.viewer.signal(SIGINT);
  EXPECT_EQ(d.viewer.warten(5s), 0);
}

// A transfer cut off by a killed process: the side still there reports the transfer as failed,
// and the receive folder of a receiver that is still there holds nothing, not even a part.
TEST_F(Sitzung, AbgebrocheneUebertragungHinterlaesstNichts) {
  REQUIRE_ZWEI_DESKTOPS();
  for (const bool sender_stirbt : {true, false}) {
    SCOPED_TRACE(sender_stirbt ? "sender getötet" : "empfänger getötet");
    ZweiDesktops d;
    zugelassen(d.host, d.viewer, "WEG-FRUEH lokal=host remote=");
    const auto quelle = d.wurzel / "quelle" / "gross.bin";
    test::zufallsdatei(quelle, 96u << 20, 3);
    ASSERT_TRUE(d.viewer.eingeben("datei " + quelle.string() + "\n"));
    ASSERT_TRUE(d.host.warte_auf("EREIGNIS art=datei a=0 ", sitzungsfrist)) << verlauf(d.host);
    auto& bleibt = sender_stirbt ? d.host : d.viewer;
    (sender_stirbt ? d.viewer : d.host).signal(SIGKILL);
    EXPECT_EQ(warte_auf_alle(bleibt, {datei_phase(4)}, 40s), std::set<std::string>{}) << verlauf(bleibt);
    EXPECT_EQ(zaehlen(bleibt, datei_phase(2), 0ms) + zaehlen(bleibt, datei_phase(3), 0ms), 0u);
    if (sender_stirbt) {
      EXPECT_EQ(bleibt.warten(20s), 0);
      EXPECT_EQ(namen_in(d.wurzel / "empfang_host"), std::vector<std::string>{});
    } else {
      // The killed receiver could not clean up; still nothing carries the final name.
      EXPECT_FALSE(std::filesystem::exists(d.wurzel / "empfang_host" / "gross.bin"));
    }
  }
}

// The receiving side sees a transfer move: during a 200 MB file it reports progress as the chunks
// come, its byte counts growing towards the size, a few times a second at most, before the file is
// reported whole.
TEST_F(Sitzung, EmpfaengerSiehtDieUebertragungFortschreiten) {
  REQUIRE_ZWEI_DESKTOPS();
  ZweiDesktops d;
  zugelassen(d.host, d.viewer, "WEG-FRUEH lokal=host remote=");
  const auto quelle = d.wurzel / "quelle" / "gross.bin";
  constexpr std::uint64_t groesse = 200u << 20;
  test::zufallsdatei(quelle, groesse, 11);
  ASSERT_TRUE(d.viewer.eingeben("datei " + quelle.string() + "\n"));
  ASSERT_TRUE(d.host.warte_auf(datei_phase(0), sitzungsfrist)) << verlauf(d.host);
  const auto beginn = std::chrono::steady_clock::now();
  static const std::regex zahlen(R"( c=(\d+) d=(\d+) )");
  std::vector<std::uint64_t> stand;
  bool empfangen = false;
  while (!empfangen && std::chrono::steady_clock::now() - beginn < 60s) {
    const auto z = d.host.zeile(1s);
    if (!z) continue;
    std::smatch m;
    if (z->find(datei_phase(1)) != std::string::npos && std::regex_search(*z, m, zahlen)) {
      stand.push_back(std::stoull(m[1]));
      EXPECT_EQ(std::stoull(m[2]), groesse) << *z;
    }
    empfangen = z->find(datei_phase(2)) != std::string::npos;
  }
  const double sekunden = std::chrono::duration<double>(std::chrono::steady_clock::now() - beginn).count();
  ASSERT_TRUE(empfangen) << verlauf(d.host);
  EXPECT_GE(stand.size(), 2u) << sekunden << " s";
  EXPECT_LE(static_cast<double>(stand.size()), sekunden * 4 + 1) << sekunden << " s";
  EXPECT_TRUE(std::adjacent_find(stand.begin(), stand.end(), std::greater_equal<>()) == stand.end());
  EXPECT_TRUE(stand.empty() || stand.back() <= groesse);
  EXPECT_EQ(test::sha256_datei(d.wurzel / "empfang_host" / "gross.bin"), test::sha256_datei(quelle));
  std::printf("EMPFANGSFORTSCHRITT meldungen=%zu sekunden=%.1f\n", stand.size(), sekunden);
}

namespace {

// True when none of the parts shows up in what the process printed so far or within dauer.
bool nichts_davon(Prozess& p, const std::vector<std::string>& teile, std::chrono::milliseconds dauer) {
  p.lesen_fuer(dauer);
  for (const auto& z : p.verlauf())
    for (const auto& t : teile)
      if (z.find(t) != std::string::npos) return false;
  return true;
}

// A UDP socket on 127.0.0.1 that forged candidates point at: nothing may ever arrive there.
class Falle {
 public:
  // A host candidate for this address with the given ICE username fragment.
  basis::json::Value kandidat(const std::string& ufrag) const {
    return signal::als_wert(signal::RTCIceCandidateInit{
        "candidate:1 1 udp 2130706431 127.0.0.1 " + std::to_string(sock_.port()) + " typ host", "0", 0, ufrag, {}});
  }
  // True when no datagram came so far nor within dauer.
  bool leer(std::chrono::milliseconds dauer) const {
    pollfd p{sock_.fd(), POLLIN, 0};
    return poll(&p, 1, static_cast<int>(dauer.count())) == 0;
  }

 private:
  testsupport::UdpLoopback sock_;
};

// The viewer's ring as it printed it, then the state it reached soon after it: at once is a few
// seconds at most on a loaded machine (the host prepares its input side and checks the secret),
// the fault was the 20 s admission deadline.
void abweisung_binnen(Prozess& viewer, Prozess& host, const std::string& zustand, std::chrono::milliseconds grenze) {
  ASSERT_TRUE(viewer.warte_auf("KLINGEL an=" + host_id, grenze)) << verlauf(viewer);
  const auto geklingelt = std::chrono::steady_clock::now();
  const bool da = viewer.warte_auf("EREIGNIS art=zustand a=" + zustand + " ", 5s).has_value();
  if (!da) warte_auf_alle(host, {"(alles lesen)"}, 3s);
  ASSERT_TRUE(da) << verlauf(viewer) << "\n--- host:\n" << verlauf(host);
  EXPECT_LT(std::chrono::steady_clock::now() - geklingelt, 5s);
}

}  // namespace

// The refusing host tells the viewer at once: wrong code, a kind of access the host does not offer
// (its own reason, with the kind that would do, and no guess towards the lockout), and the
// lockout, whose seconds the viewer shows; never the admission deadline.
TEST_F(Sitzung, ViewerErfaehrtDieAbweisungSofort) {
  Vermittlung v;
  auto host = host_starten(v.url(), {"--zugangsart", "1", "--sitzungen", "5"});
  struct Versuch {
    std::vector<std::string> viewer;
    std::string zustand, grund;
  };
  const std::vector<Versuch> versuche{
      {{"--zugangsart", "1", "--geheimnis", "AbCd2345"}, "7", "falsches_passwort"},
      {{"--zugangsart", "0", "--geheimnis", "irgendein Passwort"}, "7", "art_nicht_angeboten"},
      {{"--zugangsart", "1", "--geheimnis", "AbCd2346"}, "7", "falsches_passwort"},
      // The third wrong guess locks; the next try, even with the right code, is refused at the ring.
      {{"--zugangsart", "1", "--geheimnis", "AbCd2347"}, "8", "gesperrt"},
      {{"--zugangsart", "1", "--geheimnis", "RICHTIG"}, "8", "gesperrt"},
  };
  for (std::size_t i = 0; i < versuche.size(); ++i) {
    SCOPED_TRACE(i);
    const auto code = host_bereit(host, v);
    auto flags = versuche[i].viewer;
    if (flags.back() == "RICHTIG") flags.back() = code;
    auto viewer = viewer_starten(v.url(), flags);
    abweisung_binnen(viewer, host, versuche[i].zustand, sitzungsfrist);
    std::set<std::string> erwartet{"ZUGANG abgewiesen_von=" + host_id + " grund=" + versuche[i].grund,
                                   "EREIGNIS art=zustand a=6 "};
    const std::map<std::string, std::string> folge{
        {"gesperrt", "ZUGANG gesperrt_s="},
        {"falsches_passwort",
         "EREIGNIS art=fehler a=0 b=0 c=0 d=0 text1=\"falsches_passwort\" text2=\"Der Zugang "
         "wurde verweigert — Passwort oder Code stimmt nicht.\""},
        {"art_nicht_angeboten",
         "EREIGNIS art=fehler a=0 b=0 c=0 d=0 text1=\"art_nicht_angeboten\" text2=\"Die "
         "Gegenstelle nimmt kein festes Passwort an. Wähle „Passwort dieser Sitzung“ und "
         "tippe das Passwort, das sie anzeigt.\""}};
    erwartet.insert(folge.at(versuche[i].grund));
    EXPECT_EQ(warte_auf_alle(viewer, erwartet, sitzungsfrist), std::set<std::string>{}) << verlauf(viewer);
    EXPECT_EQ(viewer.warten(5s), 0);
    for (const auto& z : viewer.verlauf()) EXPECT_EQ(z.find("Timeout"), std::string::npos) << z;
    EXPECT_TRUE(host.warte_auf("EREIGNIS art=zustand a=6 ", sitzungsfrist));
  }
  // No refused caller got anything of the screen: the media start, whose first line is the send
  // geometry, comes with admission alone.
  for (const auto& z : host.verlauf()) EXPECT_EQ(z.find("SENDE-GEOMETRIE"), std::string::npos) << z;
}

namespace {

using testsupport::zeilen_mit;

// Whether n lines of the side's output hold teil, reading on up to the n-th (not past it).
bool bis_zeilen_mit(Prozess& p, std::string_view teil, std::size_t n, std::chrono::milliseconds frist_) {
  while (zeilen_mit(p, teil) < n)
    if (!p.warte_auf(teil, frist_)) return false;
  return true;
}

}  // namespace

// While it waits, the host prepares the X11 capture (its memory, a connection to the X server with
// that memory attached) and grabs nothing: a caller it refuses starts no capture. Each admitted
// session's capture starts on what the wait before it prepared, the first session as the later ones.
TEST_F(Sitzung, WartenderHostBereitetDieAufnahmeVorOhneZuGreifen) {
  Vermittlung v;
  auto host = host_starten(v.url(), {"--zugangsart", "1", "--sitzungen", "3"});
  const std::string vorgehalten = "Aufnahmespeicher vorgehalten: ", start = "[sck] x11: Aufnahme gestartet";
  for (std::size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    const auto code = host_bereit(host, v);
    ASSERT_TRUE(bis_zeilen_mit(host, vorgehalten, i + 1, sitzungsfrist)) << "one preparation per wait\n"
                                                                         << verlauf(host);
    if (i == 0) {
      auto viewer = viewer_starten(v.url(), {"--zugangsart", "1", "--geheimnis", "AbCd2346"});
      abweisung_binnen(viewer, host, "7", sitzungsfrist);
      EXPECT_TRUE(host.warte_auf("EREIGNIS art=zustand a=6 ", sitzungsfrist));
      EXPECT_EQ(viewer.warten(5s), 0);
      EXPECT_EQ(zeilen_mit(host, start), 0u) << "a capture started for a refused caller\n" << verlauf(host);
      continue;
    }
    auto viewer = viewer_starten(v.url(), {"--zugangsart", "1", "--geheimnis", code});
    ASSERT_TRUE(viewer.warte_auf("EREIGNIS art=zustand a=5 ", 30s)) << verlauf(viewer) << verlauf(host);
    EXPECT_TRUE(bis_zeilen_mit(host, start + " vorbereitet=ja", i, sitzungsfrist)) << verlauf(host);
    EXPECT_EQ(zeilen_mit(host, start), i) << "one capture per session";
    viewer.signal(SIGINT);
    EXPECT_EQ(viewer.warten(10s), 0);
    EXPECT_TRUE(host.warte_auf("EREIGNIS art=zustand a=6 ", sitzungsfrist));
  }
}

// A ring for a number nobody waits under: the relay says so at once, the viewer rings three times
// more a second apart (a waiting host is away between two sessions), and its attempt ends with a
// plain sentence about 3 s after the ring, not after the admission deadline of 20 s with a reason
// code. A host that registers a second after the ring, as one between two sessions does, is
// reached by a ring again.
TEST_F(Sitzung, UnbekannteNummerEndetDenVersuchBaldUndEinKommenderHostWirdErreicht) {
  Vermittlung v;
  {
    auto viewer = viewer_starten(v.url(), {"--zugangsart", "1", "--geheimnis", "AbCd2345"});
    ASSERT_TRUE(viewer.warte_auf("KLINGEL an=" + host_id, sitzungsfrist)) << verlauf(viewer);
    const auto geklingelt = std::chrono::steady_clock::now();
    constexpr auto bald = 8s;  // three rings again a second apart, and room for a loaded machine
    const auto gesagt = viewer.warte_auf("EREIGNIS art=fehler", bald);
    ASSERT_TRUE(gesagt) << verlauf(viewer);
    EXPECT_EQ(*gesagt,
              "EREIGNIS art=fehler a=0 b=0 c=0 d=0 text1=\"ziel_unbekannt\" text2=\"Unter dieser Nummer "
              "wartet gerade kein Rechner.\"");
    EXPECT_GT(std::chrono::steady_clock::now() - geklingelt, 2500ms);
    ASSERT_TRUE(viewer.warte_auf("EREIGNIS art=zustand a=6 ", bald)) << verlauf(viewer);
    EXPECT_EQ(viewer.warten(5s), 0);
    EXPECT_EQ(std::ranges::count_if(
                  viewer.verlauf(),
                  [](const std::string& z) { return z.starts_with("KLINGEL nochmal grund=ziel_unbekannt"); }),
              3)
        << verlauf(viewer);
    for (const auto& z : viewer.verlauf()) {
      EXPECT_EQ(z.find("Timeout"), std::string::npos) << z;
      EXPECT_EQ(z.find("EREIGNIS art=zustand a=3 "), std::string::npos) << z;
    }
  }
  auto viewer = viewer_starten(v.url(), {"--zugangsart", "1", "--geheimnis", "AbCd2345"});
  ASSERT_TRUE(viewer.warte_auf("KLINGEL nochmal grund=ziel_unbekannt versuch=2", sitzungsfrist)) << verlauf(viewer);
  test::Client host(v.url());
  test::anmelden(host, host_id);
  const auto klingel = host.lesen_signal();
  const auto* k = std::get_if<signal::Signal::Klingel>(&klingel.wert);
  ASSERT_NE(k, nullptr) << signal::schreiben(klingel);
  EXPECT_EQ(k->from, viewer_id);
  EXPECT_FALSE(viewer.warte_auf("KLINGEL unbeantwortet", 1s)) << verlauf(viewer);
}

// A waiting host away for seconds, as between two sessions on a loaded machine or when it is
// restarted: the relay keeps the rings for its proven number silent meanwhile, so the viewer rings
// on instead of hearing that nobody is there, and is admitted once the host is back. Before, the
// viewer gave up after four answers of "nobody" in about 3 s.
TEST_F(Sitzung, KlingelnErreichtDenHostNachSeinerRueckkehr) {
  test::TempOrdner wurzel{"telvarin-rueckkehr", {}};
  const std::vector<std::string> host_flags{
      "--zugangsart", "2", "--zugang-datei", datei_.string(), "--zertifikat", (wurzel.pfad() / "host.pem").string()};
  Vermittlung v;
  auto erster = host_starten(v.url(), host_flags);
  host_bereit(erster, v);
  // The viewer rings while the host is frozen and goes on ringing when it is gone: its own start,
  // seconds on a loaded machine, takes nothing of the host's absence.
  erster.signal(SIGSTOP);
  auto viewer =
      viewer_starten(v.url(), {"--zugangsart", "0", "--zugang-datei", datei_.string(), "--geheimnis", passwort_});
  ASSERT_TRUE(viewer.warte_auf("KLINGEL an=" + host_id, sitzungsfrist)) << verlauf(viewer);
  erster.signal(SIGKILL);
  erster.warten(5s);
  const auto weg = std::chrono::steady_clock::now();
  std::this_thread::sleep_until(weg + 4s);
  auto host = host_starten(v.url(), host_flags);
  EXPECT_TRUE(host.warte_auf("EREIGNIS art=zustand a=4 ", 25s)) << verlauf(host) << verlauf(viewer);
  EXPECT_TRUE(viewer.warte_auf("EREIGNIS art=zustand a=4 ", sitzungsfrist)) << verlauf(viewer);
  for (const auto& z : viewer.verlauf()) EXPECT_EQ(z.find("KLINGEL unbeantwortet"), std::string::npos) << z;
}

// A ring the relay passed to a host connection that read nothing more (a host ending its session
// closes it so) is lost without a word: the viewer rings again a second later, with or without a
// device key, until the host calls back. The host's answer, busy here, ends the rings, and the
// viewer says it in words.
TEST_F(Sitzung, VerlorenesKlingelnKommtWiederBisDerHostAntwortet) {
  test::TempOrdner wurzel{"telvarin-klingel-wieder", {}};
  struct Fall {
    const char* name;
    std::vector<std::string> zusatz;
  };
  for (const auto& f : {Fall{"without a device key", {}},
                        Fall{"proving its number", {"--zertifikat", (wurzel.pfad() / "geraet.pem").string()}}}) {
    SCOPED_TRACE(f.name);
    Vermittlung v;
    test::Client host(v.url());
    test::anmelden(host, host_id);
    auto zusatz = f.zusatz;
    for (const auto* a : {"--zugangsart", "1", "--geheimnis", "AbCd2345"}) zusatz.emplace_back(a);
    auto viewer = viewer_starten(v.url(), zusatz);
    for (int n = 1; n <= 3; ++n) {
      const auto s = host.lesen_signal_bis(sitzungsfrist);
      ASSERT_TRUE(s) << "ring " << n << "\n" << verlauf(viewer);
      const auto* k = std::get_if<signal::Signal::Klingel>(&s->wert);
      ASSERT_NE(k, nullptr) << signal::schreiben(*s);
      EXPECT_EQ(k->from, viewer_id);
    }
    host.senden(signal::Signal{signal::Signal::Fehler{"besetzt", "", viewer_id, host_id}});
    EXPECT_TRUE(
        viewer.warte_auf("EREIGNIS art=fehler a=0 b=0 c=0 d=0 text1=\"besetzt\" text2=\"Die Gegenstelle ist "
                         "gerade besetzt.\"",
                         sitzungsfrist))
        << verlauf(viewer);
    const auto danach = host.lesen_signal_bis(2s);
    EXPECT_FALSE(danach) << signal::schreiben(*danach);
  }
}

// Rings with a kind the host does not offer are refused each at once and count as no guess: after
// more of them than the lockout allows wrong guesses, the session password the host shows (the
// connect form's first choice) still admits at the first try.
TEST_F(Sitzung, NichtAngeboteneArtZaehltNichtUndDasSitzungspasswortLaesstEin) {
  Vermittlung v;
  auto host = host_starten(v.url(), {"--zugangsart", "1", "--sitzungen", "5"});
  for (int versuch = 1; versuch <= 4; ++versuch) {
    SCOPED_TRACE(versuch);
    host_bereit(host, v);
    auto viewer = viewer_starten(v.url(), {"--zugangsart", "0", "--geheimnis", "irgendein Passwort"});
    abweisung_binnen(viewer, host, "7", sitzungsfrist);
    EXPECT_EQ(
        warte_auf_alle(viewer, {"text1=\"art_nicht_angeboten\" text2=\"Die Gegenstelle nimmt kein festes Passwort an."},
                       sitzungsfrist),
        std::set<std::string>{})
        << verlauf(viewer);
    EXPECT_EQ(viewer.warten(5s * testsupport::zeitfaktor), 0);
    EXPECT_TRUE(host.warte_auf("EREIGNIS art=zustand a=6 ", sitzungsfrist));
  }
  const auto code = host_bereit(host, v);
  auto viewer = viewer_starten(v.url(), {"--zugangsart", "1", "--geheimnis", code});
  ASSERT_TRUE(viewer.warte_auf("EREIGNIS art=zustand a=4 ", 25s)) << verlauf(viewer) << "\n--- host:\n"
                                                                  << verlauf(host);
  for (const auto& z : host.verlauf()) EXPECT_EQ(z.find("gesperrt_s="), std::string::npos) << z;
  viewer.signal(SIGINT);
  EXPECT_EQ(viewer.warten(5s), 0);
}

// A fixed password set on the host admits a viewer that has no access file, and one whose own
// file was written separately with the same password: the host names its salt and costs.
TEST_F(Sitzung, FestesPasswortZwischenZweiRechnern) {
  const auto eigene =
      std::filesystem::temp_directory_path() / ("telvarin-eigene-" + std::to_string(getpid()) + ".json");
  auto inhalt =
      zugang::ZugangDatei::neu(std::span(reinterpret_cast<const std::uint8_t*>(passwort_.data()), passwort_.size()));
  ASSERT_TRUE(inhalt && inhalt->speichern(eigene));
  const std::vector<std::pair<std::string, std::filesystem::path>> faelle{
      {"ohne_datei", std::filesystem::temp_directory_path() / "telvarin-gibt-es-nicht.json"},
      {"eigene_datei", eigene},
  };
  Vermittlung v;
  auto host = host_starten(v.url(), {"--zugangsart", "2", "--zugang-datei", datei_.string(), "--sitzungen", "2"});
  for (const auto& [name, pfad] : faelle) {
    SCOPED_TRACE(name);
    host_bereit(host, v);
    auto viewer =
        viewer_starten(v.url(), {"--zugangsart", "0", "--zugang-datei", pfad.string(), "--geheimnis", passwort_});
    ASSERT_TRUE(host.warte_auf("EREIGNIS art=zustand a=4 ", 25s)) << verlauf(host);
    ASSERT_TRUE(viewer.warte_auf("EREIGNIS art=zustand a=4 ", sitzungsfrist)) << verlauf(viewer);
    EXPECT_EQ(warte_auf_alle(host, {"ZUGANG verbunden art=fest peer=" + viewer_id}, sitzungsfrist),
              std::set<std::string>{});
    viewer.signal(SIGINT);
    EXPECT_EQ(viewer.warten(5s), 0);
    EXPECT_TRUE(host.warte_auf("EREIGNIS art=zustand a=6 ", sitzungsfrist));
  }
  std::filesystem::remove(eigene);
}

// A host that names Argon2 costs beyond the bounds is refused by the viewer with its error, before
// the viewer takes the memory; the host learns it too.
TEST_F(Sitzung, ViewerLehntMassloseKostenAb) {
  Vermittlung v;
  test::Client host(v.url());
  test::anmelden(host, host_id);
  auto viewer = viewer_starten(v.url(), {"--zugangsart", "0", "--geheimnis", passwort_});
  ASSERT_TRUE(std::holds_alternative<signal::Signal::Klingel>(host.lesen_signal().wert));
  const auto sdp =
      "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\na=ice-ufrag:abcd\r\na=ice-pwd:0123456789012345678901\r\n"
      "a=fingerprint:sha-256 "
      "AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:99\r\n";
  host.senden(signal::Signal{signal::Signal::Offer{
      viewer_id, host_id, signal::als_wert(signal::RTCSessionDescription{signal::RTCSdpType::Offer, sdp})}});
  std::vector<std::uint8_t> spake(33, 1);
  spake[0] = 'A';
  // 2 GiB: twice the bound.
  const pake::PakeNachricht hallo{
      pake::PakeNachricht::AnruferHallo{spake,
                                        {host_id, zugang::identitaet_mit_art(viewer_id, zugang::ZugangArt::Fest)},
                                        zugang::Ableitung{std::vector<std::uint8_t>(16, 3), 2u * 1024 * 1024, 2, 1}}};
  host.senden(signal::Signal{signal::Signal::Pake{viewer_id, host_id, pake::als_wert(hallo)}});

  EXPECT_TRUE(
      viewer.warte_auf("EREIGNIS art=fehler a=0 b=0 c=0 d=0 text1=\"zugang_unvollstaendig\" text2=\"Argon2-Kosten der "
                       "Gegenstelle abgelehnt: Speicher 2097152 KiB über der Grenze von 1048576 KiB\"",
                       sitzungsfrist))
      << verlauf(viewer);
  EXPECT_TRUE(viewer.warte_auf("EREIGNIS art=zustand a=7 ", sitzungsfrist));
  const auto antwort = host.lesen_signal();
  const auto* f = std::get_if<signal::Signal::Fehler>(&antwort.wert);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->grund, "zugang_unvollstaendig");
  EXPECT_EQ(f->to, host_id);
  EXPECT_EQ(viewer.warten(10s), 0);
  // The viewer never came near the 2 GiB.
  ASSERT_TRUE(viewer.spitze_kib());
  EXPECT_LT(*viewer.spitze_kib(), 512 * 1024) << "KiB";
}

// Once admitted, a session takes nothing more of the exchange, whoever writes "from": a relay of
// the test's own passes forged messages on unchecked. Without the peer's seal each is refused with
// its reason (a restart offer with another certificate already for that), neither side changes
// its state, no failure is counted, and no check goes to the address a forged candidate names.
TEST_F(Sitzung, NachDerZulassungZaehltKeineFaelschung) {
  test::OffeneVermittlung v;
  auto host = host_starten(v.url(), {"--zugangsart", "2", "--zugang-datei", datei_.string()});
  ASSERT_TRUE(host.warte_auf("EREIGNIS art=zustand a=2 ", sitzungsfrist));
  std::this_thread::sleep_for(200ms);  // the registration travels behind the state event
  auto viewer = viewer_starten(v.url(), {"--zugangsart", "0", "--geheimnis", passwort_});
  ASSERT_TRUE(host.warte_auf("EREIGNIS art=zustand a=4 ", 25s)) << verlauf(host);
  ASSERT_TRUE(viewer.warte_auf("EREIGNIS art=zustand a=4 ", sitzungsfrist)) << verlauf(viewer);

  // The address a forged candidate points the checks at.
  Falle falle;
  const auto kandidat = [&](const std::string& ufrag) { return falle.kandidat(ufrag); };
  // The real ICE credentials of both, as they crossed the relay.
  std::string ufrag_host, ufrag_viewer;
  for (const auto& s : v.gesehen()) {
    const auto* o = std::get_if<signal::Signal::Offer>(&s.wert);
    const auto* an = std::get_if<signal::Signal::Answer>(&s.wert);
    if (o) ufrag_host = pake::sdp_ice_ufrag(signal::beschreibung_aus_wert(o->payload)->sdp).value_or("");
    if (an) ufrag_viewer = pake::sdp_ice_ufrag(signal::beschreibung_aus_wert(an->payload)->sdp).value_or("");
  }
  ASSERT_FALSE(ufrag_host.empty());
  ASSERT_FALSE(ufrag_viewer.empty());

  const auto sdp =
      std::string("v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\na=ice-ufrag:fremd\r\n") +
      "a=fingerprint:sha-256 "
      "AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:99\r\n";
  const std::vector<std::uint8_t> b32(32, 7), b33(33, 'A');
  const auto pake_von = [&](const std::string& an, const std::string& von, pake::PakeNachricht n) {
    return signal::Signal{signal::Signal::Pake{an, von, pake::als_wert(n)}};
  };
  using S = signal::Signal;
  struct Faelschung {
    std::string name;
    bool an_host;
    signal::Signal signal;
    std::string zeile;  // what the receiver logs
  };
  // An unsealed message of the peer's number, refused before anything looks at it.
  const auto siegellos = [](const std::string& typ, const std::string& von) {
    return "SIGNAL abgelehnt grund=ohne_siegel typ=" + typ + " von=" + von;
  };
  const std::vector<Faelschung> faelschungen{
      {"answer", true,
       S{S::Answer{host_id, viewer_id,
                   signal::als_wert(signal::RTCSessionDescription{signal::RTCSdpType::Answer, sdp})}},
       siegellos("answer", viewer_id)},
      {"neustart_offer", true,
       S{S::Offer{host_id, viewer_id, signal::als_wert(signal::RTCSessionDescription{signal::RTCSdpType::Offer, sdp})}},
       "ICE-Neustart: Offer mit fremdem Fingerprint — abgelehnt"},
      {"anrufer_hallo", false,
       pake_von(viewer_id, host_id, {pake::PakeNachricht::AnruferHallo{b33, {host_id, viewer_id}, {}}}),
       siegellos("pake", host_id)},
      {"angerufener_hallo", true, pake_von(host_id, viewer_id, {pake::PakeNachricht::AngerufenerHallo{b33, b32}}),
       siegellos("pake", viewer_id)},
      {"anrufer_bindung", false, pake_von(viewer_id, host_id, {pake::PakeNachricht::AnruferBindung{b32, b32}}),
       siegellos("pake", host_id)},
      {"angerufener_bindung", true, pake_von(host_id, viewer_id, {pake::PakeNachricht::AngerufenerBindung{b32}}),
       siegellos("pake", viewer_id)},
      {"ice_fremde_ufrag_an_host", true, S{S::Ice{host_id, viewer_id, kandidat("fremd")}}, siegellos("ice", viewer_id)},
      {"ice_fremde_ufrag_an_viewer", false, S{S::Ice{viewer_id, host_id, kandidat("fremd")}},
       siegellos("ice", host_id)},
      {"ice_echte_ufrag_an_host", true, S{S::Ice{host_id, viewer_id, kandidat(ufrag_viewer)}},
       siegellos("ice", viewer_id)},
      {"ice_echte_ufrag_an_viewer", false, S{S::Ice{viewer_id, host_id, kandidat(ufrag_host)}},
       siegellos("ice", host_id)},
      {"klingel", true, S{S::Klingel{host_id, viewer_id, "fest", basis::json::Value()}},
       "Klingeln von " + viewer_id + " während laufender Sitzung — ignoriert"},
      {"abweisung_an_host", true, S{S::Fehler{"falsches_passwort", "Zugang verweigert", host_id, viewer_id}},
       siegellos("fehler", viewer_id)},
      {"abweisung_an_viewer", false, S{S::Fehler{"gesperrt", "Zugang verweigert", viewer_id, host_id, 600}},
       siegellos("fehler", host_id)},
  };
  for (const auto& f : faelschungen) {
    SCOPED_TRACE(f.name);
    v.einschleusen(f.signal);
    auto& ziel = f.an_host ? host : viewer;
    EXPECT_EQ(warte_auf_alle(ziel, {f.zeile}, sitzungsfrist), std::set<std::string>{}) << verlauf(ziel);
  }

  const std::vector<std::string> verboten{"EREIGNIS art=zustand a=6 ", "EREIGNIS art=zustand a=7 ",
                                          "EREIGNIS art=zustand a=8 ", "ZUGANG verweigert", "ZUGANG gesperrt_s="};
  EXPECT_TRUE(nichts_davon(host, verboten, 1500ms)) << verlauf(host);
  EXPECT_TRUE(nichts_davon(viewer, verboten, 100ms)) << verlauf(viewer);
  EXPECT_TRUE(falle.leer(500ms)) << "eine Verbindungsprüfung ging an die gefälschte Adresse";

  // The session still stands and ends only when the host ends it.
  host.signal(SIGINT);
  EXPECT_TRUE(viewer.warte_auf("EREIGNIS art=zustand a=6 ", 5s));
}

// While admission runs, candidates that do not name the ICE credentials of the description the
// exchange bound are dropped, buffered or not: a flood of forged candidates from the start of the
// ring leads no check to the address they name, and the session still comes up.
TEST_F(Sitzung, VorDerZulassungZaehlenNurKandidatenDerGebundenenBeschreibung) {
  test::OffeneVermittlung v;
  auto host = host_starten(v.url(), {"--zugangsart", "2", "--zugang-datei", datei_.string()});
  ASSERT_TRUE(host.warte_auf("EREIGNIS art=zustand a=2 ", sitzungsfrist));
  std::this_thread::sleep_for(200ms);

  Falle falle;
  const auto kandidat = falle.kandidat("fremd");
  std::atomic<bool> fertig{false};
  std::thread flut([&] {
    while (!fertig) {
      v.einschleusen(signal::Signal{signal::Signal::Ice{host_id, viewer_id, kandidat}});
      v.einschleusen(signal::Signal{signal::Signal::Ice{viewer_id, host_id, kandidat}});
      std::this_thread::sleep_for(20ms);
    }
  });
  auto viewer = viewer_starten(v.url(), {"--zugangsart", "0", "--geheimnis", passwort_});
  const bool host_da = host.warte_auf("EREIGNIS art=zustand a=4 ", 25s).has_value();
  const bool viewer_da = viewer.warte_auf("EREIGNIS art=zustand a=4 ", sitzungsfrist).has_value();
  fertig = true;
  flut.join();
  ASSERT_TRUE(host_da && viewer_da) << verlauf(host) << "\n--- viewer:\n" << verlauf(viewer);
  EXPECT_TRUE(nichts_davon(host, {"EREIGNIS art=zustand a=7 ", "EREIGNIS art=zustand a=8 "}, 300ms));
  // Each side writes what it dropped as it goes; under load that may come after the admission's line.
  const auto verworfen = [&] {
    for (auto* p : {&host, &viewer}) {
      p->lesen_fuer(20ms);
      for (const auto& z : p->verlauf())
        if (z.find("mit fremder ufrag — verworfen") != std::string::npos) return true;
    }
    return false;
  };
  EXPECT_TRUE(testsupport::warte_bis(verworfen, sitzungsfrist)) << verlauf(host) << verlauf(viewer);
  EXPECT_TRUE(falle.leer(500ms)) << "eine Verbindungsprüfung ging an die gefälschte Adresse";
  host.signal(SIGINT);
  EXPECT_TRUE(viewer.warte_auf("EREIGNIS art=zustand a=6 ", 5s));
}
