// From QuandelKonfig to the session configuration.
#include "sitzung_konfig.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace quandel;
using ffi::Ablehnung;
using media_probe::MediaProbeConfig;

namespace {

// The smallest record accepted as a waiting host; each test changes only the fields it is about.
// The strings are literals, so the returned copy keeps valid pointers.
QuandelKonfig wartender_host() {
  QuandelKonfig k{};
  k.eigene_id = "111222333";
  k.signaling_url = "ws://127.0.0.1:1/";
  k.rolle = 1;
  k.modus = -1;
  k.wartet_auf_klingeln = true;
  return k;
}

// For records that must be accepted. On a refusal it first notes code and message, then std::get
// throws on the wrong alternative, so the test ends there instead of checking an empty
// configuration.
MediaProbeConfig bauen(const QuandelKonfig& k) {
  auto r = ffi::konfig_bauen(k, ereignis::nur_stdout());
  if (auto* a = std::get_if<Ablehnung>(&r)) ADD_FAILURE() << a->code << ": " << a->meldung;
  return std::get<MediaProbeConfig>(std::move(r));
}

}  // namespace

TEST(Konfig, ListenWerdenGeteiltUndGetrimmt) {
  using L = std::vector<std::string>;
  // The second row splits into five pieces, " a.example:3478 ", " ", "b:1" and two empty ones.
  // Trimming leaves three of them empty, and these are dropped.
  const std::pair<const char*, L> faelle[] = {
      {"", L{}},
      {" a.example:3478 , ,b:1,,", L{"a.example:3478", "b:1"}},
      {",,,", L{}},
      {"\teins\n", L{"eins"}},
  };
  for (const auto& [text, liste] : faelle) EXPECT_EQ(ffi::liste_teilen(text), liste) << text;
}

TEST(Konfig, ZwischenstandAusDerUmgebung) {
  using std::chrono::seconds;
  // Only "0" switches the interval off, as nullopt. Whatever is not a plain number falls back to
  // five seconds: a missing or empty value, a minus sign, a unit as in "3s". The long number is 2
  // to the power of 64, one more than 64 bits hold, and must not wrap round to 0 and so switch it
  // off.
  const std::pair<const char*, std::optional<seconds>> faelle[] = {
      {nullptr, seconds(5)},
      {"0", std::nullopt},
      {" +7 ", seconds(7)},
      {"-3", seconds(5)},
      {"3s", seconds(5)},
      {"", seconds(5)},
      {"18446744073709551616", seconds(5)},
      {"12", seconds(12)},
  };
  // Streaming a null const char* is undefined, hence the substitute text.
  for (const auto& [wert, periode] : faelle) EXPECT_EQ(ffi::zwischenstand_aus(wert), periode) << (wert ? wert : "NULL");
}

TEST(Konfig, WartenderHostBietetZugangAn) {
  struct Fall {
    int32_t zugangsart;
    const char* geheimnis;
    std::optional<zugang::Zugang> angebot;
    std::optional<std::string> einmalcode;
    std::size_t geheimnis_laenge;
  };
  // For a waiting host the secret is optional. If given with type 1 or 2 it becomes a one-time
  // code beside the offer; with type 0 it becomes the password and the offer stays empty. The
  // unknown type 7 is treated as Unbeaufsichtigt, not refused.
  const Fall faelle[] = {
      {1, "", zugang::Zugang::Begleitet, std::nullopt, 0},
      {2, "AbCd2345", zugang::Zugang::Beides, "AbCd2345", 0},
      {1, "AbCd2345", zugang::Zugang::Begleitet, "AbCd2345", 0},
      {7, "", zugang::Zugang::Unbeaufsichtigt, std::nullopt, 0},
      // A given password is the session's and no access is offered.
      {0, "geheim", std::nullopt, std::nullopt, 6},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.zugangsart);
    auto k = wartender_host();
    k.zugangsart = f.zugangsart;
    k.geheimnis = f.geheimnis;
    const auto c = bauen(k);
    EXPECT_EQ(c.angebot, f.angebot);
    // get_if gives null when the variant holds something else. That is mapped to nullopt here and
    // to length 0 below, so each row checks both alternatives at once.
    const auto* code = std::get_if<zugang::UebernahmeCode>(&c.geheimnis);
    EXPECT_EQ(code ? std::optional(code->code) : std::nullopt, f.einmalcode);
    const auto* passwort = std::get_if<zugang::Sitzungspasswort>(&c.geheimnis);
    EXPECT_EQ(passwort ? passwort->bytes.size() : 0, f.geheimnis_laenge);
    EXPECT_FALSE(std::holds_alternative<zugang::ClientZugang>(c.geheimnis));
    EXPECT_TRUE(c.ziel_id.empty());
    // The record names no access file, so this path must come from a default.
    EXPECT_TRUE(c.zugang_datei.has_value());
  }
}

