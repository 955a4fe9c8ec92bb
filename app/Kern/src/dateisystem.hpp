#pragma once
// POSIX file helpers shared by the stores: paths in the file system's encoding and folder creation
// with a mode. Descriptors are owned by basis::Deskriptor, files written by basis/datei.hpp.

#include <QString>

#include <sys/types.h>

#include <string>

namespace telvarin::kern::dateisystem {

// The path in the file system's encoding.
std::string nativ(const QString& pfad);

// Creates the folder and every missing parent with the mode (less the umask); an existing folder
// is no error. Returns 0 or the errno of the first failure.
int ordnerAnlegen(const QString& ordner, mode_t modus);

}  // namespace telvarin::kern::dateisystem
