#pragma once
// DTLS 1.2 (OpenSSL) over a datagram transport. Authenticates the peer only by the SHA-256
// fingerprint of its certificate (self-signed, validity dates ignored), negotiates use_srtp, and
// carries the application's datagrams once connected. All calls and callbacks on the executor's
// thread; destroy it there, never from inside one of its own callbacks.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/steady_timer.hpp>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "impl/datagram_transport.hpp"
#include "impl/liveness.hpp"
#include "impl/openssl_util.hpp"
#include "impl/srtp_session.hpp"
#include "rtc/certificate.hpp"
#include "rtc/result.hpp"

namespace rtc::impl {

// DtlsRole (client for a=setup:active, server for a=setup:passive; the caller resolves actpass)
// and SrtpProfile come from the SRTP session, which takes this material as it is exported.

// The exported keying material (kSrtpExporterLabel, RFC 5764 4.2), ready for SrtpSession::create:
// client key | server key | client salt | server salt. No profile when the peer offered no use_srtp.
struct SrtpKeyingMaterial {
  std::optional<SrtpProfile> profile;
  std::vector<std::uint8_t> material;
};

class DtlsTransport final : public DatagramTransport {
 public:
  enum class State { New, Connecting, Connected, Failed, Closed };
  // Fires on every change the peer or the network causes (Connected, Failed with the error,
  // Closed on the peer's close_notify); never for close() itself.
  using StateHandler = std::function<void(State, const Error*)>;

  // remote_fingerprint: the a=fingerprint:sha-256 value of the remote description (any case).
  static Result<std::unique_ptr<DtlsTransport>> create(boost::asio::any_io_executor executor, DatagramTransport& lower,
                                                       const Certificate& certificate, DtlsRole role,
                                                       std::string remote_fingerprint);
  ~DtlsTransport() override;
  DtlsTransport(const DtlsTransport&) = delete;
  DtlsTransport& operator=(const DtlsTransport&) = delete;

  void on_state(StateHandler handler) { state_handler_ = std::move(handler); }
  // Begins the handshake (a client sends its hello); datagrams that came earlier are kept.
  void start();
  // One application datagram (at most 16384 bytes) as one DTLS record; false unless connected.
  bool send(std::span<const std::uint8_t> datagram) override;
  // Sends close_notify (when connected) and stops; no callback afterwards.
  void close();

  State state() const { return state_; }
  DtlsRole role() const { return role_; }
  // Valid once connected.
  const SrtpKeyingMaterial& srtp_keying_material() const { return keying_; }

 private:
  struct BioGlue;
  DtlsTransport(boost::asio::any_io_executor executor, DatagramTransport& lower, DtlsRole role,
                std::string remote_fingerprint);
  Result<void> init(const Certificate& certificate);
  void receive_from_lower(std::span<const std::uint8_t> datagram);
  void advance_handshake();
  void read_records();
  void arm_timer();
  void on_timer();
  void fail(Error error);
  void set_state(State s, const Error* error);
  Result<void> export_keying_material();
  static int verify_certificate(X509_STORE_CTX* store, void* arg);

  boost::asio::any_io_executor executor_;
  DatagramTransport& lower_;
  DtlsRole role_;
  std::string remote_fingerprint_;
  State state_ = State::New;
  StateHandler state_handler_;
  BioMethodPtr bio_method_;
  SslCtxPtr ctx_;
  SslPtr ssl_;
  std::deque<std::vector<std::uint8_t>> incoming_;  // came before start() or were left unread
  std::span<const std::uint8_t> current_;           // the datagram being received, read in place
  boost::asio::steady_timer timer_;
  bool fingerprint_mismatch_ = false;
  SrtpKeyingMaterial keying_;
  Liveness liveness_;
};

}  // namespace rtc::impl
