#pragma once
// The OpenSSL handles behind an rtc::Certificate, for the DTLS transport.

#include <openssl/evp.h>
#include <openssl/x509.h>

#include "rtc/certificate.hpp"

namespace rtc::impl {

struct CertificateAccess {
  static X509* x509(const Certificate& c);
  static EVP_PKEY* key(const Certificate& c);
};

}  // namespace rtc::impl
