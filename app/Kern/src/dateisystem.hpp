#pragma once
// POSIX file helpers shared by the stores: an owned descriptor, folder creation with a mode, and
// a write that survives short writes and interrupts.

#include <QByteArray>
#include <QString>

#include <sys/types.h>

#include <string>
#include <utility>

namespace telvarin::kern::dateisystem {

class Deskriptor {
 public:
  Deskriptor() noexcept = default;
  explicit Deskriptor(int fd) noexcept : fd_(fd) {}
  ~Deskriptor();
  Deskriptor(Deskriptor&& d) noexcept : fd_(d.freigeben()) {}
  Deskriptor& operator=(Deskriptor&& d) noexcept;
  Deskriptor(const Deskriptor&) = delete;
  Deskriptor& operator=(const Deskriptor&) = delete;

  int get() const noexcept { return fd_; }
  bool offen() const noexcept { return fd_ >= 0; }
  int freigeben() noexcept { return std::exchange(fd_, -1); }

 private:
  int fd_ = -1;
};

// The path in the file system's encoding.
std::string nativ(const QString& pfad);

// Creates the folder and every missing parent with the mode (less the umask); an existing folder
// is no error. Returns 0 or the errno of the first failure.
int ordnerAnlegen(const QString& ordner, mode_t modus);

// Writes every byte; false on any failure.
bool allesSchreiben(int fd, const QByteArray& daten);

}  // namespace telvarin::kern::dateisystem
