#pragma once
// Files of the tools tests: a private folder with sub-folders, removed with the object, a random
// file, a file's SHA-256, a fixed password's access file and where a program of the system lies.
#include "quandel/daten/pruefsumme.hpp"
#include "quandel/zugang/zugang.hpp"

#include <sodium.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

namespace test {

class TempOrdner {
 public:
  TempOrdner(const std::string& name, std::initializer_list<const char*> unter)
      : pfad_(std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(pfad_);
    for (const auto* u : unter) std::filesystem::create_directories(pfad_ / u);
  }
  ~TempOrdner() {
    std::error_code ec;
    std::filesystem::remove_all(pfad_, ec);
  }
  TempOrdner(const TempOrdner&) = delete;
  TempOrdner& operator=(const TempOrdner&) = delete;
  const std::filesystem::path& pfad() const { return pfad_; }
  std::filesystem::path operator/(const std::string& teil) const { return pfad_ / teil; }

 private:
  std::filesystem::path pfad_;
};

// The access file of the fixed kind for passwort, as a host that keeps a fixed password has it.
inline bool zugang_schreiben(const std::filesystem::path& pfad, std::string_view passwort) {
  auto inhalt = quandel::zugang::ZugangDatei::neu(
      std::span(reinterpret_cast<const std::uint8_t*>(passwort.data()), passwort.size()));
  return inhalt && inhalt->speichern(pfad);
}

// The path of a program in the system's folders, empty when it is not installed.
inline std::string programm(const std::string& name) {
  for (const char* ordner : {"/usr/bin/", "/usr/local/bin/", "/bin/"})
    if (std::filesystem::exists(ordner + name)) return ordner + name;
  return {};
}

// A file of random bytes, the same for the same seed. Written and read in one piece by the
// libraries (ChaCha20, OpenSSL): byte by byte in the sanitizer build's test code, a file of a few
// hundred MiB cost tens of seconds of CPU.
inline void zufallsdatei(const std::filesystem::path& p, std::size_t bytes, std::uint64_t saat) {
  std::array<unsigned char, randombytes_SEEDBYTES> keim{};
  std::memcpy(keim.data(), &saat, sizeof saat);
  std::string inhalt(bytes, '\0');
  randombytes_buf_deterministic(inhalt.data(), bytes, keim.data());
  std::ofstream(p, std::ios::binary).write(inhalt.data(), static_cast<std::streamsize>(bytes));
}

// The file's SHA-256 (that of nothing when it is missing).
inline std::string sha256_datei(const std::filesystem::path& p) {
  std::error_code f;
  const auto groesse = std::filesystem::file_size(p, f);
  std::string inhalt(f ? 0 : groesse, '\0');
  std::ifstream(p, std::ios::binary).read(inhalt.data(), static_cast<std::streamsize>(inhalt.size()));
  return quandel::daten::sha256_hex(std::string_view(inhalt));
}

}  // namespace test
