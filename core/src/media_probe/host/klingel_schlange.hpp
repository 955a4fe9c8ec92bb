#pragma once
// Rings that came while the waiting host was busy with a caller that has not answered yet: they
// wait here, and the host's next wait takes them before it listens for new ones, proven callers
// first. A silent caller holds the others back only until its own short deadline (or not at all
// once a proven caller waits); nobody is told "busy" just because a stranger rang first.

#include "media_probe/host/klingel_buch.hpp"
#include "quandel/zugang/zugang.hpp"

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quandel::media_probe {

class Klingelschlange {
 public:
  using Uhr = std::chrono::steady_clock;
  static constexpr std::size_t plaetze = 8;
  static constexpr std::size_t je_netz = 2;  // unproven rings of one network
  // A caller waits 20 s for the host's call back: a ring older than this is not served any more.
  static constexpr std::chrono::seconds haltbar{15};

  struct Eintrag {
    std::string host;  // the number the ring was for: the process may wait under several in turn
    KlingelBuch::Anrufer anrufer;
    zugang::ZugangArt art{};
    Uhr::time_point wann{};
  };
  // What a ring that is to wait found: whether it has a place, and the callers it pushed out.
  struct Vormerkung {
    bool angenommen{};
    std::vector<std::string> verdraengt{};
  };

  // The one of this process: its sessions follow each other, and the rings wait across them.
  static Klingelschlange& instanz();
  explicit Klingelschlange(std::function<Uhr::time_point()> jetzt = Uhr::now) : jetzt_(std::move(jetzt)) {}

  // A new ring of the same caller keeps the place of its earlier one; a proven caller pushes out the
  // oldest unproven one when all places are taken; an unproven one only finds a free place that its
  // network has not used up.
  Vormerkung vormerken(Eintrag e);
  // The next ring for host: proven callers first, then in the order they rang.
  std::optional<Eintrag> naechste(const std::string& host);
  // The host took a caller: all others for it hear that it is busy (the callers returned).
  std::vector<std::string> leeren(const std::string& host);

 private:
  void vergessen(Uhr::time_point jetzt);
  std::function<Uhr::time_point()> jetzt_;
  std::mutex sperre_;
  std::deque<Eintrag> wartende_;  // in the order they rang
};

}  // namespace quandel::media_probe
