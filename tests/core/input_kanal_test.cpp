// The input channel end to end over an in-memory channel pair: viewer window events, the host's
// injection through a recording injector, acknowledgements and their report lines; and the checks.
#include "quandel/input.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <thread>

#include "kanalpaar.hpp"
#include "warten.hpp"

namespace ch = quandel::input::channel;
namespace input = quandel::input;
namespace asio = boost::asio;

namespace {

// Records what would be injected; the cursor lands exactly where it was sent.
class Aufnahme : public ch::Injektor {
 public:
  std::vector<std::string> log;
  std::optional<std::pair<double, double>> cursor;
  std::string untippbar;                   // a text the host's layout "cannot type"
  std::atomic<bool> ohne_freigabe{false};  // the desktop refuses every event: it has not approved the share
  std::mutex m;
  // False (nothing recorded) while the desktop refuses.
  bool merke(std::string s) {
    if (ohne_freigabe) return false;
    std::lock_guard lock(m);
    log.push_back(std::move(s));
    return true;
  }
  input::macos::Ergebnis<> move_to(std::optional<input::Button> g, double x, double y) override {
    if (!merke(fmt::format("move {} {:.1f} {:.1f}", g ? input::log_name(*g) : "-", x, y)))
      return input::macos::kNichtFreigegeben;
    cursor = std::pair{x, y};
    return {};
  }
  input::macos::Ergebnis<> button_down(input::Button b, double x, double y) override {
    if (!merke(fmt::format("down {} {:.1f} {:.1f}", input::log_name(b), x, y))) return input::macos::kNichtFreigegeben;
    cursor = std::pair{x, y};
    return {};
  }
  input::macos::Ergebnis<> button_up(input::Button b, double x, double y) override {
    if (!merke(fmt::format("up {} {:.1f} {:.1f}", input::log_name(b), x, y))) return input::macos::kNichtFreigegeben;
    return {};
  }
  input::macos::Ergebnis<> scroll(std::int32_t dy, std::int32_t dx, double, double) override {
    if (!merke(fmt::format("scroll {} {}", dy, dx))) return input::macos::kNichtFreigegeben;
    return {};
  }
  input::macos::Ergebnis<> key_special(input::SpecialKey k, bool d, std::uint32_t mods) override {
    if (!merke(fmt::format("special {} {} {}", input::log_name(k), d, mods))) return input::macos::kNichtFreigegeben;
    return {};
  }
  input::macos::Ergebnis<> key_text(std::string_view t, bool d, std::uint32_t mods) override {
    if (!merke(fmt::format("text {} {} {}", t, d, mods))) return input::macos::kNichtFreigegeben;
    if (t == untippbar) return input::macos::kNichtTippbar;
    return {};
  }
  input::macos::Ergebnis<> key_shortcut(std::string_view t, bool d, std::uint32_t mods) override {
    if (!merke(fmt::format("shortcut {} {} {}", t, d, mods))) return input::macos::kNichtFreigegeben;
    return {};
  }
  std::optional<std::pair<double, double>> cursor_position() override { return cursor; }
  void tap_reset() override {}
  std::vector<input::Observed> tap_take() override { return {}; }
  void alles_loesen() override { merke("alles los"); }
};

// One session's input channel over an in-memory pair: the viewer's loop (client) tells senke, the
// host's injects into aufnahme.
struct Eingabestrecke {
  testkanal::Kanalpaar paar{{"input"}};
  std::unique_ptr<quandel::Laufzeit> lz = quandel::Laufzeit::bauen("test-input", 2).value();
  std::shared_ptr<Aufnahme> aufnahme = std::make_shared<Aufnahme>();
  std::shared_ptr<testsupport::Ereignismitschrift> senke = std::make_shared<testsupport::Ereignismitschrift>();
  ch::WegStill still;
  ch::ClientHandle client;

