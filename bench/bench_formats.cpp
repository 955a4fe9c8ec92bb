// Writing and reading the messages that flow most: a Signal carrying an offer with a ~2 KB SDP
// (as the signalling tasks handle it) and InputMsg events and acknowledgements (at mouse rate).

#include "quandel/input/input_msg.hpp"
#include "quandel/signalisierung/signal.hpp"

#include <benchmark/benchmark.h>

namespace {

namespace sig = quandel::signal;
namespace input = quandel::input;

// Times turning signalling and input messages into text and back, with no network involved. The
// three signal benchmarks share one offer from angebot(), while the input benchmarks pick a move
// or an acknowledgement by their argument. Each reading benchmark first makes its text with the
// matching schreiben, so a change to the writer also changes what the readers parse. Signal runs
// report bytes per second; input runs show the message text as their label.
std::string beispiel_sdp() {
  std::string sdp =
      "v=0\r\no=- 4611731400430051336 2 IN IP4 127.0.0.1\r\ns=-\r\nt=0 0\r\n"
      "a=group:BUNDLE 0 1\r\na=extmap-allow-mixed\r\na=msid-semantic: WMS\r\n"
      "m=video 9 UDP/TLS/RTP/SAVPF 96 97 102 103\r\nc=IN IP4 0.0.0.0\r\na=rtcp:9 IN IP4 0.0.0.0\r\n"
      "a=ice-ufrag:Zx9q\r\na=ice-pwd:4TzXbq0kVYpL3w7m2ZP+Q1aR\r\na=ice-options:trickle\r\n"
      "a=fingerprint:sha-256 5A:1F:00:3C:9B:77:AE:10:42:8D:E1:64:0F:2B:93:CC:71:5E:A8:36:D4:09:BF:62:"
      "1A:E7:58:C3:2D:90:4B:F6\r\na=setup:actpass\r\na=mid:0\r\na=sendonly\r\na=rtcp-mux\r\na=rtcp-rsize\r\n"
      "a=rtpmap:96 H264/90000\r\na=rtcp-fb:96 goog-remb\r\na=rtcp-fb:96 transport-cc\r\na=rtcp-fb:96 ccm fir\r\n"
      "a=rtcp-fb:96 nack\r\na=rtcp-fb:96 nack pli\r\n"
      "a=fmtp:96 level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f\r\n"
      "a=rtpmap:97 rtx/90000\r\na=fmtp:97 apt=96\r\na=ssrc-group:FID 1734520984 3471129017\r\n"
      "a=ssrc:1734520984 cname:Qm2zT7n0hXJ8cF1d\r\na=ssrc:3471129017 cname:Qm2zT7n0hXJ8cF1d\r\n"
      "m=application 9 UDP/DTLS/SCTP webrtc-datachannel\r\nc=IN IP4 0.0.0.0\r\na=ice-ufrag:Zx9q\r\n"
      "a=ice-pwd:4TzXbq0kVYpL3w7m2ZP+Q1aR\r\na=ice-options:trickle\r\na=setup:actpass\r\na=mid:1\r\n"
      "a=sctp-port:5000\r\na=max-message-size:262144\r\n";
  for (int i = 0; sdp.size() < 2000; ++i) {
    sdp += "a=candidate:" + std::to_string(1000 + i) + " 1 udp 2122260223 192.168.1." + std::to_string(10 + i) + " 5" +
           std::to_string(1000 + i) + " typ host generation 0 network-id 1\r\n";
  }
  return sdp;
}

const sig::Signal& angebot() {
  // Built on the first call and then reused, so later calls inside a timed loop don't assemble the
  // SDP again.
  static const sig::Signal s{sig::Signal::Offer{
      "987654321", "123456789", sig::als_wert(sig::RTCSessionDescription{sig::RTCSdpType::Offer, beispiel_sdp()})}};
  return s;
}

void BM_SignalSchreiben(benchmark::State& state) {
  std::string out;
  for (auto _ : state) {
    out.clear();
    sig::schreiben(angebot(), out);
    benchmark::DoNotOptimize(out.data());
  }
  // out is emptied each round, so after the loop its size is that of one message, not of all
  // rounds together.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * out.size()));
}
BENCHMARK(BM_SignalSchreiben);

void BM_SignalLesen(benchmark::State& state) {
  const std::string text = sig::schreiben(angebot());
  for (auto _ : state) {
    auto s = sig::lesen(text);
    benchmark::DoNotOptimize(s);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_SignalLesen);

// What the reader task does with an offer: read the Signal, then convert its payload.
void BM_SignalLesenUndSdpUmwandeln(benchmark::State& state) {
  const std::string text = sig::schreiben(angebot());
  for (auto _ : state) {
    auto s = sig::lesen(text);
    // std::get throws unless the Signal holds an Offer; text was written from angebot(), which
    // does.
    auto d = sig::beschreibung_aus_wert(std::get<sig::Signal::Offer>(s->wert).payload);
    benchmark::DoNotOptimize(d);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_SignalLesenUndSdpUmwandeln);

// Both coordinates are exact in binary (7/16 and 365/512), so their decimal text stays short.
const input::InputMsg bewegung{input::InputMsg::Move{0.4375, 0.712890625, 1000042}};

input::InputMsg quittung() {
  input::Ack a{1000042, 640.0, 360.5, 0, 0, 1512, 982, {}, std::nullopt, ""};
  // One observed entry, so that writing and reading also go through the nested list.
  a.o.push_back(input::Observed{5, 0, 256, 0, 0, 640.0, 360.5, ""});
  return input::InputMsg{a};
}

void BM_InputSchreiben(benchmark::State& state) {
  const input::InputMsg m = state.range(0) == 0 ? bewegung : quittung();
  std::string out;
  for (auto _ : state) {
    out.clear();
    input::schreiben(m, out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetLabel(out);
}
BENCHMARK(BM_InputSchreiben)->Arg(0)->Arg(1);

void BM_InputLesen(benchmark::State& state) {
  // The text is made before the loop, so only the parsing is timed.
  const std::string text = input::schreiben(state.range(0) == 0 ? bewegung : quittung());
  for (auto _ : state) {
    auto m = input::lesen(text);
    benchmark::DoNotOptimize(m);
  }
  state.SetLabel(text);
}
BENCHMARK(BM_InputLesen)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
