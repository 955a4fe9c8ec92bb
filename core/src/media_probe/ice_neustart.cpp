#include "media_probe/ice_neustart.hpp"

#include "basis/griff.hpp"
#include "quandel/protokoll.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <array>
#include <optional>

namespace quandel::media_probe {

namespace asio = boost::asio;

namespace {

using Uhr = std::chrono::steady_clock;
using Adressliste = basis::Griff<ifaddrs, freeifaddrs>;

// A netlink socket that hears of every address and route the kernel adds or removes; none when the
// system refuses one (the quiet path still leads to restarts).
std::optional<asio::posix::stream_descriptor> netlink_oeffnen(const asio::any_io_executor& ex, const std::string& id) {
  const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
  if (fd < 0) {
    protokoll::log().warn("[{}] kein Netlink-Socket: Netzwechsel werden nicht bemerkt", id);
    return std::nullopt;
  }
  asio::posix::stream_descriptor netz(ex, fd);
  boost::system::error_code ec;
  netz.non_blocking(true, ec);  // read_some then answers would_block instead of waiting
  sockaddr_nl adresse{};
  adresse.nl_family = AF_NETLINK;
  adresse.nl_groups = RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&adresse), sizeof adresse) != 0) {
    protokoll::log().warn("[{}] Netlink-Gruppen nicht abonnierbar: Netzwechsel werden nicht bemerkt", id);
    return std::nullopt;
  }
  return netz;
}

// Reads every notice that waits; whether there was one. The content does not matter: the groups
// carry only changes of addresses and routes, and what counts is the address list afterwards
// (an overrun, too, means that something changed).
bool gemeldet(asio::posix::stream_descriptor& netz) {
  std::array<char, 8192> puffer{};
  bool etwas = false;
  for (;;) {
    boost::system::error_code ec;
    netz.read_some(asio::buffer(puffer), ec);
    if (ec == asio::error::would_block || ec == asio::error::try_again) return etwas;
    etwas = true;
    if (ec && ec != asio::error::no_buffer_space) return etwas;
  }
}

}  // namespace

std::vector<std::string> lokale_adressen() {
  ifaddrs* roh = nullptr;
  if (::getifaddrs(&roh) != 0) return {};
  const Adressliste liste(roh);
  std::vector<std::string> adressen;
  for (const ifaddrs* a = liste.get(); a != nullptr; a = a->ifa_next) {
    if (a->ifa_addr == nullptr || (a->ifa_flags & IFF_UP) == 0 || (a->ifa_flags & IFF_LOOPBACK) != 0) continue;
    std::array<char, INET6_ADDRSTRLEN> text{};
    const void* roh_adresse = nullptr;
    if (a->ifa_addr->sa_family == AF_INET)
      roh_adresse = &reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr;
    else if (a->ifa_addr->sa_family == AF_INET6)
      roh_adresse = &reinterpret_cast<const sockaddr_in6*>(a->ifa_addr)->sin6_addr;
    if (roh_adresse == nullptr || ::inet_ntop(a->ifa_addr->sa_family, roh_adresse, text.data(), text.size()) == nullptr)
      continue;
    adressen.emplace_back(text.data());
  }
  std::sort(adressen.begin(), adressen.end());
  return adressen;
}

asio::awaitable<void> neustart_wache(NeustartWache w) {
  const auto ex = co_await asio::this_coro::executor;
  auto netz = netlink_oeffnen(ex, w.id);
  auto adressen = lokale_adressen();
  asio::steady_timer takt(ex);
  std::optional<Uhr::time_point> meldung;     // the last notice, until the change has settled
  std::optional<Uhr::time_point> still_seit;  // since when the path has been quiet
  Uhr::time_point letzter_neustart{};
  while (!*w.abgebrochen && !w.zellen->beendet) {
    takt.expires_after(std::chrono::milliseconds(100));
    co_await takt.async_wait(asio::as_tuple(asio::use_awaitable));
    if (*w.abgebrochen || w.zellen->beendet) co_return;
    const auto jetzt = Uhr::now();
    if (netz && gemeldet(*netz)) meldung = jetzt;
    if (meldung && jetzt - *meldung >= w.zeiten.netz_ruhe) {
      meldung.reset();
      if (auto neu = lokale_adressen(); neu != adressen) {
        protokoll::log().info("[{}] Netzwechsel: {} lokale Adressen statt {}", w.id, neu.size(), adressen.size());
        adressen = std::move(neu);
        letzter_neustart = jetzt;
        w.auftrag->netz_geaendert();
        continue;
      }
    }
    if (!w.viewer || !w.zellen->unterbrochen) {
      still_seit.reset();
      continue;
    }
    if (!still_seit) still_seit = jetzt;
    if (jetzt - *still_seit >= w.zeiten.still_bis_neustart && jetzt - letzter_neustart >= w.zeiten.zwischen_neustarts) {
      letzter_neustart = jetzt;
      w.auftrag->neu_starten("still");
    }
  }
}

}  // namespace quandel::media_probe
