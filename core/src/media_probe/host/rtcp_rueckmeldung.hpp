#pragma once
// The host's RTCP feedback: picture-loss and full-intra requests become a keyframe request for
// the encoder; NACKs and receiver reports are counted for the bitrate task and the end lines.

#include "media_probe/host/host_zaehler.hpp"

#include <rtc/rtcp.hpp>
#include <rtc/track.hpp>

#include <boost/asio/any_io_executor.hpp>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quandel::media_probe {

// Counts one RTCP batch (one compound datagram) into the counters.
void rueckmeldung_zaehlen(const std::string& id, const std::vector<rtc::rtcp::Packet>& pakete, HostZaehler& zaehler);

// Receiver reports come once a second while the path stands. One after a longer silence means
// the path was cut and is back: what was sent meanwhile is lost, and on a still screen nothing
// follows that would show the gap, so the encoder is asked for a key frame.
class RueckkehrWaechter {
 public:
  static constexpr std::chrono::milliseconds kStille{2500};
  // A report came at jetzt; true when it ends a silence of kStille or more.
  bool bericht(std::chrono::steady_clock::time_point jetzt);

 private:
  std::optional<std::chrono::steady_clock::time_point> letzter_;
};

// Starts the feedback task on ex: it reads the batches that reach the track's sender, one at a
// time, until the track's RTCP stream ends. Not joined.
void rtcp_aufgabe_starten(boost::asio::any_io_executor ex, std::string id,
                          const std::shared_ptr<rtc::LocalTrack>& track, std::shared_ptr<HostZaehler> zaehler);

}  // namespace quandel::media_probe
