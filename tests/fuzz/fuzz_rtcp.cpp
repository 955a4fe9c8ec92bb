// Parses arbitrary bytes as a compound RTCP datagram; whatever parses must build and parse again
// to the same packets.
#include <rtc/rtcp.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto packets = rtc::rtcp::parse({data, size});
  if (!packets) return 0;
  for (const auto& p : *packets)
    if (const auto* nack = std::get_if<rtc::rtcp::Nack>(&p)) (void)nack->sequence_numbers();
  auto bytes = rtc::rtcp::build(*packets);
  if (!bytes) std::abort();  // whatever parsed fits its wire widths again
  auto again = rtc::rtcp::parse(*bytes);
  if (!again || *again != *packets) std::abort();
  return 0;
}
