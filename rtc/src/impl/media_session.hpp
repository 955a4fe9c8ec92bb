#pragma once
// The media path of a peer connection: local tracks -> interceptor chain -> SRTP -> the RTP path of
// the demux, and back: SRTP/SRTCP -> chain -> remote tracks and the local tracks' RTCP handlers.
// Lives on the connection's thread like everything in the core.

#include "impl/datagram_transport.hpp"
#include "impl/srtp_session.hpp"
#include "impl/track_core.hpp"
#include "rtc/interceptor.hpp"
#include "rtc/stats.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace rtc::impl {

class MediaSession {
 public:
  // An RTP packet of this payload type from an SSRC that no description named: the peer's track
  // without a=ssrc lines. Returns the track to bind it to, or nullptr to drop it.
  using UnknownStream = std::function<std::shared_ptr<RemoteTrackCore>(std::uint32_t ssrc)>;

  MediaSession(boost::asio::io_context& io, std::shared_ptr<void> context_owner, DatagramTransport& path);
  ~MediaSession();
  MediaSession(const MediaSession&) = delete;
  MediaSession& operator=(const MediaSession&) = delete;

  Result<void> add_defaults(DefaultInterceptorConfig config);
  Result<void> add_interceptor(std::unique_ptr<Interceptor> interceptor);

  // Binds a negotiated local stream; its track starts taking samples once SRTP is keyed.
  void bind_local(std::shared_ptr<LocalTrackCore> track, const StreamInfo& info);
  void bind_remote(std::shared_ptr<RemoteTrackCore> track, const StreamInfo& info);
  // RTP of payload_type from an unnamed SSRC goes to unknown (once per SSRC) with this info.
  void expect_unnamed(const StreamInfo& info, UnknownStream unknown);

  // Keys SRTP from the DTLS export; media flows from here on.
  Result<void> key(SrtpProfile profile, std::span<const std::uint8_t> material, DtlsRole role);
  Result<void> write_rtcp(std::vector<rtcp::Packet> packets);
  void fill_stats(StatsReport& report) const;
  // Ends every track and stops the chain; nothing is sent or delivered afterwards.
  void close();

 private:
  void receive(std::span<const std::uint8_t> datagram);
  void open_sink(LocalTrackCore& track);
  void send_packets(Packets packets);
  void dispatch();
  void arm_timer();

  boost::asio::io_context& io_;
  std::shared_ptr<void> context_owner_;
  DatagramTransport& path_;
  boost::asio::steady_timer timer_;
  std::optional<TimePoint> armed_for_;
  std::optional<SrtpSession> srtp_;
  InterceptorChain chain_;
  // What the chain hands to the application is collected and delivered after the chain's call
  // returns, since handlers may write RTCP and the chain must not be entered from its callbacks.
  std::vector<RtpMessage> rtp_out_;
  std::vector<RtcpMessage> rtcp_out_;

  std::vector<std::pair<std::shared_ptr<LocalTrackCore>, StreamInfo>> local_;
  std::map<std::uint32_t, std::shared_ptr<RemoteTrackCore>> remote_;
  std::optional<StreamInfo> unnamed_;
  UnknownStream unknown_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  bool closed_ = false;
};

}  // namespace rtc::impl
