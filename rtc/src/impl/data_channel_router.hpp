#pragma once
// Runs the data channels of one SCTP association: stream ids by DTLS role (client even, server
// odd), DCEP open/ack, channel messages by PPID, buffered amounts and their events, and the close
// handshake by stream reset. Everything on the executor; channels post to it from other threads.
// It exists before the transports do (channels are made before the offer); attach it to the SCTP
// transport once that exists, and detach (or destroy) it before that transport goes.

#include <boost/asio/any_io_executor.hpp>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "impl/data_channel_core.hpp"
#include "impl/dtls_transport.hpp"
#include "impl/sctp_transport.hpp"
#include "rtc/data_channel.hpp"

namespace rtc::impl {

class DataChannelRouter {
 public:
  using ChannelHandler = std::function<void(std::shared_ptr<DataChannel>)>;

  explicit DataChannelRouter(boost::asio::any_io_executor executor);
  // Made and attached at once, when the transports exist already.
  DataChannelRouter(boost::asio::any_io_executor executor, SctpTransport& sctp, DtlsRole role);
  ~DataChannelRouter();
  DataChannelRouter(const DataChannelRouter&) = delete;
  DataChannelRouter& operator=(const DataChannelRouter&) = delete;

  // role: ours in the DTLS handshake; the client takes even stream ids, the server odd ones.
  void attach(SctpTransport& sctp, DtlsRole role);
  void detach();

  // A channel that opens once the association is up; channels open in the order of creation.
  Result<std::shared_ptr<DataChannel>> create(std::string label, std::string protocol = {});
  // A channel the peer opened; it is open when this fires, and its open event follows.
  void on_data_channel(ChannelHandler h) { channel_handler_ = std::move(h); }
  // The a=max-message-size of the remote description.
  void set_remote_max_message_size(std::size_t bytes) { link_->remote_max_message_size = bytes; }
  // Every channel becomes closed and gets its close event; no callback of any channel afterwards.
  void close();

 private:
  friend struct DataChannelCore;
  friend class rtc::DataChannel;
  using Channel = std::shared_ptr<DataChannel>;

  static DataChannelCore& core(const Channel& c) { return *c->core_; }
  void on_sctp_state(SctpTransport::State s);
  void on_sctp_message(std::uint16_t stream, std::uint32_t ppid, std::span<const std::uint8_t> bytes);
  void on_sctp_sent(std::uint16_t stream, std::uint32_t ppid, std::size_t size);
  void on_sctp_reset(std::uint16_t stream, bool incoming);
  void handle_control(std::uint16_t stream, std::span<const std::uint8_t> bytes);
  void open_pending();
  void announce_acked();
  void send_from(std::uint16_t stream, const DataChannelCore* core, std::uint32_t ppid,
                 std::vector<std::uint8_t> payload, bool high_crossed);
  void close_channel(const DataChannelCore* core);
  void finish_close(std::uint16_t stream);
  void close_all(bool emit_close, const Error* error);
  Channel find(std::uint16_t stream, const DataChannelCore* expected = nullptr) const;
  Channel find(const DataChannelCore* core) const;
  std::optional<std::uint16_t> allocate_stream() const;
  void set_state(DataChannelCore& c, DataChannel::ReadyState s);

  SctpTransport* sctp_ = nullptr;
  DtlsRole role_ = DtlsRole::client;
  std::shared_ptr<RouterLink> link_;
  std::vector<Channel> pending_;  // created before the association was up
  std::map<std::uint16_t, Channel> channels_;
  std::deque<std::uint16_t> awaiting_ack_;  // our opens in creation order
  ChannelHandler channel_handler_;
  bool closed_ = false;
};

}  // namespace rtc::impl
