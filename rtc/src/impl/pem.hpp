#pragma once
// PEM blocks (RFC 7468) with any label: base64 in lines of 64 characters, every line ended by
// CR LF when written; any mix of CR, LF and blanks between lines accepted when read.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "rtc/result.hpp"

namespace rtc::impl {

struct PemBlock {
  std::string label;
  std::vector<std::uint8_t> content;
};

std::string write_pem_block(std::string_view label, std::span<const std::uint8_t> content);
// At least one block; errors read "can't parse PEM: ...".
Result<std::vector<PemBlock>> read_pem_blocks(std::string_view text);

}  // namespace rtc::impl
