#include "impl/sctp_transport.hpp"

#include "impl/crc32c.hpp"
#include "impl/path_mtu.hpp"

#include <boost/asio/post.hpp>
#include <fmt/format.h>
#include <usrsctp.h>

#include <arpa/inet.h>
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace rtc::impl {

namespace {

constexpr std::uint16_t kStreams = 1024;
// Must hold the largest message (usrsctp sends whole ones). The receive side is also the window:
// 1 MiB lasted 5 ms at 200 MB/s, shorter than a busy machine keeps a thread waiting for a CPU.
constexpr int kSocketBuffer = 4 * 1024 * 1024;
constexpr std::size_t kReceiveChunk = 64 * 1024;

// usrsctp's clock: a fine tick while an association has work in hand (its SACK and retransmission
// timers need it), a coarse one while all idle, which only the heartbeat timer (3 s) then uses.
constexpr auto kFeinTakt = std::chrono::milliseconds(10);
constexpr auto kGrobTakt = std::chrono::seconds(1);
// How long the fine tick goes on after the last packet that carried more than heartbeats: longer
// than the delayed SACK (20 ms); outstanding data and handshakes are asked for besides.
constexpr auto kNachlauf = std::chrono::milliseconds(100);
constexpr auto kRtoMin = std::chrono::milliseconds(200);
constexpr auto kRtoInitial = std::chrono::milliseconds(1000);
// The retransmission timeout stays this far above the smoothed round trip, as TCP keeps it. On a
// link of steady delay the round trip varies by a few milliseconds, and the standard's timeout of
// a round trip and four variances fired while the SACKs were merely late (the receiver delays
// them up to 20 ms, the sender's own queue adds more): each such timeout cut the window to one
// packet. Until the heartbeats after the handshake have measured the round trip, usrsctp takes
// the handshake's time for it (measure_round_trip), and the floor follows that, up to the initial
// timeout. The floor spaces the timer out but cannot silence it: usrsctp 0.9.5 restarts it only
// for SACKs that report gaps, so during a long transfer it fires every second timeout, and then
// resends what is older than a round trip and four variances, without the floor. A SACK late by
// more than that (a side kept from the CPU for a tenth of a second) still cuts the window.
constexpr auto kRtoMargin = std::chrono::milliseconds(200);
// While a bulk transfer is in flight the floor is higher still: the timer then fires less often,
// and a SACK that a busy machine delays cuts the window less often (docs/leistung.md, "Files over a
// long link"). The following data's gaps repair a transfer's losses, not the timer. A small message
// alone (a key) keeps the lower floor for the repair of its tail loss.
constexpr auto kRtoMarginBulk = std::chrono::milliseconds(700);
// The option that chooses an association's congestion control; usrsctp 0.9.5 handles it, and its
// header names the modules but not the option (the value of its own sctp.h).
constexpr int kPluggableCc = 0x00001202;
// A window an outage cut: below this many packets.
constexpr std::uint32_t kCutWindowPackets = 64;
// In flight or handed over within the last check: a bulk transfer (a key is one chunk).
constexpr std::uint16_t kBulkChunks = 16;
constexpr std::size_t kBulkBytes = 256 * 1024;
constexpr int kRoundTripSamples = 96;

// Whether a packet (common header, then chunks) carries only HEARTBEAT or HEARTBEAT-ACK chunks:
// those arm no timer that needs the fine tick.
bool nur_herzschlaege(std::span<const std::uint8_t> packet) {
  constexpr std::uint8_t kHeartbeat = 4, kHeartbeatAck = 5;
  std::size_t at = 12;
  if (packet.size() <= at) return false;
  while (at + 4 <= packet.size()) {
    const std::uint8_t type = packet[at];
    const std::size_t length = (std::size_t{packet[at + 2]} << 8) | packet[at + 3];
    if ((type != kHeartbeat && type != kHeartbeatAck) || length < 4) return false;
    at += (length + 3) & ~std::size_t{3};
  }
  return true;
}

class UsrsctpLibrary;

}  // namespace

// Reachable from usrsctp's callbacks on any thread. The owner pointer is only read and cleared on
// the executor, where the owner lives.
struct SctpTransport::Link {
  Link(boost::asio::any_io_executor ex, UsrsctpLibrary& lib) : executor(std::move(ex)), library(lib) {}
  boost::asio::any_io_executor executor;
  UsrsctpLibrary& library;  // outlives the link's time in the map, where callbacks find it
  SctpTransport* owner = nullptr;

  // The socket for the timer thread's look at the association; cleared before it closes.
  std::mutex socket_mutex;
  struct socket* socket = nullptr;
  std::atomic<bool> process_posted{false};

  // Packets usrsctp wrote, waiting for the owner's thread: one post per batch instead of one per
  // packet, and the slots keep their buffers from batch to batch.
  std::mutex outbox_mutex;
  std::vector<std::vector<std::uint8_t>> outbox;
  std::size_t outbox_used = 0;
  bool outbox_posted = false;
  std::vector<std::vector<std::uint8_t>> sending;  // the owner's thread only

  void* address() { return this; }

  static std::shared_ptr<Link> find(void* address);
  static int output(void* address, void* buffer, std::size_t length, std::uint8_t tos, std::uint8_t set_df);
  static void upcall(struct socket*, void* address, int flags);
};

namespace {

// The process-wide usrsctp instance, initialised for the first transport and kept for the process's
// life: usrsctp_finish cannot free associations still in time-wait, and initialising usrsctp again
// over them leaked its global state with every session.
class UsrsctpLibrary {
 public:
  UsrsctpLibrary() {
    // Made before this instance, so destroyed after it at exit, when its timer thread has stopped.
    links_mutex();
    links();
    usrsctp_init_nothreads(0, &SctpTransport::Link::output, nullptr);
    // usrsctp's checksum is table-driven and was a tenth of each side's time: packets get theirs
    // from the CPU's crc32 instruction on the way out (peers still check it), and incoming ones
    // are not checked again, as the DTLS record that carried them was authenticated already.
    usrsctp_enable_crc32c_offload();
    usrsctp_sysctl_set_sctp_ecn_enable(0);
    usrsctp_sysctl_set_sctp_asconf_enable(0);
    usrsctp_sysctl_set_sctp_auto_asconf(0);
    usrsctp_sysctl_set_sctp_reconfig_enable(1);  // stream resets close data channels
    usrsctp_sysctl_set_sctp_nrsack_enable(0);
    usrsctp_sysctl_set_sctp_pktdrop_enable(0);
    usrsctp_sysctl_set_sctp_sendspace(kSocketBuffer);
    usrsctp_sysctl_set_sctp_recvspace(kSocketBuffer);
    usrsctp_sysctl_set_sctp_max_chunks_on_queue(10 * 1024);
    usrsctp_sysctl_set_sctp_delayed_sack_time_default(20);
    // A SACK for every packet. With one for every 16th, a flight of fewer packets waited for the
    // delayed SACK past the retransmission timeout, and over a 300 ms round trip a file crawled at
    // 235 kB/s (the floor below alone did not cure it). With one for every 2nd, the odd last packet
    // of a window's burst waited 20 ms for its SACK, longer than the round trip and four variances
    // of a steady link: the timer's firing every second or two resent it now and then and halved
    // the window each time (after a cut, 200 MB took minutes where they take half a minute now).
    // The sender may send more per SACK than the default 4 packets, so that a window opened wide is
    // filled at once.
    usrsctp_sysctl_set_sctp_sack_freq_default(1);
    usrsctp_sysctl_set_sctp_max_burst_default(32);
    usrsctp_sysctl_set_sctp_rto_initial_default(kRtoInitial.count());
    usrsctp_sysctl_set_sctp_rto_min_default(kRtoMin.count());
    // Under heavy loss the timer backs off; a low ceiling lets the channel pick up again within
    // about two seconds once the loss ends.
    usrsctp_sysctl_set_sctp_rto_max_default(2000);
    usrsctp_sysctl_set_sctp_init_rto_max_default(10000);
    // The one path must never be declared dead by SCTP itself (it would then wait for a heartbeat
    // to revive it, 30 s by default): whether the peer is gone is ICE's and DTLS's to say.
    usrsctp_sysctl_set_sctp_path_rtx_max_default(64);
    usrsctp_sysctl_set_sctp_assoc_rtx_max_default(128);
    usrsctp_sysctl_set_sctp_path_pf_threshold(64);
    usrsctp_sysctl_set_sctp_heartbeat_interval_default(3000);
    timers_ = std::thread([this] { drive_timers(); });
  }

  // At the process's exit, when no transport is left: what usrsctp cannot let go of yet (time-wait)
  // goes with the process.
  ~UsrsctpLibrary() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    timers_.join();
    usrsctp_finish();
  }

  // Before a call into usrsctp that may arm a timer (a send, a packet in, connect, shutdown, a
  // stream reset): while the clock runs coarse its time lags by up to a coarse tick, and a timer
  // armed on it would fire that much early; it is brought up to now first, and ticks finely again.
  void vor_arbeit() {
    if (takt_.load(std::memory_order_relaxed) == Takt::Aktiv) return;
    if (takt_.exchange(Takt::Aktiv) != Takt::Grob) return;
    weiterzaehlen();
    wecken();
  }

  // A packet usrsctp wrote (possibly within a tick of the timer thread, so no catching up here).
  void ausgabe(std::span<const std::uint8_t> packet) {
    if (takt_.load(std::memory_order_relaxed) == Takt::Aktiv || nur_herzschlaege(packet)) return;
    if (takt_.exchange(Takt::Aktiv) == Takt::Grob) wecken();
  }

  static std::shared_ptr<UsrsctpLibrary> acquire() {
    static const auto library = std::make_shared<UsrsctpLibrary>();
    return library;
  }

  static std::mutex& links_mutex() {
    static std::mutex m;
    return m;
  }
  static std::unordered_map<void*, std::shared_ptr<SctpTransport::Link>>& links() {
    static std::unordered_map<void*, std::shared_ptr<SctpTransport::Link>> map;
    return map;
  }

 private:
  // Ruhig: fine ticks, nothing new since the timer thread last looked; Aktiv: something new;
  // Grob: all idle, coarse ticks.
  enum class Takt { Ruhig, Aktiv, Grob };

  void wecken() {
    { std::lock_guard lock(mutex_); }  // the timer thread is waiting or sees the new state before it waits
    wake_.notify_one();
  }

  // Hands usrsctp the time passed since it last heard; any thread, whenever.
  void weiterzaehlen() {
    std::lock_guard lock(clock_mutex_);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - clock_);
    if (ms.count() == 0) return;
    clock_ += ms;
    usrsctp_handle_timers(static_cast<std::uint32_t>(ms.count()));
  }

  // Whether an association has outstanding data, or a handshake or shutdown going on.
  static bool arbeit_offen() {
    std::vector<std::shared_ptr<SctpTransport::Link>> all;
    {
      std::lock_guard lock(links_mutex());
      for (auto& [address, link] : links()) all.push_back(link);
    }
    for (auto& link : all) {
      std::lock_guard lock(link->socket_mutex);
      if (!link->socket) continue;
      sctp_status status{};
      socklen_t length = sizeof(status);
      if (usrsctp_getsockopt(link->socket, IPPROTO_SCTP, SCTP_STATUS, &status, &length) != 0) continue;  // none
      if (status.sstat_state != SCTP_ESTABLISHED || status.sstat_unackdata > 0 || status.sstat_penddata > 0)
        return true;
    }
    return false;
  }

  void drive_timers() {
    pthread_setname_np(pthread_self(), "sctp-takt");  // for a look at who wakes how often
    auto quiet_since = std::chrono::steady_clock::now();
    std::unique_lock lock(mutex_);
    for (;;) {
      if (takt_.load() == Takt::Grob)
        wake_.wait_for(lock, kGrobTakt, [this] { return stop_ || takt_.load() != Takt::Grob; });
      else
        wake_.wait_for(lock, kFeinTakt, [this] { return stop_; });
      if (stop_) return;
      lock.unlock();
      weiterzaehlen();
      auto now = std::chrono::steady_clock::now();
      auto expected = Takt::Aktiv;
      if (takt_.compare_exchange_strong(expected, Takt::Ruhig)) {
        quiet_since = now;
      } else if (expected == Takt::Ruhig && now - quiet_since >= kNachlauf) {
        if (arbeit_offen())
          quiet_since = now;  // asked again a while later
        else
          takt_.compare_exchange_strong(expected, Takt::Grob);  // fails when something new came meanwhile
      }
      lock.lock();
    }
  }

  std::mutex mutex_;  // guards stop_; the one the timer thread waits with
  std::condition_variable wake_;
  bool stop_ = false;
  std::atomic<Takt> takt_{Takt::Aktiv};
  std::mutex clock_mutex_;  // guards clock_ and keeps ticks in order
  std::chrono::steady_clock::time_point clock_ = std::chrono::steady_clock::now();
  std::thread timers_;
};

}  // namespace

