// The viewer's track reader on arbitrary packet streams: sequence numbers, timestamps, markers,
// payloads and arrival times from the input. Every unit it queues must be Annex-B with a start
// code, its counters must add up, and the reorder buffer must stay within its bound.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "media_probe/viewer/spurleser.hpp"

using namespace quandel::media_probe;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto [sender, empfaenger] = AuSchlange::neu();
  auto rx = std::make_shared<GeteilteRxStats>();
  std::uint64_t plis = 0;
  const Zeitpunkt start{};
  SpurLeser leser(
      SpurUmgebung{"fuzz", quandel::ereignis::nur_stdout(), sender, rx, std::make_shared<std::atomic<std::uint64_t>>(0),
                   [&] {
                     // every third request cannot go out, as before DTLS stands
                     return ++plis % 3 != 0 ? PliVersuch::gesendet : PliVersuch::noch_nicht;
                   }},
      start);
  Zeitpunkt jetzt = start;
  // Each packet: 2 bytes sequence, 1 byte timestamp step, 1 byte flags (marker, time step), 1 byte
  // payload length, then the payload.
  std::size_t pos = 0;
  std::uint32_t ts = 0;
  while (size - pos >= 5) {
    const std::uint16_t seq = static_cast<std::uint16_t>(data[pos] << 8 | data[pos + 1]);
    ts += data[pos + 2] * 900u;
    const bool marker = data[pos + 3] & 1;
    jetzt += std::chrono::milliseconds((data[pos + 3] >> 1) * 4);
    const std::size_t laenge = std::min<std::size_t>(data[pos + 4], size - pos - 5);
    pos += 5;
    rtc::RtpPacketInfo p{seq, ts, marker, 102, {data + pos, data + pos + laenge}};
    pos += laenge;
    leser.paket(p, jetzt);
    if (leser.reorder().puffer.size() > leser.reorder().kapazitaet) std::abort();
  }
  leser.ende(jetzt);
  sender = AuSchlange::neu().first;
  std::uint64_t einheiten = 0;
  while (auto au = empfaenger.nehmen()) {
    ++einheiten;
    if (au->size() < 5 || (*au)[0] != 0 || (*au)[1] != 0 || (*au)[2] != 0 || (*au)[3] != 1) std::abort();
  }
  std::lock_guard lock(rx->sperre);
  if (einheiten != leser.fertige_aus() || rx->werte.assembled != einheiten) std::abort();
  if (rx->werte.verlust_plis != leser.verlust_plis() || leser.verlust_plis() > plis) std::abort();
  return 0;
}
