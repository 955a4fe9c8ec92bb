#include "rtc/certificate.hpp"

#include <gtest/gtest.h>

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
