// Taking over a running session through the viewer's number. A host and a viewer (two session
// drivers with the certificates they keep, each on an X server of its own; the viewer paints what
// it receives into a window covering its screen) meet through the real relay; the viewer reaches
// the relay through a forwarder the test can cut. While the viewer's relay link is down, an
// attacker on loopback who knows the viewer's number and its certificate's fingerprint (as every
// host the viewer ever called does) tries to take the number and to move the host's media path to
// an address of its own with an ICE restart. What is checked is what the users see: the host's
// screen still reaches the real viewer, neither side ends, the host answers the attacker nothing
// and sends nothing to its address; and the real viewer is registered again at once.
#include "anmeldehilfen.hpp"
#include "bildschirm.hpp"
#include "verlaufszeilen.hpp"
#include "sitzungskennungen.hpp"
#include "dateihilfen.hpp"
#include "prozess.hpp"
#include "udp_loopback.hpp"
#include "umfang.hpp"
#include "vermittlung_prozess.hpp"
#include "warten.hpp"
#include "xvfb.hpp"
#include "zwischenstelle.hpp"
#include "basis/openssl.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using quandel::signal::Signal;
using test::Prozess;
using Uhr = std::chrono::steady_clock;

namespace {

using testsupport::host_id;
using testsupport::viewer_id;
constexpr auto raub_frist = 15s;

// text1="..." or text2="..." of an event line.
std::string text_von(const std::string& zeile, const std::string& name) {
  const auto a = zeile.find(name + "=\"") + name.size() + 2;
  return zeile.substr(a, zeile.find('"', a) - a);
}

using testsupport::zaehlen;

// How many of a side's lines so far start with anfang (its own lines, not the events that repeat them).
std::size_t zeilen(Prozess& p, std::string_view anfang) {
  p.lesen_fuer(0ms);
  return static_cast<std::size_t>(std::count_if(p.verlauf().begin(), p.verlauf().end(),
                                                [&](const std::string& z) { return z.starts_with(anfang); }));
}

// Whether a side has printed a line with teil n times within the time.
bool zaehlt_bis(Prozess& p, std::string_view teil, std::size_t n, std::chrono::milliseconds frist_) {
  return testsupport::warte_bis([&] { return zaehlen(p, teil) >= n; }, frist_, 20ms);
}

// The lines of a side that tell where its session and its relay link stood, for a failure message.
std::string signalzustaende(Prozess& p) {
  p.lesen_fuer(0ms);
  std::string s;
  for (const auto& z : p.verlauf())
    for (const char* teil : {"art=zustand", "art=fehler", "SIGNAL", "ICE-NEUSTART", "Vermittlung", "KLINGEL"})
      if (z.find(teil) != std::string::npos) {
        s += z + "\n";
        break;
      }
  return s;
}

// Registers id without proof: whether the relay took it (the client's message to itself comes back).
bool ohne_nachweis_angenommen(test::Client& c, const std::string& id) {
  c.senden(Signal{Signal::Register{id}});
  c.senden(Signal{Signal::Ice{id, id, basis::json::Value()}});
  if (std::holds_alternative<Signal::Ice>(c.lesen_signal().wert)) return true;
  c.lesen_signal();  // the refusal of the message to itself
  return false;
}

// An ICE restart offer as the viewer sends one: the viewer's certificate's fingerprint, but ICE
// credentials of the attacker's and a candidate at its address.
basis::json::Value geraubtes_angebot(const std::string& fingerprint, std::uint16_t port) {
  const auto sdp =
      "v=0\r\no=- 1 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\na=group:BUNDLE 0\r\n"
      "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\nc=IN IP4 127.0.0.1\r\na=mid:0\r\n"
      "a=ice-ufrag:raub\r\na=ice-pwd:raubraubraubraubraubraub\r\na=fingerprint:sha-256 " +
      fingerprint +
      "\r\na=setup:active\r\na=sctp-port:5000\r\n"
      "a=candidate:1 1 udp 2130706431 127.0.0.1 " +
      std::to_string(port) + " typ host\r\n";
  return quandel::signal::als_wert(quandel::signal::RTCSessionDescription{quandel::signal::RTCSdpType::Offer, sdp});
}

// Reads what the attacker's number receives until its own last message comes back (whatever the
// host sent the number before came before it) or the relay let go of it: whether the host answered
// among it.
bool beantwortet(test::Client& raeuber) {
  raeuber.senden(Signal{Signal::Ice{viewer_id, viewer_id, basis::json::Value("ende")}});
  bool antwort = false;
  for (;;) {
    const auto n = raeuber.lesen();
    if (!n || n->art != quandel::ws::Nachricht::Art::text) return antwort;
    const auto s = quandel::signal::lesen(n->text);
    if (!s) continue;
    antwort = antwort || std::holds_alternative<Signal::Answer>(s->wert);
    const auto* i = std::get_if<Signal::Ice>(&s->wert);
    if (i && i->payload.as_string() && *i->payload.as_string() == "ende") return antwort;
  }
}

// The datagrams that reached the attacker's address so far.
int datagramme(const testsupport::UdpLoopback& adresse) {
  int n = 0;
  char puffer[2048];
  while (recv(adresse.fd(), puffer, sizeof puffer, MSG_DONTWAIT) >= 0) ++n;
  return n;
}

// A running session: the host shows a full-screen colour, the viewer's window shows the host's
// screen. The host's relay link goes straight to the relay, the viewer's through the forwarder.
class Nummernraub : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_XVFB();
    ASSERT_FALSE(anzeige_host_.display().empty()) << anzeige_host_.fehler();
    ASSERT_FALSE(anzeige_viewer_.display().empty()) << anzeige_viewer_.fehler();
    host_schirm_ = std::make_unique<test::Bildschirm>(anzeige_host_.display());
    viewer_schirm_ = std::make_unique<test::Bildschirm>(anzeige_viewer_.display());
    ASSERT_TRUE(host_schirm_->da() && viewer_schirm_->da());
    host_schirm_->rechteck(0, 0, 1920, 1080, 0x2060c0);
    const auto fenster = viewer_schirm_->vollbild();

