#include "quandel/media.hpp"

namespace quandel::media {

// This build has no display surface type yet, so every surface is refused.
bool display_attach_layer(void*) { return false; }

void display_detach_layer() {}

}  // namespace quandel::media
