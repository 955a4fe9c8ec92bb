#pragma once
// The core's files (access file, known peers, certificate): folders made owner-only, whole
// files read, and written never in place through basis's one atomic write (basis/datei.hpp), its
// failures in the core's error type.

#include "quandel/fehler.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quandel::datei {

// Creates the folder and every missing one above it, each with mode 0700 (what it holds is the
// user's alone); folders that exist keep their mode. Failure: "Verzeichnis anlegen: {}" with the
// folder, the system's error as cause.
Ergebnis<void> ordner_anlegen(const std::filesystem::path& ordner);
// The same for the parent folder of pfad; nothing for a bare file name.
Ergebnis<void> eltern_anlegen(const std::filesystem::path& pfad);

// Writes bytes as pfad's whole new content with mode 0600. Failure: the operating system's error
// text as message; the former file at pfad is then unchanged and no temporary file stays behind.
Ergebnis<void> schreiben_0600(const std::filesystem::path& pfad, std::span<const std::uint8_t> bytes);
Ergebnis<void> schreiben_0600(const std::filesystem::path& pfad, std::string_view text);

// The whole file; none when it does not exist, the operating system's error text otherwise.
Ergebnis<std::optional<std::string>> lesen(const std::filesystem::path& pfad);

}  // namespace quandel::datei
