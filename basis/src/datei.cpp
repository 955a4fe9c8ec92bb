#include "basis/datei.hpp"

#include "basis/libc.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace basis::datei {

namespace {

std::error_code systemfehler(int fehlernummer) { return {fehlernummer, std::system_category()}; }

std::span<const std::uint8_t> als_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Closes the descriptor on every path; unlinks the temporary file unless it was renamed.
class Temporaer {
 public:
  Temporaer(int fd, std::string pfad) : fd_(FdNummer(fd)), pfad_(std::move(pfad)) {}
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
  Deskriptor fd_;
  std::string pfad_;
  bool uebergeben_ = false;
};

}  // namespace

std::error_code alles_schreiben(int fd, std::span<const std::uint8_t> bytes) {
  for (std::size_t geschrieben = 0; geschrieben < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + geschrieben, bytes.size() - geschrieben);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return systemfehler(errno);
    }
    geschrieben += static_cast<std::size_t>(n);
  }
  return {};
}

std::error_code alles_schreiben(int fd, std::string_view text) { return alles_schreiben(fd, als_bytes(text)); }

std::error_code schreiben_0600(const std::filesystem::path& pfad, std::span<const std::uint8_t> bytes) {
  const auto eltern = pfad.parent_path();
  const std::string ordner = eltern.empty() ? std::string(".") : eltern.string();
  std::string muster = (eltern / ("." + pfad.filename().string() + ".tmp-XXXXXX")).string();
  // mkstemp creates the file exclusively with mode 0600; it never opens an existing path.
  const int fd = ::mkostemp(muster.data(), O_CLOEXEC);
  if (fd < 0) {
    return systemfehler(errno);
  }
  Temporaer tmp(fd, muster);
  if (const auto e = alles_schreiben(tmp.fd(), bytes)) {
    return e;
  }
  if (::fchmod(tmp.fd(), 0600) != 0 || ::fsync(tmp.fd()) != 0) {
    return systemfehler(errno);
  }
  if (const int e = tmp.schliessen(); e != 0) {
    return systemfehler(e);
  }
  if (::rename(tmp.pfad().c_str(), pfad.c_str()) != 0) {
    return systemfehler(errno);
  }
  tmp.uebergeben();
  // Make the rename itself durable; a failure here leaves the new content in place.
  if (const Deskriptor dfd(FdNummer(::open(ordner.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC))); dfd) {
    ::fsync(dfd.get());
  }
  return {};
}

std::error_code schreiben_0600(const std::filesystem::path& pfad, std::string_view text) {
  return schreiben_0600(pfad, als_bytes(text));
}

}  // namespace basis::datei
