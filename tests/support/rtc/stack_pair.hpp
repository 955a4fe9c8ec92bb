#pragma once
// Two complete data-channel stacks (DTLS, SCTP, channels) joined by in-memory links, driven by
// one io_context on the calling thread. Side a is the DTLS client (even streams), b the server.

#include <boost/asio/io_context.hpp>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "impl/data_channel_router.hpp"
#include "impl/dtls_transport.hpp"
#include "impl/sctp_transport.hpp"
#include "rtc/memory_link.hpp"

namespace rtc::test {

struct StackSide {
  explicit StackSide(boost::asio::io_context& io) : StackSide(io, rtc::Certificate::generate().value()) {}
  StackSide(boost::asio::io_context& io, rtc::Certificate c) : link(io), certificate(std::move(c)) {}

  MemoryLink link;
  rtc::Certificate certificate;
  std::unique_ptr<impl::DtlsTransport> dtls;
  std::unique_ptr<impl::SctpTransport> sctp;
  std::unique_ptr<impl::DataChannelRouter> router;
  std::vector<std::shared_ptr<DataChannel>> remote_channels;  // from on_data_channel, in order
};

class StackPair {
 public:
  // tamper: side a expects a fingerprint that b's certificate does not have.
  explicit StackPair(bool tamper = false, std::size_t max_message_size = 262144) : a(io), b(io) {
    join(tamper, max_message_size);
  }
  // With certificates made once for many pairs (a fuzz target makes a pair per input).
  StackPair(rtc::Certificate for_a, rtc::Certificate for_b) : a(io, std::move(for_a)), b(io, std::move(for_b)) {
    join(false, 262144);
  }

  ~StackPair() {
    for (StackSide* s : {&a, &b}) {
      s->router.reset();
      s->sctp.reset();
      s->dtls.reset();
    }
  }

  void start() {
    b.dtls->start();
    a.dtls->start();
  }

  boost::asio::io_context io;
  StackSide a, b;

 private:
  void join(bool tamper, std::size_t max_message_size) {
    MemoryLink::join(a.link, b.link);
    std::string expected_by_a = b.certificate.fingerprint();
    if (tamper) expected_by_a[0] = expected_by_a[0] == 'A' ? 'B' : 'A';
    build(a, expected_by_a, impl::DtlsRole::client, max_message_size);
    build(b, a.certificate.fingerprint(), impl::DtlsRole::server, max_message_size);
  }

  void build(StackSide& s, const std::string& remote_fingerprint, impl::DtlsRole role, std::size_t max_message_size) {
    s.dtls = impl::DtlsTransport::create(io.get_executor(), s.link, s.certificate, role, remote_fingerprint).value();
    impl::SctpTransport::Options options;
    options.max_message_size = max_message_size;
    s.sctp = impl::SctpTransport::create(io.get_executor(), *s.dtls, options).value();
    s.router = std::make_unique<impl::DataChannelRouter>(io.get_executor(), *s.sctp, role);
    s.router->set_remote_max_message_size(max_message_size);
    s.router->on_data_channel([&s](std::shared_ptr<DataChannel> c) { s.remote_channels.push_back(std::move(c)); });
    s.dtls->on_state([&s](impl::DtlsTransport::State state, const Error*) {
      if (state == impl::DtlsTransport::State::Connected) s.sctp->start();
    });
  }
};

}  // namespace rtc::test

namespace rtc::test {

// Sends count binary messages made by make(i); while 2 MiB or more are outstanding it waits for
// the buffered-amount-low event (threshold 1 MiB), as a well-behaved application does.
class PacedSender {
 public:
  static constexpr std::size_t kWaitAtOrAbove = 2 * 1024 * 1024;
  static constexpr std::size_t kResumeAtOrBelow = 1024 * 1024;

  PacedSender(std::shared_ptr<DataChannel> channel, std::size_t count,
              std::function<std::vector<std::uint8_t>(std::size_t)> make)
      : channel_(std::move(channel)), count_(count), make_(std::move(make)) {}

  void start() {
    channel_->set_buffered_amount_low_threshold(kResumeAtOrBelow);
    channel_->on_buffered_amount_low([this] {
      ++lows_;
      pump();
    });
    pump();
  }

  bool done() const { return next_ == count_; }
  std::size_t failures() const { return failures_; }
  std::size_t max_buffered() const { return max_buffered_; }
  std::size_t lows() const { return lows_; }

 private:
  void pump() {
    while (next_ < count_ && channel_->buffered_amount() < kWaitAtOrAbove) {
      if (!channel_->send_binary(make_(next_++))) ++failures_;
      max_buffered_ = std::max(max_buffered_, channel_->buffered_amount());
    }
  }

  std::shared_ptr<DataChannel> channel_;
  std::size_t count_;
  std::function<std::vector<std::uint8_t>(std::size_t)> make_;
  std::size_t next_ = 0;
  std::size_t failures_ = 0;
  std::size_t max_buffered_ = 0;
  std::size_t lows_ = 0;
};

}  // namespace rtc::test