  // Starts the host's loop on a 100 x 100 screen and the viewer's: whether the channel opened.
  bool oeffnen() {
    still =
        ch::spawn_host_loop(lz->io().get_executor(), paar.b.at("input"), "host", {0, 0, 100, 100}, nullptr, aufnahme);
    return viewer_oeffnen();
  }
  // Starts the viewer's loop alone (the host's is the test's own): whether the channel opened.
  bool viewer_oeffnen() {
    client = ch::spawn_client_loop(lz->io().get_executor(), paar.a.at("input"), "viewer", senke);
    return offen();
  }
  // Whether the viewer's loop saw the channel open.
  bool offen() {
    return asio::co_spawn(asio::make_strand(lz->io()), ch::wait_open(client, std::chrono::seconds(10)),
                          asio::use_future)
        .get();
  }
  // The acknowledgement of event s, sent as m by the viewer.
  auto quittung(const input::InputMsg& m, std::uint64_t s) {
    return asio::co_spawn(asio::make_strand(lz->io()), ch::send_and_wait(m, paar.a.at("input"), *client.acks, s),
                          asio::use_future)
        .get();
  }
  // That acknowledgement, which has to come.
  void quittiert(const input::InputMsg& m, std::uint64_t s) {
    auto ack = quittung(m, s);
    ASSERT_TRUE(ack) << ack.error();
  }
  // Whether the host's loop let go of everything after what it injected last.
  bool losgelassen() {
    return testsupport::warte_bis(
        [&] {
          std::lock_guard lock(aufnahme->m);
          return !aufnahme->log.empty() && aufnahme->log.back() == "alles los";
        },
        std::chrono::seconds(10), std::chrono::milliseconds(5));
  }
};

TEST(InputKanal, WindowEventsAreNumberedForwardedInjectedAndAcknowledged) {
  EXPECT_EQ(ch::fenster_seq_vergeben(std::nullopt), 1'000'000u);  // the first number of the process
  Eingabestrecke strecke;
  auto& lz = *strecke.lz;
  auto& senke = *strecke.senke;
  const ch::Rechteck r{0, 0, 1512, 982};
  ch::spawn_host_loop(
      lz.io().get_executor(), strecke.paar.b.at("input"), "host", r, [] { return std::string("a\"b\n"); },
      strecke.aufnahme);
  auto fenster = ch::install_window_channel();
  const auto gesendet_vorher = ch::FWD_SENT.load();
  // Queued before the forwarder starts: the moves before the last one are merged.
  ch::window_input_callback(0, 0, 0, "", 0.1, 0.1);
  ch::window_input_callback(3, 0, 0, "", 1.0, 0.5);  // right down
  ch::window_input_callback(0, 0, 0, "", 0.2, 0.2);
  ch::window_input_callback(0, 0, 0, "", 1.0, 1.0);
  ch::window_input_callback(4, 0, 0, "", 1.0, 1.0);  // right up
  ch::window_input_callback(6, 76, 0, "", 0, 0);     // keypad Enter
  ch::window_input_callback(6, 49, 24, " ", 0, 0);   // Command+space with the shortcut marker
  ch::window_input_callback(6, -1, 0, "", 0, 0);     // nothing to send
  strecke.client = ch::spawn_client_loop(lz.io().get_executor(), strecke.paar.a.at("input"), "viewer", strecke.senke,
                                         ch::Quittungen::belegen);
  // Another session of the process (an application's second call, refused or running): its sink
  // hears nothing of this session's acknowledgements.
  testkanal::Kanalpaar anderes({"input"});
  auto fremde = std::make_shared<testsupport::Ereignismitschrift>();
  ch::spawn_client_loop(lz.io().get_executor(), anderes.a.at("input"), "viewer", fremde, ch::Quittungen::belegen);
  ch::spawn_window_forwarder(lz.io().get_executor(), strecke.paar.a.at("input"), fenster, "viewer");
  ASSERT_TRUE(strecke.offen());
  ASSERT_TRUE(senke.warten([&] { return senke.zeilen.size() == 4; }, std::chrono::seconds(10)));
  EXPECT_EQ(ch::FWD_SENT.load() - gesendet_vorher, 5u);
  {
    std::lock_guard lock(strecke.aufnahme->m);
    EXPECT_EQ(strecke.aufnahme->log,
              (std::vector<std::string>{"down Right 1511.0 490.5", "move Right 1511.0 981.0", "up Right 1511.0 981.0",
                                        "special Return true 0", "shortcut   true 8"}));
  }
  senke.lesen([&] {
    EXPECT_EQ(senke.zeilen[0],
              "EINGABE-QUITTUNG seq=1000001 soll_pt=1511.0/490.5 ist_pt=1511.0/490.5 abw_pt=0.0 "
              "beobachtet=nichts beobachtet tippziel=\"****\"");
    EXPECT_TRUE(senke.zeilen[2].starts_with("EINGABE-QUITTUNG seq=1000003 soll_pt=- ist_pt=1511.0/981.0 abw_pt=-"))
        << senke.zeilen[2];
    return 0;
  });
  // A numbered event sent directly is answered with its own acknowledgement.
  const auto ack = strecke.quittung(input::InputMsg{input::Down{0.5, 0.5, input::Button::Left, 42}}, 42);
  ASSERT_TRUE(ack) << ack.error();
  const auto zeile = ch::row(1, "taste_ab", *ack, 0.5, 0.5);
  EXPECT_TRUE(zeile.ok);
  EXPECT_EQ(ch::UP_NACHGEHOLT.load(), 0u);
  fremde->lesen([&] {
    EXPECT_TRUE(fremde->zeilen.empty());
    return 0;
  });
  lz.herunterfahren(std::chrono::seconds(5));
}

// Each host loop reports its own session's figures, and a key the viewer never let go (its
// release lost, the session gone) is released when the loop ends.
TEST(InputKanal, EachHostLoopCountsItsSessionAndLeavesNothingHeld) {
  for (int sitzung = 1; sitzung <= 2; ++sitzung) {
    SCOPED_TRACE(sitzung);
    Eingabestrecke strecke;
    ASSERT_TRUE(strecke.oeffnen());
    input::Key ntilde;
    ntilde.c = "\u00d1";
    ntilde.d = true;
    ntilde.m = 1;
    ntilde.s = 7;
    const auto ack = strecke.quittung(input::InputMsg{ntilde}, 7);
    ASSERT_TRUE(ack) << ack.error();
    EXPECT_EQ(ch::INJECTED.load(), 1u);
    EXPECT_EQ(ch::ZEICHEN_INJIZIERT.load(), 1u);
    strecke.paar.a.at("input")->close();
    EXPECT_TRUE(strecke.losgelassen());
    std::lock_guard lock(strecke.aufnahme->m);
    EXPECT_EQ(strecke.aufnahme->log, (std::vector<std::string>{"text \u00d1 true 1", "alles los"}));
  }
}

// The path going quiet lets go of what the viewer holds, once what came before is injected; the
// loop goes on with what comes after.
TEST(InputKanal, EinStillerWegLaesstLosWasDerViewerHielt) {
  Eingabestrecke strecke;
  ASSERT_TRUE(strecke.oeffnen());
  strecke.quittiert(input::InputMsg{input::Down{0.5, 0.5, input::Button::Left, 11}}, 11);
  strecke.still();
  ASSERT_TRUE(strecke.losgelassen());
  // The button is no longer held: the next press comes without a release made up before it.
  strecke.quittiert(input::InputMsg{input::Down{0.5, 0.5, input::Button::Left, 12}}, 12);
  EXPECT_EQ(ch::UP_NACHGEHOLT.load(), 0u);
  std::lock_guard lock(strecke.aufnahme->m);
  EXPECT_EQ(strecke.aufnahme->log,
            (std::vector<std::string>{"down Left 49.5 49.5", "alles los", "down Left 49.5 49.5"}));
}

TEST(InputChecks, MappingRowsAndHelpers) {
  const ch::Rechteck r{0, 0, 1512, 982};
  EXPECT_EQ(ch::norm_to_points(r, 1.0, 0).first, 1511.0);
  EXPECT_EQ(ch::norm_to_points(r, -0.2, 0).first, 0.0);
  input::Ack a;
  a.dw = 100;
  a.dh = 100;
  struct Fall {
    std::optional<double> ax;
    bool im_bild, ok;
  };
  for (const Fall& f : {Fall{49.5 + 2.0, true, true}, Fall{49.5 + 2.01, true, false}, Fall{-2.0, true, false},
                        Fall{-2.5, false, false}, Fall{std::nullopt, false, false}}) {
    a.ax = f.ax;
    a.ay = f.ax ? std::optional<double>(49.5) : std::nullopt;
    const auto t = ch::row(1, "bewegen", a, 0.5, 0.5);
    EXPECT_EQ(t.im_bild, f.im_bild) << f.ax.value_or(-1);
    EXPECT_EQ(t.ok, f.ok) << f.ax.value_or(-1);
  }
  ch::TestReport leer;
  EXPECT_FALSE(leer.all_green());
  EXPECT_EQ(leer.green(), 0u);
  a.ax.reset();
  a.ay.reset();
  ch::TestReport bericht{{ch::row(1, "x", a, 0.5, 0.5)}};
  EXPECT_EQ(bericht.max_deviation(), 0.0);
  EXPECT_EQ(ch::tail("äöüßé", 3), "üßé");
  std::vector<input::Observed> o(2);
  o[0].ty = o[1].ty = 22;
  o[0].sy = 3;
  o[1].sy = -1;
  EXPECT_EQ(ch::scroll_summen(o).first, 2);
  o[1].kc = 7;
  o[1].tx = "pä\"";  // typed characters are masked, one star each
  EXPECT_EQ(ch::observed_text(o), "typ=22 dy=3 dx=0 | typ=22 zeichen=\"***\" keycode=7 dy=-1 dx=0");
}

// A character the host's layout cannot type comes back in its key's acknowledgement and as a line
// on the viewer, masked. A viewer that sends the host's own "nur Ansicht" word gets nothing
// injected for it.
TEST(InputKanal, NichtTippbaresKommtMitDerQuittungZurueck) {
  Eingabestrecke strecke;
  auto& senke = *strecke.senke;
  strecke.aufnahme->untippbar = "\u00e4";
  ASSERT_TRUE(strecke.oeffnen());
  ASSERT_TRUE(strecke.paar.a.at("input")->send_text(input::schreiben(input::InputMsg{input::NurAnsicht{}})));
  for (const char* text : {"a", "\u00e4"}) {
    SCOPED_TRACE(text);
    input::Key k;
    k.c = text;
    k.d = true;
    k.s = text[0] == 'a' ? 8 : 9;
    const auto ack = strecke.quittung(input::InputMsg{k}, *k.s);
    ASSERT_TRUE(ack) << ack.error();
    EXPECT_EQ(ack->nt, text[0] == 'a' ? "" : text);
  }
  ASSERT_TRUE(senke.warten([&] { return !senke.zeilen.empty(); }, std::chrono::seconds(10)));
  senke.lesen([&] {
    EXPECT_EQ(senke.zeilen, std::vector<std::string>{ch::nicht_tippbar_zeile("\u00e4")});
    return 0;
  });
  EXPECT_TRUE(ch::nicht_tippbar_zeile("\u00e4").starts_with("EINGABE-NICHT-TIPPBAR zeichen=\"*\" "));
  {
    std::lock_guard lock(strecke.aufnahme->m);
    EXPECT_EQ(strecke.aufnahme->log, (std::vector<std::string>{"text a true 0", "text \u00e4 true 0"}));
  }
  strecke.lz->herunterfahren(std::chrono::seconds(5));
}

// While the host's desktop has not approved the share it refuses every event: nothing of it is kept
// and injected later, a refused press holds no button (the first press after the approval needs no
// release first), and the viewer is told in its line at the first refused event of a wait and at
// each refused press, again when the desktop asks anew.
TEST(InputKanal, VorDerFreigabeVerworfenesWirdDemViewerGesagt) {
  Eingabestrecke strecke;
  auto& aufnahme = *strecke.aufnahme;
  auto& senke = *strecke.senke;
  aufnahme.ohne_freigabe = true;
  ASSERT_TRUE(strecke.oeffnen());
  const auto taste = [](bool d, std::uint64_t s) {
    input::Key k;
    k.k = input::SpecialKey::Tab;
    k.d = d;
    k.s = s;
    return input::InputMsg{k};
  };
  // The count under the record's lock (warten asks under it), and with it.
  const auto anzahl = [&] {
    return std::count(senke.zeilen.begin(), senke.zeilen.end(), std::string(ch::kFreigabeAusstehendViewer));
  };
  const auto gesagt = [&] { return senke.lesen(anzahl); };
  // A move (the first of the wait), a click, Tab down and up: told three times.
  ASSERT_TRUE(
      strecke.paar.a.at("input")->send_text(input::schreiben(input::InputMsg{input::Move{0.5, 0.5, std::nullopt}})));
  strecke.quittiert(input::InputMsg{input::Down{0.2, 0.2, input::Button::Left, 11}}, 11);
  strecke.quittiert(input::InputMsg{input::Up{0.2, 0.2, input::Button::Left, 12}}, 12);
  strecke.quittiert(taste(true, 13), 13);
  strecke.quittiert(taste(false, 14), 14);
  ASSERT_TRUE(senke.warten([&] { return anzahl() >= 3; }, std::chrono::seconds(10)));
  EXPECT_EQ(gesagt(), 3);

  // Approved: the next click goes in as it is, nothing before it, nothing told.
  aufnahme.ohne_freigabe = false;
  strecke.quittiert(input::InputMsg{input::Down{0.5, 0.5, input::Button::Left, 15}}, 15);
  strecke.quittiert(input::InputMsg{input::Up{0.5, 0.5, input::Button::Left, 16}}, 16);
  {
    std::lock_guard lock(aufnahme.m);
    EXPECT_EQ(aufnahme.log, (std::vector<std::string>{"down Left 49.5 49.5", "up Left 49.5 49.5"}));
  }
  EXPECT_EQ(ch::UP_NACHGEHOLT.load(), 0u);
  EXPECT_EQ(ch::OHNE_FREIGABE.load(), 5u);
  EXPECT_EQ(gesagt(), 3);

  // The desktop asks again (a monitor change): the first refused event of the new wait is told.
  aufnahme.ohne_freigabe = true;
  strecke.quittiert(taste(false, 17), 17);
  ASSERT_TRUE(senke.warten([&] { return anzahl() >= 4; }, std::chrono::seconds(10)));
  strecke.lz->herunterfahren(std::chrono::seconds(5));
}

// A host that only shows tells the viewer when the channel opens; the viewer says so and sends
// nothing of its window from then on, until the next session's window.
TEST(InputKanal, NurAnsichtHaeltDieEingabenDesFenstersZurueck) {
  Eingabestrecke strecke;
  auto& senke = *strecke.senke;
  ch::spawn_nur_ansicht_loop(strecke.lz->io().get_executor(), strecke.paar.b.at("input"), "host");
  auto fenster = ch::install_window_channel();
  ASSERT_TRUE(strecke.viewer_oeffnen());
  ASSERT_TRUE(senke.warten([&] { return !senke.zeilen.empty(); }, std::chrono::seconds(10)));
  senke.lesen([&] {
    EXPECT_EQ(senke.zeilen, std::vector<std::string>{std::string(ch::kNurAnsichtViewer)});
    return 0;
  });
  const auto zeichen = ch::FWD_ZEICHEN.load();
  ch::window_input_callback(6, -1, 0, "q", 0, 0);
  EXPECT_EQ(ch::FWD_ZEICHEN.load(), zeichen);
  fenster = ch::install_window_channel();
  ch::window_input_callback(6, -1, 0, "q", 0, 0);
  EXPECT_EQ(ch::FWD_ZEICHEN.load(), zeichen + 1);
  strecke.lz->herunterfahren(std::chrono::seconds(5));
}

}  // namespace

