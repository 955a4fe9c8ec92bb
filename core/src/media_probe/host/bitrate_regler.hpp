#pragma once
// The host's bitrate: the start value by connection path, the limits of the regulation, the
// regulation step, the per-second measurement of what went out and what the viewer asked to be
// repeated, and the task that runs them once a second.

#include "media_probe/host/host_zaehler.hpp"
#include "media_probe/host/zeitgeber.hpp"

#include "peer/peer.hpp"
#include "quandel/fehler.hpp"
#include "quandel/postfach.hpp"

#include <rtc/peer_connection.hpp>
#include <rtc/stats.hpp>

#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quandel::media_probe {

struct Startwert {
  std::uint32_t kbps = 0;
  std::string quelle;  // "flag", "automatisch-relay", "automatisch-direkt"
  friend bool operator==(const Startwert&, const Startwert&) = default;
};

// An override wins (at least 1); else 2500 over a relay, 8000 direct.
Startwert startwert_fuer_weg(std::optional<std::uint32_t> override_kbps, bool relayed);

struct ReglerGrenzen {
  std::uint32_t min_kbps = 0;
  std::uint32_t max_kbps = 0;
  static ReglerGrenzen zum_start(std::uint32_t start_kbps);
  friend bool operator==(const ReglerGrenzen&, const ReglerGrenzen&) = default;
};

struct ReglerZustand {
  std::uint32_t halten = 0;          // ticks left during which the regulator holds still
  std::uint32_t ruhig_in_folge = 0;  // consecutive quiet ticks
  friend bool operator==(const ReglerZustand&, const ReglerZustand&) = default;
};

// What the transport-wide feedback's delay said over one tick: nothing (no feedback came, or the
// peer sends none), a queue building (ueberlast), draining (unterlast) or neither.
enum class Lage { unbekannt, normal, ueberlast, unterlast };
std::string_view lage_name(Lage lage);

// What one tick measured of the path, as the regulation step reads it.
struct Netzbefund {
  Lage lage = Lage::unbekannt;
  double verlust_prozent = 0;        // NaN counts as neither quiet nor lossy
  std::uint64_t empfangen_kbps = 0;  // what the feedback says arrived; 0 when unknown
};

// One regulation step. Held ticks pass unchanged. A building queue cuts to 85 % of what arrived
// (at most to the present rate) and holds two ticks. Loss cuts a quarter and holds two ticks from
// 10 % on when the delay is known to be flat (less is random loss, not congestion), above 2 % when
// no delay is known. Three quiet ticks in a row add 500 kbit/s: quiet is a flat delay with
// under 2 % loss, or no delay known and under 0.5 % loss. Anything else resets the quiet count.
std::uint32_t naechste_bitrate(std::uint32_t kbps, ReglerZustand& zustand, const ReglerGrenzen& grenzen,
                               const Netzbefund& befund);

struct Startweg {
  std::string weg = "unbekannt";  // "{local type}/{remote type}"
  bool relayed = false;
};

// Asks for the selected pair until it answers, at most 500 ms after the first attempt, 50 ms
// apart; a path that never comes is logged and counts as direct.
boost::asio::awaitable<Startweg> startweg_ermitteln(std::function<Ergebnis<peer::Verbindungsweg>()> abfrage,
                                                    Zeitgeber takt);

std::string bitrate_start_zeile(const Startweg& weg, const Startwert& start, bool regler);

// Packets and bytes sent, summed over every outbound RTP stream of the report.
struct Gesendet {
  std::uint64_t pakete = 0;
  std::uint64_t bytes = 0;
};
Gesendet gesendet_summen(const rtc::StatsReport& bericht);

// Cumulative values read at one tick.
struct Rohwerte {
  std::uint64_t pakete = 0;
  std::uint64_t bytes = 0;
  std::uint64_t nack_seq = 0;
  std::uint64_t rr_empfangen = 0;
  std::uint64_t enc_bytes = 0;
  std::uint64_t rr_fraction_lost = 0;  // the last report's largest value, not cumulative
  rtc::SendFeedbackStats rueckmeldung{};
};

struct Messung {
  std::uint64_t d_pakete = 0;
  std::uint64_t d_rr = 0;
  double verlust_nack_prozent = 0;  // 0 when no packet went out since the last tick
  double rr_prozent = 0;
  std::uint64_t ist_kbps = 0;
  std::uint64_t enc_kbps = 0;
  std::uint64_t d_gemeldet = 0;   // packets the transport-wide feedback accounted for
  double verlust_fb_prozent = 0;  // of them lost; 0 when none
  double steigung = 0;            // the delay trend after the last feedback, seconds per second
  Netzbefund befund;              // its loss: the larger of the feedback's and the NACKs'
};

// Differences against the previous tick (all 0 before the first), each floored at 0.
class Messer {
 public:
  Messung messen(const Rohwerte& jetzt);

 private:
  Rohwerte vorher_{};
};

// Ends the bitrate task at its next wait; the run loop keeps it as the task's handle.
struct Abbruch {
  std::atomic<bool> gesetzt{false};
  Rundruf rundruf;
  void ausloesen() {
    gesetzt = true;
    rundruf.wecken();
  }
};

// The bitrate task: a tick at once (CPU clock and its line), then one measurement and one
// regulation step per second until aborted.
boost::asio::awaitable<void> bitrate_aufgabe(std::string id, std::shared_ptr<rtc::PeerConnection> pc,
                                             std::shared_ptr<HostZaehler> zaehler, ReglerGrenzen grenzen, bool regler,
                                             std::shared_ptr<Abbruch> abbruch);

}  // namespace quandel::media_probe
