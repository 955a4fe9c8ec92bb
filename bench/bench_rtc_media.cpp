// End-to-end latency of one access unit over loopback: from LocalTrack::write_sample on the host
// until the viewer's remote track delivers the packet with the marker bit (payloader,
// interceptors, SRTP, ICE, UDP and back up through SRTP and the interceptors).

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>

#include "rtc/peer_pair.hpp"
#include "rtc/track.hpp"

namespace {

using Clock = std::chrono::steady_clock;

struct Arrivals {
  std::mutex mutex;
  std::condition_variable changed;
  std::uint64_t marked = 0;  // packets with the marker bit: one per access unit
};

void BM_AccessUnitLatencyLoopback(benchmark::State& state) {
  rtc::test::PeerPair pair(rtc::test::PeerPair::loopback(), rtc::test::PeerPair::loopback());
  const rtc::VideoCodec codec{"video/H264",
                              90000,
                              102,
                              "level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f",
                              {{"nack", "pli"}, {"ccm", "fir"}}};
  for (auto* pc : {pair.a.pc.get(), pair.b.pc.get()}) {
    (void)pc->register_video_codec(codec);
    (void)pc->register_default_interceptors();
  }
  auto track = *pair.a.pc->add_track({"s", "t", "video"});
  (void)pair.b.pc->add_receive_transceiver();
  Arrivals arrivals;
  std::shared_ptr<rtc::RemoteTrack> remote;
  pair.b.pc->on_track([&](std::shared_ptr<rtc::RemoteTrack> t) {
    remote = t;
    t->on_packet([&](const rtc::RtpPacketInfo& p) {
      if (!p.marker) return;
      std::lock_guard lock(arrivals.mutex);
      ++arrivals.marked;
      arrivals.changed.notify_all();
    });
  });
  pair.negotiate();
  if (!pair.both_connected()) return state.SkipWithError("did not connect");

  // One IDR-like NAL unit of the given size: FU-A fragments above the MTU.
  std::vector<std::uint8_t> au{0, 0, 0, 1, 0x65};
  std::mt19937 random(3);
  au.resize(static_cast<std::size_t>(state.range(0)));
  for (std::size_t i = 5; i < au.size(); ++i) au[i] = static_cast<std::uint8_t>(random() | 1);
  const auto frame = rtc::h264::Duration::from(std::chrono::milliseconds(33));

  std::uint64_t expected = 0;
  for (auto _ : state) {
    const auto start = Clock::now();
    if (!track->write_sample(au, frame)) return state.SkipWithError("write_sample failed");
    ++expected;
    std::unique_lock lock(arrivals.mutex);
    if (!arrivals.changed.wait_for(lock, std::chrono::seconds(2), [&] { return arrivals.marked >= expected; }))
      return state.SkipWithError("access unit lost");
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_AccessUnitLatencyLoopback)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond)
    ->Arg(1'000)
    ->Arg(30'000)
    ->Arg(200'000)
    ->Iterations(300);

}  // namespace

BENCHMARK_MAIN();
