#include "dateisystem.hpp"

#include <QFile>

#include <sys/stat.h>

#include <cerrno>

namespace telvarin::kern::dateisystem {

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

}  // namespace telvarin::kern::dateisystem
