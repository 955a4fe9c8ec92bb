/*
 * Covers writing the log to a transcript file: a start creates a dated file in a Telvarin folder
 * under the given root, lines offered to it are filtered and appended, and ending it forgets the
 * file. Until then datei reports the path that the start returned. The tests use real files in a
 * temporary folder, and fixed times make names and records predictable.
 */
#include "kern/protokollmitschrift.hpp"

#include "qt_ausgabe.hpp"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace telvarin::kern {
namespace {

using Stufe = Protokollzeile::Stufe;

class Mitschrift : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(wurzel_.isValid()); }

  // A file that cannot be opened reads as empty, so comparing with non-empty text also catches a
  // missing file.
  static QByteArray lesen(const QString& pfad) {
    QFile f(pfad);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
  }

  // Local time, so that the file name and the records show these very digits.
  const QDateTime start{QDate(2025, 3, 14), QTime(9, 5, 7)};
  QTemporaryDir wurzel_;
};

TEST_F(Mitschrift, BeginntMitDenFrueherenZeilenDieDenFilterPassieren) {
  Protokollmitschrift m(wurzel_.path());
  EXPECT_EQ(m.datei(), std::nullopt);
  const auto datei = m.starten(start);
  ASSERT_TRUE(datei.has_value());
  EXPECT_EQ(*datei, wurzel_.path() + "/Telvarin/2025-03-14_090507-start.log");
  EXPECT_EQ(m.datei(), *datei);
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(*datei).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  const Protokollfilter filter{"zugang"};
  // The record at second 08 fails the filter, so the file goes from 07 to 09; the line offered at
  // 10 is left out the same way. The filter ignores case, which lets APP Zugang in. Tab and line
  // feed inside a text are written as they are.
  m.vorlauf({Protokollzeile::neu(Stufe::beleg, "ZUGANG bereit", start),
             Protokollzeile::neu(Stufe::hinweis, "APP anderes", start.addSecs(1)),
             Protokollzeile::neu(Stufe::fehler, "APP Zugang\tmit\nbruch", start.addSecs(2))},
            filter);
  m.anbieten(Protokollzeile::neu(Stufe::hinweis, "APP mitschrift an", start.addSecs(3)), filter);
  m.anbieten(Protokollzeile::neu(Stufe::beleg, "ZUGANG ok", start.addSecs(4)), filter);
  m.beenden();
  EXPECT_EQ(m.datei(), std::nullopt);
  EXPECT_EQ(lesen(*datei), QByteArray("2025-03-14 09:05:07\tZUGANG bereit\n"
                                      "2025-03-14 09:05:09\tAPP Zugang\tmit\nbruch\n"
                                      "2025-03-14 09:05:11\tZUGANG ok\n"));
}

TEST_F(Mitschrift, EinZweiterStartInDerselbenSekundeHaengtAn) {
  Protokollmitschrift m(wurzel_.path());
  const auto erste = m.starten(start);
  ASSERT_TRUE(erste.has_value());
  m.anbieten(Protokollzeile::neu(Stufe::hinweis, "APP eins", start), {});
  // The name is only exact to the second, so this start reopens the same file and must add to it
  // rather than empty it.
  const auto zweite = m.starten(start);
  ASSERT_TRUE(zweite.has_value());
  EXPECT_EQ(*erste, *zweite);
  m.anbieten(Protokollzeile::neu(Stufe::hinweis, "APP zwei", start), {});
  m.beenden();
  EXPECT_EQ(lesen(*erste), QByteArray("2025-03-14 09:05:07\tAPP eins\n2025-03-14 09:05:07\tAPP zwei\n"));
}

TEST_F(Mitschrift, UntaetigSchreibtSieNichtsUndFehlerLassenSieUntaetig) {
  Protokollmitschrift m(wurzel_.path());
  // Nothing has been started yet: the three calls must do nothing, and even the folder is not
  // created.
  m.beenden();
  m.anbieten(Protokollzeile::neu(Stufe::hinweis, "APP x", start), {});
  m.vorlauf({Protokollzeile::neu(Stufe::hinweis, "APP x", start)}, {});
  EXPECT_FALSE(QDir(wurzel_.filePath("Telvarin")).exists());

  // A file where the folder should be: the start fails with the POSIX error and nothing runs.
  QFile sperre(wurzel_.filePath("block"));
  ASSERT_TRUE(sperre.open(QIODevice::WriteOnly));
  Protokollmitschrift blockiert(wurzel_.filePath("block"));
  const auto fehler = blockiert.starten(start);
  ASSERT_FALSE(fehler.has_value());
  EXPECT_EQ(fehler.error().grund(), "POSIX_20");  // ENOTDIR
  EXPECT_EQ(blockiert.datei(), std::nullopt);

  // A failed restart ends the transcript that ran before.
  ASSERT_TRUE(m.starten(start).has_value());
  // With the folder moved away and a plain file under its name, the second start cannot make its
  // folder.
  ASSERT_TRUE(QDir(wurzel_.path()).rename("Telvarin", "weg"));
  ASSERT_TRUE(QFile(wurzel_.filePath("Telvarin")).open(QIODevice::WriteOnly));
  EXPECT_FALSE(m.starten(start).has_value());
  EXPECT_EQ(m.datei(), std::nullopt);
}

TEST(Mitschriftpfad, HeimordnerErscheintAlsTilde) {
  const QString heim = QDir::homePath();
  EXPECT_EQ(Protokollmitschrift::mitTilde(heim + "/.local/state/Telvarin/a.log"), "~/.local/state/Telvarin/a.log");
  EXPECT_EQ(Protokollmitschrift::mitTilde(heim), heim);
  // Same leading characters, but another folder: the home path is replaced only when a slash
  // follows it, which is also why the bare home path stays as it is.
  EXPECT_EQ(Protokollmitschrift::mitTilde(heim + "x/a"), heim + "x/a");
  EXPECT_EQ(Protokollmitschrift::mitTilde("/elsewhere/a"), "/elsewhere/a");
}

}  // namespace
}  // namespace telvarin::kern
