/*
 * Turns a remote track's RTP packets into H.264 access units for the decode thread and asks for
 * keyframes when the picture cannot go on. Packets pass through the reorder buffer, which releases
 * either gaps, which may cause a request, or packets for the depacketiser; complete units then go
 * to the queue. Beside the reader a coroutine repeats its request until a shared atomic mark says
 * that the first unit is there. The reader does not lock itself: the track callbacks serialise its
 * calls.
 */
#include "media_probe/viewer/spurleser.hpp"

#include "quandel/protokoll.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include <mutex>

namespace quandel::media_probe {

namespace asio = boost::asio;
using namespace std::chrono_literals;

namespace {
constexpr auto kVerlustPliAbstand = 100ms;

std::uint64_t ms_seit(Zeitpunkt start, Zeitpunkt jetzt) {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(jetzt - start).count());
}
}  // namespace

Ergebnis<> send_pli(rtc::PeerConnection& pc, std::uint32_t media_ssrc) {
  if (auto r = pc.write_rtcp({rtc::rtcp::Pli{0, media_ssrc}}); !r) return Fehler{r.error().message, {}};
  return {};
}

// The unit is counted with or without a sender. Its content is unspecified after the move, so the
// caller gets a fresh empty one back.
void flush_au(Zugriffseinheit& au, const AuSchlange::Sender* sender, GeteilteRxStats* rx) {
  if (rx) {
    std::lock_guard lock(rx->sperre);
    ++rx->werte.assembled;
  }
  if (sender) sender->senden(std::move(au));  // a gone receiver drops it
  au = Zugriffseinheit{};
}

// Dating the last loss request one interval before the start lets a gap in the very first packets
// ask at once.
SpurLeser::SpurLeser(SpurUmgebung u, Zeitpunkt start)
    : u_(std::move(u)), start_(start), letzte_verlust_pli_(start - kVerlustPliAbstand) {}

void SpurLeser::paket(const rtc::RtpPacketInfo& p, Zeitpunkt jetzt) {
  if (p.payload.empty()) return;
  reorder_.einreihen(p.sequence_number, p);
  behandeln(reorder_.abrufen(jetzt, false), jetzt);
  zaehler_kopieren();
}

void SpurLeser::ende(Zeitpunkt jetzt) {
  behandeln(reorder_.abrufen(jetzt, true), jetzt);
  zaehler_kopieren();
  protokoll::log().info(
      "[{}] NACK/Umordnung: nachgeliefert={} verworfen={} unvollstaendige_aus={} "
      "verlustgetriebene_plis={}",
      u_.id, reorder_.nachgeliefert, reorder_.verworfen, unvollstaendige_aus_, verlust_plis_);
  protokoll::log().info("[{}] Remote-Track beendet", u_.id);
  // The unit under assembly is never handed on; the decode thread ends once every sender is gone.
  depack_ = rtc::h264::Depacketizer{};
  reorder_.puffer.clear();
  u_.au.reset();
}

void SpurLeser::behandeln(std::vector<ReorderOut<rtc::RtpPacketInfo>> freigegeben, Zeitpunkt jetzt) {
  for (auto& aus : freigegeben) {
    if (auto* l = std::get_if<ReorderOut<rtc::RtpPacketInfo>::Luecke>(&aus.wert)) {
      luecke(l->n, jetzt);
    } else {
      zusammensetzen(std::get<ReorderOut<rtc::RtpPacketInfo>::Paket>(aus.wert).paket, jetzt);
    }
  }
}

void SpurLeser::luecke(std::uint64_t n, Zeitpunkt jetzt) {
  // The depacketiser sees the jump in sequence numbers itself: it drops the half-reassembled NAL
  // unit and marks both the open unit and the next one incomplete.
  if (jetzt - letzte_verlust_pli_ < kVerlustPliAbstand || !u_.pli) return;
  // Interval and count advance only with a request that went out, so after a failed one the next
  // gap may ask at once. With gaps at 0, 60 and 130 ms, all sendable, the first and third ask; the
  // second falls within the 100 ms.
  if (u_.pli() != PliVersuch::gesendet) return;
  letzte_verlust_pli_ = jetzt;
  ++verlust_plis_;
  protokoll::log().info("[{}] RTP-Lücke endgültig ({} Paket(e), NACK hat nicht nachgeliefert) -> PLI #{}", u_.id, n,
                        verlust_plis_);
}

