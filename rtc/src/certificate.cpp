/*
 * Makes, loads and writes out a certificate with its private key. Generating, PEM, DER and the PEM
 * bundle all end in one const Impl that owns both OpenSSL objects and the fingerprint. Loaded
 * pairs pass check_pair first, the bundle by way of from_der. The getters read from that Impl, and
 * CertificateAccess lends out its raw pointers. Failures to make or load come back as an Error,
 * while to_pem and the DER getters answer with an empty value and expires with 0.
 */
#include "rtc/certificate.hpp"

#include <openssl/asn1.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rand.h>

#include <array>
#include <ctime>
#include <utility>

#include <fmt/format.h>

#include "impl/certificate_access.hpp"
#include "impl/openssl_util.hpp"
#include "impl/pem.hpp"

namespace rtc {

using impl::BioPtr;
using impl::openssl_error;
using impl::PkeyPtr;
using impl::X509Ptr;

// A certificate with its matching key; the fingerprint is taken once, when it is built.
struct Certificate::Impl {
  // Members are initialised in the order they are declared, so x509 has to stay above fingerprint.
  // The hash reads the member because the parameter c has been moved from by then.
  Impl(X509Ptr c, PkeyPtr k)
      : x509(std::move(c)), key(std::move(k)), fingerprint(impl::sha256_fingerprint(x509.get())) {}
  X509Ptr x509;
  PkeyPtr key;
  std::string fingerprint;
};

namespace {

constexpr long kValiditySeconds = 365L * 24 * 3600;
// The start of validity lies a day in the past, so a peer whose clock runs up to 24 hours behind
// still finds the certificate valid. The whole window is therefore 366 days.
constexpr long kBackdateSeconds = 24L * 3600;

// Only ECDSA on P-256 is offered in our DTLS handshakes.
bool is_p256(EVP_PKEY* key) {
  if (EVP_PKEY_get_base_id(key) != EVP_PKEY_EC) return false;
  std::array<char, 64> group{};
  size_t len = 0;
  if (EVP_PKEY_get_utf8_string_param(key, "group", group.data(), group.size(), &len) != 1) return false;
  // The same curve goes by two names, the SEC/X9.62 one and the NIST one, and either is accepted.
  return std::string_view(group.data(), len) == "prime256v1" || std::string_view(group.data(), len) == "P-256";
}

// Guards the loaders; generate skips it because it makes both halves itself. The curve is tested
// first, so a key of another kind gets its own message instead of a mismatch error.
Result<void> check_pair(X509* x509, EVP_PKEY* key) {
  if (!is_p256(key)) return Error{"private key is not an ECDSA P-256 key"};
  if (X509_check_private_key(x509, key) != 1) return openssl_error("private key does not match the certificate");
  return {};
}

std::string bio_text(BIO* bio) {
  char* data = nullptr;
  // The memory belongs to the BIO, so the text is copied out before the caller frees it.
  long len = BIO_get_mem_data(bio, &data);
  return len > 0 ? std::string(data, static_cast<size_t>(len)) : std::string();
}

}  // namespace

Certificate::Certificate(std::shared_ptr<const Impl> impl) : impl_(std::move(impl)) {}

Result<Certificate> Certificate::generate() {
  PkeyPtr key(EVP_EC_gen("P-256"));
  if (!key) return openssl_error("generate key pair");
  X509Ptr x509(X509_new());
  if (!x509) return openssl_error("create certificate");

  std::array<unsigned char, 8> serial{};
  if (RAND_bytes(serial.data(), serial.size()) != 1) return openssl_error("random serial");
  // BN_bin2bn reads big-endian, so serial[0] is the top byte. With its high bit clear, DER needs
  // no extra zero byte in front: 0xFF becomes 0x7F and the serial stays within 8 bytes.
  serial[0] &= 0x7F;  // a positive INTEGER
  impl::BignumPtr bn(BN_bin2bn(serial.data(), serial.size(), nullptr));
  std::array<unsigned char, 8> cn_bytes{};
  if (RAND_bytes(cn_bytes.data(), cn_bytes.size()) != 1) return openssl_error("random name");
  std::string cn;
  // Two hex digits per byte, high nibble first: 0x3A adds "3a", and 8 bytes give a name of 16
  // characters.
  for (unsigned char b : cn_bytes) cn += "0123456789abcdef"[b >> 4], cn += "0123456789abcdef"[b & 0xF];

  // This points into the certificate: adding the CN changes the subject in place, and the name
  // must not be freed here.
  X509_NAME* name = X509_get_subject_name(x509.get());
  // The chain stops at the first step that fails, and bn is tested here rather than where it is
  // made. Version 2 encodes X.509 v3. The issuer is a copy of the subject, so the CN must be added
  // before it. Signing comes last because the signature covers all the fields set before it;
  // X509_sign returns the signature's length, hence the test against 0.
  bool ok = bn && X509_set_version(x509.get(), 2) == 1 &&
            BN_to_ASN1_INTEGER(bn.get(), X509_get_serialNumber(x509.get())) != nullptr &&
            X509_gmtime_adj(X509_getm_notBefore(x509.get()), -kBackdateSeconds) != nullptr &&
            X509_gmtime_adj(X509_getm_notAfter(x509.get()), kValiditySeconds) != nullptr &&
            X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>(cn.c_str()),
                                       -1, -1, 0) == 1 &&
            X509_set_issuer_name(x509.get(), name) == 1 && X509_set_pubkey(x509.get(), key.get()) == 1 &&
            X509_sign(x509.get(), key.get(), EVP_sha256()) > 0;
  if (!ok) return openssl_error("create certificate");

