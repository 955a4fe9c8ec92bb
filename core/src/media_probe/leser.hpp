#pragma once
// The signalling reader: everything the server relays once the peer connection exists. It runs the
// admission exchange (PAKE), applies the descriptions and candidates it binds, and tells the run
// loop through the shared cells how admission ended.

#include "ice_bilanz.hpp"
#include "media_probe/prozess_sperre.hpp"
#include "media_probe/zellen.hpp"
#include "quandel/ereignis.hpp"
#include "quandel/pake.hpp"
#include "quandel/ws.hpp"
#include "quandel/zugang.hpp"
#include "signalweg.hpp"

#include <rtc/peer_connection.hpp>

#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quandel::media_probe {

// What the reader starts with.
struct Leser {
  std::optional<pake::PakeGate> gate;
  std::string id;
  std::optional<zugang::HostGeheimnisse> geheimnisse;
  ws::Verbindung verbindung;
  std::shared_ptr<rtc::PeerConnection> pc;
  ereignis::EreignissePtr senke;
  std::shared_ptr<Zellen> zellen;
  signalweg::Schlange::Sender ausgang;
  std::shared_ptr<ice_bilanz::IceBilanz> bilanz;
  bool zulassend = false;
  std::shared_ptr<std::atomic<bool>> abgebrochen;
  // This side made the offer and started the exchange.
  bool anrufer = false;
  // The local access file: a ringing viewer with a fixed password falls back on its salt and costs
  // when the host names none.
  std::filesystem::path zugang_datei;
  ProzessSperre* sperre = nullptr;  // lives as long as the process
};

// Reads until the connection ends or the run loop has set abgebrochen.
boost::asio::awaitable<void> lesen(Leser leser);

// Why a host ends an admitted session when its user refused to share the screen: its capture
// error's Fehler::ursache, and the reason it tells the viewer.
inline constexpr std::string_view kFreigabeAbgelehnt = "freigabe_abgelehnt";

// Tells the peer over signalling that admission was refused, so that it need not wait for its
// deadline: a Fehler addressed to it, with the lockout's seconds when one runs.
void abweisung_senden(const signalweg::Schlange::Sender& ausgang, const std::string& peer, const std::string& id,
                      std::string_view grund, std::optional<std::uint64_t> sekunden);

}  // namespace quandel::media_probe
