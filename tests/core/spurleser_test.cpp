// The viewer's track reader: from RTP packets to access units on the queue, with losses given up
// as gaps that ask for a keyframe, and the start watchdog's timing. The clock is set by hand.
#include "media_probe/viewer/spurleser.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace quandel::media_probe;
using namespace std::chrono_literals;

namespace {

const Zeitpunkt spurbeginn = Zeitpunkt{} + 1h;

// One single-NAL packet; the NAL's second byte carries the sequence number so units can be told apart.
rtc::RtpPacketInfo paket(std::uint16_t seq, std::uint32_t ts, bool marker) {
  return {seq, ts, marker, 102, {0x41, static_cast<std::uint8_t>(seq), 0xAA}};
}

struct Leser {
  std::vector<Zeitpunkt> plis;
  bool pli_geht = true;
  RxStatsPtr rx = std::make_shared<GeteilteRxStats>();
  std::pair<AuSchlange::Sender, AuSchlange::Empfaenger> schlange = AuSchlange::neu();
  std::shared_ptr<std::atomic<std::uint64_t>> erste_au = std::make_shared<std::atomic<std::uint64_t>>(0);
  Zeitpunkt jetzt = spurbeginn;
  SpurLeser leser{SpurUmgebung{"viewer", quandel::ereignis::nur_stdout(), schlange.first, rx, erste_au,
                               [this] {
                                 if (pli_geht) plis.push_back(jetzt);
                                 return pli_geht ? PliVersuch::gesendet : PliVersuch::noch_nicht;
                               }},
                  spurbeginn};

  void rein(std::uint16_t seq, std::uint32_t ts, bool marker, std::chrono::microseconds bei) {
    jetzt = spurbeginn + bei;
    leser.paket(paket(seq, ts, marker), jetzt);
  }
  // The sequence numbers of the NALs in every unit queued so far, "10+11" per unit.
  std::vector<std::string> einheiten() {
    std::vector<std::string> aus;
    leser.ende(jetzt);
    schlange.first = AuSchlange::neu().first;  // the reader let its copy go; drop ours too
    while (auto au = schlange.second.nehmen()) {
      std::string s;
      for (std::size_t i = 0; i + 5 < au->size(); ++i)
        if ((*au)[i] == 0 && (*au)[i + 1] == 0 && (*au)[i + 2] == 0 && (*au)[i + 3] == 1)
          s += (s.empty() ? "" : "+") + std::to_string((*au)[i + 5]);
      aus.push_back(s);
    }
    return aus;
  }
};

}  // namespace

TEST(SpurLeser, EinheitenAusPaketen) {
  struct Fall {
    std::string name;
    std::vector<std::tuple<std::uint16_t, std::uint32_t, bool, std::chrono::microseconds>> pakete;
    std::vector<std::string> einheiten;
    std::uint64_t unvollstaendig, plis;
  };
  const std::vector<Fall> faelle{
      {"Marker schliesst", {{10, 900, false, 0us}, {11, 900, true, 1ms}, {12, 1800, true, 2ms}}, {"10+11", "12"}, 0, 0},
      {"neuer Zeitstempel schliesst ohne Marker",
       {{10, 900, false, 0us}, {11, 1800, false, 1ms}, {12, 1800, true, 2ms}},
       {"10", "11+12"},
       0,
       0},
      {"umgeordnet", {{10, 900, false, 0us}, {12, 1800, true, 1ms}, {11, 900, true, 2ms}}, {"10+11", "12"}, 0, 0},
      {"letzte Einheit ohne Marker geht nicht weiter", {{10, 900, true, 0us}, {11, 1800, false, 1ms}}, {"10"}, 0, 0},
      // 11 stays missing for 400 ms: the unit of 12 and 13 is given up and one PLI goes out.
      {"Luecke verwirft die Einheit",
       {{10, 900, true, 0us}, {12, 1800, false, 1ms}, {13, 1800, true, 401ms}, {14, 2700, true, 402ms}},
       {"10", "14"},
       1,
       1},
      // The unit open at the gap is cut, and so is the one after it: its first packets may be the lost ones.
      {"Luecke mitten in der Einheit",
       {{10, 900, false, 0us}, {12, 1800, true, 1ms}, {13, 2700, true, 400ms}},
       {"13"},
       2,
       1},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    Leser l;
    for (const auto& [seq, ts, m, bei] : f.pakete) l.rein(seq, ts, m, bei);
    EXPECT_EQ(l.einheiten(), f.einheiten);
    EXPECT_EQ(l.leser.unvollstaendige_aus(), f.unvollstaendig);
    EXPECT_EQ(l.plis.size(), f.plis);
    std::lock_guard lock(l.rx->sperre);
    EXPECT_EQ(l.rx->werte.assembled, f.einheiten.size());
    EXPECT_EQ(l.rx->werte.unvollstaendige_aus, f.unvollstaendig);
    EXPECT_EQ(l.rx->werte.verlust_plis, f.plis);
  }
}

