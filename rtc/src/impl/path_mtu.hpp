#pragma once
// How large the SCTP packets of the data channels may be on the selected ICE path. 1200 bytes
// fit every path a peer can meet; only where the kernel's route towards the peer is clearly
// larger than Ethernet (loopback, jumbo-frame links) and no relay repacks the datagrams do they
// grow, as TCP's segments would, capped so that one packet fits one DTLS record.

#include <cstdint>
#include <optional>
#include <string>

namespace rtc::impl {

inline constexpr std::uint32_t kSafeSctpPacket = 1200;
// One DTLS record carries at most 16384 bytes; this leaves room for what usrsctp adds beyond
// the path MTU it was given (its 12-byte common header), so that DTLS never refuses a packet.
inline constexpr std::uint32_t kMaxSctpPacket = 16000;

// What the selected candidate pair tells about its path.
struct SelectedPath {
  bool udp = true;
  bool relayed = false;  // either candidate is a TURN relay: the hops beyond the server are unknown
  bool ipv6 = false;
  std::optional<std::uint32_t> route_mtu;  // the kernel's route towards the remote address
};

// The SCTP path MTU for that path: kSafeSctpPacket unless it is direct UDP over a route of at
// least 9000 bytes, then the route less IP, UDP and DTLS overhead, at most kMaxSctpPacket.
std::uint32_t sctp_packet_size(const SelectedPath& path);

// The MTU of the kernel's route towards a numeric IP address (a connected UDP socket asked for
// IP_MTU or IPV6_MTU; nothing is sent), or none when the address or the route is unknown.
std::optional<std::uint32_t> route_mtu(const std::string& ip);

}  // namespace rtc::impl
