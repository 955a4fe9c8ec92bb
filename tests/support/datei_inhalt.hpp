#pragma once
// A file's whole content as the core's reader gives it; the test fails (throws) when it cannot be
// read or does not exist.

#include <filesystem>
#include <string>

#include "atomar_schreiben.hpp"

namespace testsupport {

inline std::string inhalt(const std::filesystem::path& p) { return quandel::datei::lesen(p).value().value(); }

}  // namespace testsupport
