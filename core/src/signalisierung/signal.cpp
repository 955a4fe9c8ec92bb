/*
 * Turns signals into JSON text and back. The codec tables describe the message kinds, told apart
 * by "type", while two groups of members stay outside them: the proof of a registration and the
 * seal of other messages. schreiben() lets the codec write the object and then splices these
 * members in before the closing brace; lesen() lets the codec parse first and then fetches them
 * from a second, generic parse. The proof members come from one table that serves both directions,
 * but the seal's members are spelled out in each, so a change there must be made twice.
 */
#include "quandel/signalisierung/signal.hpp"

#include <fmt/format.h>

#include <string>
#include <utility>

namespace quandel::signal {
using S = Signal;
}

namespace basis::json {

using namespace quandel::signal;

// Payload messages share one shape: "to" and "payload" required, "from" empty when missing.
template <class T>
constexpr auto weitergabe(std::string_view tag, std::string_view name) {
  return variant<T>(tag, name, field("to", &T::to), field("from", &T::from, defaulted), field("payload", &T::payload));
}

// Ties each "type" word to its struct. Register lists only peer_id here; its key and proof are
// handled through nachweisfelder further down.
template <>
struct Codec<S> : TaggedCodec<S> {
  static constexpr auto form = tagged<S>(
      "type", "Signal", &S::wert, variant<S::Register>("register", "Register", field("peer_id", &S::Register::peer_id)),
      weitergabe<S::Offer>("offer", "Offer"), weitergabe<S::Answer>("answer", "Answer"),
      weitergabe<S::Ice>("ice", "Ice"), weitergabe<S::Pake>("pake", "Pake"),
      variant<S::Klingel>("klingel", "Klingel", field("to", &S::Klingel::to),
                          field("from", &S::Klingel::from, defaulted), field("zugang", &S::Klingel::zugang, defaulted),
                          field("payload", &S::Klingel::payload, defaulted),
                          field("netz", &S::Klingel::netz, defaulted | omitted),
                          field("bewiesen", &S::Klingel::bewiesen, defaulted | omitted)),
      variant<S::Fehler>("fehler", "Fehler", field("grund", &S::Fehler::grund),
                         field("text", &S::Fehler::text, defaulted), field("to", &S::Fehler::to, defaulted | omitted),
                         field("from", &S::Fehler::from, defaulted | omitted),
                         field("sekunden", &S::Fehler::sekunden, omitted)));
};

template <>
struct Codec<RTCSdpType> : UnitEnum<RTCSdpType> {
  static constexpr std::array<std::string_view, 5> words{"Unspecified", "offer", "pranswer", "answer", "rollback"};
  static constexpr std::string_view expecting = "enum RTCSdpType";
};

template <>
struct Codec<RTCSessionDescription> : RecordCodec<RTCSessionDescription> {
  static constexpr auto form = record<RTCSessionDescription>(
      "RTCSessionDescription", field("type", &RTCSessionDescription::type), field("sdp", &RTCSessionDescription::sdp));
};

template <>
struct Codec<RTCIceCandidateInit> : RecordCodec<RTCIceCandidateInit> {
  using C = RTCIceCandidateInit;
  // Apart from "url", these are the member names of the WebRTC dictionary RTCIceCandidateInit, so
  // the spelling has to stay for other implementations to understand it.
  static constexpr auto form =
      record<C>("RTCIceCandidateInit", field("candidate", &C::candidate), field("sdpMid", &C::sdp_mid),
                field("sdpMLineIndex", &C::sdp_mline_index), field("usernameFragment", &C::username_fragment),
                field("url", &C::url, defaulted | omitted));
};

}  // namespace basis::json

