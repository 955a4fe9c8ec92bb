// What the session's peer connection offers once the host adds its video track: the one H.264
// codec with payload type 102 and its feedback, beside the data channels.

#include "peer/peer.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace quandel;

// The search resumes one character after each hit, so overlapping matches count too: "aa" in "aaa"
// gives 2.
std::size_t zaehle(const std::string& text, const std::string& teil) {
  std::size_t n = 0;
  for (auto pos = text.find(teil); pos != std::string::npos; pos = text.find(teil, pos + 1)) ++n;
  return n;
}

TEST(PeerAufbau, AngebotTraegtGenauEinenH264CodecMitSeinenRueckmeldungen) {
  peer::Aufbau aufbau;
  // Port 0 leaves the choice of a free port to the system, so the test does not depend on a fixed
  // one.
  aufbau.udp_adresse = "127.0.0.1:0";
  auto pc = peer::bauen(aufbau);
  ASSERT_TRUE(pc) << pc.error().meldung;
  // Track and data channel have to exist before create_offer, since the offer describes what the
  // connection holds at that moment.
  ASSERT_TRUE((*pc)->add_track({"telvarin", "bildschirm", "telvarin"}));
  ASSERT_TRUE((*pc)->create_data_channel("input"));
  auto angebot = (*pc)->create_offer();
  ASSERT_TRUE(angebot) << angebot.error().message;
  const std::string& sdp = angebot->sdp;

  // The bare prefix counts the mapping of every payload type, so a second codec of any kind would
  // fail here.
  EXPECT_EQ(zaehle(sdp, "a=rtpmap:"), 1u) << sdp;
  EXPECT_EQ(zaehle(sdp, "a=rtpmap:102 H264/90000"), 1u);
  EXPECT_EQ(zaehle(sdp, "a=fmtp:102 level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f"), 1u);
  const auto pli = sdp.find("a=rtcp-fb:102 nack pli");
  const auto fir = sdp.find("a=rtcp-fb:102 ccm fir");
  ASSERT_NE(pli, std::string::npos);
  ASSERT_NE(fir, std::string::npos);
  EXPECT_LT(pli, fir);
  // The line end belongs to the pattern: without it the "nack pli" line would match as well.
  EXPECT_NE(sdp.find("a=rtcp-fb:102 nack\r\n"), std::string::npos);
  EXPECT_LT(sdp.find("m=video"), sdp.find("m=application"));
  (*pc)->close();
}

TEST(PeerAufbau, UnlesbareUdpAdresseScheitertBeimBau) {
  peer::Aufbau aufbau;
  aufbau.udp_adresse = "keine adresse";
  EXPECT_FALSE(peer::bauen(aufbau));
}

}  // namespace
