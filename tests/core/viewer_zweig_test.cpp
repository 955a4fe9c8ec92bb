// The viewer's branch end to end in one process: a host peer connection sends real H.264 from the
// session's encoder, holding back every keyframe until the viewer asks for one; the viewer's
// connection is prepared as the run loop prepares it, decodes the picture behind a counting
// display, forwards its input over the host's "input" channel and writes its end lines once the
// host has gone.
#include "bildhash.hpp"
#include "ereignis_mitschrift.hpp"
#include "media/encoder.hpp"
#include "media_probe/viewer/viewer_zweig.hpp"
#include "peer/peer.hpp"
#include "quandel/postfach.hpp"
#include "zaehlanzeige.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "rtc/peer_pair.hpp"

using namespace quandel;
using namespace quandel::media_probe;
using namespace std::chrono_literals;
using testempfang::ZaehlAnzeige;
using testsupport::Ereignismitschrift;
using Uhr = std::chrono::steady_clock;

namespace {

// Two session peer connections on 127.0.0.1; the host has its video track and, when asked, its
// "input" channel; the viewer is prepared for receiving.
struct Aufbau {
  boost::asio::io_context io;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> arbeit = boost::asio::make_work_guard(io);
  std::vector<std::thread> dienste;
  boost::asio::strand<boost::asio::io_context::executor_type> ex = boost::asio::make_strand(io);

  std::shared_ptr<Ereignismitschrift> senke = std::make_shared<Ereignismitschrift>();
  std::shared_ptr<ZaehlAnzeige> anzeige = std::make_shared<ZaehlAnzeige>();
  RxStatsPtr rx = std::make_shared<GeteilteRxStats>();
  std::shared_ptr<rtc::LocalTrack> spur;
  std::unique_ptr<ViewerVorbau> vorbau;
  std::unique_ptr<rtc::test::PeerPair> paar;

  // The run loop's ended notification, as the test's own flag and wakeup.
  struct Ende {
    std::atomic<bool> beendet{false};
    Rundruf rundruf;
    std::function<bool()> schon;
  };
  std::shared_ptr<Ende> ende = std::make_shared<Ende>();

  std::mutex sperre;
  std::vector<Uhr::time_point> plis;

  // vorrat: what the viewer prepared before it rang; eigene: the display instead of a new one.
  explicit Aufbau(bool mit_eingabekanal, std::shared_ptr<ViewerVorrat> vorrat = nullptr,
                  std::shared_ptr<ZaehlAnzeige> eigene = nullptr) {
    if (eigene) anzeige = std::move(eigene);
    for (int i = 0; i < 2; ++i) dienste.emplace_back([this] { io.run(); });
    peer::Aufbau a{{}, false, std::nullopt, "127.0.0.1:0"};
    auto host = peer::bauen(a).value();
    auto viewer = peer::bauen(a).value();
    spur = host->add_track({"quandel-stream", "quandel-video", "quandel-video-label"}).value();
    spur->on_rtcp([this](const rtc::RtcpMessage& m) {
      for (const auto& p : m.packets)
        if (std::holds_alternative<rtc::rtcp::Pli>(p)) {
          std::lock_guard lock(sperre);
          plis.push_back(Uhr::now());
        }
    });
    if (mit_eingabekanal) (void)host->create_data_channel("input").value();
    ende->schon = [e = ende.get(), this] { return e->beendet.load() || (vorbau && vorbau->spur_beendet()); };
    vorbau = viewer_vorbereiten({"444555666", senke, ex, viewer, rx, anzeige, true, true,
                                 [e = std::weak_ptr(ende)] {
                                   if (auto x = e.lock()) x->rundruf.wecken();
                                 },
                                 std::move(vorrat)})
                 .value();
    paar = std::make_unique<rtc::test::PeerPair>(host, viewer);
    paar->negotiate();
  }

  ~Aufbau() {
    paar.reset();
    vorbau.reset();
    arbeit.reset();
    io.stop();
    for (auto& d : dienste) d.join();
  }

