#include "impl/path_mtu.hpp"

#include "impl/bytes.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>

namespace rtc::impl {

namespace {

// Smallest route that counts as clearly larger than an Ethernet path.
constexpr std::uint32_t kLargeRoute = 9000;
constexpr std::uint32_t kUdpHeader = 8;
constexpr std::uint32_t kSctpHeader = 12;  // usrsctp's packets are the path MTU plus this
// Record header 13, then at worst a CBC suite's IV 16, MAC 20 and padding 16; GCM needs 37.
constexpr std::uint32_t kDtlsOverhead = 13 + 16 + 20 + 16;

}  // namespace

std::uint32_t sctp_packet_size(const SelectedPath& path) {
  if (!path.udp || path.relayed || !path.route_mtu || *path.route_mtu < kLargeRoute) return kSafeSctpPacket;
  const std::uint32_t ip_header = path.ipv6 ? 40 : 20;
  return std::min(*path.route_mtu - ip_header - kUdpHeader - kDtlsOverhead - kSctpHeader, kMaxSctpPacket);
}

std::uint32_t datagram_size(std::uint32_t sctp_packet) { return sctp_packet + kSctpHeader + kDtlsOverhead; }

namespace size_probe {

namespace {
constexpr std::size_t kRequestHeader = 1 + 8;  // kind, nonce
}  // namespace

std::vector<std::uint8_t> request(std::uint64_t nonce, std::size_t size) {
  std::vector<std::uint8_t> d(std::max(size, kRequestHeader));
  d[0] = kRequest;
  store_be64(d.data() + 1, nonce);
  return d;
}

std::optional<std::array<std::uint8_t, kReplySize>> answer(std::span<const std::uint8_t> d) {
  if (d.size() < kRequestHeader || d[0] != kRequest) return std::nullopt;
  std::array<std::uint8_t, kReplySize> reply{kReply};
  std::copy_n(d.data() + 1, 8, reply.data() + 1);
  store_be32(reply.data() + 9, static_cast<std::uint32_t>(d.size()));
  return reply;
}

bool confirms(std::span<const std::uint8_t> d, std::uint64_t nonce, std::size_t size) {
  return d.size() == kReplySize && d[0] == kReply && load_be64(d.data() + 1) == nonce &&
         load_be32(d.data() + 9) == size;
}

}  // namespace size_probe

std::optional<std::uint32_t> route_mtu(const std::string& ip) {
  boost::system::error_code ec;
  const auto address = boost::asio::ip::make_address(ip, ec);
  if (ec) return std::nullopt;
  boost::asio::io_context io;
  boost::asio::ip::udp::socket socket(io);
  socket.connect({address, 9}, ec);  // connecting a UDP socket only looks up the route
  if (ec) return std::nullopt;
  const bool v6 = address.is_v6();
  int mtu = 0;
  socklen_t size = sizeof(mtu);
  if (::getsockopt(socket.native_handle(), v6 ? IPPROTO_IPV6 : IPPROTO_IP, v6 ? IPV6_MTU : IP_MTU, &mtu, &size) != 0 ||
      mtu <= 0)
    return std::nullopt;
  return static_cast<std::uint32_t>(mtu);
}

}  // namespace rtc::impl
