/*
 * Measures how much of the machine the process uses, by dividing the growth of its CPU time by the
 * wall time passed times the number of cores. CpuUhr::neu takes the first reading as the base, and
 * each takt compares with the previous reading and then replaces it.
 */
#include "media/cpu.hpp"

#include <sys/resource.h>

#include <algorithm>
#include <thread>

namespace quandel::media::cpu {

std::optional<std::uint64_t> prozess_cpu_ns() {
  rusage nutzung{};
  if (getrusage(RUSAGE_SELF, &nutzung) != 0) return std::nullopt;
  // The fields are signed; a negative one is raised to 0 before the cast could make it huge.
  const auto pos = [](auto v) { return static_cast<std::uint64_t>(std::max<decltype(v)>(v, 0)); };
  return (pos(nutzung.ru_utime.tv_sec) + pos(nutzung.ru_stime.tv_sec)) * 1'000'000'000u +
         (pos(nutzung.ru_utime.tv_usec) + pos(nutzung.ru_stime.tv_usec)) * 1000u;
}

std::size_t kerne() { return std::max(1u, std::thread::hardware_concurrency()); }

CpuUhr CpuUhr::neu(Quellen quellen) {
  CpuUhr uhr(std::move(quellen));
  const auto messung = uhr.quellen_.cpu_ns();
  uhr.gueltig_ = messung.has_value();
  uhr.letzte_ns_ = messung.value_or(0);
  uhr.letzter_ = uhr.quellen_.jetzt();
  uhr.kerne_ = std::max<std::size_t>(uhr.quellen_.kerne, 1);
  return uhr;
}

std::optional<double> CpuUhr::takt() {
  const auto jetzt = quellen_.jetzt();
  const auto messung = quellen_.cpu_ns();
  std::optional<double> prozent;
  if (messung && gueltig_) {
    const auto wand = std::chrono::duration_cast<std::chrono::nanoseconds>(jetzt - letzter_).count();
    if (wand > 0) {
      // A counter that went backwards counts as no load, where the unsigned subtraction would
      // wrap.
      const std::uint64_t cpu = *messung > letzte_ns_ ? *messung - letzte_ns_ : 0;
      // 2 s of CPU time within 1 s on 4 cores gives 50.
      prozent = static_cast<double>(cpu) * 100.0 / (static_cast<double>(wand) * static_cast<double>(kerne_));
    }
  }
  // Stored after a failed reading too, so the next takt also gives none and the one after that can
  // measure again.
  gueltig_ = messung.has_value();
  letzte_ns_ = messung.value_or(0);
  letzter_ = jetzt;
  return prozent;
}

}  // namespace quandel::media::cpu
