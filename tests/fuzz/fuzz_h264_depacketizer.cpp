// Feeds arbitrary bytes to the H.264 depacketiser as a run of RTP payloads. Each record is a
// control byte (marker, sequence step, timestamp step), a length byte and that many payload bytes.
#include <rtc/h264.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  rtc::h264::Depacketizer depacketizer;
  std::uint16_t seq = 0;
  std::uint32_t timestamp = 0;
  std::size_t pos = 0;
  while (size - pos >= 2) {
    const std::uint8_t control = data[pos];
    const std::size_t length = std::min<std::size_t>(data[pos + 1], size - pos - 2);
    pos += 2;
    seq = static_cast<std::uint16_t>(seq + ((control >> 1) & 7));
    timestamp += (control >> 4) * 3000u;
    for (const auto& unit : depacketizer.push(seq, timestamp, control & 1, {data + pos, length}))
      if (!unit.data.empty() && unit.data.size() < 5) __builtin_trap();  // a start code without NAL
    pos += length;
  }
  return 0;
}
