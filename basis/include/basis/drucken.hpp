#pragma once
// One line on standard output, flushed at once: whoever reads the pipe sees it before the next.

#include <string_view>

namespace basis {

void drucken(std::string_view zeile);

}  // namespace basis
