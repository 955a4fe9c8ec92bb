/*
 * Keeps one lockout table per access file for the whole process and puts a mutex around each call
 * into it, so that sessions share the count of a peer's wrong tries. One lock guards the map of
 * tables, and each table has a lock of its own.
 */
#include "media_probe/host/prozess_sperre.hpp"

#include "quandel/protokoll.hpp"

#include <fmt/format.h>

#include <map>
#include <memory>

namespace quandel::media_probe {

ProzessSperre& ProzessSperre::instanz(const std::optional<std::filesystem::path>& zugang_datei) {
  static std::mutex tabellen_sperre;
  static std::map<std::filesystem::path, std::unique_ptr<ProzessSperre>> tabellen;
  std::lock_guard lock(tabellen_sperre);
  // The first lookup creates a null entry, which is filled below. Nothing erases it, so the
  // returned reference outlives the lock.
  auto& p = tabellen[zugang_datei.value_or("")];
  if (!p)
    p = std::make_unique<ProzessSperre>(zugang_datei ? pake::Sperre(pake::sperr_datei(*zugang_datei)) : pake::Sperre());
  return *p;
}

std::optional<std::uint64_t> ProzessSperre::fehler(const std::string& peer) {
  std::lock_guard lock(sperre_);
  return tabelle_.fehler(peer);
}

std::optional<std::uint64_t> ProzessSperre::gesperrt(const std::string& peer) {
  std::lock_guard lock(sperre_);
  return tabelle_.versuch_gesperrt(peer);
}

void ProzessSperre::erfolg(const std::string& peer) {
  std::lock_guard lock(sperre_);
  tabelle_.erfolg(peer);
}

void gesperrt_melden(ereignis::Ereignisse& senke, const std::string& id, const std::string& peer, std::uint64_t s) {
  protokoll::zeile(senke, fmt::format("ZUGANG gesperrt_s={} peer={}", s, peer));
  protokoll::log().warn("[{}] Zugang gesperrt (noch {}s)", id, s);
  senke.gesperrt_fuer(s);
  senke.zustand(ereignis::Zustand::gesperrt);
}

}  // namespace quandel::media_probe
