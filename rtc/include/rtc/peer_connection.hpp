#pragma once
// A WebRTC peer connection: ICE (host, srflx, prflx, relay candidates), DTLS, SCTP data channels
// and one bundled H.264 video section over SRTP, negotiated by offer and answer with trickled
// candidates.
//
// Threads: every peer connection owns one thread on which all its state changes and every
// callback run. The methods may be called from any thread, also from inside a callback; they
// return once the work is done. Callbacks never run under a lock of the library. After close()
// returns no callback runs any more.

#include "rtc/configuration.hpp"
#include "rtc/data_channel.hpp"
#include "rtc/description.hpp"
#include "rtc/result.hpp"
#include "rtc/interceptor.hpp"
#include "rtc/stats.hpp"
#include "rtc/track.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace rtc {

namespace impl {
class PeerConnectionCore;
class Worker;
}  // namespace impl

enum class IceGatheringState { new_, gathering, complete };
// disconnected: nothing heard from the peer for 1 s (echo probes keep an idle path busy), back to
// connected when traffic returns; failed: checks failed, no candidate at all, or 30 s of silence.
enum class IceConnectionState { new_, checking, connected, disconnected, failed, closed };
// connected once ICE and DTLS are; failed on ICE or DTLS failure (a certificate that does not
// match the remote a=fingerprint among them); closed after close() or the peer's close_notify.
enum class PeerConnectionState { new_, connecting, connected, disconnected, failed, closed };
enum class SignalingState { stable, have_local_offer, have_remote_offer, closed };

// The W3C names: "new", "gathering", "checking", "connected", ...
std::string_view to_string(IceGatheringState state);
std::string_view to_string(IceConnectionState state);
std::string_view to_string(PeerConnectionState state);
std::string_view to_string(SignalingState state);

// A STUN or TURN server that gave no candidate (unreachable, unresolvable, credentials refused).
struct CandidateError {
  std::string url;
  std::string text;
};

class PeerConnection {
 public:
  // Fails when the configuration cannot be used: bad bind address, ICE server URL or certificate.
  static Result<std::shared_ptr<PeerConnection>> create(const Configuration& configuration);
  // Starts the process's one-time set-up of the media keys' ciphers (libsrtp) on a thread of its
  // own, if it has not started yet; create() starts it too. For a side that knows a connection will
  // come: a host waiting for a call. Sets up OpenSSL first, on the caller's thread: its cleanup at
  // exit then follows the end of whatever the caller makes afterwards.
  static void preload();
  // Whether that set-up is done, waiting for it up to `wait` (and starting it if it has not started):
  // for a side that prepares before it calls, to know that its first connection will not wait.
  static bool preloaded(std::chrono::milliseconds wait);

  PeerConnection(const PeerConnection&) = delete;
  PeerConnection& operator=(const PeerConnection&) = delete;
  ~PeerConnection();  // closes

  Result<SessionDescription> create_offer();
  Result<SessionDescription> create_answer();  // needs a remote offer
  // Applies an offer or answer made by this side (type and SDP as create_* gave them) and starts
  // gathering candidates.
  Result<void> set_local_description(const SessionDescription& description);
  Result<void> set_remote_description(const SessionDescription& description);
  // The local description with the fingerprint and every candidate gathered so far.
  std::optional<SessionDescription> local_description() const;
  std::optional<SessionDescription> remote_description() const;
  // Refused without a remote description, for another ICE generation or an unusable candidate.
  Result<void> add_ice_candidate(const CandidateInit& candidate);

  // ICE restart (RFC 8445 section 9): new local credentials and a new gathering, offered by the
  // next create_offer and set_local_description; the answer must bring the peer's new ones. The
  // previous pair carries on until the new generation has selected one; DTLS, SCTP and the media
  // go on undisturbed. The side that receives an offer with new credentials restarts in
  // set_remote_description by itself. Either description must keep the peer's certificate: one
  // with another fingerprint is refused and changes nothing. Needs a finished negotiation.
  Result<void> restart_ice();

  // An ordered, reliable channel. Channels made before the offer open in the order of creation
  // once the connection is up; the peer learns of them through on_data_channel.
  Result<std::shared_ptr<DataChannel>> create_data_channel(std::string label);

  // Media. Everything below is set up before the offer is made (or the remote offer applied);
  // afterwards the calls fail. With a codec and a local track or receive transceiver the
  // description carries m=video first (mid 0), then m=application, both bundled with rtcp-mux.
  //
  // The one video codec offered and accepted; a second registration fails.
  Result<void> register_video_codec(VideoCodec codec);
  // The default interceptors (transport-cc, sender reports, receiver reports about every second,
  // NACK responder and generator) and what they need negotiated: rtcp-fb "nack" and
  // "transport-cc" on the codec and the transport-wide-cc header extension. Needs the codec.
  // A sender_ssrc of 0 is replaced by a random one.
  Result<void> register_default_interceptors(DefaultInterceptorConfig config = {});
  // Wraps every interceptor added so far: application interceptors added after the defaults sit
  // outside them, nearer the tracks.
  Result<void> add_interceptor(std::unique_ptr<Interceptor> interceptor);
  // The one local video track (random SSRC); it is offered sendonly, or sendrecv with a receive
  // transceiver too. Needs the codec.
  Result<std::shared_ptr<LocalTrack>> add_track(LocalTrackInit init);
  // Receives video: offered recvonly, and an offer's video is answered recvonly. Without it an
  // offered video track is refused. Needs the codec.
  Result<void> add_receive_transceiver();
  // RTCP from the application as one compound datagram through the interceptors (a viewer's PLI
  // with sender SSRC 0, say). Fails before SRTP is keyed and after close.
  Result<void> write_rtcp(std::vector<rtcp::Packet> packets);
  // A video track of the peer, once its SSRC is known (from a=ssrc, else from its first packet).
  void on_track(std::function<void(std::shared_ptr<RemoteTrack>)> callback);

  IceGatheringState gathering_state() const;
  IceConnectionState ice_connection_state() const;
  PeerConnectionState connection_state() const;
  SignalingState signaling_state() const;
  StatsReport stats() const;

  void on_local_candidate(std::function<void(const Candidate&)> callback);
  void on_candidate_error(std::function<void(const CandidateError&)> callback);
  void on_gathering_state(std::function<void(IceGatheringState)> callback);
  void on_ice_connection_state(std::function<void(IceConnectionState)> callback);
  void on_connection_state(std::function<void(PeerConnectionState)> callback);
  // A channel the peer opened. Called as the channel opens, before its first message, so that
  // handlers attached here miss nothing.
  void on_data_channel(std::function<void(std::shared_ptr<DataChannel>)> callback);

  // Closes the transports (close_notify, channels closing); the state becomes closed. Idempotent.
  void close();

 private:
  PeerConnection();
  template <class F>
  auto on_worker(F&& f) const;

  std::unique_ptr<impl::Worker> worker_;
  std::shared_ptr<impl::PeerConnectionCore> core_;
};

}  // namespace rtc
