#pragma once
// Process-wide timing sums of the sending path, in nanoseconds; the report that shows one reads
// and resets it in one step.

#include <atomic>
#include <chrono>
#include <cstdint>

namespace quandel::media::zeitmessung {

using Zaehler = std::atomic<std::uint64_t>;

inline Zaehler AUFNAHME_KOPIE_NS{0};
inline Zaehler SAMPLE_NS{0};
inline Zaehler KONVERT_NS{0};
inline Zaehler FEED_NS{0};
inline Zaehler PULL_NS{0};
inline Zaehler WARTE_NS{0};

// Whether frames go the GPU sending path; nothing here sets it.
inline std::atomic<bool> GPU_SENDEWEG_AKTIV{false};

// Adds the time since start to the counter and returns it.
std::chrono::nanoseconds addiere(Zaehler& zaehler, std::chrono::steady_clock::time_point start);

// The counter's sum, reset to 0 in the same step.
inline std::uint64_t nehmen(Zaehler& zaehler) { return zaehler.exchange(0); }

}  // namespace quandel::media::zeitmessung
