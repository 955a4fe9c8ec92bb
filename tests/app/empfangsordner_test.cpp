// The folder received files land in is the user's alone from its first creation: each level the
// application makes is 0700 at once, whatever the umask leaves, so the names of received files are
// never listable by other local users. A folder that already stands keeps the mode the user gave it.
#include "modellbau.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

namespace {

unsigned modus(const std::filesystem::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(Empfangsordner, WasDieAnwendungAnlegtIstSofort0700) {
  const struct {
    const char* name;
    bool downloadsSteht;  // the user's Downloads folder exists (mode 0755) before
    unsigned downloads;   // its mode afterwards
  } faelle[] = {
      {"both levels made", false, 0700},
      {"Downloads kept", true, 0755},
  };
  const mode_t alt = ::umask(022);
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    Modellbau bau;
    const std::filesystem::path heim = bau.ordner.path().toStdString();
    if (f.downloadsSteht) {
      std::filesystem::create_directory(heim / "Downloads");
      ::chmod((heim / "Downloads").c_str(), 0755);
    }
    const auto ordner = bau.modell->empfangsordnerBereitstellen();
    ASSERT_TRUE(ordner.has_value());
    EXPECT_EQ(ordner->toStdString(), (heim / "Downloads" / "Telvarin").string());
    EXPECT_EQ(modus(heim / "Downloads" / "Telvarin"), 0700u);
    EXPECT_EQ(modus(heim / "Downloads"), f.downloads);
    // A second call finds it standing and leaves it so.
    ::chmod((heim / "Downloads" / "Telvarin").c_str(), 0750);
    ASSERT_TRUE(bau.modell->empfangsordnerBereitstellen().has_value());
    EXPECT_EQ(modus(heim / "Downloads" / "Telvarin"), 0750u);
  }
  ::umask(alt);
}

}  // namespace
