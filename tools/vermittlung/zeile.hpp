#pragma once
// The relay's log: one line on standard output, flushed at once.

#include <string_view>

namespace vermittlung {

void zeile(std::string_view text);

}  // namespace vermittlung
