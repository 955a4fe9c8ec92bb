#pragma once
// Video media of a peer connection: the codec it negotiates, the local track that sends H.264
// access units and the remote track that delivers received RTP packets.
//
// Threads: write_sample and write-side getters may be called from any thread (an encoder thread
// among them). Handlers run on the peer connection's thread, never under a lock of the library.

#include "rtc/h264.hpp"
#include "rtc/interceptor.hpp"
#include "rtc/result.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace rtc {

namespace impl {
struct LocalTrackCore;
struct RemoteTrackCore;
}  // namespace impl

// One a=rtcp-fb entry: "nack" with "pli", "ccm" with "fir", or a bare "nack" (empty parameter).
struct RtcpFeedback {
  std::string type;
  std::string parameter;
};

// The one video codec a peer connection offers and accepts. Only "video/H264" is carried.
struct VideoCodec {
  std::string mime_type = "video/H264";
  std::uint32_t clock_rate = 90000;
  std::uint8_t payload_type = 102;
  std::string fmtp;                    // a=fmtp parameters, written as given
  std::vector<RtcpFeedback> feedback;  // in the order they are written
};

// What the application names a local track by; the SSRC is chosen at random.
struct LocalTrackInit {
  std::string stream_id;
  std::string track_id;
  std::string label;
};

// The video track this side sends.
class LocalTrack {
 public:
  explicit LocalTrack(std::shared_ptr<impl::LocalTrackCore> core);
  ~LocalTrack();
  LocalTrack(const LocalTrack&) = delete;
  LocalTrack& operator=(const LocalTrack&) = delete;

  std::uint32_t ssrc() const;
  // The payload type the peer accepted; 0 until the offer/answer exchange is complete.
  std::uint8_t payload_type() const;
  // Packetises one Annex-B access unit (RFC 6184 mode 1, marker on its last packet, the 90 kHz
  // clock advanced by duration) and hands the packets to the connection's thread, which passes
  // them through the interceptors, SRTP and ICE. Fails before negotiation, before SRTP is keyed,
  // after the connection closed, and on a bad duration.
  Result<void> write_sample(std::span<const std::uint8_t> access_unit, h264::Duration duration);
  // The same for an access unit taken since_first after the stream's first: its timestamp is that
  // time on the 90 kHz clock (h264::Payloader::packetize_at), so that it follows the pictures'
  // own times at any rate. Fails as above, and on a negative time.
  Result<void> write_sample_at(std::span<const std::uint8_t> access_unit, std::chrono::nanoseconds since_first);

  // Every incoming RTCP datagram of the connection, one compound packet per batch, each exactly
  // once (application interceptors that forward copies included).
  void on_rtcp(std::function<void(const RtcpMessage&)> handler);
  // The RTCP stream ended: the connection closed or failed. Called once: inside close() when the
  // application closes, at once on this thread when set after the end.
  void on_end(std::function<void()> handler);

 private:
  std::shared_ptr<impl::LocalTrackCore> core_;
};

// One received RTP packet as the application reads it.
struct RtpPacketInfo {
  std::uint16_t sequence_number = 0;
  std::uint32_t timestamp = 0;
  bool marker = false;
  std::uint8_t payload_type = 0;
  std::vector<std::uint8_t> payload;
};

// A video track the peer sends, reported by PeerConnection::on_track.
class RemoteTrack {
 public:
  explicit RemoteTrack(std::shared_ptr<impl::RemoteTrackCore> core);
  ~RemoteTrack();
  RemoteTrack(const RemoteTrack&) = delete;
  RemoteTrack& operator=(const RemoteTrack&) = delete;

  std::uint32_t ssrc() const;
  std::string stream_id() const;  // from the peer's a=msid; empty when it gave none
  std::string track_id() const;
  // Packets in arrival order, after SRTP and the interceptors. Packets that arrive before a handler
  // is set are kept (up to 4096) and handed to the first handler.
  void on_packet(std::function<void(const RtpPacketInfo&)> handler);
  // The track ended (the peer's BYE for its SSRC, or the connection closed or failed). Once, after
  // the last packet; inside close() when the application closes. Packets still kept for a handler
  // that was never set are dropped at the end.
  void on_end(std::function<void()> handler);
  bool ended() const;

 private:
  std::shared_ptr<impl::RemoteTrackCore> core_;
};

}  // namespace rtc
