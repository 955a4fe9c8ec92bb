// A host (local video track) and a viewer (receive transceiver) over real peer connections: the
// SDP they exchange, real H.264 arriving byte-identical (repaired by NACK on a lossy link), and
// the viewer's feedback reaching the host's RTCP stream exactly once.

#include "rtc/h264_source.hpp"
#include "rtc/lossy_link.hpp"
#include "rtc/peer_pair.hpp"
#include "rtc/selected_pair.hpp"
#include "warten.hpp"

#include <rtc/h264.hpp>
#include <rtc/peer_connection.hpp>
#include <rtc/rtcp.hpp>
#include <rtc/rtp.hpp>
#include <rtc/track.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <sstream>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using rtc::test::PeerPair;
namespace rtcp = rtc::rtcp;

rtc::VideoCodec h264_codec() {
  return {"video/H264",
          90000,
          102,
          "level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f",
          {{"nack", "pli"}, {"ccm", "fir"}}};
}

std::vector<std::string> lines(const std::string& sdp) {
  std::vector<std::string> out;
  std::istringstream in(sdp);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
  }
  return out;
}

std::vector<std::string> starting_with(const std::string& sdp, std::string_view prefix) {
  std::vector<std::string> out;
  for (auto& l : lines(sdp))
    if (l.starts_with(prefix)) out.push_back(l);
  return out;
}

// The RTCP forwarder the application puts outside the defaults: it hands a copy of every incoming
// datagram onwards ahead of the original, which it passes on as well.
class ForwardingInterceptor final : public rtc::Interceptor {
 public:
  void read_rtcp(rtc::RtcpMessage message) override {
    outer().read_rtcp(message);
    outer().read_rtcp(std::move(message));
  }
};

struct Host {
  std::shared_ptr<rtc::PeerConnection> pc;
  std::shared_ptr<rtc::LocalTrack> track;
};

Host make_host(std::shared_ptr<rtc::PeerConnection> pc) {
  EXPECT_TRUE(pc->register_video_codec(h264_codec()));
  EXPECT_TRUE(pc->register_default_interceptors());
  EXPECT_TRUE(pc->add_interceptor(std::make_unique<ForwardingInterceptor>()));
  auto track = pc->add_track({"telvarin-stream", "telvarin-video", "video"});
  EXPECT_TRUE(track);
  EXPECT_TRUE(pc->create_data_channel("steuerung"));
  return {std::move(pc), track ? *track : nullptr};
}

void make_viewer(rtc::PeerConnection& pc) {
  EXPECT_TRUE(pc.register_video_codec(h264_codec()));
  EXPECT_TRUE(pc.register_default_interceptors());
  EXPECT_TRUE(pc.add_receive_transceiver());
}

