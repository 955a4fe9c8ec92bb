/*
 * Wraps the vt_decoder shim so that callers get values and optionals instead of out-parameters and
 * status codes. The handle made in neu is kept in dec_ and goes into each later shim call; messen
 * builds on decode and bildgroesse.
 */
#include "media/decoder.hpp"

#include "quandel/protokoll.hpp"

#include <limits>

namespace quandel::media {

std::optional<Decoder> Decoder::neu(std::int32_t w, std::int32_t h) {
  VtDecoder* dec = vt_decoder_create(w, h);
  if (dec == nullptr) {
    protokoll::log().warn("Decoder ließ sich nicht erstellen");
    return std::nullopt;
  }
  return Decoder(dec);
}

Decodiert Decoder::decode(std::span<const std::uint8_t> annexb) {
  Decodiert out;
  // The shim takes the length as a 32-bit integer, so a longer input ends here as "no picture"
  // rather than with a cut-off length.
  if (annexb.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) return out;
  std::int32_t decodiert = 0;
  vt_decoder_decode(dec_.get(), annexb.data(), static_cast<std::int32_t>(annexb.size()), &out.latenz_ns, &decodiert,
                    &out.hash);
  out.bilder = decodiert == 1 ? 1 : 0;
  return out;
}

AnzeigeMessung Decoder::messen(std::span<const std::uint8_t> annexb) {
  const auto d = decode(annexb);
  // Asked after decode, because the shim reports the last decoded picture; without a size, a
  // default Groesse stands in.
  const auto g = bildgroesse().value_or(Groesse{});
  return {d.bilder, d.latenz_ns, d.hash, static_cast<std::int32_t>(g.breite), static_cast<std::int32_t>(g.hoehe)};
}

std::int32_t Decoder::vorbereiten(std::int32_t w, std::int32_t h, std::int32_t n) {
  return vt_decoder_prepare(dec_.get(), w, h, n);
}

std::optional<Groesse> Decoder::bildgroesse() {
  std::int32_t w = 0, h = 0;
  if (vt_decoder_last_size(dec_.get(), &w, &h) != 1) return std::nullopt;
  return Groesse{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
}

bool Decoder::using_hardware() { return vt_decoder_using_hw(dec_.get()) == 1; }

}  // namespace quandel::media
