// PEM text comes from files a user can edit: reading blocks and bundles must never read past the
// input, and a block read back from what we write must be the same block.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "impl/pem.hpp"
#include "rtc/certificate.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)rtc::Certificate::from_pem_bundle(text);
  auto blocks = rtc::impl::read_pem_blocks(text);
  if (!blocks) return 0;
  for (const auto& b : *blocks) {
    auto again = rtc::impl::read_pem_blocks(rtc::impl::write_pem_block(b.label, b.content));
    if (!again || again->size() != 1 || (*again)[0].content != b.content) std::abort();
  }
  return 0;
}
