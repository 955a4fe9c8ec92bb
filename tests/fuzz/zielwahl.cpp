// The fuzz targets that reach the same library share one binary (tests/fuzz/CMakeLists.txt): the
// sanitizer libraries are linked once per group instead of once per target. Each fuzz_<name>.cpp
// keeps its own LLVMFuzzerTestOneInput, renamed to telvarin_fuzz_<name> when it is compiled; the
// links fuzz_<name> beside the binaries choose the target by the name the binary is started under,
// so that the fuzzer's own restarts (-fork, -jobs) and its hints for reproducing a finding keep it.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#define TELVARIN_FUZZ_ZIEL(name) extern "C" int telvarin_##name(const std::uint8_t*, std::size_t);
#include "fuzz_ziele.inc"
#undef TELVARIN_FUZZ_ZIEL

namespace {

using Eingang = int (*)(const std::uint8_t*, std::size_t);

struct Ziel {
  std::string_view name;
  Eingang eingang;
};

constexpr Ziel ziele[] = {
#define TELVARIN_FUZZ_ZIEL(name) {#name, &telvarin_##name},
#include "fuzz_ziele.inc"
#undef TELVARIN_FUZZ_ZIEL
};

Eingang gewaehlt = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  const std::string_view aufruf = *argc > 0 ? (*argv)[0] : "";
  const auto name = aufruf.substr(aufruf.rfind('/') + 1);
  for (const auto& z : ziele) {
    if (z.name == name) {
      gewaehlt = z.eingang;
      return 0;
    }
  }
  std::fprintf(stderr, "%.*s is no fuzz target; start one of the links beside this binary:\n",
               static_cast<int>(name.size()), name.data());
  for (const auto& z : ziele) std::fprintf(stderr, "  %.*s\n", static_cast<int>(z.name.size()), z.name.data());
  std::exit(2);
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* daten, std::size_t laenge) { return gewaehlt(daten, laenge); }
