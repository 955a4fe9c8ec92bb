#pragma once
// The signalling reader: everything the server relays once the peer connection exists. It runs the
// admission exchange (PAKE), applies the descriptions and candidates it binds, and tells the run
// loop through the shared cells how admission ended.

#include "peer/ice_bilanz.hpp"
#include "media_probe/ice_neustart.hpp"
#include "media_probe/host/klingel_buch.hpp"
#include "media_probe/host/prozess_sperre.hpp"
#include "media_probe/zellen.hpp"
#include "quandel/ereignis.hpp"
#include "quandel/zugang/pake.hpp"
#include "quandel/signalisierung/ws.hpp"
#include "quandel/zugang/zugang.hpp"
#include "signalisierung/signalweg.hpp"

#include <rtc/peer_connection.hpp>

#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quandel::media_probe {

// What the reader starts with.
struct Leser {
  std::optional<pake::PakeGate> gate;
  std::string id;
  std::optional<zugang::EigeneGeheimnisse> geheimnisse;
  // The relay connection, and where to connect anew when it breaks under a connected session.
  std::shared_ptr<signalweg::Leitung> leitung;
  std::shared_ptr<const quandel::anmeldung::Anmeldung> anmeldung;  // how it registers there, anew too
  std::string url;
  ws::Optionen optionen;
  std::shared_ptr<rtc::PeerConnection> pc;
  ereignis::EreignissePtr senke;
  std::shared_ptr<Zellen> zellen;
  signalweg::Schlange::Sender ausgang;
  std::shared_ptr<ice_bilanz::IceBilanz> bilanz;
  bool zulassend = false;
  std::shared_ptr<std::atomic<bool>> abgebrochen;
  // This side made the offer and started the exchange.
  bool anrufer = false;
  // This side rang the other.
  bool klingelt = false;
  // The local access file: a ringing viewer with a fixed password falls back on its salt and costs
  // when the host names none.
  std::filesystem::path zugang_datei;
  ProzessSperre* sperre = nullptr;  // lives as long as the process
  // What the session asks of the reader once admitted: ICE restarts and a new relay connection.
  std::shared_ptr<Neustartauftrag> auftrag;
  // (viewer) Told when the host's answer to an ICE restart has been taken.
  std::function<void()> neustart_vollzogen;
  // (waiting host) The caller as its ring named it: other rings are weighed against it.
  std::optional<KlingelBuch::Anrufer> gerufen{};
};

// The reason word of a refusal for a kind of access the host does not offer: no guess, and the
// other kind would do.
inline constexpr std::string_view art_nicht_angeboten = "art_nicht_angeboten";

// Whether a remote candidate belongs to the description the exchange bound (its ICE username
// fragment): one that names no ufrag belongs to the description in force, one that names another
// does not; nothing belongs before a description is bound.
bool kandidat_passt(const rtc::CandidateInit& kandidat, const std::optional<std::string>& gebundene_ufrag);

// Whether a relayed message's "from" names the peer: numbers compare in their cleaned form
// ("111 222 333" is 111222333).
bool vom_gegenueber(std::string_view von, std::string_view peer_id);

// The question whether the peer is still at the relay: WebRTC's end-of-candidates marker, which
// the peer ignores and the relay answers with "ziel_unbekannt" when the number has left.
signal::Signal anwesenheitsfrage(const std::string& peer_id, const std::string& id);

// Tells the viewer that the host's desktop gives no picture (see kBildFehlt).
void bild_fehlt_senden(const signalweg::Schlange::Sender& ausgang, const std::string& peer, const std::string& id,
                       std::string_view wort, std::uint64_t sekunden);

// Reads until the connection ends or the run loop has set abgebrochen.
boost::asio::awaitable<void> lesen(Leser leser);

// Why a host ends an admitted session when its user refused to share the screen: its capture
// error's Fehler::ursache, and the reason it tells the viewer.
inline constexpr std::string_view kFreigabeAbgelehnt = "freigabe_abgelehnt";
// The same when its desktop's dialog was not answered within its time (nobody at the host).
inline constexpr std::string_view kFreigabeUnbeantwortet = "freigabe_unbeantwortet";
// The same when the host's desktop has nothing that can share it (no back-end, no usable portal).
inline constexpr std::string_view kFreigabeUnmoeglich = "freigabe_unmoeglich";
// Not an end: the host's desktop asks its user now; the message's seconds say how long at most.
inline constexpr std::string_view kFreigabeDialog = "freigabe_dialog";
// The same when its user stopped sharing during the session (in the desktop's panel).
inline constexpr std::string_view kFreigabeBeendet = "freigabe_beendet";
// The same when KWin shows the host neither its screencast nor its fake input (no grant in a
// .desktop file, or the grant taken back), or gives it no stream.
inline constexpr std::string_view kFreigabeKwin = "kwin_verweigert";
// Not an end: the host's desktop gave no picture within kBildFrist; the message's text is the
// desktop's word (desktop_wort), its seconds how long the host waited.
inline constexpr std::string_view kBildFehlt = "bild_fehlt";

// The relay's own refusal, to the user: a number bound to another device key with the seconds
// until the relay lets it go, when the relay says them.
void vermittlung_fehler_melden(ereignis::Ereignisse& senke, const signal::Signal::Fehler& f);

// Tells the peer over signalling that admission was refused, so that it need not wait for its
// deadline: a Fehler addressed to it, with the lockout's seconds when one runs.
void abweisung_senden(const signalweg::Schlange::Sender& ausgang, const std::string& peer, const std::string& id,
                      std::string_view grund, std::optional<std::uint64_t> sekunden);

}  // namespace quandel::media_probe
