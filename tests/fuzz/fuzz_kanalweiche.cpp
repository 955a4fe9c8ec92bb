// The data-channel router reads whatever the peer sends on the SCTP association: DCEP opens and
// acks, channel messages of any PPID, on any stream (also ours), and stream resets. Two complete
// stacks joined in memory; the peer's side sends raw on its SCTP transport, past its own router,
// as the input says, while our side opens and closes channels of its own. Nothing may crash or
// leak, and no channel the peer opened may be open without its open having come.
#include "rtc/stack_pair.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// Reads the input front to back; past its end only zeros.
struct Leser {
  const std::uint8_t* daten;
  std::size_t rest;
  std::uint8_t byte() {
    if (rest == 0) return 0;
    --rest;
    return *daten++;
  }
  std::vector<std::uint8_t> bytes(std::size_t n) {
    n = std::min(n, rest);
    std::vector<std::uint8_t> b(daten, daten + n);
    daten += n;
    rest -= n;
    return b;
  }
};

// The PPIDs of WebRTC data channels, and one nobody uses.
constexpr std::uint32_t ppids[] = {50, 51, 52, 53, 54, 56, 57, 4711};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* daten, std::size_t laenge) {
  // A pair per input, so that an input's finding does not depend on the ones before; the key pairs
  // are made once (the handshakes still run each time).
  static const auto zertifikat_a = rtc::Certificate::generate().value();
  static const auto zertifikat_b = rtc::Certificate::generate().value();
  rtc::test::StackPair paar(zertifikat_a, zertifikat_b);
  std::vector<std::shared_ptr<rtc::DataChannel>> eigene;
  eigene.push_back(paar.a.router->create("datei").value());
  paar.start();
  const auto bis = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (eigene.front()->ready_state() != rtc::DataChannel::ReadyState::Open && std::chrono::steady_clock::now() < bis)
    paar.io.run_for(std::chrono::milliseconds(1));
  if (eigene.front()->ready_state() != rtc::DataChannel::ReadyState::Open) std::abort();
  const auto offen_vorher = paar.a.remote_channels.size();

  Leser l{daten, laenge};
  std::size_t oeffnungen = 0;
  while (l.rest > 0) {
    const auto art = l.byte() % 4;
    const auto strom = static_cast<std::uint16_t>(l.byte() % 8);
    if (art == 0) {
      const auto ppid = ppids[l.byte() % std::size(ppids)];
      auto nutzlast = l.bytes(l.byte());
      oeffnungen += ppid == 50 && !nutzlast.empty() && nutzlast[0] == 0x03;
      (void)paar.b.sctp->send(strom, ppid, std::move(nutzlast));
    } else if (art == 1) {
      paar.b.sctp->reset_stream(strom);
    } else if (art == 2) {
      if (auto k = paar.a.router->create(std::string(1, static_cast<char>('a' + strom)))) eigene.push_back(*k);
    } else if (!eigene.empty()) {
      eigene[strom % eigene.size()]->close();
    }
    paar.io.poll();  // each step's packets through both stacks; waiting for timers only at the end
  }
  paar.io.run_for(std::chrono::milliseconds(5));
  if (paar.a.remote_channels.size() > offen_vorher + oeffnungen) std::abort();
  paar.a.router->close();
  paar.io.run_for(std::chrono::milliseconds(1));
  return 0;
}
