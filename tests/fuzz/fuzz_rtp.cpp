// Parses arbitrary bytes as RTP and reads every field the view offers; then sets a header
// extension element, which must leave a packet that parses and carries it.
#include <rtc/rtp.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto packet = rtc::rtp::Packet::parse({data, size});
  if (!packet) return 0;
  volatile std::uint64_t sink =
      packet->sequence_number() + packet->timestamp() + packet->ssrc() + packet->payload_type() + packet->marker();
  for (std::size_t i = 0; i < packet->csrc_count(); ++i) sink = sink + packet->csrc(i);
  for (unsigned id = 0; id < 256; ++id)
    if (auto e = packet->extension(static_cast<std::uint8_t>(id)))
      for (auto b : *e) sink = sink + b;
  for (auto b : packet->payload()) sink = sink + b;

  std::vector<std::uint8_t> copy(data, data + size);
  const std::uint8_t element[2] = {0xab, 0xcd};
  if (rtc::rtp::set_extension(copy, 5, element)) {
    auto again = rtc::rtp::Packet::parse(copy);
    if (!again || !again->extension(5) || again->extension(5)->size() != 2 || (*again->extension(5))[0] != 0xab ||
        again->payload().size() != packet->payload().size())
      std::abort();
  }
  return 0;
}
