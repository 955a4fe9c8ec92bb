#pragma once
// Splits what arrives on the ICE transport by its first byte (RFC 7983): DTLS records to the DTLS
// path, RTP and RTCP to the media path; anything else is dropped. Both paths send unchanged.

#include "impl/datagram_transport.hpp"

#include <cstdint>
#include <span>

namespace rtc::impl {

enum class PacketKind { dtls, rtp, other };

inline PacketKind classify(std::span<const std::uint8_t> datagram) {
  if (datagram.empty()) return PacketKind::other;
  const auto b = datagram[0];
  if (b >= 20 && b <= 63) return PacketKind::dtls;
  if (b >= 128 && b <= 191) return PacketKind::rtp;
  return PacketKind::other;
}

class Demux {
 public:
  explicit Demux(DatagramTransport& lower) : dtls_(lower), rtp_(lower), lower_(lower) {
    lower_.on_receive([this](std::span<const std::uint8_t> d) {
      switch (classify(d)) {
        case PacketKind::dtls: dtls_.push(d); break;
        case PacketKind::rtp: rtp_.push(d); break;
        case PacketKind::other: break;
      }
    });
  }
  ~Demux() { lower_.on_receive(nullptr); }
  Demux(const Demux&) = delete;
  Demux& operator=(const Demux&) = delete;

  DatagramTransport& dtls() { return dtls_; }
  DatagramTransport& rtp() { return rtp_; }
  // Hands a DTLS datagram that arrived before its receiver existed to the receiver now there.
  void redeliver_dtls(std::span<const std::uint8_t> d) { dtls_.push(d); }

 private:
  class Path final : public DatagramTransport {
   public:
    explicit Path(DatagramTransport& lower) : lower_(lower) {}
    bool send(std::span<const std::uint8_t> d) override { return lower_.send(d); }
    void push(std::span<const std::uint8_t> d) { deliver(d); }

   private:
    DatagramTransport& lower_;
  };

  Path dtls_;
  Path rtp_;
  DatagramTransport& lower_;
};

}  // namespace rtc::impl
