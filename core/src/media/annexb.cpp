/*
 * Splits H.264 byte streams into NAL units and answers questions about them from the unit types.
 * nal_ranges does the scanning through the C function nal_next; nal_types reads the types from its
 * ranges, and the key-frame and parameter-set checks search that list, so each check scans the
 * whole input again. avcc_to_annexb stands apart: it follows length prefixes and needs no start
 * codes.
 */
#include "media/annexb.hpp"

#include <algorithm>

#include "nal.h"

namespace quandel::media::annexb {
namespace {

bool hat_typ(std::span<const std::uint8_t> bytes, std::uint8_t typ) {
  const auto typen = nal_types(bytes);
  return std::find(typen.begin(), typen.end(), typ) != typen.end();
}

}  // namespace

std::vector<NalBereich> nal_ranges(std::span<const std::uint8_t> bytes) {
  std::vector<NalBereich> out;
  // The scan's place in the input, kept between the calls of nal_next; a return of 0 ends the
  // loop.
  std::size_t pos = 0;
  NalRange r{};
  while (nal_next(bytes.data(), bytes.size(), &pos, &r) != 0) out.push_back({r.start, r.end});
  return out;
}

std::vector<std::uint8_t> nal_types(std::span<const std::uint8_t> bytes) {
  std::vector<std::uint8_t> out;
  // The low five bits hold the type: a first byte of 0x65 gives 5 (kIdr), 0x67 gives 7 (kSps).
  for (const NalBereich& b : nal_ranges(bytes)) out.push_back(bytes[b.start] & 0x1f);
  return out;
}

bool is_keyframe(std::span<const std::uint8_t> bytes) { return hat_typ(bytes, kIdr); }

bool has_parameter_sets(std::span<const std::uint8_t> bytes) {
  const auto typen = nal_types(bytes);
  return std::find(typen.begin(), typen.end(), kSps) != typen.end() &&
         std::find(typen.begin(), typen.end(), kPps) != typen.end();
}

std::vector<std::uint8_t> ensure_parameter_sets(std::vector<std::uint8_t> access_unit,
                                                std::span<const std::uint8_t> parameter_sets) {
  // An access unit holding just one of the two types still gets the complete sets in front.
  if (parameter_sets.empty() || has_parameter_sets(access_unit)) return access_unit;
  std::vector<std::uint8_t> out(parameter_sets.begin(), parameter_sets.end());
  out.insert(out.end(), access_unit.begin(), access_unit.end());
  return out;
}

std::optional<std::vector<std::uint8_t>> avcc_to_annexb(std::span<const std::uint8_t> bytes) {
  if (bytes.size() <= 3) return std::nullopt;
  std::vector<std::uint8_t> out;
  // Each 4-byte length is replaced by a 4-byte start code, so the output is exactly as long as the
  // input.
  out.reserve(bytes.size());
  std::size_t pos = 0;
  for (;;) {
    if (bytes.size() - pos < 4) return std::nullopt;  // 1 to 3 bytes after the last unit
    const std::size_t n = std::size_t{bytes[pos]} << 24 | std::size_t{bytes[pos + 1]} << 16 |
                          std::size_t{bytes[pos + 2]} << 8 | bytes[pos + 3];
    pos += 4;
    // Comparing with the bytes left avoids adding an untested n to pos. For 00 00 00 02 09 10, n
    // is 2 and 2 bytes remain, so the result is 00 00 00 01 09 10.
    if (n == 0 || n > bytes.size() - pos) return std::nullopt;
    out.insert(out.end(), {0, 0, 0, 1});
    out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(pos),
               bytes.begin() + static_cast<std::ptrdiff_t>(pos + n));
    pos += n;
    if (pos == bytes.size()) return out;
  }
}

}  // namespace quandel::media::annexb
