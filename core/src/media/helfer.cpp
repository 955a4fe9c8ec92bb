/*
 * Holds the pure arithmetic around sending and showing video: picture sizes, mapping a point in a
 * view to a point in the picture, and the rhythm of settings. Nothing here keeps state.
 */
#include "quandel/media/helfer.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quandel::media {
namespace {

using Breit = unsigned __int128;  // products of two 32-bit sizes and their sums

// Rounds down to an even number but not below 2: 5 becomes 4, and 0, 1 and 3 become 2.
std::uint64_t gerade(std::uint32_t v) {
  const std::uint32_t e = v & ~1u;
  return e < 4 ? 2 : e;
}

// n / d rounded to the nearest even number (an exact odd quotient rounds up), within 2..2^32-1.
std::uint64_t gerade_quote(Breit n, Breit d) {
  const Breit r = (n + d) / (2 * d) * 2;
  return static_cast<std::uint64_t>(std::clamp<Breit>(r, 2, std::numeric_limits<std::uint32_t>::max()));
}

// The unclamped normalised point, or none for a size of 0 or less.
std::optional<NormPunkt> norm_roh(double fb, double fh, double vb, double vh, double x, double y) {
  if (fb <= 0 || fh <= 0 || vb <= 0 || vh <= 0) return std::nullopt;
  // The picture takes the full width, or the full height if it would be too tall, and is centred.
  // For a 2000x1000 video in a 1000x1000 view it is 1000x500 with 250 above, so the point (500,
  // 250) becomes (0.5, 0).
  const double a = vb / vh;
  double bb = fb, bh = fb / a;
  if (fb / a > fh) {
    bb = a * fh;
    bh = fh;
  }
  return NormPunkt{(x - (fb - bb) / 2) / bb, (y - (fh - bh) / 2) / bh};
}

}  // namespace

Groesse sendegroesse(std::uint32_t qb, std::uint32_t qh, std::uint32_t gb, std::uint32_t gh) {
  const std::uint64_t lb = gerade(gb), lh = gerade(gh);
  if (qb == 0 || qh == 0) return {static_cast<std::uint32_t>(lb), static_cast<std::uint32_t>(lh)};
  const std::uint64_t mb = std::min(gerade(qb), lb), mh = std::min(gerade(qh), lh);
  std::uint64_t b = 0, h = 0;
  // Cross-multiplied to compare mh / qh with mb / qb without rounding; the tighter side is set
  // first and the other follows from it. 1920x1200 within 1280x720: 720 * 1920 is less than 1280 *
  // 1200, so the height binds, b becomes 1152 and h stays 720.
  if (Breit{mh} * qb < Breit{mb} * qh) {
    b = std::min(mb, gerade_quote(Breit{mh} * qb, qh));
    h = std::min(mh, gerade_quote(Breit{qh} * b, qb));
  } else {
    h = std::min(mh, gerade_quote(Breit{mb} * qh, qb));
    b = std::min(mb, gerade_quote(Breit{qb} * h, qh));
  }
  return {static_cast<std::uint32_t>(b), static_cast<std::uint32_t>(h)};
}

std::optional<NormPunkt> fit_norm(double fb, double fh, double vb, double vh, double x, double y) {
  const auto p = norm_roh(fb, fh, vb, vh, x, y);
  // A point on the margins beside the picture gives none here, whereas fit_norm_geklemmt moves it
  // to the nearest edge.
  if (!p || p->x < 0 || p->x > 1 || p->y < 0 || p->y > 1) return std::nullopt;
  return p;
}

NormPunkt fit_norm_geklemmt(double fb, double fh, double vb, double vh, double x, double y) {
  const auto p = norm_roh(fb, fh, vb, vh, x, y);
  if (!p) return {};
  return {std::clamp(p->x, 0.0, 1.0), std::clamp(p->y, 0.0, 1.0)};
}

std::int32_t gop_frames(std::int32_t frames) { return std::max(frames, 1); }

bool stellung_jetzt_anwenden(std::uint64_t frame, std::optional<std::uint64_t> offset, std::uint64_t every,
                             bool enabled) {
  if (every < 2 || !enabled) return true;
  // The offset frame itself does not count: offset 10 with every 5 first hits at 15, then at 20.
  // Without an offset, frame 0 is a hit.
  if (offset) return frame > *offset && (frame - *offset) % every == 0;
  return frame % every == 0;
}

std::string_view stellweg_name(BitrateStellweg weg) {
  switch (weg) {
    case BitrateStellweg::mean_max: return "mean+max";
    case BitrateStellweg::outputtype: return "outputtype";
    case BitrateStellweg::mean: break;
  }
  return "mean";
}

}  // namespace quandel::media
