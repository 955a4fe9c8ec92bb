// The reader of a peer's video section with arbitrary descriptions: whatever it accepts names a
// payload type that the section lists, and our own section written from it reads back the same.

#include "impl/media_description.hpp"
#include "impl/sdp.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace media = rtc::impl::media;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = rtc::impl::sdp::parse(text);
  if (!parsed) return 0;
  const rtc::VideoCodec codec{"video/H264", 90000, 102, "packetization-mode=1", {{"nack", "pli"}, {"nack", ""}}};
  for (const auto& section : parsed->media) {
    auto remote = media::read_video(section, codec);
    if (!remote) continue;
    bool listed = false;
    for (const auto& f : section.formats) listed = listed || f == std::to_string(remote->payload_type);
    if (!listed || remote->payload_type > 127) std::abort();
    const media::LocalVideo ours{codec, remote->transport_cc_id};
    const media::SendingTrack track{remote->ssrc.value_or(1), "c", {"s", "t", "l"}};
    auto section_back = media::write_video(ours, remote->payload_type, {true, remote->direction.send}, "0", &track);
    auto again = media::read_video(section_back, codec);
    if (!again || again->payload_type != remote->payload_type || again->transport_cc_id != remote->transport_cc_id ||
        again->ssrc != track.ssrc || !again->has_feedback("nack", ""))
      std::abort();
  }
  return 0;
}
