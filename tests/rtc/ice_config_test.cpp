// ICE server URLs, the bind address and the silence monitor.

#include "impl/ice_config.hpp"
#include "impl/silence_monitor.hpp"

#include <gtest/gtest.h>

namespace {

using namespace rtc::impl;
using namespace std::chrono_literals;

TEST(IceConfig, ServerUrls) {
  struct Case {
    const char* url;
    bool ok;
    IceServerUrl::Kind kind;
    const char* host;
    std::uint16_t port;
    bool tcp;
  };
  const Case cases[] = {
      {"stun:stun.example.org:3479", true, IceServerUrl::Kind::stun, "stun.example.org", 3479, false},
      {"stun:192.0.2.1", true, IceServerUrl::Kind::stun, "192.0.2.1", 3478, false},
      {"turn:turn.example.org:3478?transport=udp", true, IceServerUrl::Kind::turn, "turn.example.org", 3478, false},
      {"turn:[2001:db8::1]:5349?transport=tcp", true, IceServerUrl::Kind::turn, "2001:db8::1", 5349, true},
      {"turns:turn.example.org:5349", false, {}, "", 0, false},
      {"stun:host:3478?transport=udp", false, {}, "", 0, false},
      {"turn:host:3478?transport=sctp", false, {}, "", 0, false},
      {"turn:host:0", false, {}, "", 0, false},
      {"turn:host:65536", false, {}, "", 0, false},
      {"stun::3478", false, {}, "", 0, false},
      {"stun:2001:db8::1", false, {}, "", 0, false},
      {"http://example.org", false, {}, "", 0, false},
  };
  for (const auto& c : cases) {
    auto parsed = parse_ice_server_url(c.url);
    // ASSERT rather than EXPECT, because the checks below dereference the result and a refused URL
    // has no value to read.
    ASSERT_EQ(static_cast<bool>(parsed), c.ok) << c.url;
    if (!c.ok) continue;
    EXPECT_EQ(parsed->kind, c.kind) << c.url;
    EXPECT_EQ(parsed->host, c.host) << c.url;
    EXPECT_EQ(parsed->port, c.port) << c.url;
    EXPECT_EQ(parsed->tcp, c.tcp) << c.url;
  }
}

TEST(IceConfig, BindAddress) {
  struct Case {
    const char* text;
    bool ok;
    const char* ip;
    std::uint16_t port;
    bool any;
  };
  const Case cases[] = {
      {"0.0.0.0:0", true, "0.0.0.0", 0, true},
      {"127.0.0.1:50000", true, "127.0.0.1", 50000, false},
      {"[::1]:4000", true, "::1", 4000, false},
      {"[::]:0", true, "::", 0, true},
      {"127.0.0.1", false, "", 0, false},
      {"localhost:5000", false, "", 0, false},
      {"127.0.0.1:99999", false, "", 0, false},
      {"not an address", false, "", 0, false},
      {"", false, "", 0, false},
  };
  for (const auto& c : cases) {
    auto parsed = parse_bind_address(c.text);
    ASSERT_EQ(static_cast<bool>(parsed), c.ok) << c.text;
    if (!c.ok) {
      EXPECT_NE(parsed.error().message.find("invalid UDP bind address"), std::string::npos);
      continue;
    }
    EXPECT_EQ(parsed->ip, c.ip);
    EXPECT_EQ(parsed->port, c.port);
    EXPECT_EQ(parsed->any, c.any);
  }
}

TEST(IceConfig, TurnNeedsCredentialsAndUnresolvableNamesAreReportedNotFatal) {
  EXPECT_FALSE(resolve_ice_servers({{{"turn:127.0.0.1:3478?transport=udp"}, "user", ""}}));
  // One malformed URL refuses the whole list, whereas a well-formed name that does not resolve
  // merely lands in unresolved while the other servers stay usable.
  EXPECT_FALSE(resolve_ice_servers({{{"stun:bad url"}, "", ""}}));
  auto resolved = resolve_ice_servers({{{"stun:127.0.0.1:3479"}, "", ""},
                                       {{"turn:localhost:3478?transport=udp"}, "u", "p"},
                                       {{"stun:no-such-host.invalid"}, "", ""}});
  ASSERT_TRUE(resolved) << resolved.error().message;
  ASSERT_EQ(resolved->servers.size(), 2u);
  EXPECT_EQ(resolved->servers[0].ip, "127.0.0.1");
  EXPECT_EQ(resolved->servers[0].port, 3479);
  EXPECT_EQ(resolved->servers[1].url, "turn:localhost:3478?transport=udp");
  // The host's own resolver decides which loopback family localhost gives, so either is accepted.
  EXPECT_TRUE(resolved->servers[1].ip == "127.0.0.1" || resolved->servers[1].ip == "::1");
  EXPECT_EQ(resolved->servers[1].username, "u");
  ASSERT_EQ(resolved->unresolved.size(), 1u);
  EXPECT_EQ(resolved->unresolved[0].first, "stun:no-such-host.invalid");
}

TEST(SilenceMonitor, VerdictFollowsTheTimeSinceTheLastDatagram) {
  // The time is handed in, so no test has to sleep. This t0 is the clock's zero point, which the
  // monitor must still take as a real arrival time once received() has been called with it.
  const SilenceMonitor::Clock::time_point t0{};
  struct Case {
    std::chrono::milliseconds silent;
    SilenceMonitor::Verdict verdict;
  };
  // Both limits are inclusive: 999 ms is still alive and 1000 ms is disconnected, 29999 ms is
  // disconnected and 30000 ms is failed.
  const Case cases[] = {
      {0ms, SilenceMonitor::Verdict::alive},           {999ms, SilenceMonitor::Verdict::alive},
      {1000ms, SilenceMonitor::Verdict::disconnected}, {29999ms, SilenceMonitor::Verdict::disconnected},
      {30000ms, SilenceMonitor::Verdict::failed},
  };
  for (const auto& c : cases) {
    SilenceMonitor m(SilenceTiming{});
    EXPECT_EQ(m.verdict(t0 + c.silent), SilenceMonitor::Verdict::alive) << "nothing heard yet";
    m.received(t0);
    EXPECT_EQ(m.verdict(t0 + c.silent), c.verdict) << c.silent.count();
    // No verdict sticks: even in the 30000 ms row, one datagram turns failed back into alive.
    m.received(t0 + c.silent);  // traffic returns
    EXPECT_EQ(m.verdict(t0 + c.silent), SilenceMonitor::Verdict::alive);
  }
}

}  // namespace
