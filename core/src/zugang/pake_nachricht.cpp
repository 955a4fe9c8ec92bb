/*
 * Translates the PAKE handshake messages to and from JSON values. One declarative form per type
 * lists its keys and members, and als_wert and aus_wert both run on that same form, so writing and
 * reading can't drift apart. The Codec specialisations have to stand before these two functions,
 * because the templates called there pick them up.
 */
#include "quandel/zugang/pake_nachricht.hpp"

namespace basis::json {

using P = quandel::pake::PakeNachricht;
using A = quandel::zugang::Ableitung;

template <>
struct Codec<A> : RecordCodec<A> {
  static constexpr auto form = record<A>("Ableitung", field("salt", &A::salt), field("m_cost", &A::m_cost),
                                         field("t_cost", &A::t_cost), field("p_cost", &A::p_cost));
};

template <>
struct Codec<P> : TaggedCodec<P> {
  // The key "schritt" carries the tag that selects the variant, for example "anrufer_hallo" for
  // P::AnruferHallo. Tags and field names are the wire format, so both ends must change them
  // together. argon2 is the only field with extra flags.
  static constexpr auto form = tagged<P>(
      "schritt", "PakeNachricht", &P::wert,
      variant<P::AnruferHallo>("anrufer_hallo", "AnruferHallo", field("spake", &P::AnruferHallo::spake),
                               field("parteien", &P::AnruferHallo::parteien),
                               field("argon2", &P::AnruferHallo::argon2, defaulted | omitted)),
      variant<P::AngerufenerHallo>("angerufener_hallo", "AngerufenerHallo", field("spake", &P::AngerufenerHallo::spake),
                                   field("bestaetigung", &P::AngerufenerHallo::bestaetigung)),
      variant<P::AnruferBindung>("anrufer_bindung", "AnruferBindung",
                                 field("bestaetigung", &P::AnruferBindung::bestaetigung),
                                 field("bindung", &P::AnruferBindung::bindung)),
      variant<P::AngerufenerBindung>("angerufener_bindung", "AngerufenerBindung",
                                     field("bindung", &P::AngerufenerBindung::bindung)));
};

}  // namespace basis::json

namespace quandel::pake {

basis::json::Value als_wert(const PakeNachricht& n) { return basis::json::to_value(n); }

basis::json::Result<PakeNachricht> aus_wert(const basis::json::Value& v) {
  return basis::json::from_value<PakeNachricht>(v);
}

}  // namespace quandel::pake
