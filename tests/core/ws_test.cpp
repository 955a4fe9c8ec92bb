// WebSocket URLs and connections: the URL table, handshake limits, and one client/server round
// trip with close and end of stream as messages.
#include "koroutine_lauf.hpp"
#include "quandel/signalisierung/ws.hpp"
#include "signalisierung/ws_url.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <gtest/gtest.h>

#include <chrono>

using namespace quandel;
using namespace std::chrono_literals;
namespace asio = boost::asio;

// An accepted row checks all four parts of the parsed URL. A refused row ends after the has_value
// check, so its later columns are mere fillers.
TEST(WsUrl, Lesen) {
  struct Fall {
    const char* text;
    bool gut;
    ws::Schema schema;
    const char* host;
    std::optional<std::uint16_t> port;  // after the scheme's default
    const char* ziel;
  };
  const Fall faelle[] = {
      {"ws://127.0.0.1:8080/ws", true, ws::Schema::ws, "127.0.0.1", 8080, "/ws"},
      {"wss://vermittlung.example/ws?a=1#frag", true, ws::Schema::wss, "vermittlung.example", 443, "/ws?a=1"},
      {"WS://Host", true, ws::Schema::ws, "Host", 80, "/"},
      {"ws://[::1]:9/", true, ws::Schema::ws, "::1", 9, "/"},
      {"ws://nutzer@host:81?x", true, ws::Schema::ws, "host", 81, "/?x"},
      {"ftp://host/", true, ws::Schema::andere, "host", std::nullopt, "/"},
      {"ftp://host:21/", true, ws::Schema::andere, "host", 21, "/"},
      {"host:80", false, {}, "", {}, ""},
      {"://host", false, {}, "", {}, ""},
      {"ws://", false, {}, "", {}, ""},
      {"ws://:80/", false, {}, "", {}, ""},
      {"ws://host:0/", false, {}, "", {}, ""},
      {"ws://host:65536/", false, {}, "", {}, ""},
      {"ws://host:8a/", false, {}, "", {}, ""},
      {"ws://[::1/", false, {}, "", {}, ""},
      {"ws://ho st/", false, {}, "", {}, ""},
      {"ws://host/a b", false, {}, "", {}, ""},
      {"1ws://host/", false, {}, "", {}, ""},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.text);
    const auto u = ws::url_lesen(f.text);
    // This must be an ASSERT, since the lines below dereference u.
    ASSERT_EQ(u.has_value(), f.gut) << (u ? "" : u.error().meldung);
    if (!f.gut) continue;
    EXPECT_EQ(u->schema, f.schema);
    EXPECT_EQ(u->host, f.host);
    EXPECT_EQ(u->port_oder_standard(), f.port);
    EXPECT_EQ(u->ziel, f.ziel);
  }
}

namespace {

template <class T>
T laufen(asio::io_context& io, asio::awaitable<T> aufgabe) {
  // An awaitable can be moved but not copied, so the task is handed on with std::move.
  return testsupport::koroutine_laufen(io, std::move(aufgabe));
}

}  // namespace

TEST(WsVerbindung, HandshakeOhneAntwortEndetNachDerFrist) {
  asio::io_context io;
  // Port 0 lets the system pick a free port. The kernel completes the TCP connection from the
  // listen queue without an accept, so it is the handshake that waits, not the connect.
  asio::ip::tcp::acceptor stumm(io, {asio::ip::make_address("127.0.0.1"), 0});  // listens, never answers
  ws::Optionen o;
  o.handshake_frist = 300ms;
  const auto url = "ws://127.0.0.1:" + std::to_string(stumm.local_endpoint().port()) + "/";
  const auto anfang = std::chrono::steady_clock::now();
  auto r = laufen(io, ws::Verbindung::aufbauen(url, o));
  const auto dauer = std::chrono::steady_clock::now() - anfang;
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().meldung, "WebSocket-Handshake mit 127.0.0.1 fehlgeschlagen: keine Antwort binnen 0.3 s");
  // The lower bound rules out an early failure such as a refused connection, with 50 ms of slack
  // below the 300 ms limit. The upper bound is wide enough for a busy machine.
  EXPECT_GE(dauer, 250ms);
  EXPECT_LT(dauer, 3s);
}

