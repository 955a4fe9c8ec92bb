#pragma once
// A waiting host's memory of rings whose callers then stayed silent: a caller that rang and did not
// answer is taken again only a limited number of times a minute, and so is its network (as the
// relay names it, apart for callers whose number is bound to a proven key and for those without).
// Once the host's share for everybody is used up, only callers of a network and kind that has not
// rung silently in the window are taken: strangers with rotating numbers cannot make the host
// refuse every caller. The ring the host took last counts as silent until its caller's deadline
// is surely over: a ring taken while another is in progress would else come on top of the share.

#include "quandel/zugang/zugang.hpp"

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

namespace quandel::media_probe {

// How long a caller has, from the host's call back, to send its first step of the exchange: a
// caller whose number the relay does not vouch for has less, as rotating strangers are of its kind.
// One with the fixed password first derives it with the host's Argon2 costs: on a busy machine
// that took it past 2 s, and a real viewer was let go as silent.
constexpr std::chrono::seconds klingel_antwort_frist(bool bewiesen, zugang::ZugangArt art) {
  return std::chrono::seconds(bewiesen ? 5 : art == zugang::ZugangArt::Fest ? 4 : 2);
}

class KlingelBuch {
 public:
  using Uhr = std::chrono::steady_clock;
  static constexpr std::chrono::seconds fenster{60};
  static constexpr std::size_t je_anrufer = 2;  // silent rings of one caller in the window
  static constexpr std::size_t je_netz = 4;     // of one network and kind in the window
  static constexpr std::size_t insgesamt = 8;   // of all callers, before only fresh networks are taken

  // Who rang, with what the relay said of it (nothing from a relay that knows no networks).
  struct Anrufer {
    std::string nummer;
    std::string netz{};
    bool bewiesen{};
  };

  // The one of this process: the host's sessions follow each other in it.
  static KlingelBuch& instanz();
  explicit KlingelBuch(std::function<Uhr::time_point()> jetzt = Uhr::now) : jetzt_(std::move(jetzt)) {}

  // Longer than any caller's answer deadline (klingel_antwort_frist) from the ring's taking: by
  // then the ring in progress was booked as silent or its caller answered.
  static constexpr std::chrono::seconds laufend_hoechstens{10};

  // A ring whose caller did not answer in time.
  void stumm(const Anrufer& anrufer);
  // Whether a ring from anrufer is taken now; taken, it is the ring in progress.
  bool annehmen(const Anrufer& anrufer);
  // Whether a ring from anrufer would be taken now (one that is to wait for the host).
  bool nimmt(const Anrufer& anrufer);

 private:
  void vergessen(Uhr::time_point jetzt);
  std::function<Uhr::time_point()> jetzt_;
  std::mutex sperre_;
  struct Eintrag {
    Uhr::time_point wann;
    std::string nummer;
    std::string herkunft;  // network and kind; empty when the relay named none
  };
  bool pruefen(const Anrufer& anrufer, Uhr::time_point jetzt) const;
  std::size_t zaehlen(std::string Eintrag::*feld, const std::string& wert, Uhr::time_point jetzt) const;
  std::deque<Eintrag> stumme_;      // oldest first, none older than the window
  std::optional<Eintrag> laufend_;  // the ring taken last, when it was taken
};

}  // namespace quandel::media_probe
