/*
 * Turns configured ICE server URLs and the UDP bind address into checked values, with server hosts
 * reduced to numeric addresses. Both parsers share one host and port splitter but apply their own
 * rules for a missing port. Server resolution parses each URL, checks TURN credentials, then looks
 * up the host. Malformed settings end the whole run with an error, while a failed lookup is
 * recorded beside the servers that did resolve.
 */
#include "impl/ice_config.hpp"

#include "impl/text.hpp"
#include "basis/libc.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

namespace rtc::impl {

namespace {

// Sets v6 only on success. inet_pton wants the full form, so a shortened "10.1" counts as a name.
bool is_numeric_ip(const std::string& text, bool& v6) {
  in6_addr a6{};
  in_addr a4{};
  if (inet_pton(AF_INET, text.c_str(), &a4) == 1) {
    v6 = false;
    return true;
  }
  if (inet_pton(AF_INET6, text.c_str(), &a6) == 1) {
    v6 = true;
    return true;
  }
  return false;
}

// Splits "host:port" or "[v6]:port"; the port part is empty when absent.
bool split_host_port(std::string_view text, std::string_view& host, std::string_view& port) {
  if (starts_with(text, "[")) {
    const auto close = text.find(']');
    if (close == std::string_view::npos) return false;
    // For "[::1]:3478" the bracket closes at index 4, so the host is the 3 characters from index
    // 1, "::1", and the rest is ":3478".
    host = text.substr(1, close - 1);
    auto rest = text.substr(close + 1);
    if (rest.empty()) {
      port = {};
      return true;
    }
    if (rest[0] != ':') return false;
    port = rest.substr(1);
    return true;
  }
  const auto colon = text.rfind(':');
  if (colon == std::string_view::npos) {
    host = text;
    port = {};
    return true;
  }
  // In "::1" the first colon is at 0 and the last at 1, so no split is possible without guessing.
  if (text.find(':') != colon) return false;  // bare IPv6 without brackets
  host = text.substr(0, colon);
  port = text.substr(colon + 1);
  return true;
}

Result<std::string> resolve(const std::string& host) {
  bool v6 = false;
  // A literal address skips the lookup and is returned exactly as written.
  if (is_numeric_ip(host, v6)) return Result<std::string>(boost::system::in_place_value, host);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // One socket type keeps getaddrinfo from listing an address once per type. Only the address is
  // used, so this also serves TURN over TCP.
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* raw = nullptr;
  // This blocks the calling thread until the system resolver answers or gives up.
  if (int rc = getaddrinfo(host.c_str(), nullptr, &hints, &raw); rc != 0)
    return Error{"cannot resolve " + host + ": " + gai_strerror(rc)};
  basis::AdressenGriff list(raw);
  // IPv4 first: TURN and STUN servers on IPv4 serve the common case.
  for (int family : {AF_INET, AF_INET6}) {
    for (auto* a = list.get(); a; a = a->ai_next) {
      if (a->ai_family != family) continue;
      char text[INET6_ADDRSTRLEN] = {};
      const void* src = family == AF_INET
                            ? static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(a->ai_addr)->sin_addr)
                            : static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(a->ai_addr)->sin6_addr);
      // The first usable address wins; further addresses of the same name are not kept as
      // fallbacks.
      if (inet_ntop(family, src, text, sizeof text)) return Result<std::string>(boost::system::in_place_value, text);
    }
  }
  return Error{"cannot resolve " + host + ": no address"};
}

}  // namespace

Result<IceServerUrl> parse_ice_server_url(std::string_view url) {
  auto bad = [&](std::string_view why) {
    // The quoted URL is cut to 256 characters, which bounds the message for oversized input.
    return Error{"invalid ICE server URL \"" + std::string(url.substr(0, 256)) + "\": " + std::string(why)};
  };
  IceServerUrl out;
  std::string_view rest;
  if (starts_with(url, "stun:")) {
    out.kind = IceServerUrl::Kind::stun;
    rest = url.substr(5);
  } else if (starts_with(url, "turn:")) {
    out.kind = IceServerUrl::Kind::turn;
    rest = url.substr(5);
  } else {
    return bad("scheme must be stun: or turn:");
  }
  const auto query = rest.find('?');
  if (query != std::string_view::npos) {
    if (out.kind != IceServerUrl::Kind::turn) return bad("a STUN URL takes no query");
    const auto q = rest.substr(query + 1);
    if (q == "transport=udp")
      out.tcp = false;
    else if (q == "transport=tcp")
      out.tcp = true;
    else
      return bad("unknown query");
    // Cut the query off before splitting, or "turn:h:3478?transport=tcp" would yield the port
    // "3478?transport=tcp".
    rest = rest.substr(0, query);
  }
  std::string_view host, port;
  if (!split_host_port(rest, host, port) || host.empty() || host.size() > 253) return bad("host");
  // Colons pass because a bracketed IPv6 host arrives here without its brackets; a zone suffix
  // such as "%eth0" is refused.
  for (char c : host) {
    const bool name_char = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '.' || c == ':' || c == '_';
    if (!name_char) return bad("host");
  }
  out.host = host;
  // An absent port, or a bare trailing colon, keeps the default 3478.
  if (!port.empty()) {
    auto p = parse_number<std::uint16_t>(port, 65535);
    if (!p || *p == 0) return bad("port");
    out.port = *p;
  }
  return out;
}

Result<BindAddress> parse_bind_address(std::string_view text) {
  auto bad = Error{"invalid UDP bind address \"" + std::string(text.substr(0, 256)) + "\": expected ip:port"};
  std::string_view host, port;
  // Unlike a server URL, a bind address must name its port.
  if (!split_host_port(text, host, port) || port.empty()) return bad;
  BindAddress out;
  out.ip = host;
  bool v6 = false;
  if (!is_numeric_ip(out.ip, v6)) return bad;
  auto p = parse_number<std::uint16_t>(port, 65535);
  // Port 0 is accepted here: the transport then sets no port range on its stream.
  if (!p) return bad;
  out.port = *p;
  out.any = out.ip == "0.0.0.0" || out.ip == "::";
  return out;
}

Result<ResolvedServers> resolve_ice_servers(const std::vector<IceServer>& servers) {
  ResolvedServers out;
  for (const auto& server : servers) {
    for (const auto& url : server.urls) {
      auto parsed = parse_ice_server_url(url);
      // Returning here drops the servers already resolved, so callers get either a full result or
      // an error.
      if (!parsed) return parsed.error();
      if (parsed->kind == IceServerUrl::Kind::turn && (server.username.empty() || server.credential.empty()))
        return Error{"TURN server " + url + " needs a username and a credential"};
      auto ip = resolve(parsed->host);
      if (!ip) {
        // The reason is kept with the URL as configured, and the remaining servers are still
        // tried.
        out.unresolved.emplace_back(url, ip.error().message);
        continue;
      }
      out.servers.push_back(
          ResolvedServer{url, parsed->kind, *ip, parsed->port, parsed->tcp, server.username, server.credential});
    }
  }
  return out;
}

}  // namespace rtc::impl