// A peer of another make may offer its data channels in the older form (DTLS/SCTP 5000 with
// a=sctpmap), alone or beside video. The answer keeps that form, carries the transport attributes
// in it and bundles it, so that the peer finds its ICE credentials; the channel opens both ways.
TEST(VideoSdp, OlderFormOfTheDataSectionIsAnsweredInThatForm) {
  const auto older_form = [](rtc::SessionDescription& offer) {
    auto& sdp = offer.sdp;
    const auto ersetzen = [&sdp](const std::string& alt, const std::string& neu) {
      const auto at = sdp.find(alt);
      ASSERT_NE(at, std::string::npos) << alt;
      sdp.replace(at, alt.size(), neu);
    };
    ersetzen("UDP/DTLS/SCTP webrtc-datachannel", "DTLS/SCTP 5000");
    ersetzen("a=sctp-port:5000\r\n", "a=sctpmap:5000 webrtc-datachannel 1024\r\n");
    ersetzen("a=max-message-size:262144\r\n", "");
  };
  for (const bool video : {false, true}) {
    SCOPED_TRACE(video ? "mit Video" : "ohne Video");
    std::mutex mutex;
    std::string received;
    PeerPair pair(PeerPair::loopback(), PeerPair::loopback());
    if (video) {
      ASSERT_TRUE(pair.a.pc->register_video_codec(h264_codec()));
      ASSERT_TRUE(pair.a.pc->add_track({"telvarin-stream", "telvarin-video", "video"}));
      make_viewer(*pair.b.pc);
    }
    auto channel = *pair.a.pc->create_data_channel("steuerung");
    pair.b.pc->on_data_channel([&](std::shared_ptr<rtc::DataChannel> c) {
      c->on_message([&, c](bool, std::span<const std::uint8_t> bytes) {
        std::lock_guard lock(mutex);
        received.assign(bytes.begin(), bytes.end());
      });
      pair.locked([&](rtc::test::Peer&, rtc::test::Peer& b) { return b.remote_channels.push_back(c), 0; });
    });
    pair.negotiate(older_form);
    ASSERT_TRUE(pair.both_connected());

    const auto answer = pair.b.pc->local_description()->sdp;
    const auto data = answer.substr(answer.find("m=application"));
    EXPECT_EQ(data.rfind("m=application 9 DTLS/SCTP 5000\r\n", 0), 0u) << answer;
    for (const auto* line : {"a=sctpmap:5000 webrtc-datachannel 1024\r\n",
                             "a=ice-ufrag:", "a=ice-pwd:", "a=fingerprint:sha-256 ", "a=setup:active\r\n"})
      EXPECT_NE(data.find(line), std::string::npos) << line << " in\n" << answer;
    EXPECT_EQ(data.find("a=sctp-port"), std::string::npos) << answer;
    EXPECT_NE(answer.find(video ? "a=group:BUNDLE 0 1\r\n" : "a=group:BUNDLE 0\r\n"), std::string::npos) << answer;

    const auto within_5s = [](const auto& pred) { return testsupport::warte_bis(pred, 5s, 20ms); };
    ASSERT_TRUE(within_5s([&] { return channel->ready_state() == rtc::DataChannel::ReadyState::Open; }));
    ASSERT_TRUE(channel->send_text("hallo"));
    EXPECT_TRUE(within_5s([&] {
      std::lock_guard lock(mutex);
      return received == "hallo";
    }));
  }
  // Another SCTP port in either form is refused as a whole, not answered and left unused.
  for (const auto& [alt, neu] : std::vector<std::pair<std::string, std::string>>{
           {"UDP/DTLS/SCTP webrtc-datachannel", "DTLS/SCTP 5001"}, {"a=sctp-port:5000", "a=sctp-port:5001"}}) {
    auto offerer = *rtc::PeerConnection::create(PeerPair::loopback());
    (void)offerer->create_data_channel("steuerung");
    auto sdp = offerer->create_offer()->sdp;
    sdp.replace(sdp.find(alt), alt.size(), neu);
    auto answerer = *rtc::PeerConnection::create(PeerPair::loopback());
    const auto applied = answerer->set_remote_description({rtc::SdpType::offer, sdp});
    ASSERT_FALSE(applied) << neu;
    EXPECT_EQ(applied.error().message, "an SCTP port other than 5000 is not supported");
  }
}

