/*
 * Makes and checks message seals: an HMAC-SHA256 over a message's written text together with a
 * counter. Siegler and Pruefer both go through mac(), which clears the members the relay may
 * rewrite, so that both ends compute over the same text. Siegler raises its count with each
 * message it seals, and Pruefer takes only numbers above the last one it took. Sealed messages
 * must therefore be sent in the order in which they were sealed.
 */
#include "signalisierung/siegel.hpp"

#include "krypto.hpp"
#include "basis/normierung.hpp"

#include <fmt/format.h>

#include <type_traits>
#include <variant>

namespace quandel::siegel {

namespace {

// A fixed label: the MAC serves nothing else made under the key.
constexpr std::string_view label = "telvarin-signal\n";

}  // namespace

std::string_view wort(Urteil u) {
  switch (u) {
    case Urteil::echt: return "echt";
    case Urteil::ohne_siegel: return "ohne_siegel";
    case Urteil::mac_falsch: return "mac_falsch";
    case Urteil::wiederholt: return "wiederholt";
  }
  return {};
}

std::string mac(const Schluessel& key, const signal::Signal& s, std::uint64_t n) {
  // A copy, so that the caller's message keeps the members cleared here.
  auto kern = s;
  std::visit(
      [](auto& m) {
        if constexpr (requires {
                        m.to;
                        m.from;
                      }) {
          m.to.clear();
          m.from.clear();
        }
        // What the relay writes of a ring's caller is not the peer's to seal.
        if constexpr (std::is_same_v<std::decay_t<decltype(m)>, signal::Signal::Klingel>) {
          m.netz.clear();
          m.bewiesen = false;
        }
      },
      kern.wert);
  // With an empty MAC schreiben() writes "n" but no "mac", so the text under the MAC holds the
  // number and never the MAC itself.
  kern.siegel = signal::Signal::Siegel{n, {}};
  const auto text = signal::schreiben(kern);
  const auto code = krypto::hmac_sha256(key, krypto::bytes_von(label), krypto::bytes_von(text));
  std::string hex;
  hex.reserve(2 * code.size());
  for (const auto b : code) hex += fmt::format("{:02x}", b);
  return hex;
}

signal::Signal Siegler::versiegeln(signal::Signal s) {
  const auto* an = signal::empfaenger(s);
  // Both sides go through the same normalisation, so two spellings that it maps to one text count
  // as the same peer.
  if (an == nullptr || std::holds_alternative<signal::Signal::Register>(s.wert) ||
      basis::normierung::normiere_sitzungspasswort(*an) != basis::normierung::normiere_sitzungspasswort(peer_))
    return s;
  // Only sealed messages are counted. The first gets 1, which is above the 0 that Pruefer starts
  // with.
  const auto n = ++zaehler_;
  s.siegel = signal::Signal::Siegel{n, mac(schluessel_, s, n)};
  return s;
}

Urteil Pruefer::pruefen(const signal::Signal& s) {
  if (!s.siegel) return Urteil::ohne_siegel;
  const auto erwartet = mac(schluessel_, s, s.siegel->n);
  // In a time that does not depend on where it differs.
  if (!krypto::gleich(krypto::bytes_von(erwartet), krypto::bytes_von(s.siegel->mac))) return Urteil::mac_falsch;
  // Compared only after the MAC holds, so a number that is not authenticated cannot move the
  // count. Gaps are allowed: after 3 a 7 is taken, and a 5 that comes later is wiederholt.
  if (s.siegel->n <= zuletzt_) return Urteil::wiederholt;
  zuletzt_ = s.siegel->n;
  return Urteil::echt;
}

}  // namespace quandel::siegel
