#pragma once
// Reading the ICE part of a configuration: server URLs, the bind address, name resolution.

#include "rtc/configuration.hpp"
#include "rtc/result.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rtc::impl {

struct IceServerUrl {
  enum class Kind { stun, turn } kind = Kind::stun;
  std::string host;
  std::uint16_t port = 3478;
  bool tcp = false;  // TURN over TCP to the server
};

// "stun:host[:port]", "turn:host[:port][?transport=udp|tcp]", IPv6 hosts in brackets.
Result<IceServerUrl> parse_ice_server_url(std::string_view url);

struct BindAddress {
  std::string ip;  // numeric
  std::uint16_t port = 0;
  bool any = false;  // 0.0.0.0 or ::
};

// "ip:port" or "[ipv6]:port".
Result<BindAddress> parse_bind_address(std::string_view text);

// A server ready for the ICE agent: its URL as configured and its numeric address.
struct ResolvedServer {
  std::string url;
  IceServerUrl::Kind kind = IceServerUrl::Kind::stun;
  std::string ip;
  std::uint16_t port = 0;
  bool tcp = false;
  std::string username;
  std::string credential;
};

struct ResolvedServers {
  std::vector<ResolvedServer> servers;
  std::vector<std::pair<std::string, std::string>> unresolved;  // url, reason
};

// Checks every URL (a malformed one or a TURN server without credentials is an error) and
// resolves host names; a name that does not resolve is reported, not fatal.
Result<ResolvedServers> resolve_ice_servers(const std::vector<IceServer>& servers);

}  // namespace rtc::impl
