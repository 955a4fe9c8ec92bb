#pragma once
// Statistics of a peer connection: the ICE transport, its selected candidate pair, the two
// candidates of that pair and the RTP streams. Entries are keyed by id; candidates are found under
// "RTCLocalIceCandidate_<id>" and "RTCRemoteIceCandidate_<id>".

#include "rtc/description.hpp"

#include <cstdint>
#include <map>
#include <string>
#include <variant>

namespace rtc {

// What the transport-wide feedback (RTPFB fmt 15) says about the numbered packets we send.
enum class DelayUsage : std::uint8_t { normal, overuse, underuse };

// Counters are cumulative since the connection started; usage and slope are those after the last
// feedback packet.
struct SendFeedbackStats {
  std::uint64_t feedbacks = 0;          // feedback packets read
  std::uint64_t overuse_feedbacks = 0;  // of them, ones after which the delay said overuse
  std::uint64_t packets_reported = 0;   // numbered packets the feedback accounted for
  std::uint64_t packets_lost = 0;       // of them, reported as not received
  std::uint64_t bytes_received = 0;     // whole RTP size of those reported received
  DelayUsage usage = DelayUsage::normal;
  double delay_slope = 0.0;  // growth of the queueing delay, seconds per second
  friend bool operator==(const SendFeedbackStats&, const SendFeedbackStats&) = default;
};

struct TransportStats {
  std::string id;
  std::string selected_candidate_pair_id;  // empty while no pair is selected
  std::string ice_state;                   // as to_string(IceConnectionState) writes it
  std::string dtls_state;                  // "new", "connecting", "connected", "closed", "failed"
  std::uint32_t sctp_path_mtu = 0;         // of the data channels' SCTP (packets add its 12-byte header)
  std::uint64_t bytes_sent = 0;
  std::uint64_t bytes_received = 0;
  SendFeedbackStats send_feedback{};  // all zero while the peer sends no transport-wide feedback
};

struct CandidatePairStats {
  std::string id;
  std::string local_candidate_id;
  std::string remote_candidate_id;
  bool nominated = false;
  double current_round_trip_time = 0.0;  // seconds; 0 before the first measurement
};

struct CandidateStats {
  std::string id;
  CandidateType candidate_type = CandidateType::unspecified;
  std::string address;
  std::uint16_t port = 0;
  std::string protocol;
  std::string url;  // STUN or TURN server of a srflx or relay candidate; else empty
};

// A video stream we send, keyed "RTCOutboundRTPVideoStream_<ssrc>". Counted where the
// interceptors hand packets to SRTP: NACK retransmissions are included in both counters.
struct OutboundRtpStreamStats {
  std::string id;
  std::uint32_t ssrc = 0;
  std::uint64_t packets_sent = 0;
  std::uint64_t bytes_sent = 0;  // whole RTP packets before SRTP, headers included
  std::uint64_t nack_count = 0;  // NACK packets received for it
  std::uint64_t pli_count = 0;
  std::uint64_t fir_count = 0;
};

// A video stream we receive, keyed "RTCInboundRTPVideoStream_<ssrc>".
struct InboundRtpStreamStats {
  std::string id;
  std::uint32_t ssrc = 0;
  std::uint64_t packets_received = 0;  // after SRTP, duplicates and retransmissions included
  std::uint64_t bytes_received = 0;
  std::int64_t packets_lost = 0;  // expected minus received, as receiver reports count it
  std::uint64_t nack_count = 0;   // NACK packets sent for it
  std::uint64_t pli_count = 0;    // PLI packets sent for it, the application's included
  std::uint64_t fir_count = 0;
};

struct LocalCandidateStats : CandidateStats {};
struct RemoteCandidateStats : CandidateStats {};

using StatsEntry = std::variant<TransportStats, CandidatePairStats, LocalCandidateStats, RemoteCandidateStats,
                                OutboundRtpStreamStats, InboundRtpStreamStats>;

struct StatsReport {
  std::map<std::string, StatsEntry> entries;

  // The transport entry, or nullptr.
  const TransportStats* transport() const;
};

}  // namespace rtc
