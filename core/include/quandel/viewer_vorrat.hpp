#pragma once
// What a viewer makes before it rings, for the process (the C interface's quandel_viewer_vorbereiten):
// the next viewer session takes it (media_probe/viewer/viewer_vorrat.hpp).

#include <chrono>

namespace quandel::media_probe {

// Starts the preparation for the process's display unless one is held that no session took yet;
// harmless when called again.
void viewer_vorrat_anlegen();
// Whether the held preparation is done, waiting for it up to frist; false when none is held.
bool viewer_vorrat_fertig(std::chrono::milliseconds frist);

}  // namespace quandel::media_probe