    v_ = std::make_unique<test::Vermittlung>(vermittlung_flags_);
    zwischen_ = std::make_unique<test::Zwischenstelle>(v_->port());
    host_ = seite("h", anzeige_host_, {"--eigene-id", host_id, "--url", v_->url(), "--host", "--wartet"});
    ASSERT_TRUE(host_->warte_auf("KLINGEL wartet", raub_frist)) << signalzustaende(*host_);
    test::warte_bis_angemeldet(v_->url(), host_id);
    viewer_ = seite("v", anzeige_viewer_,
                    {"--eigene-id", viewer_id, "--ziel-id", host_id, "--url", zwischen_->url(), "--klingelt",
                     "--anzeige-fenster", std::to_string(fenster)});
    const auto sicherheit = host_->warte_auf("EREIGNIS art=sicherheit", 30s);
    ASSERT_TRUE(sicherheit) << signalzustaende(*host_) << "----\n" << signalzustaende(*viewer_);
    viewer_fingerprint_ = text_von(*sicherheit, "text2");
    ASSERT_TRUE(bild_folgt(20s)) << "the first picture never came\n" << signalzustaende(*viewer_);
    // A loaded machine may report a quiet second while the session starts; what counts is the attack.
    for (auto* s : {host_.get(), viewer_.get()}) unterbrechungen_vorher_[s] = zaehlen(*s, "EREIGNIS art=zustand a=9 ");
  }

  std::unique_ptr<Prozess> seite(const std::string& name, testsupport::XServer& anzeige,
                                 std::vector<std::string> flags) {
    flags.insert(flags.begin(), SITZUNG_PROGRAMM);
    for (const auto* f : {"--zeilen", "--zugangsart", "1", "--geheimnis", "AbCd2345"}) flags.emplace_back(f);
    if (zertifikate_) {
      flags.emplace_back("--zertifikat");
      flags.push_back((wurzel_.pfad() / (name + ".pem")).string());
    }
    return std::make_unique<Prozess>(flags,
                                     std::map<std::string, std::string>{{"QUANDEL_UDP_ADDR", "127.0.0.1:0"},
                                                                        {"HOME", (wurzel_.pfad() / name).string()},
                                                                        {"DISPLAY", anzeige.display()},
                                                                        {"TELVARIN_TRACE", "info"}},
                                     true);
  }

  // Whether the viewer's screen shows the host's within the time (the picture is lossy: a few
  // points on edges may differ, colours only a little).
  bool bild_folgt(std::chrono::milliseconds frist_) {
    return testsupport::warte_bis(
        [&] { return test::abweichung(host_schirm_->raster(16), viewer_schirm_->raster(16), 24) < 0.01; }, frist_,
        100ms);
  }

  // After an attack: a change on the host's screen still reaches the real viewer, and neither
  // side restarted ICE, was interrupted or ended since the session stood.
  void sitzung_unberuehrt() {
    host_schirm_->rechteck(0, 0, 1920, 1080, 0xd07020);
    EXPECT_TRUE(bild_folgt(5000ms * testsupport::zeitfaktor)) << "the host's screen no longer reaches the viewer\n"
                                                              << signalzustaende(*host_) << "----\n"
                                                              << signalzustaende(*viewer_);
    EXPECT_EQ(zaehlen(*host_, "ICE-NEUSTART beantwortet"), 0u) << signalzustaende(*host_);
    for (auto* seite : {host_.get(), viewer_.get()}) {
      EXPECT_EQ(zaehlen(*seite, "EREIGNIS art=zustand a=9 "), unterbrechungen_vorher_[seite])
          << signalzustaende(*seite);
      EXPECT_EQ(zaehlen(*seite, "EREIGNIS art=zustand a=6 "), 0u) << signalzustaende(*seite);
    }
  }

  std::vector<std::string> vermittlung_flags_;
  bool zertifikate_ = true;  // both sides prove their numbers with device certificates
  testsupport::XServer anzeige_host_, anzeige_viewer_;
  test::TempOrdner wurzel_{"telvarin-nummernraub", {"h", "v", "schluessel"}};
  std::unique_ptr<test::Bildschirm> host_schirm_, viewer_schirm_;
  std::unique_ptr<test::Vermittlung> v_;
  std::unique_ptr<test::Zwischenstelle> zwischen_;
  std::unique_ptr<Prozess> host_, viewer_;
  std::string viewer_fingerprint_;
  std::map<Prozess*, std::size_t> unterbrechungen_vorher_;
};

