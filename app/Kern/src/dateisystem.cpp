#include "dateisystem.hpp"

#include <QFile>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace telvarin::kern::dateisystem {

Deskriptor::~Deskriptor() {
  if (fd_ >= 0) ::close(fd_);
}

Deskriptor& Deskriptor::operator=(Deskriptor&& d) noexcept {
  if (this != &d) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = d.freigeben();
  }
  return *this;
}

std::string nativ(const QString& pfad) { return QFile::encodeName(pfad).toStdString(); }

int ordnerAnlegen(const QString& ordner, mode_t modus) {
  const std::string pfad = nativ(ordner);
  int fehler = 0;
  for (std::size_t i = 1; i <= pfad.size(); ++i) {
    if (i != pfad.size() && pfad[i] != '/') continue;
    fehler = ::mkdir(pfad.substr(0, i).c_str(), modus) == 0 || errno == EEXIST ? 0 : errno;
  }
  // Whether the folder stands now decides; a parent that could not be made shows in the last error.
  struct stat st {};
  if (::stat(pfad.c_str(), &st) != 0) return fehler != 0 ? fehler : errno;
  return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

bool allesSchreiben(int fd, const QByteArray& daten) {
  const char* p = daten.constData();
  qsizetype rest = daten.size();
  while (rest > 0) {
    const ssize_t n = ::write(fd, p, static_cast<std::size_t>(rest));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    rest -= n;
  }
  return true;
}

}  // namespace telvarin::kern::dateisystem
