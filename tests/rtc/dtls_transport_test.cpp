/*
 * Runs pairs of DTLS endpoints against each other in one process, with a memory link in place of
 * the network. The fixture joins the two links first; a test then creates both transports with the
 * fingerprint each should expect, starts them and drives the shared io_context until a condition
 * holds. Covered are the exported SRTP keys, data in both directions, refusal of a wrong
 * certificate, orderly closing, lost handshake datagrams and datagrams that come before start.
 */
#include "impl/dtls_transport.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "rtc/memory_link.hpp"

namespace {

using rtc::impl::DtlsRole;
using rtc::impl::DtlsTransport;
using rtc::test::MemoryLink;
using rtc::test::run_until;
using State = DtlsTransport::State;

rtc::Certificate make_certificate() {
  auto c = rtc::Certificate::generate();
  EXPECT_TRUE(c);
  return *c;
}

// Two DTLS endpoints over a memory link; each records its states, errors and received data.
struct Side {
  // Declared before dtls, so it is destroyed after the transport that was created on it. The
  // callbacks set in make hold this, so a Side must stay at its address while its transport lives.
  MemoryLink link;
  rtc::Certificate cert = make_certificate();
  std::unique_ptr<DtlsTransport> dtls;
  std::vector<State> states;
  std::optional<std::string> error;
  std::vector<std::vector<std::uint8_t>> received;

  explicit Side(boost::asio::io_context& io) : link(io) {}

  void make(boost::asio::io_context& io, DtlsRole role, const std::string& remote_fingerprint) {
    auto t = DtlsTransport::create(io.get_executor(), link, cert, role, remote_fingerprint);
    ASSERT_TRUE(t) << t.error().message;
    dtls = std::move(*t);
    // Both callbacks are set before start, so the first state change is already recorded. The
    // error pointer may be null, and only its message text is kept.
    dtls->on_state([this](State s, const rtc::Error* e) {
      states.push_back(s);
      if (e) error = e->message;
    });
    dtls->on_receive([this](std::span<const std::uint8_t> d) { received.emplace_back(d.begin(), d.end()); });
  }
};

struct DtlsPair : ::testing::Test {
  boost::asio::io_context io;
  Side a{io}, b{io};

  void SetUp() override { MemoryLink::join(a.link, b.link); }

