// The settings hold the device number and the relay's address: whatever the umask, the file is the
// user's alone (0600) and so is the folder made for it (0700); a file an older version left
// readable for others is closed up at the next start. Qt's settings path points at a folder of the
// test's own.
#include "kern/einstellungen.hpp"

#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace {

unsigned modus(const std::filesystem::path& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(EinstellungenRechte, GeraetenummerNurFuerDenNutzer) {
  const mode_t alt = ::umask(022);
  QTemporaryDir ordner;
  ASSERT_TRUE(ordner.isValid());
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, ordner.path());
  const std::filesystem::path wurzel = ordner.path().toStdString();
  std::filesystem::path datei;
  {
    auto s = telvarin::kern::einstellungsspeicher();
    datei = s->fileName().toStdString();
    s->setValue(QStringLiteral("geraet.id"), QStringLiteral("123456789"));
    s->sync();
    ASSERT_EQ(s->status(), QSettings::NoError);
  }
  EXPECT_TRUE(datei.string().starts_with(wurzel.string())) << datei;
  EXPECT_EQ(modus(datei), 0600u);
  EXPECT_EQ(modus(datei.parent_path()), 0700u);

  // Left readable by an older version: closed up at the next start, and stays so after a save.
  std::filesystem::permissions(datei, std::filesystem::perms(0644));
  {
    auto s = telvarin::kern::einstellungsspeicher();
    EXPECT_EQ(s->value(QStringLiteral("geraet.id")).toString(), QStringLiteral("123456789"));
    s->setValue(QStringLiteral("geraet.id"), QStringLiteral("987654321"));
    s->sync();
  }
  EXPECT_EQ(modus(datei), 0600u);
  ::umask(alt);
}

}  // namespace
