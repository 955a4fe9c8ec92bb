// File transfer, control replies and the command channel over a real in-memory channel pair.
#include "quandel/daten.hpp"
#include "quandel/daten/pruefsumme.hpp"
#include "quandel/protokoll.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/strand.hpp>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <random>

#include "kanalpaar.hpp"
#include "warten.hpp"

namespace daten = quandel::daten;
namespace ereignis = quandel::ereignis;
namespace fs = std::filesystem;
namespace asio = boost::asio;
using testkanal::Kanalpaar;
using testsupport::Ereignismitschrift;

namespace {

// Binary mode keeps the bytes as they are. A file that cannot be opened reads as an empty string,
// so callers that compare digests check that the file exists first.
std::string datei_lesen(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

// Two data sessions joined by one channel pair: what a test sends into paar.a is received by b,
// and b's replies come back to a. The tests either send through the command channel, which needs
// aufgabe_starten, or write raw messages into paar.a.
struct DatenKanal : ::testing::Test {
  fs::path wurzel;
  Kanalpaar paar;
  std::unique_ptr<quandel::Laufzeit> lz = quandel::Laufzeit::bauen("test-daten", 2).value();
  std::shared_ptr<Ereignismitschrift> senke_a = std::make_shared<Ereignismitschrift>();
  std::shared_ptr<Ereignismitschrift> senke_b = std::make_shared<Ereignismitschrift>();
  std::shared_ptr<daten::kanal::DatenSitzung> a, b;

  void SetUp() override {
    quandel::protokoll::einschalten();
    // mkdtemp writes the generated name over the X characters in place, so the template has to be
    // a mutable string.
    std::string muster = (fs::temp_directory_path() / "telvarin-kanal-XXXXXX").string();
    wurzel = ::mkdtemp(muster.data());
    daten::datei::EmpfangsOrdner oa, ob;
    oa.ordner = wurzel / "a";
    ob.ordner = wurzel / "b";
    // The ull suffix matters: shifting a plain int by 40 bits would be undefined.
    ob.frei_vorgabe = 1ull << 40;
    // Only b gets this limit. The largest file that must pass has 10,500,000 bytes; the one that
    // must be refused has 20,000,001, one byte too many.
    ob.max_groesse = 20'000'000;
    a = daten::kanal::DatenSitzung::neu("a", oa, senke_a);
    b = daten::kanal::DatenSitzung::neu("b", ob, senke_b);
    // Each side's loops on a strand of their own, as a session runs them on its strand.
    const auto strang_a = asio::make_strand(lz->io()), strang_b = asio::make_strand(lz->io());
    for (auto& [l, k] : paar.a) daten::kanal::spawn_kanal_loop(strang_a, k, l, a);
    for (auto& [l, k] : paar.b) daten::kanal::spawn_kanal_loop(strang_b, k, l, b);
  }
  // The order counts: the command channel closes first so that no new command is taken, then the
  // runtime gets up to five seconds to stop, and only then is the directory removed that its loops
  // write into. The error code overload keeps a failed removal from throwing.
  void TearDown() override {
    daten::befehl::schliesse_befehlskanal();
    lz->herunterfahren(std::chrono::seconds(5));
    std::error_code ec;
    fs::remove_all(wurzel, ec);
  }

  // The same seed gives the same bytes, since each byte is the low part of one generator draw.
  // Size 0 gives an empty file.
  fs::path quelle(const std::string& name, std::size_t groesse, unsigned saat = 1) {
    fs::create_directories(wurzel / "quelle");
    const auto p = wurzel / "quelle" / name;
    std::string inhalt(groesse, '\0');
    std::mt19937 zufall(saat);
    for (auto& c : inhalt) c = static_cast<char>(zufall());
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // file is complete when the path is returned.
    std::ofstream(p, std::ios::binary) << inhalt;
    return p;
  }

  // The command channel is installed before the task is spawned, so a datei_senden right after
  // this call is accepted even if the task has not started to run yet.
  void aufgabe_starten() {
    auto befehle = daten::befehl::install_befehlskanal();
    asio::co_spawn(asio::make_strand(lz->io()),
                   daten::daten_aufgabe(befehle, a, senke_a, std::make_shared<std::atomic<bool>>(false), nullptr),
                   asio::detached);
  }
};

TEST_F(DatenKanal, SeveralFilesArriveWholeAndNamesAreCleanedAndNumbered) {
  struct Fall {
    std::string name;
    std::size_t groesse;
    std::string ziel;
  };
  // The order of the rows matters. The second eins.bin finds the first one already stored and
  // becomes "eins (2).bin", with the number before the extension. nul is a reserved device name on
  // Windows, hence the underscore in front. viele.bin has 49144 * 7 + 3 = 344,011 bytes.
  const std::vector<Fall> faelle = {
      {"leer.bin", 0, "leer.bin"},
      {"eins.bin", 1, "eins.bin"},
      {"chunk.bin", 49144, "chunk.bin"},
      {"viele.bin", 49144 * 7 + 3, "viele.bin"},
      {"gross.bin", 10'500'000, "gross.bin"},
      {"eins.bin", 5, "eins (2).bin"},
      {"nul.txt", 3, "_nul.txt"},
  };
  aufgabe_starten();
  std::vector<std::string> summen;
  for (std::size_t i = 0; i < faelle.size(); ++i) {
    // Every source ends up in a directory of its own, quelle/0 to quelle/6. The name eins.bin is
    // used twice, and datei_senden does not wait for the transfer, so a second file under the same
    // path could replace the first while it is still to be sent.
    const auto p = quelle(faelle[i].name, faelle[i].groesse, static_cast<unsigned>(i + 1));
    fs::rename(p, wurzel / "quelle" / ("q" + std::to_string(i)));
    fs::create_directories(wurzel / "quelle" / std::to_string(i));
    const auto ziel = wurzel / "quelle" / std::to_string(i) / faelle[i].name;
    fs::rename(wurzel / "quelle" / ("q" + std::to_string(i)), ziel);
    summen.push_back(daten::sha256_hex(std::string_view(datei_lesen(ziel))));
    ASSERT_TRUE(daten::befehl::datei_senden(ziel.string()));
  }
  ASSERT_TRUE(senke_a->warten(
      [&] {
        // An error event ends the wait as well, so a failed transfer shows at the next check
        // instead of after 60 seconds. The cast matches the signed result of count_if.
        return std::count_if(senke_a->dateien.begin(), senke_a->dateien.end(),
                             [](auto& e) { return std::holds_alternative<ereignis::datei::Gesendet>(e); }) ==
                   static_cast<long>(faelle.size()) ||
               !senke_a->fehler_.empty();
      },
      std::chrono::seconds(60)));
  EXPECT_TRUE(senke_a->lesen([&] { return senke_a->fehler_.empty(); }));
  for (std::size_t i = 0; i < faelle.size(); ++i) {
    const auto p = wurzel / "b" / faelle[i].ziel;
    ASSERT_TRUE(fs::exists(p)) << faelle[i].ziel;
    EXPECT_EQ(daten::sha256_hex(std::string_view(datei_lesen(p))), summen[i]) << faelle[i].ziel;
  }
  // Receiver: begins and received for every file, with the stored name and the digest prefix.
  senke_b->lesen([&] {
    std::vector<ereignis::datei::Empfangen> empfangen;
    for (auto& e : senke_b->dateien)
      if (auto* r = std::get_if<ereignis::datei::Empfangen>(&e)) empfangen.push_back(*r);
    EXPECT_EQ(empfangen.size(), faelle.size());
    // Bounded by both sizes because a failed EXPECT_EQ above does not stop the test. Index i fits
    // both lists only if the files arrive in the order they were sent.
    for (std::size_t i = 0; i < empfangen.size() && i < faelle.size(); ++i) {
      EXPECT_EQ(empfangen[i].zielname, faelle[i].ziel);
      EXPECT_EQ(empfangen[i].sha8, summen[i].substr(0, 8));
      EXPECT_EQ(empfangen[i].bytes, faelle[i].groesse);
    }
    return 0;
  });
  ASSERT_TRUE(b->letzte());
  EXPECT_TRUE(b->letzte()->gleich);
}

TEST_F(DatenKanal, RefusedHeaderEndsTheSendWithAnErrorEvent) {
  aufgabe_starten();
  // One byte over b's limit. Nothing is set for a, so the refusal has to come from the receiver
  // and travel back.
  const auto p = quelle("riesig.bin", 20'000'001);
  ASSERT_TRUE(daten::befehl::datei_senden(p.string()));
  ASSERT_TRUE(senke_a->warten([&] { return !senke_a->fehler_.empty(); }));
  senke_a->lesen([&] {
    EXPECT_EQ(senke_a->fehler_[0].first, "datei_senden");
    EXPECT_TRUE(senke_a->fehler_[0].second.starts_with("Gegenstelle hat Übertragung 1 abgelehnt"))
        << senke_a->fehler_[0].second;
    // The sender's list shows the transfer as failed, with the receiver's reason.
    const auto* ab =
        senke_a->dateien.empty() ? nullptr : std::get_if<ereignis::datei::Abgelehnt>(&senke_a->dateien.back());
    EXPECT_TRUE(ab && ab->grund == "zu_gross" && ab->name == "riesig.bin");
    return 0;
  });
  // The ASSERT macros contain a plain return, so they need a lambda returning void, and they leave
  // only that lambda. The lambda above returns a value and therefore uses EXPECT alone.
  senke_b->lesen([&] {
    ASSERT_FALSE(senke_b->dateien.empty());
    auto* ab = std::get_if<ereignis::datei::Abgelehnt>(&senke_b->dateien.front());
    ASSERT_TRUE(ab);
    EXPECT_EQ(ab->grund, "zu_gross");
  });
  EXPECT_FALSE(fs::exists(wurzel / "b" / "riesig.bin"));
}

// The receiver's side of every way a reception can fail, played by a raw (or hostile) sender:
// each ends with no file under the final name, no temporary file either, a failure event with
// its reason word and, where the sender is still there to hear it, a refusing receipt.
TEST_F(DatenKanal, FailedReceptionsLeaveNoFileAndAreReportedBothWays) {
  // The still.bin case sends one chunk and then nothing; its "zeitlimit" has to come within the 10
  // second wait further down.
  b->empfang_ruhe_setzen(std::chrono::milliseconds(1500));
  // Writing straight into a's end of the channel bypasses the regular sender, so headers, chunks
  // and digests can contradict each other. The loop of a still reads this channel, which is how
  // the receipts are picked up below.
  auto k = paar.a.at("datei");
  const auto text = [&](daten::DatenMsg m) { return k->send_text(daten::schreiben(m)).has_value(); };
  // 92 bytes of payload plus the 8-byte frame header make 100 bytes, the chunk size the headers
  // below announce. Two chunks carry 184 bytes, three carry 276.
  const auto chunk = [&](std::uint32_t u, std::uint32_t i, std::uint8_t fuellung) {
    return k->send_binary(daten::rahmen_schreiben(u, i, std::vector<std::uint8_t>(92, fuellung))).has_value();
  };
  // Digest of the content that chunks with these fill bytes would make: {1, 3} stands for 92 bytes
  // of 1 followed by 92 bytes of 3.
  const auto summe = [](std::initializer_list<std::uint8_t> teile) {
    std::string alles;
    for (auto t : teile) alles.append(92, static_cast<char>(t));
    return daten::sha256_hex(std::string_view(alles));
  };
  struct Fall {
    std::string name;
    std::string grund;
    bool quittung;  // the sender is still there and gets ok=false
    std::function<void(std::uint32_t u)> senden;
  };
  const std::vector<Fall> faelle{
      {"falsch.bin", "pruefsumme", true,
       [&](std::uint32_t u) {
         ASSERT_TRUE(text({daten::Kopf{u, "falsch.bin", 184, 100, true}}) && chunk(u, 0, 1) && chunk(u, 1, 2));
         // While it runs, only the temporary name exists.
         ASSERT_TRUE(
             senke_b->warten([&] { return fs::exists(wurzel / "b" / "falsch.bin.teil"); }, std::chrono::seconds(10)));
         EXPECT_FALSE(fs::exists(wurzel / "b" / "falsch.bin"));
         // Length and chunk count are right; the chunks held 1 and 2 while the digest is for 1 and
         // 3, so the digest alone is wrong.
         ASSERT_TRUE(text({daten::Ende{u, summe({1, 3}), 2}}));
       }},
      {"luecke.bin", "luecke", true,
       [&](std::uint32_t u) {
         // Index 1 is left out. The end message still claims three chunks and their digest, and
         // the reason must be the gap, not the digest.
         ASSERT_TRUE(text({daten::Kopf{u, "luecke.bin", 276, 100, true}}) && chunk(u, 0, 1) && chunk(u, 2, 1));
         ASSERT_TRUE(text({daten::Ende{u, summe({1, 1, 1}), 3}}));
       }},
      {"flut.bin", "ueber_groesse", true,
       [&](std::uint32_t u) {
         // A hostile sender announces 100 bytes and keeps sending.
         ASSERT_TRUE(text({daten::Kopf{u, "flut.bin", 100, 100, true}}));
         // The first chunk brings 92 bytes and fits; the second would make 184 and passes the
         // announced 100. The other 48 arrive for a reception that has already failed, and sending
         // them must still work.
         for (std::uint32_t i = 0; i < 50; ++i) ASSERT_TRUE(chunk(u, i, 9));
       }},
      {"doppelt.bin", "doppelter_kopf", true,
       [&](std::uint32_t u) {
         ASSERT_TRUE(text({daten::Kopf{u, "doppelt.bin", 184, 100, true}}) && chunk(u, 0, 1));
         // The same id gets a second header while its reception is open. What follows would
         // complete a proper transfer, and it must fail all the same.
         ASSERT_TRUE(text({daten::Kopf{u, "doppelt.bin", 184, 100, true}}) && chunk(u, 1, 1));
         ASSERT_TRUE(text({daten::Ende{u, summe({1, 1}), 2}}));
       }},
      {"abbruch.bin", "abbruch_test", false,
       [&](std::uint32_t u) {
         ASSERT_TRUE(text({daten::Kopf{u, "abbruch.bin", 1000, 100, true}}) && chunk(u, 0, 7));
         // The word sent here is the one the failure event has to carry. No receipt is expected,
         // since the sender gave up by itself.
         ASSERT_TRUE(text({daten::Abbruch{u, "abbruch_test"}}));
       }},
      {"still.bin", "zeitlimit", true,
       [&](std::uint32_t u) {
         ASSERT_TRUE(text({daten::Kopf{u, "still.bin", 1000, 100, true}}) && chunk(u, 0, 7));
       }},
      {"zu.bin", "verbindung_weg", false,
       [&](std::uint32_t u) {
         ASSERT_TRUE(text({daten::Kopf{u, "zu.bin", 1000, 100, true}}) && chunk(u, 0, 7));
         // The temporary file proves that the reception is open; closing earlier could leave
         // nothing to fail.
         ASSERT_TRUE(
             senke_b->warten([&] { return fs::exists(wurzel / "b" / "zu.bin.teil"); }, std::chrono::seconds(10)));
         // This case has to stay last, because all cases share this channel.
         k->close();
       }},
  };
  std::uint32_t u = 20;
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    // Each case gets its own id, 21 to 27, so that a receipt can be matched to its case.
    ++u;
    f.senden(u);
    // Searches by name, since the events of earlier cases stay in the list.
    ASSERT_TRUE(senke_b->warten(
        [&] {
          return std::any_of(senke_b->dateien.begin(), senke_b->dateien.end(), [&](auto& e) {
            const auto* ab = std::get_if<ereignis::datei::Abgelehnt>(&e);
            return ab && ab->name == f.name;
          });
        },
        std::chrono::seconds(10)));
    senke_b->lesen([&] {
      for (auto& e : senke_b->dateien) {
        if (const auto* ab = std::get_if<ereignis::datei::Abgelehnt>(&e); ab && ab->name == f.name) {
          EXPECT_EQ(ab->grund, f.grund);
        }
        if (const auto* r = std::get_if<ereignis::datei::Empfangen>(&e)) ADD_FAILURE() << "empfangen: " << r->name;
      }
    });
    if (f.quittung) {
      // Each ask waits up to 500 ms for the sender's next reply itself.
      const auto q = testsupport::warte_bis(
          [&]() -> std::optional<daten::Quittung> {
            // Carries the coroutine's result to this thread: get() blocks until the reply has come
            // or its 500 ms are over. Replies of another kind or for another id are taken and
            // dropped, and the next round asks again.
            std::promise<std::optional<daten::DatenMsg>> p;
            asio::co_spawn(
                asio::make_strand(lz->io()),
                [&]() -> asio::awaitable<void> {
                  p.set_value(co_await a->naechste_datei_rueckmeldung(std::chrono::milliseconds(500)));
                },
                asio::detached);
            const auto m = p.get_future().get();
            if (m && std::holds_alternative<daten::Quittung>(m->wert) && std::get<daten::Quittung>(m->wert).u == u)
              return std::get<daten::Quittung>(m->wert);
            return std::nullopt;
          },
          std::chrono::seconds(10), std::chrono::milliseconds(0));
      ASSERT_TRUE(q);
      EXPECT_FALSE(q->ok);
      EXPECT_TRUE(a->ist_abgebrochen(u));  // a sender still sending stops
    }
    EXPECT_FALSE(fs::exists(wurzel / "b" / f.name));
    EXPECT_FALSE(fs::exists(wurzel / "b" / (f.name + ".teil")));
  }
  // Also catches leftovers under names the loop did not ask for, such as a numbered one.
  EXPECT_TRUE(fs::is_empty(wurzel / "b"));
}

TEST_F(DatenKanal, ConnectionGoneAbortsOpenReceptions) {
  auto k = paar.a.at("datei");
  // The header alone opens a reception and brings the first event; the failure must then be the
  // second.
  ASSERT_TRUE(k->send_text(daten::schreiben(daten::DatenMsg{daten::Kopf{4, "weg.bin", 1000, 100, true}})));
  ASSERT_TRUE(senke_b->warten([&] { return !senke_b->dateien.empty(); }));
  b->verbindung_weg();
  ASSERT_TRUE(senke_b->warten([&] { return senke_b->dateien.size() == 2; }));
  senke_b->lesen([&] {
    auto* ab = std::get_if<ereignis::datei::Abgelehnt>(&senke_b->dateien[1]);
    ASSERT_TRUE(ab);
    EXPECT_EQ(ab->grund, "verbindung_weg");
  });
  EXPECT_FALSE(fs::exists(wurzel / "b" / "weg.bin"));  // empty: removed
}

// A dropped connection is given its grace: it is gone after it unless it stood again; the session's
// end (which sets it gone) ends a grace wait at once instead of holding the session for its length.
TEST_F(DatenKanal, GraceOfADroppedConnectionAndItsEndWithTheSession) {
  using namespace std::chrono_literals;
  struct Fall {
    const char* name;
    std::chrono::milliseconds frist;
    bool kehrt_zurueck;  // stands again during the grace
    bool sitzung_endet;  // the session ends during the grace
    bool weg_danach;
  };
  for (const auto& f :
       {Fall{"ohne Rückkehr", 100ms, false, false, true}, Fall{"kehrt zurück", 100ms, true, false, false},
        Fall{"Sitzung endet", 30'000ms, false, true, true}}) {
    SCOPED_TRACE(f.name);
    auto s = daten::kanal::DatenSitzung::neu("g", {}, std::make_shared<Ereignismitschrift>());
    std::promise<void> fertig;
    asio::co_spawn(
        lz->io(), [s, f]() -> asio::awaitable<void> { co_await s->verbindung_weg_nach_frist(f.frist); },
        [&](std::exception_ptr) { fertig.set_value(); });
    // The coroutine may not have begun its wait yet when these calls run, so the result must hold
    // whichever comes first.
    if (f.kehrt_zurueck) s->verbindung_steht(true);
    if (f.sitzung_endet) s->verbindung_weg();
    // Five seconds are far more than the 100 ms graces and far less than the 30 s one, so the last
    // case passes only if its wait is cut short.
    ASSERT_EQ(fertig.get_future().wait_for(5s), std::future_status::ready);
    EXPECT_EQ(s->ist_weg(), f.weg_danach);
  }
}

namespace {

// Runs its work when its context shuts down; registered before the context's strands, it is shut
// down after them.
struct BeimHerunterfahren : asio::execution_context::service {
  using key_type = BeimHerunterfahren;
  static inline asio::execution_context::id id;
  explicit BeimHerunterfahren(asio::execution_context& c) : service(c) {}
  std::function<void()> arbeit;
  void shutdown() override {
    // The work is moved out before it runs, so a second shutdown does nothing, and whatever it
    // captured is released when f goes out of scope here.
    if (auto f = std::exchange(arbeit, nullptr)) f();
  }
};

}  // namespace

// The WebRTC stack's thread can hand over a channel while the session's runtime is being torn
// down, after its strands were shut down; the receive loop started then is dropped with the
// runtime, and with it the data session and the channel.
TEST_F(DatenKanal, ALoopStartedWhileTheRuntimeShutsDownIsFreedWithIt) {
  std::weak_ptr<daten::kanal::DatenSitzung> beobachtet;
  {
    asio::io_context io;
    // Has to come before make_strand, because a context shuts its services down in the reverse
    // order of their creation.
    auto& spaet = asio::use_service<BeimHerunterfahren>(io);
    const auto strang = asio::make_strand(io);
    auto s = daten::kanal::DatenSitzung::neu("spaet", {}, std::make_shared<Ereignismitschrift>());
    beobachtet = s;
    // The session is moved in, so the test keeps only the weak reference. The context never runs;
    // leaving the block destroys it, and that triggers this work.
    spaet.arbeit = [strang, s = std::move(s), k = paar.b.at("datei")] {
      daten::kanal::spawn_kanal_loop(strang, k, "datei", s);
    };
  }
  EXPECT_TRUE(beobachtet.expired());
}

TEST_F(DatenKanal, LadderEchoAndMalformedMessages) {
  auto k = paar.a.at("zwischenablage");
  ASSERT_TRUE(k->send_binary(std::vector<std::uint8_t>(8, 0)));     // ladder probe
  ASSERT_TRUE(k->send_binary(std::vector<std::uint8_t>(7, 0)));     // too short
  ASSERT_TRUE(k->send_text("{\"t\":\"quatsch\"}"));                 // unreadable
  ASSERT_TRUE(k->send_binary(daten::rahmen_schreiben(77, 0, {})));  // no header
  ASSERT_TRUE(k->send_text(daten::schreiben(daten::DatenMsg{daten::Text{"abc", 7, std::nullopt, std::nullopt}})));
  std::vector<daten::DatenMsg> rueck;
  // Two answers are due: the 8-byte probe returns its size, and the text "abc" with number 7
  // returns that number and its 3 bytes.
  for (int i = 0; i < 2; ++i) {
    std::promise<std::optional<daten::DatenMsg>> p;
    asio::co_spawn(
        asio::make_strand(lz->io()),
        [&]() -> asio::awaitable<void> {
          auto g =
              co_await a->rueck_zwischenablage().nehmen(std::chrono::steady_clock::now() + std::chrono::seconds(10));
          p.set_value(std::move(g.wert));
        },
        asio::detached);
    auto m = p.get_future().get();
    ASSERT_TRUE(m);
    rueck.push_back(*m);
  }
  EXPECT_EQ(rueck[0], (daten::DatenMsg{daten::Leiter{8}}));
  EXPECT_EQ(rueck[1], (daten::DatenMsg{daten::Echo{7, 3}}));
  // The 7-byte frame, the unreadable text and the chunk for id 77 count; the probe and the text do
  // not. The text was sent last, so the count is read only after its echo has come back.
  EXPECT_EQ(b->verworfen(), 3u);
}

TEST(Befehlskanal, RefusedOutsideASessionAndAfterItsEnd) {
  // The command channel is shared by the whole process, so closing it first gives a known start
  // whatever ran before.
  daten::befehl::schliesse_befehlskanal();
  EXPECT_FALSE(daten::befehl::datei_senden("/x"));
  auto alt = daten::befehl::install_befehlskanal();
  // No task takes commands here, so true means only that the command was accepted, not that it was
  // carried out.
  EXPECT_TRUE(daten::befehl::zwischenablage_setzen(true));
  auto neu = daten::befehl::install_befehlskanal();  // a newer session takes over
  // Installing a new channel closes the old one: a holder of the old handle is refused, while the
  // free functions reach the new one.
  EXPECT_FALSE(alt->legen(daten::befehl::DateiSenden{"/y"}));
  EXPECT_TRUE(daten::befehl::datei_senden("/z"));
  daten::befehl::schliesse_befehlskanal();
  EXPECT_FALSE(daten::befehl::datei_senden("/z"));
}

TEST(Mtu, SuspicionFromTextOrErrno) {
  EXPECT_TRUE(daten::kanal::mtu_verdacht("Message Too Long"));
  EXPECT_TRUE(daten::kanal::mtu_verdacht("message is larger than maximum message size (1 > 0)"));
  EXPECT_TRUE(daten::kanal::mtu_verdacht("", 90));
  EXPECT_FALSE(daten::kanal::mtu_verdacht("Textsendung kam 60s lang nicht durch — Gegenstelle weg?"));
}

}  // namespace
