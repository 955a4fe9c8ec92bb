/*
 * Drops a random share of the outgoing RTP packets, counts those seen and dropped, and passes the
 * rest to the inner interceptor.
 */
#include "peer/verlusttest.hpp"

#include <random>

namespace quandel::verlusttest {

namespace {
// Each thread seeds its own generator on first use, so drawing needs no lock.
std::uint32_t thread_zufall() {
  thread_local std::mt19937 generator{std::random_device{}()};
  return static_cast<std::uint32_t>(generator());
}
}  // namespace

VerlustTestInterceptor::VerlustTestInterceptor(std::shared_ptr<VerlustZaehler> zaehler, std::uint32_t promille,
                                               Zufall zufall)
    : zaehler_(std::move(zaehler)), promille_(promille), zufall_(zufall ? std::move(zufall) : Zufall(thread_zufall)) {}

void VerlustTestInterceptor::write_rtp(rtc::RtpMessage message) {
  if (promille_ != 0) {
    zaehler_->gesehen.fetch_add(1);
    // The remainder runs from 0 to 999: with promille_ at 50, 0 to 49 drop the packet, about 5
    // percent; from 1000 on every packet goes.
    if (zufall_() % 1000 < promille_) {
      zaehler_->verworfen.fetch_add(1);
      return;
    }
  }
  inner().write_rtp(std::move(message));
}

}  // namespace quandel::verlusttest