TEST(Konfig, FelderUndFesteWerte) {
  auto k = wartender_host();
  k.stun = " stun.example:3479 ,";
  // NULL and "" both count as not given: turn becomes an empty list, zertifikat below stays
  // without a value.
  k.turn = nullptr;
  k.turn_benutzer = "nutzer";
  k.zertifikat = "";
  k.bekannte = "/tmp/bekannte.json";
  k.empfangsordner = "/tmp/empfang";
  k.modus = 1;
  k.nur_relay = true;
  // Set only around this one call. The viewer built further down must find no address, and later
  // tests would otherwise inherit it.
  setenv("QUANDEL_UDP_ADDR", "127.0.0.1:5000", 1);
  const auto c = bauen(k);
  unsetenv("QUANDEL_UDP_ADDR");
  EXPECT_EQ(c.stun, std::vector<std::string>{"stun.example:3479"});
  EXPECT_TRUE(c.turn.empty());
  EXPECT_EQ(c.turn_benutzer, "nutzer");
  EXPECT_FALSE(c.zertifikat.has_value());
  EXPECT_EQ(c.bekannte, std::filesystem::path("/tmp/bekannte.json"));
  EXPECT_EQ(c.empfang.ordner, std::filesystem::path("/tmp/empfang"));
  EXPECT_EQ(c.udp_adresse, "127.0.0.1:5000");
  EXPECT_EQ(c.zwischenablage, 1);
  EXPECT_TRUE(c.nur_relay);
  EXPECT_TRUE(c.sender);
  EXPECT_FALSE(c.anzeige);
  EXPECT_EQ(c.quelle, media_probe::FrameSource::Screen);
  EXPECT_EQ(c.sendelimit_b, 2'097'152u);
  EXPECT_TRUE(c.eingabe && c.daten && c.regler);
  EXPECT_FALSE(c.eingabe_selbsttest || c.tippziel || c.freigabe_anstossen);
  EXPECT_TRUE(c.quittungsbeleg);

  // The same record with the other role: whatever differs now follows from rolle, apart from
  // modus, where -1 becomes 2 while the 1 above was passed through.
  k.modus = -1;
  k.rolle = 0;
  const auto viewer = bauen(k);
  EXPECT_EQ(viewer.zwischenablage, 2);
  EXPECT_FALSE(viewer.udp_adresse.has_value());
  EXPECT_TRUE(viewer.anzeige);
  EXPECT_EQ(viewer.quelle, media_probe::FrameSource::Synthetic);
}

TEST(Konfig, KlingelnderViewerBringtEigenenNachweis) {
  auto k = wartender_host();
  k.rolle = 0;
  k.wartet_auf_klingeln = false;
  k.klingelt = true;
  k.ziel_id = "444555666";
  k.zugangsart = 1;
  // Blanks are removed inside the code as well as around it, so a code typed in groups still
  // matches.
  k.geheimnis = " AbCd 2345 ";
  const auto c = bauen(k);
  const auto* nachweis = std::get_if<zugang::ClientZugang>(&c.geheimnis);
  ASSERT_NE(nachweis, nullptr);
  EXPECT_EQ(nachweis->art, zugang::ZugangArt::Code);
  EXPECT_EQ(std::string(nachweis->bytes.begin(), nachweis->bytes.end()), "AbCd2345");
  EXPECT_FALSE(c.angebot.has_value());

  // A ringing viewer must bring a proof, so an empty secret is refused here, while the waiting
  // host above is accepted with one.
  k.geheimnis = "";
  auto r = ffi::konfig_bauen(k, ereignis::nur_stdout());
  ASSERT_TRUE(std::holds_alternative<Ablehnung>(r));
  EXPECT_EQ(std::get<Ablehnung>(r).code, "zugang_unvollstaendig");
}
