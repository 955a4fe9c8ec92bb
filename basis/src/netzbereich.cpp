/*
 * Reduces IP addresses to the network that contains them, written as network/length, and derives
 * wider IPv6 networks from that text. stufen calls von first and passes its result to umfassende,
 * which parses the text again and calls von for each wider prefix. The list therefore runs from
 * the narrowest network to the widest.
 */
#include "basis/netzbereich.hpp"

#include <arpa/inet.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace basis::netzbereich {

namespace {

// Clears every bit after the first n.
void maskieren(std::span<std::uint8_t> bytes, unsigned n) {
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const unsigned von = static_cast<unsigned>(i) * 8;
    if (n <= von) {
      bytes[i] = 0;
    } else if (n < von + 8) {
      // With n = 20, byte 2 starts at bit 16 and keeps 4 bits, so the mask is 0xF0.
      bytes[i] = static_cast<std::uint8_t>(bytes[i] & (0xFF << (8 - (n - von))));
    }
  }
}

}  // namespace

std::string von(std::string_view adresse, Laengen laengen) {
  // A zone (fe80::1%eth0) names the interface, not the network.
  std::string text(adresse.substr(0, adresse.find('%')));
  std::array<std::uint8_t, 16> b{};
  std::array<char, INET6_ADDRSTRLEN> aus{};
  if (inet_pton(AF_INET6, text.c_str(), b.data()) == 1) {
    constexpr std::array<std::uint8_t, 12> v4_in_v6{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    if (!std::equal(v4_in_v6.begin(), v4_in_v6.end(), b.begin())) {
      const auto n = std::min(laengen.v6, 128u);
      maskieren(b, n);
      inet_ntop(AF_INET6, b.data(), aus.data(), aus.size());
      return std::string(aus.data()) + "/" + std::to_string(n);
    }
    // An IPv4 address mapped into IPv6 moves to the front and continues in the IPv4 path below, so
    // both spellings give the same network.
    std::copy(b.begin() + 12, b.end(), b.begin());
  } else if (inet_pton(AF_INET, text.c_str(), b.data()) != 1) {
    // Text that is no address comes back unchanged, including any zone.
    return std::string(adresse);
  }
  const auto n = std::min(laengen.v4, 32u);
  maskieren(std::span(b).first(4), n);
  inet_ntop(AF_INET, b.data(), aus.data(), aus.size());
  return std::string(aus.data()) + "/" + std::to_string(n);
}

std::vector<std::string> umfassende(std::string_view netz) {
  const auto schraegstrich = netz.rfind('/');
  if (schraegstrich == std::string_view::npos) return {};
  const std::string adresse(netz.substr(0, schraegstrich));
  std::array<std::uint8_t, 16> b{};
  if (inet_pton(AF_INET6, adresse.c_str(), b.data()) != 1) return {};
  unsigned laenge = 0;
  for (const char c : netz.substr(schraegstrich + 1)) {
    // Checking before the multiplication keeps a long run of digits from overflowing.
    if (c < '0' || c > '9' || laenge > 128) return {};
    laenge = laenge * 10 + static_cast<unsigned>(c - '0');
  }
  std::vector<std::string> netze;
  // A /64 gives /56 and /48, a /56 only /48, a /48 nothing.
  for (const unsigned l : {56u, 48u})
    if (laenge > l) netze.push_back(von(adresse, {.v6 = l}));
  return netze;
}

std::vector<std::string> stufen(std::string_view adresse, Laengen laengen) {
  std::vector<std::string> netze{von(adresse, laengen)};
  const auto weitere = umfassende(netze.front());
  netze.insert(netze.end(), weitere.begin(), weitere.end());
  return netze;
}

// Cuts at the last colon, so an IPv6 address must be followed by its port. The result points into
// the argument.
std::string_view ohne_port(std::string_view gegenstelle) {
  const auto doppelpunkt = gegenstelle.rfind(':');
  return doppelpunkt == std::string_view::npos ? gegenstelle : gegenstelle.substr(0, doppelpunkt);
}

}  // namespace basis::netzbereich
