// Sessions that outlive a quiet path. Two sessions in two network namespaces of the test's own,
// joined by a veth pair, each on an X server of its own (the host's screen is what the viewer's
// window shows); the link between them is cut (iptables DROP on the veth) and restored, or a
// side is killed. What is checked is what the users see: the states and reasons both sides
// raise, the picture on the viewer's display and the text on the host's clipboard.
#include "bildschirm.hpp"
#include "verlaufszeilen.hpp"
#include "sitzungskennungen.hpp"
#include "dateihilfen.hpp"
#include "netzpaar.hpp"
#include "offene_vermittlung.hpp"
#include "prozess.hpp"
#include "quandel/zugang/zugang.hpp"
#include "tastenaufzeichnung.hpp"
#include "turn_server.hpp"
#include "umfang.hpp"
#include "vermittlung_prozess.hpp"
#include "warten.hpp"
#include "xclip.hpp"
#include "xvfb.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <initializer_list>
#include <cstdlib>
#include <fstream>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <tuple>

using namespace std::chrono_literals;
using test::Netzpaar;
using test::Prozess;
using Uhr = std::chrono::steady_clock;

namespace {

using testsupport::host_id;
using testsupport::viewer_id;
const std::string zustand_unterbrochen = "EREIGNIS art=zustand a=9 ";
const std::string zustand_verbunden = "EREIGNIS art=zustand a=4 ";
const std::string zustand_getrennt = "EREIGNIS art=zustand a=6 ";
const std::string abgebrochen = "EREIGNIS art=fehler a=0 b=0 c=0 d=0 text1=\"verbindung_abgebrochen\"";

// The share of the screen's grid points within toleranz of the colour 0xRRGGBB.
double anteil(test::Bildschirm& schirm, std::uint32_t rgb, int toleranz = 40) {
  const auto punkte = schirm.raster(16);
  if (punkte.empty()) return 0;
  const int r = static_cast<int>(rgb >> 16 & 0xff), g = static_cast<int>(rgb >> 8 & 0xff),
            b = static_cast<int>(rgb & 0xff);
  const auto nah = std::count_if(punkte.begin(), punkte.end(), [&](const auto& p) {
    return std::abs(p[0] - b) <= toleranz && std::abs(p[1] - g) <= toleranz && std::abs(p[2] - r) <= toleranz;
  });
  return static_cast<double>(nah) / static_cast<double>(punkte.size());
}

// The first line with teil a side printed so far (after reading what already waits).
std::optional<std::string> erste_zeile(Prozess& p, std::string_view teil) {
  p.lesen_fuer(0ms);
  const auto z = std::find_if(p.verlauf().begin(), p.verlauf().end(),
                              [&](const std::string& l) { return l.find(teil) != std::string::npos; });
  if (z == p.verlauf().end()) return std::nullopt;
  return *z;
}

// Whether a side printed a line with teil so far.
bool gesehen(Prozess& p, std::string_view teil) { return erste_zeile(p, teil).has_value(); }

// The lines of a side that hold one of teile, for a failure message.
std::string zeilen_mit_einem_von(const Prozess& p, std::initializer_list<std::string_view> teile) {
  std::string s;
  for (const auto& z : p.verlauf())
    if (std::any_of(teile.begin(), teile.end(), [&](std::string_view t) { return z.find(t) != std::string::npos; }))
      s += z + "\n";
  return s;
}

// The state and reason lines of a side.
std::string verbindungszustaende(const Prozess& p) {
  return zeilen_mit_einem_von(p, {"Verbindungszustand", "art=zustand", "art=fehler", "Verbindung ", "Vermittlung",
                                  "WebSocket", "ICE-NEUSTART", "DATEN "});
}

// The lines of a side that tell where its picture stood.
std::string bildzeilen(const Prozess& p) {
  return zeilen_mit_einem_von(p, {"art=zustand", "PLI", "Keyframe", "EMPFANG", "Aufnahme", "Dekodier", "ANZEIGE",
                                  "BELEG", "fehler", "warn", "error"});
}

// A side's last progress line of a file on its way, for a failure message: how far it came.
std::string dateistand(const Prozess& p) {
  const auto& v = p.verlauf();
  auto z = std::find_if(v.rbegin(), v.rend(),
                        [](const std::string& l) { return l.find("EREIGNIS art=datei a=1 ") != std::string::npos; });
  return z == v.rend() ? "no progress line\n" : *z + "\n";
}

// A host and a viewer, connected through a relay in the host's namespace; the viewer rings the
// host's number as a person types it, in groups. The host shows a full-screen colour, and the
// viewer paints what it receives into a full-screen window on its own display.
class Unterbrechung : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_XVFB();
    if (::geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
    if (std::string_view(XCLIP).empty()) GTEST_SKIP() << "xclip fehlt (scripts/install-deps)";
    netz_ = std::make_unique<Netzpaar>("tvu" + std::to_string(::getpid()));
    if (!netz_->ok()) GTEST_SKIP() << "no network namespaces on this machine";
    netz_bereit();
    if (HasFatalFailure() || IsSkipped()) return;
    ASSERT_FALSE(anzeige_host_.display().empty()) << anzeige_host_.fehler();
    ASSERT_FALSE(anzeige_viewer_.display().empty()) << anzeige_viewer_.fehler();
    host_schirm_ = std::make_unique<test::Bildschirm>(anzeige_host_.display());
    viewer_schirm_ = std::make_unique<test::Bildschirm>(anzeige_viewer_.display());
    ASSERT_TRUE(host_schirm_->da() && viewer_schirm_->da());
    host_schirm_->rechteck(0, 0, 1920, 1080, 0x2060c0);
    const auto fenster = viewer_schirm_->vollbild();

    std::string url;
    if (offene_vermittlung_) {
      test::im_namensraum(netz_->a(), [&] { offen_ = std::make_unique<test::OffeneVermittlung>("10.199.1.1"); });
      url = offen_->url();
    } else {
      v_ = std::make_unique<test::Vermittlung>(vermittlung_flags_, "10.199.1.1", netz_->in(netz_->a()));
      url = v_->url();
    }
    host_ = starten(netz_->a(), "10.199.1.1", "h", anzeige_host_.display(),
                    {"--eigene-id", host_id, "--url", url, "--host", "--wartet", "--zugangsart", "1"});
    ASSERT_TRUE(host_->warte_auf("EREIGNIS art=zustand a=2 ", 15s));
    if (offen_)
      ASSERT_TRUE(testsupport::warte_bis([&] { return offen_->angemeldet(host_id); }, 10s));
    else
      test::im_namensraum(netz_->a(), [&] { test::warte_bis_angemeldet(url, host_id); });
    viewer_ = starten(netz_->b(), viewer_udp_, "v", anzeige_viewer_.display(),
                      {"--eigene-id", viewer_id, "--ziel-id", "111 222 333", "--url", url, "--klingelt", "--zugangsart",
                       "1", "--anzeige-fenster", std::to_string(fenster)});
    ASSERT_TRUE(viewer_->warte_auf("DATEN bereit rolle=passiv", 30s)) << verbindungszustaende(*viewer_) << "---- host\n"
                                                                      << host_->verlauf_text(40) << "---- relay\n"
                                                                      << (v_ ? v_->prozess().verlauf_text(20) : "");
    ASSERT_TRUE(host_->warte_auf("DATEN bereit rolle=aktiv", 15s)) << verbindungszustaende(*host_);
    ASSERT_TRUE(bild_zeigt(0x2060c0, 20s)) << "the first picture never came\n"
                                           << bildzeilen(*viewer_) << bildzeilen(*host_);
  }

