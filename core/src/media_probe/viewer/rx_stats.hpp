#pragma once
// What the viewer's receive path counts: the track readers, the decode thread, the interim lines
// and the end report share one record behind one mutex.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_set>

namespace quandel::media_probe {

using Zeitpunkt = std::chrono::steady_clock::time_point;

// The content hashes of the decoded pictures, kept only when hashing is on: how many came and the
// distinct ones, the latter up to a bound so that a long session does not grow the record.
class BildHashes {
 public:
  static constexpr std::size_t kHoechstzahl = 4096;

  void aufnehmen(std::uint64_t hash);
  std::uint64_t gezaehlt() const { return gezaehlt_; }
  std::size_t verschiedene() const { return verschieden_.size(); }
  // A hash not yet kept came while the set was full: there are more distinct pictures than kept.
  bool voll() const { return uebergelaufen_; }
  // The distinct count as the end report gives it: "4096+" once the bound was reached.
  std::string verschiedene_text() const;

 private:
  std::uint64_t gezaehlt_ = 0;
  std::unordered_set<std::uint64_t> verschieden_;
  bool uebergelaufen_ = false;
};

struct RxStats {
  BildHashes hashes;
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
  std::uint64_t decoded = 0;
  double dauer_s = 0;  // first to latest decoded picture
  double fps = 0;      // 0 when that span is 0
};

// The caller holds the lock.
RxKennzahlen rx_kennzahlen(const RxStats& s);

}  // namespace quandel::media_probe
