/*
 * Checks SRTP protection between two sessions that share keying material but take opposite DTLS
 * roles. Helpers build repeatable RTP and RTCP packets, one session protects them in place and the
 * other restores them. The parameterised tests run once per profile and cover both directions,
 * replay, retransmission, foreign keys and altered bytes. Since packets are overwritten, a test
 * that needs the protected bytes twice copies them before unprotecting.
 */
#include "impl/srtp_session.hpp"

#include <rtc/rtcp.hpp>
#include <rtc/rtp.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <numeric>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;
using rtc::impl::DtlsRole;
using rtc::impl::SrtpProfile;
using rtc::impl::SrtpSession;

// Consecutive byte values make the client and server parts differ, so mixing them up would show.
// Another first value yields unrelated keys of the same size.
Bytes material(SrtpProfile profile, std::uint8_t first = 1) {
  Bytes m(rtc::impl::srtp_keying_material_size(profile));
  std::iota(m.begin(), m.end(), first);
  return m;
}

// The result depends only on seq, so a test can rebuild a packet later and expect the same bytes.
// The SSRC is fixed, which keeps the packets in one stream.
Bytes rtp(std::uint16_t seq) {
  rtc::rtp::Header h;
  h.payload_type = 102;
  h.sequence_number = seq;
  h.timestamp = 3000u * seq;
  h.ssrc = 0xabcdef01;
  return *rtc::rtp::build(h, Bytes(200, static_cast<std::uint8_t>(seq)));
}

Bytes rtcp_pli() { return *rtc::rtcp::build(std::vector<rtc::rtcp::Packet>{rtc::rtcp::Pli{0, 0xabcdef01}}); }

// A DTLS client and server keyed from the same exported material.
class Srtp : public ::testing::TestWithParam<SrtpProfile> {
 protected:
  // GoogleTest creates a new fixture for each test, so packet indices and replay history start
  // empty.
  SrtpSession client = *SrtpSession::create(GetParam(), material(GetParam()), DtlsRole::client);
  SrtpSession server = *SrtpSession::create(GetParam(), material(GetParam()), DtlsRole::server);
};

TEST_P(Srtp, ProtectedPacketsComeBackUnchangedBothWays) {
  for (auto [from, to] : {std::pair{&client, &server}, std::pair{&server, &client}}) {
    for (const Bytes& original : {rtp(1), rtp(2)}) {
      Bytes packet = original;
      ASSERT_TRUE(from->protect_rtp(packet));
      EXPECT_GT(packet.size(), original.size());
      // Bytes 12 to 111 are the first hundred payload bytes, as the header has no CSRCs or
      // extensions. The header itself is not encrypted and is left out.
      EXPECT_NE(Bytes(packet.begin() + 12, packet.begin() + 112), Bytes(original.begin() + 12, original.begin() + 112));
      auto r = to->unprotect_rtp(packet);
      ASSERT_TRUE(r) << r.error().message;
      EXPECT_EQ(packet, original);
    }
    Bytes control = rtcp_pli();
    ASSERT_TRUE(from->protect_rtcp(control));
    ASSERT_TRUE(to->unprotect_rtcp(control));
    EXPECT_EQ(control, rtcp_pli());
  }
}

TEST_P(Srtp, ReplayedPacketIsRejected) {
  Bytes packet = rtp(7);
  ASSERT_TRUE(client.protect_rtp(packet));
  // Taken before unprotecting, which turns packet back into plain RTP.
  Bytes copy = packet;
  ASSERT_TRUE(server.unprotect_rtp(packet));
  auto again = server.unprotect_rtp(copy);
  ASSERT_FALSE(again);
  // The wording separates a replay from a failed authentication, which would also refuse the
  // packet.
  EXPECT_NE(again.error().message.find("replay"), std::string::npos) << again.error().message;

  Bytes control = rtcp_pli();
  ASSERT_TRUE(client.protect_rtcp(control));
  Bytes control_copy = control;
  ASSERT_TRUE(server.unprotect_rtcp(control));
  EXPECT_FALSE(server.unprotect_rtcp(control_copy));
}

// NACK: the sender protects the same packet again, and the receiver takes the repeat even when
// thousands of newer packets arrived first (the replay window is 4096, not libsrtp's 128).
TEST_P(Srtp, RetransmissionPassesBothEnds) {
  Bytes lost;
  // When the repeat arrives, the newest number is 2999, so 100 lies 2899 behind: inside a window
  // of 4096 but far outside one of 128.
  for (std::uint16_t seq = 0; seq < 3000; ++seq) {
    Bytes packet = rtp(seq);
    ASSERT_TRUE(client.protect_rtp(packet));
    if (seq == 100) {
      lost = packet;
      continue;
    }
    ASSERT_TRUE(server.unprotect_rtp(packet)) << seq;
  }
  Bytes repeat = rtp(100);
  auto protected_again = client.protect_rtp(repeat);
  ASSERT_TRUE(protected_again) << protected_again.error().message;
  EXPECT_EQ(repeat, lost) << "the repeat is the same SRTP packet";
  auto r = server.unprotect_rtp(repeat);
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(repeat, rtp(100));
}

TEST_P(Srtp, WrongKeysAndTamperingFail) {
  Bytes packet = rtp(1);
  ASSERT_TRUE(client.protect_rtp(packet));
  Bytes tampered = packet;
  // Offset 20 is in the payload; one flipped bit is enough to make the authentication tag wrong.
  tampered[20] ^= 1;
  EXPECT_FALSE(server.unprotect_rtp(tampered));
  // Same material, same role: this session reads with the server's key, whereas the packet was
  // protected with the client's.
  auto same_role = SrtpSession::create(GetParam(), material(GetParam()), DtlsRole::client);
  ASSERT_TRUE(same_role);
  Bytes copy = packet;
  EXPECT_FALSE(same_role->unprotect_rtp(copy)) << "a client cannot read a client's packets";
  auto other = SrtpSession::create(GetParam(), material(GetParam(), 9), DtlsRole::server);
  copy = packet;
  EXPECT_FALSE(other->unprotect_rtp(copy));
  // Eight bytes is less than the 12-byte RTP header.
  Bytes short_packet(8, 0x80);
  EXPECT_FALSE(server.unprotect_rtp(short_packet));
  EXPECT_EQ(short_packet, Bytes(8, 0x80)) << "a refused packet is left as it was";
}

INSTANTIATE_TEST_SUITE_P(Profiles, Srtp,
                         ::testing::Values(SrtpProfile::aes128_cm_sha1_80, SrtpProfile::aead_aes_128_gcm),
                         [](const auto& p) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names, and they must be unique.
                           return p.param == SrtpProfile::aes128_cm_sha1_80 ? "AesCmSha1_80" : "AeadAesGcm128";
                         });

TEST(SrtpKeys, MaterialSizesFollowTheProfiles) {
  // Both directions need a 16-byte key and a salt: 2 * (16 + 14) = 60 here, and 2 * (16 + 12) = 56
  // for GCM.
  EXPECT_EQ(rtc::impl::srtp_keying_material_size(SrtpProfile::aes128_cm_sha1_80), 60u);
  EXPECT_EQ(rtc::impl::srtp_keying_material_size(SrtpProfile::aead_aes_128_gcm), 56u);
  // Each profile is offered the other's size, so material that is too short and too long is
  // refused.
  EXPECT_FALSE(SrtpSession::create(SrtpProfile::aes128_cm_sha1_80, Bytes(56), DtlsRole::client));
  EXPECT_FALSE(SrtpSession::create(SrtpProfile::aead_aes_128_gcm, Bytes(60), DtlsRole::server));
}

}  // namespace
