#pragma once
// The video section of a description: writing ours from the registered codec and the local track,
// reading the peer's (its payload type for our codec, feedback, header extension, direction and
// the SSRC and msid of the track it sends).

#include "impl/sdp.hpp"
#include "rtc/track.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rtc::impl::media {

inline constexpr std::string_view kTransportCcUri =
    "http://www.ietf.org/id/draft-holmer-rmcat-transport-wide-cc-extensions-01";
inline constexpr std::uint8_t kTransportCcId = 1;

struct Direction {
  bool send = false;
  bool recv = false;
};

std::string_view to_string(Direction d);  // "sendrecv", "sendonly", "recvonly", "inactive"

// The sending side of our section.
struct SendingTrack {
  std::uint32_t ssrc = 0;
  std::string cname;
  LocalTrackInit init;
};

struct LocalVideo {
  VideoCodec codec;
  std::optional<std::uint8_t> transport_cc_id;  // the header extension, when registered
};

sdp::MediaSection write_video(const LocalVideo& video, std::uint8_t payload_type, Direction direction, std::string mid,
                              const SendingTrack* track);

struct RemoteVideo {
  std::uint8_t payload_type = 0;       // the peer's number for our codec
  std::vector<RtcpFeedback> feedback;  // its rtcp-fb lines for that payload type (and "*")
  std::optional<std::uint8_t> transport_cc_id;
  Direction direction{true, true};    // as the peer sees it
  std::optional<std::uint32_t> ssrc;  // first a=ssrc of the track it sends
  std::string stream_id;
  std::string track_id;

  bool has_feedback(std::string_view type, std::string_view parameter) const;
};

// Fails when the section offers no format of our codec (name and clock rate; for H.264 also
// packetization-mode=1 when the fmtp gives a mode).
Result<RemoteVideo> read_video(const sdp::MediaSection& section, const VideoCodec& codec);

}  // namespace rtc::impl::media
