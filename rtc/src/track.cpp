#include "rtc/track.hpp"

#include "impl/track_core.hpp"

namespace rtc {

LocalTrack::LocalTrack(std::shared_ptr<impl::LocalTrackCore> core) : core_(std::move(core)) {}
LocalTrack::~LocalTrack() = default;

std::uint32_t LocalTrack::ssrc() const { return core_->ssrc; }
std::uint8_t LocalTrack::payload_type() const { return core_->payload_type.load(); }

Result<void> LocalTrack::write_sample(std::span<const std::uint8_t> access_unit, h264::Duration duration) {
  // Packetised here, on the caller's thread, under the track's own short lock; the connection's
  // thread only protects and sends.
  std::lock_guard lock(core_->mutex);
  if (!core_->payloader) return Error{"the track is not negotiated"};
  if (!core_->sink) return Error{"the track has no keyed transport (not connected yet, or closed)"};
  auto packets = core_->payloader->packetize(access_unit, duration);
  if (!packets) return packets.error();
  if (!packets->empty()) core_->sink(std::move(*packets));
  return {};
}

void LocalTrack::on_rtcp(std::function<void(const RtcpMessage&)> handler) {
  std::lock_guard lock(core_->handlers_mutex);
  core_->rtcp_handler = std::move(handler);
}

void LocalTrack::on_end(std::function<void()> handler) {
  {
    std::lock_guard lock(core_->handlers_mutex);
    core_->end_handler = std::move(handler);
  }
  if (core_->ended) core_->take_end_handler();  // ended before: called here, once
}

RemoteTrack::RemoteTrack(std::shared_ptr<impl::RemoteTrackCore> core) : core_(std::move(core)) {}
RemoteTrack::~RemoteTrack() = default;

std::uint32_t RemoteTrack::ssrc() const { return core_->ssrc; }
std::string RemoteTrack::stream_id() const { return core_->stream_id; }
std::string RemoteTrack::track_id() const { return core_->track_id; }
bool RemoteTrack::ended() const { return core_->ended.load(); }

void RemoteTrack::on_packet(std::function<void(const RtpPacketInfo&)> handler) {
  {
    std::lock_guard lock(core_->mutex);
    core_->packet_handler = std::move(handler);
  }
  core_->schedule_drain();
}

void RemoteTrack::on_end(std::function<void()> handler) {
  {
    std::lock_guard lock(core_->mutex);
    core_->end_handler = std::move(handler);
  }
  core_->schedule_drain();
}

}  // namespace rtc
