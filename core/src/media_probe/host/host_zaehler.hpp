#pragma once
// What the host's media workers share: the counters and flags they add to or take from, the lists
// the end lines print, and the frame handed from the capture-and-encode thread to the sample
// writer. Counters are atomics (per-second values are taken by exchanging them with 0), each list
// sits behind its own lock.

#include "quandel/warteschlange.hpp"
#include "quandel/wecker.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace quandel::media_probe {

// One encoded frame on its way to the track: an Annex-B access unit as the encoder gave it.
struct Einzelbild {
  std::vector<std::uint8_t> daten;
  std::uint64_t zeit_ns = 0;  // capture time as the encoder reported it
  bool keyframe = false;
};

// Unbounded: the capture thread paces itself, and a closed receiver ends it at the next frame.
using BildSchlange = Warteschlange<Einzelbild>;

// A vector appended to from one side and read whole by another.
template <class T>
class GeteilteListe {
 public:
  void anhaengen(T wert) {
    std::lock_guard lock(sperre_);
    werte_.push_back(std::move(wert));
  }
  std::vector<T> kopie() const {
    std::lock_guard lock(sperre_);
    return werte_;
  }

 private:
  mutable std::mutex sperre_;
  std::vector<T> werte_;
};

// One second of the bitrate task: tick, target and the NACK loss it measured.
struct Schritt {
  std::uint64_t t = 0;
  std::uint32_t kbps = 0;
  double verlust = 0;
};

// A request for a key frame: raised by the tasks that learn of a loss or of the path's return, taken
// by the capture thread. Raising it rings the thread's Wecker, so that it answers at once also
// while it waits for a changed picture on a still screen.
class KeyframeWunsch {
 public:
  void anfordern() {
    steht_.store(true);
    wecker_.wecken();
  }
  // True when it was raised since the last take.
  bool nehmen() { return steht_.exchange(false); }
  bool steht() const { return steht_.load(); }
  [[nodiscard]] Wecker::Anmeldung bei_anforderung(std::function<void()> wecken) {
    return wecker_.anmelden(std::move(wecken));
  }

 private:
  std::atomic<bool> steht_{false};
  Wecker wecker_;
};

struct HostZaehler {
  KeyframeWunsch keyframe;
  std::atomic<std::uint32_t> soll_kbps{0};
  std::atomic<std::uint64_t> pli_empfangen{0};
  std::atomic<std::uint64_t> nack_pakete{0};
  std::atomic<std::uint64_t> nack_seq{0};
  std::atomic<std::uint64_t> rr_empfangen{0};
  std::atomic<std::uint64_t> rr_fraction_lost{0};
  std::atomic<std::uint64_t> frames_in{0};
  std::atomic<std::uint64_t> frames_out{0};
  std::atomic<std::uint64_t> acquire_ns{0};
  std::atomic<std::uint64_t> encode_ns{0};
  std::atomic<std::uint64_t> enc_bytes{0};
  std::atomic<std::uint64_t> write_ns{0};
  // The capture thread ended because the desktop ended the capture (its user stopped sharing, or
  // it asked again after a monitor change and was refused or not answered: freigabe_endgrund, the
  // SCK_ERR_* of that answer, 0 for a stop; written before freigabe_beendet).
  std::atomic<bool> freigabe_beendet{false};
  std::atomic<std::int32_t> freigabe_endgrund{0};
  // Shared with the end reporter, so the count is true however the session ends.
  std::shared_ptr<std::atomic<std::uint64_t>> frames_gesendet = std::make_shared<std::atomic<std::uint64_t>>(0);

  GeteilteListe<std::uint64_t> keyframes_bei;
  GeteilteListe<std::uint64_t> keyframe_quellen;
  GeteilteListe<Schritt> schritte;
};

}  // namespace quandel::media_probe
