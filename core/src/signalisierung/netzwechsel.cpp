/*
 * Opens a netlink socket that is subscribed to address and route changes, and empties it on
 * request. gemeldet() reads everything that has piled up since the last call, so a burst of
 * notices counts as one change. It does not wait, which lets a caller poll it between other work.
 */
#include "signalisierung/netzwechsel.hpp"

#include "quandel/protokoll.hpp"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <boost/asio/buffer.hpp>

#include <array>

namespace quandel::netzwechsel {

namespace asio = boost::asio;

std::optional<asio::posix::stream_descriptor> oeffnen(const asio::any_io_executor& ex, const std::string& id) {
  const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
  if (fd < 0) {
    protokoll::log().warn("[{}] kein Netlink-Socket: Netzwechsel werden nicht bemerkt", id);
    return std::nullopt;
  }
  // The descriptor owns fd from here on, so the failure return after bind() closes it.
  asio::posix::stream_descriptor netz(ex, fd);
  boost::system::error_code ec;
  netz.non_blocking(true, ec);  // read_some then answers would_block instead of waiting
  // nl_pid stays 0, which leaves the choice of the socket's address to the kernel; several of
  // these sockets can then exist in one process.
  sockaddr_nl adresse{};
  adresse.nl_family = AF_NETLINK;
  adresse.nl_groups = RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&adresse), sizeof adresse) != 0) {
    protokoll::log().warn("[{}] Netlink-Gruppen nicht abonnierbar: Netzwechsel werden nicht bemerkt", id);
    return std::nullopt;
  }
  return netz;
}

bool gemeldet(asio::posix::stream_descriptor& netz) {
  std::array<char, 8192> puffer{};
  bool etwas = false;
  for (;;) {
    boost::system::error_code ec;
    netz.read_some(asio::buffer(puffer), ec);
    if (ec == asio::error::would_block || ec == asio::error::try_again) return etwas;
    etwas = true;
    // After an overrun the socket can still be read, so the loop goes on. Other errors end it,
    // since repeating the read could fail forever, and they too count as a change.
    if (ec && ec != asio::error::no_buffer_space) return etwas;
  }
}

}  // namespace quandel::netzwechsel