// A relay that keeps the numbers' keys in a folder, as a served one does.
class NummernraubMitSchluesselordner : public Nummernraub {
 protected:
  NummernraubMitSchluesselordner() {
    vermittlung_flags_ = {"--schluesselordner", (wurzel_.pfad() / "schluessel").string()};
  }
};

// Sides without device certificates, as the console tool runs without --zertifikat: the viewer's
// number is proven by nothing.
class NummernraubOhneSchluessel : public Nummernraub {
 protected:
  NummernraubOhneSchluessel() { zertifikate_ = false; }
};

}  // namespace

// A registration refused for a number another connection holds makes the relay ask that connection
// for a sign of life (a stale one is let go, so that a viewer without a key that changed its network
// gets its number back within seconds). It cannot be used to take a live number: an attacker that
// tries to register the running viewer's number again and again for three times the relay's 2 s
// wait is refused every time, the viewer keeps its number, and the session goes on untouched.
TEST_F(NummernraubOhneSchluessel, WiederholteAnmeldungNimmtDemLebendenViewerDieNummerNicht) {
  const auto beginn = Uhr::now();
  int versuche = 0, angenommen = 0;
  while (Uhr::now() - beginn < 6s) {
    test::Client raeuber(v_->url());
    angenommen += ohne_nachweis_angenommen(raeuber, viewer_id) ? 1 : 0;
    ++versuche;
    std::this_thread::sleep_for(200ms);
  }
  EXPECT_GT(versuche, 10);
  EXPECT_EQ(angenommen, 0) << "the attacker got the live viewer's number";
  EXPECT_EQ(zaehlen(v_->prozess(), "grund=ohne_lebenszeichen"), 0u);
  sitzung_unberuehrt();
}

