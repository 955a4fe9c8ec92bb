#pragma once
// The session's peer connection: its ICE servers, building it, applying a remote description with
// the candidates that came before it, the PAKE messages over signalling, and the connection path
// read from its statistics.

#include "quandel/ereignis.hpp"
#include "quandel/fehler.hpp"
#include "quandel/zugang/pake_nachricht.hpp"
#include "quandel/signalisierung/signal.hpp"
#include "signalisierung/signalweg.hpp"
#include "peer/verlusttest.hpp"

#include <rtc/configuration.hpp>
#include <rtc/description.hpp>
#include <rtc/peer_connection.hpp>
#include <rtc/stats.hpp>
#include <rtc/track.hpp>

#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quandel::peer {

// STUN entries first ("stun:{}"), then TURN entries ("turn:{}?transport=udp") with user and
// password; a TURN list without user or password fails.
Ergebnis<std::vector<rtc::IceServer>> ice_servers(const std::vector<std::string>& stun,
                                                  const std::vector<std::string>& turn, const std::string& turn_user,
                                                  const std::string& turn_pass);

// The one video codec of every session: H.264, packetization mode 1, payload type 102.
rtc::VideoCodec h264_codec();

struct Aufbau {
  std::vector<rtc::IceServer> ice_servers;
  bool nur_relay = false;
  std::optional<rtc::CertificatePem> zertifikat;
  std::optional<std::string> udp_adresse;  // "0.0.0.0:0" without one
  std::shared_ptr<verlusttest::VerlustZaehler> verlust = std::make_shared<verlusttest::VerlustZaehler>();
  std::uint32_t verlust_promille = 0;
};
// The connection with the H.264 codec and its interceptor chain: the stack's defaults innermost,
// then the RTCP forwarder, then the loss probe outermost.
Ergebnis<std::shared_ptr<rtc::PeerConnection>> bauen(const Aufbau& aufbau);

// Between the stack's forms and the signalling payloads.
rtc::SessionDescription nach_rtc(const signal::RTCSessionDescription& d);
signal::RTCSessionDescription aus_rtc(const rtc::SessionDescription& d);
rtc::CandidateInit nach_rtc(const signal::RTCIceCandidateInit& c);
signal::RTCIceCandidateInit aus_rtc(const rtc::CandidateInit& c);

// The signalling reader's candidates that arrived before any remote description.
struct Kandidatenpuffer {
  std::vector<rtc::CandidateInit> kandidaten;
  bool remote_gesetzt = false;
};

// Sets the remote description, then adds the buffered candidates in arrival order. A refused
// description leaves flag and buffer as they were.
void set_remote_und_drain(const rtc::SessionDescription& beschreibung, rtc::PeerConnection& pc, std::string_view label,
                          Kandidatenpuffer& puffer);

// Queues the message as Signal::Pake; a message that cannot be written is logged and dropped.
void sende_pake(const signalweg::Schlange::Sender& ausgang, const std::string& to, const std::string& from,
                const pake::PakeNachricht& nachricht);

struct Verbindungsweg {
  std::string lokal;
  std::string remote;
  std::string lokal_addr;
  std::string remote_addr;
  std::string relay_url;
  double rtt_ms = 0;
  bool nominiert = false;
  bool ueber_relay() const { return lokal == "relay" || remote == "relay"; }
};

// The selected pair of a statistics report, or an error text.
Ergebnis<Verbindungsweg> verbindungsweg(const rtc::StatsReport& bericht);
Ergebnis<Verbindungsweg> verbindungsweg(const rtc::PeerConnection& pc);

std::string weg_frueh_zeile(const Verbindungsweg& weg, std::uint64_t nach_ms);
std::string weg_adresse_zeile(const Verbindungsweg& weg);
// Reports the early line and the address line and raises `weg`.
void melde_weg(ereignis::Ereignisse& senke, const Verbindungsweg& weg, std::uint64_t nach_ms);
// Polls for the path every 25 ms for up to one second.
boost::asio::awaitable<void> melde_verbindungsweg_frueh(std::string id, std::shared_ptr<rtc::PeerConnection> pc,
                                                        ereignis::EreignissePtr senke);
// The final path: a log line and the `weg` event.
void log_verbindungsweg(const std::string& id, const rtc::PeerConnection& pc, ereignis::Ereignisse& senke);

}  // namespace quandel::peer