TEST(SpurLeser, VerlustPliHoechstensAlle100ms) {
  Leser l;
  std::uint16_t seq = 0;
  std::uint32_t ts = 0;
  // A gap every 500 ms of packets, given up when the next packet comes 400 ms later; two gaps
  // 50 ms apart get one request.
  auto luecke_bei = [&](std::chrono::milliseconds t) {
    l.rein(seq, ts += 900, true, t);
    seq += 2;  // one lost
    l.rein(seq++, ts += 900, true, t + 1ms);
  };
  luecke_bei(0ms);
  l.rein(seq++, ts += 900, true, 400ms);  // gives up gap 1: PLI at 400 ms
  luecke_bei(410ms);
  l.rein(seq++, ts += 900, true, 450ms);  // gap 2 not yet due
  l.rein(seq++, ts += 900, true, 812ms);  // gives up gap 2 at 812 ms: PLI
  luecke_bei(820ms);
  l.rein(seq++, ts += 900, true, 1222ms);  // 410 ms after 812: PLI
  ASSERT_EQ(l.plis.size(), 3u);
  EXPECT_EQ(l.plis[0] - spurbeginn, 400ms);
  EXPECT_EQ(l.plis[1] - spurbeginn, 812ms);
  EXPECT_EQ(l.plis[2] - spurbeginn, 1222ms);
  EXPECT_EQ(l.leser.verlust_plis(), 3u);
}

TEST(SpurLeser, FehlgeschlagenesPliZaehltNicht) {
  Leser l;
  l.pli_geht = false;
  l.rein(1, 900, true, 0us);
  l.rein(3, 1800, true, 1ms);
  l.rein(4, 2700, true, 400ms);
  EXPECT_EQ(l.leser.verlust_plis(), 0u);
  EXPECT_EQ(l.leser.unvollstaendige_aus(), 1u);
}

TEST(SpurLeser, ErsteEinheitMarkeInMillisekunden) {
  struct Fall {
    std::chrono::microseconds bei;
    std::uint64_t ms;
  };
  for (const auto& f : std::vector<Fall>{{700us, 1}, {0us, 1}, {1500us, 1}, {250ms, 250}}) {
    Leser l;
    l.rein(7, 900, false, 0us);
    EXPECT_EQ(l.erste_au->load(), 0u);
    l.rein(8, 900, true, f.bei);
    EXPECT_EQ(l.erste_au->load(), f.ms) << f.bei.count();
  }
}

TEST(SpurLeser, LeereNutzlastUndKaputtePaketeWerdenUebergangen) {
  Leser l;
  l.leser.paket({5, 900, true, 102, {}}, spurbeginn);  // skipped: neither counted nor expected next
  l.rein(6, 900, true, 1ms);
  l.leser.paket({7, 1800, true, 102, {0x7C}}, spurbeginn + 2ms);  // FU-A without its header byte
  l.rein(8, 2700, true, 3ms);
  EXPECT_EQ(l.einheiten(), (std::vector<std::string>{"6", "8"}));
  EXPECT_EQ(l.leser.unvollstaendige_aus(), 1u);
}

TEST(SpurLeser, ZaehlerLandenInDerStatistik) {
  Leser l;
  l.rein(10, 900, true, 0us);
  l.rein(12, 1800, true, 1ms);
  l.rein(12, 1800, true, 2ms);   // duplicate
  l.rein(11, 1800, false, 3ms);  // late-coming, releases 11 and 12
  l.rein(11, 1800, false, 4ms);  // too late
  std::lock_guard lock(l.rx->sperre);
  EXPECT_EQ(l.rx->werte.nachgeliefert, 1u);
  EXPECT_EQ(l.rx->werte.verworfen, 2u);
}

