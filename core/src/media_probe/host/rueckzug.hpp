#pragma once
// The waiting host's pause before it registers again at a relay that refused it for overload. The
// pause doubles with each refusal from 1 s up to 30 s, and each one is drawn between half of that
// and all of it: hosts refused in the same flood come back spread over the pause, not all in the
// same instant into the next refusal.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <random>
#include <utility>

namespace quandel::media_probe {

class Rueckzug {
 public:
  // Numbers spread evenly over all 32-bit values.
  using Zufall = std::function<std::uint32_t()>;
  static constexpr std::chrono::milliseconds erste{1000};
  static constexpr std::chrono::milliseconds hoechstens{30'000};

  // Drawing from a generator seeded by the system's random source: each process its own.
  Rueckzug()
      : zufall_([g = std::mt19937(std::random_device{}())]() mutable { return static_cast<std::uint32_t>(g()); }) {}
  explicit Rueckzug(Zufall zufall) : zufall_(std::move(zufall)) {}

  // The pause after another refusal: between the upper half of its step and the step itself, both
  // ends included, evenly by the draw.
  std::chrono::milliseconds naechste() {
    stufe_ = std::clamp(stufe_ * 2, erste, hoechstens);
    const auto halb = static_cast<std::uint64_t>(stufe_.count() / 2);
    const auto streuung = ((halb + 1) * zufall_()) >> 32;
    return stufe_ - std::chrono::milliseconds(static_cast<std::int64_t>(halb - streuung));
  }
  // The registration stood, or the relay went for another reason: the next refusal starts over.
  void vergessen() { stufe_ = {}; }

 private:
  Zufall zufall_;
  std::chrono::milliseconds stufe_{0};  // the last pause before its draw; none before a refusal
};

}  // namespace quandel::media_probe
