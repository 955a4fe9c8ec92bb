#pragma once
// Self-tests of the H.264 path without a peer: the decoder test encodes generated frames and
// decodes them at once; the encoder test checks that a bit-rate step changes the data rate. Both
// write their report lines and a verdict line; they fail only when the codec cannot be set up.

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>

#include "quandel/fehler.hpp"
#include "quandel/media/helfer.hpp"

namespace quandel::media::selbsttest {

// Where the report lines go: one call per line, line feed included. The default is standard output.
using Ausgabe = std::function<void(std::string_view)>;
Ausgabe standardausgabe();

// The encoder test's time: the clock and sleeping until an instant; tests put in their own.
struct Takt {
  std::function<std::chrono::steady_clock::time_point()> jetzt = [] { return std::chrono::steady_clock::now(); };
  std::function<void(std::chrono::steady_clock::time_point)> schlafen_bis;
};
Takt systemtakt();

struct DecoderTestEinstellungen {
  std::uint64_t frames = 300;
  std::int32_t bitrate_kbps = 8000;
  bool messbalken = true;
};

struct EncoderTestEinstellungen {
  std::uint64_t phase_s = 10;
  std::int32_t start_kbps = 8000;
  std::int32_t ziel_kbps = 2000;
  BitrateStellweg stellweg = BitrateStellweg::mean;
  bool messbalken = true;
};

Ergebnis<void> run_decoder_test(DecoderTestEinstellungen einstellungen, const Ausgabe& aus = standardausgabe());
Ergebnis<void> run_encoder_test(EncoderTestEinstellungen einstellungen, const Takt& takt = systemtakt(),
                                const Ausgabe& aus = standardausgabe());

// One second of the encoder test: bytes and frames that came out.
struct Sekunde {
  std::uint64_t bytes = 0;
  std::uint64_t frames = 0;
};
struct PhasenMittel {
  std::uint64_t kbps = 0;
  std::uint64_t fps = 0;
  bool operator==(const PhasenMittel&) const = default;
};
// Means of phase 1 (seconds 1..phase) or phase 2 (the seconds after it), each leaving out its first
// two seconds when it is longer than two seconds.
PhasenMittel phasen_mittel(std::span<const Sekunde> sekunden, std::uint64_t phase_s, int phase);

}  // namespace quandel::media::selbsttest
