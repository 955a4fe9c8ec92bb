#include "hilfen_zugang.hpp"
#include "quandel/zugang/pake.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <unistd.h>

namespace {

using namespace quandel::pake;
using testhilfe::bytes;
using namespace std::chrono_literals;

constexpr std::string_view fp_anrufer = "AA:BB:CC:01";
constexpr std::string_view fp_angerufener = "DD:EE:FF:02";

// Both gates of one exchange, run step by step.
struct Austausch {
  std::optional<PakeGate> anrufer;
  std::optional<PakeGate> angerufener;
  std::optional<AnruferHallo> hallo;
  std::optional<AngerufenerHallo> antwort;

  Austausch(std::string_view pw_anrufer, std::string_view pw_angerufener, std::uint64_t saat = 0) {
    auto a = PakeGate::anrufer(bytes(pw_anrufer), "111222333",
                               "444555666\x1f"
                               "fest",
                               std::string(fp_anrufer), saat ? testhilfe::fester_zufall(saat) : basis::Zufallsquelle{});
    EXPECT_TRUE(a.has_value());
    anrufer.emplace(std::move(a->gate));
    hallo = a->nachricht;
    // The callee knows the caller's fingerprint from the offer.
    auto b = PakeGate::angerufener(bytes(pw_angerufener), std::string(fp_anrufer), hallo->spake, hallo->parteien,
                                   saat ? testhilfe::fester_zufall(saat + 1) : basis::Zufallsquelle{});
    EXPECT_TRUE(b.has_value());
    angerufener.emplace(std::move(b->gate));
    antwort = b->nachricht;
  }
};

TEST(PakeGate, GleichesPasswortOeffnetInBeidenReihenfolgenMitGleichemKurzcode) {
  for (const bool antwort_zuerst : {true, false}) {
    SCOPED_TRACE(antwort_zuerst ? "Antwort vor letzter Nachricht" : "letzte Nachricht vor Antwort");
    Austausch x("geheim", "geheim");
    EXPECT_EQ(x.hallo->parteien[0], "111222333");
    EXPECT_EQ(x.hallo->spake.size(), 33u);
    EXPECT_EQ(x.hallo->spake[0], 'A');
    EXPECT_EQ(x.antwort->spake[0], 'B');

    const auto bindung = x.anrufer->anrufer_hallo_empfangen(x.antwort->spake, x.antwort->bestaetigung);
    ASSERT_TRUE(bindung.has_value());
    ASSERT_TRUE(x.angerufener->angerufener_bindung_empfangen(bindung->bestaetigung, bindung->bindung).has_value());
    const AngerufenerBindung letzte = x.angerufener->angerufener_finale(fp_angerufener);

    if (antwort_zuerst) {
      EXPECT_EQ(x.anrufer->anrufer_remote_fp(std::string(fp_angerufener)).value(), Bindung::Offen);
      EXPECT_EQ(x.anrufer->anrufer_bindung_empfangen(letzte.bindung).value(), Bindung::Geoeffnet);
    } else {
      EXPECT_EQ(x.anrufer->anrufer_bindung_empfangen(letzte.bindung).value(), Bindung::Offen);
      EXPECT_EQ(x.anrufer->anrufer_remote_fp(std::string(fp_angerufener)).value(), Bindung::Geoeffnet);
    }
    // Every step's output travels as a PAKE message and reads back unchanged.
    for (const PakeNachricht& n :
         {PakeNachricht{*x.hallo}, PakeNachricht{*x.antwort}, PakeNachricht{*bindung}, PakeNachricht{letzte}}) {
      const auto zurueck = aus_wert(als_wert(n));
      ASSERT_TRUE(zurueck.has_value());
      EXPECT_EQ(*zurueck, n);
    }
    const auto k1 = x.anrufer->kurzcode();
    const auto k2 = x.angerufener->kurzcode();
    ASSERT_TRUE(k1 && k2);
    EXPECT_EQ(*k1, *k2);
    EXPECT_TRUE(std::regex_match(*k1, std::regex("[0-9]{6}")));
  }
}

TEST(PakeGate, FalschesPasswortZeigtSichAnDerBestaetigung) {
  Austausch x("geheim", "Geheim");
  EXPECT_EQ(x.anrufer->anrufer_hallo_empfangen(x.antwort->spake, x.antwort->bestaetigung).error(),
            Grund::FalschesPasswort);
  // The caller's SPAKE2 state is spent: a second answer is refused the same way.
  EXPECT_EQ(x.anrufer->anrufer_hallo_empfangen(x.antwort->spake, x.antwort->bestaetigung).error(),
            Grund::FalschesPasswort);
}

TEST(PakeGate, ZweitesAngerufenerHalloWirdAbgelehnt) {
  Austausch x("geheim", "geheim");
  ASSERT_TRUE(x.anrufer->anrufer_hallo_empfangen(x.antwort->spake, x.antwort->bestaetigung).has_value());
  EXPECT_EQ(x.anrufer->anrufer_hallo_empfangen(x.antwort->spake, x.antwort->bestaetigung).error(),
            Grund::FalschesPasswort);
}

TEST(PakeGate, FehlgeformteAngerufenenNachrichtIstFalschesPasswort) {
  for (const int fall : {32, 34, int{'A'}}) {
    Austausch x("geheim", "geheim");
    auto spake = x.antwort->spake;
    if (fall == 32) spake.pop_back();
    if (fall == 34) spake.push_back(0);
    if (fall == 'A') spake[0] = 'A';
    EXPECT_EQ(x.anrufer->anrufer_hallo_empfangen(spake, x.antwort->bestaetigung).error(), Grund::FalschesPasswort)
        << fall;
  }
}

TEST(PakeGate, FehlgeformteAnruferNachrichtIstFalschesPasswort) {
  auto a = PakeGate::anrufer(bytes("pw"), "1", "2", "FP");
  ASSERT_TRUE(a.has_value());
  auto spake = a->nachricht.spake;
  spake[0] = 'B';
  EXPECT_EQ(PakeGate::angerufener(bytes("pw"), "FP", spake, a->nachricht.parteien).error(), Grund::FalschesPasswort);
}

TEST(PakeGate, VertauschterFingerprintIstMacUngueltig) {
  // The callee received an offer with another fingerprint than the one the caller bound.
  {
    Austausch x("geheim", "geheim");
    auto b = PakeGate::angerufener(bytes("geheim"), "11:22:33:44", x.hallo->spake, x.hallo->parteien);
    ASSERT_TRUE(b.has_value());
    auto a = x.anrufer->anrufer_hallo_empfangen(b->nachricht.spake, b->nachricht.bestaetigung);
    ASSERT_TRUE(a.has_value());
    EXPECT_EQ(b->gate.angerufener_bindung_empfangen(a->bestaetigung, a->bindung).error(), Grund::MacUngueltig);
  }
  // The caller's answer shows another fingerprint than the one the callee bound.
  {
    Austausch x("geheim", "geheim");
    auto a = x.anrufer->anrufer_hallo_empfangen(x.antwort->spake, x.antwort->bestaetigung);
    ASSERT_TRUE(a.has_value());
    ASSERT_TRUE(x.angerufener->angerufener_bindung_empfangen(a->bestaetigung, a->bindung).has_value());
    const auto letzte = x.angerufener->angerufener_finale(fp_angerufener);
    EXPECT_EQ(x.anrufer->anrufer_bindung_empfangen(letzte.bindung).value(), Bindung::Offen);
    EXPECT_EQ(x.anrufer->anrufer_remote_fp("99:88:77:66").error(), Grund::MacUngueltig);
    // Fingerprints are compared as the upper-case text the SDP reader gives.
    EXPECT_EQ(x.anrufer->anrufer_remote_fp("dd:ee:ff:02").error(), Grund::MacUngueltig);
    EXPECT_EQ(x.anrufer->anrufer_remote_fp(std::string(fp_angerufener)).value(), Bindung::Geoeffnet);
  }
}

TEST(PakeGate, CodesAndererLaengeWerdenAbgelehnt) {
  Austausch x("geheim", "geheim");
  auto kurz = x.antwort->bestaetigung;
  kurz.pop_back();
  EXPECT_EQ(x.anrufer->anrufer_hallo_empfangen(x.antwort->spake, kurz).error(), Grund::FalschesPasswort);
  Austausch y("geheim", "geheim");
  auto a = y.anrufer->anrufer_hallo_empfangen(y.antwort->spake, y.antwort->bestaetigung);
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(y.angerufener->angerufener_bindung_empfangen(a->bestaetigung, {}).error(), Grund::MacUngueltig);
}

TEST(PakeGate, KurzcodeErstMitSchluesseln) {
  Austausch x("geheim", "geheim");
  EXPECT_FALSE(x.anrufer->kurzcode().has_value());
  EXPECT_TRUE(x.angerufener->kurzcode().has_value());
}

TEST(PakeGate, KurzcodeBehaeltFuehrendeNullen) {
  // Codes are uniform over 000000..999999; a tenth lie below 100000. Fixed seeds keep this exact.
  for (std::uint64_t saat = 1; saat < 400; saat += 2) {
    Austausch x("geheim", "geheim", saat);
    const auto k = x.angerufener->kurzcode();
    ASSERT_TRUE(k.has_value());
    ASSERT_EQ(k->size(), 6u);
    if ((*k)[0] == '0') {
      SUCCEED() << *k;
      return;
    }
  }
  FAIL() << "kein Kurzcode unter 100000 gefunden";
}

TEST(PakeGate, SchluesselUndCodesSindFestgelegt) {
  // The key schedule and labels, frozen on a fixed secret and transcript (checked against an
  // independent HKDF/HMAC computation).
  quandel::spake2::Geheimnis g{};
  for (std::size_t i = 0; i < g.size(); ++i) g[i] = static_cast<std::uint8_t>(i);
  const std::vector<std::uint8_t> ma(33, 0x41), mb(33, 0x42);
  const Sitzung s = Sitzung::ableiten(g, ma, mb);
  EXPECT_EQ(s.transkript.size(), 66u);
  EXPECT_EQ(testhilfe::hex_von(s.bestaetigungs_schluessel),
            "1d5b17cdcfd6c3380e40e37c3bf431457ce89a3226e098aed56906401fa5208c");
  EXPECT_EQ(testhilfe::hex_von(s.bindungs_schluessel),
            "945452e6ca5bcbb3a61bbe99beede8e4d28fb8b380d88d0285188e0f485f1890");
  EXPECT_EQ(testhilfe::hex_von(s.sas_schluessel), "a51e92fda2a197d3e95725b0b1324ce20201e32bbf8fca9e679889746cc30348");
  EXPECT_EQ(testhilfe::hex_von(mac(s.sas_schluessel, "sas", s.transkript)),
            "900ce04f4a9a2b3af1bc3a69f3e0a7587dc6d0a2e70bbb2e5e7ec6be538a2132");
}

TEST(SdpFingerprint, Randfaelle) {
  struct Fall {
    std::string sdp;
    std::optional<std::string> erwartet;
  };
  const std::vector<Fall> faelle = {
      {"v=0\na=fingerprint:sha-256 ab:cd\n", "AB:CD"},
      {"v=0\r\na=fingerprint:sha-256 ab:cd\r\n", "AB:CD"},
      {"  a=fingerprint:sha-256   ab:cd  extra", "AB:CD"},
      {"a=fingerprint:sha-256\na=fingerprint:sha-256 ab:cd\n", std::nullopt},
      {"a=fingerprint:sha-256   \r\n", std::nullopt},
      {"v=0\ns=-\n", std::nullopt},
      {"A=FINGERPRINT:sha-256 ab:cd", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& f : faelle) {
    EXPECT_EQ(sdp_fingerprint(f.sdp), f.erwartet) << f.sdp;
  }
}

class SperreTest : public ::testing::Test {
 protected:
  Sperre::Uhr::time_point jetzt{std::chrono::hours(1000)};
  Sperre sperre{[this] { return jetzt; }};
};

TEST_F(SperreTest, DritterFehlerSperrtUndDauerVerdoppeltSich) {
  const std::vector<std::optional<std::uint64_t>> erwartet = {std::nullopt, std::nullopt, 30,
                                                              std::nullopt, std::nullopt, 60};
  for (std::size_t i = 0; i < erwartet.size(); ++i) {
    EXPECT_EQ(sperre.fehler("peer"), erwartet[i]) << "Fehler " << i + 1;
  }
  sperre.erfolg("peer");
  EXPECT_EQ(sperre.gesperrt("peer"), std::nullopt);
  EXPECT_EQ(sperre.fehler("peer"), std::nullopt);
  EXPECT_EQ(sperre.fehler("peer"), std::nullopt);
  EXPECT_EQ(sperre.fehler("peer"), 120u);
  // The host's budget locks every other peer as well, for its own 30 s.
  EXPECT_EQ(sperre.gesperrt("fremd"), 31u);
  // A success, which only the secret gives, clears the host's budget.
  sperre.erfolg("fremd");
  EXPECT_EQ(sperre.fehler("fremd"), std::nullopt);
  EXPECT_EQ(sperre.gesperrt("fremd"), std::nullopt);
  EXPECT_EQ(sperre.gesperrt("peer"), 121u);
}

// Fresh ids buy no fresh guesses: every third failure of the host locks every id, with the
// steps 30, 60, 120 s and a cap of an hour; the guesser's own id keeps its own lock too.
TEST_F(SperreTest, FrischeNummernTeilenEinBudget) {
  std::vector<std::uint64_t> sperren;
  for (int i = 0; i < 3 * 9; ++i) {
    const auto gesperrt = sperre.fehler("peer" + std::to_string(i));
    if (!gesperrt) continue;
    sperren.push_back(*gesperrt);
    EXPECT_EQ(sperre.gesperrt("unbeteiligt"), *gesperrt + 1) << i;
    jetzt += std::chrono::seconds(*gesperrt);
    EXPECT_EQ(sperre.gesperrt("unbeteiligt"), std::nullopt) << i;
  }
  EXPECT_EQ(sperren, (std::vector<std::uint64_t>{30, 60, 120, 240, 480, 960, 1920, 3600, 3600}));
}

// With a file the state outlives the object (a restarted host process), the file has mode 0600,
// and a lock read back never lasts longer than its own length, however the wall clock moved.
TEST(SperreDatei, UeberstehtNeustartUndUhrsprung) {
  const auto ordner = std::filesystem::temp_directory_path() / ("telvarin-sperre-" + std::to_string(getpid()));
  std::filesystem::remove_all(ordner);
  const auto datei = sperr_datei(ordner / "zugang.json");
  EXPECT_EQ(datei.filename(), "zugang.sperre.json");
  Sperre::Uhr::time_point mono{std::chrono::hours(5)};
  std::chrono::system_clock::time_point wand{std::chrono::hours(24 * 20000)};
  const auto neu = [&] {
    return Sperre(
        datei, [&] { return mono; }, [&] { return wand; });
  };
  {
    auto erste = neu();
    for (const auto* id : {"111111111", "222222222", "333333333"}) erste.fehler(id);
    EXPECT_EQ(erste.gesperrt("444444444"), 31u);
  }
  ASSERT_TRUE(std::filesystem::exists(datei));
  EXPECT_EQ(std::filesystem::status(datei).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  struct Fall {
    std::string name;
    std::chrono::seconds mono_schritt, wand_schritt;
    std::optional<std::uint64_t> erwartet;
  };
  const std::vector<Fall> faelle = {
      {"gleich nach dem Neustart", 0s, 0s, 31u},
      {"10 s spaeter, neuer Monotontakt", -3600s, 10s, 21u},
      {"Wanduhr 1 Tag zurueck", 0s, -86400s, 31u},
      {"Wanduhr ueber das Ende hinaus", 0s, 86400s + 31s, std::nullopt},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    mono += f.mono_schritt;
    wand += f.wand_schritt;
    EXPECT_EQ(neu().gesperrt("555555555"), f.erwartet);
  }
  // A file that cannot be read leaves the state in memory standing; the next change rewrites it.
  auto laufend = neu();
  laufend.fehler("666666666");
  std::ofstream(datei) << "kein json";
  EXPECT_EQ(laufend.fehler("666666666"), std::nullopt);
  EXPECT_EQ(laufend.fehler("666666666"), 60u);
  EXPECT_EQ(neu().gesperrt("777777777"), 61u);

  // Whatever a file holds, the host's lock read back lasts an hour at most, and a write time far
  // in the past ends every lock (the peer's two failures still count: the file was read).
  const auto jetzt_ms = std::chrono::duration_cast<std::chrono::milliseconds>(wand.time_since_epoch()).count();
  std::ofstream(datei)
      << R"({"version":1,"geschrieben_ms":)" << jetzt_ms
      << R"(,"host":{"rest_ms":18446744073709551615,"dauer":18446744073709551615,"fehlversuche":0},"peers":{}})";
  EXPECT_EQ(neu().gesperrt("888888888"), 3601u);
  std::ofstream(datei) << R"({"version":1,"geschrieben_ms":-9223372036854775808,"host":{"rest_ms":5000,"dauer":60,)"
                          R"("fehlversuche":0},"peers":{"888888888":{"rest_ms":5000,"dauer":60,"fehlversuche":2}}})";
  auto alt = neu();
  EXPECT_EQ(alt.gesperrt("888888888"), std::nullopt);
  EXPECT_EQ(alt.fehler("888888888"), 60u);
  std::filesystem::remove_all(ordner);
}

// While the host runs only the monotonic clock counts: a wall clock set back (or forward) neither
// stretches nor shortens a running lock, and a file changed behind its back is not read again.
TEST(SperreDatei, LaufendeSperreFolgtDerMonotonenUhr) {
  const auto ordner = std::filesystem::temp_directory_path() / ("telvarin-sperre-mono-" + std::to_string(getpid()));
  std::filesystem::remove_all(ordner);
  const auto datei = sperr_datei(ordner / "zugang.json");
  struct Fall {
    std::string name;
    std::chrono::seconds wand_schritt;
  };
  const Fall faelle[] = {{"Wanduhr 3 h zurueck", -3h}, {"Wanduhr 3 h vor", 3h}, {"Wanduhr steht", 0s}};
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    std::filesystem::remove_all(ordner);
    Sperre::Uhr::time_point mono{std::chrono::hours(5)};
    std::chrono::system_clock::time_point wand{std::chrono::hours(24 * 20000)};
    Sperre s(
        datei, [&] { return mono; }, [&] { return wand; });
    for (const auto* id : {"111111111", "222222222", "333333333"}) s.fehler(id);
    EXPECT_EQ(s.gesperrt("444444444"), 31u);
    wand += f.wand_schritt;
    mono += 29s;
    EXPECT_EQ(s.gesperrt("444444444"), 2u);
    // A file rewritten behind the running host's back changes nothing either.
    std::ofstream(datei) << "kein json";
    mono += 1s;
    EXPECT_EQ(s.gesperrt("444444444"), std::nullopt);
  }
  std::filesystem::remove_all(ordner);
}

// A lock file that exists but cannot be read or understood starts the host locked for the longest
// time; a success (only the secret gives one) ends it. No file at all starts it open.
TEST(SperreDatei, BeschaedigteDateiSperrtDenHost) {
  const auto ordner = std::filesystem::temp_directory_path() / ("telvarin-sperre-kaputt-" + std::to_string(getpid()));
  std::filesystem::remove_all(ordner);
  std::filesystem::create_directories(ordner);
  const auto datei = sperr_datei(ordner / "zugang.json");
  struct Fall {
    std::string name;
    std::optional<std::string> inhalt;  // none: no file
    bool unlesbar;                      // the file is a folder: it exists but cannot be read
    std::optional<std::uint64_t> erwartet;
  };
  const Fall faelle[] = {
      {"keine Datei", std::nullopt, false, std::nullopt},
      {"kein JSON", "kein json", false, Sperre::laengste_host_sperre + 1},
      {"abgeschnitten", R"({"version":1,"geschrieben_ms":)", false, Sperre::laengste_host_sperre + 1},
      {"fremde Version", R"({"version":2,"geschrieben_ms":0,"host":{},"peers":{}})", false,
       Sperre::laengste_host_sperre + 1},
      {"leer", "", false, Sperre::laengste_host_sperre + 1},
      {"unlesbar", std::nullopt, true, Sperre::laengste_host_sperre + 1},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    std::filesystem::remove_all(datei);
    if (f.inhalt) std::ofstream(datei) << *f.inhalt;
    if (f.unlesbar) std::filesystem::create_directories(datei);
    Sperre::Uhr::time_point mono{std::chrono::hours(5)};
    Sperre s(datei, [&] { return mono; });
    EXPECT_EQ(s.gesperrt("123123123"), f.erwartet);
    mono += std::chrono::seconds(Sperre::laengste_host_sperre - 1);
    EXPECT_EQ(s.gesperrt("123123123").has_value(), f.erwartet.has_value());
    s.erfolg("123123123");
    EXPECT_EQ(s.gesperrt("123123123"), std::nullopt);
  }
  std::filesystem::remove_all(ordner);
}

// A fail-closed lock lets the password try to prove the owner: the correct one (the exchange's
// constant-time check gives erfolg) ends it at once, a wrong one keeps it, the third wrong one
// refuses every further try for the longest time. Its time still runs out, and a restart keeps it.
TEST(SperreDatei, RichtigesPasswortBeendetDieVerschlosseneSperre) {
  const auto ordner =
      std::filesystem::temp_directory_path() / ("telvarin-sperre-verschlossen-" + std::to_string(getpid()));
  const auto datei = sperr_datei(ordner / "zugang.json");
  constexpr auto stunde = Sperre::laengste_host_sperre + 1;
  struct Fall {
    std::string name;
    std::vector<std::string> schritte;  // "richtig", "falsch" (each from a number of its own), "stunde", "neustart"
    std::optional<std::uint64_t> gesperrt, versuch_gesperrt;
  };
  const Fall faelle[] = {
      {"nichts geschehen", {}, stunde, std::nullopt},
      {"richtiges Passwort", {"richtig"}, std::nullopt, std::nullopt},
      {"falsches Passwort", {"falsch"}, stunde, std::nullopt},
      {"falsch, dann richtig", {"falsch", "falsch", "richtig"}, std::nullopt, std::nullopt},
      {"dreimal falsch", {"falsch", "falsch", "falsch"}, stunde, stunde},
      {"falsch, Neustart", {"falsch", "neustart"}, stunde, std::nullopt},
      {"falsch, Neustart, richtig", {"falsch", "neustart", "richtig"}, std::nullopt, std::nullopt},
      {"dreimal falsch ueber einen Neustart", {"falsch", "falsch", "neustart", "falsch"}, stunde, stunde},
      {"eine Stunde vorbei", {"stunde"}, std::nullopt, std::nullopt},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    std::filesystem::remove_all(ordner);
    std::filesystem::create_directories(ordner);
    std::ofstream(datei) << "kein json";
    Sperre::Uhr::time_point mono{std::chrono::hours(5)};
    std::chrono::system_clock::time_point wand{std::chrono::hours(24 * 20000)};
    const auto neu = [&] {
      return std::make_unique<Sperre>(
          datei, [&] { return mono; }, [&] { return wand; });
    };
    auto s = neu();
    int falsche = 0;
    for (const auto& schritt : f.schritte) {
      if (schritt == "richtig") {
        s->erfolg("123123123");
      } else if (schritt == "falsch") {
        ASSERT_EQ(s->versuch_gesperrt("10000000" + std::to_string(falsche)), std::nullopt);
        // A wrong one keeps the lock: the caller hears that it runs.
        EXPECT_EQ(s->fehler("10000000" + std::to_string(falsche++)), stunde);
      } else if (schritt == "stunde") {
        mono += std::chrono::seconds(Sperre::laengste_host_sperre);
      } else {
        s = neu();
      }
    }
    EXPECT_EQ(s->gesperrt("123123123"), f.gesperrt);
    EXPECT_EQ(s->versuch_gesperrt("123123123"), f.versuch_gesperrt);
  }
  std::filesystem::remove_all(ordner);
}

TEST_F(SperreTest, RestzeitInGanzenSekundenPlusEins) {
  for (int i = 0; i < 3; ++i) sperre.fehler("peer");
  EXPECT_EQ(sperre.gesperrt("peer"), 31u);
  jetzt += std::chrono::milliseconds(500);
  EXPECT_EQ(sperre.gesperrt("peer"), 30u);  // 29.5 s before the end
  jetzt += std::chrono::milliseconds(29'499);
  EXPECT_EQ(sperre.gesperrt("peer"), 1u);
  jetzt += std::chrono::milliseconds(1);
  EXPECT_EQ(sperre.gesperrt("peer"), std::nullopt);
  EXPECT_EQ(sperre.gesperrt("niemand"), std::nullopt);
}

TEST_F(SperreTest, SehrLangeSperrenLaufenNichtUeber) {
  std::optional<std::uint64_t> letzte;
  for (int i = 0; i < 3 * 70; ++i) {
    if (auto d = sperre.fehler("peer")) letzte = d;
  }
  EXPECT_EQ(letzte, std::numeric_limits<std::uint64_t>::max());
  EXPECT_TRUE(sperre.gesperrt("peer").has_value());
}

}  // namespace
