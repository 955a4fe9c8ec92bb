#pragma once
// The process's CPU load relative to the whole machine (100 = every core busy), for the host's
// bit-rate report.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

namespace quandel::media::cpu {

// User plus system CPU time of the process in ns; none when it cannot be read.
std::optional<std::uint64_t> prozess_cpu_ns();
// The machine's available parallelism; 1 when unknown.
std::size_t kerne();

// Where the clock takes its readings; tests put in their own.
struct Quellen {
  std::function<std::optional<std::uint64_t>()> cpu_ns = prozess_cpu_ns;
  std::function<std::chrono::steady_clock::time_point()> jetzt = [] { return std::chrono::steady_clock::now(); };
  std::size_t kerne = cpu::kerne();
};

class CpuUhr {
 public:
  static CpuUhr neu(Quellen quellen = {});

  // The load since the previous reading in percent; none when this or the previous reading
  // failed or no time passed.
  std::optional<double> takt();

 private:
  explicit CpuUhr(Quellen quellen) : quellen_(std::move(quellen)) {}

  Quellen quellen_;
  bool gueltig_ = false;
  std::uint64_t letzte_ns_ = 0;
  std::chrono::steady_clock::time_point letzter_{};
  std::size_t kerne_ = 1;
};

}  // namespace quandel::media::cpu
