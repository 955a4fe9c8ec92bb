/*
 * Builds a session's peer connection, translates descriptions and candidates between the WebRTC
 * stack and signalling, and reads the connection path out of the statistics. Setup and path lookup
 * hand failures back as an Ergebnis with a text, while set_remote_und_drain() and the path reports
 * log them and carry on without the caller noticing. For the path, verbindungsweg() evaluates one
 * report, melde_verbindungsweg_frueh() repeats that until a pair is selected or the time is up,
 * and log_verbindungsweg() does it once. Both reports raise the sink's weg event only when a path
 * was found.
 */
#include "peer/peer.hpp"

#include "quandel/protokoll.hpp"
#include "peer/rtcp_forwarder.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include <chrono>
#include <variant>

namespace quandel::peer {

namespace {
Fehler fehler(std::string meldung) { return Fehler{std::move(meldung), {}}; }
std::string_view oder_strich(const std::string& s) { return s.empty() ? std::string_view("-") : std::string_view(s); }
}  // namespace

Ergebnis<std::vector<rtc::IceServer>> ice_servers(const std::vector<std::string>& stun,
                                                  const std::vector<std::string>& turn, const std::string& turn_user,
                                                  const std::string& turn_pass) {
  std::vector<rtc::IceServer> server;
  for (const auto& h : stun) server.push_back(rtc::IceServer{{fmt::format("stun:{}", h)}, {}, {}});
  // The credentials matter only when a TURN server is given, so a list of STUN servers alone works
  // with both empty. A missing user is reported before a missing password.
  if (!turn.empty() && turn_user.empty())
    return fehler("TURN-Server angegeben, aber kein Nutzername (--turn-user bzw. QUANDEL_TURN_USER)");
  if (!turn.empty() && turn_pass.empty())
    return fehler(
        "TURN-Server angegeben, aber kein Passwort — es kommt ausschließlich aus der Umgebungsvariablen "
        "QUANDEL_TURN_PASS (nie als Kommandozeilen-Flag)");
  for (const auto& h : turn)
    server.push_back(rtc::IceServer{{fmt::format("turn:{}?transport=udp", h)}, turn_user, turn_pass});
  return server;
}

Ergebnis<std::shared_ptr<rtc::PeerConnection>> bauen(const Aufbau& aufbau) {
  rtc::Configuration konfig;
  konfig.ice_servers = aufbau.ice_servers;
  // Restricts ICE to relayed candidates; without the flag the configuration keeps the stack's own
  // default policy.
  if (aufbau.nur_relay) konfig.transport_policy = rtc::TransportPolicy::relay;
  konfig.certificate = aufbau.zertifikat;
  // Port 0 lets the operating system pick a free port, here on every IPv4 interface.
  konfig.bind_address = aufbau.udp_adresse.value_or("0.0.0.0:0");
  auto pc = rtc::PeerConnection::create(konfig);
  if (!pc) return fehler(pc.error().message);
  auto& verbindung = **pc;
  if (auto r = verbindung.register_video_codec(h264_codec()); !r) return fehler(r.error().message);
  // The order of the following calls fixes the chain, as each interceptor added lies outside the
  // earlier ones. An outgoing packet therefore meets the loss probe first, and one dropped there
  // never reaches the defaults.
  if (auto r = verbindung.register_default_interceptors(); !r) return fehler(r.error().message);
  if (auto r = verbindung.add_interceptor(std::make_unique<rtcp_forwarder::RtcpForwarderInterceptor>()); !r)
    return fehler(r.error().message);
  if (auto r = verbindung.add_interceptor(
          std::make_unique<verlusttest::VerlustTestInterceptor>(aufbau.verlust, aufbau.verlust_promille));
      !r)
    return fehler(r.error().message);
  return std::move(*pc);
}

// The two feedback entries are the two standard ways for a receiver to ask the sender for a full
// picture, which it needs after losses it cannot repair.
rtc::VideoCodec h264_codec() {
  return rtc::VideoCodec{"video/H264",
                         90000,
                         102,
                         "level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f",
                         {{"nack", "pli"}, {"ccm", "fir"}}};
}

rtc::SessionDescription nach_rtc(const signal::RTCSessionDescription& d) {
  using signal::RTCSdpType;
  rtc::SessionDescription r;
  switch (d.type) {
    case RTCSdpType::Answer: r.type = rtc::SdpType::answer; break;
    case RTCSdpType::Pranswer: r.type = rtc::SdpType::pranswer; break;
    case RTCSdpType::Rollback: r.type = rtc::SdpType::rollback; break;
    // A description without a type counts as an offer. The way back has no such case, so
    // Unspecified returns from a round trip as Offer.
    case RTCSdpType::Offer:
    case RTCSdpType::Unspecified: r.type = rtc::SdpType::offer; break;
  }
  r.sdp = d.sdp;
  return r;
}

signal::RTCSessionDescription aus_rtc(const rtc::SessionDescription& d) {
  using signal::RTCSdpType;
  signal::RTCSessionDescription r;
  switch (d.type) {
    case rtc::SdpType::offer: r.type = RTCSdpType::Offer; break;
    case rtc::SdpType::pranswer: r.type = RTCSdpType::Pranswer; break;
    case rtc::SdpType::answer: r.type = RTCSdpType::Answer; break;
    case rtc::SdpType::rollback: r.type = RTCSdpType::Rollback; break;
  }
  r.sdp = d.sdp;
  return r;
}

rtc::CandidateInit nach_rtc(const signal::RTCIceCandidateInit& c) {
  return rtc::CandidateInit{c.candidate, c.sdp_mid, c.sdp_mline_index, c.username_fragment, c.url};
}

signal::RTCIceCandidateInit aus_rtc(const rtc::CandidateInit& c) {
  return signal::RTCIceCandidateInit{c.candidate, c.sdp_mid, c.sdp_mline_index, c.username_fragment, c.url};
}

void set_remote_und_drain(const rtc::SessionDescription& beschreibung, rtc::PeerConnection& pc, std::string_view label,
                          Kandidatenpuffer& puffer) {
  if (auto r = pc.set_remote_description(beschreibung); !r) {
    protokoll::log().warn("[{}] set_remote_description: {}", label, r.error().message);
    return;
  }
  puffer.remote_gesetzt = true;
  // The candidates are moved out and the buffer is cleared explicitly, since a moved-from vector
  // has no guaranteed content. A second description therefore does not add the same candidates
  // again.
  auto kandidaten = std::move(puffer.kandidaten);
  puffer.kandidaten.clear();
  // A refused candidate is logged and skipped; the remaining ones are still tried, because a
  // single usable one can be enough for a connection.
  for (const auto& k : kandidaten)
    if (auto r = pc.add_ice_candidate(k); !r)
      protokoll::log().warn("[{}] gepufferter ICE-Kandidat abgelehnt: {}", label, r.error().message);
}

void sende_pake(const signalweg::Schlange::Sender& ausgang, const std::string& to, const std::string& from,
                const pake::PakeNachricht& nachricht) {
  // Every PakeNachricht has a JSON form, so nothing can be refused here; a closed queue drops it.
  ausgang.senden(signal::Signal{signal::Signal::Pake{to, from, pake::als_wert(nachricht)}});
}

namespace {

// One end of the selected pair. The defaults are also the result when its entry cannot be found:
// the type reads "unbekannt", and the empty address is later printed as "-".
struct Ende {
  std::string typ = "unbekannt";
  std::string addr;
  std::string url;
};

// Looks for the candidate under prefix plus id first and then under the bare id, so a report may
// use either form of key. For the id "abc" and the local prefix that is
// "RTCLocalIceCandidate_abc", then "abc". A missing entry or one of another kind gives the default
// Ende instead of an error, so a path can be reported with one end unknown.
template <class Stats>
Ende ende_lesen(const rtc::StatsReport& bericht, std::string_view praefix, const std::string& id) {
  auto it = bericht.entries.find(fmt::format("{}{}", praefix, id));
  if (it == bericht.entries.end()) it = bericht.entries.find(id);
  if (it == bericht.entries.end()) return {};
  const auto* c = std::get_if<Stats>(&it->second);
  if (c == nullptr) return {};
  std::string typ(rtc::to_string(c->candidate_type));
  // Fixes the word for a type the stack left open, whatever to_string() returns for it. It stays
  // distinct from "unbekannt", which means that no entry was found.
  if (c->candidate_type == rtc::CandidateType::unspecified) typ = "Unspecified";
  return Ende{std::move(typ), fmt::format("{}:{}", c->address, c->port), c->url};
}

}  // namespace

// Goes from the transport entry to the id of the selected pair, from there to the pair and then to
// its two candidates. Only a missing transport or pair is an error; the early report takes that as
// a reason to look again.
Ergebnis<Verbindungsweg> verbindungsweg(const rtc::StatsReport& bericht) {
  const auto* transport = bericht.transport();
  if (transport == nullptr) return fehler("keine Transport-Statistik vorhanden");
  const auto& paar_id = transport->selected_candidate_pair_id;
  const auto it = bericht.entries.find(paar_id);
  const auto* paar = it == bericht.entries.end() ? nullptr : std::get_if<rtc::CandidatePairStats>(&it->second);
  if (paar == nullptr) return fehler(fmt::format("kein nominiertes Kandidatenpaar (id={:?})", paar_id));
  auto lokal = ende_lesen<rtc::LocalCandidateStats>(bericht, "RTCLocalIceCandidate_", paar->local_candidate_id);
  auto remote = ende_lesen<rtc::RemoteCandidateStats>(bericht, "RTCRemoteIceCandidate_", paar->remote_candidate_id);
  Verbindungsweg weg;
  // The local end's relay URL wins and the remote one only fills in, so the field is never empty.
  weg.relay_url = !lokal.url.empty() ? lokal.url : !remote.url.empty() ? remote.url : "-";
  weg.lokal = std::move(lokal.typ);
  weg.remote = std::move(remote.typ);
  weg.lokal_addr = std::move(lokal.addr);
  weg.remote_addr = std::move(remote.addr);
  // The statistics give the round trip in seconds: 0.025 becomes 25.0 ms.
  weg.rtt_ms = paar->current_round_trip_time * 1000.0;
  // Only recorded: a selected pair that is not nominated still counts as the path.
  weg.nominiert = paar->nominated;
  return weg;
}

Ergebnis<Verbindungsweg> verbindungsweg(const rtc::PeerConnection& pc) { return verbindungsweg(pc.stats()); }

std::string weg_frueh_zeile(const Verbindungsweg& weg, std::uint64_t nach_ms) {
  return fmt::format("WEG-FRUEH lokal={} remote={} relay_url={} rtt_ms={:.1f} ueber_relay={} nach_ms={}", weg.lokal,
                     weg.remote, weg.relay_url, weg.rtt_ms, weg.ueber_relay() ? "ja" : "nein", nach_ms);
}

std::string weg_adresse_zeile(const Verbindungsweg& weg) {
  return fmt::format("WEG-ADRESSE lokal={} remote={}", oder_strich(weg.lokal_addr), oder_strich(weg.remote_addr));
}

void melde_weg(ereignis::Ereignisse& senke, const Verbindungsweg& weg, std::uint64_t nach_ms) {
  protokoll::zeile(senke, weg_frueh_zeile(weg, nach_ms));
  protokoll::zeile(senke, weg_adresse_zeile(weg));
  senke.weg(weg.lokal, weg.ueber_relay());
}

// The parameters are taken by value so that the coroutine owns them across its waits; the
// connection and the sink stay alive until it ends.
boost::asio::awaitable<void> melde_verbindungsweg_frueh(std::string id, std::shared_ptr<rtc::PeerConnection> pc,
                                                        ereignis::EreignissePtr senke) {
  using Uhr = std::chrono::steady_clock;
  const auto start = Uhr::now();
  boost::asio::steady_timer wecker(co_await boost::asio::this_coro::executor);
  // Looks before it checks the time, so a path that already stands is reported without a wait, and
  // one last look happens once the second is over. Each wait lasts at least 25 ms, so after 1000 /
  // 25 = 40 waits at the latest the loop ends, with 41 looks at most.
  for (;;) {
    auto weg = verbindungsweg(*pc);
    const auto vergangen = Uhr::now() - start;
    if (weg) {
      const auto ms =
          static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(vergangen).count());
      protokoll::log().info("[{}] {}", id, weg_frueh_zeile(*weg, ms));
      melde_weg(*senke, *weg, ms);
      co_return;
    }
    if (vergangen >= std::chrono::seconds(1)) break;
    wecker.expires_after(std::chrono::milliseconds(25));
    // With use_awaitable a cancelled wait throws, which leaves the coroutine without a report or
    // the warning below.
    co_await wecker.async_wait(boost::asio::use_awaitable);
  }
  // Only the log learns of the timeout; the sink gets neither a line nor an event.
  protokoll::log().warn(
      "[{}] Verbindungsweg stand binnen {} ms nicht fest — die Oberfläche bleibt ohne Wegangabe, bis die Endzeile "
      "kommt",
      id, 1000);
}

void log_verbindungsweg(const std::string& id, const rtc::PeerConnection& pc, ereignis::Ereignisse& senke) {
  auto weg = verbindungsweg(pc);
  // Without a path the sink gets no event, so whatever the early report raised remains its last
  // word from here.
  if (!weg) {
    protokoll::log().warn("[{}] VERBINDUNGSWEG unbekannt: {}", id, weg.error().meldung);
    return;
  }
  protokoll::log().info(
      "[{}] VERBINDUNGSWEG lokal={} remote={} relay_url={} rtt_ms={:.1f} nominiert={} lokal_addr={} remote_addr={}", id,
      weg->lokal, weg->remote, weg->relay_url, weg->rtt_ms, weg->nominiert, oder_strich(weg->lokal_addr),
      oder_strich(weg->remote_addr));
  // Unlike melde_weg(), this sends no text lines to the sink; the details, addresses included, go
  // to the log alone.
  senke.weg(weg->lokal, weg->ueber_relay());
}

}  // namespace quandel::peer