  return Certificate(std::make_shared<const Impl>(std::move(x509), std::move(key)));
}

Result<Certificate> Certificate::from_pem(std::string_view pem) {
  // The BIO reads the caller's bytes in place without a copy, so it must not outlive pem.
  BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) return openssl_error("read PEM");
  X509Ptr x509(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
  if (!x509) return openssl_error("no certificate in PEM");
  // The key may stand before or after the certificate: read it from the start.
  BioPtr key_bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!key_bio) return openssl_error("read PEM");
  PkeyPtr key(PEM_read_bio_PrivateKey(key_bio.get(), nullptr, nullptr, nullptr));
  if (!key) return openssl_error("no private key in PEM");
  // OpenSSL's error queue belongs to the thread; entries left over from the PEM reads would
  // otherwise still be there when a later call fails.
  ERR_clear_error();
  if (auto r = check_pair(x509.get(), key.get()); !r) return r.error();
  return Certificate(std::make_shared<const Impl>(std::move(x509), std::move(key)));
}

Result<Certificate> Certificate::from_der(std::span<const std::uint8_t> certificate_der,
                                          std::span<const std::uint8_t> private_key_der) {
  const unsigned char* p = certificate_der.data();
  X509Ptr x509(d2i_X509(nullptr, &p, static_cast<long>(certificate_der.size())));
  if (!x509) return openssl_error("certificate DER not readable");
  // d2i_X509 moved p past the certificate, so it has to be set anew for the key.
  // d2i_AutoPrivateKey works out the key's encoding itself and so takes the PKCS#8 form that
  // private_key_der writes.
  p = private_key_der.data();
  PkeyPtr key(d2i_AutoPrivateKey(nullptr, &p, static_cast<long>(private_key_der.size())));
  if (!key) return openssl_error("private key DER not readable");
  if (auto r = check_pair(x509.get(), key.get()); !r) return r.error();
  return Certificate(std::make_shared<const Impl>(std::move(x509), std::move(key)));
}