// The viewer's relay link dies silently (the relay holds its dead connection): the viewer's new
// connection replaces it at once, without a refusal. Then the link is cut at both ends (the relay
// lets go of the number): the attacker cannot register the viewer's number, the session goes on
// with the real viewer, and the viewer is registered again within a few seconds.
TEST_F(NummernraubMitSchluesselordner, NummerDesViewersBleibtBeimViewer) {
  zwischen_->kappen(false);
  const auto still = Uhr::now();
  EXPECT_TRUE(v_->prozess().warte_auf("grund=ersetzt", 5000ms * testsupport::zeitfaktor))
      << "the viewer's stale connection was not replaced\n"
      << signalzustaende(*viewer_);
  const auto ersetzt = std::chrono::duration_cast<std::chrono::milliseconds>(Uhr::now() - still);
  EXPECT_EQ(zaehlen(*viewer_, "id_belegt"), 0u) << signalzustaende(*viewer_);

  testsupport::UdpLoopback raeuber_adresse;
  zwischen_->kappen(true);
  const auto weg = Uhr::now();
  ASSERT_TRUE(testsupport::warte_bis([&] { return !test::ist_angemeldet(v_->url(), viewer_id); }, raub_frist, 5ms))
      << "the relay kept the viewer's connection";
  test::Client raeuber(v_->url());
  const bool genommen = ohne_nachweis_angenommen(raeuber, viewer_id);
  EXPECT_FALSE(genommen) << "the attacker holds the viewer's number";
  if (genommen) {
    raeuber.senden(
        Signal{Signal::Offer{host_id, viewer_id, geraubtes_angebot(viewer_fingerprint_, raeuber_adresse.port())}});
    EXPECT_FALSE(beantwortet(raeuber)) << "the host answered the attacker";
  }

  // The real viewer is back under its number, without a refusal.
  EXPECT_TRUE(zaehlt_bis(*viewer_, "SIGNALING wieder_angemeldet", 2, 10000ms * testsupport::zeitfaktor))
      << signalzustaende(*viewer_);
  EXPECT_TRUE(testsupport::warte_bis([&] { return test::ist_angemeldet(v_->url(), viewer_id); },
                                     5000ms * testsupport::zeitfaktor, 50ms));
  const auto zurueck = std::chrono::duration_cast<std::chrono::milliseconds>(Uhr::now() - weg);
  EXPECT_EQ(zaehlen(*viewer_, "id_belegt"), 0u) << signalzustaende(*viewer_);
  EXPECT_FALSE(ohne_nachweis_angenommen(raeuber, viewer_id));
  sitzung_unberuehrt();
  EXPECT_EQ(datagramme(raeuber_adresse), 0) << "the host sent to the attacker's address";
  std::printf("NUMMERNRAUB stale_ersetzt_ms=%lld viewer_zurueck_ms=%lld\n", static_cast<long long>(ersetzt.count()),
              static_cast<long long>(zurueck.count()));
}

// The relay restarts and knows no keys yet: the attacker is first and holds the viewer's number.
// Its ICE restart as the viewer, with the viewer's fingerprint, unsealed or under a made-up seal,
// is refused and answered with nothing: the host's media path stays with the real viewer.
TEST_F(Nummernraub, FremderNeustartUnterDerNummerDesViewersAendertNichts) {
  const auto port = std::to_string(v_->port());
  v_.reset();  // killed
  v_ = std::make_unique<test::Vermittlung>(std::vector<std::string>{"--port", port});
  testsupport::UdpLoopback raeuber_adresse;
  test::Client raeuber(v_->url());
  ASSERT_TRUE(ohne_nachweis_angenommen(raeuber, viewer_id)) << "the attacker was not first";
  test::warte_bis_angemeldet(v_->url(), host_id);

  const auto angebot = geraubtes_angebot(viewer_fingerprint_, raeuber_adresse.port());
  raeuber.senden(Signal{Signal::Offer{host_id, viewer_id, angebot}});
  Signal versiegelt{Signal::Offer{host_id, viewer_id, angebot}};
  versiegelt.siegel = Signal::Siegel{1'000'000, std::string(64, 'a')};
  raeuber.senden(versiegelt);
  // The host's word on both, whatever it is: refused, or a restart answered or dropped.
  EXPECT_TRUE(testsupport::warte_bis(
      [&] { return zeilen(*host_, "SIGNAL abgelehnt") + zeilen(*host_, "ICE-NEUSTART") >= 2; }, raub_frist, 20ms))
      << signalzustaende(*host_);
  EXPECT_GE(zaehlen(*host_, "SIGNAL abgelehnt grund=ohne_siegel typ=offer von=" + viewer_id), 1u)
      << signalzustaende(*host_);
  EXPECT_GE(zaehlen(*host_, "SIGNAL abgelehnt grund=mac_falsch typ=offer von=" + viewer_id), 1u)
      << signalzustaende(*host_);
  EXPECT_FALSE(beantwortet(raeuber)) << "the host answered the attacker";
  sitzung_unberuehrt();
  EXPECT_EQ(datagramme(raeuber_adresse), 0) << "the host sent to the attacker's address";
}

// The seconds a refusal's event carries ("EREIGNIS art=fehler a=1 … c=N"), none without a=1.
std::optional<std::uint64_t> frist_im_ereignis(const std::string& zeile) {
  if (zeile.find(" a=1 ") == std::string::npos) return std::nullopt;
  const auto c = zeile.find(" c=") + 3;
  return std::stoull(zeile.substr(c, zeile.find(' ', c) - c));
}

