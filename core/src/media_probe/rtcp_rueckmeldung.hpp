#pragma once
// The host's RTCP feedback: picture-loss and full-intra requests become a keyframe request for
// the encoder; NACKs and receiver reports are counted for the bitrate task and the end lines.

#include "media_probe/host_zaehler.hpp"

#include <rtc/rtcp.hpp>
#include <rtc/track.hpp>

#include <boost/asio/any_io_executor.hpp>

#include <memory>
#include <string>
#include <vector>

namespace quandel::media_probe {

// Counts one RTCP batch (one compound datagram) into the counters.
void rueckmeldung_zaehlen(const std::string& id, const std::vector<rtc::rtcp::Packet>& pakete, HostZaehler& zaehler);

// Starts the feedback task on ex: it reads the batches that reach the track's sender, one at a
// time, until the track's RTCP stream ends. Not joined.
void rtcp_aufgabe_starten(boost::asio::any_io_executor ex, std::string id,
                          const std::shared_ptr<rtc::LocalTrack>& track, std::shared_ptr<HostZaehler> zaehler);

}  // namespace quandel::media_probe
