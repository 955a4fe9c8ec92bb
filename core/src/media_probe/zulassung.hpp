#pragma once
// The end of the admission wait: how long the run loop waits for the peer to be admitted and
// connected, and which of its causes ends the wait when one wake-up finds several at once.

#include <chrono>

namespace quandel::media_probe {

// From the start of the admission wait until the connection stands.
inline constexpr std::chrono::seconds zulassung_frist{20};

// What the run loop sees at one wake-up.
struct Zulassungsblick {
  bool verweigert = false;  // either side refused admission
  bool verbunden = false;   // the peer connection stands
  bool hallo_da = false;    // the peer's first step of the exchange arrived
  std::chrono::steady_clock::time_point jetzt;
  std::chrono::steady_clock::time_point frist;
  // A caller that rang sends its first step by then (time_point::max() when nobody rang).
  std::chrono::steady_clock::time_point hallo_frist = std::chrono::steady_clock::time_point::max();
};

enum class Zulassungsausgang { offen, verweigert, zeitablauf, stumm, verbunden };

// A fixed order, so that one wake-up ends the same way every time: a refusal is the peer's (or this
// side's) answer and beats the deadline; a connection that stood only after the deadline does not
// count; a caller that rang and stayed silent is let go before the whole deadline has passed.
constexpr Zulassungsausgang zulassung_pruefen(const Zulassungsblick& b) {
  if (b.verweigert) return Zulassungsausgang::verweigert;
  if (b.jetzt >= b.frist) return Zulassungsausgang::zeitablauf;
  if (!b.hallo_da && b.jetzt >= b.hallo_frist) return Zulassungsausgang::stumm;
  if (b.verbunden) return Zulassungsausgang::verbunden;
  return Zulassungsausgang::offen;
}

}  // namespace quandel::media_probe
