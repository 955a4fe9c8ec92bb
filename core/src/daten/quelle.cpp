/*
 * Supplies the bytes of a send from an opened file or a seeded generator. Both sit in one variant
 * that the factories fill, and fuellen asks it which one it holds.
 */
#include "daten/quelle.hpp"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace quandel::daten {

Ergebnis<Quelle> Quelle::datei(const std::string& pfad) {
  Offen o{basis::DateiGriff(std::fopen(pfad.c_str(), "rbe")), nullptr};
  if (!o.f) return Fehler{fmt::format("Datei nicht lesbar: {}", std::strerror(errno)), {}};
  o.puffer = std::make_unique<std::vector<char>>(1'048'576);
  // Set before the first read, as the C library demands.
  std::setvbuf(o.f.get(), o.puffer->data(), _IOFBF, o.puffer->size());
  struct stat st {};
  // fstat succeeds on a directory without setting errno; the cleared value then selects the EISDIR
  // text.
  errno = 0;
  if (::fstat(fileno(o.f.get()), &st) != 0 || !S_ISREG(st.st_mode))
    return Fehler{fmt::format("Dateigröße nicht ermittelbar: {}", std::strerror(errno != 0 ? errno : EISDIR)), {}};
  return Quelle(std::move(o), static_cast<std::uint64_t>(st.st_size));
}

Quelle Quelle::synthetisch(std::uint64_t saat) { return Quelle(Zufall(saat), 0); }

Ergebnis<> Quelle::fuellen(std::span<std::uint8_t> puffer) {
  if (auto* z = std::get_if<Zufall>(&art_)) {
    z->fuellen(puffer);
    return {};
  }
  auto& f = std::get<Offen>(art_).f;
  // A short count means a read error or the file's end; ferror tells which.
  if (std::fread(puffer.data(), 1, puffer.size(), f.get()) != puffer.size())
    return Fehler{std::ferror(f.get()) ? std::strerror(errno) : "unerwartetes Dateiende", {}};
  return {};
}

}  // namespace quandel::daten