std::shared_ptr<SctpTransport::Link> SctpTransport::Link::find(void* address) {
  std::lock_guard lock(UsrsctpLibrary::links_mutex());
  auto& links = UsrsctpLibrary::links();
  auto it = links.find(address);
  return it == links.end() ? nullptr : it->second;
}

int SctpTransport::Link::output(void* address, void* buffer, std::size_t length, std::uint8_t, std::uint8_t) {
  auto link = find(address);
  if (!link) return 0;
  // May run inside usrsctp_conninput or on the timer thread: never call down from here.
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  link->library.ausgabe({bytes, length});
  {
    std::lock_guard lock(link->outbox_mutex);
    if (link->outbox_used == link->outbox.size()) link->outbox.emplace_back();
    auto& packet = link->outbox[link->outbox_used++];
    packet.assign(bytes, bytes + length);
    seal_sctp_checksum(packet);
    if (std::exchange(link->outbox_posted, true)) return 0;
  }
  boost::asio::post(link->executor, [link] {
    std::size_t count = 0;
    {
      std::lock_guard lock(link->outbox_mutex);
      std::swap(link->outbox, link->sending);
      count = std::exchange(link->outbox_used, 0);
      link->outbox_posted = false;
    }
    for (std::size_t i = 0; i < count && link->owner; ++i) link->owner->lower_.send(link->sending[i]);
  });
  return 0;
}

