// Annex-B units: splitting tables, classification, parameter sets in front, length-prefixed input.

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "media/annexb.hpp"

namespace ab = quandel::media::annexb;
using Bytes = std::vector<std::uint8_t>;

// A range is half-open, in bytes from the start of the input, and leaves out the start code: in
// the first case the code fills bytes 0 to 3 and the unit 4 to 6, giving {4, 7}.
TEST(AnnexB, Splitting) {
  struct Case {
    const char* name;
    Bytes input;
    std::vector<ab::NalBereich> ranges;
  };
  // Only one zero in front of 00 00 01 belongs to the start code. In the last case bytes 5 to 8
  // are zero and byte 9 is 1, so the code begins at 6 and the zero at 5 stays in the unit, giving
  // {3, 6}.
  const Case cases[] = {
      {"4-, 3- and 3-byte start codes",
       {0, 0, 0, 1, 0x67, 1, 2, 0, 0, 1, 0x68, 3, 0, 0, 1, 0x65, 4, 5},
       {{4, 7}, {10, 12}, {15, 18}}},
      {"garbage before the first start code", {9, 9, 0, 0, 1, 0x41, 7}, {{5, 7}}},
      {"4-byte code after a unit: its leading zero stays out", {0, 0, 1, 0x41, 7, 0, 0, 0, 1, 0x41}, {{3, 5}, {9, 10}}},
      {"empty units are left out", {0, 0, 1, 0, 0, 1, 0x65, 0, 0, 0, 1}, {{6, 7}}},
      {"no start code", {1, 2, 3, 4, 5}, {}},
      {"too short", {0, 0}, {}},
      {"empty", {}, {}},
      {"start code at the very end", {0, 0, 1, 0x41, 0, 0, 1}, {{3, 4}}},
      {"zero bytes run into a 3-byte code", {0, 0, 1, 0x41, 5, 0, 0, 0, 0, 1, 0x65}, {{3, 6}, {10, 11}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ab::nal_ranges(c.input), c.ranges);
  }
}

TEST(AnnexB, Classification) {
  const Bytes key = {0, 0, 0, 1, 0x67, 1, 0, 0, 1, 0x68, 2, 0, 0, 1, 0x65, 3};
  // The type is the low five bits of a unit's first byte: 0x67 gives 7 (SPS), 0x68 gives 8 (PPS),
  // 0x65 gives 5 (IDR slice).
  EXPECT_EQ(ab::nal_types(key), (Bytes{7, 8, 5}));
  EXPECT_TRUE(ab::is_keyframe(key));
  EXPECT_TRUE(ab::has_parameter_sets(key));
  const Bytes delta = {0, 0, 0, 1, 0x41, 9};
  EXPECT_FALSE(ab::is_keyframe(delta));
  EXPECT_FALSE(ab::has_parameter_sets(delta));
  EXPECT_FALSE(ab::has_parameter_sets(Bytes{0, 0, 1, 0x67, 1, 0, 0, 1, 0x65, 2}));  // SPS alone

  const Bytes sets = {0, 0, 0, 1, 0x67, 1, 0, 0, 0, 1, 0x68, 2};
  Bytes with = sets;
  with.insert(with.end(), delta.begin(), delta.end());
  EXPECT_EQ(ab::ensure_parameter_sets(delta, sets), with);
  // Input that already carries both sets comes back unchanged, so they are not doubled.
  EXPECT_EQ(ab::ensure_parameter_sets(key, sets), key);
  EXPECT_EQ(ab::ensure_parameter_sets(delta, {}), delta);
}

// Each four-byte big-endian length becomes a four-byte start code; one bad length voids the whole
// result, even after a good unit.
TEST(AnnexB, LengthPrefixedToAnnexB) {
  struct Case {
    const char* name;
    Bytes input;
    std::optional<Bytes> out;
  };
  // For the huge length, 4 + 0xffffffff would wrap to 3 in 32 bits and seem to fit.
  const Case cases[] = {
      {"one unit", {0, 0, 0, 5, 1, 2, 3, 4, 5}, Bytes{0, 0, 0, 1, 1, 2, 3, 4, 5}},
      {"one byte too many", {0, 0, 0, 5, 1, 2, 3, 4, 5, 6}, std::nullopt},
      {"two units", {0, 0, 0, 1, 9, 0, 0, 0, 2, 7, 8}, Bytes{0, 0, 0, 1, 9, 0, 0, 0, 1, 7, 8}},
      {"unit past the end", {0, 0, 0, 6, 1, 2, 3, 4, 5}, std::nullopt},
      {"zero length", {0, 0, 0, 0, 1}, std::nullopt},
      {"three bytes", {0, 0, 0}, std::nullopt},
      {"huge length", {0xff, 0xff, 0xff, 0xff, 1}, std::nullopt},
      {"four bytes left after a unit", {0, 0, 0, 1, 9, 0, 0, 0, 0}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ab::avcc_to_annexb(c.input), c.out);
  }
}
