// Throughput of the H.264 RTP path for a 1080p-sized keyframe (about 200 KB): payloading into
// 1,200-byte packets, and depacketising those packets back into an Annex-B access unit; then the
// same with SRTP (AES-CM-SHA1-80) on each packet, as a host sends and a viewer receives.
#include "impl/srtp_session.hpp"

#include <rtc/h264.hpp>
#include <rtc/rtp.hpp>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

// Measures the H.264 RTP path in four stages, all on the same synthetic keyframe: packetizing,
// reassembling, packetizing with SRTP protection, and unprotecting with reassembly. The
// generator's seed is fixed, so each call to keyframe() gives identical bytes: six NAL units with
// four-byte start codes, 200,053 bytes in total. Throughput is counted in bytes of this access
// unit, not of the packets, which keeps the four results comparable.
std::vector<std::uint8_t> keyframe() {
  std::mt19937 rng(42);
  std::vector<std::uint8_t> au;
  auto add = [&](std::uint8_t header, std::size_t size) {
    au.insert(au.end(), {0, 0, 0, 1, header});
    // Maps to 1..255, never 0, so no start code can appear inside a NAL unit and split it. The
    // count begins at 1 because the header byte is part of size.
    for (std::size_t i = 1; i < size; ++i) au.push_back(static_cast<std::uint8_t>(1 + rng() % 255));
  };
  add(0x67, 24);                                              // SPS
  add(0x68, 5);                                               // PPS
  for (int slice = 0; slice < 4; ++slice) add(0x65, 50'000);  // IDR slices
  return au;
}

void BM_Payload(benchmark::State& state) {
  const auto au = keyframe();
  rtc::h264::Payloader payloader({});
  for (auto _ : state) {
    auto packets = payloader.packetize(au, {1, 60});
    benchmark::DoNotOptimize(packets);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * au.size()));
  // kIsRate divides by the elapsed time: 600 rounds in 2 s show as 300 access units per second.
  state.counters["access_units/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Payload);

void BM_Depacketize(benchmark::State& state) {
  const auto au = keyframe();
  rtc::h264::Payloader payloader({});
  // Packetized once, outside the timing; the loop pushes the same payloads again each round.
  const auto packets = *payloader.packetize(au, {1, 60});
  std::vector<rtc::rtp::Packet> views;
  for (const auto& p : packets) views.push_back(*rtc::rtp::Packet::parse(p));
  rtc::h264::Depacketizer depacketizer;
  std::uint16_t seq = 0;
  std::uint32_t timestamp = 0;
  for (auto _ : state) {
    // One frame at 60 per second on RTP's 90 kHz video clock: 90,000 / 60 = 1500. A new timestamp
    // marks the packets as a new access unit.
    timestamp += 1500;
    std::size_t produced = 0;
    // The sequence number runs on across rounds instead of using the packets' own, which would
    // repeat. It wraps from 65535 to 0, as RTP expects.
    for (const auto& v : views)
      for (auto& unit : depacketizer.push(seq++, timestamp, v.marker(), v.payload())) produced += unit.data.size();
    benchmark::DoNotOptimize(produced);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * au.size()));
  state.counters["access_units/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["packets"] = static_cast<double>(packets.size());
}
BENCHMARK(BM_Depacketize);

std::pair<rtc::impl::SrtpSession, rtc::impl::SrtpSession> srtp_pair() {
  using namespace rtc::impl;
  std::vector<std::uint8_t> material(srtp_keying_material_size(SrtpProfile::aes128_cm_sha1_80), 7);
  // Both ends need the same keying material but opposite roles, since each role protects with its
  // own half and unprotects with the other's.
  return {*SrtpSession::create(SrtpProfile::aes128_cm_sha1_80, material, DtlsRole::client),
          *SrtpSession::create(SrtpProfile::aes128_cm_sha1_80, material, DtlsRole::server)};
}

void BM_PayloadAndProtect(benchmark::State& state) {
  const auto au = keyframe();
  auto [sender, receiver] = srtp_pair();
  rtc::h264::Payloader payloader({});
  for (auto _ : state) {
    // Made anew each round because protect_rtp works on the packet in place; the packetizing is
    // therefore part of the measured time.
    auto packets = *payloader.packetize(au, {1, 60});
    for (auto& p : packets)
      if (!sender.protect_rtp(p)) state.SkipWithError("protect failed");
    benchmark::DoNotOptimize(packets);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * au.size()));
  state.counters["access_units/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PayloadAndProtect);

// Each round needs freshly protected packets (a replay would be refused), made outside the timing.
void BM_UnprotectAndDepacketize(benchmark::State& state) {
  const auto au = keyframe();
  auto [sender, receiver] = srtp_pair();
  // Kept outside the loop, like the SRTP sessions, so that state carries over from one round to
  // the next.
  rtc::h264::Payloader payloader({});
  rtc::h264::Depacketizer depacketizer;
  for (auto _ : state) {
    state.PauseTiming();
    auto packets = *payloader.packetize(au, {1, 60});
    for (auto& p : packets) (void)sender.protect_rtp(p);
    state.ResumeTiming();
    std::size_t produced = 0;
    for (auto& p : packets) {
      // Has to come before the depacketizer, which needs the decrypted payload.
      if (!receiver.unprotect_rtp(p)) state.SkipWithError("unprotect failed");
      auto view = *rtc::rtp::Packet::parse(p);
      // Here the packet's own sequence number and timestamp are used, as each round has new
      // packets.
      for (auto& unit : depacketizer.push(view.sequence_number(), view.timestamp(), view.marker(), view.payload()))
        produced += unit.data.size();
    }
    benchmark::DoNotOptimize(produced);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * au.size()));
  state.counters["access_units/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_UnprotectAndDepacketize);

}  // namespace

BENCHMARK_MAIN();
