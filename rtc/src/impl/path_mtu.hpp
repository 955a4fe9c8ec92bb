#pragma once
// How large the SCTP packets of the data channels may be on the selected ICE path. 1200 bytes
// fit every path a peer can meet; only where the kernel's route towards the peer is clearly
// larger than Ethernet (loopback, jumbo-frame links) and no relay repacks the datagrams do they
// grow, as TCP's segments would, capped so that one packet fits one DTLS record.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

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
// least 9000 bytes, then the route less IP, UDP, DTLS and SCTP headers, at most kMaxSctpPacket.
std::uint32_t sctp_packet_size(const SelectedPath& path);

// The largest DTLS datagram that carries one SCTP packet of that path MTU.
std::uint32_t datagram_size(std::uint32_t sctp_packet);

// The size probe proves that the path carries datagrams of a size before SCTP sends them: a
// request padded to that size with a random nonce, answered by a short reply that repeats the
// nonce and the size received. A peer that does not know it drops it (RFC 7983 leaves its first
// byte unassigned) and so never lets our packets grow beyond kSafeSctpPacket.
namespace size_probe {

inline constexpr std::uint8_t kRequest = 0x06;
inline constexpr std::uint8_t kReply = 0x07;
inline constexpr std::size_t kReplySize = 1 + 8 + 4;  // kind, nonce, size received

inline bool is_size_probe(std::span<const std::uint8_t> d) {
  return !d.empty() && (d[0] == kRequest || d[0] == kReply);
}
std::vector<std::uint8_t> request(std::uint64_t nonce, std::size_t size);
// The reply to d, or none when d is not a request.
std::optional<std::array<std::uint8_t, kReplySize>> answer(std::span<const std::uint8_t> d);
// Whether d is the reply to our request of this nonce and size.
bool confirms(std::span<const std::uint8_t> d, std::uint64_t nonce, std::size_t size);

}  // namespace size_probe

// The MTU of the kernel's route towards a numeric IP address (a connected UDP socket asked for
// IP_MTU or IPV6_MTU; nothing is sent), or none when the address or the route is unknown.
std::optional<std::uint32_t> route_mtu(const std::string& ip);

}  // namespace rtc::impl
