#pragma once
// Handles of the C library, owned: memory from malloc, streams, address lists.

#include "basis/griff.hpp"

#include <netdb.h>

#include <cstdio>
#include <cstdlib>

namespace basis {

inline void c_frei(void* p) { std::free(p); }
inline void datei_schliessen(std::FILE* f) { std::fclose(f); }

// Memory the callee allocated with malloc and the caller frees (xcb replies, for one).
template <class T>
using CSpeicher = Griff<T, c_frei>;
using DateiGriff = Griff<std::FILE, datei_schliessen>;
using AdressenGriff = Griff<addrinfo, freeaddrinfo>;

}  // namespace basis
