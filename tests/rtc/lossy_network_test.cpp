// Two peers in two network namespaces of this test, joined by a veth pair that drops packets at
// random: channel messages still arrive complete and in order. Needs the rights to make
// namespaces (root); skipped with a message elsewhere.

#include "impl/path_mtu.hpp"
#include "rtc/lossy_link.hpp"
#include "warten.hpp"
#include "rtc/peer_connection.hpp"
#include "rtc/peer_pair.hpp"
#include "rtc/peer_process.hpp"
#include "rtc/selected_pair.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <random>

namespace {

using namespace std::chrono_literals;

using rtc::test::connection_in;
using rtc::test::LossyLink;
using rtc::test::PeerPair;

// The selected pair's local candidate, none while no pair is selected.
std::optional<rtc::LocalCandidateStats> selected_local(rtc::PeerConnection& pc) {
  const auto report = pc.stats();
  const auto s = rtc::test::selected_pair(report);
  return s.local ? std::optional(*s.local) : std::nullopt;
}

std::string selected_protocol(rtc::PeerConnection& pc) {
  const auto local = selected_local(pc);
  return local ? local->protocol : std::string{};
}

// ICE ends on the best pair that works: UDP wherever UDP passes, though a lost UDP check lets an
// ICE-TCP pair succeed first (seen: one connection in ten at 5 % loss stayed on TCP for good, and
// TCP's repair below RTP froze the picture on each loss); ICE-TCP where only TCP passes. So does
// the new generation of an ICE restart that the answering side offers (which makes it the
// controlling one). Several connections at once over one link, each on both sides.
TEST(LossyNetwork, IceEndsOnUdpWhereUdpPassesAndOnTcpWhereOnlyTcpDoes) {
  if (geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
  struct Case {
    LossyLink::Carries carries;
    double loss;
    int connections;
    std::string protocol;
    bool restart_by_answerer;
  };
  for (const Case& c : {Case{LossyLink::Carries::udp_and_tcp, 0.10, 8, "udp", false},
                        Case{LossyLink::Carries::tcp, 0.0, 2, "tcp", false},
                        Case{LossyLink::Carries::udp_and_tcp, 0.10, 8, "udp", true}}) {
    SCOPED_TRACE(testing::Message() << "carries " << static_cast<int>(c.carries) << ", restart "
                                    << c.restart_by_answerer);
    LossyLink link(c.loss, c.carries);
    if (!link.ok()) GTEST_SKIP() << "cannot make network namespaces with a lossy veth pair here (ip, iptables)";
    rtc::Configuration config_a, config_b;
    config_a.bind_address = "10.213.0.1:0";
    config_b.bind_address = "10.213.0.2:0";
    std::vector<std::unique_ptr<PeerPair>> pairs;
    for (int i = 0; i < c.connections; ++i) {
      auto a = connection_in(link.a(), config_a);
      auto b = connection_in(link.b(), config_b);
      ASSERT_TRUE(a && b);
      pairs.push_back(std::make_unique<PeerPair>(a, b));
      ASSERT_TRUE(pairs.back()->a.pc->create_data_channel("input"));
    }
    for (auto& pair : pairs) pair->negotiate();
    // A check still under way may select a better pair later: its fifth and last transmission
    // leaves 7.5 s after its first (500 ms, doubling), later on a loaded machine, where a restart's
    // signalling and gathering come first too (seen: one restart of eight at 10 s with every test
    // running at once). `renewed` tells the generation apart.
    const auto settles = [&](PeerPair& pair, const auto& renewed) {
      return testsupport::warte_bis(
          [&] {
            return renewed() && selected_protocol(*pair.a.pc) == c.protocol &&
                   selected_protocol(*pair.b.pc) == c.protocol;
          },
          20s, 50ms);
    };
    std::vector<std::uint16_t> ports;
    for (std::size_t i = 0; i < pairs.size(); ++i) {
      auto& pair = *pairs[i];
      ASSERT_TRUE(pair.wait(
          [](const rtc::test::Peer& x, const rtc::test::Peer& y) {
            return x.last_state() == rtc::PeerConnectionState::connected &&
                   y.last_state() == rtc::PeerConnectionState::connected;
          },
          20s))
          << "connection " << i << ": ICE " << rtc::to_string(pair.a.pc->ice_connection_state()) << " and "
          << rtc::to_string(pair.b.pc->ice_connection_state());
      EXPECT_TRUE(settles(pair, [] { return true; }))
          << "connection " << i << " selected " << selected_protocol(*pair.a.pc) << " and "
          << selected_protocol(*pair.b.pc);
      const auto local = selected_local(*pair.b.pc);
      ports.push_back(local ? local->port : 0);
    }
    if (!c.restart_by_answerer) continue;
    // The new generation gathers on new sockets.
    for (auto& pair : pairs) pair->restart_from_b();
    for (std::size_t i = 0; i < pairs.size(); ++i) {
      auto& pair = *pairs[i];
      const auto renewed = [&] {
        const auto local = selected_local(*pair.b.pc);
        return local && local->port != ports[i];
      };
      EXPECT_TRUE(settles(pair, renewed)) << "restart " << i << (renewed() ? " selected " : " kept the old pair, ")
                                          << selected_protocol(*pair.a.pc) << " and " << selected_protocol(*pair.b.pc);
    }
  }
}

TEST(LossyNetwork, ChannelMessagesArriveCompleteAndInOrderDespiteLoss) {
#if defined(TELVARIN_SANITIZED)
  // Two processes across real loss race real time; in a sanitizer build their signalling was seen
  // to refuse a message now and then. The loss handling itself runs under the sanitizers over
  // the in-memory lossy link.
  GTEST_SKIP() << "real-time loss across processes is tested in the normal build only";
#endif
  if (geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
  const auto program = rtc::test::peer_program();
  if (!std::filesystem::exists(program)) GTEST_SKIP() << "peer program not built: " << program;
  LossyLink link(0.10);
  if (!link.ok()) GTEST_SKIP() << "cannot make network namespaces with a lossy veth pair here (ip, iptables)";

  rtc::Configuration config;
  config.bind_address = "10.213.0.1:0";
  auto pc = connection_in(link.a(), config);
  ASSERT_TRUE(pc);
  rtc::test::PeerProcess peer({"ip", "netns", "exec", link.b(), program.string(), "10.213.0.2:0"});

  testsupport::Ablage recorded;
  std::vector<std::vector<std::uint8_t>> echoed;
  auto channel = *pc->create_data_channel("datei");
  channel->on_message([&](bool, std::span<const std::uint8_t> bytes) {
    recorded.merken([&] { echoed.emplace_back(bytes.begin(), bytes.end()); });
  });
  rtc::test::ProcessSignalling signalling(*pc, peer);
  ASSERT_TRUE(signalling.offer());
  // Lost SCTP INIT chunks wait for usrsctp's retransmission timer (3 s, then doubling).
  testsupport::warte_bis([&] { return channel->ready_state() == rtc::DataChannel::ReadyState::Open; }, 30s, 10ms);
  ASSERT_EQ(channel->ready_state(), rtc::DataChannel::ReadyState::Open)
      << "connection " << rtc::to_string(pc->connection_state()) << ", ICE "
      << rtc::to_string(pc->ice_connection_state()) << ", DTLS "
      << (pc->stats().transport() ? pc->stats().transport()->dtls_state : "-") << ", signalling errors "
      << signalling.errors().size();

  std::mt19937 random(11);
  std::vector<std::vector<std::uint8_t>> sent;
  for (int i = 0; i < 200; ++i) {
    std::vector<std::uint8_t> m(1 + random() % 20000);
    for (auto& b : m) b = static_cast<std::uint8_t>(random());
    ASSERT_TRUE(channel->send_binary(m));
    sent.push_back(std::move(m));
  }
  ASSERT_TRUE(recorded.warten([&] { return echoed.size() == sent.size(); }, 60s)) << echoed.size();
  EXPECT_EQ(echoed, sent);
  const auto report = pc->stats();
  ASSERT_TRUE(report.transport());
  EXPECT_NE(report.transport()->selected_candidate_pair_id, "");
  // The veth pair is an Ethernet-sized path: the data channels keep their 1200-byte packets.
  EXPECT_EQ(report.transport()->sctp_path_mtu, rtc::impl::kSafeSctpPacket);
  const auto errors = signalling.errors();
  EXPECT_TRUE(errors.empty()) << errors.size()
                              << " signalling messages refused, first: " << (errors.empty() ? "" : errors.front());
  pc->close();
}

}  // namespace
