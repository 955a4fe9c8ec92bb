/*
 * Turns labelled binary blocks into PEM text and back with OpenSSL's block base64 routines.
 * Writing produces one block per call. Reading scans the text from left to right, one block per
 * loop pass, and gives up at the first malformed one, so a caller gets every block or an error.
 */
#include "impl/pem.hpp"

#include <fmt/format.h>
#include <openssl/evp.h>

namespace rtc::impl {

namespace {

constexpr std::string_view kBegin = "-----BEGIN ";
constexpr std::string_view kDashes = "-----";
constexpr std::size_t kLine = 64;

bool is_pem_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

Error pem_error(std::string_view what) { return Error{fmt::format("can't parse PEM: {}", what)}; }

}  // namespace

std::string write_pem_block(std::string_view label, std::span<const std::uint8_t> content) {
  // EVP_EncodeBlock writes four characters for each started group of three bytes and then a NUL,
  // which the extra 1 makes room for: 32 bytes need 44 characters plus the NUL. The resize to n
  // drops the NUL again.
  std::string base64(4 * ((content.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()), content.data(),
                          static_cast<int>(content.size()));
  base64.resize(static_cast<std::size_t>(n));
  std::string out = fmt::format("-----BEGIN {}-----\r\n", label);
  for (std::size_t at = 0; at < base64.size(); at += kLine) {
    out.append(base64, at, kLine);
    out += "\r\n";
  }
  out += fmt::format("-----END {}-----\r\n", label);
  return out;
}

Result<std::vector<PemBlock>> read_pem_blocks(std::string_view text) {
  std::vector<PemBlock> blocks;
  std::size_t pos = 0;
  for (;;) {
    while (pos < text.size() && is_pem_space(text[pos])) ++pos;
    // Reaching the end of the text here is the one way out of the loop without an error; anything
    // but whitespace between or after blocks must be a BEGIN line.
    if (pos == text.size()) break;
    if (text.substr(pos, kBegin.size()) != kBegin) return pem_error("expected a BEGIN line");
    pos += kBegin.size();
    std::size_t label_end = text.find(kDashes, pos);
    if (label_end == std::string_view::npos) return pem_error("unterminated BEGIN line");
    PemBlock block{std::string(text.substr(pos, label_end - pos)), {}};
    pos = label_end + kDashes.size();
    // Built from the label just read, so only an END line with the same label closes the block.
    std::string end_line = fmt::format("-----END {}-----", block.label);
    std::size_t end_at = text.find(end_line, pos);
    if (end_at == std::string_view::npos) return pem_error(fmt::format("no END line for '{}'", block.label));

    std::string base64;
    for (char c : text.substr(pos, end_at - pos))
      if (!is_pem_space(c)) base64 += c;
    if (base64.size() % 4 != 0) return pem_error(fmt::format("base64 of '{}' is cut short", block.label));
    block.content.resize(base64.size() / 4 * 3);
    int n = EVP_DecodeBlock(block.content.data(), reinterpret_cast<const unsigned char*>(base64.data()),
                            static_cast<int>(base64.size()));
    if (n < 0) return pem_error(fmt::format("invalid base64 in '{}'", block.label));
    // EVP_DecodeBlock counts the bytes that padding stands for.
    std::size_t padding = 0;
    // "QUI=" decodes with n = 3, and its one '=' cuts the content to two bytes.
    for (std::size_t i = base64.size(); i > 0 && base64[i - 1] == '=' && padding < 2; --i) ++padding;
    block.content.resize(static_cast<std::size_t>(n) - padding);
    blocks.push_back(std::move(block));
    pos = end_at + end_line.size();
  }
  if (blocks.empty()) return pem_error("no PEM block");
  return blocks;
}

}  // namespace rtc::impl
