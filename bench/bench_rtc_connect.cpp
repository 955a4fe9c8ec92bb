// Connection set-up on loopback: from the offer until both peer connections are connected (ICE
// and DTLS), and until a channel made before the offer is open on both sides.

#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>

#include "rtc/peer_pair.hpp"

namespace {

using Clock = std::chrono::steady_clock;

void BM_ConnectLoopback(benchmark::State& state) {
  for (auto _ : state) {
    rtc::test::PeerPair pair(rtc::test::PeerPair::loopback(), rtc::test::PeerPair::loopback());
    const auto start = Clock::now();
    pair.negotiate();
    if (!pair.both_connected()) {
      state.SkipWithError("did not connect");
      return;
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
}
BENCHMARK(BM_ConnectLoopback)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_FirstChannelOpenLoopback(benchmark::State& state) {
  for (auto _ : state) {
    rtc::test::PeerPair pair(rtc::test::PeerPair::loopback(), rtc::test::PeerPair::loopback());
    auto channel = *pair.a.pc->create_data_channel("input");
    const auto start = Clock::now();
    pair.negotiate();
    while (channel->ready_state() != rtc::DataChannel::ReadyState::Open) {
      if (Clock::now() - start > std::chrono::seconds(5)) {
        state.SkipWithError("channel did not open");
        return;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
}
BENCHMARK(BM_FirstChannelOpenLoopback)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
