#pragma once
// Memory for whole pictures. A block of 2 MiB or more is aligned to 2 MiB and asked to be backed by
// huge pages (transparent huge pages in their default "madvise" mode): its first touch then takes
// one page fault per 2 MiB instead of one per 4 KiB. Page faults are dear in a virtual machine: a
// fresh 1080p picture (8 MB) took 21 ms to touch here, 0.9 ms with huge pages — time a session's
// first picture waited for at every fresh buffer on its way. Smaller blocks come from operator new.

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <vector>

namespace basis {

inline constexpr std::size_t kGrosseSeite = std::size_t{2} << 20;

template <class T>
struct GrossAllokator {
  using value_type = T;

  GrossAllokator() = default;
  template <class U>
  GrossAllokator(const GrossAllokator<U>&) noexcept {}  // NOLINT(google-explicit-constructor): allocator rebind

  T* allocate(std::size_t n) {
    if (n > (std::size_t(-1) - kGrosseSeite) / sizeof(T)) throw std::bad_array_new_length();
    const std::size_t bytes = n * sizeof(T);
    if (bytes < kGrosseSeite) return static_cast<T*>(::operator new(bytes));
    const std::size_t gerundet = (bytes + kGrosseSeite - 1) / kGrosseSeite * kGrosseSeite;
    void* p = std::aligned_alloc(kGrosseSeite, gerundet);
    if (p == nullptr) throw std::bad_alloc();
    madvise(p, gerundet, MADV_HUGEPAGE);  // a hint: without huge pages the block works as well
    return static_cast<T*>(p);
  }

  void deallocate(T* p, std::size_t n) noexcept {
    if (n * sizeof(T) < kGrosseSeite)
      ::operator delete(p);
    else
      std::free(p);
  }

  template <class U>
  bool operator==(const GrossAllokator<U>&) const noexcept {
    return true;
  }
};

// Bytes of pictures.
using Bildbytes = std::vector<std::uint8_t, GrossAllokator<std::uint8_t>>;

}  // namespace basis
