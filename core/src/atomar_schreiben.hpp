#pragma once
// The one way the core writes its files (access file, known peers, certificate): never in place.
// The bytes go to a new file with mode 0600 beside the target, are flushed to disk, and the new
// file is renamed over the target, so a crash or a concurrent reader sees either the old or the
// new content, never a truncated one. A symbolic link at the target is replaced, never followed.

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