TEST(WsVerbindung, TextHinUndZurueckDannSchliessenUndStromende) {
  asio::io_context io;
  auto lauscher = ws::Lauscher::oeffnen(io.get_executor(), "127.0.0.1", 0, std::nullopt);
  ASSERT_TRUE(lauscher.has_value());
  std::vector<std::string> beim_server;
  // The server echoes one message, then closes.
  asio::co_spawn(io, lauscher->bedienen([&](Ergebnis<ws::Verbindung> v, std::string) -> asio::awaitable<void> {
    // The handler is given a result, not a connection, so an incoming connection that failed has
    // to be sorted out before v is used.
    if (!v) co_return;
    auto n = co_await v->lesen();
    if (!n) co_return;
    beim_server.push_back(n->text);
    (void)co_await v->senden("zurück:" + n->text);
    co_await v->schliessen();
  }),
                 asio::detached);
  const auto url = "ws://localhost:" + std::to_string(lauscher->port()) + "/ws";
  // The coroutine reaches its captures through this closure, a temporary that lives until the end
  // of the full expression. That is long enough because laufen runs the task to its end before it
  // returns.
  auto ergebnis = laufen(io, [&]() -> asio::awaitable<std::vector<std::string>> {
    std::vector<std::string> gesehen;
    auto v = co_await ws::Verbindung::aufbauen(url);
    if (!v) co_return std::vector<std::string>{"aufbau: " + v.error().meldung};
    (void)co_await v->senden("hallo");
    // Two reads are expected, the echo and the close. The third leaves room for an unexpected
    // extra text to show up in the list.
    for (int i = 0; i < 3; ++i) {
      auto n = co_await v->lesen();
      if (!n) {
        gesehen.push_back("fehler");
        break;
      }
      // Each kind of message leaves its own mark, and a failed read leaves "fehler", so the
      // comparison at the end tells an orderly close from a bare end of stream.
      gesehen.push_back(n->art == ws::Nachricht::Art::text          ? n->text
                        : n->art == ws::Nachricht::Art::geschlossen ? "<geschlossen>"
                                                                    : "<ende>");
      if (n->art != ws::Nachricht::Art::text) break;
    }
    // The listener's detached coroutine may still have work pending on io; stop() lets the context
    // return without waiting for it.
    io.stop();
    co_return gesehen;
  }());
  EXPECT_EQ(beim_server, std::vector<std::string>{"hallo"});
  EXPECT_EQ(ergebnis, (std::vector<std::string>{"zurück:hallo", "<geschlossen>"}));
}

TEST(WsVerbindung, NameOhneAdresseUndAbgewieseneVerbindung) {
  asio::io_context io;
  // The top-level name "invalid" is reserved and does not resolve, so the attempt ends at the
  // lookup.
  auto r = laufen(io, ws::Verbindung::aufbauen("ws://name.invalid/"));
  ASSERT_FALSE(r.has_value());
  // rfind with position 0 tests for a prefix. What follows it is the resolver's own text, which
  // differs between systems.
  EXPECT_EQ(r.error().meldung.rfind("name.invalid ließ sich nicht auflösen: ", 0), 0u) << r.error().meldung;
}

TEST(WsVerbindung, Ipv6Literal) {
  asio::io_context io;
  auto lauscher = ws::Lauscher::oeffnen(io.get_executor(), "::1", 0, std::nullopt);
  // A machine without an IPv6 loopback cannot bind "::1"; that skips the test and does not fail
  // it.
  if (!lauscher) GTEST_SKIP() << "kein IPv6-Loopback: " << lauscher.error().meldung;
  std::string beim_server;
  asio::co_spawn(io, lauscher->bedienen([&](Ergebnis<ws::Verbindung> v, std::string) -> asio::awaitable<void> {
    if (!v) co_return;
    auto n = co_await v->lesen();
    if (n) beim_server = n->text;
  }),
                 asio::detached);
  auto r = laufen(io, [&]() -> asio::awaitable<Ergebnis<>> {
    auto v = co_await ws::Verbindung::aufbauen("ws://[::1]:" + std::to_string(lauscher->port()) + "/");
    if (!v) co_return v.error();
    co_return co_await v->senden("sechs");
  }());
  ASSERT_TRUE(r.has_value()) << r.error().meldung;
  // The client's task ends once its send is done, which may be before the server has read the
  // message. Running the context on lets the handler fill beim_server, and the time limit is
  // needed because the listener could go on waiting.
  io.run_for(std::chrono::milliseconds(500));
  EXPECT_EQ(beim_server, "sechs");
}
