// Whole sessions between two session-driver processes through the relay on 127.0.0.1: admission
// with both access kinds, the data channels, the path report, ending from one side, refusals and
// the lockout, a relay-only path through TURN, and messages a third client injects.
#include "prozess.hpp"
#include "turn_server.hpp"
#include "vermittlung_prozess.hpp"
#include "bewegung.hpp"
#include "bildschirm.hpp"
#include "xvfb.hpp"
#include "quandel/signal.hpp"
#include "quandel/zugang.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

using namespace quandel;
using namespace std::chrono_literals;
using test::Prozess;
using test::Vermittlung;

namespace {

constexpr auto frist = 15s;
const std::string host_id = "111222333";
const std::string viewer_id = "444555666";

const std::map<std::string, std::string> umgebung{{"QUANDEL_UDP_ADDR", "127.0.0.1:0"}, {"TELVARIN_TRACE", "info"}};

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

std::string verlauf(const Prozess& p) {
  std::string alles;
  for (const auto& z : p.verlauf())
    if (z.find("art=zeile") == std::string::npos) alles += z + "\n";
  return alles;
}

// text1="..." of an event line.
std::string text1(const std::string& zeile) {
  const auto a = zeile.find("text1=\"") + 7;
  return zeile.substr(a, zeile.find('"', a) - a);
}

Prozess host_starten(const std::string& url, std::vector<std::string> zusatz,
                     std::map<std::string, std::string> env = umgebung) {
  std::vector<std::string> f{"--eigene-id", host_id, "--url", url, "--host", "--wartet", "--zeilen"};
  f.insert(f.end(), zusatz.begin(), zusatz.end());
  return test::sitzung(f, env, true);
}

Prozess viewer_starten(const std::string& url, std::vector<std::string> zusatz,
                       std::map<std::string, std::string> env = umgebung) {
  std::vector<std::string> f{"--eigene-id", viewer_id, "--ziel-id", host_id, "--url", url, "--klingelt", "--zeilen"};
  f.insert(f.end(), zusatz.begin(), zusatz.end());
  return test::sitzung(f, env, true);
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

class Sitzung : public ::testing::Test {
 protected:
  void SetUp() override {
    // A host shares its screen and takes input: it needs an X server (DISPLAY reaches the children).
    REQUIRE_XVFB();
    datei_ = std::filesystem::temp_directory_path() / ("telvarin-sitzung-" + std::to_string(getpid()) + ".json");
    auto inhalt = zugang::ZugangDatei::neu(std::span(reinterpret_cast<const std::uint8_t*>(passwort_.data()), passwort_.size()));
    ASSERT_TRUE(inhalt && inhalt->speichern(datei_));
  }
  void TearDown() override { std::filesystem::remove(datei_); }

  // Starts a waiting host and returns its one-time code once the relay has it registered.
  std::string host_bereit(Prozess& host, const Vermittlung& v) {
    std::string code;
    auto c = host.warte_auf("EREIGNIS art=einmalcode", frist);
    if (c) code = text1(*c);
    EXPECT_TRUE(host.warte_auf("EREIGNIS art=zustand a=2 ", frist));
    test::warte_bis_angemeldet(v.url(), host_id);
    return code;
  }

  const std::string passwort_ = "geheim-und-lang";
  std::filesystem::path datei_;
};

// Both admitted with the same short code, in the order of their events; channels and path stand.
void zugelassen(Prozess& host, Prozess& viewer, const std::string& weg) {
  ASSERT_TRUE(host.warte_auf("EREIGNIS art=klingel", frist));
  ASSERT_TRUE(host.warte_auf("EREIGNIS art=zustand a=3 ", frist));
  ASSERT_TRUE(viewer.warte_auf("EREIGNIS art=zustand a=3 ", frist));
  // The admission deadline is 20 s; a loaded machine may need much of it for the key derivation.
  ASSERT_TRUE(host.warte_auf("EREIGNIS art=zustand a=4 ", 25s)) << verlauf(host);
  ASSERT_TRUE(viewer.warte_auf("EREIGNIS art=zustand a=4 ", frist)) << verlauf(viewer);
  const auto sas_host = host.warte_auf("EREIGNIS art=sicherheit", frist);
  const auto sas_viewer = viewer.warte_auf("EREIGNIS art=sicherheit", frist);
  ASSERT_TRUE(sas_host && sas_viewer);
  EXPECT_EQ(text1(*sas_host).size(), 6u);
  EXPECT_EQ(text1(*sas_host), text1(*sas_viewer));
  EXPECT_EQ(warte_auf_alle(host, {weg, "Eingabekanal offen — bereit zur Injektion", "DATEN kanal=zwischenablage offen",
                                  "DATEN kanal=datei offen", "ICE-BILANZ anlass=verbunden", "DATEN bereit rolle=aktiv",
                                  "NACK-AUSHANDLUNG rolle=" + host_id + " sdp=Offer nack=ja",
                                  "SCTP-AUSHANDLUNG rolle=" + host_id + " sdp=Offer sctp=ja"},
                           frist),
            std::set<std::string>{})
      << verlauf(host);
  EXPECT_EQ(warte_auf_alle(viewer, {weg, "Eingabekanal 'input' vom Host empfangen", "DATEN kanal=zwischenablage angenommen",
                                    "DATEN kanal=datei angenommen", "DATEN bereit rolle=passiv"},
                           frist),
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
      {"fest", {"--zugangsart", "2", "--zugang-datei", datei_.string()},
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
    ASSERT_TRUE(host.warte_auf("EREIGNIS art=klingel", frist));
    if (versuch == 4) {
      // Still locked: refused at the ring, before any exchange.
      const auto z = host.warte_auf("ZUGANG gesperrt_s=", frist);
      ASSERT_TRUE(z);
      EXPECT_NE(z->find(" peer=" + viewer_id), std::string::npos);
      EXPECT_TRUE(host.warte_auf("EREIGNIS art=zustand a=8 ", frist));
      EXPECT_TRUE(host.warte_auf("Zugang verweigert (grund=falsches_passwort)", frist));
      break;
    }
    if (versuch == 3) {
      EXPECT_TRUE(host.warte_auf("ZUGANG gesperrt_s=30 peer=" + viewer_id, frist));
    }
    EXPECT_TRUE(host.warte_auf("ZUGANG verweigert grund=falsches_passwort", frist));
    EXPECT_TRUE(host.warte_auf("EREIGNIS art=fehler a=0 b=0 c=0 d=0 text1=\"falsches_passwort\" text2=\"Zugang verweigert\"", frist));
    EXPECT_TRUE(host.warte_auf(versuch == 3 ? "EREIGNIS art=zustand a=8 " : "EREIGNIS art=zustand a=7 ", frist));
    EXPECT_TRUE(host.warte_auf("EREIGNIS art=zustand a=6 ", frist));
  }
}

TEST_F(Sitzung, NurRelayUeberTurn) {
  rtc_test::TurnServer turn("nutzer", "kennwort");
  ASSERT_TRUE(turn.ready());
  Vermittlung v;
  const std::vector<std::string> relay{"--turn", "127.0.0.1:" + std::to_string(turn.port()), "--turn-benutzer", "nutzer",
                                       "--turn-passwort", "kennwort", "--nur-relay"};
  const auto& env = umgebung;
  auto host_flags = std::vector<std::string>{"--zugangsart", "2", "--zugang-datei", datei_.string()};
  host_flags.insert(host_flags.end(), relay.begin(), relay.end());
  auto host = host_starten(v.url(), host_flags, env);
  host_bereit(host, v);
  auto viewer_flags = std::vector<std::string>{"--zugangsart", "0", "--zugang-datei", datei_.string(), "--geheimnis", passwort_};
  viewer_flags.insert(viewer_flags.end(), relay.begin(), relay.end());
  auto viewer = viewer_starten(v.url(), viewer_flags, env);
  ASSERT_TRUE(host.warte_auf("EREIGNIS art=zustand a=4 ", 20s)) << verlauf(host);
  const auto weg = host.warte_auf("WEG-FRUEH ", frist);
  ASSERT_TRUE(weg);
  EXPECT_NE(weg->find("lokal=relay "), std::string::npos) << *weg;
  EXPECT_NE(weg->find("relay_url=turn:127.0.0.1:" + std::to_string(turn.port())), std::string::npos) << *weg;
  EXPECT_NE(weg->find("ueber_relay=ja"), std::string::npos) << *weg;
  EXPECT_TRUE(host.warte_auf("EREIGNIS art=weg a=1 ", frist));
}

TEST_F(Sitzung, FremdeNachrichtenWerdenIgnoriert) {
  Vermittlung v;
  auto host = host_starten(v.url(), {"--zugangsart", "2", "--zugang-datei", datei_.string()});
  host_bereit(host, v);
  auto viewer = viewer_starten(v.url(), {"--zugangsart", "0", "--zugang-datei", datei_.string(), "--geheimnis", passwort_});
  zugelassen(host, viewer, "WEG-FRUEH lokal=host");

  // A third client writes to the viewer: once under its own name, once posing as the host with an
  // offer of its own.
  test::Client dritter(v.url());
  test::anmelden(dritter, "999");
  const auto sdp = "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\na=fingerprint:sha-256 "
                   "AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00:11:22:33:44:55:66:77:88:99\r\n";
  const auto offer = signal::als_wert(signal::RTCSessionDescription{signal::RTCSdpType::Offer, sdp});
  dritter.senden(signal::Signal{signal::Signal::Offer{viewer_id, "999", offer}});
  dritter.senden(signal::Signal{signal::Signal::Offer{viewer_id, host_id, offer}});
  EXPECT_TRUE(viewer.warte_auf("Nachricht von 999 statt " + host_id + " — verworfen", frist));
  EXPECT_TRUE(viewer.warte_auf("weiteres Offer während der Zulassung — ignoriert", frist));

  // The session is untouched: it still ends only when the host ends it.
  EXPECT_FALSE(viewer.warte_auf("EREIGNIS art=zustand a=6 ", 1s));
  host.signal(SIGINT);
  EXPECT_TRUE(viewer.warte_auf("EREIGNIS art=zustand a=6 ", 5s));
}

// What the viewer shows is the host's screen: the viewer, on a second X server, paints into a
// window there; once the stream settled that screen matches the host's, and a change on the
// host's screen reaches it too.
TEST_F(Sitzung, ViewerZeigtDenBildschirmDesHosts) {
  test::Prozess zweiter({"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", "1920x1080x24", "-nolisten", "tcp"});
  const auto nummer = zweiter.zeile(10s);
  ASSERT_TRUE(nummer) << "no second X server";
  const std::string viewer_anzeige = ":" + *nummer;
  test::Bildschirm host_schirm(testsupport::xvfb_display()), viewer_schirm(viewer_anzeige);
  ASSERT_TRUE(host_schirm.da() && viewer_schirm.da());
  host_schirm.rechteck(0, 0, 1920, 1080, 0x303848);
  host_schirm.rechteck(100, 150, 700, 400, 0xd04020);
  host_schirm.rechteck(1000, 500, 600, 300, 0x20a060);
  const xcb_window_t flaeche = viewer_schirm.vollbild();

  Vermittlung v;
  auto host = host_starten(v.url(), {"--zugangsart", "1"});
  const auto code = host_bereit(host, v);
  auto env = umgebung;
  env["DISPLAY"] = viewer_anzeige;
  auto viewer = viewer_starten(v.url(), {"--zugangsart", "1", "--geheimnis", code, "--anzeige-fenster",
                                         std::to_string(flaeche)}, env);
  // The picture is lossy: a few points on edges may differ, colours only a little.
  auto gleich_bis = [&](std::chrono::seconds frist_) {
    double zuletzt = 1;
    for (const auto ende = std::chrono::steady_clock::now() + frist_; std::chrono::steady_clock::now() < ende;
         std::this_thread::sleep_for(200ms)) {
      zuletzt = test::abweichung(host_schirm.raster(16), viewer_schirm.raster(16), 24);
      if (zuletzt < 0.01) break;
    }
    return zuletzt;
  };
  EXPECT_LT(gleich_bis(20s), 0.01) << verlauf(viewer);
  host_schirm.rechteck(300, 600, 500, 300, 0xf0f0f0);
  EXPECT_LT(gleich_bis(5s), 0.01) << "the change reached the viewer";

  viewer.signal(SIGINT);
  EXPECT_EQ(viewer.warten(5s), 0);
  EXPECT_TRUE(host.warte_auf("EREIGNIS art=zustand a=6 ", 5s));
  EXPECT_EQ(host.warten(5s), 0);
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
  zugelassen(host, viewer, "WEG-FRUEH lokal=host remote=host");
  EXPECT_EQ(warte_auf_alle(host,
                           {"HOST-DISPLAY punkte=1920x1080 modus_punkte=1920x1080 pixel=1920x1080 faktor=1.00 quellen_einig=ja",
                            "HOST-EVENT-TAP aktiv=ja", "HOST-TASTATURLAYOUT tasten=",
                            "SENDE-GEOMETRIE quelle_px=1920x1080 rahmen=1920x1080 bild=1920x1080",
                            "EREIGNIS art=geometrie a=1920 b=1080 ", "SENDEWEG gewuenscht=auto",
                            "ScreenCaptureKit gestartet — echter Bildschirm 1920x1080@60",
                            "BITRATE-START weg=host/host startwert_kbps=8000 quelle=automatisch-direkt regler=an",
                            "SENDE-QUELLBILD bild=1920x1080 schwarzrand_px=", "BITRATE-STELLWEG weg=mean erzwingt_keyframe=nein gop_frames=300",
                            "CPU-LAST-TEILER kerne=", "ZWISCHENABLAGE modus=aus grund=begleitet"},
                           frist),
            std::set<std::string>{})
      << verlauf(host);

  // Within a few seconds: a second with encoded frames and sent packets, and one in which a
  // receiver report of the viewer came back.
  const std::regex beleg(R"(BITRATE-BELEG t=\d+ soll_kbps=8000 ist_kbps=[1-9]\d* enc_kbps=[1-9]\d* frames_in=\d+ frames_out=[1-9])");
  const std::regex netzlage(R"(NETZLAGE t=\d+ verlust_nack_prozent=\d+\.\d\d rr_fraction_lost_prozent=\d+\.\d\d rr_empfangen=[1-9]\d* pakete=[1-9])");
  bool gesendet = false, empfangen = false;
  const auto ende = std::chrono::steady_clock::now() + frist;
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
