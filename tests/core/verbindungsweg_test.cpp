// The connection path read from statistics, its report lines, the ICE server list and the ICE
// tally with its line.
#include "peer/ice_bilanz.hpp"
#include "peer/peer.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

using namespace quandel;
using namespace std::chrono_literals;

namespace {

// Builds a report whose entries link by id: transport T names pair P, which names candidates l1
// and r1. Addresses, ports and round trip are fixed, so the expected lines vary just with the
// types and URLs passed in.
rtc::StatsReport bericht(rtc::CandidateType lokal, rtc::CandidateType remote, std::string lokal_url = {},
                         std::string remote_url = {}) {
  rtc::StatsReport r;
  r.entries["T"] = rtc::TransportStats{"T", "P", "connected", "connected", 0, 0};
  // 0.01234 is in seconds; the report line shows milliseconds with one decimal, 12.3. The true is
  // what the test reads back as nominiert.
  r.entries["P"] = rtc::CandidatePairStats{"P", "l1", "r1", true, 0.01234};
  rtc::LocalCandidateStats l;
  l.id = "l1";
  l.candidate_type = lokal;
  l.address = "10.0.0.1";
  l.port = 5000;
  l.url = std::move(lokal_url);
  // Stored under a prefixed key while the pair says l1, so the lookup has to find this form as
  // well.
  r.entries["RTCLocalIceCandidate_l1"] = l;
  rtc::RemoteCandidateStats rc;
  rc.id = "r1";
  rc.candidate_type = remote;
  rc.address = "10.0.0.2";
  rc.port = 6000;
  rc.url = std::move(remote_url);
  r.entries["r1"] = rc;  // the bare id is looked up too
  return r;
}

}  // namespace

TEST(Verbindungsweg, AusDerStatistik) {
  using T = rtc::CandidateType;
  struct Fall {
    rtc::StatsReport r;
    std::string frueh;
  };
  // relay_url comes from the side of type relay: the second row also passes stun:s for the remote
  // side, which must not show. Without a relay on either side it is a dash.
  const Fall faelle[] = {
      {bericht(T::host, T::host),
       "WEG-FRUEH lokal=host remote=host relay_url=- rtt_ms=12.3 ueber_relay=nein nach_ms=7"},
      {bericht(T::relay, T::srflx, "turn:t:3478?transport=udp", "stun:s"),
       "WEG-FRUEH lokal=relay remote=srflx relay_url=turn:t:3478?transport=udp rtt_ms=12.3 ueber_relay=ja nach_ms=7"},
      {bericht(T::host, T::relay, "", "turn:r"),
       "WEG-FRUEH lokal=host remote=relay relay_url=turn:r rtt_ms=12.3 ueber_relay=ja nach_ms=7"},
  };
  for (const auto& f : faelle) {
    auto weg = peer::verbindungsweg(f.r);
    ASSERT_TRUE(weg);
    EXPECT_EQ(peer::weg_frueh_zeile(*weg, 7), f.frueh);
    EXPECT_EQ(peer::weg_adresse_zeile(*weg), "WEG-ADRESSE lokal=10.0.0.1:5000 remote=10.0.0.2:6000");
    EXPECT_TRUE(weg->nominiert);
  }
}

TEST(Verbindungsweg, FehlendeTeile) {
  rtc::StatsReport leer;
  EXPECT_EQ(peer::verbindungsweg(leer).error().meldung, "keine Transport-Statistik vorhanden");
  rtc::StatsReport ohne_paar;
  // A default transport entry names no pair, hence the empty id in the message.
  ohne_paar.entries["T"] = rtc::TransportStats{};
  EXPECT_EQ(peer::verbindungsweg(ohne_paar).error().meldung, "kein nominiertes Kandidatenpaar (id=\"\")");
  // A pair whose candidates are in no entry is still a path, of unknown types.
  auto r = bericht(rtc::CandidateType::host, rtc::CandidateType::host);
  r.entries.erase("RTCLocalIceCandidate_l1");
  r.entries.erase("r1");
  auto weg = peer::verbindungsweg(r);
  ASSERT_TRUE(weg);
  EXPECT_EQ(weg->lokal, "unbekannt");
  EXPECT_EQ(weg->remote, "unbekannt");
  EXPECT_EQ(peer::weg_adresse_zeile(*weg), "WEG-ADRESSE lokal=- remote=-");
  EXPECT_EQ(weg->relay_url, "-");
}

