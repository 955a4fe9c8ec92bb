#pragma once
// Ownership of a C library's handle: Griff<T, f> is a unique_ptr that calls f on the handle when
// its owner lets go, and never on null. Every C handle in the project is held this way; aliases per
// library live beside its users (openssl.hpp and xcb.hpp here, for more than one module).

#include <memory>

namespace basis {

template <auto Freigabe>
struct Freigeber {
  template <class T>
  void operator()(T* p) const noexcept {
    if (p) Freigabe(p);
  }
};

template <class T, auto Freigabe>
using Griff = std::unique_ptr<T, Freigeber<Freigabe>>;

}  // namespace basis