  std::unique_ptr<Prozess> starten(const std::string& ns, const std::string& addr, const std::string& home,
                                   const std::string& display, std::vector<std::string> flags) {
    auto argv = netz_->in(ns);
    argv.push_back(SITZUNG_PROGRAMM);
    argv.insert(argv.end(), flags.begin(), flags.end());
    argv.insert(argv.end(), sitzung_flags_.begin(), sitzung_flags_.end());
    for (const auto* f : {"--zeilen", "--geheimnis", "AbCd2345", "--modus", "1", "--empfangsordner"})
      argv.emplace_back(f);
    argv.push_back((wurzel_ / ("e" + home)).string());
    if (zertifikate_) {
      argv.emplace_back("--zertifikat");
      argv.push_back((wurzel_ / home / "geraet.pem").string());
    }
    return std::make_unique<Prozess>(argv,
                                     std::map<std::string, std::string>{{"QUANDEL_UDP_ADDR", addr + ":0"},
                                                                        {"HOME", (wurzel_ / home).string()},
                                                                        {"DISPLAY", display},
                                                                        {"TELVARIN_TRACE", "info"}},
                                     true, true);
  }

  // Whether most of the viewer's window shows the colour within the time.
  bool bild_zeigt(std::uint32_t rgb, std::chrono::milliseconds frist) {
    return testsupport::warte_bis([&] { return anteil(*viewer_schirm_, rgb) > 0.3; }, frist, 100ms);
  }

  // What a derived fixture may add once the namespaces stand, before anything starts in them.
  virtual void netz_bereit() {}

  void neue_adresse_bringt_das_bild_zurueck(std::chrono::milliseconds frist);

  // What a derived fixture may change before the sessions start: the viewer's UDP address, the
  // relay's flags and flags for both sessions.
  std::string viewer_udp_ = "10.199.1.2";
  std::vector<std::string> vermittlung_flags_, sitzung_flags_;
  // Each side keeps a device certificate of its own, as the application does, and proves its
  // number with it at every registration.
  bool zertifikate_ = false;
  // The relay is the test's own (it proves nothing and can lose messages), not the real one.
  bool offene_vermittlung_ = false;
  testsupport::XServer anzeige_host_, anzeige_viewer_;
  test::TempOrdner wurzel_{"telvarin-unterbrechung", {"h", "v", "eh", "ev"}};
  std::unique_ptr<Netzpaar> netz_;
  std::unique_ptr<test::Bildschirm> host_schirm_, viewer_schirm_;
  std::unique_ptr<test::Vermittlung> v_;
  std::unique_ptr<test::OffeneVermittlung> offen_;
  std::unique_ptr<Prozess> host_, viewer_;
};

using testsupport::zaehlen;

// Text copied on the viewer's desktop reaches the host's clipboard within the time.
bool zwischenablage_kommt_an(testsupport::XServer& von, testsupport::XServer& nach, const std::string& text,
                             std::chrono::milliseconds frist) {
  Prozess setzen({XCLIP, "-quiet", "-selection", "clipboard", "-i"}, {{"DISPLAY", von.display()}}, false, true);
  if (!setzen.eingeben(text)) return false;
  setzen.eingabe_schliessen();
  return testsupport::warte_bis(
      [&] {
        const auto gelesen = test::zwischenablage_lesen(nach.display());
        return gelesen && *gelesen + "\n" == text;
      },
      frist, 100ms);
}

// A viewer that changes its network: it gathers on whatever address it has (no fixed one). Both
// sides keep device certificates, as the application does, and the relay runs with its own
// settings: the viewer's new connection proves its number and replaces the stale one at once,
// without waiting for the relay's silence limit.
class Netzwechsel : public Unterbrechung {
 protected:
  Netzwechsel() {
    viewer_udp_ = "0.0.0.0";
    zertifikate_ = true;
  }
};

// A viewer without a device certificate that changes its network: it gathers on whatever address
// it has, and its number is proven by nothing.
class NetzwechselOhneSchluessel : public Unterbrechung {
 protected:
  NetzwechselOhneSchluessel() { viewer_udp_ = "0.0.0.0"; }
};

// A viewer that changes its network, through a relay of the test's own that can lose messages.
class NetzwechselOhneAntwort : public Unterbrechung {
 protected:
  NetzwechselOhneAntwort() {
    viewer_udp_ = "0.0.0.0";
    offene_vermittlung_ = true;
  }
};

// Sides without device certificates (a number anyone may register once its owner left), the
// viewer gathering on whatever address it has: what the host does with a restart from whoever holds
// the viewer's number then.
class FremderNeustart : public Unterbrechung {
 protected:
  FremderNeustart() { viewer_udp_ = "0.0.0.0"; }
};

// Both sides gather relay candidates only, allocated on a coturn in the host's namespace: every
// datagram of the session crosses it.
class NurRelay : public Unterbrechung {
 protected:
  void netz_bereit() override {
    if (::system("command -v turnserver >/dev/null 2>&1") != 0) GTEST_SKIP() << "no coturn";
    turn_ = std::make_unique<rtc_test::TurnServer>("nutzer", "kennwort", rtc_test::TurnPlace{netz_->a(), "10.199.1.1"});
    ASSERT_TRUE(turn_->ready()) << "coturn did not answer in the host's namespace";
    sitzung_flags_ = {"--turn",          "10.199.1.1:" + std::to_string(turn_->port()),
                      "--turn-benutzer", "nutzer",
                      "--turn-passwort", "kennwort",
                      "--nur-relay"};
  }
  void ueberlebt_turn_neustart(std::chrono::milliseconds pause);
  std::unique_ptr<rtc_test::TurnServer> turn_;
};

// The relay lets go of a connection that stays silent for 2 s (its pings go unanswered), so a cut
// link costs the viewer its registration while the session waits for the path.
class SchnittOhneVermittlung : public Unterbrechung {
 protected:
  SchnittOhneVermittlung() { vermittlung_flags_ = {"--ruhe-s", "2"}; }
};

}  // namespace

