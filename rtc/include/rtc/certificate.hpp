#pragma once
// The DTLS identity of a peer connection: an ECDSA P-256 key pair and a self-signed X.509
// certificate signed with SHA-256. Immutable; copies share the same key and certificate.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "rtc/result.hpp"

namespace rtc {

namespace impl {
struct CertificateAccess;
}

class Certificate {
 public:
  // A fresh key pair and a certificate valid from a day ago for a year.
  static Result<Certificate> generate();
  // PEM text holding one CERTIFICATE block and the private key (PKCS#8 or SEC1).
  static Result<Certificate> from_pem(std::string_view pem);
  // The certificate in DER and the private key in PKCS#8 DER, as other file formats keep them.
  static Result<Certificate> from_der(std::span<const std::uint8_t> certificate_der,
                                      std::span<const std::uint8_t> private_key_der);

  // The bundle that persists a certificate with its key, every line ended by CR LF:
  //   "EXPIRES" block (notAfter as 8 bytes, little-endian seconds since 1970), one LF,
  //   "PRIVATE_KEY" block (PKCS#8 DER), an empty line, "CERTIFICATE" block (DER).
  // Reading splits at the first two LFs in a row; errors read "invalid tag (expected: 'EXPIRES',
  // got '…')" or "can't parse PEM: …".
  static Result<Certificate> from_pem_bundle(std::string_view text);
  std::string to_pem_bundle() const;

  // The certificate block followed by the key block ("PRIVATE KEY", PKCS#8).
  std::string to_pem() const;
  std::vector<std::uint8_t> certificate_der() const;
  std::vector<std::uint8_t> private_key_der() const;
  // Seconds since 1970-01-01 UTC of the certificate's notAfter.
  std::uint64_t expires() const;
  // SHA-256 of the DER, upper-case hex pairs joined by ':' (the value of a=fingerprint:sha-256).
  const std::string& fingerprint() const;

 private:
  friend struct impl::CertificateAccess;
  struct Impl;
  explicit Certificate(std::shared_ptr<const Impl> impl);
  std::shared_ptr<const Impl> impl_;
};

}  // namespace rtc
