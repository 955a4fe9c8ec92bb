#pragma once
// What the session engine uses of the media services: the bitrate path setting and the
// process-wide display state of the viewer.

#include <cstdint>

#include "quandel/media/anzeige.hpp"

namespace quandel::media {

enum class BitrateStellweg : std::uint8_t { mean = 0, mean_max = 1, outputtype = 2 };

using macos::display_attach_layer;
using macos::display_detach_layer;

}  // namespace quandel::media
