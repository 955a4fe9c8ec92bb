#include "kern/laufzeitordner.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <unistd.h>

namespace telvarin::kern::Laufzeitordner {

QString pfad() {
  const QString laufzeit = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (QDir::isAbsolutePath(laufzeit) && QFileInfo(laufzeit).isDir()) return laufzeit;
  const QString ordner = QDir::tempPath() + QStringLiteral("/telvarin-") + QString::number(::getuid());
  const QByteArray p = QFile::encodeName(ordner);
  ::mkdir(p.constData(), 0700);
  struct stat st {};
  // A folder of that name that is someone else's, or open to others, would let them in.
  if (::lstat(p.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0)
    return {};
  return ordner;
}

QString bereitstellen() {
  const QString ordner = pfad();
  if (!ordner.isEmpty() && qEnvironmentVariable("XDG_RUNTIME_DIR") != ordner)
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(ordner));
  return ordner;
}

}  // namespace telvarin::kern::Laufzeitordner
