/*
 * Chooses the start bit rate of the host's video and then adapts the target to the network once a
 * second. The question whether the connection runs over a relay decides the automatic start value,
 * and the start value in turn sets the band the controller may move in. In each step of the
 * running task the connection's statistics and the shared counters become differences against the
 * step before, these become a network finding, and the finding yields the next target. That target
 * goes into the shared soll_kbps, which the capture loop reads before each frame it encodes while
 * sending. The measuring and the control step both keep state between calls, so they count on
 * being called in order, once a second.
 */
#include "media_probe/host/bitrate_regler.hpp"

#include "media/bericht.hpp"
#include "media/cpu.hpp"
#include "media/zeitmessung.hpp"
#include "quandel/protokoll.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <variant>

namespace quandel::media_probe {

namespace asio = boost::asio;
using namespace std::chrono_literals;

// An override wins over the path and is raised to at least 1, since the capture loop ignores a
// target of 0.
Startwert startwert_fuer_weg(std::optional<std::uint32_t> override_kbps, bool relayed) {
  if (override_kbps) return {std::max<std::uint32_t>(*override_kbps, 1), "flag"};
  if (relayed) return {2500, "automatisch-relay"};
  return {8000, "automatisch-direkt"};
}

// The band is widened so that it contains the start rate: a start of 1000 gives 1000 to 8000, one
// of 20000 gives 2500 to 20000.
ReglerGrenzen ReglerGrenzen::zum_start(std::uint32_t start_kbps) {
  return {std::min<std::uint32_t>(start_kbps, 2500), std::max<std::uint32_t>(start_kbps, 8000)};
}

std::string_view lage_name(Lage lage) {
  switch (lage) {
    case Lage::normal: return "normal";
    case Lage::ueberlast: return "ueberlast";
    case Lage::unterlast: return "unterlast";
    case Lage::unbekannt: break;
  }
  return "unbekannt";
}

// One control step: cuts act at once, raises need patience. After a cut the next two calls hold
// the rate, and a raise then takes three calm steps, so it comes at the earliest in the fifth step
// after the cut.
std::uint32_t naechste_bitrate(std::uint32_t kbps, ReglerZustand& zustand, const ReglerGrenzen& grenzen,
                               const Netzbefund& befund) {
  const auto kuerzen = [&](double ziel) {
    zustand.halten = 2;
    zustand.ruhig_in_folge = 0;
    return std::max(grenzen.min_kbps, static_cast<std::uint32_t>(std::llround(ziel)));
  };
  // The hold comes before any look at the finding, so even continued overload does not cut again
  // while it lasts.
  if (zustand.halten > 0) {
    --zustand.halten;
    zustand.ruhig_in_folge = 0;
    return kbps;
  }
  if (befund.lage == Lage::ueberlast) {
    // The cut starts from what really arrived when that is less than the target: 8000 with 6000
    // received gives 5100. Without a received figure the target itself is used, giving 6800.
    const double ist =
        befund.empfangen_kbps > 0 ? static_cast<double>(befund.empfangen_kbps) : static_cast<double>(kbps);
    return kuerzen(0.85 * std::min(ist, static_cast<double>(kbps)));
  }
  // With delay feedback, loss counts as heavy only from 10 %; without it, loss is the only signal
  // and more than 2 % is enough.
  const bool verzoegerung_bekannt = befund.lage != Lage::unbekannt;
  const bool schwer = verzoegerung_bekannt ? befund.verlust_prozent >= 10.0 : befund.verlust_prozent > 2.0;
  if (schwer) return kuerzen(0.75 * static_cast<double>(kbps));
  const bool ruhig =
      verzoegerung_bekannt ? befund.lage == Lage::normal && befund.verlust_prozent < 2.0 : befund.verlust_prozent < 0.5;
  if (ruhig) {
    // The third calm step in a row raises the rate by 500 and starts the count anew.
    if (++zustand.ruhig_in_folge <= 2) return kbps;
    zustand.ruhig_in_folge = 0;
    const std::uint32_t mehr =
        kbps > std::numeric_limits<std::uint32_t>::max() - 500 ? std::numeric_limits<std::uint32_t>::max() : kbps + 500;
    return std::min(grenzen.max_kbps, mehr);
  }
  // Neither heavy nor calm, such as underuse or 5 % loss with known delay: the rate stays, but the
  // calm streak is lost.
  zustand.ruhig_in_folge = 0;
  return kbps;
}

// Asks every 50 ms for up to half a second and at least once; if no path is found, the last error
// is logged and a default Startweg returned.
asio::awaitable<Startweg> startweg_ermitteln(std::function<Ergebnis<peer::Verbindungsweg>()> abfrage, Zeitgeber takt) {
  const auto frist = takt.jetzt() + 500ms;
  std::string letzter_fehler;
  for (;;) {
    auto weg = abfrage();
    if (weg) co_return Startweg{fmt::format("{}/{}", weg->lokal, weg->remote), weg->ueber_relay()};
    letzter_fehler = weg.error().meldung;
    if (takt.jetzt() >= frist) break;
    co_await takt.schlafen_bis(takt.jetzt() + 50ms);
  }
  protokoll::log().warn("Verbindungsweg für die Startbitrate nicht ermittelbar: {}", letzter_fehler);
  co_return Startweg{};
}

std::string bitrate_start_zeile(const Startweg& weg, const Startwert& start, bool regler) {
  return fmt::format("BITRATE-START weg={} startwert_kbps={} quelle={} regler={}", weg.weg, start.kbps, start.quelle,
                     regler ? "an" : "aus");
}

Gesendet gesendet_summen(const rtc::StatsReport& bericht) {
  Gesendet summe;
  for (const auto& [schluessel, eintrag] : bericht.entries) {
    if (const auto* aus = std::get_if<rtc::OutboundRtpStreamStats>(&eintrag)) {
      summe.pakete += aus->packets_sent;
      summe.bytes += aus->bytes_sent;
    }
  }
  return summe;
}

Messung Messer::messen(const Rohwerte& jetzt) {
  // A counter that went backwards gives 0 instead of a huge unsigned difference.
  const auto diff = [](std::uint64_t neu, std::uint64_t alt) { return neu > alt ? neu - alt : 0; };
  const auto d_pakete = diff(jetzt.pakete, vorher_.pakete);
  const auto d_bytes = diff(jetzt.bytes, vorher_.bytes);
  const auto d_nack = diff(jetzt.nack_seq, vorher_.nack_seq);
  const auto d_enc = diff(jetzt.enc_bytes, vorher_.enc_bytes);
  Messung m;
  m.d_pakete = d_pakete;
  m.d_rr = diff(jetzt.rr_empfangen, vorher_.rr_empfangen);
  m.verlust_nack_prozent = d_pakete > 0 ? 100.0 * static_cast<double>(d_nack) / static_cast<double>(d_pakete) : 0.0;
  // The receiver report gives the loss in 256ths: 64 means 25 %.
  m.rr_prozent = static_cast<double>(jetzt.rr_fraction_lost) * 100.0 / 256.0;
  // Bytes become kbit/s only because the calls are one second apart: 1,000,000 bytes give 8000.
  m.ist_kbps = d_bytes * 8 / 1000;
  m.enc_kbps = d_enc * 8 / 1000;
  const auto& fb = jetzt.rueckmeldung;
  const auto& fb_vorher = vorher_.rueckmeldung;
  m.d_gemeldet = diff(fb.packets_reported, fb_vorher.packets_reported);
  m.verlust_fb_prozent = m.d_gemeldet > 0 ? 100.0 * static_cast<double>(diff(fb.packets_lost, fb_vorher.packets_lost)) /
                                                static_cast<double>(m.d_gemeldet)
                                          : 0.0;
  m.steigung = fb.delay_slope;
  // The feedback misses what never got a transport number (the loss probe drops before that), the
  // NACKs count a repeated request again: the larger of the two.
  m.befund.verlust_prozent = std::max(m.verlust_fb_prozent, m.verlust_nack_prozent);
  m.befund.empfangen_kbps = diff(fb.bytes_received, fb_vorher.bytes_received) * 8 / 1000;
  // Overuse reported at any time since the last call wins, even if the latest usage is normal
  // again.
  if (diff(fb.overuse_feedbacks, fb_vorher.overuse_feedbacks) > 0)
    m.befund.lage = Lage::ueberlast;
  else if (diff(fb.feedbacks, fb_vorher.feedbacks) > 0)
    m.befund.lage = fb.usage == rtc::DelayUsage::underuse ? Lage::unterlast : Lage::normal;
  vorher_ = jetzt;
  return m;
}

// The parameters are taken by value, so the coroutine keeps them alive across its waits.
asio::awaitable<void> bitrate_aufgabe(std::string id, std::shared_ptr<rtc::PeerConnection> pc,
                                      std::shared_ptr<HostZaehler> zaehler, ReglerGrenzen grenzen, bool regler,
                                      std::shared_ptr<Abbruch> abbruch) {
  namespace zm = media::zeitmessung;
  auto& z = *zaehler;
  auto cpu = media::cpu::CpuUhr::neu();
  protokoll::log().info("[{}] CPU-LAST-TEILER kerne={} (Feld cpu_prozent)", id, media::cpu::kerne());
  Messer messer;
  ReglerZustand zustand;
  std::uint64_t t = 0;
  const std::function<bool()> abgebrochen = [&] { return abbruch->gesetzt.load(); };
  auto naechster = std::chrono::steady_clock::now();
  for (;;) {
    // Advancing a fixed instant keeps the time spent on a step from adding up as drift.
    naechster += 1s;
    while (!abgebrochen() && std::chrono::steady_clock::now() < naechster)
      co_await abbruch->rundruf.warten(naechster, abgebrochen);
    if (abgebrochen()) co_return;
    ++t;
    const auto bericht = pc->stats();
    const auto gesendet = gesendet_summen(bericht);
    const auto* transport = bericht.transport();
    const auto m = messer.messen(Rohwerte{gesendet.pakete, gesendet.bytes, z.nack_seq.load(), z.rr_empfangen.load(),
                                          z.enc_bytes.load(), z.rr_fraction_lost.load(),
                                          transport ? transport->send_feedback : rtc::SendFeedbackStats{}});
    const auto ms = [](std::uint64_t ns) { return ns / 1'000'000; };
    // Reading and zeroing in one operation loses nothing the capture thread adds meanwhile.
    const auto frames_in = z.frames_in.exchange(0), frames_out = z.frames_out.exchange(0);
    const auto acquire = ms(z.acquire_ns.exchange(0)), encode = ms(z.encode_ns.exchange(0)),
               write = ms(z.write_ns.exchange(0));
    zm::nehmen(zm::AUFNAHME_KOPIE_NS);
    zm::nehmen(zm::SAMPLE_NS);
    const auto konvert = ms(zm::nehmen(zm::KONVERT_NS)), feed = ms(zm::nehmen(zm::FEED_NS)),
               pull = ms(zm::nehmen(zm::PULL_NS)), warte = ms(zm::nehmen(zm::WARTE_NS));
    const auto soll = z.soll_kbps.load();
    if (protokoll::log().should_log(spdlog::level::info)) {
      protokoll::log().info(
          "[{}] BITRATE-BELEG t={} soll_kbps={} ist_kbps={} enc_kbps={} frames_in={} frames_out={} acquire_ms={} "
          "encode_ms={} konvert_ms={} feed_ms={} pull_ms={} warte_ms={} write_ms={} {}",
          id, t, soll, m.ist_kbps, m.enc_kbps, frames_in, frames_out, acquire, encode,
          media::konvert_feld(konvert, zm::GPU_SENDEWEG_AKTIV.load()), feed, pull, warte, write,
          media::beleg_zusatz(std::nullopt, std::nullopt, cpu.takt()));
    }
    protokoll::log().info(
        "[{}] NETZLAGE t={} verlust_nack_prozent={:.2f} rr_fraction_lost_prozent={:.2f} rr_empfangen={} pakete={} "
        "ist_kbps={} lage={} fb_verlust_prozent={:.2f} fb_gemeldet={} fb_empfangen_kbps={} steigung={:.4f}",
        id, t, m.verlust_nack_prozent, m.rr_prozent, m.d_rr, m.d_pakete, m.ist_kbps, lage_name(m.befund.lage),
        m.verlust_fb_prozent, m.d_gemeldet, m.befund.empfangen_kbps, m.steigung);
    // Records the target in force during the measured second, before this step changes it.
    z.schritte.anhaengen(Schritt{t, soll, m.verlust_nack_prozent});
    // Without the controller, measuring and logging go on and only the target stays untouched.
    if (!regler) continue;
    const auto neu = naechste_bitrate(soll, zustand, grenzen, m.befund);
    if (neu == soll) continue;
    z.soll_kbps.store(neu);
    protokoll::log().info("[{}] BITRATE-REGLER t={} {} -> {} kbit/s (verlust={:.2f} %) lage={}", id, t, soll, neu,
                          m.befund.verlust_prozent, lage_name(m.befund.lage));
  }
}

}  // namespace quandel::media_probe
