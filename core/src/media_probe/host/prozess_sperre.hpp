#pragma once
// The admission lockout of a host process: which peers have guessed wrong too often, and how a
// lockout is reported.

#include "quandel/ereignis.hpp"
#include "quandel/zugang/pake.hpp"

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

namespace quandel::media_probe {

// One lockout table per access file, kept by the admitting side: a peer that keeps guessing is
// locked across the sessions a host process runs, and through the file beside the access file
// across restarts of the process.
class ProzessSperre {
 public:
  static ProzessSperre& instanz(const std::optional<std::filesystem::path>& zugang_datei);
  std::optional<std::uint64_t> fehler(const std::string& peer);
  // The lock that refuses a peer's try before the exchange (see pake::Sperre::versuch_gesperrt).
  std::optional<std::uint64_t> gesperrt(const std::string& peer);
  void erfolg(const std::string& peer);
  explicit ProzessSperre(pake::Sperre tabelle) : tabelle_(std::move(tabelle)) {}

 private:
  std::mutex sperre_;
  pake::Sperre tabelle_;
};

// The line, log entry and events of a peer locked for s more seconds.
void gesperrt_melden(ereignis::Ereignisse& senke, const std::string& id, const std::string& peer, std::uint64_t s);

}  // namespace quandel::media_probe
