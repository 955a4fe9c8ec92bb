#pragma once
// The data side of a session for either role: its data session (clipboard and file channels)
// and, once the connection stands, the data task with the clipboard sync; the task ends when
// the session lets go of it.

#include "quandel/daten.hpp"
#include "quandel/ereignis.hpp"
#include "quandel/media_probe.hpp"
#include "quandel/zugang/zugang.hpp"

#include <boost/asio/any_io_executor.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

namespace quandel::media_probe {

// The per-channel send limit: only with data channels and a limit above 0.
std::optional<std::uint64_t> sendelimit_wirksam(bool daten, std::optional<std::uint64_t> sendelimit_b);

// The data session of a session with data channels (none without), its send limit applied.
std::shared_ptr<daten::kanal::DatenSitzung> daten_sitzung_anlegen(const MediaProbeConfig& config,
                                                                  ereignis::EreignissePtr senke);

// Clipboard sharing at the start of a session: on or off and the reason index of its line.
struct ZwischenablageStart {
  bool an = false;
  int grund = 0;  // 0 "flag", 1 "unbeaufsichtigt", 2 "begleitet"
  friend bool operator==(const ZwischenablageStart&, const ZwischenablageStart&) = default;
};
// Mode 0 off, 1 on, otherwise on exactly when the session runs unattended: the peer was admitted
// with the fixed password. zugelassen is the kind the admission proved (the exchange ran on that
// kind's secret), so both sides of one session agree on it, whatever else the host offers.
ZwischenablageStart zwischenablage_start(const MediaProbeConfig& config, zugang::ZugangArt zugelassen);

// The running data task. Dropping it closes its command queue (later commands are refused) and
// sets the stop flag, which ends the task and the clipboard sync. Only its own queue is closed:
// a newer session that installed its own in the process-wide slot keeps that one.
class DatenLauf {
 public:
  // The clipboard sync, the command channel, the start file (when configured) and the data task
  // on ex.
  static std::unique_ptr<DatenLauf> starten(boost::asio::any_io_executor ex, const MediaProbeConfig& config,
                                            std::shared_ptr<daten::kanal::DatenSitzung> sitzung,
                                            zugang::ZugangArt zugelassen);
  DatenLauf(daten::befehl::Empfaenger befehle, std::shared_ptr<std::atomic<bool>> stop)
      : befehle_(std::move(befehle)), stop_(std::move(stop)) {}
  ~DatenLauf();
  DatenLauf(const DatenLauf&) = delete;
  DatenLauf& operator=(const DatenLauf&) = delete;

 private:
  daten::befehl::Empfaenger befehle_;
  std::shared_ptr<std::atomic<bool>> stop_;
};

}  // namespace quandel::media_probe
