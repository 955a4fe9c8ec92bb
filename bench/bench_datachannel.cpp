// Data-channel throughput over two complete in-memory stacks (DTLS, SCTP, channels): 49,152-byte
// binary messages, the sender waiting while 2 MiB or more are outstanding, with SCTP packets of
// 1200 bytes (any network) and of 16000 (loopback and jumbo links). Reports MB/s as the
// bytes_per_second counter. Also: the set-up time of the stacks up to the first open channel.
#include <benchmark/benchmark.h>

#include "impl/path_mtu.hpp"
#include "rtc/stack_pair.hpp"

namespace {

using rtc::test::PacedSender;
using rtc::test::run_until;
using rtc::test::StackPair;

constexpr std::size_t kMessage = 49152;

void BM_DataChannelThroughput(benchmark::State& state) {
  const auto count = static_cast<std::size_t>(state.range(0));
  StackPair pair;
  for (auto* side : {&pair.a, &pair.b}) side->sctp->set_packet_size(static_cast<std::uint32_t>(state.range(1)));
  auto local = *pair.a.router->create("datei");
  pair.start();
  if (!run_until(pair.io, [&] {
        return !pair.b.remote_channels.empty() && local->ready_state() == rtc::DataChannel::ReadyState::Open;
      })) {
    state.SkipWithError("channel did not open");
    return;
  }
  auto remote = pair.b.remote_channels.front();
  std::size_t received = 0;
  remote->on_message([&](bool, std::span<const std::uint8_t> b) { received += b.size(); });
  std::vector<std::uint8_t> payload(kMessage, 0x5A);
  for (auto _ : state) {
    received = 0;
    PacedSender sender(local, count, [&](std::size_t) { return payload; });
    sender.start();
    if (!run_until(
            pair.io, [&] { return received == count * kMessage; }, std::chrono::seconds(120))) {
      state.SkipWithError("transfer did not complete");
      return;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * count * kMessage));
}
BENCHMARK(BM_DataChannelThroughput)
    ->Args({1000, rtc::impl::kSafeSctpPacket})
    ->Args({1000, rtc::impl::kMaxSctpPacket})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_DataChannelSetUp(benchmark::State& state) {
  for (auto _ : state) {
    StackPair pair;
    auto local = *pair.a.router->create("input");
    pair.start();
    if (!run_until(pair.io, [&] { return local->ready_state() == rtc::DataChannel::ReadyState::Open; })) {
      state.SkipWithError("channel did not open");
      return;
    }
  }
}
BENCHMARK(BM_DataChannelSetUp)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
