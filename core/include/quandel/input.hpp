#pragma once
// What the session engine uses of the input channel: the process-wide window input path of the
// viewer and the sink that receives input acknowledgement reports.

#include "quandel/ereignis.hpp"

#include <cstdint>
#include <string>

namespace quandel::input::channel {

// Replaces the process-wide acknowledgement-report sink; nullptr removes it.
void ack_beleg_senke(ereignis::EreignissePtr senke);
ereignis::EreignissePtr aktuelle_ack_beleg_senke();

// An event of the viewer's input view; dropped while no viewer session owns the input path.
void window_input_callback(std::int32_t kind, std::int32_t i1, std::int32_t i2, std::string text, double nx,
                           double ny);

}  // namespace quandel::input::channel
