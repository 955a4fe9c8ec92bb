/*
 * Checks reading files, creating parent folders and replacing a file whole with mode 0600. The
 * helpers prepare a state directly, past the functions under test, and then measure what is left:
 * content, mode, number of entries and open descriptors. Failures are forced through a missing
 * folder, a file size limit or a target that cannot be replaced, and the counts before and after
 * must agree. The limit applies to the whole process, so it is held in a scope and lifted before
 * the results are checked.
 */
#include "atomar_schreiben.hpp"
#include "basis/datei.hpp"
#include "datei_inhalt.hpp"
#include "hilfen_zugang.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using quandel::datei::eltern_anlegen;
using quandel::datei::lesen;
using quandel::datei::schreiben_0600;

// lstat looks at the link itself and not at its target, so a symlink left in place would show. The
// mask keeps the setuid, setgid and sticky bits too.
unsigned modus(const fs::path& p) {
  struct stat st {};
  EXPECT_EQ(::lstat(p.c_str(), &st), 0);
  return st.st_mode & 07777;
}

using testsupport::inhalt;

void schreibe_direkt(const fs::path& p, std::string_view text, fs::perms rechte) {
  std::ofstream(p, std::ios::binary) << text;
  // Set explicitly, since the mode of a newly created file depends on the umask.
  fs::permissions(p, rechte);
}

// Counts direct entries only, hidden ones included, so a forgotten temporary file raises the
// number.
std::size_t eintraege(const fs::path& ordner) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(ordner), fs::directory_iterator{}));
}

TEST(Datei, SchreibtMitModus0600UndErsetzt) {
  testhilfe::Ordner o;
  const auto p = o / "a.json";
  ASSERT_TRUE(schreiben_0600(p, "eins").has_value());
  EXPECT_EQ(inhalt(p), "eins");
  EXPECT_EQ(modus(p), 0600u);

  // The file is first opened up to 0644, so the 0600 below must come from the replacement and not
  // from the first write.
  schreibe_direkt(p, "alt",
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
  ASSERT_EQ(modus(p), 0644u);
  ASSERT_TRUE(schreiben_0600(p, "zwei").has_value());
  EXPECT_EQ(inhalt(p), "zwei");
  EXPECT_EQ(modus(p), 0600u);
  EXPECT_EQ(eintraege(o.pfad()), 1u) << "no temporary file stays behind";
}

// The link is replaced by a regular file. Writing through it would have changed a file somewhere
// else.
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

// Listing the folder opens a descriptor of its own, which is counted too. It is in both numbers of
// a comparison and cancels out.
std::size_t offene_deskriptoren() { return eintraege("/proc/self/fd"); }

// A file size limit for a scope: a write beyond it fails half way, as on a full disk.
class Groessengrenze {
 public:
  // The signal is ignored before the limit is set, because a write past the limit would otherwise
  // end the process.
  explicit Groessengrenze(rlim_t bytes) : handler_(std::signal(SIGXFSZ, SIG_IGN)) {
    EXPECT_EQ(::getrlimit(RLIMIT_FSIZE, &alt_), 0);
    struct rlimit eng = alt_;
    eng.rlim_cur = bytes;
    EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &eng), 0);
  }
  ~Groessengrenze() {
    ::setrlimit(RLIMIT_FSIZE, &alt_);
    std::signal(SIGXFSZ, handler_);
  }
  Groessengrenze(const Groessengrenze&) = delete;
  Groessengrenze& operator=(const Groessengrenze&) = delete;

 private:
  struct rlimit alt_ {};
  void (*handler_)(int);
};

// The target is replaced whole or not at all: a write that fails at any step leaves what stood
// there, no temporary file, and no open descriptor. Runs as root too (no permission tricks).
TEST(Datei, ScheiternLaesstAltesStehenOhneRest) {
  enum class Stelle { keine_zwischendatei, mitten_im_schreiben, umbenennen };
  struct Fall {
    const char* name;
    Stelle stelle;
  };
  for (const Fall& fall :
       {Fall{"no folder for the temporary file", Stelle::keine_zwischendatei},
        Fall{"the write fails half way", Stelle::mitten_im_schreiben}, Fall{"the rename fails", Stelle::umbenennen}}) {
    SCOPED_TRACE(fall.name);
    testhilfe::Ordner o;
    auto p = o / "zugang.json";
    ASSERT_TRUE(schreiben_0600(p, "alter Inhalt").has_value());
    if (fall.stelle == Stelle::keine_zwischendatei) p = o / "fehlt" / "zugang.json";
    if (fall.stelle == Stelle::umbenennen) {
      // A file cannot be renamed over a folder that holds something.
      p = o / "ordner";
      fs::create_directory(p);
      schreibe_direkt(p / "drin", "bleibt", fs::perms::owner_read | fs::perms::owner_write);
    }
    // Taken after the case is set up, so that only the write itself can change the numbers.
    const auto vorher_offen = offene_deskriptoren();
    const auto vorher_eintraege = eintraege(o.pfad());

    std::error_code e;
    {
      std::optional<Groessengrenze> grenze;
      // Four of the 4096 bytes fit, so the write starts and then fails. The block ends the limit
      // before the checks, whose output may itself go to a file.
      if (fall.stelle == Stelle::mitten_im_schreiben) grenze.emplace(4);
      e = basis::datei::schreiben_0600(p, std::string(4096, 'x'));
    }

    EXPECT_TRUE(e);
    EXPECT_EQ(offene_deskriptoren(), vorher_offen);
    EXPECT_EQ(eintraege(o.pfad()), vorher_eintraege) << "no temporary file stays behind";
    EXPECT_EQ(inhalt(o / "zugang.json"), "alter Inhalt");
    if (fall.stelle == Stelle::umbenennen) {
      EXPECT_EQ(inhalt(p / "drin"), "bleibt");
    }
  }
}

// The core's wrapper carries the system's text.
TEST(Datei, AbgebrochenesSchreibenLaesstAlteDateiStehen) {
  testhilfe::Ordner o;
  const auto p = o / "zugang.json";
  ASSERT_TRUE(schreiben_0600(p, "alter Inhalt").has_value());
  // The lambda lifts the limit on return, before the checks below run.
  const auto r = [&] {
    Groessengrenze grenze(4);
    return schreiben_0600(p, std::string(4096, 'x'));
  }();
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
  // A bare name has no parent folder, so there is nothing to create and the call succeeds.
  EXPECT_TRUE(eltern_anlegen("bloss-ein-name").has_value());

  // A regular file stands where a folder is needed. The message names the folder that was wanted,
  // and the system's reason is in ursache.
  schreibe_direkt(o / "blockiert", "", fs::perms::owner_read | fs::perms::owner_write);
  const auto r = eltern_anlegen(o / "blockiert/x/datei");
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().meldung, "Verzeichnis anlegen: " + (o / "blockiert/x").string());
  EXPECT_TRUE(r.error().ursache.has_value());
}

TEST(Datei, Lesen) {
  testhilfe::Ordner o;
  // A missing file is a success without content, which callers can tell apart from a failed read.
  EXPECT_EQ(lesen(o / "fehlt").value(), std::nullopt);
  const auto r = lesen(o.pfad());  // a folder cannot be read as a file
  ASSERT_FALSE(r.has_value());
  EXPECT_FALSE(r.error().meldung.empty());
}

}  // namespace