// A viewer that floods its host (issue 34): thousands of scroll steps and moves sent as fast as the
// channel takes them, while each injection takes the host a while. At most kEingabeGrenze messages
// ever wait, runs of scroll steps and of moves reach the injector folded, and a click sent right
// behind the flood is injected and acknowledged; the moves and steps dropped at the limit let go of
// nothing.
TEST(InputKanal, EineFlutWirdBegrenztUndZusammengefasst) {
  class Langsam : public Aufnahme {
   public:
    input::macos::Ergebnis<> scroll(std::int32_t dy, std::int32_t dx, double x, double y) override {
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      return Aufnahme::scroll(dy, dx, x, y);
    }
  };
  Eingabestrecke strecke;
  const auto aufnahme = std::make_shared<Langsam>();
  strecke.aufnahme = aufnahme;
  ASSERT_TRUE(strecke.oeffnen());
  constexpr int schritte = 8'000;
  const auto rad = input::schreiben(input::InputMsg{input::Scroll{0.5, 0.5, 1, 0, std::nullopt}});
  const auto zug = input::schreiben(input::InputMsg{input::Move{0.25, 0.25, std::nullopt}});
  for (int i = 0; i < schritte; ++i) ASSERT_TRUE(strecke.paar.a.at("input")->send_text(i % 4 == 3 ? zug : rad));
  // A click sent right behind the flood meets the queue full of it: moves and scroll steps leave
  // room for it, and it is injected and acknowledged the first time.
  const auto r = strecke.quittung(input::InputMsg{input::Down{0.5, 0.5, input::Button::Left, 77}}, 77);
  ASSERT_TRUE(r.has_value()) << "the click behind the flood was not acknowledged: " << r.error();
  std::unique_lock lock(aufnahme->m);
  const auto rad_aufrufe = std::count_if(aufnahme->log.begin(), aufnahme->log.end(),
                                         [](const std::string& z) { return z.starts_with("scroll"); });
  EXPECT_LT(rad_aufrufe, schritte / 10) << "scroll steps were not folded";
  EXPECT_LE(ch::WARTESCHLANGE_HOECHSTENS.load(), ch::kEingabeGrenze);
  EXPECT_GT(ch::ZUSAMMENGEFASST.load(), 0u);
  // Only moves and scroll steps were dropped: nothing the viewer held was let go for them.
  EXPECT_EQ(std::find(aufnahme->log.begin(), aufnahme->log.end(), "alles los"), aufnahme->log.end());
  std::printf("EINGABE-FLUT-KERN schritte=%d rad_aufrufe=%ld hoechstens=%llu zusammengefasst=%llu verworfen=%llu\n",
              schritte, static_cast<long>(rad_aufrufe),
              static_cast<unsigned long long>(ch::WARTESCHLANGE_HOECHSTENS.load()),
              static_cast<unsigned long long>(ch::ZUSAMMENGEFASST.load()),
              static_cast<unsigned long long>(ch::VERWORFEN.load()));
  // The loop's end lets go through the injector, which takes the lock.
  lock.unlock();
  strecke.lz->herunterfahren(std::chrono::seconds(5));
}
