/*
 * Decides when a session's path needs renewing and asks for it through the shared Neustartauftrag.
 * A coroutine ticks every 100 ms; a netlink notice makes it wait for calm and then compare a fresh
 * snapshot of addresses and default routes with the last one. The addresses come from getifaddrs,
 * the routes from a dump requested over a short-lived netlink socket and parsed buffer by buffer.
 * Separately, a viewer whose path stays interrupted asks for a restart, repeated at intervals.
 */
#include "media_probe/ice_neustart.hpp"

#include "signalisierung/netzwechsel.hpp"

#include "basis/griff.hpp"
#include "basis/libc.hpp"
#include "quandel/protokoll.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

namespace quandel::media_probe {

namespace asio = boost::asio;

namespace {

using Uhr = std::chrono::steady_clock;
using Adressliste = basis::Griff<ifaddrs, freeifaddrs>;

std::optional<std::string> adresse_text(int familie, const void* roh) {
  std::array<char, INET6_ADDRSTRLEN> text{};
  if (::inet_ntop(familie, roh, text.data(), text.size()) == nullptr) return std::nullopt;
  return text.data();
}

// What the network offers: a change of either is a new network.
struct Netzstand {
  // These initialisers query the system, so declaring a Netzstand takes a new snapshot. Both lists
  // come sorted, so a mere change of order does not compare as a new network.
  std::vector<std::string> adressen = lokale_adressen();
  std::vector<std::string> routen = lokale_standardrouten();
  bool operator==(const Netzstand&) const = default;
};

}  // namespace

bool standardrouten_lesen(std::span<const std::uint8_t> nachrichten, std::vector<std::string>& routen) {
  std::size_t pos = 0;
  while (nachrichten.size() - pos >= sizeof(nlmsghdr)) {
    nlmsghdr kopf{};
    std::memcpy(&kopf, nachrichten.data() + pos, sizeof kopf);
    // A length below the header's size would also keep the loop from moving on, so it ends the
    // answer as well.
    if (kopf.nlmsg_len < sizeof kopf || kopf.nlmsg_len > nachrichten.size() - pos) return true;  // torn: give up
    if (kopf.nlmsg_type == NLMSG_DONE || kopf.nlmsg_type == NLMSG_ERROR) return true;
    const auto* inhalt = nachrichten.data() + pos + NLMSG_HDRLEN;
    const std::size_t inhalt_laenge = kopf.nlmsg_len - std::min<std::size_t>(kopf.nlmsg_len, NLMSG_HDRLEN);
    // Moves on before any continue below, so a skipped message is not read again. The step is
    // capped because the padding after the last message may be absent, and pos must not pass the
    // end or the subtraction in the loop condition would wrap.
    pos += std::min<std::size_t>(NLMSG_ALIGN(kopf.nlmsg_len), nachrichten.size() - pos);
    if (kopf.nlmsg_type != RTM_NEWROUTE || inhalt_laenge < sizeof(rtmsg)) continue;
    rtmsg route{};
    std::memcpy(&route, inhalt, sizeof route);
    // A destination prefix of length 0 matches every address, which is what makes a route the
    // default one.
    if (route.rtm_dst_len != 0 || route.rtm_type != RTN_UNICAST ||
        (route.rtm_family != AF_INET && route.rtm_family != AF_INET6))
      continue;
    // The header's table field has only 8 bits; an RTA_TABLE attribute, when present, replaces it
    // with the full number. The table is therefore checked only after the attributes are read.
    std::uint32_t tabelle = route.rtm_table, schnittstelle = 0, metrik = 0;
    // Stays "-" for a route without a usable gateway attribute, as on a point-to-point link: such
    // a route on interface 3 with metric 0 reads "ipv4 - 3 0".
    std::string gateway = "-";
    const std::size_t adresslaenge = route.rtm_family == AF_INET ? 4 : 16;
    for (std::size_t a = NLMSG_ALIGN(sizeof(rtmsg)); a + sizeof(rtattr) <= inhalt_laenge;) {
      rtattr attr{};
      std::memcpy(&attr, inhalt + a, sizeof attr);
      // The length must cover its own header, or the subtraction for wert_laenge would wrap and
      // the loop could stand still.
      if (attr.rta_len < sizeof attr || attr.rta_len > inhalt_laenge - a) break;
      const auto* wert = inhalt + a + RTA_LENGTH(0);
      const std::size_t wert_laenge = attr.rta_len - RTA_LENGTH(0);
      if (wert_laenge == 4 &&
          (attr.rta_type == RTA_TABLE || attr.rta_type == RTA_OIF || attr.rta_type == RTA_PRIORITY)) {
        std::uint32_t zahl = 0;
        std::memcpy(&zahl, wert, 4);
        (attr.rta_type == RTA_TABLE ? tabelle : attr.rta_type == RTA_OIF ? schnittstelle : metrik) = zahl;
      } else if (attr.rta_type == RTA_GATEWAY && wert_laenge == adresslaenge) {
        std::array<std::uint8_t, 16> roh{};
        std::memcpy(roh.data(), wert, adresslaenge);
        gateway = adresse_text(route.rtm_family, roh.data()).value_or("?");
      }
      a += RTA_ALIGN(attr.rta_len);
    }
    if (tabelle != RT_TABLE_MAIN) continue;
    routen.push_back(
        fmt::format("{} {} {} {}", route.rtm_family == AF_INET ? "ipv4" : "ipv6", gateway, schnittstelle, metrik));
  }
  // No end mark in this buffer: the caller has to receive the next one.
  return false;
}

std::vector<std::string> lokale_standardrouten() {
  const basis::Deskriptor netz(basis::FdNummer(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE)));
  if (!netz) return {};
  const timeval frist{1, 0};  // the kernel answers at once; never hold the session's strand long
  ::setsockopt(netz.get(), SOL_SOCKET, SO_RCVTIMEO, &frist, sizeof frist);
  struct {
    nlmsghdr kopf;
    rtmsg route;
  } anfrage{};
  anfrage.kopf.nlmsg_len = sizeof anfrage;
  anfrage.kopf.nlmsg_type = RTM_GETROUTE;
  // A dump may arrive in several datagrams, closed by NLMSG_DONE, hence the receive loop below.
  anfrage.kopf.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  anfrage.kopf.nlmsg_seq = 1;
  anfrage.route.rtm_family = AF_UNSPEC;
  sockaddr_nl kern{};
  kern.nl_family = AF_NETLINK;
  if (::sendto(netz.get(), &anfrage, sizeof anfrage, 0, reinterpret_cast<const sockaddr*>(&kern), sizeof kern) < 0)
    return {};
  std::vector<std::string> routen;
  std::vector<std::uint8_t> puffer(32768);
  for (;;) {
    // A timeout or error ends the loop too and keeps the routes read so far.
    const auto n = ::recv(netz.get(), puffer.data(), puffer.size(), 0);
    if (n <= 0 || standardrouten_lesen(std::span(puffer.data(), static_cast<std::size_t>(n)), routen)) break;
  }
  std::sort(routen.begin(), routen.end());
  return routen;
}

