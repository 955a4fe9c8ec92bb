#pragma once
// What the session engine uses of the media services: the process-wide display state of the
// viewer.

#include "quandel/media/anzeige.hpp"

namespace quandel::media {

using macos::display_attach_layer;
using macos::display_detach_layer;

}  // namespace quandel::media
