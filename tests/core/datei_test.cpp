#include "atomar_schreiben.hpp"
#include "hilfen_zugang.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using quandel::datei::eltern_anlegen;
using quandel::datei::lesen;
using quandel::datei::schreiben_0600;

unsigned modus(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0);
  return st.st_mode & 07777;
}

std::string inhalt(const fs::path& p) { return lesen(p).value().value(); }

void schreibe_direkt(const fs::path& p, std::string_view text, fs::perms rechte) {
  std::ofstream(p, std::ios::binary) << text;
  fs::permissions(p, rechte);
}

std::size_t eintraege(const fs::path& ordner) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(ordner), fs::directory_iterator{}));
}

TEST(Datei, SchreibtMitModus0600UndErsetzt) {
  testhilfe::Ordner o;
  const auto p = o / "a.json";
  ASSERT_TRUE(schreiben_0600(p, "eins").has_value());
  EXPECT_EQ(inhalt(p), "eins");
  EXPECT_EQ(modus(p), 0600u);

  schreibe_direkt(p, "alt",
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  ASSERT_EQ(modus(p), 0644u);
  ASSERT_TRUE(schreiben_0600(p, "zwei").has_value());
  EXPECT_EQ(inhalt(p), "zwei");
  EXPECT_EQ(modus(p), 0600u);
  EXPECT_EQ(eintraege(o.pfad()), 1u) << "no temporary file stays behind";
}

TEST(Datei, FolgtKeinemSymlinkAmZiel) {
  testhilfe::Ordner o;
  const auto ziel = o / "woanders";
  schreibe_direkt(ziel, "unberuehrt", fs::perms::owner_read | fs::perms::owner_write);
  const auto p = o / "bekannte.json";
  fs::create_symlink(ziel, p);
  ASSERT_TRUE(schreiben_0600(p, "neu").has_value());
  EXPECT_FALSE(fs::is_symlink(p));
  EXPECT_EQ(inhalt(p), "neu");
  EXPECT_EQ(inhalt(ziel), "unberuehrt");
}

TEST(Datei, AbgebrochenesSchreibenLaesstAlteDateiStehen) {
  testhilfe::Ordner o;
  const auto p = o / "zugang.json";
  ASSERT_TRUE(schreiben_0600(p, "alter Inhalt").has_value());

  // A file size limit makes the write fail half way, as a full disk would.
  struct rlimit alt {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &alt), 0);
  const auto alter_handler = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit eng = alt;
  eng.rlim_cur = 4;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &eng), 0);
  const auto r = schreiben_0600(p, std::string(4096, 'x'));
  ::setrlimit(RLIMIT_FSIZE, &alt);
  std::signal(SIGXFSZ, alter_handler);

  ASSERT_FALSE(r.has_value());
  EXPECT_FALSE(r.error().meldung.empty());
  EXPECT_EQ(inhalt(p), "alter Inhalt");
  EXPECT_EQ(eintraege(o.pfad()), 1u) << "the temporary file is removed";
}

TEST(Datei, OrdnerAnlegen) {
  testhilfe::Ordner o;
  const auto tief = o / "a/b/c/datei";
  ASSERT_TRUE(eltern_anlegen(tief).has_value());
  EXPECT_TRUE(fs::is_directory(o / "a/b/c"));
  EXPECT_TRUE(eltern_anlegen(tief).has_value()) << "an existing folder is no error";
  EXPECT_TRUE(eltern_anlegen("bloss-ein-name").has_value());

  schreibe_direkt(o / "blockiert", "", fs::perms::owner_read | fs::perms::owner_write);
  const auto r = eltern_anlegen(o / "blockiert/x/datei");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().meldung, "Verzeichnis anlegen: " + (o / "blockiert/x").string());
  EXPECT_TRUE(r.error().ursache.has_value());
}

TEST(Datei, Lesen) {
  testhilfe::Ordner o;
  EXPECT_EQ(lesen(o / "fehlt").value(), std::nullopt);
  const auto r = lesen(o.pfad());  // a folder cannot be read as a file
  ASSERT_FALSE(r.has_value());
  EXPECT_FALSE(r.error().meldung.empty());
}

}  // namespace
