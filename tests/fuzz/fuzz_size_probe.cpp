// Size probes come straight from the peer: answering must never read past the input, its reply
// must state the size that arrived, and only that reply confirms the request.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "impl/bytes.hpp"
#include "impl/path_mtu.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace sp = rtc::impl::size_probe;
  const std::span<const std::uint8_t> d(data, size);
  if (auto reply = sp::answer(d)) {
    if (!sp::confirms(*reply, rtc::impl::load_be64(data + 1), size)) std::abort();
  }
  if (sp::confirms(d, 0, 0) && (size != sp::kReplySize || data[0] != sp::kReply)) std::abort();
  return 0;
}
