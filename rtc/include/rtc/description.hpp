#pragma once
// Session descriptions and ICE candidates as the signalling channel carries them.

#include "rtc/result.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rtc {

enum class SdpType { offer, pranswer, answer, rollback };

std::string_view to_string(SdpType type);
// "offer", "pranswer", "answer" or "rollback".
Result<SdpType> sdp_type_from_string(std::string_view text);

struct SessionDescription {
  SdpType type = SdpType::offer;
  std::string sdp;
};

// The signalling form of a candidate. An empty candidate text marks the end of candidates.
struct CandidateInit {
  std::string candidate;  // "candidate:..." (an "a=" prefix is accepted too)
  std::optional<std::string> sdp_mid;
  std::optional<std::uint16_t> sdp_mline_index;
  std::optional<std::string> username_fragment;
  std::optional<std::string> url;  // server that produced a srflx or relay candidate
};

enum class CandidateType { unspecified, host, srflx, prflx, relay };

// "host", "srflx", "prflx", "relay"; "unspecified" for the unset value.
std::string_view to_string(CandidateType type);

// One parsed candidate (RFC 8839 candidate-attribute) together with its signalling context.
struct Candidate {
  std::string foundation;
  std::uint32_t component = 1;
  std::string protocol;  // "udp" or "tcp", lower case
  std::uint32_t priority = 0;
  std::string address;
  std::uint16_t port = 0;
  CandidateType type = CandidateType::unspecified;
  std::string related_address;  // empty when absent
  std::uint16_t related_port = 0;
  std::string tcp_type;  // "active", "passive", "so" or empty
  std::string username_fragment;
  std::optional<std::string> sdp_mid;
  std::optional<std::uint16_t> sdp_mline_index;
  std::string url;

  // Parses "candidate:..." (with or without "a=") of at most 1024 characters; unknown extension
  // attributes are skipped, "ufrag" is taken as the username fragment.
  static Result<Candidate> parse(std::string_view attribute);
  // The candidate text with its signalling context; the init's username fragment wins over "ufrag".
  static Result<Candidate> from_init(const CandidateInit& init);

  // "candidate:<foundation> <component> <protocol> <priority> <address> <port> typ <type> ..."
  std::string attribute() const;
  CandidateInit to_init() const;
};

}  // namespace rtc
