#pragma once
// OpenSSL handles, owned: one alias per handle type, for every module that holds them.

#include "basis/griff.hpp"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace basis {

// OPENSSL_free is a macro.
inline void openssl_frei(void* p) { OPENSSL_free(p); }

using X509Griff = Griff<X509, X509_free>;
using X509ErweiterungGriff = Griff<X509_EXTENSION, X509_EXTENSION_free>;
using PkeyGriff = Griff<EVP_PKEY, EVP_PKEY_free>;
using PkeyCtxGriff = Griff<EVP_PKEY_CTX, EVP_PKEY_CTX_free>;
using Pkcs8Griff = Griff<PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_free>;
using MdCtxGriff = Griff<EVP_MD_CTX, EVP_MD_CTX_free>;
using MacGriff = Griff<EVP_MAC, EVP_MAC_free>;
using MacCtxGriff = Griff<EVP_MAC_CTX, EVP_MAC_CTX_free>;
using BignumGriff = Griff<BIGNUM, BN_free>;
using BnCtxGriff = Griff<BN_CTX, BN_CTX_free>;
// A BIO with every BIO chained behind it.
using BioGriff = Griff<BIO, BIO_free_all>;
using BioMethodGriff = Griff<BIO_METHOD, BIO_meth_free>;
using SslCtxGriff = Griff<SSL_CTX, SSL_CTX_free>;
using SslGriff = Griff<SSL, SSL_free>;
// Memory OpenSSL allocated for the caller (i2d_* output and the like).
template <class T>
using OpensslSpeicher = Griff<T, openssl_frei>;

}  // namespace basis
