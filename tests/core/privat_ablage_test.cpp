// What the program keeps and receives is the user's alone, whatever the umask: a received file is
// 0600 from its first byte (the temporary file too) and every folder made for it or for a kept
// file is 0700; a folder that was there keeps its mode.
#include "atomar_schreiben.hpp"
#include "hilfen_zugang.hpp"
#include "quandel/daten/datei.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace quandel::daten::datei;

unsigned modus(const fs::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

// Sets the umask for the test's span: 022, as most desktops have it.
struct Umask {
  mode_t alt = ::umask(022);
  ~Umask() { ::umask(alt); }
};

TEST(PrivatAblage, EmpfangeneDateiUndIhreOrdnerGehoerenNurDemNutzer) {
  const Umask umask;
  testhilfe::Ordner o;
  fs::create_directories(o / "da");
  fs::permissions(o / "da", fs::perms(0755));
  EmpfangsOrdner empfang{.frei_vorgabe = std::uint64_t{1} << 40, .ordner = o / "da/neu/tiefer"};
  Ablehnung grund{};
  auto senke = empfang.anlegen("bericht.txt", 5, grund);
  ASSERT_TRUE(senke.has_value());
  EXPECT_EQ(modus(senke->pfad()), 0600u) << "the temporary file";
  const std::array<std::uint8_t, 5> bytes{'h', 'a', 'l', 'l', 'o'};
  senke->schreiben(bytes);
  ASSERT_TRUE(senke->pruefen().sha256.has_value());
  const auto name = senke->uebernehmen();
  ASSERT_TRUE(name.has_value());
  EXPECT_EQ(modus(o / "da/neu/tiefer" / *name), 0600u);
  EXPECT_EQ(modus(o / "da/neu"), 0700u);
  EXPECT_EQ(modus(o / "da/neu/tiefer"), 0700u);
  EXPECT_EQ(modus(o / "da"), 0755u) << "a folder that was there keeps its mode";

  // A kept file (access file, known peers, certificate) and the folders made for it.
  ASSERT_TRUE(quandel::datei::eltern_anlegen(o / "konfig/telvarin/geraet").has_value());
  ASSERT_TRUE(quandel::datei::schreiben_0600(o / "konfig/telvarin/geraet", "123456789").has_value());
  EXPECT_EQ(modus(o / "konfig/telvarin/geraet"), 0600u);
  EXPECT_EQ(modus(o / "konfig"), 0700u);
  EXPECT_EQ(modus(o / "konfig/telvarin"), 0700u);
}

}  // namespace
