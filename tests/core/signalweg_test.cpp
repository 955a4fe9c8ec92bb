// The writer task: signals go out in order as text messages; a send error is kept as the
// session's reason, ends the task, and later puts are refused instead of vanishing.
#include "signalisierung/signalweg.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <gtest/gtest.h>

using namespace quandel;
using namespace std::chrono_literals;
namespace asio = boost::asio;

namespace {

signal::Signal registrierung(std::string id) { return signal::Signal{signal::Signal::Register{std::move(id)}}; }

asio::awaitable<void> pause(std::chrono::milliseconds d) {
  asio::steady_timer t(co_await asio::this_coro::executor, d);
  co_await t.async_wait(asio::use_awaitable);
}

}  // namespace

TEST(Signalweg, SchreiberSendetDannMeldetErDenSendefehler) {
  asio::io_context io;
  auto lauscher = ws::Lauscher::oeffnen(io.get_executor(), "127.0.0.1", 0, std::nullopt);
  ASSERT_TRUE(lauscher.has_value());
  std::vector<std::string> empfangen;
  asio::co_spawn(io, lauscher->bedienen([&](Ergebnis<ws::Verbindung> v, std::string) -> asio::awaitable<void> {
    while (v) {
      auto n = co_await v->lesen();
      if (!n || n->art != ws::Nachricht::Art::text) break;
      empfangen.push_back(n->text);
    }
  }),
                 asio::detached);

  auto sendefehler = std::make_shared<signalweg::SendeFehler>();
  std::optional<signalweg::Schlange::Abgabe> nach_dem_fehler;
  asio::co_spawn(
      io,
      [&]() -> asio::awaitable<void> {
        auto v = co_await ws::Verbindung::aufbauen("ws://127.0.0.1:" + std::to_string(lauscher->port()) + "/");
        if (!v) co_return;
        auto [ausgang, eingang] = signalweg::Schlange::neu();
        asio::co_spawn(co_await asio::this_coro::executor,
                       signalweg::schreiber(std::move(eingang), *v, sendefehler, "111222333"), asio::detached);
        ausgang.senden(registrierung("eins"));
        ausgang.senden(registrierung("zwei"));
        co_await pause(200ms);
        v->abbrechen();  // the connection breaks under the writer
        ausgang.senden(registrierung("drei"));
        co_await pause(200ms);
        nach_dem_fehler = ausgang.senden(registrierung("vier"));
        io.stop();
      },
      asio::detached);
  io.run();

  EXPECT_EQ(empfangen, (std::vector<std::string>{R"({"type":"register","peer_id":"eins"})",
                                                 R"({"type":"register","peer_id":"zwei"})"}));
  const auto f = sendefehler->lesen();
  ASSERT_TRUE(f.has_value());
  EXPECT_EQ(f->meldung.rfind("[111222333] Signal nicht sendbar: ", 0), 0u) << f->meldung;
  EXPECT_EQ(nach_dem_fehler, signalweg::Schlange::Abgabe::empfaenger_weg);
}

// A runtime stopped while the writer waits for signals destroys the task at its suspension point.
// That lets go of exactly the task's own references to the writer: one too many would free it
// under the session that still holds it (heap corruption at the end of a session).
TEST(Signalweg, AbgebrochenerSchreiberGibtNurSeineVerweiseFrei) {
  std::weak_ptr<signalweg::Schreiber> beobachter;
  {
    asio::io_context io;
    auto lauscher = ws::Lauscher::oeffnen(io.get_executor(), "127.0.0.1", 0, std::nullopt);
    ASSERT_TRUE(lauscher.has_value());
    asio::co_spawn(io, lauscher->bedienen([](Ergebnis<ws::Verbindung> v, std::string) -> asio::awaitable<void> {
      while (v && co_await v->lesen()) {
      }
    }),
                   asio::detached);
    std::optional<signalweg::Schlange::Sender> ausgang;  // held: the writer keeps waiting
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
          auto v = co_await ws::Verbindung::aufbauen("ws://127.0.0.1:" + std::to_string(lauscher->port()) + "/");
          if (!v) co_return;
          auto [sender, eingang] = signalweg::Schlange::neu();
          ausgang.emplace(std::move(sender));
          auto schreiber = signalweg::Schreiber::starten(co_await asio::this_coro::executor, std::move(eingang), *v,
                                                         std::make_shared<signalweg::SendeFehler>(), "111222333");
          beobachter = schreiber;
          co_await pause(100ms);
          io.stop();
        },
        asio::detached);
    io.run();
    ASSERT_FALSE(beobachter.expired());
  }
  // The weak reference keeps the count readable: below zero means a reference was dropped twice.
  EXPECT_EQ(beobachter.use_count(), 0);
}
