#pragma once
// OpenSSL handles owned by unique_ptr, and the error text of the thread's OpenSSL error queue.

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <memory>
#include <string>
#include <string_view>

#include "rtc/result.hpp"

namespace rtc::impl {

template <class T, void (*Free)(T*)>
struct OpenSslDeleter {
  void operator()(T* p) const { Free(p); }
};

inline void free_bio(BIO* b) { BIO_free_all(b); }

using X509Ptr = std::unique_ptr<X509, OpenSslDeleter<X509, X509_free>>;
using PkeyPtr = std::unique_ptr<EVP_PKEY, OpenSslDeleter<EVP_PKEY, EVP_PKEY_free>>;
using BioPtr = std::unique_ptr<BIO, OpenSslDeleter<BIO, free_bio>>;
using SslCtxPtr = std::unique_ptr<SSL_CTX, OpenSslDeleter<SSL_CTX, SSL_CTX_free>>;
using SslPtr = std::unique_ptr<SSL, OpenSslDeleter<SSL, SSL_free>>;
using BioMethodPtr = std::unique_ptr<BIO_METHOD, OpenSslDeleter<BIO_METHOD, BIO_meth_free>>;

// "what: reason" with the reasons of the OpenSSL error queue, which is emptied.
Error openssl_error(std::string_view what);

// SHA-256 of the certificate's DER as upper-case hex pairs joined by ':'.
std::string sha256_fingerprint(X509* cert);

}  // namespace rtc::impl
