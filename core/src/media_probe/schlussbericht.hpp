#pragma once
// How a session went, as report lines: the negotiation lines, the interim lines while the media
// run, and the end-of-session lines of either role, each written at most once whether the session
// ends in order or is torn down.

#include "media_probe/viewer/rx_stats.hpp"
#include "quandel/anzeige_naht.hpp"
#include "quandel/ereignis.hpp"

#include <boost/asio/any_io_executor.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace quandel::media_probe {

// What the end reporter knows of the session's role.
struct Schlussrolle {
  struct Host {
    bool eingabe = false;   // the host serves the input channel
    bool tippziel = false;  // the typing-target window is on
    std::shared_ptr<std::atomic<std::uint64_t>> frames_gesendet = std::make_shared<std::atomic<std::uint64_t>>(0);
  };
  struct Empfaenger {
    bool anzeige = true;   // the viewer feeds the display layer
    bool eingabe = false;  // the viewer forwards input
    RxStatsPtr rx;
  };
  std::variant<Host, Empfaenger> wert;
};

// What the interim task writes about.
struct ZwischenRolle {
  struct Host {};
  struct Empfaenger {
    RxStatsPtr rx;
  };
  std::variant<Host, Empfaenger> wert;
};

// One interim line: HOST-ZWISCHENSTAND or EMPFAENGER-ZWISCHENSTAND. The viewer's lines (this and
// EMPFAENGER-ERGEBNIS) keep their latency fields, always "-": a session's pictures carry no
// capture-time strip to measure from, and the application reads the fields as they are.
std::string zwischenstand_zeile(const ZwischenRolle& rolle);

// The handle of a running interim task; abbrechen() stops it at its next wait. Copies share the task.
class Takt {
 public:
  struct Zustand;
  explicit Takt(std::weak_ptr<Zustand> z) : z_(std::move(z)) {}
  void abbrechen();

 private:
  std::weak_ptr<Zustand> z_;
};

// Every period an interim line to the sink's `zeile` (not to standard output); the first line
// comes one period after the start.
Takt zwischenstand_takt(boost::asio::any_io_executor ex, ereignis::EreignissePtr senke,
                        std::chrono::steady_clock::duration periode, ZwischenRolle rolle);

// The end reporter. Each method writes its group of lines once (atomic once-flags), SITZUNGSENDE
// first; abbau is false on the orderly paths and true from the destructor, which writes whatever
// group is still missing: empfaenger, anzeige, sender, host_eingabe, then stops the interim task.
//
// Host branch, orderly end:  w.sender_zahlen(false); <its own four lines>; w.host_eingabe(false);
// Viewer branch, orderly end: w.empfaenger_zahlen(false); 2 s; w.anzeige_zahlen(false);
class Schlusswaechter {
 public:
  // anzeige: the display the viewer feeds (its counters) and whose input view the host's typing
  // target reads; none behaves as a process without a display.
  static std::unique_ptr<Schlusswaechter> neu(std::string eigene_id, ereignis::EreignissePtr senke, Schlussrolle rolle,
                                              std::shared_ptr<media::Anzeige> anzeige = nullptr);
  ~Schlusswaechter();
  Schlusswaechter(const Schlusswaechter&) = delete;
  Schlusswaechter& operator=(const Schlusswaechter&) = delete;

  // Replaces the held interim task without stopping one held before.
  void takt_uebernehmen(Takt t);
  void takt_anhalten();

  void kopf(bool abbau);
  void sender_zahlen(bool abbau);
  void empfaenger_zahlen(bool abbau);
  void anzeige_zahlen(bool abbau);
  void host_eingabe(bool abbau);

 private:
  Schlusswaechter(std::string id, ereignis::EreignissePtr senke, Schlussrolle rolle,
                  std::shared_ptr<media::Anzeige> anzeige);
  void melden(std::string_view text);

  const std::string eigene_id_;
  const Schlussrolle schlussrolle_;
  const ereignis::EreignissePtr senke_;
  const std::shared_ptr<media::Anzeige> anzeige_;
  std::mutex sperre_;
  std::optional<Takt> takt_;
  std::atomic<bool> kopf_erledigt_{false}, empfaenger_erledigt_{false}, anzeige_erledigt_{false},
      sender_erledigt_{false}, host_eingabe_erledigt_{false};
};

// The layer status as its text: 0 "Unknown", 1 "Rendering", 2 "Failed", else "kein Layer".
std::string_view layer_status_text(std::int32_t status);

// The negotiation lines; seite is "Offer" or "Answer".
bool nack_ausgehandelt(std::string_view sdp);
bool sctp_ausgehandelt(std::string_view sdp);
void melde_nack(std::string_view label, std::string_view seite, std::string_view sdp, ereignis::Ereignisse& senke);
void melde_sctp(std::string_view label, std::string_view seite, std::string_view sdp, ereignis::Ereignisse& senke);

}  // namespace quandel::media_probe