  std::size_t pli_zahl() {
    std::lock_guard lock(sperre);
    return plis.size();
  }

  ViewerZweigArgs zweig_args(Schlusswaechter& schluss, std::chrono::milliseconds kanal_frist) {
    return ViewerZweigArgs{"444555666",
                           ex,
                           *vorbau,
                           schluss,
                           anzeige,
                           Endesignal{[e = ende] { return e->beendet.load(); },
                                      [e = ende](Uhr::time_point bis) { return e->rundruf.warten(bis, e->schon); }},
                           true,
                           true,
                           UINT64_MAX,
                           kanal_frist,
                           nullptr};
  }
};

std::future<Ergebnis<ViewerEnde>> starten(Aufbau& a, Schlusswaechter& schluss, std::chrono::milliseconds kanal_frist) {
  auto versprechen = std::make_shared<std::promise<Ergebnis<ViewerEnde>>>();
  auto zukunft = versprechen->get_future();
  boost::asio::co_spawn(a.ex, viewer_zweig(a.zweig_args(schluss, kanal_frist)),
                        [versprechen](std::exception_ptr e, Ergebnis<ViewerEnde> r) {
                          if (e) r = Ergebnis<ViewerEnde>(boost::system::in_place_error, Fehler{"Ausnahme", {}});
                          versprechen->set_value(std::move(r));
                        });
  return zukunft;
}

// The host's sender: frames at about 100 per second; keyframes are held back until a picture loss
// request has come, then one is asked of the encoder for each request, as a host does. With
// `decodiert` it goes on past `frames` until the viewer has decoded that many (a loaded machine
// may answer late or drop units for a decoder held back).
void senden(Aufbau& a, int frames, std::uint64_t decodiert = 0) {
  auto enc = media::Encoder::neu(320, 240, 30, 600);
  ASSERT_TRUE(enc);
  std::size_t beantwortet = 0;
  const auto genug = [&] {
    std::lock_guard lock(a.rx->sperre);
    return a.rx->werte.decoded >= decodiert;
  };
  const auto spaetestens = Uhr::now() + 20s;
  for (int n = 0; n < frames || (!genug() && Uhr::now() < spaetestens); ++n) {
    if (const auto plis = a.pli_zahl(); plis > beantwortet) {
      enc->request_keyframe();
      beantwortet = plis;
    }
    auto au = enc->encode(static_cast<std::uint64_t>(n));
    ASSERT_TRUE(au);
    if (au->key && beantwortet == 0) continue;
    (void)a.spur->write_sample(au->daten, rtc::h264::Duration::from(33ms));
    std::this_thread::sleep_for(10ms);
  }
}

// The viewer's end reporter as the run loop makes it, with the display double.
std::unique_ptr<Schlusswaechter> empfaengerschluss(Aufbau& a) {
  return Schlusswaechter::neu("444555666", a.senke, Schlussrolle{Schlussrolle::Empfaenger{true, true, a.rx}},
                              a.anzeige);
}

// The host's "input" channel reaches the branch as the handler hands it over.
void eingabekanal_legen(Aufbau& a) {
  ASSERT_TRUE(a.paar->wait([](const auto&, const auto& b) { return !b.remote_channels.empty(); }));
  a.vorbau->eingang()->legen(a.paar->locked([](auto&, auto& b) { return b.remote_channels.front(); }));
}

}  // namespace

