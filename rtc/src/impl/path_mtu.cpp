#include "impl/path_mtu.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace rtc::impl {

namespace {

// Smallest route that counts as clearly larger than an Ethernet path.
constexpr std::uint32_t kLargeRoute = 9000;
constexpr std::uint32_t kUdpHeader = 8;
// Record header 13, then at worst a CBC suite's IV 16, MAC 20 and padding 16; GCM needs 37.
constexpr std::uint32_t kDtlsOverhead = 13 + 16 + 20 + 16;

class Socket {
 public:
  explicit Socket(int family) : fd_(::socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {}
  ~Socket() {
    if (fd_ >= 0) ::close(fd_);
  }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

std::uint32_t sctp_packet_size(const SelectedPath& path) {
  if (!path.udp || path.relayed || !path.route_mtu || *path.route_mtu < kLargeRoute) return kSafeSctpPacket;
  const std::uint32_t ip_header = path.ipv6 ? 40 : 20;
  return std::min(*path.route_mtu - ip_header - kUdpHeader - kDtlsOverhead, kMaxSctpPacket);
}

std::optional<std::uint32_t> route_mtu(const std::string& ip) {
  sockaddr_in v4{};
  sockaddr_in6 v6{};
  const sockaddr* address = nullptr;
  socklen_t length = 0;
  int level = 0;
  int option = 0;
  if (inet_pton(AF_INET, ip.c_str(), &v4.sin_addr) == 1) {
    v4.sin_family = AF_INET;
    v4.sin_port = htons(9);  // any port: connecting a UDP socket only looks up the route
    address = reinterpret_cast<const sockaddr*>(&v4);
    length = sizeof(v4);
    level = IPPROTO_IP;
    option = IP_MTU;
  } else if (inet_pton(AF_INET6, ip.c_str(), &v6.sin6_addr) == 1) {
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(9);
    address = reinterpret_cast<const sockaddr*>(&v6);
    length = sizeof(v6);
    level = IPPROTO_IPV6;
    option = IPV6_MTU;
  } else {
    return std::nullopt;
  }
  Socket s(address->sa_family);
  if (s.fd() < 0 || ::connect(s.fd(), address, length) != 0) return std::nullopt;
  int mtu = 0;
  socklen_t size = sizeof(mtu);
  if (::getsockopt(s.fd(), level, option, &mtu, &size) != 0 || mtu <= 0) return std::nullopt;
  return static_cast<std::uint32_t>(mtu);
}

}  // namespace rtc::impl