// A number one device proved is nobody else's, for ringing too: a viewer with another device's
// certificate is refused its own number and ends at once, saying so and how long the relay keeps
// the number for the first device (its expiry time from that one's last use), instead of ringing
// from a number that is not its own; the device the number belongs to rings from it again.
TEST(Nummernbindung, FremdesGeraetKlingeltNichtUnterDerNummer) {
  constexpr std::uint64_t verfall_s = 7 * 24 * 3600;
  test::TempOrdner ordner{"telvarin-nummernbindung", {"schluessel"}};
  test::Vermittlung v({"--schluesselordner", (ordner.pfad() / "schluessel").string(), "--bindung-verfall-tage", "7"});
  struct Fall {
    const char* zertifikat;
    std::string grund;
  };
  for (const auto& f : {Fall{"a.pem", "ziel_unbekannt"}, Fall{"b.pem", "id_belegt"}, Fall{"a.pem", "ziel_unbekannt"}}) {
    SCOPED_TRACE(f.zertifikat);
    Prozess viewer(
        {SITZUNG_PROGRAMM, "--eigene-id", viewer_id, "--ziel-id", host_id, "--url", v.url(), "--klingelt",
         "--zugangsart", "1", "--geheimnis", "AbCd2345", "--zertifikat", (ordner.pfad() / f.zertifikat).string()},
        {{"QUANDEL_UDP_ADDR", "127.0.0.1:0"}, {"HOME", ordner.pfad().string()}});
    const auto ende = viewer.warte_auf("KLINGEL unbeantwortet", raub_frist);
    ASSERT_TRUE(ende) << testing::PrintToString(viewer.verlauf());
    EXPECT_EQ(*ende, "KLINGEL unbeantwortet grund=" + f.grund);
    const auto ereignis = viewer.warte_auf("EREIGNIS art=fehler ", 1s);
    ASSERT_TRUE(ereignis) << testing::PrintToString(viewer.verlauf());
    EXPECT_NE(ereignis->find(" d=0 text1=\"" + f.grund + "\""), std::string::npos) << *ereignis;
    const auto frist = frist_im_ereignis(*ereignis);
    if (f.grund == "id_belegt") {
      ASSERT_TRUE(frist) << *ereignis;
      EXPECT_LE(*frist, verfall_s);
      EXPECT_GE(*frist, verfall_s - 60) << "counted from the first device's end, moments ago";
    } else {
      EXPECT_FALSE(frist) << *ereignis;
    }
    EXPECT_TRUE(viewer.warte_auf("EREIGNIS art=zustand a=6 ", 5s)) << testing::PrintToString(viewer.verlauf());
    EXPECT_TRUE(viewer.warten(5s).has_value());
  }
}

// A host and a viewer that prove their numbers send the relay nothing but their registration
// until it is answered: a normal start, ring and refusal included, leaves no "nicht_angemeldet" in
// the relay's log (the viewer's ring used to go before its proof and be refused).
TEST(Nummernbindung, NormalerStartSchicktNichtsVorDerAnmeldung) {
  test::TempOrdner ordner{"telvarin-normaler-start", {"schluessel", "h", "v"}};
  test::Vermittlung v({"--schluesselordner", (ordner.pfad() / "schluessel").string()});
  auto host = test::sitzung(
      test::wartender_host(v.url(), {"--zugangsart", "1", "--zertifikat", (ordner.pfad() / "h/h.pem").string()}),
      {{"HOME", (ordner.pfad() / "h").string()}});
  ASSERT_TRUE(host.warte_auf("KLINGEL wartet id=" + host_id, raub_frist)) << testing::PrintToString(host.verlauf());
  auto flags = test::klingelnder_viewer(v.url());
  flags.insert(flags.end(), {"--zertifikat", (ordner.pfad() / "v/v.pem").string()});
  auto viewer = test::sitzung(flags, {{"QUANDEL_UDP_ADDR", "127.0.0.1:0"}, {"HOME", (ordner.pfad() / "v").string()}});
  ASSERT_TRUE(host.warte_auf("KLINGEL von=" + viewer_id, raub_frist)) << testing::PrintToString(viewer.verlauf());
  // What the relay says about the ring has been logged by the time the host took it.
  v.prozess().lesen_fuer(500ms);
  for (const auto& z : v.prozess().verlauf()) EXPECT_EQ(z.find("nicht_angemeldet"), std::string::npos) << z;
}

