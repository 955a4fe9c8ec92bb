// Drives a chain with the default interceptors from arbitrary bytes, as a hostile peer could:
// records of a control byte (what to do, how far the clock moves), a length byte and the bytes,
// given to the chain as incoming RTP, incoming RTCP or outgoing RTP, with the timers run between.
#include <rtc/interceptor.hpp>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  rtc::InterceptorChain chain({[](auto) {}, [](auto) {}, [](const auto&) {}, [](const auto&) {}});
  rtc::DefaultInterceptorConfig config;
  config.sender_ssrc = 1;
  config.ntp_time = [](rtc::TimePoint) { return std::uint64_t{0}; };
  if (!chain.add_defaults(config)) return 0;
  for (std::uint32_t ssrc : {0u, 0x01020304u}) {
    rtc::StreamInfo s;
    s.ssrc = ssrc;
    s.nack = true;
    s.transport_cc_id = 1;
    chain.bind_local_stream(s);
    chain.bind_remote_stream(s);
  }
  rtc::TimePoint now{};
  std::size_t pos = 0;
  while (size - pos >= 2) {
    const std::uint8_t control = data[pos];
    const std::size_t length = std::min<std::size_t>(data[pos + 1], size - pos - 2);
    pos += 2;
    const std::span<const std::uint8_t> bytes(data + pos, length);
    pos += length;
    now += std::chrono::milliseconds(control >> 2) * 10;
    switch (control & 3) {
      case 0: (void)chain.read_rtp(bytes, now); break;
      case 1: (void)chain.read_rtcp(bytes, now); break;
      case 2: (void)chain.write_rtp({bytes.begin(), bytes.end()}, now); break;
      default: break;
    }
    while (auto due = chain.poll_timeout()) {
      if (*due > now) break;
      chain.handle_timeout(now);
    }
  }
  chain.close();
  return 0;
}
