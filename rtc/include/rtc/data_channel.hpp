#pragma once
// A WebRTC data channel: ordered and reliable messages, text or binary, over SCTP. Every member
// may be called from any thread. Callbacks run on the peer connection's thread, one at a time and
// never under a lock of the library, so they may call back into the channel.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "rtc/result.hpp"

namespace rtc {

namespace impl {
class DataChannelRouter;
struct DataChannelCore;
}  // namespace impl

class DataChannel {
 public:
  // Numbered as applications compare them (2 is open).
  enum class ReadyState : int { Connecting = 1, Open = 2, Closing = 3, Closed = 4 };

  using Handler = std::function<void()>;
  using MessageHandler = std::function<void(bool is_text, std::span<const std::uint8_t> bytes)>;
  using ErrorHandler = std::function<void(const Error&)>;

  static constexpr std::size_t kDefaultBufferedAmountHighThreshold = 2 * 1024 * 1024;

  // Only the library makes channels (PeerConnection::create_data_channel, on_data_channel).
  class Key {
    friend class impl::DataChannelRouter;
    Key() = default;
  };
  DataChannel(Key, std::unique_ptr<impl::DataChannelCore> core);
  ~DataChannel();
  DataChannel(const DataChannel&) = delete;
  DataChannel& operator=(const DataChannel&) = delete;

  const std::string& label() const;
  const std::string& protocol() const;
  // The SCTP stream, once the association is up.
  std::optional<std::uint16_t> id() const;
  ReadyState ready_state() const;
  // The largest message the peer accepts (its a=max-message-size).
  std::size_t max_message_size() const;

  // Only while open. A message longer than max_message_size() fails with an error whose text
  // contains "larger than maximum message size". Empty messages are carried too.
  Result<void> send_text(std::string_view text);
  Result<void> send_binary(std::span<const std::uint8_t> bytes);

  // Bytes accepted by send but not yet handed to SCTP's own send buffer.
  std::size_t buffered_amount() const;
  // buffered-amount-low fires when the amount falls from above to at or below this (default 0).
  void set_buffered_amount_low_threshold(std::size_t bytes);
  std::size_t buffered_amount_low_threshold() const;
  // buffered-amount-high fires when a send lifts the amount from below to at or above this.
  void set_buffered_amount_high_threshold(std::size_t bytes);
  std::size_t buffered_amount_high_threshold() const;

  // Closing, then closed once both directions of the stream are reset; queued messages go first.
  void close();

  void on_open(Handler h);
  void on_message(MessageHandler h);
  void on_error(ErrorHandler h);
  void on_closing(Handler h);
  void on_close(Handler h);
  void on_buffered_amount_low(Handler h);
  void on_buffered_amount_high(Handler h);

 private:
  friend class impl::DataChannelRouter;
  std::unique_ptr<impl::DataChannelCore> core_;
};

}  // namespace rtc
