#pragma once
// Ownership of a C library's handle: Griff<T, f> is a unique_ptr that calls f on the handle when
// its owner lets go, and never on null; WertGriff does the same for a handle held by value. Every C handle in the
// project is held this way; aliases per library live beside its users (openssl.hpp and xcb.hpp here, for more than one
// module).

#include <memory>

namespace basis {

template <auto Freigabe>
struct Freigeber {
  template <class H>
  void operator()(H h) const noexcept {
    if (h) Freigabe(h);
  }
};

template <class T, auto Freigabe>
using Griff = std::unique_ptr<T, Freigeber<Freigabe>>;

// A handle that is not a pointer (a file descriptor, say): H stands in unique_ptr's pointer, so it
// must be comparable with nullptr and test false when it holds nothing.
template <class H, auto Freigabe>
struct WertFreigeber : Freigeber<Freigabe> {
  using pointer = H;
};

template <class H, auto Freigabe>
using WertGriff = std::unique_ptr<H, WertFreigeber<H, Freigabe>>;

}  // namespace basis
