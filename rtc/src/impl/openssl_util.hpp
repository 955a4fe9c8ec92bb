#pragma once
// OpenSSL handles owned by unique_ptr, and the error text of the thread's OpenSSL error queue.

#include "basis/openssl.hpp"

#include <string>
#include <string_view>

#include "rtc/result.hpp"

namespace rtc::impl {

// rtc's names for the shared OpenSSL handle types.
using X509Ptr = basis::X509Griff;
using PkeyPtr = basis::PkeyGriff;
using BioPtr = basis::BioGriff;  // frees the whole chain
using SslCtxPtr = basis::SslCtxGriff;
using SslPtr = basis::SslGriff;
using BioMethodPtr = basis::BioMethodGriff;
using BignumPtr = basis::BignumGriff;
using Pkcs8Ptr = basis::Pkcs8Griff;

// "what: reason" with the reasons of the OpenSSL error queue, which is emptied.
Error openssl_error(std::string_view what);

// SHA-256 of the certificate's DER as upper-case hex pairs joined by ':'.
std::string sha256_fingerprint(X509* cert);

}  // namespace rtc::impl