TEST(VideoSdp, HostOffersOneH264CodecWithFeedbackAndViewerAnswersRecvonly) {
  PeerPair pair(PeerPair::loopback(), PeerPair::loopback());
  auto host = make_host(pair.a.pc);
  make_viewer(*pair.b.pc);
  auto offer = *pair.a.pc->create_offer();
  const auto ssrc = std::to_string(host.track->ssrc());

  const auto media = starting_with(offer.sdp, "m=");
  ASSERT_EQ(media.size(), 2u);
  EXPECT_EQ(media[0], "m=video 9 UDP/TLS/RTP/SAVPF 102");
  EXPECT_TRUE(media[1].starts_with("m=application"));
  EXPECT_EQ(starting_with(offer.sdp, "a=group:"), std::vector<std::string>{"a=group:BUNDLE 0 1"});
  EXPECT_EQ(starting_with(offer.sdp, "a=rtpmap:"), std::vector<std::string>{"a=rtpmap:102 H264/90000"});
  EXPECT_EQ(
      starting_with(offer.sdp, "a=fmtp:"),
      std::vector<std::string>{"a=fmtp:102 level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f"});
  EXPECT_EQ(starting_with(offer.sdp, "a=rtcp-fb:"),
            (std::vector<std::string>{"a=rtcp-fb:102 nack pli", "a=rtcp-fb:102 ccm fir", "a=rtcp-fb:102 nack",
                                      "a=rtcp-fb:102 transport-cc"}));
  EXPECT_EQ(
      starting_with(offer.sdp, "a=extmap:"),
      std::vector<std::string>{"a=extmap:1 http://www.ietf.org/id/draft-holmer-rmcat-transport-wide-cc-extensions-01"});
  EXPECT_EQ(starting_with(offer.sdp, "a=sendonly").size(), 1u);
  EXPECT_EQ(starting_with(offer.sdp, "a=rtcp-mux").size(), 1u);
  EXPECT_EQ(starting_with(offer.sdp, "a=msid:"), std::vector<std::string>{"a=msid:telvarin-stream telvarin-video"});
  const auto ssrc_lines = starting_with(offer.sdp, "a=ssrc:");
  ASSERT_EQ(ssrc_lines.size(), 4u);
  EXPECT_TRUE(ssrc_lines[0].starts_with("a=ssrc:" + ssrc + " cname:"));
  EXPECT_EQ(ssrc_lines[1], "a=ssrc:" + ssrc + " msid:telvarin-stream telvarin-video");
  EXPECT_EQ(ssrc_lines[3], "a=ssrc:" + ssrc + " label:video");
  // The video section comes first with mid 0, the data channels after it.
  const auto all = lines(offer.sdp);
  const auto video_at = std::find(all.begin(), all.end(), media[0]);
  ASSERT_NE(video_at, all.end());
  EXPECT_NE(std::find(video_at, all.end(), "a=mid:0"), all.end());
  EXPECT_LT(std::find(video_at, all.end(), "a=mid:0"), std::find(video_at, all.end(), media[1]));

  ASSERT_TRUE(pair.b.pc->set_remote_description(offer));
  auto answer = *pair.b.pc->create_answer();
  EXPECT_EQ(starting_with(answer.sdp, "a=rtpmap:"), std::vector<std::string>{"a=rtpmap:102 H264/90000"});
  EXPECT_EQ(starting_with(answer.sdp, "a=recvonly").size(), 1u);
  EXPECT_EQ(starting_with(answer.sdp, "a=ssrc:").size(), 0u);
  EXPECT_EQ(starting_with(answer.sdp, "a=rtcp-fb:102 nack").size(), 2u);  // "nack pli" and the bare "nack"
  EXPECT_EQ(starting_with(answer.sdp, "a=group:"), std::vector<std::string>{"a=group:BUNDLE 0 1"});
  EXPECT_EQ(starting_with(answer.sdp, "m=application").size(), 1u);
}

// How the viewer answers what an offer carries.
TEST(VideoSdp, AnswerFollowsTheOffer) {
  struct Case {
    const char* name;
    bool viewer_receives;
    std::function<void(std::string&)> alter;
    std::string expect_media_line;
    std::string expect_rtpmap;  // empty: none
  };
  auto replace_all = [](std::string& s, const std::string& from, const std::string& to) {
    for (std::size_t p = 0; (p = s.find(from, p)) != std::string::npos; p += to.size()) s.replace(p, from.size(), to);
  };
  const std::vector<Case> cases = {
      {"payload type of the offer is kept", true,
       [&](std::string& s) { replace_all(s, ":102 ", ":96 "), replace_all(s, "SAVPF 102", "SAVPF 96"); },
       "m=video 9 UDP/TLS/RTP/SAVPF 96", "a=rtpmap:96 H264/90000"},
      {"packetization-mode 0 only is refused", true,
       [&](std::string& s) { replace_all(s, "packetization-mode=1", "packetization-mode=0"); },
       "m=video 0 UDP/TLS/RTP/SAVPF 102", ""},
      {"without a receive transceiver video is refused", false, {}, "m=video 0 UDP/TLS/RTP/SAVPF 102", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PeerPair pair(PeerPair::loopback(), PeerPair::loopback());
    make_host(pair.a.pc);
    ASSERT_TRUE(pair.b.pc->register_video_codec(h264_codec()));
    if (c.viewer_receives) {
      ASSERT_TRUE(pair.b.pc->add_receive_transceiver());
    }
    auto offer = *pair.a.pc->create_offer();
    if (c.alter) c.alter(offer.sdp);
    ASSERT_TRUE(pair.b.pc->set_remote_description(offer));
    auto answer = *pair.b.pc->create_answer();
    EXPECT_EQ(starting_with(answer.sdp, "m=video"), std::vector<std::string>{c.expect_media_line});
    EXPECT_EQ(starting_with(answer.sdp, "a=rtpmap:"),
              c.expect_rtpmap.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.expect_rtpmap});
    EXPECT_EQ(starting_with(answer.sdp, "m=application").size(), 1u);  // the data channels stay
  }
}

