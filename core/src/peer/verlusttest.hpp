#pragma once
// The loss probe: the outermost interceptor of a session's chain, which can drop a share of the
// outgoing RTP packets (in thousandths) to try the media path under loss. RTCP and everything
// incoming pass untouched; 0 switches it off.

#include <rtc/interceptor.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace quandel::verlusttest {

struct VerlustZaehler {
  std::atomic<std::uint64_t> gesehen{0};
  std::atomic<std::uint64_t> verworfen{0};
};

class VerlustTestInterceptor : public rtc::Interceptor {
 public:
  // Draws one uniformly distributed 32-bit number per RTP packet while the probe is on.
  using Zufall = std::function<std::uint32_t()>;
  VerlustTestInterceptor(std::shared_ptr<VerlustZaehler> zaehler, std::uint32_t promille, Zufall zufall = {});

  void write_rtp(rtc::RtpMessage message) override;

 private:
  std::shared_ptr<VerlustZaehler> zaehler_;
  std::uint32_t promille_;
  Zufall zufall_;
};

}  // namespace quandel::verlusttest
