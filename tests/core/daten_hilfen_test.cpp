// The seeded byte source, the UTF-16 conversions, the send source and the report of a finished send.
#include "daten/probe.hpp"
#include "daten/quelle.hpp"
#include "daten/utf16.hpp"
#include "daten/zufall.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace daten = quandel::daten;
namespace utf16 = quandel::daten::utf16;
namespace fs = std::filesystem;

namespace {

// Lists the n lowest bytes of w, the lowest first. n must not exceed 8, since a shift by 64 or
// more is undefined.
std::vector<std::uint8_t> le(std::uint64_t w, std::size_t n = 8) {
  std::vector<std::uint8_t> b;
  for (std::size_t i = 0; i < n; ++i) b.push_back(static_cast<std::uint8_t>(w >> (8 * i)));
  return b;
}

TEST(Zufall, SplitMix64ReferenceValuesLittleEndianAndStateAcrossCalls) {
  // The published SplitMix64 sequence for seed 0.
  constexpr std::uint64_t v1 = 0xE220A8397B1DCDAFull, v2 = 0x6E789E6AA1B965F4ull, v3 = 0x06C45D188009454Full;
  daten::Zufall z(0);
  // Sixteen bytes take two steps of eight, so the result must be v1 followed by v2.
  std::vector<std::uint8_t> b(16);
  z.fuellen(b);
  auto erwartet = le(v1);
  const auto zwei = le(v2);
  erwartet.insert(erwartet.end(), zwei.begin(), zwei.end());
  EXPECT_EQ(b, erwartet);
  // A partial step uses the low bytes and the rest of that value is gone.
  daten::Zufall t(0);
  // The first call uses five bytes of v1 and discards the other three. The second call therefore
  // starts with v2, and the next one with v3. The bytes depend on how a length is split into
  // calls, not only on the seed.
  std::vector<std::uint8_t> fuenf(5), drei(3);
  t.fuellen(fuenf);
  t.fuellen(drei);
  EXPECT_EQ(fuenf, le(v1, 5));
  EXPECT_EQ(drei, le(v2, 3));
  std::vector<std::uint8_t> weiter(8);
  t.fuellen(weiter);
  EXPECT_EQ(weiter, le(v3));
}

TEST(Utf16, ConversionsTable) {
  struct Fall {
    std::string text;
    std::u16string einheiten;  // without the terminating 0
  };
  // A code point beyond 16 bits becomes a pair: U+1F600 less 0x10000 is 0xF600, which gives 0xD800
  // + 0x3D and 0xDC00 + 0x200. Bytes that are not valid are replaced one by one, so the encoded
  // surrogate gives three marks.
  const std::vector<Fall> faelle{
      {"", u""},
      {"aé€", u"a\u00e9\u20ac"},
      {"\xF0\x9F\x98\x80", u"\xD83D\xDE00"},
      {"a\xFFz", u"a\uFFFDz"},                  // not UTF-8
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // an encoded surrogate is not UTF-8 either
  };
  for (const auto& f : faelle) {
    auto u = utf16::string_nach_utf16(f.text);
    // Even an empty text yields the closing 0. This is asserted first, because back and pop_back
    // need an element.
    ASSERT_FALSE(u.empty());
    EXPECT_EQ(u.back(), 0);
    u.pop_back();
    EXPECT_EQ(std::u16string(u.begin(), u.end()), f.einheiten) << f.text;
  }
  const std::u16string rund = u"Grüße 😀 日本";
  const auto zurueck = utf16::utf16_nach_string(rund);
  EXPECT_EQ(zurueck.text, "Grüße 😀 日本");
  EXPECT_EQ(zurueck.ersetzt, 0u);

  // Three units have no partner: a high one before "a", a low one by itself and a high one at the
  // end. Each becomes one mark and is counted in ersetzt.
  const std::u16string kaputt{0xD800, u'a', 0xDC00, 0xD83D};
  const auto k = utf16::utf16_nach_string(kaputt);
  EXPECT_EQ(k.text, "\uFFFDa\uFFFD\uFFFD");
  EXPECT_EQ(k.ersetzt, 3u);

  // Built from a list, so the 0 in the middle is kept. bis_nul gives the position of the first 0,
  // or the full length if there is none.
  const std::u16string mit_nul{u'a', u'b', 0, u'c'};
  EXPECT_EQ(utf16::bis_nul(mit_nul), 2u);
  EXPECT_EQ(utf16::bis_nul(std::u16string_view(u"abc")), 3u);
  EXPECT_EQ(utf16::bis_nul({}), 0u);
}

TEST(Quelle, FileReadsExactlyAndSyntheticFollowsTheSeed) {
  // The process ID keeps test runs at the same time out of each other's folder.
  const auto ordner = fs::temp_directory_path() / ("telvarin-quelle-" + std::to_string(::getpid()));
  fs::create_directories(ordner);
  std::ofstream(ordner / "f.bin", std::ios::binary) << "abcdef";
  auto q = daten::Quelle::datei((ordner / "f.bin").string());
  ASSERT_TRUE(q);
  EXPECT_EQ(q->groesse(), 6u);
  std::vector<std::uint8_t> vier(4), drei(3);
  ASSERT_TRUE(q->fuellen(vier));
  EXPECT_EQ(std::string(vier.begin(), vier.end()), "abcd");
  // Too few bytes are an error and not a partial success, so a file that shrinks while it is sent
  // is noticed.
  const auto ende = q->fuellen(drei);  // only two bytes are left
  ASSERT_FALSE(ende);
  EXPECT_EQ(ende.error().meldung, "unerwartetes Dateiende");
  EXPECT_FALSE(daten::Quelle::datei(ordner.string()));              // a folder
  EXPECT_FALSE(daten::Quelle::datei((ordner / "fehlt").string()));  // nothing there
  fs::remove_all(ordner);

  // The synthetic source must give the same bytes as Zufall with the same seed. Both are filled in
  // one call of 100 bytes, since the split into calls changes the sequence.
  auto s = daten::Quelle::synthetisch(7);
  daten::Zufall z(7);
  std::vector<std::uint8_t> a(100), b(100);
  ASSERT_TRUE(s.fuellen(a));
  z.fuellen(b);
  EXPECT_EQ(a, b);
}

TEST(DatenProbe, DefaultsAndReportLines) {
  const daten::DatenProbe probe;
  EXPECT_EQ(probe.chunk, 49'152u);
  EXPECT_EQ(probe.sendelimit, 2'097'152u);
  EXPECT_EQ(probe.saat, 0x54656C766172696Eull);

  daten::kanal::SendeErgebnis e;
  // The rate counts decimal megabits: 25000000 * 8 / 2.5 s = 80.0. The memory fields use units of
  // 1048576 bytes instead, so 3145728 is shown as 3.0.
  e.bytes = 25'000'000;
  e.sha256_gesendet = "aa";
  e.sha256_empfangen = "bb";
  e.dauer = std::chrono::milliseconds(2500);
  e.chunks = 509;
  e.luecken = 1;
  e.max_ausstehend = 3 * 1'048'576;
  e.rss_start = 100 * 1'048'576;
  e.rss_max = 90 * 1'048'576;  // a falling peak counts as no growth
  auto z = daten::sendeergebnis_zeilen(e, probe);
  EXPECT_EQ(z[0],
            "DATEI-ERGEBNIS bytes=25000000 sha256_gesendet=aa sha256_empfangen=bb gleich=nein chunk=49152 chunks=509 "
            "luecken=1 dauer_s=2.50 mbit_s=80.0");
  EXPECT_EQ(z[1],
            "RÜCKSTAU rss_start_mb=100.0 rss_max_mb=90.0 zuwachs_mb=0.0 sendelimit_b=2097152 "
            "max_ausstehend_b=3145728 max_ausstehend_mb=3.0 methode=getrusage_ru_maxrss");

  // A duration of 0 gives the rate 0.0 instead of a division by zero. Memory that was not measured
  // is shown as "-", which differs from a measured growth of 0.0.
  daten::kanal::SendeErgebnis leer;
  leer.gleich = true;
  z = daten::sendeergebnis_zeilen(leer, probe);
  EXPECT_EQ(z[0],
            "DATEI-ERGEBNIS bytes=0 sha256_gesendet= sha256_empfangen= gleich=ja chunk=49152 chunks=0 luecken=0 "
            "dauer_s=0.00 mbit_s=0.0");
  EXPECT_EQ(z[1],
            "RÜCKSTAU rss_start_mb=- rss_max_mb=- zuwachs_mb=- sendelimit_b=2097152 max_ausstehend_b=0 "
            "max_ausstehend_mb=0.0 methode=-");
}

}  // namespace
