// Cost of admission: one whole PAKE exchange (both gates, every step) and one Argon2id
// derivation with the access file's default costs.
#include "quandel/zugang/pake.hpp"
#include "quandel/zugang/zugang.hpp"

#include <benchmark/benchmark.h>

namespace {

// Both gates are built anew inside the timed loop, so their construction counts towards the
// result, and each step takes what the other side's last step returned.
void BM_PakeAustausch(benchmark::State& state) {
  const std::vector<std::uint8_t> pw = {'g', 'e', 'h', 'e', 'i', 'm'};
  for (auto _ : state) {
    auto a = quandel::pake::PakeGate::anrufer(pw, "111222333", "444555666", "AA:BB");
    auto b = quandel::pake::PakeGate::angerufener(pw, "AA:BB", a->nachricht.spake, a->nachricht.parteien);
    auto bindung = a->gate.anrufer_hallo_empfangen(b->nachricht.spake, b->nachricht.bestaetigung);
    (void)b->gate.angerufener_bindung_empfangen(bindung->bestaetigung, bindung->bindung);
    // Both sides get the same "CC:DD", a before it takes the bindung from this last message.
    const auto letzte = b->gate.angerufener_finale("CC:DD");
    (void)a->gate.anrufer_remote_fp("CC:DD");
    auto offen = a->gate.anrufer_bindung_empfangen(letzte.bindung);
    // Nothing else reads the result, so this keeps the compiler from discarding it.
    benchmark::DoNotOptimize(offen);
    benchmark::DoNotOptimize(a->gate.kurzcode());
  }
}
BENCHMARK(BM_PakeAustausch)->Unit(benchmark::kMicrosecond);

void BM_Argon2idStandardkosten(benchmark::State& state) {
  const std::vector<std::uint8_t> pw = {'m', 'e', 'i', 'n', ' ', 'P', 'a', 's', 's'};
  // Parentheses make 16 bytes of value 7; braces would make two bytes, 16 and 7.
  const std::vector<std::uint8_t> salt(16, 7);
  for (auto _ : state) {
    // The costs come from ZugangDatei's constants, so the measurement follows any change to them.
    auto w =
        quandel::zugang::argon2id_ableiten(pw, salt, quandel::zugang::ZugangDatei::neu_m,
                                           quandel::zugang::ZugangDatei::neu_t, quandel::zugang::ZugangDatei::neu_p);
    benchmark::DoNotOptimize(w);
  }
}
BENCHMARK(BM_Argon2idStandardkosten)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
