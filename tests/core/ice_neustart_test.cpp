// The default routes the session's watcher compares before and after a change of the network, read
// from netlink messages as the kernel answers a route dump.
#include "media_probe/ice_neustart.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using quandel::media_probe::standardrouten_lesen;

struct Route {
  std::uint16_t art = RTM_NEWROUTE;
  unsigned char familie = AF_INET;
  unsigned char ziel_laenge = 0;
  unsigned char tabelle = RT_TABLE_MAIN;
  unsigned char typ = RTN_UNICAST;
  std::string gateway{};               // none: no RTA_GATEWAY
  std::uint32_t schnittstelle = 2;     // RTA_OIF
  std::uint32_t metrik = 0;            // none: no RTA_PRIORITY
  std::uint32_t tabelle_attribut = 0;  // none: no RTA_TABLE
};

void attribut(std::vector<std::uint8_t>& m, std::uint16_t typ, const void* wert, std::size_t laenge) {
  rtattr a{};
  a.rta_type = typ;
  a.rta_len = static_cast<unsigned short>(RTA_LENGTH(laenge));
  const auto start = m.size();
  m.resize(start + RTA_SPACE(laenge));
  std::memcpy(m.data() + start, &a, sizeof a);
  std::memcpy(m.data() + start + RTA_LENGTH(0), wert, laenge);
}

std::vector<std::uint8_t> nachricht(const Route& r) {
  std::vector<std::uint8_t> m(NLMSG_SPACE(sizeof(rtmsg)));
  rtmsg route{};
  route.rtm_family = r.familie;
  route.rtm_dst_len = r.ziel_laenge;
  route.rtm_table = r.tabelle;
  route.rtm_type = r.typ;
  std::memcpy(m.data() + NLMSG_HDRLEN, &route, sizeof route);
  if (r.tabelle_attribut != 0) attribut(m, RTA_TABLE, &r.tabelle_attribut, 4);
  attribut(m, RTA_OIF, &r.schnittstelle, 4);
  if (r.metrik != 0) attribut(m, RTA_PRIORITY, &r.metrik, 4);
  if (!r.gateway.empty()) {
    unsigned char roh[16];
    const auto laenge = r.familie == AF_INET ? 4 : 16;
    inet_pton(r.familie, r.gateway.c_str(), roh);
    attribut(m, RTA_GATEWAY, roh, laenge);
  }
  nlmsghdr kopf{};
  kopf.nlmsg_len = static_cast<std::uint32_t>(m.size());
  kopf.nlmsg_type = r.art;
  kopf.nlmsg_flags = NLM_F_MULTI;
  std::memcpy(m.data(), &kopf, sizeof kopf);
  return m;
}

std::vector<std::uint8_t> ende() {
  std::vector<std::uint8_t> m(NLMSG_SPACE(sizeof(int)));
  nlmsghdr kopf{};
  kopf.nlmsg_len = static_cast<std::uint32_t>(m.size());
  kopf.nlmsg_type = NLMSG_DONE;
  std::memcpy(m.data(), &kopf, sizeof kopf);
  return m;
}

// Each route alone in a dump answer, and what it counts as.
TEST(Standardrouten, NurDieStandardroutenDerHaupttabelleZaehlen) {
  struct Fall {
    const char* was;
    Route route;
    std::vector<std::string> erwartet;
  };
  const std::vector<Fall> faelle{
      {"IPv4 via gateway", {.gateway = "10.0.0.1", .metrik = 100}, {"ipv4 10.0.0.1 2 100"}},
      {"IPv6 via link-local gateway",
       {.familie = AF_INET6, .gateway = "fe80::1", .schnittstelle = 3},
       {"ipv6 fe80::1 3 0"}},
      {"no gateway (a tunnel)", {.schnittstelle = 7}, {"ipv4 - 7 0"}},
      {"main table named by attribute",
       {.tabelle = RT_TABLE_COMPAT, .gateway = "10.0.0.1", .tabelle_attribut = RT_TABLE_MAIN},
       {"ipv4 10.0.0.1 2 0"}},
      {"another table by attribute", {.tabelle = RT_TABLE_COMPAT, .gateway = "10.0.0.1", .tabelle_attribut = 1000}, {}},
      {"local table", {.tabelle = RT_TABLE_LOCAL, .gateway = "10.0.0.1"}, {}},
      {"not the default route", {.ziel_laenge = 24, .gateway = "10.0.0.1"}, {}},
      {"unreachable default", {.typ = RTN_UNREACHABLE}, {}},
      {"a removal", {.art = RTM_DELROUTE, .gateway = "10.0.0.1"}, {}},
      {"an address, not a route", {.art = RTM_NEWADDR}, {}},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.was);
    auto puffer = nachricht(f.route);
    const auto schluss = ende();
    puffer.insert(puffer.end(), schluss.begin(), schluss.end());
    std::vector<std::string> routen;
    EXPECT_TRUE(standardrouten_lesen(puffer, routen));
    EXPECT_EQ(routen, f.erwartet);
  }
}

// An answer over several reads: the routes of all of them, the end only with the last; a gateway
// or an interface that changes is another route.
TEST(Standardrouten, AntwortInTeilenUndWechsel) {
  const auto erste = nachricht({.gateway = "192.168.1.1", .schnittstelle = 2, .metrik = 600});
  auto zweite = nachricht({.gateway = "10.0.0.1", .schnittstelle = 3, .metrik = 100});
  const auto schluss = ende();
  zweite.insert(zweite.end(), schluss.begin(), schluss.end());
  std::vector<std::string> routen;
  EXPECT_FALSE(standardrouten_lesen(erste, routen));
  EXPECT_TRUE(standardrouten_lesen(zweite, routen));
  EXPECT_EQ(routen, (std::vector<std::string>{"ipv4 192.168.1.1 2 600", "ipv4 10.0.0.1 3 100"}));

  std::vector<std::string> anderes_gateway, andere_schnittstelle;
  standardrouten_lesen(nachricht({.gateway = "192.168.1.254", .schnittstelle = 2, .metrik = 600}), anderes_gateway);
  standardrouten_lesen(nachricht({.gateway = "192.168.1.1", .schnittstelle = 4, .metrik = 600}), andere_schnittstelle);
  EXPECT_NE(anderes_gateway.at(0), routen.at(0));
  EXPECT_NE(andere_schnittstelle.at(0), routen.at(0));
}

// A message whose length runs past the buffer, or an attribute past its message, ends the reading
// without reading beyond them.
TEST(Standardrouten, ZerrisseneNachrichtenWerdenNichtUeberlesen) {
  auto puffer = nachricht({.gateway = "10.0.0.1"});
  std::vector<std::string> routen;
  EXPECT_TRUE(standardrouten_lesen(std::span(puffer.data(), puffer.size() - 4), routen));
  EXPECT_TRUE(routen.empty());
  EXPECT_FALSE(standardrouten_lesen(std::span(puffer.data(), NLMSG_HDRLEN - 1), routen));

  // The gateway attribute claims more than the message holds.
  auto kaputt = nachricht({.gateway = "10.0.0.1"});
  rtattr a{};
  const auto letzte = kaputt.size() - RTA_SPACE(4);
  std::memcpy(&a, kaputt.data() + letzte, sizeof a);
  a.rta_len = 200;
  std::memcpy(kaputt.data() + letzte, &a, sizeof a);
  EXPECT_FALSE(standardrouten_lesen(kaputt, routen));
  EXPECT_EQ(routen, std::vector<std::string>{"ipv4 - 2 0"});
}

}  // namespace
