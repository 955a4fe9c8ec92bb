#pragma once
// The one way files are written whole: the bytes go to a new file with mode 0600 beside the
// target, are flushed to disk, and the new file is renamed over the target, so a crash or a
// concurrent reader sees either the old or the new content, never a truncated one. A symbolic link
// at the target is replaced, never followed. The core's stores and the application's use it.

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <system_error>

namespace basis::datei {

// Writes every byte to fd, again after short writes and interrupts; the system's error otherwise.
std::error_code alles_schreiben(int fd, std::span<const std::uint8_t> bytes);
std::error_code alles_schreiben(int fd, std::string_view text);

// Writes bytes as pfad's whole new content with mode 0600. On failure the system's error; the
// former file at pfad is then unchanged and no temporary file stays behind.
std::error_code schreiben_0600(const std::filesystem::path& pfad, std::span<const std::uint8_t> bytes);
std::error_code schreiben_0600(const std::filesystem::path& pfad, std::string_view text);

}  // namespace basis::datei
