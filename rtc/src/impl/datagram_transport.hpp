#pragma once
// The seam between stacked transports (ICE below DTLS and SRTP, DTLS below SCTP): a layer that
// carries whole datagrams. Every call and callback runs on the owning peer connection's thread.

#include <cstdint>
#include <functional>
#include <span>
#include <utility>

namespace rtc::impl {

class DatagramTransport {
 public:
  using Receiver = std::function<void(std::span<const std::uint8_t>)>;

  virtual ~DatagramTransport() = default;

  // Sends one datagram; false when the path cannot carry it now (not connected, closed).
  virtual bool send(std::span<const std::uint8_t> datagram) = 0;

  // The layer above: receives each datagram that arrives, in order of arrival.
  void on_receive(Receiver receiver) { receiver_ = std::move(receiver); }

 protected:
  void deliver(std::span<const std::uint8_t> datagram) {
    if (receiver_) receiver_(datagram);
  }

 private:
  Receiver receiver_;
};

}  // namespace rtc::impl
