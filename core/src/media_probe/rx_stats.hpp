#pragma once
// What the viewer's receive path counts: the track readers, the decode thread, the interim lines
// and the end report share one record behind one mutex.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace quandel::media_probe {

using Zeitpunkt = std::chrono::steady_clock::time_point;

struct RxStats {
  std::vector<std::uint64_t> latenzen_ns;  // only with the capture-time strip
  std::vector<std::uint64_t> hashes;
  std::optional<Zeitpunkt> erstes_bild;
  std::optional<Zeitpunkt> letztes_bild;
  std::uint64_t assembled = 0;
  std::uint64_t decoded = 0;
  std::uint64_t unvollstaendige_aus = 0;
  std::uint64_t nachgeliefert = 0;
  std::uint64_t verworfen = 0;
  std::uint64_t verlust_plis = 0;
};

// The record with its lock; held only to copy counters or append one value.
struct GeteilteRxStats {
  std::mutex sperre;
  RxStats werte;
};
using RxStatsPtr = std::shared_ptr<GeteilteRxStats>;

struct RxKennzahlen {
  std::vector<std::uint64_t> latenzen;  // ascending
  std::uint64_t decoded = 0;
  double dauer_s = 0;  // first to latest decoded picture
  double fps = 0;      // 0 when that span is 0
};

// The caller holds the lock.
RxKennzahlen rx_kennzahlen(const RxStats& s);

}  // namespace quandel::media_probe