std::vector<std::string> lokale_adressen() {
  ifaddrs* roh = nullptr;
  if (::getifaddrs(&roh) != 0) return {};
  const Adressliste liste(roh);
  std::vector<std::string> adressen;
  for (const ifaddrs* a = liste.get(); a != nullptr; a = a->ifa_next) {
    if (a->ifa_addr == nullptr || (a->ifa_flags & IFF_UP) == 0 || (a->ifa_flags & IFF_LOOPBACK) != 0) continue;
    const void* roh_adresse = nullptr;
    if (a->ifa_addr->sa_family == AF_INET)
      roh_adresse = &reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr;
    else if (a->ifa_addr->sa_family == AF_INET6)
      roh_adresse = &reinterpret_cast<const sockaddr_in6*>(a->ifa_addr)->sin6_addr;
    // getifaddrs also lists entries of other families, such as link-layer ones, which hold no IP
    // address.
    if (roh_adresse == nullptr) continue;
    if (auto text = adresse_text(a->ifa_addr->sa_family, roh_adresse)) adressen.push_back(std::move(*text));
  }
  std::sort(adressen.begin(), adressen.end());
  return adressen;
}

asio::awaitable<void> neustart_wache(NeustartWache w) {
  const auto ex = co_await asio::this_coro::executor;
  // Opened before the first snapshot: a change that falls between the two is then already in the
  // snapshot, and a later one still raises a notice.
  auto netz = netzwechsel::oeffnen(ex, w.id);
  Netzstand stand;
  asio::steady_timer takt(ex);
  std::optional<Uhr::time_point> meldung;     // the last notice, until the change has settled
  std::optional<Uhr::time_point> still_seit;  // since when the path has been quiet
  Uhr::time_point letzter_neustart{};
  while (!*w.abgebrochen && !w.zellen->beendet) {
    takt.expires_after(std::chrono::milliseconds(100));
    co_await takt.async_wait(asio::as_tuple(asio::use_awaitable));
    if (*w.abgebrochen || w.zellen->beendet) co_return;
    const auto jetzt = Uhr::now();
    // Each notice restarts the calm period. With netz_ruhe at 300 ms, notices seen at 0 and 200 ms
    // lead to one comparison at about 500 ms.
    if (netz && netzwechsel::gemeldet(*netz)) meldung = jetzt;
    if (meldung && jetzt - *meldung >= w.zeiten.netz_ruhe) {
      meldung.reset();
      // A notice alone is not enough: an address that went and came back within the calm period
      // leaves the snapshot equal, and nothing is asked for.
      if (Netzstand neu; neu != stand) {
        protokoll::log().info("[{}] Netzwechsel: {} lokale Adressen statt {}, Standardrouten {}", w.id,
                              neu.adressen.size(), stand.adressen.size(),
                              neu.routen == stand.routen ? "gleich" : "geändert");
        stand = std::move(neu);
        // Counts as a restart, so the quiet path that a network change often brings does not ask
        // for a second one right away.
        letzter_neustart = jetzt;
        w.auftrag->netz_geaendert();
        continue;
      }
    }
    // Network changes above concern both sides; from here on only a viewer with an interrupted
    // path continues. One tick with the path back clears the quiet time.
    if (!w.viewer || !w.zellen->unterbrochen) {
      still_seit.reset();
      continue;
    }
    if (!still_seit) still_seit = jetzt;
    // still_seit is kept after a restart, so only the pause limits repeats: with the default
    // times, a path quiet from 0 s asks at about 3 s, 8 s and 13 s.
    if (jetzt - *still_seit >= w.zeiten.still_bis_neustart && jetzt - letzter_neustart >= w.zeiten.zwischen_neustarts) {
      letzter_neustart = jetzt;
      w.auftrag->neu_starten("still");
    }
  }
}

}  // namespace quandel::media_probe
