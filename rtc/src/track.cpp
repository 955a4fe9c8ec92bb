/*
 * Wraps shared track cores in the handles an application holds. Samples written to a local track
 * are packetised and passed to the core's sink in one locked step. Handlers are stored under a
 * lock first, and only then is the core checked for an earlier end or asked to schedule a drain.
 */
#include "rtc/track.hpp"

#include "impl/track_core.hpp"

namespace rtc {

LocalTrack::LocalTrack(std::shared_ptr<impl::LocalTrackCore> core) : core_(std::move(core)) {}
LocalTrack::~LocalTrack() = default;

std::uint32_t LocalTrack::ssrc() const { return core_->ssrc; }
std::uint8_t LocalTrack::payload_type() const { return core_->payload_type.load(); }

namespace {

// Packetised here, on the caller's thread, under the track's own short lock; the connection's
// thread only protects and sends.
template <class Packetize>
Result<void> send_packetised(impl::LocalTrackCore& core, Packetize packetize) {
  // Held until the sink has taken the packets, so batches from several threads reach it in the
  // order they were packetised.
  std::lock_guard lock(core.mutex);
  if (!core.payloader) return Error{"the track is not negotiated"};
  // Both checks come before packetize, so a refused sample does not touch the payloader.
  if (!core.sink) return Error{"the track has no keyed transport (not connected yet, or closed)"};
  auto packets = packetize(*core.payloader);
  if (!packets) return packets.error();
  // A sample that yields no packets counts as success, and the sink is not called.
  if (!packets->empty()) core.sink(std::move(*packets));
  return {};
}

}  // namespace

Result<void> LocalTrack::write_sample(std::span<const std::uint8_t> access_unit, h264::Duration duration) {
  return send_packetised(*core_, [&](h264::Payloader& p) { return p.packetize(access_unit, duration); });
}

Result<void> LocalTrack::write_sample_at(std::span<const std::uint8_t> access_unit,
                                         std::chrono::nanoseconds since_first) {
  return send_packetised(*core_, [&](h264::Payloader& p) { return p.packetize_at(access_unit, since_first); });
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
  // Read after the handler is stored: checked the other way round, an end falling in between could
  // be missed. The lock is already released here.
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
  // Requested after the handler is in place and the lock released, so a drain can find the new
  // handler.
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