namespace quandel::signal {

namespace {

// The proof members of a registration: the codec knows the one field every peer sends, these
// travel in the object form only, after it, and only when set.
constexpr std::pair<const char*, std::string S::Register::*> nachweisfelder[] = {
    {"schluessel", &S::Register::schluessel}, {"nachweis", &S::Register::nachweis}};

// Needs out to end with the brace of an object that already has a member, because a comma is
// written first. With the key "ab" and no proof, a text ending in "peer_id":"1"} then ends in
// "peer_id":"1","schluessel":"ab"}. Each round puts the brace back, so the next one finds a
// complete object again.
void nachweis_anhaengen(const S::Register& r, std::string& out) {
  for (const auto& [name, feld] : nachweisfelder) {
    if ((r.*feld).empty()) continue;
    out.pop_back();  // the object's closing brace
    out += ",\"";
    out += name;
    out += "\":";
    basis::json::write_compact(r.*feld, out);
    out += '}';
  }
}

// The seal's members after the message's own; "mac" only when set (the MAC is taken over the
// message with its number and without it).
void siegel_anhaengen(const S::Siegel& siegel, std::string& out) {
  // The same splice as for the proof: the brace comes off here and goes back on in the last line.
  // For number 7 and MAC "ab" the text then ends in ,"n":7,"mac":"ab"}.
  out.pop_back();
  out += fmt::format(",\"n\":{}", siegel.n);
  if (!siegel.mac.empty()) {
    out += ",\"mac\":";
    basis::json::write_compact(siegel.mac, out);
  }
  out += '}';
}

}  // namespace

// Appends to out; the splicing works only at its end, so text that was there before stays
// untouched.
void schreiben(const Signal& s, std::string& out) {
  basis::json::write_compact(s, out);
  if (const auto* r = std::get_if<S::Register>(&s.wert)) nachweis_anhaengen(*r, out);
  // A registration is written without a seal even when one is set. siegel::mac() computes over
  // this output, so a change in the order or form of members changes the MAC, and both peers must
  // write the same text for seals to hold.
  if (s.siegel && !std::holds_alternative<S::Register>(s.wert)) siegel_anhaengen(*s.siegel, out);
}

std::string schreiben(const Signal& s) {
  std::string out;
  schreiben(s, out);
  return out;
}

// The result points into s and is valid only as long as s is; it is null for a message kind
// without a "to" member. The test happens at compile time, so a new kind with a "to" is covered
// without a change here.
const std::string* empfaenger(const Signal& s) {
  return std::visit(
      [](const auto& m) -> const std::string* {
        if constexpr (requires { m.to; })
          return &m.to;
        else
          return nullptr;
      },
      s.wert);
}

// The codec alone decides whether the text is a valid signal. Extra members that are missing or
// have the wrong type are ignored and cause no error.
basis::json::Result<Signal> lesen(std::string_view text) {
  auto s = basis::json::from_text<Signal>(text);
  if (!s) return s;
  // Points into the parsed signal, so what is written through it below lands in the result.
  auto* r = std::get_if<S::Register>(&s->wert);
  // Only a text that may hold them is read a second time for the members the codec does not know.
  if (r == nullptr && text.find("\"mac\"") == std::string_view::npos) return s;
  // The search above is only a cheap filter: "mac" may also stand inside a payload, and the
  // lookups below then decide.
  const auto wert = basis::json::from_text<basis::json::Value>(text);
  if (!wert) return s;
  if (r != nullptr) {
    for (const auto& [name, feld] : nachweisfelder)
      if (const auto* w = wert->find(name); w && w->as_string()) r->*feld = *w->as_string();
    return s;
  }
  const auto* n = wert->find("n");
  const auto* mac = wert->find("mac");
  // A seal needs both members. With only one of them siegel stays unset, and Pruefer answers
  // ohne_siegel.
  if (n && n->as_unsigned() && mac && mac->as_string()) s->siegel = S::Siegel{*n->as_unsigned(), *mac->as_string()};
  return s;
}

basis::json::Value als_wert(const RTCSessionDescription& d) { return basis::json::to_value(d); }

basis::json::Value als_wert(const RTCIceCandidateInit& c) { return basis::json::to_value(c); }

// Gives an error when "type" or "sdp" is missing, as neither is marked defaulted in the record.
basis::json::Result<RTCSessionDescription> beschreibung_aus_wert(const basis::json::Value& v) {
  return basis::json::from_value<RTCSessionDescription>(v);
}

basis::json::Result<RTCIceCandidateInit> kandidat_aus_wert(const basis::json::Value& v) {
  return basis::json::from_value<RTCIceCandidateInit>(v);
}

}  // namespace quandel::signal
