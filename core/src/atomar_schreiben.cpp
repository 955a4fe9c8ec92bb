/*
 * File helpers that report failed system calls as Ergebnis errors carrying the system's message:
 * they create folder chains, write files with mode 0600 and read whole files. Writing does not go
 * through eltern_anlegen, so a caller that needs the parent folder made calls that first.
 */
#include "atomar_schreiben.hpp"

#include "basis/datei.hpp"
#include "basis/libc.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace quandel::datei {

namespace {

Fehler os_fehler(int fehlernummer) {
  return Fehler{std::error_code(fehlernummer, std::system_category()).message(), std::nullopt};
}

}  // namespace

// Creates each level in turn: "a/b/c" tries a, a/b, then a/b/c. Levels that exist are passed over
// and keep their mode.
Ergebnis<void> ordner_anlegen(const std::filesystem::path& ordner) {
  std::filesystem::path bisher;
  for (const auto& teil : ordner) {
    bisher /= teil;
    if (::mkdir(bisher.c_str(), 0700) != 0 && errno != EEXIST) {
      return Fehler{fmt::format("Verzeichnis anlegen: {}", ordner.string()),
                    std::error_code(errno, std::system_category()).message()};
    }
  }
  // EEXIST also comes back for a plain file of that name, so the end result must prove to be a
  // folder; stat follows links, so a link to one passes.
  struct stat st {};
  if (::stat(ordner.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    return Fehler{fmt::format("Verzeichnis anlegen: {}", ordner.string()),
                  std::error_code(ENOTDIR, std::system_category()).message()};
  }
  return {};
}

Ergebnis<void> eltern_anlegen(const std::filesystem::path& pfad) {
  const auto eltern = pfad.parent_path();
  if (eltern.empty()) {
    return {};
  }
  return ordner_anlegen(eltern);
}

Ergebnis<void> schreiben_0600(const std::filesystem::path& pfad, std::span<const std::uint8_t> bytes) {
  if (const auto e = basis::datei::schreiben_0600(pfad, bytes)) {
    return os_fehler(e.value());
  }
  return {};
}

Ergebnis<void> schreiben_0600(const std::filesystem::path& pfad, std::string_view text) {
  return schreiben_0600(pfad, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

Ergebnis<std::optional<std::string>> lesen(const std::filesystem::path& pfad) {
  const basis::Deskriptor fd(basis::FdNummer(::open(pfad.c_str(), O_RDONLY | O_CLOEXEC)));
  if (!fd) {
    // A missing file is a success with an empty optional, distinct from an empty file, which gives
    // an empty string.
    if (errno == ENOENT) {
      return std::optional<std::string>{};
    }
    return os_fehler(errno);
  }
  std::string inhalt;
  char puffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd.get(), puffer, sizeof puffer);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return os_fehler(errno);
    }
    if (n == 0) {
      break;
    }
    inhalt.append(puffer, static_cast<std::size_t>(n));
  }
  return std::optional<std::string>(std::move(inhalt));
}

}  // namespace quandel::datei
