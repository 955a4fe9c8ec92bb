/*
 * Turns OpenSSL results into text for rtc: a failed call into an Error, a certificate into its
 * fingerprint.
 */
#include "impl/openssl_util.hpp"

#include <openssl/err.h>

#include <array>

namespace rtc::impl {

Error openssl_error(std::string_view what) {
  std::string text(what);
  std::string reasons;
  // Each call takes the oldest entry off the queue, so no stale reason is left to show up in a
  // later error.
  while (unsigned long code = ERR_get_error()) {
    std::array<char, 256> buf{};
    ERR_error_string_n(code, buf.data(), buf.size());
    if (!reasons.empty()) reasons += "; ";
    reasons += buf.data();
  }
  text += ": ";
  text += reasons.empty() ? std::string("unknown OpenSSL error") : reasons;
  return Error{std::move(text)};
}

std::string sha256_fingerprint(X509* cert) {
  std::array<unsigned char, EVP_MAX_MD_SIZE> md{};
  unsigned int len = 0;
  // A failed digest gives an empty string.
  if (X509_digest(cert, EVP_sha256(), md.data(), &len) != 1) return {};
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(len * 3);
  for (unsigned int i = 0; i < len; ++i) {
    if (i) out += ':';
    out += hex[md[i] >> 4];
    out += hex[md[i] & 0xF];
  }
  return out;
}

}  // namespace rtc::impl
