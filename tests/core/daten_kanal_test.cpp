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

namespace daten = quandel::daten;
namespace ereignis = quandel::ereignis;
namespace fs = std::filesystem;
namespace asio = boost::asio;
using testkanal::Kanalpaar;
using testkanal::Mitschrift;

namespace {

std::string datei_lesen(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}

struct DatenKanal : ::testing::Test {
  fs::path wurzel;
  Kanalpaar paar;
  std::unique_ptr<quandel::Laufzeit> lz = quandel::Laufzeit::bauen("test-daten", 2).value();
  std::shared_ptr<Mitschrift> senke_a = std::make_shared<Mitschrift>();
  std::shared_ptr<Mitschrift> senke_b = std::make_shared<Mitschrift>();
  std::shared_ptr<daten::kanal::DatenSitzung> a, b;

  void SetUp() override {
    quandel::protokoll::einschalten();
    std::string muster = (fs::temp_directory_path() / "telvarin-kanal-XXXXXX").string();
    wurzel = ::mkdtemp(muster.data());
    daten::datei::EmpfangsOrdner oa, ob;
    oa.ordner = wurzel / "a";
    ob.ordner = wurzel / "b";
    ob.frei_vorgabe = 1ull << 40;
    ob.max_groesse = 20'000'000;
    a = daten::kanal::DatenSitzung::neu("a", oa, senke_a);
    b = daten::kanal::DatenSitzung::neu("b", ob, senke_b);
    for (auto& [l, k] : paar.a) daten::kanal::spawn_kanal_loop(lz->io().get_executor(), k, l, a);
    for (auto& [l, k] : paar.b) daten::kanal::spawn_kanal_loop(lz->io().get_executor(), k, l, b);
  }
  void TearDown() override {
    daten::befehl::schliesse_befehlskanal();
    lz->herunterfahren(std::chrono::seconds(5));
    std::error_code ec;
    fs::remove_all(wurzel, ec);
  }

