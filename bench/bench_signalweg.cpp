// Signals over a WebSocket on loopback as a session exchanges them: a burst of small messages one
// way (offer, PAKE step, candidates) and a burst of answers back, with each message sent at once
// and, beside it, with Nagle's algorithm holding small messages for the acknowledgement.
#include "quandel/signalisierung/ws.hpp"

#include <benchmark/benchmark.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include <string>

namespace {

namespace asio = boost::asio;
using namespace quandel;

const std::string angebot(3000, 'o');
const std::string klein(250, 'k');

// The far side: after every third message it answers with three small ones.
asio::awaitable<void> gegenstelle(Ergebnis<ws::Verbindung> v, std::string) {
  if (!v) co_return;
  for (;;) {
    for (int i = 0; i < 3; ++i) {
      auto n = co_await v->lesen();
      if (!n || n->art != ws::Nachricht::Art::text) co_return;
    }
    for (int i = 0; i < 3; ++i)
      if (!co_await v->senden(klein)) co_return;
  }
}

asio::awaitable<void> stoesse(benchmark::State& state, std::string url, ws::Optionen o, asio::io_context& io) {
  auto v = co_await ws::Verbindung::aufbauen(url, o);
  if (!v) {
    state.SkipWithError(v.error().meldung.c_str());
    io.stop();
    co_return;
  }
  for (auto _ : state) {
    for (const auto* text : {&angebot, &klein, &klein}) (void)co_await v->senden(*text);
    for (int i = 0; i < 3; ++i) (void)co_await v->lesen();
  }
  io.stop();
}

void BM_SignalStoss(benchmark::State& state) {
  ws::Optionen o;
  o.ruhe_frist = std::chrono::milliseconds(0);
  o.ohne_verzoegerung = state.range(0) != 0;
  asio::io_context io;
  auto lauscher = ws::Lauscher::oeffnen(io.get_executor(), "127.0.0.1", 0, std::nullopt, o);
  if (!lauscher) return state.SkipWithError(lauscher.error().meldung.c_str());
  asio::co_spawn(io, lauscher->bedienen(gegenstelle), asio::detached);
  asio::co_spawn(io, stoesse(state, "ws://127.0.0.1:" + std::to_string(lauscher->port()) + "/ws", o, io),
                 asio::detached);
  io.run();
}
BENCHMARK(BM_SignalStoss)->ArgName("ohne_verzoegerung")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
BENCHMARK_MAIN();
