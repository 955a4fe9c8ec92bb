#pragma once
// What the session engine uses of the media services: the bitrate path setting and the
// process-wide display state of the viewer.

#include "quandel/media/helfer.hpp"  // BitrateStellweg

namespace quandel::media {

// Hands the application's display surface to the viewer's decode path; false when refused.
bool display_attach_layer(void* layer);
// Releases whatever surface is attached.
void display_detach_layer();

}  // namespace quandel::media