TEST(VideoSdp, MediaSetUpIsCheckedAndClosedBeforeTheOffer) {
  auto pc = *rtc::PeerConnection::create(PeerPair::loopback());
  EXPECT_FALSE(pc->add_track({"s", "t", "l"})) << "no codec yet";
  EXPECT_FALSE(pc->add_receive_transceiver()) << "no codec yet";
  EXPECT_FALSE(pc->register_default_interceptors()) << "no codec yet";
  auto vp8 = h264_codec();
  vp8.mime_type = "video/VP8";
  EXPECT_FALSE(pc->register_video_codec(vp8));
  ASSERT_TRUE(pc->register_video_codec(h264_codec()));
  EXPECT_FALSE(pc->register_video_codec(h264_codec())) << "one codec only";
  EXPECT_FALSE(pc->add_track({"s", "t t", "l"})) << "an id with a blank breaks the msid line";
  ASSERT_TRUE(pc->add_track({"s", "t", "l"}));
  EXPECT_FALSE(pc->add_track({"s2", "t2", "l2"})) << "one local track";
  ASSERT_TRUE(pc->add_receive_transceiver());
  EXPECT_FALSE(pc->write_rtcp({rtcp::Pli{0, 1}})) << "not keyed";
  auto offer = *pc->create_offer();
  EXPECT_EQ(starting_with(offer.sdp, "a=sendrecv").size(), 1u);
  ASSERT_TRUE(pc->set_local_description(offer));
  EXPECT_FALSE(pc->add_interceptor(std::make_unique<ForwardingInterceptor>())) << "too late";
  EXPECT_FALSE(pc->add_track({"s3", "t3", "l3"})) << "too late";
  pc->close();
}

// The viewer's side of a call: puts packets back in order (retransmissions arrive late) and
// assembles access units; warm-up units are left out.
class Receiver {
 public:
  static Bytes warm_up() { return {0, 0, 0, 1, 0x09, 0xf0}; }  // an access unit delimiter

  void attach(const std::shared_ptr<rtc::RemoteTrack>& track) {
    ablage_.merken([&] {
      track_ = track;
      track->on_packet([this](const rtc::RtpPacketInfo& p) { push(p); });
      track->on_end([this] { ablage_.merken([&] { ended_ = true; }); });
    });
  }

  std::vector<rtc::h264::AccessUnit> units() {
    return ablage_.lesen([&] { return units_; });
  }
  std::uint64_t packets() {
    return ablage_.lesen([&] { return packets_; });
  }

  template <class P>
  bool wait(P pred, std::chrono::seconds limit) {
    return ablage_.warten([&] { return pred(*this); }, limit);
  }

  std::shared_ptr<rtc::RemoteTrack> track_;
  std::vector<rtc::h264::AccessUnit> units_;
  std::uint64_t packets_ = 0;
  std::uint64_t duplicates_ = 0;
  bool ended_ = false;

