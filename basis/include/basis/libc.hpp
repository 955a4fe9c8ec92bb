#pragma once
// Handles of the C library, owned: memory from malloc, streams, address lists, file descriptors.

#include "basis/griff.hpp"

#include <netdb.h>
#include <unistd.h>

#include <cstdio>
#include <cstddef>
#include <cstdlib>

namespace basis {

inline void c_frei(void* p) { std::free(p); }
inline void datei_schliessen(std::FILE* f) { std::fclose(f); }

// Memory the callee allocated with malloc and the caller frees (xcb replies, for one).
template <class T>
using CSpeicher = Griff<T, c_frei>;
using DateiGriff = Griff<std::FILE, datei_schliessen>;
using AdressenGriff = Griff<addrinfo, freeaddrinfo>;

// A file descriptor as the owner holds it: -1 is none.
class FdNummer {
 public:
  FdNummer() = default;
  FdNummer(std::nullptr_t) {}
  explicit FdNummer(int fd) : fd_(fd < 0 ? -1 : fd) {}
  operator int() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }
  friend bool operator==(FdNummer, FdNummer) = default;
  friend bool operator==(FdNummer a, std::nullptr_t) { return a.fd_ < 0; }

 private:
  int fd_ = -1;
};

inline void fd_schliessen(FdNummer fd) { ::close(fd); }
// Closed when its owner lets go; release() hands the number over (to a close whose result counts).
using Deskriptor = WertGriff<FdNummer, fd_schliessen>;

}  // namespace basis
