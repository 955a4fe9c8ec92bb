/*
 * Converts ICE candidates and session description types between their SDP text and typed values.
 * Incoming text goes through Candidate::parse, which checks a field before storing it and gives up
 * at the first bad one with an Error naming the part. Candidate::from_init wraps parse and adds
 * what travels beside the attribute line, while to_init does the reverse on top of attribute().
 * The two name tables at the top serve both directions, so a new enum value needs a row there to
 * be readable and printable.
 */
#include "rtc/description.hpp"

#include "impl/text.hpp"

#include <array>
#include <limits>
#include <utility>

namespace rtc {

namespace {

constexpr std::size_t kMaxCandidateLength = 1024;

constexpr std::array<std::pair<SdpType, std::string_view>, 4> kSdpTypes{{
    {SdpType::offer, "offer"},
    {SdpType::pranswer, "pranswer"},
    {SdpType::answer, "answer"},
    {SdpType::rollback, "rollback"},
}};

constexpr std::array<std::pair<CandidateType, std::string_view>, 5> kCandidateTypes{{
    {CandidateType::unspecified, "unspecified"},
    {CandidateType::host, "host"},
    {CandidateType::srflx, "srflx"},
    {CandidateType::prflx, "prflx"},
    {CandidateType::relay, "relay"},
}};

// Quotes at most 200 characters of the input, so an overlong attribute cannot blow up the message.
Error candidate_error(std::string_view what, std::string_view attribute) {
  return Error{"invalid ICE candidate (" + std::string(what) + "): " + std::string(attribute.substr(0, 200))};
}

}  // namespace

std::string_view to_string(SdpType type) {
  for (const auto& [t, name] : kSdpTypes)
    if (t == type) return name;
  // Reached only by a value with no row in the table, such as one cast from an integer.
  return "offer";
}

// The match is exact and case-sensitive: "offer" is accepted, "Offer" is an error.
Result<SdpType> sdp_type_from_string(std::string_view text) {
  for (const auto& [t, name] : kSdpTypes)
    if (name == text) return t;
  return Error{"unknown session description type \"" + std::string(text.substr(0, 64)) + "\""};
}

std::string_view to_string(CandidateType type) {
  for (const auto& [t, name] : kCandidateTypes)
    if (t == type) return name;
  return "unspecified";
}

Result<Candidate> Candidate::parse(std::string_view attribute) {
  using namespace impl;
  // Measured before trimming, so surrounding blanks count towards the 1024.
  if (attribute.size() > kMaxCandidateLength) return candidate_error("too long", attribute);
  std::string_view text = trim(attribute);
  // Both the full SDP line "a=candidate:..." and the bare "candidate:..." are accepted.
  if (starts_with(text, "a=")) text.remove_prefix(2);
  if (!starts_with(text, "candidate:")) return candidate_error("no candidate: prefix", attribute);
  text.remove_prefix(10);
  const auto tokens = split_blanks(text);
  // foundation component transport priority address port "typ" type
  if (tokens.size() < 8) return candidate_error("too few fields", attribute);

  Candidate c;
  if (tokens[0].size() > 32) return candidate_error("foundation", attribute);
  c.foundation = tokens[0];
  // Together with the zero check this admits components 1 to 256.
  auto component = parse_number<std::uint32_t>(tokens[1], 256);
  if (!component || *component == 0) return candidate_error("component", attribute);
  c.component = *component;
  // The transport is stored in lower case whatever the input used, which lets the tcptype check at
  // the end compare with a plain ==.
  if (iequals(tokens[2], "udp"))
    c.protocol = "udp";
  else if (iequals(tokens[2], "tcp"))
    c.protocol = "tcp";
  else
    return candidate_error("transport", attribute);
  auto priority = parse_number<std::uint32_t>(tokens[3], std::numeric_limits<std::uint32_t>::max());
  if (!priority) return candidate_error("priority", attribute);
  c.priority = *priority;
  // Only the length is checked, so a host name passes here as well as an IP address.
  if (tokens[4].empty() || tokens[4].size() > 255) return candidate_error("address", attribute);
  c.address = tokens[4];
  auto port = parse_number<std::uint16_t>(tokens[5], 65535);
  if (!port) return candidate_error("port", attribute);
  c.port = *port;
  if (tokens[6] != "typ") return candidate_error("no typ", attribute);
  c.type = CandidateType::unspecified;
  // The table also holds "unspecified", which is skipped here so that the word in the input counts
  // as an unknown type; c.type then keeps its starting value and the next check rejects it.
  for (const auto& [t, name] : kCandidateTypes)
    if (t != CandidateType::unspecified && name == tokens[7]) c.type = t;
  if (c.type == CandidateType::unspecified) return candidate_error("type", attribute);

  // Extension attributes come in name/value pairs.
  for (std::size_t i = 8; i + 1 < tokens.size(); i += 2) {
    const auto name = tokens[i];
    const auto value = tokens[i + 1];
    if (name == "raddr") {
      if (value.size() > 255) return candidate_error("raddr", attribute);
      c.related_address = value;
    } else if (name == "rport") {
      auto rport = parse_number<std::uint16_t>(value, 65535);
      if (!rport) return candidate_error("rport", attribute);
      c.related_port = *rport;
    } else if (name == "tcptype") {
      if (value != "active" && value != "passive" && value != "so") return candidate_error("tcptype", attribute);
      c.tcp_type = value;
    } else if (name == "ufrag") {
      if (value.size() > 256) return candidate_error("ufrag", attribute);
      c.username_fragment = value;
    }
  }
  // Must wait until the loop is done, because tcptype may stand anywhere among the extensions.
  if (c.protocol == "tcp" && c.tcp_type.empty()) return candidate_error("tcp without tcptype", attribute);
  return c;
}

Result<Candidate> Candidate::from_init(const CandidateInit& init) {
  auto parsed = parse(init.candidate);
  if (!parsed) return parsed;
  Candidate c = std::move(*parsed);
  c.sdp_mid = init.sdp_mid;
  c.sdp_mline_index = init.sdp_mline_index;
  // A non-empty fragment given beside the line wins over a ufrag extension inside it; an absent or
  // empty one leaves the parsed value alone.
  if (init.username_fragment && !init.username_fragment->empty()) c.username_fragment = *init.username_fragment;
  if (init.url) c.url = *init.url;
  return c;
}

// Writes no "a=" in front. The related port goes out only together with a related address, and
// username_fragment and url are left to to_init, which carries them in fields of their own.
std::string Candidate::attribute() const {
  std::string out = "candidate:" + foundation + ' ' + std::to_string(component) + ' ' + protocol + ' ' +
                    std::to_string(priority) + ' ' + address + ' ' + std::to_string(port) + " typ " +
                    std::string(to_string(type));
  if (!related_address.empty()) out += " raddr " + related_address + " rport " + std::to_string(related_port);
  if (!tcp_type.empty()) out += " tcptype " + tcp_type;
  return out;
}

CandidateInit Candidate::to_init() const {
  CandidateInit init;
  init.candidate = attribute();
  init.sdp_mid = sdp_mid;
  init.sdp_mline_index = sdp_mline_index;
  if (!username_fragment.empty()) init.username_fragment = username_fragment;
  if (!url.empty()) init.url = url;
  return init;
}

}  // namespace rtc
