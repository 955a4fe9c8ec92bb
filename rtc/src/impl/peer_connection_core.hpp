#pragma once
// The state of one peer connection, stacked ICE -> demux -> DTLS -> SCTP -> data channels, and
// demux -> SRTP (keyed from DTLS) -> interceptors -> tracks for video. Lives
// on the connection's worker thread: every method runs there, every transport reports there, and
// user callbacks are posted there so that they never run inside one of these methods.

#include "impl/demux.hpp"
#include "impl/dtls_transport.hpp"
#include "impl/ice_transport.hpp"
#include "impl/media_description.hpp"
#include "impl/sdp.hpp"
#include "rtc/certificate.hpp"
#include "rtc/data_channel.hpp"
#include "rtc/peer_connection.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <memory>
#include <optional>
#include <vector>

namespace rtc::impl {

class DataChannelRouter;
class MediaSession;
class SctpTransport;

class PeerConnectionCore : public std::enable_shared_from_this<PeerConnectionCore> {
 public:
  struct Callbacks {
    std::function<void(const Candidate&)> local_candidate;
    std::function<void(const CandidateError&)> candidate_error;
    std::function<void(IceGatheringState)> gathering_state;
    std::function<void(IceConnectionState)> ice_connection_state;
    std::function<void(PeerConnectionState)> connection_state;
    std::function<void(std::shared_ptr<DataChannel>)> data_channel;
    std::function<void(std::shared_ptr<RemoteTrack>)> track;
  };

  // context_owner keeps io alive; channels handed out hold it, so that a channel used after its
  // connection is gone posts into a stopped context instead of a destroyed one.
  static Result<std::shared_ptr<PeerConnectionCore>> create(boost::asio::io_context& io,
                                                            std::shared_ptr<void> context_owner,
                                                            const Configuration& config);
  ~PeerConnectionCore();

  Result<SessionDescription> create_offer();
  Result<SessionDescription> create_answer();
  Result<void> set_local_description(const SessionDescription& description);
  Result<void> set_remote_description(const SessionDescription& description);
  std::optional<SessionDescription> local_description() const;
  std::optional<SessionDescription> remote_description() const;
  Result<void> add_ice_candidate(const CandidateInit& init);
  Result<void> restart_ice();
  Result<std::shared_ptr<DataChannel>> create_data_channel(std::string label);

  Result<void> register_video_codec(VideoCodec codec);
  Result<void> register_default_interceptors(DefaultInterceptorConfig config);
  Result<void> add_interceptor(std::unique_ptr<Interceptor> interceptor);
  Result<std::shared_ptr<LocalTrack>> add_track(LocalTrackInit init);
  Result<void> add_receive_transceiver();
  Result<void> write_rtcp(std::vector<rtcp::Packet> packets);

  IceGatheringState gathering_state() const { return gathering_; }
  IceConnectionState ice_connection_state() const { return ice_state_; }
  PeerConnectionState connection_state() const { return connection_; }
  SignalingState signaling_state() const { return signaling_; }
  StatsReport stats() const;

  Callbacks& callbacks() { return callbacks_; }
  void close();

 private:
  PeerConnectionCore(boost::asio::io_context& io, std::shared_ptr<void> context_owner, Certificate certificate,
                     IceTransport::Settings settings, std::vector<CandidateError> unresolved);
  std::shared_ptr<DataChannel> holding_context(std::shared_ptr<DataChannel> channel) const;
  Result<void> start();

  sdp::Description base_description() const;
  Result<sdp::Description> parse_remote(const SessionDescription& description) const;
  Result<void> start_dtls();
  void new_generation();
  Result<void> media_setup_allowed(bool needs_codec) const;
  bool wants_video() const;
  Result<void> bind_media();
  std::shared_ptr<RemoteTrackCore> make_remote_track(std::uint32_t ssrc, const media::RemoteVideo& remote);
  void end_media();
  void on_ice_state(IceTransport::State state);
  void on_local_candidate(Candidate candidate);
  void on_gathering_done();
  void on_dtls_state(DtlsTransport::State state);
  void update_connection_state();
  void schedule_tick();

  // Runs f later on this thread, unless the connection has been closed by then.
  template <class F>
  void emit(F f);
  void emit_state_callbacks();

  boost::asio::io_context& io_;
  std::shared_ptr<void> context_owner_;
  Certificate certificate_;
  IceTransport::Settings ice_settings_;
  std::vector<CandidateError> unresolved_;
  Callbacks callbacks_;
  boost::asio::steady_timer tick_timer_;

  std::shared_ptr<IceTransport> ice_;
  std::unique_ptr<Demux> demux_;
  std::unique_ptr<DtlsTransport> dtls_;
  std::unique_ptr<SctpTransport> sctp_;
  std::unique_ptr<DataChannelRouter> router_;  // from the start: channels are made before the offer
  std::unique_ptr<MediaSession> media_;        // from the start: interceptors come before the offer

  std::optional<media::LocalVideo> video_;
  std::shared_ptr<LocalTrackCore> local_track_;
  bool receive_video_ = false;
  bool media_bound_ = false;

  std::string session_id_;
  std::uint64_t session_version_ = 0;
  std::optional<sdp::Description> local_;
  SdpType local_type_ = SdpType::offer;
  std::optional<sdp::Description> remote_;
  SdpType remote_type_ = SdpType::offer;
  std::vector<std::string> local_candidates_;
  bool restart_pending_ = false;  // this side's restart offer waits for its answer

  SignalingState signaling_ = SignalingState::stable;
  IceGatheringState gathering_ = IceGatheringState::new_;
  IceConnectionState ice_state_ = IceConnectionState::new_;
  PeerConnectionState connection_ = PeerConnectionState::new_;
  DtlsTransport::State dtls_state_ = DtlsTransport::State::New;
  bool dtls_started_ = false;
  bool ice_interrupted_ = false;  // the path went away after it had carried the session
  bool dtls_closed_by_peer_ = false;
  std::vector<std::vector<std::uint8_t>> early_dtls_;  // arrived before the DTLS transport existed
  bool closed_ = false;
};

}  // namespace rtc::impl