void SctpTransport::Link::upcall(struct socket*, void* address, int) {
  auto link = find(address);
  if (!link || link->process_posted.exchange(true)) return;
  boost::asio::post(link->executor, [link] {
    link->process_posted = false;
    if (link->owner) link->owner->process();
  });
}

Result<std::unique_ptr<SctpTransport>> SctpTransport::create(boost::asio::any_io_executor executor,
                                                             DatagramTransport& lower, Options options) {
  std::unique_ptr<SctpTransport> t(new SctpTransport(std::move(executor), lower, options));
  if (auto r = t->open_socket(); !r) return r.error();
  return t;
}

SctpTransport::SctpTransport(boost::asio::any_io_executor executor, DatagramTransport& lower, Options options)
    : executor_(std::move(executor)),
      lower_(lower),
      options_(options),
      packet_size_(kSafeSctpPacket),
      receive_buffer_(kReceiveChunk) {}

SctpTransport::~SctpTransport() {
  lower_.on_receive(nullptr);
  if (!link_) return;
  link_->owner = nullptr;
  {
    std::lock_guard lock(UsrsctpLibrary::links_mutex());
    UsrsctpLibrary::links().erase(link_->address());
  }
  if (socket_) {
    {
      std::lock_guard lock(link_->socket_mutex);
      link_->socket = nullptr;
    }
    usrsctp_set_upcall(socket_, nullptr, nullptr);
    usrsctp_close(socket_);
  }
  usrsctp_deregister_address(link_->address());
}

