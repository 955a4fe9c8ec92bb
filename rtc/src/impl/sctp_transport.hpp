#pragma once
// SCTP (usrsctp, AF_CONN) over a datagram transport, normally DTLS. Ordered, reliable messages
// on numbered streams with a payload protocol id; messages reassembled from partial deliveries;
// an unbounded send queue of our own in front of usrsctp's send buffer, so that no message is lost
// or reordered when that buffer is full; stream resets for closing data channels.
//
// usrsctp runs without its own threads: one process-wide thread drives its timers, and its
// callbacks (which may come from that thread) only copy and post to the owner's executor. All
// public calls and all callbacks of this class run on that executor.

#include <boost/asio/any_io_executor.hpp>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <span>
#include <vector>

#include "impl/datagram_transport.hpp"
#include "rtc/result.hpp"

struct socket;

namespace rtc::impl {

class SctpTransport {
 public:
  enum class State { New, Connecting, Connected, Closed, Failed };

  struct Options {
    std::uint16_t local_port = 5000;
    std::uint16_t remote_port = 5000;
    // What we accept (our a=max-message-size); longer incoming messages are dropped.
    std::size_t max_message_size = 262144;
  };

  using StateHandler = std::function<void(State)>;
  using MessageHandler = std::function<void(std::uint16_t stream, std::uint32_t ppid, std::span<const std::uint8_t>)>;
  // A queued message went into usrsctp's send buffer.
  using SentHandler = std::function<void(std::uint16_t stream, std::uint32_t ppid, std::size_t size)>;
  // The peer reset its outgoing stream (incoming == true) or our reset of ours completed.
  using ResetHandler = std::function<void(std::uint16_t stream, bool incoming)>;

  static Result<std::unique_ptr<SctpTransport>> create(boost::asio::any_io_executor executor, DatagramTransport& lower,
                                                       Options options);
  ~SctpTransport();
  SctpTransport(const SctpTransport&) = delete;
  SctpTransport& operator=(const SctpTransport&) = delete;

  void on_state(StateHandler h) { state_handler_ = std::move(h); }
  void on_message(MessageHandler h) { message_handler_ = std::move(h); }
  void on_sent(SentHandler h) { sent_handler_ = std::move(h); }
  void on_reset(ResetHandler h) { reset_handler_ = std::move(h); }

  // The largest SCTP packet to send (the path MTU; 1200 until set). May change at any time: a
  // smaller size applies to what is sent from then on, a larger one to packets bundling chunks.
  void set_packet_size(std::uint32_t size);
  // The path is back after an interruption: congestion control starts afresh, with its initial
  // window and threshold, once the outage's timeouts are over. They leave a threshold of a few
  // packets, from which the window grows by one packet a round trip: a file over a long link
  // crawled for minutes after an 8 s cut.
  void restart_congestion_control();
  // The path MTU usrsctp uses for the association (0 without one).
  std::uint32_t path_mtu() const;
  // Connects (both sides do; SCTP resolves the simultaneous open). Call once the layer below is up.
  void start();
  // Queues one whole message; fails only when the association is gone or the message is empty.
  Result<void> send(std::uint16_t stream, std::uint32_t ppid, std::vector<std::uint8_t> message);
  // Resets our outgoing stream once every message queued on it before has been handed over.
  void reset_stream(std::uint16_t stream);
  // Starts the SCTP shutdown; no state callback afterwards.
  void close();

  State state() const { return state_; }
  std::size_t queued_bytes() const { return queued_bytes_; }
  const Options& options() const { return options_; }

  struct Link;  // what usrsctp's callbacks may reach from any thread

 private:
  struct Outgoing {
    std::uint16_t stream;
    std::uint32_t ppid;
    std::vector<std::uint8_t> data;
    bool reset = false;  // marker: reset this stream here
  };
  struct Partial {
    std::uint32_t ppid = 0;
    std::vector<std::uint8_t> data;
    bool oversized = false;
  };

  SctpTransport(boost::asio::any_io_executor executor, DatagramTransport& lower, Options options);
  Result<void> open_socket();
  Result<void> apply_packet_size();
  void process();
  void receive_all();
  void handle_data(std::uint16_t stream, std::uint32_t ppid, const std::uint8_t* data, std::size_t size, bool end);
  void handle_notification(std::span<const std::uint8_t> n);
  void measure_round_trip();
  void keep_timeout_above_round_trip();
  void flush();
  bool try_reset(std::uint16_t stream);
  void set_state(State s);

  boost::asio::any_io_executor executor_;
  DatagramTransport& lower_;
  Options options_;
  std::shared_ptr<void> library_;
  std::shared_ptr<Link> link_;
  struct socket* socket_ = nullptr;
  State state_ = State::New;
  std::uint32_t packet_size_;
  std::uint32_t rto_floor_ms_ = 0;  // the timeout's floor last set for this association
  std::chrono::steady_clock::time_point rto_floor_checked_{};
  std::size_t handed_bytes_ = 0;     // given to usrsctp since the floor was last looked at
  bool bulk_ = false;                // a bulk transfer was in flight then
  bool congestion_restart_ = false;  // restart_congestion_control waits for the timer to settle
  std::deque<Outgoing> queue_;
  std::size_t queued_bytes_ = 0;
  std::vector<std::uint16_t> pending_resets_;
  std::map<std::uint16_t, Partial> partial_;
  std::vector<std::uint8_t> notification_;
  std::vector<std::uint8_t> receive_buffer_;
  StateHandler state_handler_;
  MessageHandler message_handler_;
  SentHandler sent_handler_;
  ResetHandler reset_handler_;
};

}  // namespace rtc::impl