// Expects an EXPIRES block, an empty line, then PRIVATE_KEY and at least one CERTIFICATE, in that
// order. The first "\n\n" divides the two parts. The expiry is checked for its size but not used:
// expires() reads the certificate's own date.
Result<Certificate> Certificate::from_pem_bundle(std::string_view text) {
  auto split = text.find("\n\n");
  if (split == std::string_view::npos) return Error{"can't parse PEM: no empty line after the EXPIRES block"};
  auto head = impl::read_pem_blocks(text.substr(0, split));
  if (!head) return head.error();
  if (head->size() != 1) return Error{"can't parse PEM: more than one block before the empty line"};
  if ((*head)[0].label != "EXPIRES")
    return Error{fmt::format("invalid tag (expected: 'EXPIRES', got '{}')", (*head)[0].label)};
  if ((*head)[0].content.size() != 8) return Error{"can't parse PEM: EXPIRES does not hold 8 bytes"};
  auto rest = impl::read_pem_blocks(text.substr(split + 2));
  if (!rest) return rest.error();
  const auto& blocks = *rest;
  if (blocks[0].label != "PRIVATE_KEY")
    return Error{fmt::format("invalid tag (expected: 'PRIVATE_KEY', got '{}')", blocks[0].label)};
  if (blocks.size() < 2) return Error{"can't parse PEM: no CERTIFICATE block"};
  for (std::size_t i = 1; i < blocks.size(); ++i)
    if (blocks[i].label != "CERTIFICATE")
      return Error{fmt::format("invalid tag (expected: 'CERTIFICATE', got '{}')", blocks[i].label)};
  // Further CERTIFICATE blocks had their labels checked above, but only the first is loaded.
  return from_der(blocks[1].content, blocks[0].content);
}

std::string Certificate::to_pem_bundle() const {
  std::array<std::uint8_t, 8> expiry{};
  std::uint64_t e = expires();
  // Least significant byte first: an expiry of 0x0102 is stored as 02 01 followed by six zero
  // bytes.
  for (std::size_t i = 0; i < expiry.size(); ++i) expiry[i] = static_cast<std::uint8_t>(e >> (8 * i));
  // After a block that ends in a newline, the added "\n" makes the empty line that from_pem_bundle
  // splits at.
  return impl::write_pem_block("EXPIRES", expiry) + "\n" + impl::write_pem_block("PRIVATE_KEY", private_key_der()) +
         "\r\n" + impl::write_pem_block("CERTIFICATE", certificate_der());
}

std::string Certificate::to_pem() const {
  BioPtr bio(BIO_new(BIO_s_mem()));
  // The null cipher and password arguments mean that the key is written unencrypted. from_pem can
  // read the result back.
  if (!bio || PEM_write_bio_X509(bio.get(), impl_->x509.get()) != 1 ||
      PEM_write_bio_PrivateKey(bio.get(), impl_->key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1)
    return {};
  return bio_text(bio.get());
}

std::vector<std::uint8_t> Certificate::certificate_der() const {
  // A first call without a buffer only measures. The second writes and moves p to the end, which
  // is why p is a copy and out keeps its own start.
  int len = i2d_X509(impl_->x509.get(), nullptr);
  if (len <= 0) return {};
  std::vector<std::uint8_t> out(static_cast<size_t>(len));
  unsigned char* p = out.data();
  i2d_X509(impl_->x509.get(), &p);
  return out;
}

std::vector<std::uint8_t> Certificate::private_key_der() const {
  // Wrapped as PKCS#8, which names the key's algorithm next to the key itself.
  impl::Pkcs8Ptr info(EVP_PKEY2PKCS8(impl_->key.get()));
  if (!info) return {};
  int len = i2d_PKCS8_PRIV_KEY_INFO(info.get(), nullptr);
  if (len <= 0) return {};
  std::vector<std::uint8_t> out(static_cast<size_t>(len));
  unsigned char* p = out.data();
  i2d_PKCS8_PRIV_KEY_INFO(info.get(), &p);
  return out;
}

std::uint64_t Certificate::expires() const {
  std::tm tm{};
  if (ASN1_TIME_to_tm(X509_get0_notAfter(impl_->x509.get()), &tm) != 1) return 0;
  // The broken-down time is UTC, so timegm is needed; mktime would shift it by the local time
  // zone. Dates before 1970 are reported as 0, as a failed conversion is.
  time_t t = timegm(&tm);
  return t < 0 ? 0 : static_cast<std::uint64_t>(t);
}

const std::string& Certificate::fingerprint() const { return impl_->fingerprint; }

namespace impl {
// Both pointers stay owned by Impl and no reference is added, so they are good only while a
// Certificate still holds it.
X509* CertificateAccess::x509(const Certificate& c) { return c.impl_->x509.get(); }
EVP_PKEY* CertificateAccess::key(const Certificate& c) { return c.impl_->key.get(); }
}  // namespace impl

}  // namespace rtc
