#pragma once
// What rtc::LocalTrack and rtc::RemoteTrack hide: state shared between the application's threads
// and the peer connection's thread.

#include "rtc/track.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/post.hpp>

#include <atomic>
#include <deque>
#include <mutex>
#include <optional>

namespace rtc::impl {

using Packets = std::vector<std::vector<std::uint8_t>>;

// Calls a handler copied out under the lock, so that no handler runs under it.
template <class H, class... Args>
void call_copied(std::mutex& mutex, const H& handler, Args&&... args) {
  H copy;
  {
    std::lock_guard lock(mutex);
    copy = handler;
  }
  if (copy) copy(std::forward<Args>(args)...);
}

struct LocalTrackCore {
  LocalTrackCore(std::uint32_t s, LocalTrackInit i, std::string c) : ssrc(s), init(std::move(i)), cname(std::move(c)) {}

  const std::uint32_t ssrc;
  const LocalTrackInit init;
  const std::string cname;
  std::atomic<std::uint8_t> payload_type{0};

  // The payloader exists from negotiation on; sink hands packets to the connection's thread and
  // is set once SRTP is keyed, cleared when the connection closes. Both under mutex: the encoder
  // thread writes while the connection's thread negotiates and closes.
  std::mutex mutex;
  std::optional<h264::Payloader> payloader;
  std::function<void(Packets)> sink;

  std::mutex handlers_mutex;
  std::function<void(const RtcpMessage&)> rtcp_handler;
  std::function<void()> end_handler;
  std::atomic<bool> ended{false};

  // Connection thread only.
  void end() {
    if (ended.exchange(true)) return;
    {
      std::lock_guard lock(mutex);
      sink = nullptr;
    }
    {
      std::lock_guard lock(handlers_mutex);
      rtcp_handler = nullptr;
    }
    take_end_handler();
  }

  // Calls the end handler at most once, whoever comes last: end() or the handler's setter.
  void take_end_handler() {
    std::function<void()> h;
    {
      std::lock_guard lock(handlers_mutex);
      h = std::move(end_handler);
      end_handler = nullptr;
    }
    if (h) h();
  }
};

struct RemoteTrackCore : std::enable_shared_from_this<RemoteTrackCore> {
  static constexpr std::size_t kMaxPending = 4096;

  RemoteTrackCore(boost::asio::any_io_executor ex, std::shared_ptr<void> owner, std::uint32_t s, std::string stream,
                  std::string track)
      : executor(std::move(ex)),
        context_owner(std::move(owner)),
        ssrc(s),
        stream_id(std::move(stream)),
        track_id(std::move(track)) {}

  const boost::asio::any_io_executor executor;
  const std::shared_ptr<void> context_owner;  // keeps the executor's context while we may post to it
  const std::uint32_t ssrc;
  const std::string stream_id;
  const std::string track_id;

  std::mutex mutex;
  std::function<void(const RtpPacketInfo&)> packet_handler;
  std::function<void()> end_handler;
  std::deque<RtpPacketInfo> pending;  // arrived while no handler was set, or ahead of a drain
  bool end_pending = false;           // ended, end handler not called yet
  std::atomic<bool> ended{false};

  // Connection thread only. Packets go straight to the handler unless older ones still wait.
  void deliver(RtpPacketInfo packet) {
    std::function<void(const RtpPacketInfo&)> h;
    {
      std::lock_guard lock(mutex);
      if (!packet_handler || !pending.empty()) {
        if (pending.size() < kMaxPending) pending.push_back(std::move(packet));
        return;
      }
      h = packet_handler;
    }
    h(packet);
  }

  // Connection thread only; the end handler runs after every pending packet.
  void end() {
    if (ended.exchange(true)) return;
    {
      std::lock_guard lock(mutex);
      end_pending = true;
      if (!packet_handler) pending.clear();  // nobody took them while the track lived
    }
    drain();
  }

  // Connection thread only: hands over what waits, then the end if it is due.
  void drain() {
    for (;;) {
      std::function<void(const RtpPacketInfo&)> h;
      std::function<void()> e;
      RtpPacketInfo p;
      {
        std::lock_guard lock(mutex);
        if (!pending.empty() && packet_handler) {
          h = packet_handler;
          p = std::move(pending.front());
          pending.pop_front();
        } else if (end_pending && end_handler && (pending.empty() || !packet_handler)) {
          end_pending = false;
          e = std::move(end_handler);
          end_handler = nullptr;
        }
      }
      if (h)
        h(p);
      else if (e)
        return e();
      else
        return;
    }
  }

  // From any thread, after a handler was set: the drain runs on the connection thread in order.
  // The queued work holds the track weakly: a strong hold would keep the context it waits in
  // alive through context_owner if the context never runs it.
  void schedule_drain() {
    boost::asio::post(executor, [weak = weak_from_this()] {
      if (auto self = weak.lock()) self->drain();
    });
  }
};

}  // namespace rtc::impl
