#pragma once
// The network an address belongs to, for limits that one party must not escape by taking more of
// its own addresses: an IPv4 /24 and an IPv6 /64 (what one customer usually gets) by default.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace basis::netzbereich {

struct Laengen {
  unsigned v4 = 24;  // 32: every IPv4 address on its own
  unsigned v6 = 64;
};

// "10.1.2.0/24" for "10.1.2.3", "2001:db8:1:2::/64" for "2001:db8:1:2:a:b:c:d"; an IPv4 address in
// IPv6 form counts as IPv4. A text that is no address is its own network.
std::string von(std::string_view adresse, Laengen laengen = {});

// The larger networks an IPv6 network lies in, finest first: its /56 (one site) and its /48 (one
// customer), those larger than it. None for IPv4 or a text that is no network: a party that gets
// many /64s gets them from one /48, and bounds that count those too hold it to one share.
std::vector<std::string> umfassende(std::string_view netz);

// The networks an address counts in, narrowest first: its own network (von) and those around it
// (umfassende), so that many /64s of one party share what one of its wider networks may hold.
std::vector<std::string> stufen(std::string_view adresse, Laengen laengen = {});

// What a network at level stufe of stufen (0: its own) may hold when its own may hold je_netz: four
// times as much a level wider (/64: 1, /56: 4, /48: 16 times). A site's or a customer's several
// /64s each get their share while one /48 holds a bounded part of the whole.
constexpr std::size_t anteil(std::size_t je_netz, std::size_t stufe) { return je_netz << (2 * stufe); }

// The address of a peer named "ADDRESS:PORT" (IPv6 without brackets), as the WebSocket layer names it.
std::string_view ohne_port(std::string_view gegenstelle);

}  // namespace basis::netzbereich
