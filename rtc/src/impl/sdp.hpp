#pragma once
// The subset of SDP (RFC 8866) that a bundled WebRTC session speaks: one ICE/DTLS transport for
// all media sections, an SCTP application section for data channels and room for RTP sections,
// whose attributes this layer carries without reading them.

#include "rtc/result.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rtc::impl::sdp {

enum class Setup { actpass, active, passive };

std::string_view to_string(Setup setup);

struct Fingerprint {
  std::string algorithm;  // lower case, "sha-256"
  std::string value;      // upper-case hex pairs joined by ':'
};

struct MediaSection {
  std::string kind;        // "application", "video", "audio"
  std::uint16_t port = 9;  // 0: rejected section
  std::string protocol;    // "UDP/DTLS/SCTP", "UDP/TLS/RTP/SAVPF", ...
  std::vector<std::string> formats;
  std::string mid;
  std::optional<std::uint16_t> sctp_port;
  std::optional<std::uint64_t> max_message_size;
  bool rtcp_mux = false;
  // Every other attribute line without "a=", in order (codecs, directions, ssrc, extmap ...).
  std::vector<std::string> attributes;

  // The data-channel forms spoken here: RFC 8841's, and the older one of its drafts
  // (m=application PORT DTLS/SCTP 5000 with a=sctpmap) that some peers still offer.
  bool is_older_data_channel() const { return kind == "application" && protocol == "DTLS/SCTP"; }
  bool is_data_channel() const {
    return (kind == "application" && protocol == "UDP/DTLS/SCTP") || is_older_data_channel();
  }
};

struct Description {
  std::string session_id = "0";
  std::uint64_t session_version = 0;
  std::vector<std::string> bundle;  // mids of a=group:BUNDLE
  std::string ice_ufrag;
  std::string ice_pwd;
  bool ice_lite = false;
  std::optional<Fingerprint> fingerprint;
  std::optional<Setup> setup;
  std::vector<MediaSection> media;
  std::vector<std::string> candidates;  // "candidate:..." lines
  bool end_of_candidates = false;
};

// Reads a description of at most 256 KiB. ICE, DTLS and candidate attributes may stand at session
// or media level; media level wins, and the first section that has one gives it for the bundle.
Result<Description> parse(std::string_view text);

// Writes with CRLF line ends; transport attributes in every section that is not rejected,
// candidates in the first one.
std::string write(const Description& description);

}  // namespace rtc::impl::sdp