TEST(Verbindungsweg, IceServer) {
  // One entry per server, STUN before TURN, with the scheme put in front of the bare name; TURN
  // also gets the UDP transport and the credentials.
  auto s = peer::ice_servers({"a", "b"}, {"t"}, "nutzer", "pw");
  ASSERT_TRUE(s);
  ASSERT_EQ(s->size(), 3u);
  EXPECT_EQ((*s)[0].urls, std::vector<std::string>{"stun:a"});
  EXPECT_EQ((*s)[1].urls, std::vector<std::string>{"stun:b"});
  EXPECT_EQ((*s)[2].urls, std::vector<std::string>{"turn:t?transport=udp"});
  EXPECT_EQ((*s)[2].username, "nutzer");
  EXPECT_EQ((*s)[2].credential, "pw");
  EXPECT_TRUE((*s)[0].username.empty());
  // rfind limited to position 0 gives 0 when the message starts with this text, so its ending
  // stays open.
  EXPECT_EQ(
      peer::ice_servers({}, {"t"}, "nutzer", "").error().meldung.rfind("TURN-Server angegeben, aber kein Passwort", 0),
      0u);
  EXPECT_EQ(peer::ice_servers({}, {"t"}, "", "pw").error().meldung,
            "TURN-Server angegeben, aber kein Nutzername (--turn-user bzw. QUANDEL_TURN_USER)");
  // Credentials without a TURN server are no error; the list is just empty.
  EXPECT_TRUE(peer::ice_servers({}, {}, "nutzer", "pw")->empty());
}

TEST(IceBilanz, ZaehltUndSchreibtDieZeile) {
  // Times are passed in, so nach_ms is exact: t0 + 1500 ms gives 1500 however slowly the test
  // runs.
  const auto t0 = ice_bilanz::IceBilanz::Uhr::now();
  ice_bilanz::IceBilanz leer(false, false, t0);
  EXPECT_EQ(ice_bilanz::bilanz_zeile(leer.stand("verbunden", t0 + 1500ms)),
            "ICE-BILANZ anlass=verbunden lokal_host=0 lokal_srflx=0 lokal_prflx=0 lokal_relay=0 lokal_andere=0 "
            "remote_host=0 remote_srflx=0 remote_prflx=0 remote_relay=0 remote_andere=0 gathering=new ice=new pc=new "
            "turn_konfiguriert=nein nur_relay=nein nach_ms=1500");

  ice_bilanz::IceBilanz b(true, true, t0);
  // Matching is case-sensitive: Host and x both count as andere, giving lokal_andere=2.
  for (const auto* typ : {"host", "srflx", "prflx", "relay", "Host", "x"}) b.lokal(typ);
  // The type is the word after typ, and what follows it does not matter. A line without typ and
  // one that ends at typ count as andere, giving remote_andere=2.
  for (const auto* z : {"candidate:1 1 udp 2 10.0.0.1 5 typ host", "candidate:1 1 udp 2 10.0.0.1 5 typ srflx raddr x",
                        "candidate:1 1 udp 2 10.0.0.1 5", "candidate:1 1 udp 2 10.0.0.1 5 typ"})
    b.remote_aus_sdp(z);
  EXPECT_FALSE(b.gathering_setzen("gathering"));
  EXPECT_TRUE(b.gathering_setzen("complete"));
  EXPECT_FALSE(b.gathering_setzen("complete"));  // reported once
  b.ice_setzen("connected");
  // An empty state prints as a dash, unlike a state never set, which prints as new.
  b.pc_setzen("");
  EXPECT_EQ(ice_bilanz::bilanz_zeile(b.stand("timeout", t0)),
            "ICE-BILANZ anlass=timeout lokal_host=1 lokal_srflx=1 lokal_prflx=1 lokal_relay=1 lokal_andere=2 "
            "remote_host=1 remote_srflx=1 remote_prflx=0 remote_relay=0 remote_andere=2 gathering=complete "
            "ice=connected pc=- turn_konfiguriert=ja nur_relay=ja nach_ms=0");
}
