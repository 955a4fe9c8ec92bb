#pragma once
// Small pure rules of the media work: the sending size of the host picture, a pointer normalised
// into an aspect-fitted picture, the key-frame interval, when a bit-rate step applies, and the
// names of the bit-rate control paths.

#include <cstdint>
#include <optional>
#include <string_view>

namespace quandel::media {

struct Groesse {
  std::uint32_t breite = 0;
  std::uint32_t hoehe = 0;
  bool operator==(const Groesse&) const = default;
};

// The largest picture the host sends: a larger screen is scaled down to fit it. The viewer makes
// its first pictures' memory ready for it.
inline constexpr Groesse kGroessterRahmen{1920, 1080};

// An even size with the source's aspect ratio within the limits; the limits themselves when the
// source has no size.
Groesse sendegroesse(std::uint32_t quelle_b, std::uint32_t quelle_h, std::uint32_t grenze_b, std::uint32_t grenze_h);

struct NormPunkt {
  double x = 0;
  double y = 0;
  bool operator==(const NormPunkt&) const = default;
};

// The point (x, y) of an area as 0..1 coordinates of the video picture fitted and centred in it;
// none outside the picture or for a size of 0 or less. The edges count as inside.
std::optional<NormPunkt> fit_norm(double flaeche_b, double flaeche_h, double video_b, double video_h, double x,
                                  double y);
// The same clamped into 0..1; (0, 0) for a size of 0 or less.
NormPunkt fit_norm_geklemmt(double flaeche_b, double flaeche_h, double video_b, double video_h, double x, double y);

// The key-frame interval in frames: at least 1.
std::int32_t gop_frames(std::int32_t frames);

// Whether a bit-rate step applies at this frame: always when steps are off or every is below 2;
// else on multiples of every, counted from the offset when there is one (never at or before it).
bool stellung_jetzt_anwenden(std::uint64_t frame, std::optional<std::uint64_t> offset, std::uint64_t every,
                             bool enabled);

// The bit-rate control path the codec self-test names in its lines; reported only, the encoder
// always sets the average bit rate (sessions report "mean").
enum class BitrateStellweg : std::uint8_t { mean = 0, mean_max = 1, outputtype = 2 };

// "mean", "mean+max" or "outputtype".
std::string_view stellweg_name(BitrateStellweg weg);

}  // namespace quandel::media