  fs::path quelle(const std::string& name, std::size_t groesse, unsigned saat = 1) {
    fs::create_directories(wurzel / "quelle");
    const auto p = wurzel / "quelle" / name;
    std::string inhalt(groesse, '\0');
    std::mt19937 zufall(saat);
    for (auto& c : inhalt) c = static_cast<char>(zufall());
    std::ofstream(p, std::ios::binary) << inhalt;
    return p;
  }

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
  const std::vector<Fall> faelle = {
      {"leer.bin", 0, "leer.bin"},        {"eins.bin", 1, "eins.bin"},
      {"chunk.bin", 49144, "chunk.bin"},  {"viele.bin", 49144 * 7 + 3, "viele.bin"},
      {"gross.bin", 10'500'000, "gross.bin"}, {"eins.bin", 5, "eins (2).bin"},
      {"nul.txt", 3, "_nul.txt"},
  };
  aufgabe_starten();
  std::vector<std::string> summen;
  for (std::size_t i = 0; i < faelle.size(); ++i) {
    const auto p = quelle(faelle[i].name, faelle[i].groesse, static_cast<unsigned>(i + 1));
    fs::rename(p, wurzel / "quelle" / ("q" + std::to_string(i)));
    fs::create_directories(wurzel / "quelle" / std::to_string(i));
    const auto ziel = wurzel / "quelle" / std::to_string(i) / faelle[i].name;
    fs::rename(wurzel / "quelle" / ("q" + std::to_string(i)), ziel);
    summen.push_back(daten::sha256_hex(std::string_view(datei_lesen(ziel))));
    ASSERT_TRUE(daten::befehl::datei_senden(ziel.string()));
  }
  ASSERT_TRUE(senke_a->warten([&] {
    return std::count_if(senke_a->dateien.begin(), senke_a->dateien.end(), [](auto& e) {
             return std::holds_alternative<ereignis::datei::Gesendet>(e);
           }) == static_cast<long>(faelle.size()) ||
           !senke_a->fehler_.empty();
  }, std::chrono::seconds(60)));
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
  const auto p = quelle("riesig.bin", 20'000'001);
  ASSERT_TRUE(daten::befehl::datei_senden(p.string()));
  ASSERT_TRUE(senke_a->warten([&] { return !senke_a->fehler_.empty(); }));
  senke_a->lesen([&] {
    EXPECT_EQ(senke_a->fehler_[0].first, "datei_senden");
    EXPECT_TRUE(senke_a->fehler_[0].second.starts_with("Gegenstelle hat Übertragung 1 abgelehnt"))
        << senke_a->fehler_[0].second;
    return 0;
  });
  senke_b->lesen([&] {
    ASSERT_FALSE(senke_b->dateien.empty());
    auto* ab = std::get_if<ereignis::datei::Abgelehnt>(&senke_b->dateien.front());
    ASSERT_TRUE(ab);
    EXPECT_EQ(ab->grund, "zu_gross");
  });
  EXPECT_FALSE(fs::exists(wurzel / "b" / "riesig.bin"));
}

TEST_F(DatenKanal, AbortMidTransferLeavesOnlyAPartialFile) {
  auto k = paar.a.at("datei");
  ASSERT_TRUE(k->send_text(daten::schreiben(daten::DatenMsg{daten::Kopf{9, "halb.bin", 1000, 100, true}})));
  const std::vector<std::uint8_t> nutz(92, 7);
  ASSERT_TRUE(k->send_binary(daten::rahmen_schreiben(9, 0, nutz)));
  ASSERT_TRUE(k->send_text(daten::schreiben(daten::DatenMsg{daten::Abbruch{9, "abbruch_test"}})));
  ASSERT_TRUE(senke_b->warten([&] {
    return std::any_of(senke_b->dateien.begin(), senke_b->dateien.end(),
                       [](auto& e) { return std::holds_alternative<ereignis::datei::Abgelehnt>(e); });
  }));
  EXPECT_FALSE(fs::exists(wurzel / "b" / "halb.bin"));
  EXPECT_EQ(fs::file_size(wurzel / "b" / "halb.bin.teil"), 92u);
  EXPECT_TRUE(b->ist_abgebrochen(9));
}

TEST_F(DatenKanal, ConnectionGoneAbortsOpenReceptions) {
  auto k = paar.a.at("datei");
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

TEST_F(DatenKanal, LadderEchoAndMalformedMessages) {
  auto k = paar.a.at("zwischenablage");
  ASSERT_TRUE(k->send_binary(std::vector<std::uint8_t>(8, 0)));            // ladder probe
  ASSERT_TRUE(k->send_binary(std::vector<std::uint8_t>(7, 0)));            // too short
  ASSERT_TRUE(k->send_text("{\"t\":\"quatsch\"}"));                        // unreadable
  ASSERT_TRUE(k->send_binary(daten::rahmen_schreiben(77, 0, {})));         // no header
  ASSERT_TRUE(k->send_text(daten::schreiben(daten::DatenMsg{daten::Text{"abc", 7, std::nullopt, std::nullopt}})));
  std::vector<daten::DatenMsg> rueck;
  for (int i = 0; i < 2; ++i) {
    std::promise<std::optional<daten::DatenMsg>> p;
    asio::co_spawn(asio::make_strand(lz->io()),
                   [&]() -> asio::awaitable<void> {
                     auto g = co_await a->rueck_zwischenablage().nehmen(std::chrono::steady_clock::now() +
                                                                        std::chrono::seconds(10));
                     p.set_value(std::move(g.wert));
                   },
                   asio::detached);
    auto m = p.get_future().get();
    ASSERT_TRUE(m);
    rueck.push_back(*m);
  }
  EXPECT_EQ(rueck[0], (daten::DatenMsg{daten::Leiter{8}}));
  EXPECT_EQ(rueck[1], (daten::DatenMsg{daten::Echo{7, 3}}));
  EXPECT_EQ(b->verworfen(), 3u);
}

TEST(Befehlskanal, RefusedOutsideASessionAndAfterItsEnd) {
  daten::befehl::schliesse_befehlskanal();
  EXPECT_FALSE(daten::befehl::datei_senden("/x"));
  auto alt = daten::befehl::install_befehlskanal();
  EXPECT_TRUE(daten::befehl::zwischenablage_setzen(true));
  auto neu = daten::befehl::install_befehlskanal();  // a newer session takes over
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