TEST(StartWaechter, ErstNach200msDannAlle3sBisZurErstenEinheit) {
  StartWaechter w(spurbeginn);
  using S = StartWaechter::Schritt;
  struct Takt {
    std::chrono::milliseconds bei;
    std::uint64_t marke;
    S erwartet;
  };
  const std::vector<Takt> takte{
      {100ms, 0, S::warten},  {200ms, 0, S::senden},  {300ms, 0, S::warten},     {3100ms, 0, S::warten},
      {3200ms, 0, S::senden}, {3300ms, 0, S::warten}, {3400ms, 3350, S::fertig},
  };
  for (const auto& t : takte) {
    const auto s = w.pruefen(spurbeginn + t.bei, t.marke);
    EXPECT_EQ(s, t.erwartet) << t.bei.count();
    if (s == S::senden) w.gesendet(spurbeginn + t.bei);
  }
  EXPECT_EQ(w.n_plis(), 2u);
}

TEST(StartWaechter, SchicktAuchBeiFruehemBildMindestensEines) {
  StartWaechter w(spurbeginn);
  // The first unit came after 5 ms; the watchdog still sends its one request before it ends.
  EXPECT_EQ(w.pruefen(spurbeginn + 100ms, 5), StartWaechter::Schritt::warten);
  EXPECT_EQ(w.pruefen(spurbeginn + 200ms, 5), StartWaechter::Schritt::senden);
  w.gesendet(spurbeginn + 200ms);
  EXPECT_EQ(w.pruefen(spurbeginn + 300ms, 5), StartWaechter::Schritt::fertig);
  EXPECT_EQ(w.n_plis(), 1u);
}

namespace {

// Keeps the lines a component writes; drops every other event.
struct Zeilen : quandel::ereignis::NurStdout {
  std::vector<std::string> zeilen;
  void zeile(std::string_view z) override { zeilen.emplace_back(z); }
};

}  // namespace

// The watchdog's run with real timers: a request that cannot go out yet (the track is known before
// DTLS stands, which on a slow machine takes seconds) is tried again and not counted; a connection
// that is gone ends it without a report. It used to end silently at the first refused request, so
// that no keyframe was ever asked for on a connection slower than 200 ms.
TEST(StartWaechter, WartetAufDenSchluesselUndEndetMitDerVerbindung) {
  struct Fall {
    std::string name;
    std::vector<PliVersuch> antworten;  // the last one repeats
    std::size_t versuche;               // requests tried
    std::string zeile;                  // the report, "" for none
  };
  const std::vector<Fall> faelle{
      {"keyed after three ticks",
       {PliVersuch::noch_nicht, PliVersuch::noch_nicht, PliVersuch::noch_nicht, PliVersuch::gesendet},
       4,
       "PLI-STARTWAECHTER beendet nach n_plis=1 erste_au_nach_ms=5"},
      {"keyed at once", {PliVersuch::gesendet}, 1, "PLI-STARTWAECHTER beendet nach n_plis=1 erste_au_nach_ms=5"},
      {"connection gone", {PliVersuch::noch_nicht, PliVersuch::vorbei}, 2, ""},
  };
  for (const auto& f : faelle) {
    boost::asio::io_context io;
    auto senke = std::make_shared<Zeilen>();
    auto erste_au = std::make_shared<std::atomic<std::uint64_t>>(0);
    std::size_t versuche = 0;
    PliSenden pli = [&] {
      const auto a = f.antworten[std::min(versuche, f.antworten.size() - 1)];
      ++versuche;
      if (a == PliVersuch::gesendet) erste_au->store(5);  // the keyframe answers the request
      return a;
    };
    boost::asio::co_spawn(io, startwaechter("viewer", senke, std::chrono::steady_clock::now(), pli, erste_au),
                          boost::asio::detached);
    io.run_for(3s);
    EXPECT_TRUE(io.stopped()) << f.name << ": the watchdog still runs";
    EXPECT_EQ(versuche, f.versuche) << f.name;
    EXPECT_EQ(senke->zeilen, f.zeile.empty() ? std::vector<std::string>{} : std::vector<std::string>{f.zeile})
        << f.name;
  }
}