// A device started again at once after its end (killed, or ended with TERM): the session driver with
// the certificate it keeps gets its number back from the relay at once, whatever became of its old
// connection, and another device's certificate is still refused the number.
namespace {

constexpr auto start_frist = 20s;

std::vector<std::string> host_flags(const test::Vermittlung& v, const std::filesystem::path& zertifikat) {
  return test::wartender_host(v.url(), {"--zugangsart", "1", "--zertifikat", zertifikat.string()});
}

}  // namespace

// For each way a host ends, its next start with the same certificate is rung as soon as it registered
// (a caller rings every 100 ms from the moment the old process is gone, for 10 s: a stale connection
// holding the number would refuse it for far longer); a host with another certificate is refused the
// number the first one proved, while that one waits and while it is away; also when others' keys
// already hold every binding the relay allows the host's network. How long the start took is
// printed, not asserted: on a loaded machine the process's own start varies by seconds.
TEST(NummerZurueck, NeustartWirdSofortAngeklingelt) {
  struct Fall {
    const char* name;
    int signal;
    bool netz_voll;
  };
  for (const auto& f : {Fall{"killed", SIGKILL, false}, Fall{"ended with TERM", SIGTERM, false},
                        Fall{"killed, its network's bindings taken", SIGKILL, true}}) {
    SCOPED_TRACE(f.name);
    test::TempOrdner ordner{"telvarin-nummer-zurueck", {"h", "fremd"}};
    test::Vermittlung v({"--schluesselordner", (ordner.pfad() / "schluessel").string(), "--bindungen-je-netz", "1"});
    if (f.netz_voll) {
      const basis::PkeyGriff anderer(EVP_EC_gen("P-256"));
      test::Client c(v.url());
      ASSERT_EQ(test::mit_nachweis_anmelden(c, "300000001", anderer.get()), "angemeldet");
    }
    const auto starten = [&](const char* name) {
      return test::sitzung(host_flags(v, ordner.pfad() / (std::string(name) + ".pem")),
                           {{"HOME", (ordner.pfad() / name).string()}});
    };
    // Refused, and told how long the number stays bound to the first host's key: the relay's
    // default expiry time (90 days), counted from the first host's end when it is away.
    const auto fremd_abgewiesen = [&] {
      auto fremd = starten("fremd");
      const auto abgewiesen = fremd.warte_auf("SIGNALING fehler=id_belegt frei_in_s=", start_frist);
      EXPECT_TRUE(abgewiesen) << testing::PrintToString(fremd.verlauf());
      if (abgewiesen) {
        const auto frei_in_s = std::stoull(abgewiesen->substr(abgewiesen->find("frei_in_s=") + 10));
        EXPECT_LE(frei_in_s, 90ull * 24 * 3600);
        EXPECT_GE(frei_in_s, 90ull * 24 * 3600 - 60);
      }
      EXPECT_TRUE(fremd.warten(10s).has_value()) << "another device's host kept waiting under the number";
    };
    {
      auto host = starten("h");
      ASSERT_TRUE(host.warte_auf("KLINGEL wartet id=" + host_id, start_frist))
          << testing::PrintToString(host.verlauf());
      test::warte_bis_angemeldet(v.url(), host_id);
      host.signal(f.signal);
      ASSERT_TRUE(host.warten(10s).has_value()) << "the host did not end";
    }
    const auto neu = std::chrono::steady_clock::now();
    auto host = starten("h");
    test::Client klingel(v.url());
    test::anmelden(klingel, viewer_id);
    const bool angeklingelt = testsupport::warte_bis(
        [&] {
          klingel.senden(Signal{Signal::Klingel{host_id, viewer_id, "code", basis::json::Value()}});
          return host.warte_auf("KLINGEL von=" + viewer_id, 100ms).has_value();
        },
        10s, 0ms);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - neu);
    ASSERT_TRUE(angeklingelt) << testing::PrintToString(host.verlauf())
                              << testing::PrintToString(v.prozess().verlauf());
    for (const auto& z : host.verlauf()) EXPECT_EQ(z.find("id_belegt"), std::string::npos) << z;
    std::printf("NUMMER_ZURUECK %s ms=%lld\n", f.name, static_cast<long long>(ms.count()));

    fremd_abgewiesen();
    host.signal(SIGKILL);
    ASSERT_TRUE(host.warten(10s).has_value());
    fremd_abgewiesen();
  }
}