// An 8-second cut (a train tunnel): both sides say "interrupted" within about two seconds and
// neither ends; text copied on the viewer during the cut reaches the host's clipboard once the
// link is back, the picture follows the host's screen again within 2 s of the restore, and both
// sides say the connection is back.
TEST_F(Unterbrechung, AchtSekundenOhneWegBeendenNichtsUndAllesGehtWeiter) {
  ASSERT_TRUE(netz_->trennen(true));
  const auto schnitt = Uhr::now();
  EXPECT_TRUE(viewer_->warte_auf(zustand_unterbrochen, 3s)) << verbindungszustaende(*viewer_);
  const auto bemerkt = Uhr::now() - schnitt;
  EXPECT_TRUE(host_->warte_auf(zustand_unterbrochen, 3s)) << verbindungszustaende(*host_);
  EXPECT_LT(bemerkt, 2500ms * testsupport::zeitfaktor);

  // During the cut: text copied on the viewer's desktop, and the host's screen changes.
  const std::string text = "Kopiert im Tunnel — Zürich\n";
  Prozess setzen({XCLIP, "-quiet", "-selection", "clipboard", "-i"}, {{"DISPLAY", anzeige_viewer_.display()}}, false,
                 true);
  ASSERT_TRUE(setzen.eingeben(text));
  setzen.eingabe_schliessen();
  host_schirm_->rechteck(0, 0, 1920, 1080, 0xd07020);
  std::this_thread::sleep_until(schnitt + 8s);
  EXPECT_FALSE(gesehen(*viewer_, zustand_getrennt)) << verbindungszustaende(*viewer_);
  EXPECT_FALSE(gesehen(*host_, zustand_getrennt)) << verbindungszustaende(*host_);
  EXPECT_LT(anteil(*viewer_schirm_, 0xd07020), 0.3) << "the change crossed a cut link";

  ASSERT_TRUE(netz_->trennen(false));
  const auto zurueck = Uhr::now();
  EXPECT_TRUE(bild_zeigt(0xd07020, 2000ms * testsupport::zeitfaktor)) << "the picture did not move again";
  EXPECT_TRUE(viewer_->warte_auf(zustand_verbunden, 3s)) << verbindungszustaende(*viewer_);
  EXPECT_TRUE(host_->warte_auf(zustand_verbunden, 3s)) << verbindungszustaende(*host_);
  std::optional<std::string> gelesen;
  testsupport::warte_bis(
      [&] {
        gelesen = test::zwischenablage_lesen(anzeige_host_.display());
        return gelesen && *gelesen + "\n" == text;
      },
      5s, 100ms);
  EXPECT_EQ(gelesen.value_or("<nichts>") + "\n", text);
  std::printf(
      "UNTERBRECHUNG bemerkt_ms=%lld bild_zurueck_ms=%lld\n",
      static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(bemerkt).count()),
      static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(Uhr::now() - zurueck).count()));

  // And the session still stands afterwards.
  EXPECT_FALSE(gesehen(*viewer_, zustand_getrennt)) << verbindungszustaende(*viewer_);
  EXPECT_FALSE(gesehen(*host_, zustand_getrennt)) << verbindungszustaende(*host_);
}

// A 12 s cut, which the relay connections outlive: the viewer asks for an ICE restart after 3 s of
// quiet and again 5 s later, and both requests reach the host once the link is back. The viewer
// offers its unanswered generation again instead of a new one, so that every answer the host gives
// is one the viewer takes (with a new generation per request the host answered each, the viewer took
// the answer to its first offer for its second generation, and its checks could never succeed).
// Once the link is back the picture follows the host's screen and text copied on the viewer reaches
// the host.
TEST_F(Unterbrechung, ZwoelfSekundenOhneWegBindenEineGenerationAufBeidenSeiten) {
  ASSERT_TRUE(netz_->trennen(true));
  const auto schnitt = Uhr::now();
  EXPECT_TRUE(viewer_->warte_auf(zustand_unterbrochen, 3s)) << verbindungszustaende(*viewer_);
  host_schirm_->rechteck(0, 0, 1920, 1080, 0xd07020);
  std::this_thread::sleep_until(schnitt + 12s);
  viewer_->lesen_fuer(0ms);
  const auto anfragen = std::count_if(viewer_->verlauf().begin(), viewer_->verlauf().end(),
                                      [](const std::string& z) { return z.starts_with("ICE-NEUSTART angebot"); });
  EXPECT_GE(anfragen, 2) << "one request only: the test shows nothing\n" << verbindungszustaende(*viewer_);
  ASSERT_TRUE(netz_->trennen(false));
  EXPECT_TRUE(bild_zeigt(0xd07020, 3000ms * testsupport::zeitfaktor)) << "the picture did not move again\n"
                                                                      << verbindungszustaende(*viewer_);
  EXPECT_TRUE(zwischenablage_kommt_an(anzeige_viewer_, anzeige_host_, "Nach dem Tunnel — Chur\n", 5s));
  EXPECT_TRUE(viewer_->warte_auf("ICE-NEUSTART angenommen", 5s)) << verbindungszustaende(*viewer_);
  host_->lesen_fuer(1s);
  EXPECT_EQ(zaehlen(*host_, "ICE-NEUSTART beantwortet"), zaehlen(*viewer_, "ICE-NEUSTART angenommen"))
      << verbindungszustaende(*viewer_) << "----\n"
      << verbindungszustaende(*host_);
  EXPECT_FALSE(gesehen(*viewer_, zustand_getrennt)) << verbindungszustaende(*viewer_);
  EXPECT_FALSE(gesehen(*host_, zustand_getrennt)) << verbindungszustaende(*host_);
}

// A file of 200 MB on its way when the link is cut for 8 s goes on once the link is back and
// arrives whole: it neither hangs nor fails, and the next file of the session arrives after it.
TEST_F(Unterbrechung, DateiUnterwegsKommtNachDemSchnittGanzAn) {
  const auto quelle = wurzel_.pfad() / "q.bin";
  test::zufallsdatei(quelle, testsupport::umfang(200 * testsupport::mib), 7);
  ASSERT_TRUE(viewer_->eingeben("datei " + quelle.string() + "\n"));
  ASSERT_TRUE(viewer_->warte_auf("EREIGNIS art=datei a=1 ", 10s)) << verbindungszustaende(*viewer_);
  ASSERT_TRUE(netz_->trennen(true));
  const auto schnitt = Uhr::now();
  ASSERT_FALSE(gesehen(*host_, "EREIGNIS art=datei a=2 ")) << "arrived before the cut: the test shows nothing";
  EXPECT_TRUE(viewer_->warte_auf(zustand_unterbrochen, 3s)) << verbindungszustaende(*viewer_);
  std::this_thread::sleep_until(schnitt + 8s);
  ASSERT_TRUE(netz_->trennen(false));
  EXPECT_TRUE(host_->warte_auf("EREIGNIS art=datei a=2 ", 60s * testsupport::zeitfaktor))
      << verbindungszustaende(*host_) << dateistand(*host_);
  EXPECT_TRUE(viewer_->warte_auf("EREIGNIS art=datei a=3 ", 10s * testsupport::zeitfaktor))
      << verbindungszustaende(*viewer_) << dateistand(*viewer_);
  EXPECT_EQ(test::sha256_datei(wurzel_.pfad() / "eh" / "q.bin"), test::sha256_datei(quelle));
  // The session's data path is alive after it: a second file in the same session arrives too.
  const auto zweite = wurzel_.pfad() / "q2.bin";
  test::zufallsdatei(zweite, 8u << 20, 8);
  ASSERT_TRUE(viewer_->eingeben("datei " + zweite.string() + "\n"));
  EXPECT_TRUE(testsupport::warte_bis([&] { return zaehlen(*host_, "EREIGNIS art=datei a=2 ") >= 2; },
                                     30s * testsupport::zeitfaktor, 50ms))
      << verbindungszustaende(*host_) << dateistand(*host_);
  EXPECT_EQ(test::sha256_datei(wurzel_.pfad() / "eh" / "q2.bin"), test::sha256_datei(zweite));
  EXPECT_FALSE(gesehen(*host_, "EREIGNIS art=datei a=4 "));
  EXPECT_FALSE(gesehen(*viewer_, "EREIGNIS art=datei a=4 "));
}

