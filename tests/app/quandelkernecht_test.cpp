/*
 * Tests the bridge between the core's C interface and the Qt side in two halves. The first feeds
 * raw records to the conversion and compares the resulting events, without a session. The second
 * opens sessions against a loopback port that refuses connections, so errors and the end of a
 * session come about without a server. Events reach their target on the main thread and only while
 * its event loop runs, which is why these tests pump the loop before they look at what has
 * arrived.
 */
#include "kern/quandelkernecht.hpp"

#include "qt_anwendung.hpp"
#include "qt_ausgabe.hpp"

#include <quandel.h>

#include <QThread>

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace telvarin::kern;
using namespace std::chrono_literals;

namespace {

// Fields a case does not need default to zero and null, so a row names just what matters to it.
QuandelEreignis roh(std::int32_t art, std::int32_t a = 0, std::int32_t b = 0, std::uint64_t c = 0, std::uint64_t d = 0,
                    const char* t1 = nullptr, const char* t2 = nullptr) {
  return QuandelEreignis{art, a, b, c, d, t1, t2};
}

// Several rows lie just beyond a value that converts in the next test: state 9 is known and 10 is
// not, likewise clipboard direction 1 and 2, and file phase 4 and 5. An unknown kind or number
// gives no event instead of a guessed one.
TEST(QuandelKernEchtUmwandlung, FehlgeformteSaetzeGebenKeinEreignis) {
  for (const QuandelEreignis& r :
       {roh(12), roh(0), roh(QUANDEL_EV_ZUSTAND, 10), roh(QUANDEL_EV_ZUSTAND, -1), roh(QUANDEL_EV_ZWISCHENABLAGE, 2),
        roh(QUANDEL_EV_DATEI, 5), roh(QUANDEL_EV_FREIGABE_FEHLT, 2)}) {
    EXPECT_FALSE(QuandelKernEcht::umwandeln(r).has_value()) << r.art << " " << r.a;
  }
}

TEST(QuandelKernEchtUmwandlung, SaetzeWerdenEreignisse) {
  using K = Kernereignis;
  // The raw record for this refusal carries 5 and 6 as sizes, but only the reason is taken over;
  // the sizes keep their defaults.
  Dateiereignis abgelehnt;
  abgelehnt.phase = Dateiphase::abgelehnt;
  abgelehnt.grund = QStringLiteral("kein_platz");
  // The raw record also holds a 7, yet a beginning takes over only the name and the total of 10.
  Dateiereignis beginnt;
  beginnt.name = QStringLiteral("a.bin");
  beginnt.gesamt = 10;
  // The raw text a.bin (1a2b3c4d) is split into the name and the value in brackets; the second
  // text, a-2.bin, fills a field of its own.
  Dateiereignis empfangen{Dateiphase::empfangen,     QStringLiteral("a.bin"),    10, 10,
                          QStringLiteral("a-2.bin"), QStringLiteral("1a2b3c4d"), {}, 0};
  Dateiereignis gesendet{Dateiphase::gesendet, QStringLiteral("a.bin"), 10, 10, {}, {}, {}, 0};
  // When a refusal has two texts, the first is the reason and the second the file name.
  Dateiereignis gescheitert{
      Dateiphase::abgelehnt, QStringLiteral("a.bin"), 0, 0, {}, {}, QStringLiteral("pruefsumme"), 0};
  // Null texts become empty strings. State 9 turns into Unterbrochen instead of a Zustand, a
  // clipboard size of -5 becomes 0 and its empty reason no reason, while a geometry of -1 passes
  // through unchanged.
  const std::vector<std::pair<QuandelEreignis, Kernereignis>> faelle{
      {roh(QUANDEL_EV_ZUSTAND, 5), K{K::Zustand{Sitzungszustand::bildLaeuft}}},
      {roh(QUANDEL_EV_ZUSTAND, 9), K{K::Unterbrochen{}}},
      {roh(QUANDEL_EV_EINMALCODE, 0, 0, 0, 0, nullptr), K{K::Einmalcode{QString()}}},
      {roh(QUANDEL_EV_SICHERHEIT, 1, 1, 0, 0, "123456", "AA:BB"),
       K{K::Sicherheit{{QStringLiteral("123456"), QStringLiteral("AA:BB"), Wiedererkennung::geaendert}}}},
      {roh(QUANDEL_EV_SICHERHEIT, 1, 0, 0, 0, "1", "F"),
       K{K::Sicherheit{{QStringLiteral("1"), QStringLiteral("F"), Wiedererkennung::bekannt}}}},
      {roh(QUANDEL_EV_GEOMETRIE, 1920, -1), K{K::Geometrie{1920, -1}}},
      {roh(QUANDEL_EV_WEG, 1, 0, 0, 0, "relay"), K{K::Weg{QStringLiteral("relay"), true}}},
      {roh(QUANDEL_EV_ZWISCHENABLAGE, 1, -5, 0, 0, ""),
       K{K::Zwischenablage{Zwischenablagerichtung::gesetzt, 0, std::nullopt}}},
      {roh(QUANDEL_EV_ZWISCHENABLAGE, 0, 7, 0, 0, "zu_gross"),
       K{K::Zwischenablage{Zwischenablagerichtung::gesendet, 7, QStringLiteral("zu_gross")}}},
      {roh(QUANDEL_EV_DATEI, 4, 0, 5, 6, "kein_platz"), K{K::Datei{abgelehnt}}},
      {roh(QUANDEL_EV_DATEI, 4, 0, 0, 0, "pruefsumme", "a.bin"), K{K::Datei{gescheitert}}},
      {roh(QUANDEL_EV_DATEI, 0, 0, 7, 10, "a.bin"), K{K::Datei{beginnt}}},
      {roh(QUANDEL_EV_DATEI, 2, 0, 10, 10, "a.bin (1a2b3c4d)", "a-2.bin"), K{K::Datei{empfangen}}},
      {roh(QUANDEL_EV_DATEI, 3, -3, 10, 10, "a.bin"), K{K::Datei{gesendet}}},
      {roh(QUANDEL_EV_FREIGABE_FEHLT, 0, 0, 0, 0, "h"),
       K{K::FreigabeFehlt{Freigabeart::bildschirmaufnahme, QStringLiteral("h")}}},
      {roh(QUANDEL_EV_FEHLER, 0, 0, 0, 0, "sitzung", nullptr), K{K::Fehler{QStringLiteral("sitzung"), QString()}}},
      {roh(QUANDEL_EV_FEHLER, 1, 0, 604'800, 0, "id_belegt", "x"),
       K{K::Fehler{QStringLiteral("id_belegt"), QStringLiteral("x"), 604'800}}},
      {roh(QUANDEL_EV_ZEILE, 0, 0, 0, 0, "ZUSTAND x"), K{K::Zeile{QStringLiteral("ZUSTAND x")}}},
      {roh(QUANDEL_EV_KLINGEL, 0, 0, 0, 0, "123", "code"),
       K{K::Klingel{QStringLiteral("123"), QStringLiteral("code")}}},
  };
  for (const auto& [r, erwartet] : faelle) {
    SCOPED_TRACE(r.art);
    const auto e = QuandelKernEcht::umwandeln(r);
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(*e, erwartet);
  }
}

// A loopback port that refuses connections: bound, never listening, closed again.
int geschlossenerPort() {
  const int s = ::socket(AF_INET, SOCK_STREAM, 0);
  // The port is left at zero, so the system picks a free one, and getsockname reads back which.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t l = sizeof a;
  ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &l);
  ::close(s);
  return ntohs(a.sin_port);
}

class BrueckeTest : public ::testing::Test {
 protected:
  // The application object comes first, because events are delivered through its main thread's
  // loop. The core is started once for the whole suite.
  static void SetUpTestSuite() {
    qtAnwendung();
    QuandelKernEcht::kernStarten();
  }
  // The thread is noted at the moment of delivery, since the event itself does not tell it
  // afterwards.
  struct Empfang {
    Kernereignis ereignis;
    bool hauptfaden;
  };
  std::vector<Empfang> empfangen;
  // The target writes into the fixture, which outlives the core object: that one is a local
  // variable of the test.
  Kernanbindung::Ereignisziel ziel() {
    return [this](const Kernereignis& e) {
      empfangen.push_back({e, QThread::currentThread() == QCoreApplication::instance()->thread()});
    };
  }
  // A host that waits for rings at a signalling address where nobody listens.
  Sitzungskonfiguration unerreichbar() const {
    Sitzungskonfiguration k;
    k.eigeneId = QStringLiteral("111222333");
    k.signalingUrl = QStringLiteral("ws://127.0.0.1:%1/ws").arg(geschlossenerPort());
    k.rolle = Sitzungsrolle::host;
    k.geheimnis = QStringLiteral("passwort1");
    k.protokollAn = true;
    k.wartetAufKlingeln = true;
    return k;
  }
  bool hat(const auto& pruefung) const {
    return std::any_of(empfangen.begin(), empfangen.end(), [&](const Empfang& e) { return pruefung(e.ereignis); });
  }
  static bool istGetrennt(const Kernereignis& e) {
    const auto* z = std::get_if<Kernereignis::Zustand>(&e.fall);
    return z && z->zustand == Sitzungszustand::getrennt;
  }
  static bool istFehler(const Kernereignis& e) { return std::holds_alternative<Kernereignis::Fehler>(e.fall); }
};

TEST_F(BrueckeTest, UnerreichbareVermittlungMeldetFehlerUndEndeAufDemHauptfaden) {
  QuandelKernEcht kern;
  kern.verbinden(unerreichbar(), ziel());
  EXPECT_TRUE(empfangen.empty());  // nothing is delivered inside the call
  // The order of error and end is left open here, so the loop runs until both are in.
  ASSERT_TRUE(laufenBis([&] { return hat(istGetrennt) && hat(istFehler); }, 20s))
      << "events received: " << empfangen.size();
  for (const auto& e : empfangen) EXPECT_TRUE(e.hauptfaden);
  kern.trennen();
  laufenFuer(200ms);
  // The 200 ms before this let events already on their way arrive; from here on the count must not
  // change.
  const auto anzahl = empfangen.size();
  laufenFuer(1s);
  EXPECT_EQ(empfangen.size(), anzahl);
  EXPECT_FALSE(kern.hatSitzung());
  kern.trennen();  // idle: no call into the core
}

TEST_F(BrueckeTest, TrennenHinterlaesstKeinSpaeteresEreignis) {
  QuandelKernEcht kern;
  kern.verbinden(unerreichbar(), ziel());
  kern.trennen();
  QCoreApplication::processEvents();  // what was raised before trennen returned
  const auto anzahl = empfangen.size();
  laufenFuer(1500ms);
  EXPECT_EQ(empfangen.size(), anzahl);
  for (const auto& e : empfangen) EXPECT_TRUE(e.hauptfaden);
  EXPECT_FALSE(kern.dateiSenden(QUrl::fromLocalFile(QStringLiteral("/etc/hostname"))));
}

TEST_F(BrueckeTest, ZweitesVerbindenBeendetDieErsteSitzungInIhrEigenesZiel) {
  QuandelKernEcht kern;
  // Separate targets make a mix-up visible: the first session's end belongs in erste, the second
  // session's in empfangen.
  std::vector<Kernereignis> erste;
  kern.verbinden(unerreichbar(), [&erste](const Kernereignis& e) { erste.push_back(e); });
  kern.verbinden(unerreichbar(), ziel());
  laufenFuer(300ms);
  // quandel_trennen reported the first session's end through its own context.
  EXPECT_TRUE(std::any_of(erste.begin(), erste.end(), istGetrennt));
  const auto ersteAnzahl = erste.size();
  ASSERT_TRUE(laufenBis([&] { return hat(istGetrennt); }, 30s));
  kern.trennen();
  laufenFuer(300ms);
  EXPECT_EQ(erste.size(), ersteAnzahl);  // nothing of the second session reached the first target
}

TEST_F(BrueckeTest, EineAbgelehnteEinstellungHinterlaesstKeineSitzung) {
  QuandelKernEcht kern;
  Sitzungskonfiguration k = unerreichbar();
  k.eigeneId.clear();  // required by the core
  kern.verbinden(k, ziel());
  // The refusal leaves no session behind as soon as verbinden returns, while the error is awaited
  // through the loop.
  EXPECT_FALSE(kern.hatSitzung());
  ASSERT_TRUE(laufenBis([&] { return hat(istFehler); }, 5s));
  // Without a session these two calls must simply return, and sending a file reports false.
  kern.zwischenablageSetzen(true);
  kern.eingabe(Eingabe::zeiger(Eingabeart::bewegung, 0.5, 0.5));
  EXPECT_FALSE(kern.dateiSenden(QUrl::fromLocalFile(QStringLiteral("/etc/hostname"))));
}

// A ringing viewer whose configuration the core refuses learns the reason and that nothing runs,
// in that order, so that its window shows the reason.
TEST_F(BrueckeTest, EineAbgelehnteViewerEinstellungEndetMitDemGrund) {
  QuandelKernEcht kern;
  Sitzungskonfiguration k = unerreichbar();
  k.rolle = Sitzungsrolle::viewer;
  k.wartetAufKlingeln = false;
  k.klingelt = true;
  k.zielId = QStringLiteral("444555666");
  k.geheimnis = QStringLiteral("   ");  // no secret after normalisation
  kern.verbinden(k, ziel());
  EXPECT_FALSE(kern.hatSitzung());
  // The wait is only for getrennt. The error must then already be in the list, and with getrennt
  // as the last entry this proves the order: reason first, end after it.
  ASSERT_TRUE(laufenBis([&] { return hat(istGetrennt); }, 5s));
  const auto fehler =
      std::find_if(empfangen.begin(), empfangen.end(), [](const Empfang& e) { return istFehler(e.ereignis); });
  ASSERT_NE(fehler, empfangen.end());
  EXPECT_EQ(std::get<Kernereignis::Fehler>(fehler->ereignis.fall).grund, QStringLiteral("zugang_unvollstaendig"));
  EXPECT_TRUE(istGetrennt(empfangen.back().ereignis));
}

}  // namespace
