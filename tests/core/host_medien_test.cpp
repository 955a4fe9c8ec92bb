// The host's media control: the bitrate rules and the per-second measurement, the start path
// with an injected clock, the RTCP feedback counts, the send geometry, the input preparation with
// stand-in desktop services, the end lines, and the capture-and-encode thread on generated
// pictures (a keyframe request gives a keyframe, the thread ends when nobody takes frames), and the
// encoder a waiting host makes ahead.
#include "media_probe/host/aufnahme_kodierung.hpp"
#include "media_probe/host/bitrate_regler.hpp"
#include "media_probe/host/encoder_vorrat.hpp"
#include "media_probe/daten_lauf.hpp"
#include "media_probe/host/host_zweig.hpp"
#include "media_probe/host/rtcp_rueckmeldung.hpp"
#include "quandel/input.hpp"

#include "media/annexb.hpp"
#include "rtc/peer_pair.hpp"
#include "sck.h"
#include "warten.hpp"
#include "xvfb.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <regex>
#include <thread>

using namespace quandel;
using namespace quandel::media_probe;
using namespace std::chrono_literals;
namespace asio = boost::asio;
using Uhr = std::chrono::steady_clock;

namespace {

template <class T>
T lauf(asio::awaitable<T> a) {
  asio::io_context io;
  std::optional<T> r;
  // Tasks the awaited one started (an RTCP reader, say) may still wait: done is done.
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        r.emplace(co_await std::move(a));
        io.stop();
      },
      asio::detached);
  io.run();
  return std::move(*r);
}

// A clock that only moves when someone sleeps: waits of a minute take no time.
struct Falschuhr {
  Uhr::time_point jetzt{};
};
asio::awaitable<void> falsch_schlafen(std::shared_ptr<Falschuhr> uhr, Uhr::time_point bis) {
  uhr->jetzt = std::max(uhr->jetzt, bis);
  co_return;
}
Zeitgeber falscher_takt(const std::shared_ptr<Falschuhr>& uhr) {
  return Zeitgeber{[uhr] { return uhr->jetzt; }, [uhr](Uhr::time_point bis) { return falsch_schlafen(uhr, bis); }};
}

struct Senke : ereignis::NurStdout {
  std::mutex sperre;
  std::vector<std::string> zeilen;
  std::vector<std::pair<std::int32_t, std::string>> freigaben;
  std::vector<std::pair<std::int32_t, std::int32_t>> geometrien;
  void zeile(std::string_view z) override {
    std::lock_guard lock(sperre);
    zeilen.emplace_back(z);
  }
  void freigabe_fehlt(std::int32_t art, std::string_view hinweis) override { freigaben.emplace_back(art, hinweis); }
  void geometrie(std::int32_t b, std::int32_t h) override { geometrien.emplace_back(b, h); }
  bool hat(std::string_view teil) {
    std::lock_guard lock(sperre);
    for (const auto& z : zeilen)
      if (z.find(teil) != std::string::npos) return true;
    return false;
  }
};

}  // namespace

TEST(BitrateRegler, StartwertUndGrenzen) {
  struct Fall {
    std::optional<std::uint32_t> vorgabe;
    bool relay;
    Startwert start;
    ReglerGrenzen grenzen;
  };
  const Fall faelle[] = {
      {std::nullopt, false, {8000, "automatisch-direkt"}, {2500, 8000}},
      {std::nullopt, true, {2500, "automatisch-relay"}, {2500, 8000}},
      {0u, false, {1, "flag"}, {1, 8000}},
      {1000u, true, {1000, "flag"}, {1000, 8000}},
      {12000u, false, {12000, "flag"}, {2500, 12000}},
  };
  for (const auto& f : faelle) {
    const auto s = startwert_fuer_weg(f.vorgabe, f.relay);
    EXPECT_EQ(s, f.start);
    EXPECT_EQ(ReglerGrenzen::zum_start(s.kbps), f.grenzen) << s.kbps;
  }
}

TEST(BitrateRegler, SchritteUeberSekunden) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  struct Fall {
    const char* name;
    std::uint32_t start;
    ReglerGrenzen grenzen;
    std::vector<double> verluste;
    std::vector<std::uint32_t> erwartet;
  };
  const Fall faelle[] = {
      // A cut of a quarter, then two seconds held whatever the loss, down to the floor.
      {"kuerzen",
       8000,
       {2500, 8000},
       {3, 9, 9, 3, 0, 0, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3},
       {6000, 6000, 6000, 4500, 4500, 4500, 3375, 3375, 3375, 2531, 2531, 2531, 2500, 2500, 2500, 2500}},
      {"drei_ruhige", 2500, {2500, 8000}, {0.4, 0.4, 0.4, 0.4}, {2500, 2500, 3000, 3000}},
      {"mittel_setzt_zurueck",
       2500,
       {2500, 8000},
       {0.4, 0.4, 1.0, 0.4, 0.4, 0.4},
       {2500, 2500, 2500, 2500, 2500, 3000}},
      {"grenzen_inklusive",
       2500,
       {2500, 8000},
       {0.4, 0.5, 0.4, 0.4, 2.0, 0.4, 0.4, 0.4},
       {2500, 2500, 2500, 2500, 2500, 2500, 2500, 3000}},
      {"nan_setzt_zurueck", 2500, {2500, 8000}, {0, 0, nan, 0, 0, 0}, {2500, 2500, 2500, 2500, 2500, 3000}},
      {"decke", 7800, {2500, 8000}, {0, 0, 0, 0, 0, 0}, {7800, 7800, 8000, 8000, 8000, 8000}},
      {"addition_saettigt",
       std::numeric_limits<std::uint32_t>::max() - 100,
       {2500, std::numeric_limits<std::uint32_t>::max()},
       {0, 0, 0},
       {std::numeric_limits<std::uint32_t>::max() - 100, std::numeric_limits<std::uint32_t>::max() - 100,
        std::numeric_limits<std::uint32_t>::max()}},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    ReglerZustand z;
    std::uint32_t kbps = f.start;
    std::vector<std::uint32_t> ist;
    // Without transport-wide feedback the loss alone decides.
    for (double v : f.verluste)
      ist.push_back(kbps = naechste_bitrate(kbps, z, f.grenzen, Netzbefund{Lage::unbekannt, v}));
    EXPECT_EQ(ist, f.erwartet);
  }
}

