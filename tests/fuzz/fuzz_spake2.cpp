// A SPAKE2 state finishing with arbitrary peer messages, and the gate's callee step on them.
#include "quandel/zugang/pake.hpp"
#include "quandel/zugang/spake2.hpp"

#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* daten, std::size_t laenge) {
  static const auto a =
      quandel::spake2::Spake2::starten(quandel::spake2::Seite::A, std::span<const std::uint8_t>(), "a", "b");
  const std::span<const std::uint8_t> nachricht(daten, laenge);
  (void)a->beenden(nachricht);
  const std::uint8_t pw[] = {'p', 'w'};
  (void)quandel::pake::PakeGate::angerufener(pw, "FP", nachricht, {"a", "b"});
  return 0;
}
