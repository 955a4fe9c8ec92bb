#include "kern/laufzeitordner.hpp"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace telvarin::kern {
namespace {

// Restores an environment variable at the end of the test.
class Umgebungswert {
 public:
  explicit Umgebungswert(const char* name) : name_(name), alt_(qgetenv(name)), war_(qEnvironmentVariableIsSet(name)) {}
  ~Umgebungswert() {
    if (war_) {
      qputenv(name_, alt_);
    } else {
      qunsetenv(name_);
    }
  }

 private:
  const char* name_;
  QByteArray alt_;
  bool war_;
};

TEST(Laufzeitordner, OhneDenOrdnerDerSitzungWirdEinEigenerAngelegtUndGesetzt) {
  Umgebungswert laufzeit("XDG_RUNTIME_DIR"), temp("TMPDIR");
  QTemporaryDir tmp;
  qputenv("TMPDIR", QFile::encodeName(tmp.path()));
  qunsetenv("XDG_RUNTIME_DIR");
  const QString erwartet = QDir::tempPath() + QStringLiteral("/telvarin-") + QString::number(::getuid());
  EXPECT_EQ(Laufzeitordner::bereitstellen(), erwartet);
  EXPECT_EQ(qEnvironmentVariable("XDG_RUNTIME_DIR"), erwartet);
  struct stat st {};
  ASSERT_EQ(::stat(QFile::encodeName(erwartet).constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // The session's own folder is kept as it is.
  QTemporaryDir eigen;
  qputenv("XDG_RUNTIME_DIR", QFile::encodeName(eigen.path()));
  EXPECT_EQ(Laufzeitordner::bereitstellen(), eigen.path());
  EXPECT_EQ(qEnvironmentVariable("XDG_RUNTIME_DIR"), eigen.path());
}

// A folder of that name that others may enter (made there first by another user) is not used.
TEST(Laufzeitordner, EinOrdnerDenAndereBetretenDuerfenWirdAbgelehnt) {
  Umgebungswert laufzeit("XDG_RUNTIME_DIR"), temp("TMPDIR");
  QTemporaryDir tmp;
  qputenv("TMPDIR", QFile::encodeName(tmp.path()));
  qunsetenv("XDG_RUNTIME_DIR");
  const QByteArray fremd =
      QFile::encodeName(QDir::tempPath() + QStringLiteral("/telvarin-") + QString::number(::getuid()));
  ASSERT_EQ(::mkdir(fremd.constData(), 0777), 0);
  ASSERT_EQ(::chmod(fremd.constData(), 0777), 0);
  EXPECT_EQ(Laufzeitordner::pfad(), QString());
  EXPECT_EQ(Laufzeitordner::bereitstellen(), QString());
  EXPECT_FALSE(qEnvironmentVariableIsSet("XDG_RUNTIME_DIR"));
}

}  // namespace
}  // namespace telvarin::kern