// A path that stays away for 40 s, longer than the 30 s grace: both sides end after the grace and
// say in words that the connection broke off, and nothing of the session comes back with the link.
// The real grace: no shortened setting.
TEST_F(Unterbrechung, VierzigSekundenOhneWegEndenBeideSeitenMitAbgebrochen) {
  // Counted at the cut: on a starved machine a consent lapse before it may already have shown the
  // state once more, which says nothing about what comes back after the end.
  const auto verbunden_viewer = zaehlen(*viewer_, zustand_verbunden);
  const auto verbunden_host = zaehlen(*host_, zustand_verbunden);
  ASSERT_TRUE(netz_->trennen(true));
  const auto schnitt = Uhr::now();
  EXPECT_TRUE(viewer_->warte_auf(zustand_unterbrochen, 3s)) << verbindungszustaende(*viewer_);
  const std::string text = abgebrochen + " text2=\"Die Verbindung ist abgebrochen\"";
  for (auto* seite : {viewer_.get(), host_.get()}) {
    const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(schnitt + 35s - Uhr::now());
    EXPECT_TRUE(seite->warte_auf(text, rest)) << verbindungszustaende(*seite);
    EXPECT_TRUE(seite->warte_auf(zustand_getrennt, 1s)) << verbindungszustaende(*seite);
  }
  const auto ende = Uhr::now() - schnitt;
  EXPECT_GT(ende, 25s) << "ended before the grace was over";
  std::this_thread::sleep_until(schnitt + 40s);
  ASSERT_TRUE(netz_->trennen(false));
  const auto zurueck = Uhr::now();
  // Nothing of the ended session comes back with the link.
  host_->lesen_fuer(1s);
  EXPECT_EQ(zaehlen(*viewer_, zustand_verbunden), verbunden_viewer) << verbindungszustaende(*viewer_);
  EXPECT_EQ(zaehlen(*host_, zustand_verbunden), verbunden_host) << verbindungszustaende(*host_);
  std::printf("VIERZIG-SEKUNDEN ende_nach_ms=%lld zurueck_nach_ms=%lld\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(ende).count()),
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(zurueck - schnitt).count()));
}

// A 20 s cut, inside the 30 s grace (the relay's connections die in it, and the back-off of their
// tries would have run to 16 s): the session goes on. The picture follows the host's screen again
// within 3 s of the link's return, both sides say the connection is back, and a key typed on the
// viewer afterwards reaches a client on the host's display.
TEST_F(Unterbrechung, ZwanzigSekundenOhneWegGehtDieSitzungWeiter) {
  for (const char* p : {"xev", "stdbuf"})
    if (test::programm(p).empty()) GTEST_SKIP() << p << " fehlt (scripts/install-deps)";
  ASSERT_TRUE(netz_->trennen(true));
  const auto schnitt = Uhr::now();
  EXPECT_TRUE(viewer_->warte_auf(zustand_unterbrochen, 3s)) << verbindungszustaende(*viewer_);
  EXPECT_TRUE(host_->warte_auf(zustand_unterbrochen, 3s)) << verbindungszustaende(*host_);
  host_schirm_->rechteck(0, 0, 1920, 1080, 0xd07020);
  std::this_thread::sleep_until(schnitt + 20s);
  EXPECT_FALSE(gesehen(*viewer_, zustand_getrennt)) << verbindungszustaende(*viewer_);
  EXPECT_FALSE(gesehen(*host_, zustand_getrennt)) << verbindungszustaende(*host_);

  ASSERT_TRUE(netz_->trennen(false));
  const auto zurueck = Uhr::now();
  EXPECT_TRUE(bild_zeigt(0xd07020, 3000ms * testsupport::zeitfaktor)) << "the picture did not move again\n"
                                                                      << verbindungszustaende(*viewer_) << "----\n"
                                                                      << verbindungszustaende(*host_);
  const auto bild_ms = std::chrono::duration_cast<std::chrono::milliseconds>(Uhr::now() - zurueck).count();
  EXPECT_TRUE(viewer_->warte_auf(zustand_verbunden, 5s)) << verbindungszustaende(*viewer_);
  EXPECT_TRUE(host_->warte_auf(zustand_verbunden, 5s)) << verbindungszustaende(*host_);

  // A key typed on the viewer after the gap reaches an X client that now covers the host's screen.
  test::Aufzeichner tasten(anzeige_host_.display());
  ASSERT_TRUE(tasten.bereit());
  const auto taste = Uhr::now();
  ASSERT_TRUE(viewer_->eingeben("eingabe 6 0.5 0.5 -1 0 x\neingabe 7 0.5 0.5 -1 0 x\n"));
  EXPECT_EQ(tasten.nach(0, 1, 5s * testsupport::zeitfaktor), std::vector<test::Druck>{test::taste('x')})
      << verbindungszustaende(*host_);
  const auto taste_ms = std::chrono::duration_cast<std::chrono::milliseconds>(Uhr::now() - taste).count();
  EXPECT_FALSE(gesehen(*viewer_, zustand_getrennt)) << verbindungszustaende(*viewer_);
  EXPECT_FALSE(gesehen(*host_, zustand_getrennt)) << verbindungszustaende(*host_);
  std::printf("ZWANZIG-SEKUNDEN bild_zurueck_ms=%lld taste_ms=%lld\n", static_cast<long long>(bild_ms),
              static_cast<long long>(taste_ms));
}

// What the viewer holds when the link is cut, a button and the Control of a shortcut, is let go on
// the host as soon as the host notices the quiet path (a second without a datagram), while the link
// is still away: the host's own user is not left with a button or Control stuck down. An X client
// on the host's display sees both released within 2 s of the cut.
TEST_F(Unterbrechung, GehalteneTastenGehenBeimSchnittHoch) {
  for (const char* p : {"xev", "stdbuf"})
    if (test::programm(p).empty()) GTEST_SKIP() << p << " fehlt (scripts/install-deps)";
  test::Aufzeichner x(anzeige_host_.display());
  ASSERT_TRUE(x.bereit());
  // The left button down, then Ctrl+C down as a shortcut (modifiers 2 Control, 16 shortcut): the
  // host posts the shortcut's Control as the right one and holds it until C goes up.
  ASSERT_TRUE(viewer_->eingeben("eingabe 1 0.5 0.5 0 0\neingabe 6 0.5 0.5 -1 18 c\n"));
  EXPECT_EQ(x.nach(0, 2, 5s), (std::vector<test::Druck>{{"button 1", 0}, test::taste('c', 0x4)}))
      << verbindungszustaende(*host_);
  // What went up after the cut, once both came (or the limit passed).
  const auto vorher = x.losgelassen(0, 0ms).size();
  ASSERT_TRUE(netz_->trennen(true));
  const auto schnitt = Uhr::now();
  std::set<std::string> los;
  testsupport::warte_bis(
      [&] {
        const auto alle = x.losgelassen(0, 10ms);
        for (auto i = vorher; i < alle.size(); ++i) los.insert(alle[i].was);
        return los.contains("button 1") && los.contains("key 0xffe4");
      },
      5s, 0ms);
  const auto nach = Uhr::now() - schnitt;
  EXPECT_TRUE(los.contains("button 1") && los.contains("key 0xffe4")) << testing::PrintToString(los);
  EXPECT_LT(nach, 2000ms * testsupport::zeitfaktor);
  EXPECT_TRUE(host_->warte_auf(zustand_unterbrochen, 1s)) << verbindungszustaende(*host_);
  std::printf("SCHNITT losgelassen_ms=%lld\n",
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(nach).count()));
}

