#include "atomar_schreiben.hpp"

#include "basis/libc.hpp"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace quandel::datei {

namespace {

// Closes the descriptor on every path; unlinks the temporary file unless it was renamed.
class Temporaer {
 public:
  Temporaer(int fd, std::string pfad) : fd_(basis::FdNummer(fd)), pfad_(std::move(pfad)) {}
  Temporaer(const Temporaer&) = delete;
  Temporaer& operator=(const Temporaer&) = delete;
  ~Temporaer() {
    if (!uebergeben_) {
      ::unlink(pfad_.c_str());
    }
  }
  int fd() const { return fd_.get(); }
  const std::string& pfad() const { return pfad_; }
  // Closes now so that a failing close is seen; gives errno or 0.
  int schliessen() { return ::close(fd_.release()) == 0 ? 0 : errno; }
  void uebergeben() { uebergeben_ = true; }

 private:
  basis::Deskriptor fd_;
  std::string pfad_;
  bool uebergeben_ = false;
};

Fehler os_fehler(int fehlernummer) {
  return Fehler{std::error_code(fehlernummer, std::system_category()).message(), std::nullopt};
}

}  // namespace

Ergebnis<void> ordner_anlegen(const std::filesystem::path& ordner) {
  std::filesystem::path bisher;
  for (const auto& teil : ordner) {
    bisher /= teil;
    if (::mkdir(bisher.c_str(), 0700) != 0 && errno != EEXIST) {
      return Fehler{fmt::format("Verzeichnis anlegen: {}", ordner.string()),
                    std::error_code(errno, std::system_category()).message()};
    }
  }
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
  const auto eltern = pfad.parent_path();
  const std::string ordner = eltern.empty() ? std::string(".") : eltern.string();
  std::string muster = (eltern / ("." + pfad.filename().string() + ".tmp-XXXXXX")).string();
  // mkstemp creates the file exclusively with mode 0600; it never opens an existing path.
  const int fd = ::mkostemp(muster.data(), O_CLOEXEC);
  if (fd < 0) {
    return os_fehler(errno);
  }
  Temporaer tmp(fd, muster);
  for (std::size_t geschrieben = 0; geschrieben < bytes.size();) {
    const ssize_t n = ::write(tmp.fd(), bytes.data() + geschrieben, bytes.size() - geschrieben);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return os_fehler(errno);
    }
    geschrieben += static_cast<std::size_t>(n);
  }
  if (::fchmod(tmp.fd(), 0600) != 0 || ::fsync(tmp.fd()) != 0) {
    return os_fehler(errno);
  }
  if (const int e = tmp.schliessen(); e != 0) {
    return os_fehler(e);
  }
  if (::rename(tmp.pfad().c_str(), pfad.c_str()) != 0) {
    return os_fehler(errno);
  }
  tmp.uebergeben();
  // Make the rename itself durable; a failure here leaves the new content in place.
  if (const basis::Deskriptor dfd(basis::FdNummer(::open(ordner.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))); dfd)
    ::fsync(dfd.get());
  return {};
}

Ergebnis<void> schreiben_0600(const std::filesystem::path& pfad, std::string_view text) {
  return schreiben_0600(pfad, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

Ergebnis<std::optional<std::string>> lesen(const std::filesystem::path& pfad) {
  const int fd = ::open(pfad.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) {
      return std::optional<std::string>{};
    }
    return os_fehler(errno);
  }
  const basis::Deskriptor halter(basis::FdNummer{fd});
  std::string inhalt;
  char puffer[8192];
  for (;;) {
    const ssize_t n = ::read(fd, puffer, sizeof puffer);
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
