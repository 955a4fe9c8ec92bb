// Chunking, reassembly, name cleaning and the receive folder.
#include "daten/name.hpp"
#include "quandel/daten/zusammenbau.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace daten = quandel::daten;
namespace fs = std::filesystem;

namespace {

std::vector<std::uint8_t> bytes_aus(std::string_view s) { return {s.begin(), s.end()}; }

struct TempOrdner {
  TempOrdner() {
    // mkdtemp writes the chosen name over the X characters, so it needs a writable string.
    std::string muster = (fs::temp_directory_path() / "telvarin-empfang-XXXXXX").string();
    pfad = ::mkdtemp(muster.data());
  }
  ~TempOrdner() {
    std::error_code ec;
    // The overload with an error code is used because a destructor must not throw.
    fs::remove_all(pfad, ec);
  }
  std::vector<std::string> namen() const {
    std::vector<std::string> n;
    for (auto& e : fs::directory_iterator(pfad)) n.push_back(e.path().filename().string());
    // A directory is listed in no fixed order, so names are sorted before they are compared.
    std::sort(n.begin(), n.end());
    return n;
  }
  fs::path pfad;
};

TEST(Chunks, CountAndLengthFollowTheCuttingRule) {
  EXPECT_EQ(daten::chunk_anzahl(0, 49144), 0u);
  // A chunk size of 0 gives no chunks instead of a division by zero.
  EXPECT_EQ(daten::chunk_anzahl(100, 0), 0u);
  EXPECT_EQ(daten::chunk_anzahl(49144, 49144), 1u);
  // One byte over the chunk size makes a second chunk, which holds that single byte; index 2 lies
  // behind the end and has length 0.
  EXPECT_EQ(daten::chunk_anzahl(49145, 49144), 2u);
  // The count is held at the largest 32-bit value instead of wrapping round to a small number.
  EXPECT_EQ(daten::chunk_anzahl(~0ull, 1), 4294967295u);
  EXPECT_EQ(daten::chunk_laenge(49145, 49144, 0), 49144u);
  EXPECT_EQ(daten::chunk_laenge(49145, 49144, 1), 1u);
  EXPECT_EQ(daten::chunk_laenge(49145, 49144, 2), 0u);
  EXPECT_EQ(daten::chunk_laenge(~0ull, ~0ull / 2, 4294967295u), 0u);  // offset overflows
}

// The size may be 2147483648 at most, that value included, and 0 is allowed for an empty file. A
// message size is taken from 9 to 262144; the values just outside, 8 and 262145, are refused.
TEST(Zusammenbau, HeaderLimits) {
  EXPECT_TRUE(daten::Zusammenbau::neu(1, "a", 2'147'483'648ull, 9));
  EXPECT_TRUE(daten::Zusammenbau::neu(1, "a", 0, 262144));
  EXPECT_EQ(daten::Zusammenbau::neu(0, "a", 1, 100).error().meldung,
            "Übertragungs-ID 0 ist der Leiterprobe vorbehalten");
  EXPECT_EQ(daten::Zusammenbau::neu(1, "a", 2'147'483'649ull, 100).error().meldung,
            "angekündigte Größe 2147483649 über der Grenze 2147483648");
  EXPECT_EQ(daten::Zusammenbau::neu(1, "a", 1, 8).error().meldung, "unbrauchbare Chunk-Nachrichtengröße 8");
  EXPECT_FALSE(daten::Zusammenbau::neu(1, "a", 1, 262145));
}

TEST(Zusammenbau, GapsRepeatsEmptyFilesAndDigestCase) {
  const auto leer = daten::sha256_hex(std::string_view());
  auto z = daten::Zusammenbau::neu(1, "x", 0, 100).value();
  // abschluss is called on an rvalue here, so z is not to be used again after it.
  auto r = std::move(z).abschluss(leer, 0);
  EXPECT_TRUE(r.gleich);
  EXPECT_EQ(r.sha256, leer);

  std::string upper = leer;
  for (auto& c : upper) c = static_cast<char>(std::toupper(c));
  // The digests are compared as text, so a correct one in capital letters does not match.
  EXPECT_FALSE(daten::Zusammenbau::neu(1, "x", 0, 100).value().abschluss(upper, 0).gleich);

  auto g = daten::Zusammenbau::neu(2, "x", 4, 100).value();
  const auto b = bytes_aus("a");
  // Index 2 is skipped, which counts as one gap. When it comes late, the gap is neither taken back
  // nor counted again.
  for (std::uint32_t i : {0u, 1u, 3u}) g.chunk(i, b);
  EXPECT_EQ(g.luecken(), 1u);
  g.chunk(2, b);
  EXPECT_EQ(g.luecken(), 1u);
  // The chunks are alike, so "aaaa" results in whatever order they are joined. Sum, size and count
  // agree, and it is the gap alone that makes gleich false.
  auto rg = std::move(g).abschluss(daten::sha256_hex(std::string_view("aaaa")), 4);
  EXPECT_EQ(rg.chunks, 4u);
  EXPECT_EQ(rg.bytes, 4u);
  EXPECT_FALSE(rg.gleich);
}

TEST(Namen, CleaningTable) {
  struct Fall {
    std::string roh, erwartet;
  };
  // The path is cut at both kinds of slash, and blanks and dots at the ends are removed. If
  // nothing is left, the number forms the name. Reserved device names get an underscore in front,
  // judged by the part before the last dot: "com7.tar.gz" has the stem "com7.tar" and stays. In
  // "CONIN$.txt" the replaced character already breaks the reserved name.
  const std::vector<Fall> faelle = {
      {"../../etc/passwd", "passwd"},    {"C:\\Users\\a\\b.txt", "b.txt"}, {"  .hidden.  ", "hidden"},
      {". . ..", "empfangen-42.bin"},    {"", "empfangen-42.bin"},         {"résumé #1.pdf", "résumé _1.pdf"},
      {"a:b?.txt", "a_b_.txt"},          {"nul.txt", "_nul.txt"},          {"NUL", "_NUL"},
      {"CONIN$.txt", "CONIN_.txt"},      {"com7.tar.gz", "com7.tar.gz"},   {"lpt1.x", "_lpt1.x"},
      {"archiv\x01.bin", "archiv_.bin"},
  };
  for (const auto& f : faelle) EXPECT_EQ(daten::name::entschaerfen_mit(f.roh, 42), f.erwartet) << f.roh;
  // Without a number the fallback name uses 0.
  EXPECT_EQ(daten::name::entschaerfen_mit("...", std::nullopt), "empfangen-0.bin");
}

TEST(Namen, SplitCutAndCollisionVariants) {
  EXPECT_EQ(daten::name::teile("archiv.tar.gz").stamm, "archiv.tar");
  EXPECT_EQ(daten::name::teile("archiv.tar.gz").endung, ".gz");
  // A dot at the very start begins no ending, so the whole name is the stem.
  EXPECT_EQ(daten::name::teile(".profile").endung, "");
  // An ending may have 16 bytes after the dot. With 17 the text counts as part of the stem.
  EXPECT_EQ(daten::name::teile("a.0123456789abcdefg").endung, "");  // 17 bytes after the dot
  EXPECT_EQ(daten::name::teile("a.0123456789abcdef").endung, ".0123456789abcdef");
  // The limit is 120 bytes for the whole name. The stem is shortened and the ending kept: 115 + 5
  // = 120.
  const auto lang = daten::name::entschaerfen_mit(std::string(300, 'x') + ".jpeg", 1);
  EXPECT_EQ(lang, std::string(115, 'x') + ".jpeg");
  std::string umlaute;
  for (int i = 0; i < 100; ++i) umlaute += "ä";
  const auto gekappt = daten::name::kappen(umlaute);
  // Each "ä" takes two bytes in UTF-8, so sixty of them fill the 120 exactly.
  EXPECT_EQ(gekappt.size(), 120u);
  // The "x" shifts the characters by one byte: 1 + 59 * 2 = 119, and another "ä" would end at 121.
  const auto ungerade = daten::name::kappen("x" + umlaute);
  EXPECT_EQ(ungerade.size(), 119u);  // never half a character
  EXPECT_EQ(daten::name::kollisions_variante("a.txt", 2), "a (2).txt");
  EXPECT_EQ(daten::name::kollisions_variante("noext", 3), "noext (3)");
}

TEST(EmpfangsOrdner, CollisionsLimitsAndSpace) {
  TempOrdner t;
  daten::datei::EmpfangsOrdner o;
  // Two levels are missing here, and anlegen has to create both.
  o.ordner = t.pfad / "neu" / "tief";
  // Sets the free space to 1 TiB, so the result does not depend on the disk of the machine.
  o.frei_vorgabe = 1ull << 40;
  daten::datei::Ablehnung grund{};
  // The three results stay alive, so their names remain taken although no reception has finished.
  // The third name is cleaned to "a.txt" first and then collides as well.
  auto a = o.anlegen("a.txt", 1, grund);
  auto b = o.anlegen("a.txt", 1, grund);
  auto c = o.anlegen("../a.txt", 1, grund);
  ASSERT_TRUE(a && b && c);
  EXPECT_EQ(a->ziel(), "a.txt");
  EXPECT_EQ(b->ziel(), "a (2).txt");
  EXPECT_EQ(c->ziel(), "a (3).txt");

  // The largest size is itself allowed; one byte more is refused.
  EXPECT_TRUE(o.anlegen("max", o.max_groesse, grund));
  EXPECT_FALSE(o.anlegen("zu", o.max_groesse + 1, grund));
  EXPECT_EQ(daten::datei::wort(grund), "zu_gross");

  // Of 100 MiB the margin of 64 leaves 36, too little for 50.
  o.frei_vorgabe = 100ull << 20;
  EXPECT_FALSE(o.anlegen("f", 50ull << 20, grund));
  EXPECT_EQ(daten::datei::wort(grund), "kein_platz");

  std::ofstream(t.pfad / "datei") << "x";
  daten::datei::EmpfangsOrdner kaputt;
  kaputt.ordner = t.pfad / "datei";  // a file, not a folder
  EXPECT_FALSE(kaputt.anlegen("x", 1, grund));
  EXPECT_EQ(daten::datei::wort(grund), "kein_ordner");
}

// Receptions announced at the same time each need the space of those still running: four of 60 MiB
// on 200 MiB (with the 64 MiB margin) are not all taken, and space comes back as a reception
// writes its bytes or ends.
TEST(EmpfangsOrdner, ParalleleEmpfaengeReservierenIhrenPlatz) {
  TempOrdner t;
  daten::datei::EmpfangsOrdner o;
  o.ordner = t.pfad;
  o.frei_vorgabe = 200ull << 20;
  constexpr std::uint64_t mib = 1ull << 20;
  daten::datei::Ablehnung grund{};
  // Keeps the accepted receptions alive. A dropped one would give back its space, and the later
  // ones would then fit.
  std::vector<std::optional<daten::datei::DateiSenke>> senken;
  std::vector<bool> angenommen;
  for (int i = 0; i < 4; ++i) {
    senken.push_back(o.anlegen("f" + std::to_string(i), 60 * mib, grund));
    angenommen.push_back(senken.back().has_value());
  }
  // Two receptions reserve 120 MiB, which leaves 200 - 120 - 64 = 16 for the third and the fourth,
  // and both need 60.
  EXPECT_EQ(angenommen, (std::vector<bool>{true, true, false, false}));
  EXPECT_EQ(daten::datei::wort(grund), "kein_platz");
  EXPECT_EQ(daten::datei::vorbehalten(o.ordner), 120 * mib);

  // Written bytes are no longer reserved (the file system counts them itself).
  const std::vector<std::uint8_t> block(4 * mib, 7);
  // Writes 20 MiB, so 40 of the first and 60 of the second remain. The check allows up to one
  // block of 4 MiB less than these 100.
  for (int i = 0; i < 5; ++i) senken[0]->schreiben(block);
  EXPECT_LE(daten::datei::vorbehalten(o.ordner), 100 * mib);
  EXPECT_GE(daten::datei::vorbehalten(o.ordner), 100 * mib - 4 * mib);
  // An ended reception gives back the rest; so does one that checked its file.
  std::move(*senken[0]).abbrechen();
  EXPECT_EQ(daten::datei::vorbehalten(o.ordner), 60 * mib);
  // The second reception has written nothing, yet checking it gives back its whole 60 MiB.
  senken[1]->pruefen();
  EXPECT_EQ(daten::datei::vorbehalten(o.ordner), 0u);
  EXPECT_TRUE(o.anlegen("g", 60 * mib, grund));
  EXPECT_EQ(daten::datei::vorbehalten(o.ordner), 0u);  // dropped at once, given back
}

TEST(EmpfangsOrdner, HeaderDecisions) {
  TempOrdner t;
  daten::datei::EmpfangsOrdner o;
  o.ordner = t.pfad;
  // Everything else in this call is valid, so the 4 in front alone leads to the refusal.
  EXPECT_EQ(daten::datei::kopf_annehmen(4, o, 1, "a", 1, 100, true).error(), daten::datei::Ablehnung::zu_viele);
  // An ID of 0 and a message size of 8 break the limits of Zusammenbau, and both are reported here
  // with one common reason.
  EXPECT_EQ(daten::datei::kopf_annehmen(0, o, 0, "a", 1, 100, true).error(), daten::datei::Ablehnung::kopf_unplausibel);
  EXPECT_EQ(daten::datei::kopf_annehmen(0, o, 1, "a", 1, 8, true).error(), daten::datei::Ablehnung::kopf_unplausibel);
  // With false as the last argument the header is accepted without a sink, and nothing appears in
  // the folder.
  auto ohne = daten::datei::kopf_annehmen(0, o, 1, "a", 1, 100, false);
  ASSERT_TRUE(ohne);
  EXPECT_FALSE(ohne->senke());
  EXPECT_TRUE(t.namen().empty());
}

TEST(DateiSenke, OnlyAVerifiedFileGetsItsNameAndNothingElseStays) {
  TempOrdner t;
  daten::datei::EmpfangsOrdner o;
  o.ordner = t.pfad;
  const std::string inhalt = "hallo welt";
  const auto summe = daten::sha256_hex(std::string_view(inhalt));
  auto z = daten::datei::kopf_annehmen(0, o, 5, "gruss.txt", inhalt.size(), 100, true).value();
  ASSERT_TRUE(z.chunk(0, bytes_aus(inhalt)));
  // While bytes arrive, the file carries the extra ending .teil, so an unfinished file cannot be
  // taken for a complete one.
  EXPECT_EQ(t.namen(), (std::vector<std::string>{"gruss.txt.teil"}));
  // A file that took the final name meanwhile is never replaced: the next free name is taken.
  std::ofstream(t.pfad / "gruss.txt") << "fremd";
  auto r = std::move(z).abschluss(summe, 1);
  EXPECT_TRUE(r.gleich);
  EXPECT_EQ(r.grund, "");
  EXPECT_EQ(r.datei, "gruss (2).txt");
  EXPECT_EQ(r.platte_bytes, inhalt.size());
  EXPECT_EQ(t.namen(), (std::vector<std::string>{"gruss (2).txt", "gruss.txt"}));

  struct Fall {
    std::string wie;
    std::uint64_t groesse;
    std::vector<std::string> chunks;
    // The number of chunks that is passed to abschluss as the announced one.
    std::uint32_t k;
    std::string grund;
  };
  // Each row breaks one thing. The wrong sum has the right length, 10 of 12 bytes arrive with a
  // matching sum, and one chunk arrives where two are announced.
  const std::vector<Fall> faelle{
      {"falsche Summe", 10, {"hallo welx"}, 1, "pruefsumme"},
      {"zu wenig", 12, {"hallo welt"}, 1, "groesse"},
      {"andere Zahl", 10, {"hallo welt"}, 2, "chunks"},
  };
  for (const auto& f : faelle) {
    auto x = daten::datei::kopf_annehmen(0, o, 6, "x.txt", f.groesse, 100, true).value();
    // The index is fixed at 0, which works only because a row has a single chunk.
    for (const auto& c : f.chunks) x.chunk(0, bytes_aus(c));
    const auto e = std::move(x).abschluss(summe, f.k);
    EXPECT_FALSE(e.gleich) << f.wie;
    EXPECT_EQ(e.grund, f.grund) << f.wie;
    EXPECT_FALSE(e.datei) << f.wie;
  }
  // Bytes beyond the announced size are refused, not written.
  auto voll = daten::datei::kopf_annehmen(0, o, 7, "voll.bin", 4, 100, true).value();
  EXPECT_TRUE(voll.chunk(0, bytes_aus("abc")));
  // 3 + 2 bytes would pass the announced 4. The chunk is refused as a whole, and the count stays
  // at 3.
  EXPECT_FALSE(voll.chunk(1, bytes_aus("de")));
  EXPECT_EQ(voll.bytes(), 3u);
  EXPECT_EQ(daten::datei::wort(std::move(voll).abbrechen().verbleib.verbleib), "entfernt");
  {
    // Dropped without an ending (the session torn down): the temporary file goes too.
    auto fallen = daten::datei::kopf_annehmen(0, o, 8, "fallen.bin", 100, 100, true).value();
    fallen.chunk(0, bytes_aus("abc"));
  }
  // The rejected, cancelled and dropped receptions above have left no file under either name.
  EXPECT_EQ(t.namen(), (std::vector<std::string>{"gruss (2).txt", "gruss.txt"}));
}

TEST(Helfer, ShortFormsAndTimeField) {
  EXPECT_EQ(daten::kurz_hash("abc"), "-");
  // A text too short to be a digest gives "-" and not a cut piece; a full one gives its first 8
  // characters.
  EXPECT_EQ(daten::kurz_hash(std::string(64, 'f')), "ffffffff");
  EXPECT_EQ(daten::mb(std::nullopt), "-");
  // The unit is 1048576 bytes: 1572864 / 1048576 = 1.5.
  EXPECT_EQ(daten::mb(1572864), "1.5");
  const auto z = daten::zeitfeld();
  ASSERT_EQ(z.size(), 19u);
  // The field begins with a blank, so it can be appended directly to a report line.
  EXPECT_EQ(z.substr(0, 7), " t_utc=");
  EXPECT_EQ(daten::sha256_hex(std::string_view("abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
