#include "rtc/certificate.hpp"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <array>
#include <regex>

namespace {

TEST(Certificate, GeneratedFingerprintIsUpperHexPairsOfSha256) {
  auto cert = rtc::Certificate::generate();
  ASSERT_TRUE(cert) << cert.error().message;
  EXPECT_TRUE(std::regex_match(cert->fingerprint(), std::regex("([0-9A-F]{2}:){31}[0-9A-F]{2}")))
      << cert->fingerprint();
  auto other = rtc::Certificate::generate();
  ASSERT_TRUE(other);
  EXPECT_NE(cert->fingerprint(), other->fingerprint());
  EXPECT_GT(cert->expires(), static_cast<std::uint64_t>(std::time(nullptr)));
}

TEST(Certificate, PemAndDerRoundTripKeepTheFingerprint) {
  auto cert = rtc::Certificate::generate();
  ASSERT_TRUE(cert);
  std::string pem = cert->to_pem();
  EXPECT_NE(pem.find("-----BEGIN CERTIFICATE-----"), std::string::npos);
  EXPECT_NE(pem.find("-----BEGIN PRIVATE KEY-----"), std::string::npos);

  auto from_pem = rtc::Certificate::from_pem(pem);
  ASSERT_TRUE(from_pem) << from_pem.error().message;
  EXPECT_EQ(from_pem->fingerprint(), cert->fingerprint());
  EXPECT_EQ(from_pem->expires(), cert->expires());

  // Key block first, certificate second: order does not matter.
  auto split = pem.find("-----BEGIN PRIVATE KEY-----");
  auto swapped = rtc::Certificate::from_pem(pem.substr(split) + pem.substr(0, split));
  ASSERT_TRUE(swapped) << swapped.error().message;
  EXPECT_EQ(swapped->fingerprint(), cert->fingerprint());

  auto from_der = rtc::Certificate::from_der(cert->certificate_der(), cert->private_key_der());
  ASSERT_TRUE(from_der) << from_der.error().message;
  EXPECT_EQ(from_der->fingerprint(), cert->fingerprint());
}

TEST(Certificate, BrokenOrMismatchedInputIsAnError) {
  auto a = rtc::Certificate::generate();
  auto b = rtc::Certificate::generate();
  ASSERT_TRUE(a && b);
  std::string pem_a = a->to_pem(), pem_b = b->to_pem();
  std::string cert_a = pem_a.substr(0, pem_a.find("-----BEGIN PRIVATE KEY-----"));
  std::string key_b = pem_b.substr(pem_b.find("-----BEGIN PRIVATE KEY-----"));
  struct Case {
    const char* name;
    std::string pem;
    const char* text;
  };
  const Case cases[] = {
      {"empty", "", "no certificate"},
      {"certificate only", cert_a, "no private key"},
      {"foreign key", cert_a + key_b, "does not match"},
      {"garbage", "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n", "no certificate"},
  };
  for (const auto& c : cases) {
    auto r = rtc::Certificate::from_pem(c.pem);
    ASSERT_FALSE(r) << c.name;
    EXPECT_NE(r.error().message.find(c.text), std::string::npos) << c.name << ": " << r.error().message;
  }
  auto der = a->certificate_der();
  der.resize(der.size() / 2);
  EXPECT_FALSE(rtc::Certificate::from_der(der, a->private_key_der()));
}

}  // namespace

namespace {

TEST(Certificate, PemBundleHasTheExactLayoutAndRoundTrips) {
  auto cert = rtc::Certificate::generate();
  ASSERT_TRUE(cert);
  std::string bundle = cert->to_pem_bundle();
  EXPECT_EQ(bundle.rfind("-----BEGIN EXPIRES-----\r\n", 0), 0u);
  EXPECT_NE(bundle.find("-----END EXPIRES-----\r\n\n-----BEGIN PRIVATE_KEY-----\r\n"), std::string::npos);
  EXPECT_NE(bundle.find("-----END PRIVATE_KEY-----\r\n\r\n-----BEGIN CERTIFICATE-----\r\n"), std::string::npos);
  EXPECT_EQ(bundle.substr(bundle.size() - 27), "-----END CERTIFICATE-----\r\n");
  // Every line ends with CR LF except the single LF after the EXPIRES block; none is longer than 64.
  std::size_t start = 0, bare_lf = 0;
  for (std::size_t i = 0; i < bundle.size(); ++i) {
    if (bundle[i] != '\n') continue;
    bool crlf = i > 0 && bundle[i - 1] == '\r';
    bare_lf += !crlf;
    EXPECT_LE(i - start - (crlf ? 1 : 0), 64u);
    start = i + 1;
  }
  EXPECT_EQ(bare_lf, 1u);
  // The EXPIRES block: notAfter, 8 bytes little-endian ("expires" base64 of 8 bytes is 12 characters).
  auto expires_b64 = bundle.substr(25, 12);
  std::uint64_t e = cert->expires();
  std::array<unsigned char, 8> le{};
  for (int i = 0; i < 8; ++i) le[i] = static_cast<unsigned char>(e >> (8 * i));
  std::array<unsigned char, 13> b64{};
  EVP_EncodeBlock(b64.data(), le.data(), 8);
  EXPECT_EQ(expires_b64, std::string(reinterpret_cast<char*>(b64.data()), 12));

  auto back = rtc::Certificate::from_pem_bundle(bundle);
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(back->fingerprint(), cert->fingerprint());
  EXPECT_EQ(back->to_pem_bundle(), bundle);
}

TEST(Certificate, PemBundleErrorsNameTheFault) {
  auto cert = rtc::Certificate::generate();
  ASSERT_TRUE(cert);
  std::string bundle = cert->to_pem_bundle();
  std::string rest = bundle.substr(bundle.find("\n\n") + 2);
  std::string key_block = rest.substr(0, rest.find("\r\n\r\n") + 2);
  std::string cert_block = rest.substr(rest.find("-----BEGIN CERTIFICATE"));
  struct Case {
    const char* name;
    std::string text;
    const char* message;
  };
  const Case cases[] = {
      {"certificate first", cert_block + "\n" + rest, "invalid tag (expected: 'EXPIRES', got 'CERTIFICATE')"},
      {"no empty line", cert->to_pem(), "can't parse PEM: "},
      {"empty", "", "can't parse PEM: "},
      {"key missing", bundle.substr(0, bundle.find("\n\n") + 2) + cert_block,
       "invalid tag (expected: 'PRIVATE_KEY', got 'CERTIFICATE')"},
      {"certificate missing", bundle.substr(0, bundle.find("\n\n") + 2) + key_block, "can't parse PEM: "},
      {"broken base64",
       bundle.substr(0, bundle.find("\n\n") + 2) + "-----BEGIN PRIVATE_KEY-----\r\n@@@\r\n"
                                                   "-----END PRIVATE_KEY-----\r\n",
       "can't parse PEM: "},
      {"no END line", "-----BEGIN EXPIRES-----\r\nAAAAAAAAAAA=\r\n\n" + rest, "can't parse PEM: "},
  };
  for (const auto& c : cases) {
    auto r = rtc::Certificate::from_pem_bundle(c.text);
    ASSERT_FALSE(r) << c.name;
    EXPECT_NE(r.error().message.find(c.message), std::string::npos) << c.name << ": " << r.error().message;
  }
}

}  // namespace