TEST(ViewerZweig, BildLaeuftNachStartPliUndSchlusszeilenNachDemEnde) {
  testsupport::BildhashAn hashen;
  Aufbau a(true);
  ASSERT_TRUE(a.paar->both_connected());
  auto schluss = empfaengerschluss(a);
  auto ergebnis = starten(a, *schluss, 10s);
  ASSERT_NO_FATAL_FAILURE(eingabekanal_legen(a));

  senden(a, 150, 60);
  ASSERT_TRUE(a.senke->warten([&] { return !a.senke->mit("PLI-STARTWAECHTER").empty(); }, 10s));
  EXPECT_GE(a.pli_zahl(), 1u);

  // The host goes: the viewer's track ends, and with it the branch's wait.
  const auto weg = Uhr::now();
  a.paar->a.pc->close();
  ASSERT_EQ(ergebnis.wait_for(15s), std::future_status::ready);
  const auto r = ergebnis.get();
  ASSERT_TRUE(r) << r.error().meldung;
  EXPECT_FALSE(r->aufgeschoben);
  EXPECT_GE(Uhr::now() - weg, 2500ms) << "500 ms before the receive lines, 2 s more before the display lines";
  EXPECT_EQ(a.anzeige->stop_aufrufe.load(), 1);

  a.senke->lesen([&] {
    EXPECT_EQ(a.senke->zustaende, std::vector{ereignis::Zustand::bild_laeuft});
    EXPECT_EQ(a.senke->geometrien, (std::vector<std::pair<std::int32_t, std::int32_t>>{{320, 240}}));
    EXPECT_EQ(a.senke->mit("EMPFANG-GEOMETRIE"), std::vector<std::string>{"EMPFANG-GEOMETRIE bild=320x240"});
    const auto start = a.senke->mit("PLI-STARTWAECHTER");
    ASSERT_EQ(start.size(), 1u);
    EXPECT_TRUE(start[0].starts_with("PLI-STARTWAECHTER beendet nach n_plis=")) << start[0];

    auto tags = a.senke->tags();
    const auto kopf = std::find(tags.begin(), tags.end(), "SITZUNGSENDE");
    ASSERT_NE(kopf, tags.end());
    EXPECT_EQ(std::vector<std::string>(kopf, tags.end()),
              (std::vector<std::string>{"SITZUNGSENDE", "EMPFAENGER-ERGEBNIS", "EMPFAENGER-VERLUST", "ANZEIGE-ERGEBNIS",
                                        "ANZEIGE-EINGABE", "ANZEIGE-TASTATUR", "FENSTER-WEITERLEITUNG"}));
    EXPECT_EQ(a.senke->mit("SITZUNGSENDE").front(), "SITZUNGSENDE art=budget rolle=empfaenger");
  });
  std::lock_guard lock(a.rx->sperre);
  const auto& s = a.rx->werte;
  EXPECT_GT(s.decoded, 50u);
  EXPECT_GT(s.hashes.verschiedene(), 10u) << "the picture moves";
  // Every picture decoded went through the display; the queue may have dropped units the readers
  // completed while a loaded machine held the decoder back.
  const auto angezeigt = static_cast<std::uint64_t>(a.anzeige->enqueue_aufrufe.load());
  EXPECT_GE(angezeigt, s.decoded);
  EXPECT_LE(angezeigt, s.assembled);
  EXPECT_EQ(a.anzeige->groessen.load(), 1);
  const auto zeile = a.senke->lesen([&] { return a.senke->mit("EMPFAENGER-ERGEBNIS").front(); });
  EXPECT_NE(zeile.find(" decoded=" + std::to_string(s.decoded) + " "), std::string::npos) << zeile;
  EXPECT_NE(zeile.find(" lat_min_ms=- "), std::string::npos) << zeile;
}

TEST(ViewerZweig, OhneEingabekanalZeigtSieDasBildUndMeldetDenFehlerAmEnde) {
  Aufbau a(false);
  ASSERT_TRUE(a.paar->both_connected());
  auto schluss = empfaengerschluss(a);
  auto ergebnis = starten(a, *schluss, 1s);
  senden(a, 60);
  ASSERT_TRUE(a.senke->warten([&] { return !a.senke->geometrien.empty(); }, 10s));
  // The connection ends (the run loop's ended notification), not only the track.
  a.ende->beendet = true;
  a.ende->rundruf.wecken();
  ASSERT_EQ(ergebnis.wait_for(15s), std::future_status::ready);
  const auto r = ergebnis.get();
  ASSERT_TRUE(r);
  ASSERT_TRUE(r->aufgeschoben);
  EXPECT_EQ(r->aufgeschoben->meldung, "[444555666] Eingabekanal kam nicht an — läuft die Gegenseite mit --input?");
  a.senke->lesen([&] {
    EXPECT_EQ(a.senke->mit("SITZUNGSENDE"), std::vector<std::string>{"SITZUNGSENDE art=budget rolle=empfaenger"});
  });
}