 private:
  void push(const rtc::RtpPacketInfo& p) {
    ablage_.merken([&] {
      ++packets_;
      const auto key = unwrap_.unwrap(p.sequence_number);
      if (!next_) next_ = key;
      if (key < *next_ || held_.contains(key)) {
        ++duplicates_;
        return;
      }
      held_.emplace(key, p);
      while (!held_.empty() && held_.begin()->first == *next_) {
        const auto& q = held_.begin()->second;
        for (auto& au : depacketizer_.push(q.sequence_number, q.timestamp, q.marker, q.payload))
          if (au.data != warm_up()) units_.push_back(std::move(au));
        held_.erase(held_.begin());
        ++*next_;
      }
    });
  }

  testsupport::Ablage ablage_;
  rtc::rtp::SeqUnwrapper unwrap_;
  std::optional<std::int64_t> next_;
  std::map<std::int64_t, rtc::RtpPacketInfo> held_;
  rtc::h264::Depacketizer depacketizer_;
};

// What reached the host's RTCP stream.
class RtcpLog {
 public:
  void attach(rtc::LocalTrack& track) {
    track.on_rtcp([this](const rtc::RtcpMessage& m) {
      std::lock_guard lock(mutex_);
      messages_.push_back(m);
    });
  }
  template <class T>
  std::vector<T> all() {
    std::lock_guard lock(mutex_);
    std::vector<T> out;
    for (const auto& m : messages_)
      for (const auto& p : m.packets)
        if (auto* t = std::get_if<T>(&p)) out.push_back(*t);
    return out;
  }
  std::vector<rtcp::ReportBlock> blocks_for(std::uint32_t ssrc) {
    std::vector<rtcp::ReportBlock> out;
    for (const auto& rr : all<rtcp::ReceiverReport>())
      for (const auto& b : rr.reports)
        if (b.ssrc == ssrc) out.push_back(b);
    return out;
  }

 private:
  std::mutex mutex_;
  std::vector<rtc::RtcpMessage> messages_;
};

struct Call {
  Call(std::shared_ptr<rtc::PeerConnection> host_pc, std::shared_ptr<rtc::PeerConnection> viewer_pc)
      : pair(std::move(host_pc), std::move(viewer_pc)) {
    host = make_host(pair.a.pc);
    make_viewer(*pair.b.pc);
    pair.b.pc->on_track([this](std::shared_ptr<rtc::RemoteTrack> t) { receiver.attach(t); });
    rtcp_log.attach(*host.track);
  }
  // The connections' callbacks reach the receiver and the RTCP log: close them before those go.
  ~Call() {
    pair.a.pc->close();
    pair.b.pc->close();
  }

  // Writes warm-up units until the viewer hears the track (so no first packet goes missing
  // unnoticed), then count real access units, pacing them, then warm-up units again until the
  // viewer has them all: a lost last packet shows as a gap only once later ones arrive. Returns
  // what was counted.
  std::vector<Bytes> send(int count, std::chrono::milliseconds pace) {
    std::vector<Bytes> sent;
    const auto warm = Receiver::warm_up();
    const auto frame = rtc::h264::Duration::from(std::chrono::nanoseconds(33'333'000));
    for (int i = 0; i < 500 && !receiver.wait([](Receiver& r) { return r.packets_ > 0; }, 0s); ++i) {
      EXPECT_TRUE(host.track->write_sample(warm, frame));
      std::this_thread::sleep_for(20ms);
    }
    rtc::test::H264Source source(640, 360);
    EXPECT_TRUE(source.ok());
    for (int i = 0; i < count; ++i) {
      auto au = source.next();
      if (au.empty()) continue;
      auto written = host.track->write_sample(au, frame);
      EXPECT_TRUE(written) << written.error().message;
      sent.push_back(std::move(au));
      std::this_thread::sleep_for(pace);
    }
    const auto all_there = [n = sent.size()](Receiver& r) { return r.units_.size() >= n; };
    for (int i = 0; i < 100 && !receiver.wait(all_there, 0s); ++i) {
      EXPECT_TRUE(host.track->write_sample(warm, frame));
      std::this_thread::sleep_for(20ms);
    }
    return sent;
  }

  PeerPair pair;
  Host host;
  Receiver receiver;
  RtcpLog rtcp_log;
};

template <class T>
const T* stats_entry(const rtc::StatsReport& report) {
  for (const auto& [id, entry] : report.entries)
    if (auto* t = std::get_if<T>(&entry)) return t;
  return nullptr;
}