// One step from a given state: what the delay says decides what the loss may do.
TEST(BitrateRegler, SchrittNachLageUndVerlust) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  struct Fall {
    const char* name;
    std::uint32_t kbps;
    ReglerZustand vorher;
    Netzbefund befund;
    std::uint32_t erwartet;
    ReglerZustand nachher;
  };
  const ReglerGrenzen grenzen{2500, 8000};
  const Fall faelle[] = {
      {"ueberlast_auf_85_prozent_des_empfangenen", 8000, {0, 2}, {Lage::ueberlast, 0.0, 5000}, 4250, {2, 0}},
      {"ueberlast_nie_ueber_den_sollwert", 6000, {}, {Lage::ueberlast, 0.0, 9000}, 5100, {2, 0}},
      {"ueberlast_ohne_empfangsrate", 6000, {}, {Lage::ueberlast, 1.0, 0}, 5100, {2, 0}},
      {"ueberlast_bis_zum_boden", 6000, {}, {Lage::ueberlast, 0.0, 1000}, 2500, {2, 0}},
      {"halten_geht_vor", 6000, {1, 0}, {Lage::ueberlast, 50.0, 1000}, 6000, {0, 0}},
      {"zufallsverlust_bei_flacher_verzoegerung", 6000, {0, 2}, {Lage::normal, 3.0, 6000}, 6000, {0, 0}},
      {"knapp_unter_schwerem_verlust", 6000, {}, {Lage::normal, 9.9, 6000}, 6000, {0, 0}},
      {"schwerer_verlust_kuerzt_auch_flach", 6000, {}, {Lage::normal, 10.0, 6000}, 4500, {2, 0}},
      {"flach_wenig_verlust_zaehlt_ruhig", 6000, {}, {Lage::normal, 1.0, 6000}, 6000, {0, 1}},
      {"flach_dritter_ruhiger_schritt", 6000, {0, 2}, {Lage::normal, 1.9, 6000}, 6500, {0, 0}},
      {"unterlast_haelt", 6000, {0, 2}, {Lage::unterlast, 0.0, 6000}, 6000, {0, 0}},
      {"flach_nan", 6000, {0, 2}, {Lage::normal, nan, 6000}, 6000, {0, 0}},
      {"unbekannt_kuerzt_ab_2_prozent", 6000, {}, {Lage::unbekannt, 3.0, 0}, 4500, {2, 0}},
      {"unbekannt_1_prozent_ist_nicht_ruhig", 6000, {0, 2}, {Lage::unbekannt, 1.0, 0}, 6000, {0, 0}},
      {"unbekannt_dritter_ruhiger_schritt", 6000, {0, 2}, {Lage::unbekannt, 0.4, 0}, 6500, {0, 0}},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    ReglerZustand z = f.vorher;
    EXPECT_EQ(naechste_bitrate(f.kbps, z, grenzen, f.befund), f.erwartet);
    EXPECT_EQ(z, f.nachher);
  }
}