// The viewer's link is cut just after the relay let go of the viewer's connection (its TCP went
// first): for the whole cut the host's questions for the viewer get "ziel_unbekannt". A number
// missing at the relay says only that the peer is offline for now: the session waits, and once the
// link is back the picture follows the host's screen again and a key typed on the viewer arrives.
TEST_F(SchnittOhneVermittlung, AchtSekundenOhneWegUndOhneNummerGehtDieSitzungWeiter) {
  for (const char* p : {"xev", "stdbuf"})
    if (test::programm(p).empty()) GTEST_SKIP() << p << " fehlt (scripts/install-deps)";
  const auto port = std::to_string(v_->port());
  for (const auto& [ns, richtung, ziel] :
       {std::tuple{netz_->b(), "--dport", "10.199.1.1"}, std::tuple{netz_->a(), "--sport", "10.199.1.2"}}) {
    ASSERT_EQ(test::ausfuehren({test::ip_programm, "netns", "exec", ns, test::iptables_programm, "-A", "OUTPUT", "-p",
                                "tcp", "-d", ziel, richtung, port, "-j", "DROP"}),
              0);
  }
  bool weg = false;
  test::im_namensraum(netz_->a(), [&] {
    weg = testsupport::warte_bis([&] { return !test::ist_angemeldet(v_->url(), viewer_id); }, 10s, 200ms);
  });
  ASSERT_TRUE(weg) << "the relay kept the viewer\n" << v_->prozess().verlauf_text(20);
  ASSERT_TRUE(netz_->trennen(true));
  const auto schnitt = Uhr::now();
  EXPECT_TRUE(host_->warte_auf(zustand_unterbrochen, 3s)) << verbindungszustaende(*host_);
  host_schirm_->rechteck(0, 0, 1920, 1080, 0xd07020);
  std::this_thread::sleep_until(schnitt + 8s);
  EXPECT_TRUE(gesehen(*host_, "ziel_unbekannt")) << "the relay knew the viewer: the test shows nothing\n"
                                                 << verbindungszustaende(*host_);
  EXPECT_FALSE(gesehen(*viewer_, zustand_getrennt)) << verbindungszustaende(*viewer_);
  EXPECT_FALSE(gesehen(*host_, zustand_getrennt)) << verbindungszustaende(*host_);

  ASSERT_TRUE(netz_->trennen(false));
  EXPECT_TRUE(bild_zeigt(0xd07020, 3000ms * testsupport::zeitfaktor)) << "the picture did not move again\n"
                                                                      << verbindungszustaende(*viewer_) << "----\n"
                                                                      << verbindungszustaende(*host_);
  test::Aufzeichner tasten(anzeige_host_.display());
  ASSERT_TRUE(tasten.bereit());
  ASSERT_TRUE(viewer_->eingeben("eingabe 6 0.5 0.5 -1 0 x\neingabe 7 0.5 0.5 -1 0 x\n"));
  EXPECT_EQ(tasten.nach(0, 1, 5s * testsupport::zeitfaktor), std::vector<test::Druck>{test::taste('x')})
      << verbindungszustaende(*host_);
  EXPECT_FALSE(gesehen(*viewer_, zustand_getrennt)) << verbindungszustaende(*viewer_);
  EXPECT_FALSE(gesehen(*host_, zustand_getrennt)) << verbindungszustaende(*host_);
}

// A host that is killed: its number leaves the relay at once, which says only that it is offline
// for now. The viewer says "interrupted" within 2 s and waits for the path through the grace (it
// used to end within 2 s); not that the peer hung up.
TEST_F(Unterbrechung, GetoeteterHostLaesstDenViewerDieFristWarten) {
  ASSERT_EQ(::kill(host_->pid(), SIGKILL), 0);
  const auto tot = Uhr::now();
  EXPECT_TRUE(viewer_->warte_auf(zustand_unterbrochen, 2000ms * testsupport::zeitfaktor))
      << verbindungszustaende(*viewer_);
  std::this_thread::sleep_until(tot + 8s);
  EXPECT_TRUE(gesehen(*viewer_, "ziel_unbekannt")) << "the viewer never asked for the host\n"
                                                   << verbindungszustaende(*viewer_);
  EXPECT_FALSE(gesehen(*viewer_, zustand_getrennt)) << verbindungszustaende(*viewer_);
  EXPECT_FALSE(gesehen(*viewer_, "gegenstelle_beendet"));
}

// A host that hangs up: the viewer says so at once, not that the connection broke off.
TEST_F(Unterbrechung, AufgelegterHostHeisstBeendet) {
  ASSERT_EQ(::kill(host_->pid(), SIGINT), 0);
  EXPECT_TRUE(viewer_->warte_auf("text1=\"gegenstelle_beendet\" text2=\"Die Gegenstelle hat die Sitzung beendet\"", 3s))
      << verbindungszustaende(*viewer_);
  EXPECT_TRUE(viewer_->warte_auf(zustand_getrennt, 1s)) << verbindungszustaende(*viewer_);
  EXPECT_FALSE(gesehen(*viewer_, "verbindung_abgebrochen"));
}

// The relay restarts under a running session: nothing the users see changes (no interruption, no
// end, the clipboard still crosses), and both sides are registered again within 5 s of the
// restart, so that they can be reached through it once more.
TEST_F(Unterbrechung, NeustartDerVermittlungAendertNichtsAnDerSitzung) {
  const auto port = std::to_string(v_->port());
  v_.reset();  // killed
  std::this_thread::sleep_for(500ms);
  v_ = std::make_unique<test::Vermittlung>(std::vector<std::string>{"--port", port}, "10.199.1.1",
                                           netz_->in(netz_->a()));
  const auto neustart = Uhr::now();
  test::im_namensraum(netz_->a(), [&] {
    test::warte_bis_angemeldet(v_->url(), host_id);
    test::warte_bis_angemeldet(v_->url(), "444555666");
  });
  if (HasFailure()) {
    host_->lesen_fuer(0ms);
    viewer_->lesen_fuer(0ms);
    FAIL() << verbindungszustaende(*host_) << "----\n" << verbindungszustaende(*viewer_);
  }
  EXPECT_LT(Uhr::now() - neustart, 5s * testsupport::zeitfaktor);
  EXPECT_TRUE(host_->warte_auf("SIGNALING wieder_angemeldet", 1s));

  const std::string text = "Nach dem Neustart\n";
  Prozess setzen({XCLIP, "-quiet", "-selection", "clipboard", "-i"}, {{"DISPLAY", anzeige_viewer_.display()}}, false,
                 true);
  ASSERT_TRUE(setzen.eingeben(text));
  setzen.eingabe_schliessen();
  std::optional<std::string> gelesen;
  testsupport::warte_bis(
      [&] {
        gelesen = test::zwischenablage_lesen(anzeige_host_.display());
        return gelesen && *gelesen + "\n" == text;
      },
      3s, 100ms);
  EXPECT_EQ(gelesen.value_or("<nichts>") + "\n", text);
  for (auto* seite : {viewer_.get(), host_.get()}) {
    EXPECT_FALSE(gesehen(*seite, zustand_unterbrochen)) << verbindungszustaende(*seite);
    EXPECT_FALSE(gesehen(*seite, zustand_getrennt)) << verbindungszustaende(*seite);
  }
}

