/*
 * Turns the RTCP packets that reach the host's track into counter updates and keyframe requests.
 * The track's callback puts each batch into a mailbox, and a detached coroutine takes it out,
 * counts it and checks whether receiver reports have resumed after a pause. Both paths to a
 * keyframe, a viewer's request and a resumed report stream, end in the same keyframe member of the
 * shared counters.
 */
#include "media_probe/host/rtcp_rueckmeldung.hpp"

#include "quandel/postfach.hpp"
#include "quandel/protokoll.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <algorithm>
#include <bit>
#include <type_traits>
#include <variant>

namespace quandel::media_probe {

namespace asio = boost::asio;
namespace rtcp = rtc::rtcp;

namespace {

void keyframe_anfordern(const std::string& id, HostZaehler& z) {
  z.keyframe.anfordern();
  const auto n = z.pli_empfangen.fetch_add(1) + 1;
  protokoll::log().info("[{}] PLI/FIR empfangen (#{}) -> erzwinge Keyframe", id, n);
}

using Stapel = std::vector<rtcp::Packet>;

asio::awaitable<void> lesen(std::string id, std::shared_ptr<Postfach<Stapel>> eingang,
                            std::shared_ptr<HostZaehler> zaehler) {
  RueckkehrWaechter rueckkehr;
  for (;;) {
    auto genommen = co_await eingang->nehmen();
    if (genommen.ende) co_return;
    // Woken without a batch and without the end mark: wait again.
    if (!genommen.wert) continue;
    rueckmeldung_zaehlen(id, *genommen.wert, *zaehler);
    const bool bericht = std::any_of(genommen.wert->begin(), genommen.wert->end(), [](const rtcp::Packet& p) {
      return std::holds_alternative<rtcp::ReceiverReport>(p);
    });
    // Asked once per batch however many reports it holds, since a second call with the same time
    // would measure no silence.
    if (bericht && rueckkehr.bericht(std::chrono::steady_clock::now())) {
      zaehler->keyframe.anfordern();
      protokoll::log().info("[{}] Empfängerberichte nach einer Pause wieder da -> Keyframe", id);
    }
  }
}

}  // namespace

void rueckmeldung_zaehlen(const std::string& id, const std::vector<rtcp::Packet>& pakete, HostZaehler& z) {
  for (const auto& paket : pakete) {
    std::visit(
        [&](const auto& p) {
          using T = std::decay_t<decltype(p)>;
          if constexpr (std::is_same_v<T, rtcp::Pli> || std::is_same_v<T, rtcp::Fir>) {
            keyframe_anfordern(id, z);
          } else if constexpr (std::is_same_v<T, rtcp::Nack>) {
            const auto k = z.nack_pakete.fetch_add(1) + 1;
            std::uint64_t m = 0;
            // A NACK pair names one lost packet by its number and up to 16 that follow it by the
            // bits of its mask, so a mask with two bits set counts as three.
            for (const auto& paar : p.pairs) m += static_cast<std::uint64_t>(std::popcount(paar.lost_bitmask)) + 1;
            z.nack_seq.fetch_add(m);
            if (k <= 3) protokoll::log().info("[{}] NACK empfangen (#{}) für {} Sequenznummer(n)", id, k, m);
          } else if constexpr (std::is_same_v<T, rtcp::ReceiverReport>) {
            z.rr_empfangen.fetch_add(1);
            // The worst block decides. A report without blocks stores 0.
            std::uint8_t groesster = 0;
            for (const auto& block : p.reports) groesster = std::max(groesster, block.fraction_lost);
            z.rr_fraction_lost.store(groesster);
          }
        },
        paket);
  }
}

bool RueckkehrWaechter::bericht(std::chrono::steady_clock::time_point jetzt) {
  // The first report only sets the start and never counts as a return. With reports at 0 s, 1 s
  // and 3.5 s, the third ends a silence of exactly 2.5 s and gives true.
  const bool nach_stille = letzter_ && jetzt - *letzter_ >= kStille;
  letzter_ = jetzt;
  return nach_stille;
}

void rtcp_aufgabe_starten(asio::any_io_executor ex, std::string id, const std::shared_ptr<rtc::LocalTrack>& track,
                          std::shared_ptr<HostZaehler> zaehler) {
  auto eingang = std::make_shared<Postfach<Stapel>>();
  // The callbacks and the coroutine share ownership of the mailbox, so it lives as long as any of
  // them; closing it is what lets the coroutine finish.
  track->on_rtcp([eingang](const rtc::RtcpMessage& m) { eingang->legen(m.packets); });
  track->on_end([eingang] { eingang->schliessen(); });
  asio::co_spawn(ex, lesen(std::move(id), std::move(eingang), std::move(zaehler)), asio::detached);
}

}  // namespace quandel::media_probe
