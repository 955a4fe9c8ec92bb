#pragma once
// Seals on what two admitted peers send each other over the relay. Whoever holds a peer's number at
// the relay (after the peer's connection dropped, or after the relay restarted) is written as that
// peer, and what a peer's messages name (its certificate's fingerprint) every host it called
// knows: neither shows who sent a message. Only the admission's secret does. From its admission on
// each side seals every message to its peer with a MAC under a key of its direction, derived from
// the SPAKE2 result, over the message (its routing members left out: the relay rewrites them) and
// its number in the sender's count; the receiver takes only a message whose MAC holds and whose
// number is above the last one it took.

#include "quandel/signalisierung/signal.hpp"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace quandel::siegel {

using Schluessel = std::array<std::uint8_t, 32>;

// What the check says about a message.
enum class Urteil {
  echt,         // sealed by the peer, newer than the last one taken
  ohne_siegel,  // carries no seal
  mac_falsch,   // the MAC is not the peer's over this message and number (or is no MAC at all)
  wiederholt,   // sealed by the peer, but its number was taken before (a replay)
};
std::string_view wort(Urteil u);

// The MAC's hex text over s and the number n under key: s with its "to", "from" and seal left out.
std::string mac(const Schluessel& key, const signal::Signal& s, std::uint64_t n);

// Seals what this side sends to its peer, counting from 1.
class Siegler {
 public:
  Siegler(const Schluessel& eigener, std::string peer_id) : schluessel_(eigener), peer_(std::move(peer_id)) {}
  // s with its seal when it goes to the peer; anything else (a registration, a message to another
  // number) as it is.
  signal::Signal versiegeln(signal::Signal s);

 private:
  Schluessel schluessel_;
  std::string peer_;
  std::uint64_t zaehler_ = 0;
};

// Checks the seals of what the peer sends.
class Pruefer {
 public:
  explicit Pruefer(const Schluessel& fremder) : schluessel_(fremder) {}
  // The verdict on s; only a genuine one moves the count on.
  Urteil pruefen(const signal::Signal& s);
  // Whether a genuine seal came already: from then on the peer seals everything.
  bool versiegelt() const { return zuletzt_ > 0; }

 private:
  Schluessel schluessel_;
  std::uint64_t zuletzt_ = 0;
};

}  // namespace quandel::siegel