void SpurLeser::zusammensetzen(const rtc::RtpPacketInfo& p, Zeitpunkt jetzt) {
  // push() returns just the finished units, so an unusable payload is noticed by comparing the
  // counter before and after.
  const auto kaputt_vorher = depack_.malformed_packets();
  auto fertig = depack_.push(p.sequence_number, p.timestamp, p.marker, p.payload);
  if (depack_.malformed_packets() != kaputt_vorher)
    protokoll::log().warn(
        "[{}] depacketize: {}", u_.id,
        fmt::format("unbrauchbare H.264-Nutzlast (seq={}, {} Byte)", p.sequence_number, p.payload.size()));
  for (auto& au : fertig) {
    // An incomplete unit is counted but never reaches the decoder or the assembled count.
    if (!au.complete) {
      ++unvollstaendige_aus_;
      continue;
    }
    if (au.data.empty()) continue;
    flush_au(au.data, u_.au ? &*u_.au : nullptr, u_.rx.get());
    ++fertige_aus_;
    // This request is not counted in verlust_plis_ and does not move the 100 ms interval of the
    // loss requests.
    if (u_.au && u_.au->keyframe_gewuenscht() && u_.pli && u_.pli() == PliVersuch::gesendet)
      protokoll::log().info("[{}] Decoder im Rückstand: {} AU(s) übersprungen -> PLI", u_.id, u_.au->uebersprungen());
  }
  // To the watchdog 0 means no unit yet, so a first unit after 0.4 ms, truncated to 0, is stored
  // as 1. Later units leave the mark alone.
  if (fertige_aus_ > 0 && u_.erste_au_ms->load() == 0)
    u_.erste_au_ms->store(std::max<std::uint64_t>(1, ms_seit(start_, jetzt)));
}

void SpurLeser::zaehler_kopieren() {
  if (!u_.rx) return;
  std::lock_guard lock(u_.rx->sperre);
  // Running totals are assigned, not added, so copying them after every packet counts nothing
  // twice.
  u_.rx->werte.unvollstaendige_aus = unvollstaendige_aus_;
  u_.rx->werte.nachgeliefert = reorder_.nachgeliefert;
  u_.rx->werte.verworfen = reorder_.verworfen;
  u_.rx->werte.verlust_plis = verlust_plis_;
}

StartWaechter::Schritt StartWaechter::pruefen(Zeitpunkt jetzt, std::uint64_t erste_au_ms) const {
  // Tested before the mark, so one request goes out even if a unit is already there: first unit at
  // 50 ms, request at about 200 ms, end at the next tick. It also keeps letzte_ from being read
  // before gesendet() has set it.
  if (n_plis_ == 0) return jetzt - start_ >= 200ms ? Schritt::senden : Schritt::warten;
  if (erste_au_ms != 0) return Schritt::fertig;
  return jetzt - letzte_ >= 3s ? Schritt::senden : Schritt::warten;
}

asio::awaitable<void> startwaechter(std::string id, ereignis::EreignissePtr senke, Zeitpunkt start, PliSenden pli,
                                    std::shared_ptr<std::atomic<std::uint64_t>> erste_au_ms) {
  StartWaechter w(start);
  asio::steady_timer takt(co_await asio::this_coro::executor);
  for (;;) {
    takt.expires_after(100ms);
    // as_tuple returns a timer error as a value instead of throwing it out of the coroutine.
    co_await takt.async_wait(asio::as_tuple(asio::use_awaitable));
    const auto jetzt = std::chrono::steady_clock::now();
    const auto marke = erste_au_ms->load();
    switch (w.pruefen(jetzt, marke)) {
      case StartWaechter::Schritt::warten: break;
      case StartWaechter::Schritt::fertig: {
        const auto text =
            fmt::format("PLI-STARTWAECHTER beendet nach n_plis={} erste_au_nach_ms={}", w.n_plis(), marke);
        protokoll::log().info("[{}] {}", id, text);
        protokoll::zeile(*senke, text);
        co_return;
      }
      case StartWaechter::Schritt::senden:
        switch (pli()) {
          case PliVersuch::gesendet: w.gesendet(jetzt); break;
          case PliVersuch::noch_nicht: break;
          case PliVersuch::vorbei: co_return;
        }
        break;
    }
  }
}

void spur_empfangen(const EmpfangsKontext& k, std::shared_ptr<rtc::RemoteTrack> spur) {
  protokoll::log().info("[{}] Remote-Video-Track empfangen", k.id);
  const auto start = std::chrono::steady_clock::now();
  PliSenden pli = [pc = k.pc, ssrc = spur->ssrc()] {
    auto p = pc.lock();
    if (!p) return PliVersuch::vorbei;
    if (send_pli(*p, ssrc)) return PliVersuch::gesendet;
    return p->connection_state() == rtc::PeerConnectionState::closed ? PliVersuch::vorbei : PliVersuch::noch_nicht;
  };
  SpurUmgebung u{k.id, k.senke, k.au, k.rx, std::make_shared<std::atomic<std::uint64_t>>(0), pli};
  // Has to come before u is moved into the reader: both must hold the same mark.
  asio::co_spawn(k.ex, startwaechter(k.id, k.senke, start, pli, u.erste_au_ms), asio::detached);

  struct Zustand {
    explicit Zustand(SpurLeser l) : leser(std::move(l)) {}
    std::mutex sperre;
    SpurLeser leser;
  };
  auto z = std::make_shared<Zustand>(SpurLeser(std::move(u), start));
  spur->on_packet([z](const rtc::RtpPacketInfo& p) {
    std::lock_guard lock(z->sperre);
    z->leser.paket(p, std::chrono::steady_clock::now());
  });
  spur->on_end([z, ende = k.spur_ende] {
    {
      std::lock_guard lock(z->sperre);
      z->leser.ende(std::chrono::steady_clock::now());
    }
    // Called with the lock released and the reader's queue sender already gone.
    if (ende) ende();
  });
}

}  // namespace quandel::media_probe
