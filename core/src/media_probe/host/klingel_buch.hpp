#pragma once
// A waiting host's memory of rings whose callers then stayed silent: a caller that rang and did not
// answer is taken again only a limited number of times a minute, and so is everybody together, so
// that silent rings cannot keep the host from the callers that answer.

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

namespace quandel::media_probe {

// How long a caller has, from the host's call back, to send its first step of the exchange.
inline constexpr std::chrono::seconds klingel_antwort_frist{5};

class KlingelBuch {
 public:
  using Uhr = std::chrono::steady_clock;
  static constexpr std::chrono::seconds fenster{60};
  static constexpr std::size_t je_anrufer = 2;  // silent rings of one caller in the window
  static constexpr std::size_t insgesamt = 8;   // silent rings of all callers in the window

  // The one of this process: the host's sessions follow each other in it.
  static KlingelBuch& instanz();
  explicit KlingelBuch(std::function<Uhr::time_point()> jetzt = Uhr::now) : jetzt_(std::move(jetzt)) {}

  // A ring whose caller did not answer in time.
  void stumm(const std::string& anrufer);
  // Whether a ring from anrufer is taken now.
  bool annehmen(const std::string& anrufer);

 private:
  void vergessen(Uhr::time_point jetzt);
  std::function<Uhr::time_point()> jetzt_;
  std::mutex sperre_;
  struct Eintrag {
    Uhr::time_point wann;
    std::string anrufer;
  };
  std::deque<Eintrag> stumme_;  // oldest first, none older than the window
};

}  // namespace quandel::media_probe