  // The fingerprints are crossed: a is told what to expect of b and the other way round. b takes
  // the opposite role, as a handshake needs one client and one server.
  void make(DtlsRole role_a, std::string fingerprint_of_b_for_a, std::string fingerprint_of_a_for_b) {
    DtlsRole role_b = role_a == DtlsRole::client ? DtlsRole::server : DtlsRole::client;
    a.make(io, role_a, fingerprint_of_b_for_a);
    b.make(io, role_b, fingerprint_of_a_for_b);
  }
  void start_both() {
    b.dtls->start();
    a.dtls->start();
  }
  bool connected() { return a.dtls->state() == State::Connected && b.dtls->state() == State::Connected; }
};

TEST_F(DtlsPair, HandshakeInBothRolesExportsEqualKeysAndCarriesData) {
  for (DtlsRole role : {DtlsRole::client, DtlsRole::server}) {
    SCOPED_TRACE(role == DtlsRole::client ? "a is client" : "a is server");
    a.received.clear();
    b.received.clear();
    // Lower-case fingerprints in a description are accepted as well.
    std::string lower_b = b.cert.fingerprint();
    // The cast to unsigned char is needed because tolower is undefined for negative char values.
    for (auto& ch : lower_b) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    make(role, lower_b, a.cert.fingerprint());
    start_both();
    ASSERT_TRUE(run_until(io, [&] { return connected(); }));

    const auto& ka = a.dtls->srtp_keying_material();
    const auto& kb = b.dtls->srtp_keying_material();
    EXPECT_EQ(ka.profile, rtc::impl::SrtpProfile::aead_aes_128_gcm);
    // A 16-byte key and a 12-byte salt for each of the two directions, 56 bytes in all.
    EXPECT_EQ(ka.material.size(), 2 * (16 + 12));
    EXPECT_EQ(ka.profile, kb.profile);
    EXPECT_EQ(ka.material, kb.material);
    // The material keys SRTP as exported: what one side protects, the other unprotects.
    auto srtp_a = rtc::impl::SrtpSession::create(*ka.profile, ka.material, a.dtls->role());
    // The material is equal on both sides, so the role is the only argument that tells the two
    // sessions apart.
    auto srtp_b = rtc::impl::SrtpSession::create(*kb.profile, kb.material, b.dtls->role());
    ASSERT_TRUE(srtp_a && srtp_b);
    const std::vector<std::uint8_t> rtp = {0x80, 96, 0, 1, 0, 0, 0, 1, 0x12, 0x34, 0x56, 0x78, 'h', 'i'};
    // protect_rtp and unprotect_rtp change the packet in place, so the original is kept for both
    // comparisons.
    auto packet = rtp;
    ASSERT_TRUE(srtp_a->protect_rtp(packet));
    EXPECT_NE(packet, rtp);
    ASSERT_TRUE(srtp_b->unprotect_rtp(packet));
    EXPECT_EQ(packet, rtp);

    std::vector<std::uint8_t> ping{1, 2, 3}, pong(1000, 0xAB);
    EXPECT_TRUE(a.dtls->send(ping));
    EXPECT_TRUE(b.dtls->send(pong));
    ASSERT_TRUE(run_until(io, [&] { return !a.received.empty() && !b.received.empty(); }));
    EXPECT_EQ(b.received.front(), ping);
    EXPECT_EQ(a.received.front(), pong);
    // Both transports go before the next round creates new ones on the same links.
    a.dtls.reset();
    b.dtls.reset();
  }
}

TEST_F(DtlsPair, WrongFingerprintIsRefusedOnEitherSide) {
  auto stranger = make_certificate();
  for (bool client_checks : {true, false}) {
    SCOPED_TRACE(client_checks ? "client sees a wrong fingerprint" : "server sees a wrong fingerprint");
    // The sides outlive a round, so an old message would otherwise satisfy the check on the error
    // below.
    a.error.reset();
    b.error.reset();
    // a is the client; the side that checks expects the stranger's fingerprint.
    make(DtlsRole::client, client_checks ? stranger.fingerprint() : b.cert.fingerprint(),
         client_checks ? a.cert.fingerprint() : stranger.fingerprint());
    start_both();
    ASSERT_TRUE(run_until(io, [&] { return a.dtls->state() == State::Failed && b.dtls->state() == State::Failed; }));
    Side& checker = client_checks ? a : b;
    ASSERT_TRUE(checker.error);
    EXPECT_NE(checker.error->find("does not match the expected fingerprint"), std::string::npos) << *checker.error;
    EXPECT_FALSE(a.dtls->send(std::vector<std::uint8_t>{1}));
    EXPECT_TRUE(a.received.empty() && b.received.empty());
    a.dtls.reset();
    b.dtls.reset();
  }
}

TEST_F(DtlsPair, CloseSendsCloseNotifyAndThePeerCloses) {
  make(DtlsRole::server, b.cert.fingerprint(), a.cert.fingerprint());
  start_both();
  ASSERT_TRUE(run_until(io, [&] { return connected(); }));
  a.dtls->close();
  // The closing side changes state at once, while b needs the io_context to run before it sees the
  // close.
  EXPECT_EQ(a.dtls->state(), State::Closed);
  ASSERT_TRUE(run_until(io, [&] { return b.dtls->state() == State::Closed; }));
  EXPECT_EQ(b.states.back(), State::Closed);
  EXPECT_FALSE(b.error);
  EXPECT_FALSE(b.dtls->send(std::vector<std::uint8_t>{1}));
  // close() itself gives no callback.
  EXPECT_EQ(a.states.back(), State::Connected);
}

TEST_F(DtlsPair, LostHandshakeDatagramsAreRetransmitted) {
  // The first two datagrams of each direction vanish (client hello, server's first flight).
  a.link.drop_when([](std::size_t i, auto) { return i < 2; });
  b.link.drop_when([](std::size_t i, auto) { return i < 2; });
  make(DtlsRole::client, b.cert.fingerprint(), a.cert.fingerprint());
  start_both();
  // Recovery has to wait for retransmission timers, hence the generous limit of 20 seconds.
  ASSERT_TRUE(run_until(
      io, [&] { return connected(); }, std::chrono::seconds(20)));
  EXPECT_EQ(a.dtls->srtp_keying_material().material, b.dtls->srtp_keying_material().material);
}

TEST_F(DtlsPair, DatagramsBeforeStartAreKept) {
  make(DtlsRole::client, b.cert.fingerprint(), a.cert.fingerprint());
  a.dtls->start();  // the client hello reaches b before b starts
  // The condition is never true, so this just runs the io_context for 50 ms to deliver the client
  // hello; the result is ignored on purpose.
  run_until(
      io, [] { return false; }, std::chrono::milliseconds(50));
  b.dtls->start();
  ASSERT_TRUE(run_until(io, [&] { return connected(); }));
}

}  // namespace
