/*
 * Runs packets between the tracks, the interceptor chain, SRTP and the datagram path. Streams may
 * be bound before or after key(), but until it succeeds nothing is sent and received datagrams are
 * dropped. Each entry into the chain, from a track's samples, a datagram, an RTCP write or the
 * timer, is followed by dispatch(), which delivers what the chain queued, and arm_timer(), which
 * follows the chain's next deadline. closed_ stops all of these paths, and alive_ lets queued
 * handlers notice that the session is gone.
 */
#include "impl/media_session.hpp"

#include "rtc/rtp.hpp"

#include <boost/asio/post.hpp>

#include <random>

namespace rtc::impl {

namespace {

// RFC 5761: with rtcp-mux, packet types 192..223 in the second byte are RTCP (64..95 once the
// marker bit is taken off), everything else RTP.
bool is_rtcp(std::span<const std::uint8_t> d) { return d.size() >= 2 && d[1] >= 192 && d[1] <= 223; }

}  // namespace

MediaSession::MediaSession(boost::asio::io_context& io, std::shared_ptr<void> context_owner, DatagramTransport& path)
    : io_(io),
      context_owner_(std::move(context_owner)),
      path_(path),
      timer_(io),
      chain_({
          .send_rtp =
              [this](std::span<const std::uint8_t> packet) {
                if (!srtp_) return;
                // protect_rtp works on the buffer itself, so the chain's read-only packet is
                // copied first.
                std::vector<std::uint8_t> bytes(packet.begin(), packet.end());
                if (srtp_->protect_rtp(bytes)) path_.send(bytes);
              },
          .send_rtcp =
              [this](std::span<const std::uint8_t> datagram) {
                if (!srtp_) return;
                std::vector<std::uint8_t> bytes(datagram.begin(), datagram.end());
                if (srtp_->protect_rtcp(bytes)) path_.send(bytes);
              },
          .on_rtp = [this](const RtpMessage& m) { rtp_out_.push_back(m); },
          .on_rtcp = [this](const RtcpMessage& m) { rtcp_out_.push_back(m); },
      }) {
  // Registered in the body, when all members exist, since the callback uses them.
  path_.on_receive([this](std::span<const std::uint8_t> d) { receive(d); });
}

MediaSession::~MediaSession() {
  close();
  // The path is only referenced and must outlive the session; clearing the callback keeps it from
  // calling into a destroyed object.
  path_.on_receive(nullptr);
}

Result<void> MediaSession::add_defaults(DefaultInterceptorConfig config) {
  return chain_.add_defaults(std::move(config));
}

Result<void> MediaSession::add_interceptor(std::unique_ptr<Interceptor> interceptor) {
  return chain_.add(std::move(interceptor));
}

// Sets up the track's payloader with a random starting sequence number and timestamp, as RTP asks
// for. The lock's scope ends before open_sink, which takes the same mutex.
void MediaSession::bind_local(std::shared_ptr<LocalTrackCore> track, const StreamInfo& info) {
  chain_.bind_local_stream(info);
  {
    std::lock_guard lock(track->mutex);
    h264::PayloaderConfig config;
    config.ssrc = info.ssrc;
    config.payload_type = info.payload_type;
    config.clock_rate = info.clock_rate;
    std::random_device random;
    config.first_sequence_number = static_cast<std::uint16_t>(random());
    config.first_timestamp = random();
    track->payloader.emplace(config);
    track->payload_type = info.payload_type;
  }
  local_.emplace_back(std::move(track), info);
  // If SRTP is not keyed yet, key() opens the sink later for every entry in local_.
  if (srtp_) open_sink(*local_.back().first);
}

void MediaSession::bind_remote(std::shared_ptr<RemoteTrackCore> track, const StreamInfo& info) {
  chain_.bind_remote_stream(info);
  remote_[info.ssrc] = std::move(track);
}

// Keeps one template only: a later call replaces it. Its SSRC is overwritten in receive() with the
// one that arrived.
void MediaSession::expect_unnamed(const StreamInfo& info, UnknownStream unknown) {
  unnamed_ = info;
  unknown_ = std::move(unknown);
}

// A failed create leaves srtp_ and the sinks as they were. Tracks bound earlier get their sinks
// here.
Result<void> MediaSession::key(SrtpProfile profile, std::span<const std::uint8_t> material, DtlsRole role) {
  if (closed_) return Error{"media session closed"};
  auto session = SrtpSession::create(profile, material, role);
  if (!session) return session.error();
  srtp_.emplace(std::move(*session));
  for (auto& [track, info] : local_) open_sink(*track);
  arm_timer();
  return {};
}

void MediaSession::open_sink(LocalTrackCore& track) {
  std::lock_guard lock(track.mutex);
  // The encoder thread posts; the session is only touched on this thread, and only while alive.
  // The sink keeps the context in existence for the post; the queued work must not (it would hold
  // the context that holds it).
  track.sink = [&io = io_, owner = context_owner_, alive = std::weak_ptr<bool>(alive_), this](Packets packets) {
    boost::asio::post(io, [alive, this, packets = std::move(packets)]() mutable {
      if (alive.lock()) send_packets(std::move(packets));
    });
  };
}

void MediaSession::send_packets(Packets packets) {
  if (closed_) return;
  const auto now = std::chrono::steady_clock::now();
  // One packet's failure does not hold back the rest of the batch.
  for (auto& p : packets) (void)chain_.write_rtp(std::move(p), now);
  dispatch();
  arm_timer();
}

Result<void> MediaSession::write_rtcp(std::vector<rtcp::Packet> packets) {
  if (closed_) return Error{"the peer connection is closed"};
  if (!srtp_) return Error{"media is not keyed yet (DTLS not connected)"};
  auto r = chain_.write_rtcp(std::move(packets), std::chrono::steady_clock::now());
  dispatch();
  arm_timer();
  return r;
}

void MediaSession::receive(std::span<const std::uint8_t> datagram) {
  if (closed_ || !srtp_) return;
  std::vector<std::uint8_t> bytes(datagram.begin(), datagram.end());
  const auto now = std::chrono::steady_clock::now();
  // The second byte decides: a sender report has 200 and is RTCP, while RTP payload type 96 has
  // 96, or 224 with the marker bit.
  if (is_rtcp(bytes)) {
    if (!srtp_->unprotect_rtcp(bytes)) return;
    (void)chain_.read_rtcp(bytes, now);
  } else {
    if (!srtp_->unprotect_rtp(bytes)) return;
    auto packet = rtp::Packet::parse(bytes);
    if (!packet) return;
    const auto ssrc = packet->ssrc();
    // Reached only by packets that passed unprotect_rtp and the parser, so others cannot create a
    // track.
    if (!remote_.contains(ssrc)) {
      if (!unnamed_ || packet->payload_type() != unnamed_->payload_type || !unknown_) return;
      auto track = unknown_(ssrc);
      // A refusal is not remembered: the next packet from this SSRC asks again.
      if (!track) return;
      auto info = *unnamed_;
      info.ssrc = ssrc;
      // Bound before read_rtp, so that the chain knows the stream and dispatch() finds the track
      // for this very first packet.
      bind_remote(std::move(track), info);
    }
    (void)chain_.read_rtp(bytes, now);
  }
  dispatch();
  arm_timer();
}

// Takes the queues into locals first, because a handler may call write_rtcp(), which dispatches
// again; the nested call then sees only new messages, and no vector changes while it is walked.
void MediaSession::dispatch() {
  auto rtp_batch = std::move(rtp_out_);
  auto rtcp_batch = std::move(rtcp_out_);
  rtp_out_.clear();
  rtcp_out_.clear();
  for (const auto& m : rtp_batch) {
    auto packet = rtp::Packet::parse(m.bytes);
    if (!packet) continue;
    auto it = remote_.find(packet->ssrc());
    if (it == remote_.end()) continue;
    const auto payload = packet->payload();
    it->second->deliver({packet->sequence_number(), packet->timestamp(), packet->marker(), packet->payload_type(),
                         std::vector<std::uint8_t>(payload.begin(), payload.end())});
  }
  for (const auto& m : rtcp_batch) {
    // Every local track's handler gets every RTCP message; nothing is filtered by SSRC here.
    for (auto& [track, info] : local_) call_copied(track->handlers_mutex, track->rtcp_handler, m);
    // A BYE ends the tracks it names but leaves them in remote_, so later packets with that SSRC
    // do not count as unnamed.
    for (const auto& p : m.packets)
      if (const auto* bye = std::get_if<rtcp::Bye>(&p))
        for (auto ssrc : bye->ssrcs)
          if (auto it = remote_.find(ssrc); it != remote_.end()) it->second->end();
    // A handler may have closed the session; the remaining messages are then dropped.
    if (closed_) return;
  }
}

void MediaSession::arm_timer() {
  if (closed_) return;
  const auto next = chain_.poll_timeout();
  // Rearms only for an earlier deadline. Armed for 100 with 120 next, the wait stays, and its
  // handler then arms 120; with 80 next, expires_at cancels the old wait, which ends with an error
  // code, and a new one starts.
  if (!next || (armed_for_ && *armed_for_ <= *next)) return;
  armed_for_ = next;
  timer_.expires_at(*next);
  timer_.async_wait([this, alive = std::weak_ptr<bool>(alive_)](const boost::system::error_code& ec) {
    // The order matters: closed_ is a member and may be read only once alive_ is known to exist.
    if (ec || !alive.lock() || closed_) return;
    // Must precede arm_timer() below, which would otherwise take the expired deadline for a
    // pending one and never wait again.
    armed_for_.reset();
    chain_.handle_timeout(std::chrono::steady_clock::now());
    dispatch();
    arm_timer();
  });
}

// Transport entries must already be in the report, since the feedback numbers are added to
// existing ones. Streams without chain statistics are left out.
void MediaSession::fill_stats(StatsReport& report) const {
  if (auto feedback = chain_.send_feedback_stats())
    for (auto& [id, entry] : report.entries)
      if (auto* t = std::get_if<TransportStats>(&entry)) t->send_feedback = *feedback;
  for (const auto& [track, info] : local_)
    if (auto s = chain_.outbound_stats(info.ssrc)) {
      OutboundRtpStreamStats o;
      o.id = "RTCOutboundRTPVideoStream_" + std::to_string(info.ssrc);
      o.ssrc = info.ssrc;
      o.packets_sent = s->packets_sent;
      o.bytes_sent = s->bytes_sent;
      o.nack_count = s->nacks_received;
      o.pli_count = s->plis_received;
      o.fir_count = s->firs_received;
      report.entries.emplace(o.id, o);
    }
  for (const auto& [ssrc, track] : remote_)
    if (auto s = chain_.inbound_stats(ssrc)) {
      InboundRtpStreamStats i;
      i.id = "RTCInboundRTPVideoStream_" + std::to_string(ssrc);
      i.ssrc = ssrc;
      i.packets_received = s->packets_received;
      i.bytes_received = s->bytes_received;
      i.packets_lost = s->packets_lost;
      i.nack_count = s->nacks_sent;
      i.pli_count = s->plis_sent;
      i.fir_count = s->firs_sent;
      report.entries.emplace(i.id, i);
    }
}

void MediaSession::close() {
  if (closed_) return;
  // Set before the calls below, so that a nested close() returns at once and a timer handler
  // already queued does nothing.
  closed_ = true;
  timer_.cancel();
  chain_.close();
  for (auto& [track, info] : local_) track->end();
  for (auto& [ssrc, track] : remote_) track->end();
}

}  // namespace rtc::impl