TEST(BitrateRegler, MessungJeSekunde) {
  using rtc::DelayUsage;
  struct Tick {
    Rohwerte roh;
    std::uint64_t d_pakete, d_rr;
    double verlust, rr_prozent;
    std::uint64_t ist_kbps, enc_kbps;
    double fb_verlust;
    Netzbefund befund;
  };
  const std::vector<Tick> ticks{
      // No transport-wide feedback: the NACKs give the loss, the delay is unknown.
      {{100, 125'000, 2, 1, 100'000, 0, {}}, 100, 1, 2.0, 0.0, 1000, 800, 0.0, {Lage::unbekannt, 2.0, 0}},
      // Nothing new went out: no loss whatever the NACKs say.
      {{100, 125'000, 7, 1, 100'000, 64, {}}, 0, 0, 0.0, 25.0, 0, 0, 0.0, {Lage::unbekannt, 0.0, 0}},
      // Feedback came: its loss (4 of 200, above the NACKs' 1 %) and what it says arrived count.
      {{300, 250'000, 9, 3, 100'999, 255, {5, 0, 200, 4, 250'000, DelayUsage::normal, 0.01}},
       200,
       2,
       1.0,
       255.0 * 100 / 256,
       1000,
       7,
       2.0,
       {Lage::normal, 2.0, 2000}},
      // Counters that went backwards count as no change; no new feedback, no delay known.
      {{250, 200'000, 9, 3, 90'000, 0, {5, 0, 200, 4, 250'000, DelayUsage::normal, 0.01}},
       0,
       0,
       0.0,
       0.0,
       0,
       0,
       0.0,
       {Lage::unbekannt, 0.0, 0}},
      // An overuse within the tick counts, though the last feedback said normal again; the NACKs'
      // loss counts where the feedback saw none.
      {{260, 201'000, 10, 3, 91'000, 0, {9, 1, 300, 4, 375'000, DelayUsage::normal, 0.0}},
       10,
       0,
       10.0,
       0.0,
       8,
       8,
       0.0,
       {Lage::ueberlast, 10.0, 1000}},
      {{260, 201'000, 10, 3, 91'000, 0, {10, 1, 300, 4, 375'000, DelayUsage::underuse, -0.1}},
       0,
       0,
       0.0,
       0.0,
       0,
       0,
       0.0,
       {Lage::unterlast, 0.0, 0}},
  };
  Messer m;
  for (std::size_t i = 0; i < ticks.size(); ++i) {
    SCOPED_TRACE(i);
    const auto& t = ticks[i];
    const auto ist = m.messen(t.roh);
    EXPECT_EQ(ist.d_pakete, t.d_pakete);
    EXPECT_EQ(ist.d_rr, t.d_rr);
    EXPECT_DOUBLE_EQ(ist.verlust_nack_prozent, t.verlust);
    EXPECT_DOUBLE_EQ(ist.rr_prozent, t.rr_prozent);
    EXPECT_EQ(ist.ist_kbps, t.ist_kbps);
    EXPECT_EQ(ist.enc_kbps, t.enc_kbps);
    EXPECT_DOUBLE_EQ(ist.verlust_fb_prozent, t.fb_verlust);
    EXPECT_EQ(ist.befund.lage, t.befund.lage);
    EXPECT_DOUBLE_EQ(ist.befund.verlust_prozent, t.befund.verlust_prozent);
    EXPECT_EQ(ist.befund.empfangen_kbps, t.befund.empfangen_kbps);
  }
}

TEST(BitrateRegler, StartwegMitEingesetzterUhr) {
  auto weg = [](std::string l, std::string r) {
    peer::Verbindungsweg w;
    w.lokal = std::move(l);
    w.remote = std::move(r);
    return w;
  };
  struct Fall {
    const char* name;
    int antwort_ab;  // attempt that answers; -1 never
    peer::Verbindungsweg antwort;
    std::string erwartet_weg;
    bool relayed;
    int versuche;
    std::chrono::milliseconds dauer;
  };
  const Fall faelle[] = {
      {"sofort", 0, weg("host", "host"), "host/host", false, 1, 0ms},
      {"host_zu_relay", 2, weg("host", "relay"), "host/relay", true, 3, 100ms},
      {"srflx", 1, weg("srflx", "srflx"), "srflx/srflx", false, 2, 50ms},
      {"nie", -1, {}, "unbekannt", false, 11, 500ms},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    auto uhr = std::make_shared<Falschuhr>();
    const auto beginn = uhr->jetzt;
    int versuche = 0;
    const auto ergebnis = lauf(startweg_ermitteln(
        [&]() -> Ergebnis<peer::Verbindungsweg> {
          if (f.antwort_ab >= 0 && versuche++ >= f.antwort_ab) return f.antwort;
          if (f.antwort_ab < 0) ++versuche;
          return Fehler{"kein nominiertes Kandidatenpaar", {}};
        },
        falscher_takt(uhr)));
    EXPECT_EQ(ergebnis.weg, f.erwartet_weg);
    EXPECT_EQ(ergebnis.relayed, f.relayed);
    EXPECT_EQ(versuche, f.versuche);
    EXPECT_EQ(uhr->jetzt - beginn, f.dauer);
    // The direct start value when no path is known.
    EXPECT_EQ(startwert_fuer_weg(std::nullopt, ergebnis.relayed).kbps, f.relayed ? 2500u : 8000u);
  }
  EXPECT_EQ(bitrate_start_zeile(Startweg{}, {8000, "automatisch-direkt"}, true),
            "BITRATE-START weg=unbekannt startwert_kbps=8000 quelle=automatisch-direkt regler=an");
}

TEST(RtcpRueckmeldung, ZaehltJedeArt) {
  namespace r = rtc::rtcp;
  HostZaehler z;
  // NACK: bitmasks of 3 and 0 set bits name 5 sequence numbers.
  rueckmeldung_zaehlen("h", {r::Nack{1, 2, {{100, 0b10101}, {200, 0}}}}, z);
  EXPECT_EQ(z.nack_pakete.load(), 1u);
  EXPECT_EQ(z.nack_seq.load(), 5u);
  EXPECT_FALSE(z.keyframe.steht());

  rueckmeldung_zaehlen("h", {r::ReceiverReport{1, {r::ReportBlock{2, 10}, r::ReportBlock{3, 70}}}}, z);
  EXPECT_EQ(z.rr_empfangen.load(), 1u);
  EXPECT_EQ(z.rr_fraction_lost.load(), 70u);
  // A report without reception reports stores 0: the value is the last report's, not a sum.
  rueckmeldung_zaehlen("h", {r::ReceiverReport{1, {}}}, z);
  EXPECT_EQ(z.rr_empfangen.load(), 2u);
  EXPECT_EQ(z.rr_fraction_lost.load(), 0u);

  // PLI and FIR in one compound packet: two requests, one flag for the encoder to take.
  rueckmeldung_zaehlen("h", {r::SenderReport{}, r::Pli{1, 2}, r::Fir{1, {r::FirEntry{2, 1}}}}, z);
  EXPECT_EQ(z.pli_empfangen.load(), 2u);
  EXPECT_TRUE(z.keyframe.nehmen());
  EXPECT_EQ(z.rr_empfangen.load(), 2u);
  EXPECT_EQ(z.nack_pakete.load(), 1u);
}

// Reports once a second are the path standing; the first after a silence of 2.5 s or more is its
// return (the first report of all is not).
TEST(RtcpRueckmeldung, BerichtNachStilleIstRueckkehr) {
  const auto t0 = std::chrono::steady_clock::time_point{} + 100s;
  RueckkehrWaechter w;
  struct Fall {
    std::chrono::milliseconds nach;
    bool rueckkehr;
  };
  for (const auto& f : {Fall{0ms, false}, Fall{1000ms, false}, Fall{2200ms, false}, Fall{3200ms, false},
                        Fall{5700ms, true}, Fall{6700ms, false}, Fall{16700ms, true}}) {
    SCOPED_TRACE(f.nach.count());
    EXPECT_EQ(w.bericht(t0 + f.nach), f.rueckkehr);
  }
}

// The encoder counts each frame as a thirtieth of a second: fed faster, it is given less, so that
// the stream keeps its target; a small wobble of the feed does not reconfigure it.
TEST(Encoderrate, FolgtDerZufuhrUndBleibtImZiel) {
  struct Fall {
    std::uint32_t ziel;
    std::size_t bilder;
    std::uint32_t erwartet;
  };
  for (const auto& f : {Fall{8000, 0, 8000}, Fall{8000, 10, 8000}, Fall{8000, 30, 8000}, Fall{8000, 45, 5333},
                        Fall{8000, 60, 4000}, Fall{8000, 90, 4000}, Fall{1, 60, 1}}) {
    SCOPED_TRACE(testing::Message() << f.ziel << " kbit/s, " << f.bilder << " Bilder");
    EXPECT_EQ(encoderrate_kbps(f.ziel, f.bilder), f.erwartet);
  }
  EXPECT_TRUE(encoderrate_neu_stellen(4000, 4000, true)) << "a new target is always set";
  EXPECT_FALSE(encoderrate_neu_stellen(4000, 4400, false));
  EXPECT_TRUE(encoderrate_neu_stellen(4000, 4401, false));
  EXPECT_TRUE(encoderrate_neu_stellen(4000, 3599, false));
}

TEST(SendeGeometrie, BildInnerhalbDesRahmens) {
  struct Fall {
    bool screen;
    std::uint32_t w, h;
    SendeGeometrie erwartet;
  };
  const Fall faelle[] = {
      {true, 1920, 1080, {"1920x1080", {1920, 1080}}}, {true, 3840, 2160, {"3840x2160", {1920, 1080}}},
      {true, 2940, 1912, {"2940x1912", {1660, 1080}}}, {true, 1023, 767, {"1023x767", {1022, 766}}},
      {true, 1080, 1920, {"1080x1920", {608, 1080}}},  {true, 0, 0, {"unbekannt", {1920, 1080}}},
      {true, 1920, 0, {"unbekannt", {1920, 1080}}},    {false, 2940, 1912, {"synthetisch", {1920, 1080}}},
  };
  for (const auto& f : faelle) EXPECT_EQ(sendegeometrie_fuer(f.screen, f.w, f.h), f.erwartet) << f.w << "x" << f.h;
  EXPECT_EQ(sendegeometrie_zeile({"2940x1912", {1660, 1080}}),
            "SENDE-GEOMETRIE quelle_px=2940x1912 rahmen=1920x1080 bild=1660x1080");
  EXPECT_EQ(aufnahme_fehlertext(3),
            "X11-Aufnahme: der Abgriff über gemeinsamen Speicher (MIT-SHM) ließ sich nicht einrichten.");
  EXPECT_EQ(aufnahme_fehlertext(-1), "X11-Aufnahme: unbekannter Fehler.");
  EXPECT_EQ(aufnahme_fehlertext(1).rfind("X11-Aufnahme: kein X-Server erreichbar", 0), 0u);
}

TEST(HostEndzeilen, RegelungPliUndVerlust) {
  EXPECT_EQ(regelung_zeile(true, 8000, {}), "BITRATE-REGELUNG regler=an start_kbps=8000 schritte=[] min=8000 max=8000");
  EXPECT_EQ(regelung_zeile(false, 8000, {{1, 8000, 0.0}, {2, 6000, 3.456}, {3, 6500, 0.0}}),
            "BITRATE-REGELUNG regler=aus start_kbps=8000 schritte=[(1,8000,0.00),(2,6000,3.46),(3,6500,0.00)] min=6000 "
            "max=8000");
  EXPECT_EQ(liste({}), "[]");
  EXPECT_EQ(liste({0, 30, 47}), "[0, 30, 47]");
  EXPECT_EQ(verlustprobe_zeile(50, 0, 0),
            "VERLUSTPROBE-ERGEBNIS soll_promille=50 rtp_gesehen=0 rtp_verworfen=0 ist_prozent=0.00");
  EXPECT_EQ(verlustprobe_zeile(50, 2000, 99),
            "VERLUSTPROBE-ERGEBNIS soll_promille=50 rtp_gesehen=2000 rtp_verworfen=99 ist_prozent=4.95");
}

TEST(DatenLauf, ZwischenablageUndSendelimit) {
  using zugang::Zugang;
  using zugang::ZugangArt;
  struct Fall {
    std::uint8_t modus;
    bool host;
    std::optional<Zugang> angebot;
    ZugangArt zugelassen;
    ZwischenablageStart erwartet;
  };
  // The automatic mode follows the kind the admission proved, on both sides alike: a host that
  // offers both kinds runs unattended with a caller it admitted by the fixed password.
  const std::vector<Fall> faelle{
      {0, false, std::nullopt, ZugangArt::Fest, {false, 0}},
      {1, false, std::nullopt, ZugangArt::Code, {true, 0}},
      {2, false, std::nullopt, ZugangArt::Fest, {true, 1}},
      {2, false, std::nullopt, ZugangArt::Code, {false, 2}},
      {7, false, std::nullopt, ZugangArt::Unbenannt, {false, 2}},
      {2, true, Zugang::Unbeaufsichtigt, ZugangArt::Fest, {true, 1}},
      {2, true, Zugang::Begleitet, ZugangArt::Code, {false, 2}},
      {2, true, Zugang::Beides, ZugangArt::Fest, {true, 1}},
      {2, true, Zugang::Beides, ZugangArt::Code, {false, 2}},
      {2, true, Zugang::Beides, ZugangArt::Unbenannt, {false, 2}},
      {1, true, Zugang::Begleitet, ZugangArt::Code, {true, 0}},
  };
  for (const auto& f : faelle) {
    MediaProbeConfig c;
    c.zwischenablage = f.modus;
    c.sender = f.host;
    c.angebot = f.angebot;
    if (!f.host) c.geheimnis = zugang::ClientZugang{f.zugelassen, {}};
    EXPECT_EQ(zwischenablage_start(c, f.zugelassen), f.erwartet) << int(f.modus) << " host=" << f.host;
  }
  EXPECT_EQ(sendelimit_wirksam(true, 2'097'152), std::optional<std::uint64_t>(2'097'152));
  EXPECT_EQ(sendelimit_wirksam(true, 0), std::nullopt);
  EXPECT_EQ(sendelimit_wirksam(true, std::nullopt), std::nullopt);
  EXPECT_EQ(sendelimit_wirksam(false, 100), std::nullopt);
}

namespace {

// Stand-in desktop: a display, a permission granted at some moment of the injected clock, a tap
// and a layout.
struct Desktop {
  input::macos::Rechteck bounds{0, 0, 1440, 900};
  input::macos::Pixelmass pixel{2880, 1800, 1440, 900};
  std::optional<Uhr::duration> erlaubt_ab = Uhr::duration::zero();  // none: never
  int tap_code = 0;
  int tasten = 60;
  bool nachfrage_hilft = true;  // false: a Wayland desktop without remote input
  int nachgefragt = 0;

  EingabeDienste dienste(const std::shared_ptr<Falschuhr>& uhr) {
    const auto beginn = uhr->jetzt;
    return EingabeDienste{[this] { return bounds; },
                          [this] { return pixel; },
                          [this, uhr, beginn] { return erlaubt_ab && uhr->jetzt - beginn >= *erlaubt_ab; },
                          [this] {
                            ++nachgefragt;
                            return false;
                          },
                          [] { return std::string("Hinweis: Eingabe nicht erlaubt"); },
                          [this]() -> input::macos::Ergebnis<> {
                            if (tap_code != 0) return input::macos::Code{tap_code};
                            return {};
                          },
                          [this] { return tasten; },
                          [this] { return nachfrage_hilft; }};
  }
};

}  // namespace

TEST(Eingabevorbereitung, GeometrieFreigabeTapUndLayout) {
  struct Fall {
    const char* name;
    Desktop desktop;
    bool anstossen;
    std::optional<std::string> fehler;  // none: succeeds
    std::vector<std::string> zeilen;
    Uhr::duration dauer;
    int freigabe_ereignisse;
  };
  Desktop widerspruch;
  widerspruch.pixel = {2880, 1800, 1280, 800};
  Desktop spaet;
  spaet.erlaubt_ab = 10s;
  Desktop nie;
  nie.erlaubt_ab.reset();
  Desktop ohne_tap;
  ohne_tap.tap_code = -1;
  ohne_tap.tasten = 0;
  Desktop nur_ansicht = nie;
  nur_ansicht.nachfrage_hilft = false;
  // A Wayland desktop that takes remote input: through its compositor, no X11 tap (whose failure
  // the host's window would show as input not taken).
  Desktop wayland;
  wayland.nachfrage_hilft = false;
  wayland.tap_code = -1;
  // GNOME at display scale 2 (and at a fractional one): input counts the picture's pixels, the mode
  // the desktop's points.
  Desktop gnome_skala2 = wayland;
  gnome_skala2.bounds = {0, 0, 2560, 1440};
  gnome_skala2.pixel = {2560, 1440, 1280, 720};
  Desktop gnome_skala15 = wayland;
  gnome_skala15.bounds = {0, 0, 2560, 1440};
  gnome_skala15.pixel = {2560, 1440, 1712, 963};
  const Fall faelle[] = {
      {"alles_da",
       Desktop{},
       false,
       std::nullopt,
       {"HOST-DISPLAY punkte=1440x900 modus_punkte=1440x900 pixel=2880x1800 faktor=2.00 quellen_einig=ja",
        "HOST-EVENT-TAP aktiv=ja", "HOST-TASTATURLAYOUT tasten=60"},
       0s,
       0},
      {"widerspruch",
       widerspruch,
       false,
       "[h] Display-Geometrie widersprüchlich: Grenzen 1440x900 Punkte, Modus 1280x800 Punkte — die Umrechnung "
       "normalisiert -> Punkte wäre nicht belegbar",
       {"HOST-DISPLAY punkte=1440x900 modus_punkte=1280x800 pixel=2880x1800 faktor=2.25 quellen_einig=NEIN"},
       0s,
       0},
      // Granted ten seconds after the event: noticed at the next 500 ms poll.
      {"freigabe_spaeter",
       spaet,
       true,
       std::nullopt,
       {"BEDIENUNGSHILFEN-FEHLT\nHinweis: Eingabe nicht erlaubt", "HOST-EVENT-TAP aktiv=ja"},
       10s,
       1},
      {"freigabe_nie",
       nie,
       false,
       "[h] Hinweis: Eingabe nicht erlaubt",
       {"BEDIENUNGSHILFEN-FEHLT\nHinweis: Eingabe nicht erlaubt"},
       60s,
       1},
      {"ohne_tap_und_layout",
       ohne_tap,
       false,
       std::nullopt,
       {"HOST-EVENT-TAP aktiv=NEIN code=-1", "HOST-TASTATURLAYOUT tasten=0"},
       0s,
       0},
      // Nobody can allow it: at once, without the permission sheet, the session only shows.
      {"nur_ansicht", nur_ansicht, true, std::nullopt, {std::string(input::channel::kNurAnsichtHost)}, 0s, 0},
      {"wayland",
       wayland,
       false,
       std::nullopt,
       {"HOST-EVENT-TAP aktiv=nein grund=wayland", "HOST-TASTATURLAYOUT tasten=60"},
       0s,
       0},
      {"gnome_skala_2",
       gnome_skala2,
       false,
       std::nullopt,
       {"HOST-DISPLAY punkte=2560x1440 modus_punkte=1280x720 pixel=2560x1440 faktor=2.00 quellen_einig=ja"},
       0s,
       0},
      {"gnome_skala_1_5",
       gnome_skala15,
       false,
       std::nullopt,
       {"HOST-DISPLAY punkte=2560x1440 modus_punkte=1712x963 pixel=2560x1440 faktor=1.50 quellen_einig=ja"},
       0s,
       0},
  };
  for (auto f : faelle) {
    SCOPED_TRACE(f.name);
    auto uhr = std::make_shared<Falschuhr>();
    auto senke = std::make_shared<Senke>();
    const auto beginn = uhr->jetzt;
    const auto r = lauf(ensure_input_ready("h", f.anstossen, senke, f.desktop.dienste(uhr), falscher_takt(uhr)));
    if (f.fehler) {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().meldung, *f.fehler);
    } else {
      ASSERT_TRUE(r) << r.error().meldung;
      // Without the permission the session only shows: no rectangle for input.
      ASSERT_EQ(r->has_value(), f.desktop.nachfrage_hilft || f.desktop.erlaubt_ab.has_value());
      if (*r) {
        EXPECT_DOUBLE_EQ((*r)->w, f.desktop.bounds.w);
      }
    }
    for (const auto& z : f.zeilen) EXPECT_TRUE(senke->hat(z)) << z;
    EXPECT_EQ(uhr->jetzt - beginn, f.dauer);
    EXPECT_EQ(senke->freigaben.size(), static_cast<std::size_t>(f.freigabe_ereignisse));
    if (!senke->freigaben.empty()) {
      EXPECT_EQ(senke->freigaben[0].first, 1);
    }
    EXPECT_EQ(f.desktop.nachgefragt, f.anstossen && f.freigabe_ereignisse > 0 ? 1 : 0);
  }
}

namespace {

// Frames of the capture-and-encode thread, taken on a runtime of the test's own.
struct Empfangen {
  std::vector<Einzelbild> bilder;
  std::size_t angefordert_bei = 0;
};

AufnahmeParameter synthetisch(std::shared_ptr<HostZaehler> z, BildSchlange::Sender s, std::uint64_t budget) {
  return AufnahmeParameter{.aufnahme = std::nullopt,
                           .senke = ereignis::nur_stdout(),
                           .zaehler = std::move(z),
                           .ausgang = std::move(s),
                           .bild_budget = budget,
                           .breite = 320,
                           .hoehe = 240,
                           .start_kbps = 1000,
                           .quelle = FrameSource::Synthetic};
}

}  // namespace

TEST(AufnahmeThread, KeyframeAufAnforderungUndEndeMitDemBudget) {
  auto z = std::make_shared<HostZaehler>();
  z->soll_kbps = 1000;
  auto [sender, empfaenger] = BildSchlange::neu();
  auto faden = aufnahme_thread_starten(synthetisch(z, std::move(sender), 45));
  Empfangen e;
  asio::io_context io;
  asio::co_spawn(
      io,
      [&, eingang = std::move(empfaenger)]() mutable -> asio::awaitable<void> {
        while (auto bild = co_await eingang.empfangen()) {
          e.bilder.push_back(std::move(*bild));
          if (e.bilder.size() == 8) {
            // Two requests within one frame period: one keyframe.
            z->keyframe.anfordern();
            z->keyframe.anfordern();
            e.angefordert_bei = e.bilder.size();
            z->soll_kbps = 600;  // a bitrate step on the way changes nothing else
          }
        }
      },
      asio::detached);
  io.run();  // ends when the thread has used its budget and the queue closed

  ASSERT_EQ(e.bilder.size(), 45u);
  EXPECT_EQ(z->frames_out.load(), 45u);
  EXPECT_EQ(z->frames_in.load(), 45u);
  const auto keyframes = z->keyframes_bei.kopie();
  ASSERT_GE(keyframes.size(), 2u) << ::testing::PrintToString(keyframes);
  EXPECT_EQ(keyframes[0], 0u);
  // The request is taken at the next frame the thread starts after it (frame 8, or 9 when the
  // thread had already begun frame 8); the second request in the same period adds none.
  EXPECT_GE(keyframes[1], e.angefordert_bei);
  EXPECT_LE(keyframes[1], e.angefordert_bei + 2);
  if (keyframes.size() > 2) {
    EXPECT_GT(keyframes[2], keyframes[1] + 10);
  }
  EXPECT_EQ(z->keyframe_quellen.kopie(), keyframes);
  for (std::size_t i = 0; i < e.bilder.size(); ++i) {
    const bool key = std::find(keyframes.begin(), keyframes.end(), i) != keyframes.end();
    EXPECT_EQ(e.bilder[i].keyframe, key) << i;
    EXPECT_EQ(media::annexb::is_keyframe(e.bilder[i].daten), key) << i;
  }
  EXPECT_FALSE(z->keyframe.steht());
}

// With a release the thread encodes the first key frame at once and holds it: nothing reaches the
// queue before the release; after it the held frame goes out first (made again only when the start
// rate changed on the way, as a key frame's size is held to the rate), it answers a key-frame
// request that came meanwhile, and the budget counts from it.
TEST(AufnahmeThread, HaeltDasErsteKeyframeBisZurFreigabe) {
  struct Fall {
    std::uint32_t rate_bei_freigabe;
    std::uint64_t kodiert;
  };
  for (const auto& f : {Fall{1000, 5}, Fall{600, 6}}) {
    SCOPED_TRACE(f.rate_bei_freigabe);
    auto z = std::make_shared<HostZaehler>();
    z->soll_kbps = 1000;
    auto [sender, empfaenger] = BildSchlange::neu();
    auto beobachter = sender;
    auto p = synthetisch(z, std::move(sender), 5);
    const auto freigabe = std::make_shared<Sendefreigabe>();
    p.freigabe = freigabe;
    auto faden = aufnahme_thread_starten(std::move(p));
    ASSERT_TRUE(testsupport::warte_bis([&] { return z->frames_out.load() >= 1; }, 10s, 5ms));
    z->keyframe.anfordern();
    // Time for a thread that would not hold the frame to hand it over.
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(beobachter.wartend(), 0u);
    EXPECT_EQ(z->frames_in.load(), 1u);

    z->soll_kbps = f.rate_bei_freigabe;
    freigabe->geben();
    { auto weg = std::move(beobachter); }
    std::vector<Einzelbild> bilder;
    asio::io_context io;
    asio::co_spawn(
        io,
        [&, eingang = std::move(empfaenger)]() mutable -> asio::awaitable<void> {
          while (auto bild = co_await eingang.empfangen()) bilder.push_back(std::move(*bild));
        },
        asio::detached);
    io.run();
    ASSERT_EQ(bilder.size(), 5u);
    EXPECT_TRUE(bilder[0].keyframe);
    EXPECT_TRUE(media::annexb::has_parameter_sets(bilder[0].daten));
    EXPECT_EQ(z->keyframes_bei.kopie(), std::vector<std::uint64_t>{0});
    EXPECT_EQ(z->frames_in.load(), f.kodiert);
  }
}

TEST(AufnahmeThread, EndetWennNiemandBilderNimmt) {
  auto z = std::make_shared<HostZaehler>();
  auto [sender, empfaenger] = BildSchlange::neu();
  auto faden = aufnahme_thread_starten(synthetisch(z, std::move(sender), std::numeric_limits<std::uint64_t>::max()));
  {
    auto weg = std::move(empfaenger);  // the receiver goes at once
  }
  // At its first hand-over the thread notices and ends by itself (the join waits for that, as the
  // thread's destructor would): no more frames are started.
  faden.join();
  EXPECT_LE(z->frames_in.load(), 2u);
}

// On a still screen the thread sleeps until something happens (the wait for a changed picture
// lasts until the screen's time is up, here 10 s): a key-frame request is answered at once, and
// the receiver's leaving ends the thread. "At once" is judged generously.
TEST(AufnahmeThread, StillerBildschirmWirdGewecktVonKeyframeUndAbgang) {
  REQUIRE_XVFB();
  auto aufnahme = aufnahme_starten(640, 360, 60);
  ASSERT_TRUE(aufnahme) << aufnahme.error();
  auto z = std::make_shared<HostZaehler>();
  z->soll_kbps = 1000;
  auto [sender, empfaenger] = BildSchlange::neu();
  auto p = synthetisch(z, std::move(sender), 300);  // 10 s at 30 frames a second
  p.aufnahme = std::move(*aufnahme);
  p.quelle = FrameSource::Screen;
  p.breite = 640;
  p.hoehe = 360;
  std::optional<BildSchlange::Empfaenger> eingang(std::move(empfaenger));  // the frames stay queued
  std::atomic<bool> fertig{false};
  std::jthread faden([&] {
    aufnahme_laufen(std::move(p));
    fertig = true;
  });

  // The first picture and its repeats; then the screen stays still and nothing more is encoded.
  std::uint64_t vorher = 0;
  const auto ruhig = testsupport::warte_bis(
      [&] {
        vorher = z->frames_in.load();
        std::this_thread::sleep_for(400ms);
        return vorher >= 1 && z->frames_in.load() == vorher;
      },
      15s, 0ms);
  ASSERT_TRUE(ruhig) << "frames encoded: " << z->frames_in.load();

  const auto keyframes = z->keyframes_bei.kopie().size();
  z->keyframe.anfordern();
  EXPECT_TRUE(testsupport::warte_bis([&] { return z->keyframes_bei.kopie().size() > keyframes; }, 2s, 5ms))
      << "no key frame for the request";
  EXPECT_FALSE(z->keyframe.steht());

  eingang.reset();
  EXPECT_TRUE(testsupport::warte_bis([&] { return fertig.load(); }, 2s, 5ms)) << "the receiver's leaving went unseen";
}

TEST(Aufnahme, EchterBildschirmUnterXvfb) {
  REQUIRE_XVFB();
  auto senke = std::make_shared<Senke>();
  const auto g = sendegeometrie("h", true, *senke);
  EXPECT_EQ(g, (media::Groesse{1920, 1080}));
  EXPECT_TRUE(senke->hat("SENDE-GEOMETRIE quelle_px=1920x1080 rahmen=1920x1080 bild=1920x1080"));
  EXPECT_EQ(senke->geometrien, (std::vector<std::pair<std::int32_t, std::int32_t>>{{1920, 1080}}));

  auto aufnahme = aufnahme_starten(640, 360, 30);
  ASSERT_TRUE(aufnahme) << aufnahme.error();
  const auto beleg = testsupport::warte_bis([&] { return quellbild_beleg(*aufnahme); }, 2s, 10ms);
  ASSERT_TRUE(beleg);
  EXPECT_EQ(beleg->rfind("SENDE-QUELLBILD bild=640x360 schwarzrand_px=links", 0), 0u) << *beleg;
  auto encoder = media::Encoder::neu(640, 360, 30, 1000);
  ASSERT_TRUE(encoder);
  const auto geholt = holen_und_codieren(&*aufnahme, *encoder, 0);
  ASSERT_TRUE(geholt.bild);
  EXPECT_TRUE(geholt.bild->keyframe);
  EXPECT_TRUE(media::annexb::has_parameter_sets(geholt.bild->daten));
  EXPECT_GT(geholt.encode_ns, 0u);
}

// The encoder a waiting host makes before the ring: for the screen's send size, taken once, and it
// still gives the key frame the session asks for; a send size it was not made for gets none, so
// that the session makes its own.
TEST(EncoderVorrat, FuerDieSendegroesseDesBildschirms) {
  REQUIRE_XVFB();
  MediaProbeConfig config;
  config.quelle = FrameSource::Screen;
  const auto vorrat = EncoderVorrat::anlegen(config);
  auto encoder = vorrat->nehmen({1920, 1080});
  ASSERT_TRUE(encoder);
  encoder->request_keyframe();
  const auto einheit = encoder->encode(0);
  ASSERT_TRUE(einheit);
  EXPECT_TRUE(einheit->key);
  EXPECT_TRUE(media::annexb::has_parameter_sets(einheit->daten));
  EXPECT_FALSE(vorrat->nehmen({1920, 1080})) << "once";
  EXPECT_FALSE(EncoderVorrat::anlegen(config)->nehmen({1280, 720}));
}

namespace {

// The System V shared-memory segments mapped into this process (the X11 capture's are such).
int sysv_segmente() {
  std::ifstream karte("/proc/self/maps");
  int n = 0;
  for (std::string zeile; std::getline(karte, zeile);) n += zeile.find("/SYSV") != std::string::npos ? 1 : 0;
  return n;
}

}  // namespace

// A wait that ends without a session (nobody rang, or the caller was refused) frees what it
// prepared for the X11 capture: its shared memory leaves the process, and with it the connection
// that had it attached.
TEST(EncoderVorrat, EinWartenOhneSitzungGibtDieAufnahmeFrei) {
  REQUIRE_XVFB();
  sck_reserve_free();
  ASSERT_EQ(sysv_segmente(), 0);
  MediaProbeConfig config;
  config.quelle = FrameSource::Screen;
  auto vorrat = EncoderVorrat::anlegen(config);
  ASSERT_TRUE(testsupport::warte_bis([] { return sysv_segmente() > 0; }, 20s)) << "nothing prepared";
  vorrat.reset();
  EXPECT_EQ(sysv_segmente(), 0);
}

namespace {

// Whether an RTP payload carries (part of) an IDR picture or the parameter sets in front of one.
bool traegt_keyframe(const std::vector<std::uint8_t>& nutzlast) {
  if (nutzlast.empty()) return false;
  const auto typ = nutzlast[0] & 0x1F;
  if (typ == media::annexb::kIdr || typ == media::annexb::kSps) return true;
  if (typ == rtc::h264::kFuA) return nutzlast.size() > 1 && (nutzlast[1] & 0x1F) == media::annexb::kIdr;
  if (typ == rtc::h264::kStapA) return nutzlast.size() > 3 && (nutzlast[3] & 0x1F) == media::annexb::kSps;
  return false;
}

}  // namespace

// Host and viewer connections with the session's interceptor chain in one process: the host's
// thread, sample loop and RTCP task send generated pictures; a picture-loss request of the viewer
// is counted and answered with a keyframe that reaches the viewer.
TEST(HostMedien, PliDesViewersErzwingtEinenKeyframe) {
  peer::Aufbau aufbau{{}, false, std::nullopt, "127.0.0.1:0"};
  auto host_pc = peer::bauen(aufbau);
  auto viewer_pc = peer::bauen(aufbau);
  ASSERT_TRUE(host_pc && viewer_pc);
  auto track = (*host_pc)->add_track(rtc::LocalTrackInit{"quandel-stream", "quandel-video", "quandel-video-label"});
  ASSERT_TRUE(track);
  ASSERT_TRUE((*viewer_pc)->add_receive_transceiver());
  struct Empfang {
    std::mutex sperre;
    std::size_t pakete = 0;
    std::size_t keyframe_pakete = 0;
    bool pli_gesendet = false;
    std::size_t keyframe_pakete_nach_pli = 0;
    std::shared_ptr<rtc::RemoteTrack> track;
  };
  auto empfang = std::make_shared<Empfang>();
  (*viewer_pc)->on_track([empfang](std::shared_ptr<rtc::RemoteTrack> t) {
    {
      std::lock_guard lock(empfang->sperre);
      empfang->track = t;
    }
    // Weak: the track keeps its handler, and the record keeps the track until the end.
    t->on_packet([schwach = std::weak_ptr<Empfang>(empfang)](const rtc::RtpPacketInfo& p) {
      const auto lebt = schwach.lock();
      if (!lebt) return;
      std::lock_guard lock(lebt->sperre);
      ++lebt->pakete;
      if (!traegt_keyframe(p.payload)) return;
      ++lebt->keyframe_pakete;
      if (lebt->pli_gesendet) ++lebt->keyframe_pakete_nach_pli;
    });
  });
  rtc::test::PeerPair paar(*host_pc, *viewer_pc);
  paar.negotiate();
  ASSERT_TRUE(paar.both_connected());

  auto z = std::make_shared<HostZaehler>();
  z->soll_kbps = 1000;
  auto [sender, empfaenger] = BildSchlange::neu();
  auto parameter = synthetisch(z, std::move(sender), std::numeric_limits<std::uint64_t>::max());
  // The thread takes this encoder as it is: with no periodic keyframes, only the first one comes
  // by itself.
  parameter.encoder = encoder_machen({320, 240}, 1000);
  ASSERT_TRUE(parameter.encoder);
  parameter.encoder->set_keyframe_interval(1'000'000);
  std::jthread faden;  // joined last, after the runtime has let go of the receiver
  asio::io_context io;
  auto arbeit = asio::make_work_guard(io);
  rtcp_aufgabe_starten(io.get_executor(), "h", *track, z);
  asio::co_spawn(io, sample_schleife(std::move(empfaenger), **track, *z), asio::detached);
  std::thread dienst([&] { io.run(); });
  faden = aufnahme_thread_starten(std::move(parameter));

  const auto warte = [&](auto bedingung) {
    return testsupport::warte_bis(
        [&] {
          std::lock_guard lock(empfang->sperre);
          return bedingung();
        },
        5s, 10ms);
  };
  EXPECT_TRUE(warte([&] { return empfang->pakete >= 20 && empfang->keyframe_pakete > 0; }));
  {
    std::lock_guard lock(empfang->sperre);
    empfang->pli_gesendet = true;
  }
  ASSERT_TRUE((*viewer_pc)->write_rtcp({rtc::rtcp::Pli{0, (*track)->ssrc()}}));
  EXPECT_TRUE(warte([&] { return empfang->keyframe_pakete_nach_pli > 0; }));
  EXPECT_EQ(z->pli_empfangen.load(), 1u);
  const auto keyframes = z->keyframes_bei.kopie();
  ASSERT_EQ(keyframes.size(), 2u) << ::testing::PrintToString(keyframes);
  EXPECT_EQ(keyframes[0], 0u);
  EXPECT_GT(keyframes[1], 0u);
  EXPECT_GT(z->frames_gesendet->load(), keyframes[1]);
  EXPECT_GT(z->enc_bytes.load(), 0u);
  // The viewer's receiver reports reach the RTCP task as well.
  EXPECT_TRUE(warte([&] { return z->rr_empfangen.load() > 0; }));

  // No RTCP callback after close; then the runtime, whose end lets the thread go.
  (*host_pc)->close();
  (*viewer_pc)->close();
  {
    std::lock_guard lock(empfang->sperre);
    empfang->track.reset();  // the track holds on to its connection
  }
  arbeit.reset();
  io.stop();
  dienst.join();
}

// The host branch after admission on generated pictures, with a fifth of the outgoing RTP
// dropped by the loss probe: it sends until the frame budget is used up, the loss (heavy enough to
// cut even while the delay stays flat) makes the regulator cut the bitrate, and the end lines
// report all of it.
TEST(HostMedien, ZweigSendetBisZumBudgetUndSchreibtEndzeilen) {
  peer::Aufbau host_aufbau{{}, false, std::nullopt, "127.0.0.1:0"};
  host_aufbau.verlust_promille = 200;
  auto host_pc = peer::bauen(host_aufbau);
  auto viewer_pc = peer::bauen(peer::Aufbau{{}, false, std::nullopt, "127.0.0.1:0"});
  ASSERT_TRUE(host_pc && viewer_pc);
  auto track = (*host_pc)->add_track(rtc::LocalTrackInit{"quandel-stream", "quandel-video", "quandel-video-label"});
  ASSERT_TRUE(track);
  ASSERT_TRUE((*viewer_pc)->add_receive_transceiver());
  rtc::test::PeerPair paar(*host_pc, *viewer_pc);
  paar.negotiate();
  ASSERT_TRUE(paar.both_connected());

  auto senke = std::make_shared<Senke>();
  MediaProbeConfig c;
  c.eigene_id = "h";
  c.quelle = FrameSource::Synthetic;
  c.bild_budget = 150;
  c.daten = false;
  c.verlust_promille = host_aufbau.verlust_promille;
  c.ereignisse = senke;
  const auto r = lauf(host_zweig(
      c, HostZweig{*host_pc, senke, HostVorbereitung{*track, {}}, host_aufbau.verlust, nullptr, nullptr, {}}));
  ASSERT_TRUE(r) << r.error().meldung;

  std::map<std::string, std::string> zeilen;  // by tag
  for (const auto& z : senke->zeilen) zeilen[z.substr(0, z.find(' '))] = z;
  EXPECT_EQ(zeilen["SENDE-GEOMETRIE"], "SENDE-GEOMETRIE quelle_px=synthetisch rahmen=1920x1080 bild=1920x1080");
  EXPECT_EQ(senke->geometrien, (std::vector<std::pair<std::int32_t, std::int32_t>>{{1920, 1080}}));
  EXPECT_EQ(zeilen["SENDEWEG"], "SENDEWEG gewuenscht=auto");
  EXPECT_EQ(zeilen["BITRATE-START"],
            "BITRATE-START weg=host/host startwert_kbps=8000 quelle=automatisch-direkt regler=an");
  EXPECT_EQ(zeilen["PLI-BELEG"], "PLI-BELEG pli_empfangen=0 keyframes_bei=[0]");
  EXPECT_EQ(zeilen["KEYFRAME-QUELLEN"], "KEYFRAME-QUELLEN quellen=[0]");

  // Four seconds of history or more, one step a second: a slow build or a busy machine takes longer
  // for the budget (15 steps under the sanitizers at load). The loss made the regulator cut from 8000
  // at least once.
  std::smatch m;
  const auto& regelung = zeilen["BITRATE-REGELUNG"];
  ASSERT_TRUE(std::regex_match(
      regelung, m,
      std::regex(
          R"(BITRATE-REGELUNG regler=an start_kbps=8000 schritte=\[\(1,8000,\d+\.\d\d\)(,\(\d+,\d+,\d+\.\d\d\)){3,}\] min=(\d+) max=8000)")))
      << regelung;
  EXPECT_LE(std::stoul(m[2]), 6000u) << regelung;

  const auto& nack = zeilen["NACK-BELEG"];
  ASSERT_TRUE(std::regex_match(
      nack, m,
      std::regex(
          R"(NACK-BELEG nack_pakete_empfangen=([1-9]\d*) angeforderte_sequenznummern=([1-9]\d*) rtp_pakete_gesendet=([1-9]\d*) rtp_bytes_gesendet=[1-9]\d*)")))
      << nack;
  const auto& probe = zeilen["VERLUSTPROBE-ERGEBNIS"];
  ASSERT_TRUE(std::regex_match(
      probe, m,
      std::regex(
          R"(VERLUSTPROBE-ERGEBNIS soll_promille=200 rtp_gesehen=([1-9]\d*) rtp_verworfen=([1-9]\d*) ist_prozent=(\d+\.\d\d))")))
      << probe;
  EXPECT_NEAR(std::stod(m[3]), 20.0, 5.0) << probe;
  (*host_pc)->close();
  (*viewer_pc)->close();
}