Result<void> SctpTransport::open_socket() {
  auto library = UsrsctpLibrary::acquire();
  library_ = library;
  link_ = std::make_shared<Link>(executor_, *library);
  link_->owner = this;
  void* address = link_->address();
  {
    std::lock_guard lock(UsrsctpLibrary::links_mutex());
    UsrsctpLibrary::links()[address] = link_;
  }
  usrsctp_register_address(address);

  socket_ = usrsctp_socket(AF_CONN, SOCK_STREAM, IPPROTO_SCTP, nullptr, nullptr, 0, nullptr);
  if (!socket_) return Error{fmt::format("SCTP socket: {}", std::strerror(errno))};
  {
    std::lock_guard lock(link_->socket_mutex);
    link_->socket = socket_;
  }
  auto option = [this](int level, int name, const auto& value, const char* what) -> Result<void> {
    if (usrsctp_setsockopt(socket_, level, name, &value, sizeof(value)) == 0) return {};
    return Error{fmt::format("SCTP option {}: {}", what, std::strerror(errno))};
  };

  linger no_linger{1, 0};  // close aborts at once instead of lingering in the library
  sctp_assoc_value reset{SCTP_FUTURE_ASSOC, SCTP_ENABLE_RESET_STREAM_REQ};
  sctp_initmsg init{};
  init.sinit_num_ostreams = kStreams;
  init.sinit_max_instreams = kStreams;
  int on = 1;
  for (auto r :
       {option(SOL_SOCKET, SO_LINGER, no_linger, "linger"), option(SOL_SOCKET, SO_SNDBUF, kSocketBuffer, "send buffer"),
        option(SOL_SOCKET, SO_RCVBUF, kSocketBuffer, "receive buffer"),
        option(IPPROTO_SCTP, SCTP_ENABLE_STREAM_RESET, reset, "stream reset"),
        option(IPPROTO_SCTP, SCTP_RECVRCVINFO, on, "receive info"), option(IPPROTO_SCTP, SCTP_NODELAY, on, "no delay"),
        option(IPPROTO_SCTP, SCTP_INITMSG, init, "streams"), apply_packet_size()})
    if (!r) return r.error();
  for (std::uint16_t type : {SCTP_ASSOC_CHANGE, SCTP_STREAM_RESET_EVENT}) {
    sctp_event event{SCTP_FUTURE_ASSOC, type, 1};
    if (auto r = option(IPPROTO_SCTP, SCTP_EVENT, event, "events"); !r) return r.error();
  }
  if (usrsctp_set_non_blocking(socket_, 1) != 0) return Error{"SCTP socket: cannot make it non-blocking"};
  usrsctp_set_upcall(socket_, &Link::upcall, address);

  sockaddr_conn local{};
  local.sconn_family = AF_CONN;
  local.sconn_port = htons(options_.local_port);
  local.sconn_addr = address;
  if (usrsctp_bind(socket_, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0)
    return Error{fmt::format("SCTP bind: {}", std::strerror(errno))};

  lower_.on_receive([address, &library = *library](std::span<const std::uint8_t> packet) {
    if (!nur_herzschlaege(packet)) library.vor_arbeit();
    usrsctp_conninput(address, packet.data(), packet.size(), 0);
  });
  return {};
}

// No path MTU discovery (usrsctp has none that works over DTLS): the size the path allows is
// given. Before the association exists this sets the default it starts with; afterwards it
// applies to the association itself (this socket has at most one).
Result<void> SctpTransport::apply_packet_size() {
  sctp_paddrparams path{};
  path.spp_assoc_id = SCTP_FUTURE_ASSOC;
  reinterpret_cast<sockaddr_conn*>(&path.spp_address)->sconn_family = AF_CONN;  // all of its paths
  path.spp_flags = SPP_PMTUD_DISABLE;
  path.spp_pathmtu = packet_size_;
  if (usrsctp_setsockopt(socket_, IPPROTO_SCTP, SCTP_PEER_ADDR_PARAMS, &path, sizeof(path)) == 0) return {};
  return Error{fmt::format("SCTP option path MTU: {}", std::strerror(errno))};
}

// usrsctp takes the time since its first INIT as the first round trip: INITs lost or sent before
// the peer listened count in full. It resends lost data only once it is older than that estimate's
// timeout (smoothed round trip and four variances), which the RTO ceiling does not bound: after a
// handshake of 3 s a lost message waited 12 s. Heartbeats right after the handshake give it real
// round trips: fifty answers bring an estimate of 9 s down to a tenth of a second, and twice as
// many are sent, as on a lossy path half of them may not come back.
void SctpTransport::measure_round_trip() {
  sctp_status status{};
  socklen_t length = sizeof(status);
  if (usrsctp_getsockopt(socket_, IPPROTO_SCTP, SCTP_STATUS, &status, &length) != 0 ||
      status.sstat_primary.spinfo_srtt <= kRtoMin.count())
    return;
  sctp_paddrparams heartbeat{};
  auto* remote = reinterpret_cast<sockaddr_conn*>(&heartbeat.spp_address);
  remote->sconn_family = AF_CONN;
  remote->sconn_port = htons(options_.remote_port);
  remote->sconn_addr = link_->address();
  heartbeat.spp_flags = SPP_HB_DEMAND;
  for (int i = 0; i < kRoundTripSamples; ++i)
    if (usrsctp_setsockopt(socket_, IPPROTO_SCTP, SCTP_PEER_ADDR_PARAMS, &heartbeat, sizeof(heartbeat)) != 0) return;
}

void SctpTransport::set_packet_size(std::uint32_t size) {
  if (size == packet_size_) return;
  packet_size_ = size;
  if (socket_) (void)apply_packet_size();  // refused only for a socket already torn down
}

void SctpTransport::restart_congestion_control() {
  if (!socket_ || state_ != State::Connected) return;
  congestion_restart_ = true;
  rto_floor_checked_ = {};
  keep_timeout_above_round_trip();
}

std::uint32_t SctpTransport::path_mtu() const {
  if (!socket_) return 0;
  sctp_status status{};
  socklen_t length = sizeof(status);
  if (usrsctp_getsockopt(socket_, IPPROTO_SCTP, SCTP_STATUS, &status, &length) != 0) return 0;
  return status.sstat_primary.spinfo_mtu;
}

void SctpTransport::start() {
  if (state_ != State::New) return;
  sockaddr_conn remote{};
  remote.sconn_family = AF_CONN;
  remote.sconn_port = htons(options_.remote_port);
  remote.sconn_addr = link_->address();
  state_ = State::Connecting;
  link_->library.vor_arbeit();
  if (usrsctp_connect(socket_, reinterpret_cast<sockaddr*>(&remote), sizeof(remote)) != 0 && errno != EINPROGRESS)
    set_state(State::Failed);
}

Result<void> SctpTransport::send(std::uint16_t stream, std::uint32_t ppid, std::vector<std::uint8_t> message) {
  if (state_ == State::Closed || state_ == State::Failed) return Error{"SCTP association is closed"};
  if (message.empty()) return Error{"SCTP cannot carry an empty message"};
  queued_bytes_ += message.size();
  queue_.push_back({stream, ppid, std::move(message)});
  flush();
  return {};
}

void SctpTransport::reset_stream(std::uint16_t stream) {
  queue_.push_back({stream, 0, {}, true});
  flush();
}

void SctpTransport::close() {
  state_handler_ = nullptr;
  if (socket_ && state_ == State::Connected) {
    link_->library.vor_arbeit();
    usrsctp_shutdown(socket_, SHUT_RDWR);
  }
  state_ = State::Closed;
}

void SctpTransport::process() {
  receive_all();
  keep_timeout_above_round_trip();
  flush();
}

// Looked at once a second at most: the smoothed round trip moves slowly (a restart of congestion
// control waits here too). The floor goes no higher than the initial timeout, which usrsctp
// requires to lie between floor and ceiling.
void SctpTransport::keep_timeout_above_round_trip() {
  const auto now = std::chrono::steady_clock::now();
  if (state_ != State::Connected || now < rto_floor_checked_ + std::chrono::seconds(1)) return;
  rto_floor_checked_ = now;
  sctp_status status{};
  socklen_t length = sizeof(status);
  if (usrsctp_getsockopt(socket_, IPPROTO_SCTP, SCTP_STATUS, &status, &length) != 0) return;
  // The restart waits until the timer no longer runs backed off beyond the floor (data sent after
  // the outage was acknowledged): a timeout of the outage that fired after it would undo it. It
  // sets the threshold to the peer's free window, so it is made only where the window is both
  // small (the outage cut it) and below that.
  if (congestion_restart_ &&
      status.sstat_primary.spinfo_rto <= std::max<std::uint32_t>(rto_floor_ms_, kRtoMin.count())) {
    congestion_restart_ = false;
    const auto window = status.sstat_primary.spinfo_cwnd;
    sctp_assoc_value modul{};
    socklen_t size = sizeof(modul);
    // Choosing the module again sets every path of the association to its initial values.
    if (window < kCutWindowPackets * packet_size_ && status.sstat_rwnd > window &&
        usrsctp_getsockopt(socket_, IPPROTO_SCTP, kPluggableCc, &modul, &size) == 0)
      (void)usrsctp_setsockopt(socket_, IPPROTO_SCTP, kPluggableCc, &modul, sizeof(modul));
  }
  bulk_ = std::exchange(handed_bytes_, 0) >= kBulkBytes || status.sstat_unackdata >= kBulkChunks || !queue_.empty();
  const auto margin = bulk_ ? kRtoMarginBulk : kRtoMargin;
  const auto floor = static_cast<std::uint32_t>(std::clamp<std::int64_t>(
      status.sstat_primary.spinfo_srtt + margin.count(), kRtoMin.count(), kRtoInitial.count()));
  if (floor == rto_floor_ms_) return;
  sctp_rtoinfo info{};
  info.srto_min = floor;
  if (usrsctp_setsockopt(socket_, IPPROTO_SCTP, SCTP_RTOINFO, &info, sizeof(info)) == 0) rto_floor_ms_ = floor;
}

void SctpTransport::receive_all() {
  while (socket_) {
    sctp_rcvinfo info{};
    socklen_t info_len = sizeof(info);
    unsigned int info_type = 0;
    int flags = 0;
    sockaddr_conn from{};
    socklen_t from_len = sizeof(from);
    ssize_t n = usrsctp_recvv(socket_, receive_buffer_.data(), receive_buffer_.size(),
                              reinterpret_cast<sockaddr*>(&from), &from_len, &info, &info_len, &info_type, &flags);
    if (n <= 0) return;  // nothing more now (EWOULDBLOCK), or the association is gone
    const std::uint8_t* data = receive_buffer_.data();
    if (flags & MSG_NOTIFICATION) {
      notification_.insert(notification_.end(), data, data + n);
      if (flags & MSG_EOR) {
        auto whole = std::move(notification_);
        notification_.clear();
        handle_notification(whole);
      }
      continue;
    }
    if (info_type != SCTP_RECVV_RCVINFO) continue;
    handle_data(info.rcv_sid, ntohl(info.rcv_ppid), data, static_cast<std::size_t>(n), flags & MSG_EOR);
  }
}

void SctpTransport::handle_data(std::uint16_t stream, std::uint32_t ppid, const std::uint8_t* data, std::size_t size,
                                bool end) {
  // A message that came whole in one read goes up from the receive buffer without a copy.
  if (end && size <= options_.max_message_size && !partial_.contains(stream)) {
    if (message_handler_) message_handler_(stream, ppid, {data, size});
    return;
  }
  Partial& p = partial_[stream];
  if (p.data.empty()) p.ppid = ppid;
  // A peer that ignores our maximum message size does not get to grow this buffer without bound.
  if (!p.oversized && p.data.size() + size <= options_.max_message_size)
    p.data.insert(p.data.end(), data, data + size);
  else
    p.oversized = true;
  if (!end) return;
  Partial message = std::move(p);
  partial_.erase(stream);
  if (!message.oversized && message_handler_) message_handler_(stream, message.ppid, message.data);
}

void SctpTransport::handle_notification(std::span<const std::uint8_t> n) {
  decltype(sctp_notification::sn_header) header{};
  if (n.size() < sizeof(header)) return;
  std::memcpy(&header, n.data(), sizeof(header));
  if (header.sn_type == SCTP_ASSOC_CHANGE) {
    sctp_assoc_change change{};
    if (n.size() < sizeof(change)) return;
    std::memcpy(&change, n.data(), sizeof(change));
    switch (change.sac_state) {
      case SCTP_COMM_UP:
        measure_round_trip();
        set_state(State::Connected);
        break;
      case SCTP_COMM_LOST:
      case SCTP_CANT_STR_ASSOC: set_state(State::Failed); break;
      case SCTP_SHUTDOWN_COMP: set_state(State::Closed); break;
      default: break;
    }
    return;
  }
  if (header.sn_type == SCTP_STREAM_RESET_EVENT) {
    sctp_stream_reset_event event{};
    if (n.size() < sizeof(event)) return;
    std::memcpy(&event, n.data(), sizeof(event));
    std::size_t count =
        (std::min<std::size_t>(n.size(), event.strreset_length) - sizeof(event)) / sizeof(std::uint16_t);
    std::vector<std::uint16_t> streams(count);
    std::memcpy(streams.data(), n.data() + sizeof(event), count * sizeof(std::uint16_t));
    if (event.strreset_flags & (SCTP_STREAM_RESET_DENIED | SCTP_STREAM_RESET_FAILED)) {
      // Our request did not go through: ask again.
      pending_resets_.insert(pending_resets_.end(), streams.begin(), streams.end());
    } else {
      bool incoming = event.strreset_flags & SCTP_STREAM_RESET_INCOMING_SSN;
      bool outgoing = event.strreset_flags & SCTP_STREAM_RESET_OUTGOING_SSN;
      for (std::uint16_t s : streams) {
        if (incoming) partial_.erase(s);
        if (reset_handler_ && incoming) reset_handler_(s, true);
        if (reset_handler_ && outgoing) reset_handler_(s, false);
      }
    }
    // One reset may be in flight at a time; the next waiting one goes now.
    auto waiting = std::move(pending_resets_);
    pending_resets_.clear();
    for (std::uint16_t s : waiting)
      if (!try_reset(s)) pending_resets_.push_back(s);
  }
}

void SctpTransport::flush() {
  if (state_ == State::Connected && !queue_.empty()) link_->library.vor_arbeit();
  while (state_ == State::Connected && !queue_.empty()) {
    Outgoing& m = queue_.front();
    if (m.reset) {
      if (!try_reset(m.stream)) pending_resets_.push_back(m.stream);
      queue_.pop_front();
      continue;
    }
    sctp_sndinfo info{};
    info.snd_sid = m.stream;
    info.snd_ppid = htonl(m.ppid);
    ssize_t r =
        usrsctp_sendv(socket_, m.data.data(), m.data.size(), nullptr, 0, &info, sizeof(info), SCTP_SENDV_SNDINFO, 0);
    if (r < 0) {
      if (errno == EWOULDBLOCK || errno == EAGAIN) return;  // the write upcall brings us back
      set_state(State::Failed);
      return;
    }
    std::uint16_t stream = m.stream;
    std::uint32_t ppid = m.ppid;
    std::size_t size = m.data.size();
    queued_bytes_ -= size;
    queue_.pop_front();
    handed_bytes_ += size;
    // A transfer's start raises the floor at once: a cut window early on leaves a low threshold.
    if (!bulk_ && handed_bytes_ >= kBulkBytes) {
      rto_floor_checked_ = {};
      keep_timeout_above_round_trip();
    }
    if (sent_handler_) sent_handler_(stream, ppid, size);
  }
}

bool SctpTransport::try_reset(std::uint16_t stream) {
  std::vector<std::uint8_t> buffer(sizeof(sctp_reset_streams) + sizeof(std::uint16_t));
  auto* request = reinterpret_cast<sctp_reset_streams*>(buffer.data());
  request->srs_assoc_id = SCTP_ALL_ASSOC;
  request->srs_flags = SCTP_STREAM_RESET_OUTGOING;
  request->srs_number_streams = 1;
  std::memcpy(buffer.data() + sizeof(sctp_reset_streams), &stream, sizeof(stream));
  link_->library.vor_arbeit();
  return usrsctp_setsockopt(socket_, IPPROTO_SCTP, SCTP_RESET_STREAMS, request,
                            static_cast<socklen_t>(buffer.size())) == 0;
}

void SctpTransport::set_state(State s) {
  if (state_ == s) return;
  state_ = s;
  if (s == State::Connected) flush();
  if (state_handler_) state_handler_(s);
}

}  // namespace rtc::impl
