// The host reads the viewer's transport-wide feedback into its delay estimate and, once a tick,
// into its bitrate: whatever the peer writes, the counts stay consistent (no more lost than
// reported, no more overuse feedbacks than feedbacks), the delay trend stays a finite number, the
// measured loss a share between 0 and 100 %, and the bitrate within its limits.
#include "impl/delay_estimator.hpp"
#include "media_probe/host/bitrate_regler.hpp"

#include <rtc/rtcp.hpp>

#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <variant>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* daten, std::size_t laenge) {
  using namespace quandel::media_probe;
  if (laenge < 1) return 0;
  // The first byte paces the sending: packets this many 100 µs apart, plus one.
  const auto abstand = std::chrono::microseconds(100 * (1 + daten[0]));
  const auto pakete = rtc::rtcp::parse(std::span(daten + 1, laenge - 1));
  if (!pakete) return 0;

  rtc::impl::DelayEstimator schaetzer;
  Messer messer;
  const auto grenzen = ReglerGrenzen::zum_start(2500);
  ReglerZustand zustand;
  std::uint32_t kbps = 2500;
  auto jetzt = rtc::TimePoint{} + std::chrono::seconds(1);
  for (const auto& p : *pakete) {
    const auto* fb = std::get_if<rtc::rtcp::TransportFeedback>(&p);
    if (fb == nullptr) continue;
    // What the feedback names was sent before it, as the host's packets are.
    for (std::size_t i = 0; i < fb->packets.size(); ++i) {
      schaetzer.sent(static_cast<std::uint16_t>(fb->base_sequence + i), jetzt, 1200);
      jetzt += abstand;
    }
    schaetzer.feedback(*fb);
    const auto& s = schaetzer.stats();
    if (s.packets_lost > s.packets_reported || s.overuse_feedbacks > s.feedbacks || !std::isfinite(s.delay_slope))
      std::abort();
    const auto m = messer.messen(Rohwerte{.rueckmeldung = s});
    if (!(m.verlust_fb_prozent >= 0 && m.verlust_fb_prozent <= 100)) std::abort();
    kbps = naechste_bitrate(kbps, zustand, grenzen, m.befund);
    if (kbps < grenzen.min_kbps || kbps > grenzen.max_kbps) std::abort();
  }
  return 0;
}
