#pragma once
// The one message of the signalling connection, and the WebRTC payloads that travel in it. Every
// Signal is one compact JSON text tagged by "type"; its payloads are JSON values whose object keys
// come out in byte order.

#include "basis/json.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace quandel::signal {

struct Signal {
  // A registration may prove that the number belongs to this device: its public key, and, once the
  // relay has asked, the signature over the relay's challenge (both hex). Both travel only in the
  // object form, after "peer_id", and only when set; the array form and every other reading rule
  // stay those of the one field. (Constructors, not member initialisers: the variant below needs
  // it default-constructible before Signal is complete.)
  struct Register {
    Register() = default;
    Register(std::string id, std::string schluessel_hex = {}, std::string nachweis_hex = {})
        : peer_id(std::move(id)), schluessel(std::move(schluessel_hex)), nachweis(std::move(nachweis_hex)) {}
    std::string peer_id;
    std::string schluessel;
    std::string nachweis;
    friend bool operator==(const Register&, const Register&) = default;
  };
  // Offer, Answer, Ice and Pake: "to" and "payload" required, a missing "from" reads as empty.
  struct Offer {
    std::string to;
    std::string from;
    basis::json::Value payload;
    friend bool operator==(const Offer&, const Offer&) = default;
  };
  struct Answer {
    std::string to;
    std::string from;
    basis::json::Value payload;
    friend bool operator==(const Answer&, const Answer&) = default;
  };
  struct Ice {
    std::string to;
    std::string from;
    basis::json::Value payload;
    friend bool operator==(const Ice&, const Ice&) = default;
  };
  struct Pake {
    std::string to;
    std::string from;
    basis::json::Value payload;
    friend bool operator==(const Pake&, const Pake&) = default;
  };
  // The ring: only "to" is required; the payload is null as the core sends it.
  struct Klingel {
    std::string to;
    std::string from;
    std::string zugang;
    basis::json::Value payload;
    // Written by the relay over whatever the caller wrote: an opaque token of the caller's network
    // and whether the caller's number is bound to the device key it proved. Empty and false from a
    // relay that knows neither.
    std::string netz{};
    bool bewiesen{};
    friend bool operator==(const Klingel&, const Klingel&) = default;
  };
  // Built by the signalling server, or by a peer that refuses admission: then "to" and "from"
  // name the two sides, and a lockout gives its remaining seconds. Empty members are left out.
  struct Fehler {
    std::string grund;
    std::string text;
    std::string to{};
    std::string from{};
    std::optional<std::uint64_t> sekunden{};
    friend bool operator==(const Fehler&, const Fehler&) = default;
  };

  // The seal of a message between two admitted peers: its number in the sender's count and the
  // MAC over it and the message (see siegel.hpp). It travels as two members "n" and "mac" after the
  // others, in the object form only and only when set; a peer or relay that knows no seals leaves
  // them out and ignores them.
  struct Siegel {
    std::uint64_t n = 0;
    std::string mac;
    friend bool operator==(const Siegel&, const Siegel&) = default;
  };

  std::variant<Register, Offer, Answer, Ice, Pake, Klingel, Fehler> wert;
  std::optional<Siegel> siegel{};
  friend bool operator==(const Signal&, const Signal&) = default;
};

// Appends the compact text to out (no whitespace outside strings).
void schreiben(const Signal& s, std::string& out);
std::string schreiben(const Signal& s);
// One WebSocket text message; the error text follows the common JSON rules.
basis::json::Result<Signal> lesen(std::string_view text);
// The message's "to", or none for one without (a registration).
const std::string* empfaenger(const Signal& s);

// Session description and ICE candidate, as the WebRTC stack hands them over.
enum class RTCSdpType { Unspecified, Offer, Pranswer, Answer, Rollback };

struct RTCSessionDescription {
  RTCSdpType type = RTCSdpType::Unspecified;
  std::string sdp;
  friend bool operator==(const RTCSessionDescription&, const RTCSessionDescription&) = default;
};

struct RTCIceCandidateInit {
  std::string candidate;
  std::optional<std::string> sdp_mid;
  std::optional<std::uint16_t> sdp_mline_index;
  std::optional<std::string> username_fragment;
  std::optional<std::string> url;  // left out of the payload when absent
  friend bool operator==(const RTCIceCandidateInit&, const RTCIceCandidateInit&) = default;
};

basis::json::Value als_wert(const RTCSessionDescription& d);
basis::json::Value als_wert(const RTCIceCandidateInit& c);
// Conversions of a received payload; their errors carry no position.
basis::json::Result<RTCSessionDescription> beschreibung_aus_wert(const basis::json::Value& v);
basis::json::Result<RTCIceCandidateInit> kandidat_aus_wert(const basis::json::Value& v);

}  // namespace quandel::signal
