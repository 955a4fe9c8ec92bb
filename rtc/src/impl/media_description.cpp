/*
 * Converts between an SDP video section and the structs the rest of the code uses, keeping no
 * state between calls. write_video turns a codec, a payload type and an optional sending track
 * into attribute lines. read_video goes the other way in three passes over the peer's attributes:
 * it collects the fmtp parameters, picks the first usable payload type, then reads the remaining
 * lines, of which the feedback ones depend on that choice.
 */
#include "impl/media_description.hpp"

#include "impl/text.hpp"

#include <map>

namespace rtc::impl::media {

namespace {

// "video/H264" -> "H264"
std::string_view encoding_name(std::string_view mime) {
  const auto slash = mime.find('/');
  return slash == std::string_view::npos ? mime : mime.substr(slash + 1);
}

// Call only after named() held for the same pair. The +1 skips the colon, so "fmtp:96 x" gives "96
// x"; on a bare "fmtp" substr would throw.
std::string_view value_after(std::string_view attribute, std::string_view name) {
  return attribute.substr(name.size() + 1);
}

// The colon check keeps longer names apart: "ssrc-group:..." is not taken for "ssrc". The size
// check comes first so that the index is in range.
bool named(std::string_view attribute, std::string_view name) {
  return attribute.size() > name.size() && starts_with(attribute, name) && attribute[name.size()] == ':';
}

// The packetization-mode an fmtp line gives; 0 (RFC 6184 default) when absent.
unsigned packetization_mode(std::string_view fmtp) {
  std::size_t pos = 0;
  while (pos <= fmtp.size()) {
    auto end = fmtp.find(';', pos);
    if (end == std::string_view::npos) end = fmtp.size();
    const auto item = trim(fmtp.substr(pos, end - pos));
    if (starts_with(item, "packetization-mode=")) {
      auto v = parse_number<unsigned>(item.substr(19), 2);
      return v.value_or(0);
    }
    // After the last item end equals the size, so pos passes it and the loop stops.
    pos = end + 1;
  }
  return 0;
}

}  // namespace

std::string_view to_string(Direction d) {
  if (d.send && d.recv) return "sendrecv";
  if (d.send) return "sendonly";
  if (d.recv) return "recvonly";
  return "inactive";
}

// Both parts must match exactly: asking for "nack" with an empty parameter does not find "nack
// pli".
bool RemoteVideo::has_feedback(std::string_view type, std::string_view parameter) const {
  for (const auto& f : feedback)
    if (f.type == type && f.parameter == parameter) return true;
  return false;
}

// track may be null. The msid and ssrc lines are written only when there is a track and
// direction.send is set.
sdp::MediaSection write_video(const LocalVideo& video, std::uint8_t payload_type, Direction direction, std::string mid,
                              const SendingTrack* track) {
  sdp::MediaSection m;
  m.kind = "video";
  m.protocol = "UDP/TLS/RTP/SAVPF";
  const auto pt = std::to_string(payload_type);
  m.formats = {pt};
  m.mid = std::move(mid);
  m.rtcp_mux = true;
  auto& a = m.attributes;
  if (video.transport_cc_id)
    a.push_back("extmap:" + std::to_string(*video.transport_cc_id) + ' ' + std::string(kTransportCcUri));
  a.emplace_back(to_string(direction));
  if (track && direction.send) a.push_back("msid:" + track->init.stream_id + ' ' + track->init.track_id);
  a.push_back("rtpmap:" + pt + ' ' + std::string(encoding_name(video.codec.mime_type)) + '/' +
              std::to_string(video.codec.clock_rate));
  if (!video.codec.fmtp.empty()) a.push_back("fmtp:" + pt + ' ' + video.codec.fmtp);
  for (const auto& f : video.codec.feedback)
    a.push_back("rtcp-fb:" + pt + ' ' + f.type + (f.parameter.empty() ? "" : ' ' + f.parameter));
  if (track && direction.send) {
    const auto ssrc = "ssrc:" + std::to_string(track->ssrc) + ' ';
    a.push_back(ssrc + "cname:" + track->cname);
    a.push_back(ssrc + "msid:" + track->init.stream_id + ' ' + track->init.track_id);
    a.push_back(ssrc + "mslabel:" + track->init.stream_id);
    a.push_back(ssrc + "label:" + track->init.label);
  }
  return m;
}

Result<RemoteVideo> read_video(const sdp::MediaSection& section, const VideoCodec& codec) {
  const auto wanted = encoding_name(codec.mime_type);
  const bool h264 = iequals(wanted, "H264");
  std::map<std::string, std::string> fmtp;  // payload type -> parameters
  // Collected before the choice below, because an fmtp line may stand before or after its rtpmap.
  for (const auto& attr : section.attributes)
    if (named(attr, "fmtp")) {
      const auto rest = value_after(attr, "fmtp");
      const auto space = rest.find(' ');
      if (space != std::string_view::npos) fmtp[std::string(rest.substr(0, space))] = trim(rest.substr(space + 1));
    }
  RemoteVideo r;
  std::optional<std::string> chosen;
  for (const auto& attr : section.attributes) {
    // The first match in attribute order wins, whatever the order of the formats list.
    if (!named(attr, "rtpmap") || chosen) continue;
    const auto tokens = split_blanks(value_after(attr, "rtpmap"));
    if (tokens.size() < 2) continue;
    const auto pt = parse_number<std::uint8_t>(tokens[0], 127);
    if (!pt) continue;
    const auto slash = tokens[1].find('/');
    if (slash == std::string_view::npos || !iequals(tokens[1].substr(0, slash), wanted)) continue;
    auto rate_text = tokens[1].substr(slash + 1);
    // Drops a trailing channel count: "90000/1" becomes "90000". Without a second slash find gives
    // npos and the text stays whole.
    rate_text = rate_text.substr(0, rate_text.find('/'));
    if (parse_number<std::uint32_t>(rate_text, 0xffffffffu) != codec.clock_rate) continue;
    bool listed = false;
    for (const auto& f : section.formats) listed = listed || f == tokens[0];
    if (!listed) continue;
    // A payload type without an fmtp line gets an empty string here, reads as mode 0 and is passed
    // over like an explicit 0.
    if (h264 && packetization_mode(fmtp[std::string(tokens[0])]) != 1) continue;
    chosen = std::string(tokens[0]);
    r.payload_type = *pt;
  }
  if (!chosen) return Error{"the video section offers no " + std::string(wanted) + " format we can use"};

  // A separate pass, since rtcp-fb lines can be matched only once the payload type is known.
  bool direction_seen = false;
  for (const auto& attr : section.attributes) {
    if (named(attr, "rtcp-fb")) {
      const auto tokens = split_blanks(value_after(attr, "rtcp-fb"));
      // "*" applies to every payload type. The limit of 32 bounds what a peer's description can
      // make us store.
      if ((tokens.size() == 2 || tokens.size() == 3) && (tokens[0] == *chosen || tokens[0] == "*") &&
          r.feedback.size() < 32)
        r.feedback.push_back({std::string(tokens[1]), tokens.size() == 3 ? std::string(tokens[2]) : std::string()});
    } else if (named(attr, "extmap")) {
      const auto tokens = split_blanks(value_after(attr, "extmap"));
      if (tokens.size() >= 2 && tokens[1] == kTransportCcUri) {
        // The id may carry a direction, as in "3/sendonly", which is cut off. Only 1 to 14 is
        // accepted, the ids a one-byte RTP header extension can carry.
        auto id = parse_number<std::uint8_t>(tokens[0].substr(0, tokens[0].find('/')), 14);
        if (id && *id > 0) r.transport_cc_id = *id;
      }
    } else if (named(attr, "ssrc")) {
      const auto rest = value_after(attr, "ssrc");
      const auto space = rest.find(' ');
      auto ssrc = parse_number<std::uint32_t>(rest.substr(0, space), 0xffffffffu);
      if (ssrc && !r.ssrc) r.ssrc = *ssrc;
    } else if (named(attr, "msid") && r.stream_id.empty()) {
      const auto tokens = split_blanks(value_after(attr, "msid"));
      if (!tokens.empty()) r.stream_id = tokens[0];
      if (tokens.size() > 1) r.track_id = tokens[1];
    } else if (!direction_seen &&
               (attr == "sendrecv" || attr == "sendonly" || attr == "recvonly" || attr == "inactive")) {
      direction_seen = true;
      // Stays in the peer's view: "sendonly" gives send true and recv false. Without a direction
      // line the default of both remains.
      r.direction = {attr == "sendrecv" || attr == "sendonly", attr == "sendrecv" || attr == "recvonly"};
    }
  }
  return r;
}

}  // namespace rtc::impl::media
