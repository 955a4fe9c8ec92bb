#pragma once
// The core's typed layer over the measuring decoder shim (vt_decoder.h).

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "quandel/anzeige_naht.hpp"
#include "quandel/media/helfer.hpp"
#include "shim_griffe.hpp"

namespace quandel::media {

// The library that decodes the stream, as reports name it.
inline constexpr std::string_view kDecoderName = "libavcodec";

struct Decodiert {
  std::uint32_t bilder = 0;     // 0 or 1
  std::uint64_t latenz_ns = 0;  // now minus the strip's capture time, when a picture came out
  std::uint64_t hash = 0;       // content hash of that picture; 0 while hashing is off
};

class Decoder {
 public:
  static std::optional<Decoder> neu(std::int32_t w, std::int32_t h);

  Decodiert decode(std::span<const std::uint8_t> annexb);
  // decode with the picture's size, as a display that decodes measures a unit.
  AnzeigeMessung messen(std::span<const std::uint8_t> annexb);
  // vt_decoder_prepare: the memory of n pictures up to w x h made ready; how many are.
  std::int32_t vorbereiten(std::int32_t w, std::int32_t h, std::int32_t n);
  // The size of the last decoded picture.
  std::optional<Groesse> bildgroesse();
  bool using_hardware();

 private:
  explicit Decoder(VtDecoder* dec) : dec_(dec) {}
  shim::VtDecoderGriff dec_;
};

}  // namespace quandel::media