TEST(ViewerZweig, AbbauVorDemEndeSchreibtAlleSchlusszeilenSofort) {
  Aufbau a(true);
  ASSERT_TRUE(a.paar->both_connected());
  auto schluss = empfaengerschluss(a);
  auto ergebnis = starten(a, *schluss, 10s);
  ASSERT_NO_FATAL_FAILURE(eingabekanal_legen(a));
  senden(a, 30);
  // Torn down while the track still runs, as quandel_trennen does it: the runtime stops (with the
  // branch suspended in its wait), then the run loop's frame drops the reporter, which writes
  // everything at once.
  a.arbeit.reset();
  a.io.stop();
  for (auto& d : a.dienste) d.join();
  a.dienste.clear();
  const auto jetzt = Uhr::now();
  schluss.reset();
  EXPECT_LT(Uhr::now() - jetzt, 500ms);
  a.senke->lesen([&] {
    auto tags = a.senke->tags();
    const auto kopf = std::find(tags.begin(), tags.end(), "SITZUNGSENDE");
    ASSERT_NE(kopf, tags.end());
    EXPECT_EQ(std::vector<std::string>(kopf, tags.end()),
              (std::vector<std::string>{"SITZUNGSENDE", "EMPFAENGER-ERGEBNIS", "EMPFAENGER-VERLUST", "ANZEIGE-ERGEBNIS",
                                        "ANZEIGE-EINGABE", "ANZEIGE-TASTATUR", "FENSTER-WEITERLEITUNG"}));
    EXPECT_EQ(a.senke->mit("SITZUNGSENDE").front(), "SITZUNGSENDE art=abbau rolle=empfaenger");
  });
  EXPECT_EQ(ergebnis.wait_for(0s), std::future_status::timeout) << "the branch never got past its wait";
}

// What the viewer prepared before it rang is the session's: the preparation still under way when
// the session starts is waited for (the display is used by one thread at a time), its decoder,
// made ready for three pictures, decodes the stream with none made after it, and the preparation
// lets go once taken.
TEST(ViewerZweig, VorbereitungVorDemKlingelnNimmtDieSitzung) {
  auto anzeige = std::make_shared<ZaehlAnzeige>();
  anzeige->vorbereit_dauer = 300ms;
  auto vorrat = ViewerVorrat::anlegen(anzeige);
  const std::weak_ptr<ViewerVorrat> genommen = vorrat;
  Aufbau a(false, std::move(vorrat), anzeige);
  EXPECT_TRUE(genommen.expired());
  ASSERT_TRUE(a.paar->both_connected());
  auto schluss = empfaengerschluss(a);
  auto ergebnis = starten(a, *schluss, 1s);
  senden(a, 60, 10);
  ASSERT_TRUE(a.senke->warten([&] { return !a.senke->geometrien.empty(); }, 10s));
  EXPECT_EQ(anzeige->vorbereitungen_zugleich.load(), 1);
  EXPECT_EQ(anzeige->decoder_gemacht.load(), 1);
  EXPECT_EQ(anzeige->vorbereitet.load(), 3);
  EXPECT_EQ(anzeige->decoder->bildgroesse(), (media::Groesse{320, 240}));
  a.ende->beendet = true;
  a.ende->rundruf.wecken();
  ASSERT_EQ(ergebnis.wait_for(15s), std::future_status::ready);
}