// Keys typed into the application's session window while the path is quiet reach the host in
// order when it returns, before the keys typed after; a click on the frozen picture does not. The
// viewer is the application (its window feeds the input), the host a session whose display an X
// client covers that writes down every key and button it receives.
TEST(UnterbrechungEingabe, TastenWaehrendDerUnterbrechungKommenDanachAnKlicksNicht) {
#ifndef TELVARIN_PROGRAMM
  GTEST_SKIP() << "ohne die Anwendung gebaut";
#else
  REQUIRE_XVFB();
  if (::geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
  for (const char* p : {"xdotool", "xev", "stdbuf"})
    if (test::programm(p).empty()) GTEST_SKIP() << p << " fehlt (scripts/install-deps)";
  Netzpaar netz("tve" + std::to_string(::getpid()));
  if (!netz.ok()) GTEST_SKIP() << "no network namespaces on this machine";
  testsupport::XServer host_x, viewer_x;
  ASSERT_FALSE(host_x.display().empty() || viewer_x.display().empty());
  test::TempOrdner wurzel("telvarin-unterbrechung-eingabe", {"h", "v/.config/Telvarin", "v/.config/telvarin", "run"});
  ::chmod((wurzel.pfad() / "run").c_str(), 0700);
  // The fixed password the application uses in a scripted start, in both sides' access files.
  const std::string geheimnis = "probenzug-ersatzwerte";
  const auto zugang = wurzel.pfad() / "zugang.json";
  ASSERT_TRUE(test::zugang_schreiben(zugang, geheimnis));
  std::filesystem::copy_file(zugang, wurzel.pfad() / "v/.config/telvarin/zugang.json");

  test::Vermittlung v({}, "10.199.1.1", netz.in(netz.a()));
  test::Aufzeichner tasten(host_x.display());
  ASSERT_TRUE(tasten.bereit());
  auto host_argv = netz.in(netz.a());
  for (const auto& a :
       std::vector<std::string>{SITZUNG_PROGRAMM, "--eigene-id", host_id, "--url", v.url(), "--host", "--wartet",
                                "--zeilen", "--zugangsart", "2", "--zugang-datei", zugang.string()})
    host_argv.push_back(a);
  Prozess host(host_argv,
               {{"DISPLAY", host_x.display()},
                {"HOME", (wurzel.pfad() / "h").string()},
                {"QUANDEL_UDP_ADDR", "10.199.1.1:0"},
                {"TELVARIN_TRACE", "info"}},
               true);
  ASSERT_TRUE(host.warte_auf("EREIGNIS art=zustand a=2 ", 15s));
  test::im_namensraum(netz.a(), [&] { test::warte_bis_angemeldet(v.url(), host_id); });
  std::ofstream(wurzel.pfad() / "v/.config/Telvarin/org.telvarin.Telvarin.ini")
      << "[General]\nnetz.vermittlung=" << v.url() << "\nnetz.stun=\nnetz.turn=\nupdate.kanal=aus\n";
  auto viewer_argv = netz.in(netz.b());
  viewer_argv.push_back(TELVARIN_PROGRAMM);
  Prozess viewer(viewer_argv,
                 {{"DISPLAY", viewer_x.display()},
                  {"HOME", (wurzel.pfad() / "v").string()},
                  {"XDG_RUNTIME_DIR", (wurzel.pfad() / "run").string()},
                  {"TELVARIN_ROLLE", "viewer"},
                  {"TELVARIN_ZIEL", host_id},
                  {"TELVARIN_EIGENE_ID", "444555666"},
                  {"TELVARIN_ZUGANG", "fest"},
                  {"TELVARIN_START", "1"},
                  {"TELVARIN_VERMITTLUNG", v.url()},
                  {"TELVARIN_OHNE_SCHLUESSELBUND", "1"},
                  {"QUANDEL_UDP_ADDR", "10.199.1.2:0"},
                  {"TELVARIN_TRACE", "info"},
                  {"QT_QPA_PLATFORM", "xcb"}},
                 true);
  ASSERT_TRUE(host.warte_auf("Eingabekanal offen — bereit zur Injektion", 30s)) << verbindungszustaende(host);
  ASSERT_TRUE(viewer.warte_auf("EINGABE fenster=", 20s)) << verbindungszustaende(viewer);
  const auto mitte = test::fenstermitte(viewer_x.display());
  ASSERT_TRUE(mitte);
  const auto x = std::to_string(mitte->first), y = std::to_string(mitte->second);
  ASSERT_EQ(test::xdotool(viewer_x.display(), {"mousemove", x, y, "click", "1", "key", "a"}), 0);
  ASSERT_EQ(tasten.nach(0, 2, 5s), (std::vector<test::Druck>{test::rad(1), test::taste('a')}));

  ASSERT_TRUE(netz.trennen(true));
  ASSERT_TRUE(viewer.warte_auf("Verbindung unterbrochen", 3s)) << verbindungszustaende(viewer);
  ASSERT_EQ(test::xdotool(viewer_x.display(), {"key", "b", "click", "1", "key", "c", "d"}), 0);
  std::this_thread::sleep_for(2s);
  ASSERT_TRUE(netz.trennen(false));
  ASSERT_TRUE(viewer.warte_auf("Verbindung wiederhergestellt", 5s)) << verbindungszustaende(viewer);
  ASSERT_EQ(test::xdotool(viewer_x.display(), {"key", "e"}), 0);
  EXPECT_EQ(tasten.nach(2, 4, 10s),
            (std::vector<test::Druck>{test::taste('b'), test::taste('c'), test::taste('d'), test::taste('e')}));
#endif
}

// The viewer's namespace loses its address and gets another one (a laptop moving from one network
// to the next): an ICE restart brings the picture back within the time, without a new admission
// (the short code event and the admission lines stay as they were); the picture follows the host's
// screen again and text copied on the viewer reaches the host.
void Unterbrechung::neue_adresse_bringt_das_bild_zurueck(std::chrono::milliseconds frist) {
  const std::string zulassung[] = {"art=sicherheit", "ZUGANG verbunden", "EREIGNIS art=zustand a=3 "};
  std::vector<std::size_t> vorher;
  for (auto* seite : {viewer_.get(), host_.get()})
    for (const auto& z : zulassung) vorher.push_back(zaehlen(*seite, z));
  ASSERT_EQ(zaehlen(*viewer_, "art=sicherheit"), 1u);

  ASSERT_TRUE(netz_->adresse_wechseln("10.199.1.2", "10.199.1.3"));
  const auto wechsel = Uhr::now();
  host_schirm_->rechteck(0, 0, 1920, 1080, 0xd07020);
  const bool bild_zurueck = bild_zeigt(0xd07020, frist * testsupport::zeitfaktor);
  if (!bild_zurueck)
    for (auto* seite : {viewer_.get(), host_.get(), &v_->prozess()}) seite->lesen_fuer(0ms);
  EXPECT_TRUE(bild_zurueck) << "the picture did not come back\n"
                            << verbindungszustaende(*viewer_) << "---- host\n"
                            << verbindungszustaende(*host_) << "---- relay\n"
                            << v_->prozess().verlauf_text(30);
  const auto zurueck = std::chrono::duration_cast<std::chrono::milliseconds>(Uhr::now() - wechsel);
  EXPECT_TRUE(viewer_->warte_auf("ICE-NEUSTART angenommen", 2s)) << verbindungszustaende(*viewer_);
  EXPECT_TRUE(host_->warte_auf("ICE-NEUSTART beantwortet", 1s)) << verbindungszustaende(*host_);
  EXPECT_TRUE(zwischenablage_kommt_an(anzeige_viewer_, anzeige_host_, "Nach dem Netzwechsel — Köln\n", 3s));

  std::vector<std::size_t> nachher;
  for (auto* seite : {viewer_.get(), host_.get()})
    for (const auto& z : zulassung) nachher.push_back(zaehlen(*seite, z));
  EXPECT_EQ(nachher, vorher) << "a new admission ran";
  EXPECT_FALSE(gesehen(*viewer_, zustand_getrennt)) << verbindungszustaende(*viewer_);
  EXPECT_FALSE(gesehen(*host_, zustand_getrennt)) << verbindungszustaende(*host_);
  std::printf("NETZWECHSEL zertifikate=%s bild_zurueck_ms=%lld\n", zertifikate_ ? "ja" : "nein",
              static_cast<long long>(zurueck.count()));
}

// With device certificates the viewer's new connection proves its number and replaces the stale one
// at once: the relay never refuses it as taken, and the picture is back within seconds (about 2.5 s;
// the bound a guard that two busy cores keep, far under the relay's 20 s silence limit).
TEST_F(Netzwechsel, NeueAdresseBringtDieSitzungDurchEinenIceNeustartZurueck) {
  neue_adresse_bringt_das_bild_zurueck(8000ms);
  EXPECT_EQ(zaehlen(v_->prozess(), "grund=id_belegt"), 0u) << "the proven number was refused as taken";
}

// The host's screen changes while the viewer has no address at all (between two networks): that
// picture goes out on the dead path and is lost, and as the screen then stays still nothing later
// shows the gap. Once the viewer is on its new network and the ICE restart went through, it asks for
// a key frame, and the changed screen shows (before, it showed only after 24 s, when something else
// asked for one).
TEST_F(Netzwechsel, EinBildAusDerLueckeKommtNachDemNeustart) {
  ASSERT_TRUE(netz_->adresse_weg("10.199.1.2"));
  host_schirm_->rechteck(0, 0, 1920, 1080, 0x30a050);
  // Shorter than the quiet that makes the connection "disconnected" (whose return asks for a key
  // frame anyway), longer than the host takes to send the change and its refinements.
  std::this_thread::sleep_for(300ms);
  ASSERT_TRUE(netz_->adresse_neu("10.199.1.3"));
  const bool bild_zurueck = bild_zeigt(0x30a050, 5s * testsupport::zeitfaktor);
  if (!bild_zurueck)
    for (auto* seite : {viewer_.get(), host_.get()}) seite->lesen_fuer(0ms);
  EXPECT_TRUE(bild_zurueck) << "the picture changed in the gap never came\n"
                            << verbindungszustaende(*viewer_) << "---- host\n"
                            << bildzeilen(*host_);
  EXPECT_TRUE(gesehen(*viewer_, "ICE-NEUSTART angenommen")) << verbindungszustaende(*viewer_);
}

// The host's answer to the viewer's restart is lost on the way (the viewer registered anew once more
// just then, and the relay had no connection of it to give the answer to), and the viewer, registered
// anew, sends its offer again: the host answers it once more and the picture comes back. Before, the
// host dropped the repeated offer as one "without new credentials", and the picture stood still until
// the viewer's own watchdog began another restart, if the path was quiet long enough for it at all.
TEST_F(NetzwechselOhneAntwort, DasWiederholteAngebotBekommtDieAntwortNochmals) {
  using S = quandel::signal::Signal;
  offen_->verlieren_wenn([erste = true](const S& s) mutable {
    const auto* a = std::get_if<S::Answer>(&s.wert);
    return a != nullptr && a->from == host_id && std::exchange(erste, false);
  });
  ASSERT_TRUE(netz_->adresse_wechseln("10.199.1.2", "10.199.1.3"));
  ASSERT_TRUE(testsupport::warte_bis([&] { return offen_->verloren() == 1; }, 5s * testsupport::zeitfaktor))
      << "the host did not answer the restart\n"
      << verbindungszustaende(*viewer_) << "---- host\n"
      << verbindungszustaende(*host_);
  offen_->trennen(viewer_id);
  host_schirm_->rechteck(0, 0, 1920, 1080, 0xd07020);
  const bool bild_zurueck = bild_zeigt(0xd07020, 5s * testsupport::zeitfaktor);
  if (!bild_zurueck)
    for (auto* seite : {viewer_.get(), host_.get()}) seite->lesen_fuer(0ms);
  EXPECT_TRUE(bild_zurueck) << "the picture did not come back\n"
                            << verbindungszustaende(*viewer_) << "---- host\n"
                            << verbindungszustaende(*host_);
  EXPECT_TRUE(host_->warte_auf("ICE-NEUSTART antwort_erneut", 1s)) << verbindungszustaende(*host_);
  EXPECT_TRUE(viewer_->warte_auf("ICE-NEUSTART angenommen", 1s)) << verbindungszustaende(*viewer_);
  EXPECT_FALSE(gesehen(*viewer_, zustand_getrennt)) << verbindungszustaende(*viewer_);
}

// Without a device key (the console tool without --zertifikat) the viewer's new registration is
// refused while the relay holds its stale one; the relay asks that one for a sign of life, gets
// none and lets it go within 2 s, and the viewer's next try gets its number back: the picture is
// back within about 4 s, not after the relay's 20 s silence limit (15.4 s before).
TEST_F(NetzwechselOhneSchluessel, NeueAdresseBringtDieSitzungBinnenSekundenZurueck) {
  neue_adresse_bringt_das_bild_zurueck(8000ms);
  EXPECT_GE(zaehlen(v_->prozess(), "grund=ohne_lebenszeichen"), 1u) << "the stale holder was not asked and let go";
}

// The viewer's default route changes while its addresses stay (the same network, reached through
// another gateway): the viewer takes it for a new network and restarts ICE, and the session goes on
// without a new admission; the picture follows the host's screen and text copied on the viewer
// reaches the host.
TEST_F(Netzwechsel, NeueStandardrouteStartetIceNeu) {
  const auto zulassungen = zaehlen(*viewer_, "art=sicherheit");
  ASSERT_TRUE(netz_->standardroute("10.199.1.1"));
  EXPECT_TRUE(viewer_->warte_auf("ICE-NEUSTART angebot anlass=netz", 3s * testsupport::zeitfaktor))
      << verbindungszustaende(*viewer_);
  EXPECT_TRUE(viewer_->warte_auf("ICE-NEUSTART angenommen", 5s)) << verbindungszustaende(*viewer_);
  host_schirm_->rechteck(0, 0, 1920, 1080, 0xd07020);
  EXPECT_TRUE(bild_zeigt(0xd07020, 5s)) << verbindungszustaende(*viewer_) << "----\n" << verbindungszustaende(*host_);
  EXPECT_TRUE(zwischenablage_kommt_an(anzeige_viewer_, anzeige_host_, "Neue Route — Linz\n", 3s));
  EXPECT_EQ(zaehlen(*viewer_, "art=sicherheit"), zulassungen) << "a new admission ran";
  EXPECT_FALSE(gesehen(*viewer_, zustand_getrennt)) << verbindungszustaende(*viewer_);
  EXPECT_FALSE(gesehen(*host_, zustand_getrennt)) << verbindungszustaende(*host_);
}

// Nobody but the admitted viewer restarts ICE. Another client of the relay that writes the viewer's
// number as the sender is known by the number the relay writes, and its offer is dropped: the
// session goes on untouched. Whoever holds the viewer's number once the viewer has gone cannot
// bring another certificate into the session: the host refuses the offer and answers nothing.
TEST_F(FremderNeustart, FremdesNeustartAngebotAendertNichts) {
  std::string fingerprint = "sha-256 ";
  for (int i = 0; i < 32; ++i) fingerprint += i == 0 ? "AB" : ":AB";
  const std::string sdp =
      "v=0\r\no=- 1 2 IN IP4 0.0.0.0\r\ns=-\r\nt=0 0\r\na=group:BUNDLE 0\r\n"
      "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\nc=IN IP4 0.0.0.0\r\na=mid:0\r\n"
      "a=ice-ufrag:fremd\r\na=ice-pwd:fremdfremdfremdfremdfremd\r\na=fingerprint:" +
      fingerprint + "\r\na=setup:active\r\na=sctp-port:5000\r\n";
  const auto angebot =
      quandel::signal::als_wert(quandel::signal::RTCSessionDescription{quandel::signal::RTCSdpType::Offer, sdp});
  using quandel::signal::Signal;

  test::im_namensraum(netz_->a(), [&] {
    test::Client fremder(v_->url());
    test::anmelden(fremder, "777888999");
    fremder.senden(Signal{Signal::Offer{host_id, "444555666", angebot}});
  });
  EXPECT_TRUE(zwischenablage_kommt_an(anzeige_viewer_, anzeige_host_, "Unberührt\n", 3s));
  EXPECT_EQ(zaehlen(*host_, "ICE-NEUSTART"), 0u);
  EXPECT_FALSE(gesehen(*host_, zustand_unterbrochen)) << verbindungszustaende(*host_);

  // The viewer goes; somebody else registers its number at once and offers a restart.
  ASSERT_EQ(::kill(viewer_->pid(), SIGKILL), 0);
  test::im_namensraum(netz_->a(), [&] {
    test::Client fremder(v_->url());
    ASSERT_TRUE(testsupport::warte_bis(
        [&] {
          fremder.senden(Signal{Signal::Register{"444555666"}});
          fremder.senden(Signal{Signal::Ice{"444555666", "444555666", basis::json::Value()}});
          return std::holds_alternative<Signal::Ice>(fremder.lesen_signal().wert);
        },
        5s, 100ms));
    fremder.senden(Signal{Signal::Offer{host_id, "444555666", angebot}});
    EXPECT_TRUE(host_->warte_auf("ICE-NEUSTART abgelehnt grund=fingerprint", 3s)) << verbindungszustaende(*host_);
    // Whatever the host sent the number comes before the client's own message: no answer among it.
    fremder.senden(Signal{Signal::Ice{"444555666", "444555666", basis::json::Value("ende")}});
    for (;;) {
      const auto s = fremder.lesen_signal();
      EXPECT_FALSE(std::holds_alternative<Signal::Answer>(s.wert)) << "the host answered";
      const auto* i = std::get_if<Signal::Ice>(&s.wert);
      if (i && i->payload.as_string() && *i->payload.as_string() == "ende") break;
    }
  });
  EXPECT_EQ(zaehlen(*host_, "ICE-NEUSTART beantwortet"), 0u);
}

// coturn stops under a relay-only session and comes back after pause (a restart; a crash and
// the service manager's restart): the new server knows none of the old allocations, so what both
// sides send through them is dropped and the path goes quiet. Both sides say "interrupted"; the
// viewer's restarts gather new allocations once the server answers again, and the picture
// follows the host's screen again and text copied on the viewer reaches the host, with no end on
// either side.
void NurRelay::ueberlebt_turn_neustart(std::chrono::milliseconds pause) {
  for (auto* seite : {viewer_.get(), host_.get()}) {
    const auto weg = erste_zeile(*seite, "WEG-FRUEH ");
    ASSERT_TRUE(weg) << verbindungszustaende(*seite);
    ASSERT_NE(weg->find("lokal=relay remote=relay "), std::string::npos) << *weg;
  }
  turn_->stop();
  const auto halt = Uhr::now();
  host_schirm_->rechteck(0, 0, 1920, 1080, 0xd07020);
  std::this_thread::sleep_for(pause);
  ASSERT_TRUE(turn_->restart()) << "coturn did not come back";
  EXPECT_TRUE(viewer_->warte_auf(zustand_unterbrochen, 5s)) << "the path did not cross coturn\n"
                                                            << verbindungszustaende(*viewer_);
  EXPECT_TRUE(host_->warte_auf(zustand_unterbrochen, 5s)) << verbindungszustaende(*host_);
  EXPECT_TRUE(bild_zeigt(0xd07020, 25s)) << "the picture did not come back\n"
                                         << verbindungszustaende(*viewer_) << "----\n"
                                         << verbindungszustaende(*host_);
  const auto zurueck = std::chrono::duration_cast<std::chrono::milliseconds>(Uhr::now() - halt);
  EXPECT_TRUE(viewer_->warte_auf("ICE-NEUSTART angenommen", 2s)) << verbindungszustaende(*viewer_);
  EXPECT_TRUE(zwischenablage_kommt_an(anzeige_viewer_, anzeige_host_, "Nach dem TURN-Neustart — Graz\n", 5s));
  EXPECT_FALSE(gesehen(*viewer_, zustand_getrennt)) << verbindungszustaende(*viewer_);
  EXPECT_FALSE(gesehen(*host_, zustand_getrennt)) << verbindungszustaende(*host_);
  std::printf("TURN-NEUSTART pause_ms=%lld bild_zurueck_ms=%lld\n", static_cast<long long>(pause.count()),
              static_cast<long long>(zurueck.count()));
}

TEST_F(NurRelay, TurnNeustartBringtDieSitzungUeberNeueAllokationenZurueck) { ueberlebt_turn_neustart(0ms); }

TEST_F(NurRelay, TurnAchtSekundenWegBringtDieSitzungDanachZurueck) { ueberlebt_turn_neustart(8s); }

// coturn stops for good: both sides end within 35 s, saying the connection broke off.
TEST_F(NurRelay, OhneTurnEndenBeideSeitenMitAbgebrochen) {
  turn_->stop();
  const auto halt = Uhr::now();
  EXPECT_TRUE(viewer_->warte_auf(zustand_unterbrochen, 5s)) << verbindungszustaende(*viewer_);
  for (auto* seite : {viewer_.get(), host_.get()}) {
    const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(halt + 35s - Uhr::now());
    EXPECT_TRUE(seite->warte_auf(abgebrochen, rest)) << verbindungszustaende(*seite);
    EXPECT_TRUE(seite->warte_auf(zustand_getrennt, 1s)) << verbindungszustaende(*seite);
  }
}
