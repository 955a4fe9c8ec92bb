#pragma once
// H.264 Annex-B byte streams: their NAL units, what they hold, and conversion from the
// length-prefixed form.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace quandel::media::annexb {

inline constexpr std::uint8_t kSlice = 1;
inline constexpr std::uint8_t kIdr = 5;
inline constexpr std::uint8_t kSps = 7;
inline constexpr std::uint8_t kPps = 8;

// A unit's bytes without its start code: [start, ende).
struct NalBereich {
  std::size_t start = 0;
  std::size_t ende = 0;
  bool operator==(const NalBereich&) const = default;
};

// The units in input order; bytes before the first start code belong to none.
std::vector<NalBereich> nal_ranges(std::span<const std::uint8_t> bytes);
// Each unit's type (first byte AND 0x1F).
std::vector<std::uint8_t> nal_types(std::span<const std::uint8_t> bytes);
// Whether a key-frame slice is present.
bool is_keyframe(std::span<const std::uint8_t> bytes);
// Whether both a sequence and a picture parameter set are present.
bool has_parameter_sets(std::span<const std::uint8_t> bytes);

// The access unit with the parameter sets in front, unless it has both already or there are none.
std::vector<std::uint8_t> ensure_parameter_sets(std::vector<std::uint8_t> access_unit,
                                                std::span<const std::uint8_t> parameter_sets);

// 4-byte big-endian length-prefixed units to Annex-B with 4-byte start codes; none for a zero
// length, a unit past the end, or 1 to 3 bytes left over.
std::optional<std::vector<std::uint8_t>> avcc_to_annexb(std::span<const std::uint8_t> bytes);

}  // namespace quandel::media::annexb
