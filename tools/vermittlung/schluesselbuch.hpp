#pragma once
// Which device key owns which number: the first key that proved itself for a number keeps it.
// Kept as one file per number in a folder, so that it outlives the relay; without a folder only
// while the relay runs.

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace vermittlung {

class Schluesselbuch {
 public:
  explicit Schluesselbuch(std::optional<std::filesystem::path> ordner) : ordner_(std::move(ordner)) {}
  // The key the number is bound to; none while it is free.
  std::optional<std::string> schluessel(const std::string& nummer);
  // Binds a free number to the key; false when the folder cannot keep it.
  bool binden(const std::string& nummer, const std::string& schluessel);

 private:
  std::optional<std::filesystem::path> ordner_;
  std::map<std::string, std::string> bekannt_;
};

}  // namespace vermittlung