void expect_identical(const std::vector<Bytes>& sent, Receiver& receiver) {
  ASSERT_TRUE(receiver.wait([&](Receiver& r) { return r.units_.size() >= sent.size(); }, 60s))
      << "only " << receiver.units_.size() << " of " << sent.size() << " access units";
  const auto units = receiver.units();
  ASSERT_EQ(units.size(), sent.size());
  for (std::size_t i = 0; i < sent.size(); ++i) {
    EXPECT_TRUE(units[i].complete) << i;
    ASSERT_EQ(units[i].data, sent[i]) << "access unit " << i;
  }
}

TEST(VideoCall, AccessUnitsArriveIdenticalAndFeedbackReachesTheHostOnce) {
  Call call(*rtc::PeerConnection::create(PeerPair::loopback()), *rtc::PeerConnection::create(PeerPair::loopback()));
  call.pair.negotiate();
  ASSERT_TRUE(call.pair.both_connected());
  EXPECT_NE(call.host.track->payload_type(), 0);
  EXPECT_EQ(call.host.track->payload_type(), 102);

  auto sent = call.send(600, 2ms);
  // A 1080p key frame of 200 KB leaves as one burst of about 170 packets; none may be dropped on
  // the way (no NACK is needed on loopback, and a lost tail could not even be noticed).
  Bytes key_frame{0, 0, 0, 1, 0x65};
  key_frame.resize(200'000, 0x5a);
  ASSERT_TRUE(call.host.track->write_sample(key_frame, rtc::h264::Duration::from(33ms)));
  sent.push_back(key_frame);
  expect_identical(sent, call.receiver);
  const auto ssrc = call.host.track->ssrc();
  EXPECT_EQ(call.receiver.track_->ssrc(), ssrc);
  EXPECT_EQ(call.receiver.track_->stream_id(), "telvarin-stream");

  // The viewer asks for a picture twice, as a player does: PLI and FIR, sender SSRC 0.
  ASSERT_TRUE(call.pair.b.pc->write_rtcp({rtcp::Pli{0, ssrc}}));
  ASSERT_TRUE(call.pair.b.pc->write_rtcp({rtcp::Fir{0, {{ssrc, 1}}}}));
  testsupport::warte_bis(
      [&] { return !call.rtcp_log.all<rtcp::Pli>().empty() && !call.rtcp_log.all<rtcp::Fir>().empty(); }, 3s);
  std::this_thread::sleep_for(1200ms);  // room for a duplicate, and for receiver reports
  EXPECT_EQ(call.rtcp_log.all<rtcp::Pli>().size(), 1u);
  EXPECT_EQ(call.rtcp_log.all<rtcp::Fir>().size(), 1u);
  const auto blocks = call.rtcp_log.blocks_for(ssrc);
  ASSERT_FALSE(blocks.empty()) << "no receiver report for the video stream";
  for (const auto& b : blocks) EXPECT_EQ(b.fraction_lost, 0) << "nothing is lost on loopback";

  const auto host_stats = call.pair.a.pc->stats();
  const auto* out = stats_entry<rtc::OutboundRtpStreamStats>(host_stats);
  ASSERT_TRUE(out);
  EXPECT_EQ(out->ssrc, ssrc);
  EXPECT_GE(out->packets_sent, call.receiver.packets());
  EXPECT_EQ(out->pli_count, 1u);
  EXPECT_EQ(out->fir_count, 1u);
  const auto viewer_stats = call.pair.b.pc->stats();
  const auto* in = stats_entry<rtc::InboundRtpStreamStats>(viewer_stats);
  ASSERT_TRUE(in);
  EXPECT_EQ(in->ssrc, ssrc);
  EXPECT_EQ(in->packets_lost, 0);
  EXPECT_EQ(in->nack_count, 0u);
  EXPECT_EQ(in->pli_count, 1u);

  // Closing the host ends its RTCP stream at once and the viewer's track when the close_notify
  // arrives.
  std::atomic<int> host_ends{0};
  call.host.track->on_end([&] { ++host_ends; });
  call.pair.a.pc->close();
  EXPECT_EQ(host_ends, 1);
  EXPECT_FALSE(call.host.track->write_sample(key_frame, rtc::h264::Duration::from(33ms)));
  EXPECT_TRUE(call.receiver.wait([](Receiver& r) { return r.ended_; }, 10s));
  EXPECT_TRUE(call.receiver.track_->ended());
}

// A peer that names no SSRC in its description: the track is reported with its first packet,
// and that packet reaches the handler attached in on_track.
TEST(VideoCall, TrackWithoutSsrcLinesIsReportedWithItsFirstPacket) {
  Call call(*rtc::PeerConnection::create(PeerPair::loopback()), *rtc::PeerConnection::create(PeerPair::loopback()));
  call.pair.negotiate([](rtc::SessionDescription& offer) {
    std::string kept;
    for (const auto& l : lines(offer.sdp))
      if (!l.starts_with("a=ssrc:") && !l.empty()) kept += l + "\r\n";
    offer.sdp = kept;
  });
  ASSERT_TRUE(call.pair.both_connected());
  const auto sent = call.send(30, 2ms);
  expect_identical(sent, call.receiver);
  EXPECT_EQ(call.receiver.track_->ssrc(), call.host.track->ssrc());
  EXPECT_EQ(call.receiver.track_->track_id(), "telvarin-video");
}

TEST(VideoCall, LossOfFivePercentIsRepairedByNack) {
#if defined(TELVARIN_SANITIZED)
  // NACK repair races real time; a sanitizer build is too slow for its bounded retries. The repair
  // logic itself runs under the sanitizers in the simulated lossy media path test.
  GTEST_SKIP() << "real-time loss repair is measured in the normal build only";
#endif
  if (geteuid() != 0) GTEST_SKIP() << "network namespaces need root";
  rtc::test::LossyLink link(0.05);
  if (!link.ok()) GTEST_SKIP() << "cannot make network namespaces with a lossy veth pair here (ip, iptables)";
  rtc::Configuration a, b;
  a.bind_address = "10.213.0.1:0";
  b.bind_address = "10.213.0.2:0";
  auto host_pc = rtc::test::connection_in(link.a(), a);
  auto viewer_pc = rtc::test::connection_in(link.b(), b);
  ASSERT_TRUE(host_pc && viewer_pc);
  Call call(host_pc, viewer_pc);
  call.pair.negotiate();
  ASSERT_TRUE(call.pair.wait(
      [](const rtc::test::Peer& x, const rtc::test::Peer& y) {
        return x.last_state() == rtc::PeerConnectionState::connected &&
               y.last_state() == rtc::PeerConnectionState::connected;
      },
      20s));

  const auto sent = call.send(600, 8ms);
  expect_identical(sent, call.receiver);

  const auto viewer_stats = call.pair.b.pc->stats();
  // Over UDP, where loss reaches RTP (an ICE-TCP pair would repair it below).
  const auto selected = rtc::test::selected_pair(viewer_stats);
  ASSERT_TRUE(selected.local);
  EXPECT_EQ(selected.local->protocol, "udp");
  const auto* in_entry = stats_entry<rtc::InboundRtpStreamStats>(viewer_stats);
  ASSERT_TRUE(in_entry);
  EXPECT_GT(in_entry->nack_count, 0u) << "5 % loss without a single NACK";
  const auto host_stats = call.pair.a.pc->stats();
  const auto* out_entry = stats_entry<rtc::OutboundRtpStreamStats>(host_stats);
  ASSERT_TRUE(out_entry);
  EXPECT_GT(out_entry->nack_count, 0u);
  // Receiver reports name the stream; what they call lost is a plausible share (repeats that
  // arrive in the same interval bring it down, never below 0).
  const auto blocks = call.rtcp_log.blocks_for(call.host.track->ssrc());
  ASSERT_GE(blocks.size(), 2u);
  unsigned most = 0;
  for (const auto& block : blocks) most = std::max<unsigned>(most, block.fraction_lost);
  EXPECT_LE(most, 64u) << "more than a quarter lost in one report interval";
}

}  // namespace
