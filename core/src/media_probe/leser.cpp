#include "media_probe/leser.hpp"

#include "media_probe/bild_fehlt.hpp"
#include "media_probe/host/klingeln.hpp"
#include "media_probe/schlussbericht.hpp"
#include "peer/peer.hpp"
#include "basis/eimer.hpp"
#include "basis/normierung.hpp"
#include "quandel/protokoll.hpp"
#include "quandel/signalisierung/signal.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <variant>

namespace quandel::media_probe {

namespace asio = boost::asio;
using ereignis::Zustand;

namespace {

// A reason word from the peer goes into lines and events: only a short lower-case word is taken.
std::string grundwort(std::string_view wort) {
  const bool lesbar = !wort.empty() && wort.size() <= 32 &&
                      std::all_of(wort.begin(), wort.end(), [](char c) { return (c >= 'a' && c <= 'z') || c == '_'; });
  return lesbar ? std::string(wort) : std::string("unbekannt");
}

// A lockout that the peer reports is shown for at most a day.
constexpr std::uint64_t max_fremde_sperre_s = 86'400;

// A restart offer without an answer for this long counts as lost: the next request makes a new one.
constexpr auto neustart_antwort_frist = std::chrono::seconds(5);
// Candidates of a generation not bound yet (they may overtake its description): at most this many.
constexpr std::size_t max_vorgemerkt = 16;
// A peer whose network is down or changing is away from the relay until the relay has let go of its
// dead connection and it has registered anew: a missing number says only that it is offline for
// now. Asked again this far apart, for as long as the path is quiet and the session's grace runs.
constexpr auto anwesenheit_abstand = std::chrono::seconds(2);

signal::Signal klingel_an(Zellen& zellen, const std::string& id) {
  std::lock_guard lock(zellen.sperre);
  return signal::Signal{
      signal::Signal::Klingel{zellen.peer_id, id, std::string(zugang::wort(zellen.art)), basis::json::Value()}};
}

// A relay asks a registration with a key for proof at once; one that knows nothing of keys never
// does, and took the registration as it is: after this long the ring goes without the proof.
constexpr auto herausforderung_frist = std::chrono::seconds(3);

// A ring can go down on its way: the relay passed it to a host that was just ending a session,
// whose connection closed before it read the ring (the host then waits at a new one, and nobody
// tells the ringer), or found nobody while the host registered anew between two sessions (a few
// hundred milliseconds; seconds on a loaded machine). Until the host calls back, the ring goes
// again this far apart: the host ignores a caller's ring while it calls that caller back, and a
// busy host keeps the caller's place in its queue. After the relay said this many times more that
// nobody is registered under the number, the attempt ends; four answers in three seconds stay
// within what the relay tells one connection.
constexpr auto nachklingeln_abstand = std::chrono::seconds(1);
constexpr int nachklingeln_hoechstens = 3;

// The rings of one attempt after the first: they stop when the host called back, the attempt
// ended or the reader did (still set, its timer cancelled).
struct Nachklingeln {
  explicit Nachklingeln(asio::any_io_executor ex) : uhr(std::move(ex)) {}
  asio::steady_timer uhr;
  bool still = false;
};

asio::awaitable<void> nachklingeln(std::shared_ptr<Nachklingeln> n, std::shared_ptr<Zellen> zellen,
                                   signalweg::Schlange::Sender ausgang, std::string id) {
  for (;;) {
    n->uhr.expires_after(nachklingeln_abstand);
    const auto [abgebrochen] = co_await n->uhr.async_wait(asio::as_tuple(asio::use_awaitable));
    if (n->still || zellen->beendet || zellen->verweigert) co_return;
    // Cut short by the relay's answer that nobody is there: the second counts from that answer.
    if (abgebrochen) continue;
    ausgang.senden(klingel_an(*zellen, id));
  }
}

// The wait is cut short (its timer cancelled) once the ring went or the reader ended.
asio::awaitable<void> ohne_herausforderung_klingeln(std::shared_ptr<asio::steady_timer> uhr,
                                                    std::shared_ptr<Zellen> zellen, signalweg::Schlange::Sender ausgang,
                                                    std::string id, std::shared_ptr<bool> klingel_offen,
                                                    std::shared_ptr<Nachklingeln> weiter) {
  uhr->expires_after(herausforderung_frist);
  const auto [abgebrochen] = co_await uhr->async_wait(asio::as_tuple(asio::use_awaitable));
  if (abgebrochen || !*klingel_offen || zellen->beendet) co_return;
  *klingel_offen = false;
  protokoll::log().warn("[{}] keine Herausforderung der Vermittlung — sie kennt keine Schlüssel, klingelt ohne", id);
  ausgang.senden(klingel_an(*zellen, id));
  co_await nachklingeln(std::move(weiter), std::move(zellen), std::move(ausgang), std::move(id));
}

asio::awaitable<void> spaeter_fragen(asio::any_io_executor ex, std::shared_ptr<Zellen> zellen,
                                     signalweg::Schlange::Sender ausgang, std::string id) {
  asio::steady_timer t(ex, anwesenheit_abstand);
  co_await t.async_wait(asio::as_tuple(asio::use_awaitable));
  if (zellen->unterbrochen && !zellen->beendet) ausgang.senden(anwesenheitsfrage(zellen->peer(), id));
}

// The reader at work: where the exchange stands besides what it started with.
struct Austausch : Leser {
  explicit Austausch(Leser leser) : Leser(std::move(leser)) {}

  std::optional<rtc::SessionDescription> slot{};
  // The offer fingerprint the callee's gate is bound to; only an offer with it is applied.
  std::optional<std::string> gebundener_fp{};
  // The ICE username fragment of the description the exchange bound: only candidates that name it
  // are taken.
  std::optional<std::string> gebundene_ufrag{};
  peer::Kandidatenpuffer puffer{};
  asio::any_io_executor ex{};

  // ICE restarts, inside the admitted session only: the viewer offers, the host answers.
  std::optional<rtc::SessionDescription> neustart_angebot{};  // (viewer) waiting for its answer
  std::optional<rtc::SessionDescription> neustart_antwort{};  // (host) the answer to the bound generation
  std::chrono::steady_clock::time_point neustart_zeit{};
  bool neustart_nachholen = false;  // (viewer) asked for again while one was on its way
  bool neu_gebunden = false;        // a restarted generation is bound: its candidates count
  std::deque<rtc::CandidateInit> vorgemerkt{};

  // The peer's seals, checked from the admission on; refusals are lines, held back in a flood.
  std::optional<siegel::Pruefer> pruefer{};
  basis::Zeilenbremse siegel_zeilen{basis::Uhr::now()};
  // The verdict on the seal of the message in hand, and its type's word.
  siegel::Urteil urteil = siegel::Urteil::echt;
  std::string_view typ{};

  // Where the exchange stands. Each step is taken once and in its order; once admission has ended
  // either way, nothing of the exchange is taken any more.
  enum class Stand { offen, zugelassen, verweigert };
  Stand stand = Stand::offen;
  bool hallo_da = false;    // the first message of the other side was taken
  bool bindung_da = false;  // the other side's binding message was taken
  bool answer_da = false;   // (caller) the answer was taken
  // A ringing side that proves its number sends nothing but its registration until the relay's
  // challenge came: the ring goes right behind the proof. Shared with the wait for a relay that
  // never asks.
  std::shared_ptr<bool> klingel_offen = std::make_shared<bool>(false);
  std::shared_ptr<asio::steady_timer> klingel_uhr{};
  // The rings after the first (a ringing side's), and the relay's answers that nobody is there.
  std::shared_ptr<Nachklingeln> weiter_klingeln{};
  int nachgeklingelt = 0;
  ~Austausch() {
    if (klingel_uhr) klingel_uhr->cancel();
    if (weiter_klingeln) {
      weiter_klingeln->still = true;
      weiter_klingeln->uhr.cancel();
    }
  }
  Austausch(const Austausch&) = delete;
  Austausch& operator=(const Austausch&) = delete;
  // The relay refused this side's own number: what went behind the refused registration (the
  // ring) is refused as unregistered, which says nothing new and must not bury the refusal.
  bool nummer_abgelehnt = false;
  // The relay connection was given up because the network changed: the new one is tried at once.
  bool netz_neu = false;
  // Registered anew with a device key: the restart's offer goes once the proof went, not before
  // (the relay refuses what an unproven connection sends).
  bool angebot_nach_nachweis = false;

  void zeile(std::string_view text) { protokoll::zeile(*senke, text); }

  void verworfen(std::string_view was) {
    protokoll::log().warn(
        "[{}] {} {} — verworfen", id, was,
        stand == Stand::offen ? "passt nicht zum Stand der Zulassung" : "nach dem Ende der Zulassung");
  }

  void beenden_verweigert(std::string_view grund) {
    stand = Stand::verweigert;
    {
      std::lock_guard lock(zellen->sperre);
      zellen->grund = std::string(grund);
    }
    zellen->verweigert = true;
    zellen->anstoss->wecken();
  }

  void verweigern(pake::Grund r, const std::string& peer_id) {
    auto neu = Zustand::abgewiesen;
    std::optional<std::uint64_t> gesperrt_s;
    if (zulassend) {
      if ((gesperrt_s = sperre->fehler(peer_id))) {
        zeile(fmt::format("ZUGANG gesperrt_s={} peer={}", *gesperrt_s, peer_id));
        senke->gesperrt_fuer(*gesperrt_s);
        neu = Zustand::gesperrt;
      }
    }
    zeile(fmt::format("ZUGANG verweigert grund={}", pake::wort(r)));
    protokoll::log().warn("[{}] ZUGANG verweigert grund={}", id, pake::wort(r));
    senke->fehler(pake::wort(r), "Zugang verweigert");
    senke->zustand(neu);
    abweisung_senden(ausgang, peer_id, id, gesperrt_s ? "gesperrt" : pake::wort(r), gesperrt_s);
    beenden_verweigert(pake::wort(r));
  }

  // This side cannot take part (its own credential fails): it ends and tells the peer.
  void selbst_unvollstaendig(const Fehler& f, const std::string& peer_id) {
    zeile("ZUGANG verweigert grund=zugang_unvollstaendig");
    protokoll::log().warn("[{}] {}", id, f.meldung);
    senke->fehler("zugang_unvollstaendig", f.meldung);
    senke->zustand(Zustand::abgewiesen);
    abweisung_senden(ausgang, peer_id, id, "zugang_unvollstaendig", std::nullopt);
    beenden_verweigert("zugang_unvollstaendig");
  }

  // The run loop learns of it at once: the host starts its media while the connection is made.
  // From now on the writer seals what goes to the peer, and only the peer's sealed messages count.
  void zulassung_merken() {
    stand = Stand::zugelassen;
    auto code = gate->kurzcode();
    {
      std::lock_guard lock(zellen->sperre);
      if (code && gebundener_fp) zellen->zulassung = std::pair(*code, *gebundener_fp);
      zellen->zugelassen = true;
    }
    if (const auto k = gate->signalschluessel()) {
      leitung->siegler.emplace(k->eigener, zellen->peer());
      pruefer.emplace(k->fremder);
    }
    zellen->anstoss->wecken();
  }

  // Once admitted, a message from the peer's number counts only under the peer's seal: whoever
  // holds that number at the relay now (the peer's connection dropped, the relay restarted) does
  // not speak for it. Only candidates before the connection stands may come unsealed, as the peer
  // may have sent them before its own admission; once a sealed message came, it seals everything.
  // The verdict on the message in hand; only a genuine seal moves the peer's count on.
  siegel::Urteil siegel_urteil(const signal::Signal& s) {
    using S = signal::Signal;
    if (stand != Stand::zugelassen || std::holds_alternative<S::Klingel>(s.wert)) return siegel::Urteil::echt;
    const bool frueher_kandidat =
        std::holds_alternative<S::Ice>(s.wert) && !zellen->verbunden && !(pruefer && pruefer->versiegelt());
    if (!s.siegel && frueher_kandidat) return siegel::Urteil::echt;
    return pruefer ? pruefer->pruefen(s) : siegel::Urteil::mac_falsch;
  }

  // A message refused for its seal is dropped with a line; a flood of them is held back.
  void siegel_abgelehnt() {
    if (!siegel_zeilen.durchlassen(basis::Uhr::now())) return;
    const auto zuvor = siegel_zeilen.abholen();
    zeile(fmt::format("SIGNAL abgelehnt grund={} typ={} von={}{}", siegel::wort(urteil), typ, zellen->peer(),
                      zuvor ? fmt::format(" zuvor_unterdrueckt={}", zuvor) : std::string()));
  }

  void senden(signal::Signal s) { ausgang.senden(std::move(s)); }

  // Before the host has answered, all this side has sent is its ring: the relay's report that
  // nobody is registered under the number is about the ring, and nobody will answer it. Once the
  // rings again found nobody either, the attempt ends, long before the admission deadline.
  // So too when the relay refused this side's own number (bound to another device): its ring went
  // nowhere, and nobody would answer one from a number that is not its own.
  bool ring_unbeantwortet(const signal::Signal::Fehler& f) {
    const bool niemand = f.grund == "ziel_unbekannt";
    if (!klingelt || (!niemand && f.grund != "id_belegt") || stand != Stand::offen || hallo_da) return false;
    if (niemand && nachgeklingelt < nachklingeln_hoechstens) {
      zeile(fmt::format("KLINGEL nochmal grund={} versuch={}", f.grund, ++nachgeklingelt + 1));
      if (weiter_klingeln) weiter_klingeln->uhr.cancel();
      return true;
    }
    nummer_abgelehnt = !niemand;
    zeile(fmt::format("KLINGEL unbeantwortet grund={}", f.grund));
    if (niemand) {
      senke->fehler(f.grund, "Unter dieser Nummer wartet gerade kein Rechner.");
    } else {
      vermittlung_fehler_melden(*senke, f);
    }
    beenden_verweigert(f.grund);
    return true;
  }

  // The signature over the relay's challenge once it asks for it; a ringing side's ring follows it.
  bool nachweis_geben(const signal::Signal::Fehler& f) {
    if (nummer_abgelehnt && f.grund == "nicht_angemeldet") {
      protokoll::log().info("[{}] Vermittlung meldet nicht_angemeldet nach der Ablehnung der Nummer — erwartet", id);
      return true;
    }
    const bool vor_der_antwort = klingelt && stand == Stand::offen && !hallo_da;
    auto antwort = anmeldung->beantworten(f);
    if (!antwort) return false;
    senden(std::move(*antwort));
    if (std::exchange(angebot_nach_nachweis, false) && neustart_angebot) angebot_erneut_senden();
    if (klingel_uhr) klingel_uhr->cancel();
    if (std::exchange(*klingel_offen, false) && vor_der_antwort) {
      senden(klingel_an(*zellen, id));
      asio::co_spawn(ex, nachklingeln(weiter_klingeln, zellen, ausgang, id), asio::detached);
    }
    return true;
  }

  // The refusal's text for the user of this side: what went wrong, and what to change.
  std::string abweisungstext(std::string_view grund) {
    if (grund == pake::wort(pake::Grund::FalschesPasswort))
      return "Der Zugang wurde verweigert — Passwort oder Code stimmt nicht.";
    if (grund == "besetzt") return "Die Gegenstelle ist gerade besetzt.";
    if (grund == art_nicht_angeboten) {
      std::lock_guard lock(zellen->sperre);
      return zellen->art == zugang::ZugangArt::Fest
                 ? "Die Gegenstelle nimmt kein festes Passwort an. Wähle „Passwort dieser Sitzung“ und tippe das "
                   "Passwort, das sie anzeigt."
                 : "Die Gegenstelle nimmt nur ihr festes Passwort an. Wähle „Festes Passwort“.";
    }
    return "Zugang verweigert";
  }

  void handeln(signal::Signal s) {
    using S = signal::Signal;
    // The server's own reports carry no "from".
    if (const auto* f = std::get_if<S::Fehler>(&s.wert); f && f->from.empty()) {
      if (nachweis_geben(*f)) return;
      protokoll::log().warn("[{}] Vermittlung meldet {}: {}", id, f->grund, f->text);
      if (ring_unbeantwortet(*f)) return;
      // The path went quiet and the peer's number has left the relay: the peer may be in a tunnel
      // or changing its network. Only the grace's end or the peer's own word ends the session.
      if (zellen->unterbrochen && f->grund == "ziel_unbekannt") {
        asio::co_spawn(ex, spaeter_fragen(ex, zellen, ausgang, id), asio::detached);
        return;
      }
      // Registered anew while the relay still holds the broken connection, or the proof answered
      // the challenge of a connection since replaced: the reader tries again.
      if (zellen->verbunden && (f->grund == "id_belegt" || f->grund == "nachweis_ungueltig")) {
        auto v = leitung->aktuell();
        v.abbrechen();
        return;
      }
      vermittlung_fehler_melden(*senke, *f);
      return;
    }
    const auto peer_id = zellen->peer();
    const std::string* von = std::visit(
        [](const auto& m) -> const std::string* {
          if constexpr (requires { m.from; })
            return &m.from;
          else
            return nullptr;
        },
        s.wert);
    // A relay passes on whatever "from" a client writes: once the peer is known, only its messages count.
    if (von != nullptr && !peer_id.empty() && !vom_gegenueber(*von, peer_id) &&
        !std::holds_alternative<S::Klingel>(s.wert)) {
      protokoll::log().warn("[{}] Nachricht von {} statt {} — verworfen", id, *von, peer_id);
      return;
    }
    // Anything from the called peer says that the ring arrived.
    if (weiter_klingeln && von != nullptr && !peer_id.empty() && !std::holds_alternative<S::Klingel>(s.wert))
      weiter_klingeln->still = true;
    constexpr std::array<std::string_view, 7> typen{"register", "offer", "answer", "ice", "pake", "klingel", "fehler"};
    typ = typen.at(s.wert.index());
    urteil = von != nullptr ? siegel_urteil(s) : siegel::Urteil::echt;
    // A restart's description is refused where the restart is, after the checks of its own.
    const bool neustart = stand == Stand::zugelassen && (anrufer ? std::holds_alternative<S::Offer>(s.wert)
                                                                 : std::holds_alternative<S::Answer>(s.wert));
    if (urteil != siegel::Urteil::echt && !neustart) return siegel_abgelehnt();
    std::visit([&](auto& m) { handeln(m, peer_id); }, s.wert);
  }

  void handeln(signal::Signal::Register&, const std::string&) {}

  void handeln(signal::Signal::Offer& m, const std::string& peer_id) {
    auto d = signal::beschreibung_aus_wert(m.payload);
    if (!d) {
      protokoll::log().warn("[{}] Offer-SDP unlesbar: {}", id, d.error().message());
      return;
    }
    if (anrufer && stand == Stand::zugelassen) return neustart_beantworten(*d);
    if (gate) {
      protokoll::log().warn("[{}] weiteres Offer während der Zulassung — ignoriert", id);
      return;
    }
    if (anrufer || stand != Stand::offen) return verworfen("Offer");
    if (peer_id.empty()) {
      std::lock_guard lock(zellen->sperre);
      zellen->peer_id = m.from;
    }
    slot = peer::nach_rtc(*d);
  }

  void handeln(signal::Signal::Answer& m, const std::string&) {
    if (!anrufer && stand == Stand::zugelassen) return neustart_annehmen(m);
    // The callee answers only after the caller's binding: an answer before that, or a second one,
    // is not the peer's.
    if (!anrufer || !gate || !hallo_da || answer_da || stand != Stand::offen) return verworfen("Answer");
    auto d = signal::beschreibung_aus_wert(m.payload);
    if (!d) {
      protokoll::log().warn("[{}] Answer-SDP unlesbar: {}", id, d.error().message());
      return;
    }
    auto fp = pake::sdp_fingerprint(d->sdp);
    if (!fp) {
      protokoll::log().warn("[{}] Answer ohne Fingerprint-Zeile", id);
      return;
    }
    answer_da = true;
    slot = peer::nach_rtc(*d);
    binden(d->sdp);
    auto r = gate->anrufer_remote_fp(*fp);
    if (!r) return verweigern(r.error(), zellen->peer());
    gebundener_fp = *fp;
    if (*r == pake::Bindung::Geoeffnet) anrufer_fertig();
  }

  // The exchange is bound to this description: candidates of any other are dropped, also those
  // that came before it.
  void binden(std::string_view sdp) {
    gebundene_ufrag = pake::sdp_ice_ufrag(sdp);
    std::erase_if(puffer.kandidaten, [&](const rtc::CandidateInit& k) {
      const bool fremd = !passt(k);
      if (fremd) protokoll::log().warn("[{}] gepufferter ICE-Kandidat mit fremder ufrag — verworfen", id);
      return fremd;
    });
  }

  bool passt(const rtc::CandidateInit& k) const { return kandidat_passt(k, gebundene_ufrag); }

  void handeln(signal::Signal::Ice& m, const std::string&) {
    auto k = signal::kandidat_aus_wert(m.payload);
    if (!k) {
      protokoll::log().warn("[{}] ICE-Kandidat unlesbar: {}", id, k.error().message());
      return;
    }
    // The end of the peer's candidates (sent also when its path went quiet): nothing to add.
    if (k->candidate.empty()) return;
    auto init = peer::nach_rtc(*k);
    // Once the connection stands, no new path is taken but through an ICE restart: a candidate
    // now can only belong to a restarted generation (and may come before its description).
    if (zellen->verbunden) {
      if (neu_gebunden && passt(init)) return kandidat_nehmen(init, k->candidate);
      if (const auto c = rtc::Candidate::from_init(init);
          c && !c->username_fragment.empty() && c->username_fragment != gebundene_ufrag) {
        // Used only if a restart binds exactly this ufrag; a made-up one is never used.
        protokoll::log().info("[{}] ICE-Kandidat einer anderen ICE-Generation — zurückgestellt", id);
        if (vorgemerkt.size() == max_vorgemerkt) vorgemerkt.pop_front();
        vorgemerkt.push_back(std::move(init));
        return;
      }
      protokoll::log().warn("[{}] ICE-Kandidat nach dem Verbindungsaufbau — verworfen", id);
      return;
    }
    if (gebundene_ufrag && !passt(init)) {
      protokoll::log().warn("[{}] ICE-Kandidat mit fremder ufrag — verworfen", id);
      return;
    }
    if (!puffer.remote_gesetzt) {
      bilanz->remote_aus_sdp(k->candidate);
      puffer.kandidaten.push_back(std::move(init));
      return;
    }
    kandidat_nehmen(init, k->candidate);
  }

  void kandidat_nehmen(const rtc::CandidateInit& init, std::string_view zeile_sdp) {
    bilanz->remote_aus_sdp(zeile_sdp);
    if (auto r = pc->add_ice_candidate(init); !r)
      protokoll::log().warn("[{}] add_ice_candidate: {}", id, r.error().message);
  }

  // --- ICE restart -------------------------------------------------------------------------
  // Only the admitted peer joins in (a restart's description counts only under its seal), only
  // with the certificates the admission bound (the short code stays what it was), and only the
  // viewer offers. Nothing of the admission runs again.

  // (viewer) New credentials and a new gathering, offered to the host.
  void neu_starten(std::string_view anlass) {
    if (anrufer || stand != Stand::zugelassen || zellen->beendet) return;
    const auto jetzt = std::chrono::steady_clock::now();
    if (neustart_angebot && jetzt - neustart_zeit < neustart_antwort_frist) {
      neustart_nachholen = true;
      return;
    }
    // A quiet path with an unanswered offer: the offer's generation still fits this side's network,
    // and it goes once more. A new generation would take whichever answer comes first, also the
    // host's answer to this offer, still on its way: with credentials the host has dropped by then.
    if (neustart_angebot && anlass == "still") {
      neustart_zeit = jetzt;
      zeile("ICE-NEUSTART angebot_erneut anlass=still");
      angebot_erneut_senden();
      return;
    }
    if (auto r = pc->restart_ice(); !r) {
      protokoll::log().warn("[{}] ICE-Neustart: {}", id, r.error().message);
      return;
    }
    auto angebot = pc->create_offer();
    if (!angebot) {
      protokoll::log().warn("[{}] ICE-Neustart: {}", id, angebot.error().message);
      return;
    }
    if (auto r = pc->set_local_description(*angebot); !r) {
      protokoll::log().warn("[{}] ICE-Neustart: {}", id, r.error().message);
      return;
    }
    neustart_angebot = pc->local_description();
    if (!neustart_angebot) return;
    neustart_zeit = jetzt;
    neustart_nachholen = false;
    zeile(fmt::format("ICE-NEUSTART angebot anlass={}", anlass));
    angebot_senden();
  }

  void angebot_senden() {
    senden(
        signal::Signal{signal::Signal::Offer{zellen->peer(), id, signal::als_wert(peer::aus_rtc(*neustart_angebot))}});
  }

  // The restart's offer once more after registering anew, as it stands now: with the candidates
  // gathered so far, which also go again on their own. Whatever went into the broken connection,
  // or reached the relay before this side had proven its number again, was dropped on the way; the
  // host takes the candidates from the offer or, when it has bound this generation already, from
  // their own messages (without them it had no address of this side's new network to check).
  void angebot_erneut_senden() {
    if (auto jetzt = pc->local_description()) neustart_angebot = std::move(jetzt);
    angebot_senden();
    const auto ufrag = pake::sdp_ice_ufrag(neustart_angebot->sdp);
    for (const auto rest : pake::sdp_zeilen_mit(neustart_angebot->sdp, "a=candidate:")) {
      const rtc::CandidateInit k{.candidate = "candidate:" + std::string(rest),
                                 .sdp_mid = "0",
                                 .sdp_mline_index = 0,
                                 .username_fragment = ufrag,
                                 .url = std::nullopt};
      senden(signal::Signal{signal::Signal::Ice{zellen->peer(), id, signal::als_wert(peer::aus_rtc(k))}});
    }
  }

  // The network changed: the relay connection may have gone with an address. It is made anew
  // (the reader's read ends and it connects again), and the viewer restarts ICE.
  void netz_geaendert() {
    if (stand != Stand::zugelassen || zellen->beendet) return;
    protokoll::log().info("[{}] Netzwechsel — neue Verbindung zur Vermittlung", id);
    netz_neu = true;
    auto v = leitung->aktuell();
    v.abbrechen();
    neu_starten("netz");
  }

  // Registered anew: an offer that may have gone into the dead connection goes once more, after
  // the proof when this side proves its number.
  void wieder_angemeldet() {
    if (!neustart_angebot) return;
    if (anmeldung->beweist())
      angebot_nach_nachweis = true;
    else
      angebot_erneut_senden();
  }

  // A restart's description counts only with the bound certificate and under the peer's seal.
  bool neustart_echt(std::string_view sdp, std::string_view was) {
    if (pake::sdp_fingerprint(sdp) != gebundener_fp) {
      protokoll::log().warn("[{}] ICE-Neustart: {} mit fremdem Fingerprint — abgelehnt", id, was);
      zeile(fmt::format("ICE-NEUSTART abgelehnt grund=fingerprint von={}", zellen->peer()));
      return false;
    }
    if (urteil != siegel::Urteil::echt) {
      siegel_abgelehnt();
      return false;
    }
    return true;
  }

  // A restart's description: genuine and with new credentials, or nothing happens.
  std::optional<std::string> neustart_pruefen(std::string_view sdp, std::string_view was) {
    if (!neustart_echt(sdp, was)) return std::nullopt;
    auto ufrag = pake::sdp_ice_ufrag(sdp);
    if (!ufrag || ufrag == gebundene_ufrag) {
      protokoll::log().warn("[{}] ICE-Neustart: {} ohne neue ICE-Zugangsdaten — verworfen", id, was);
      return std::nullopt;
    }
    return ufrag;
  }

  // The new generation is bound: its candidates, also those that came before, are taken.
  void generation_binden(std::string ufrag) {
    gebundene_ufrag = std::move(ufrag);
    neu_gebunden = true;
    for (auto& k : std::exchange(vorgemerkt, {}))
      if (passt(k)) kandidat_nehmen(k, k.candidate);
  }

  // (host) The viewer's restart offer, answered with this side's new credentials.
  void neustart_beantworten(const signal::RTCSessionDescription& d) {
    // The offer of the generation bound last, once more: the viewer registered anew before the
    // answer reached it (the relay had no connection of it to give the answer to), and it waits
    // for that answer. It goes again as it was; nothing is applied anew.
    if (neustart_antwort && pake::sdp_ice_ufrag(d.sdp) == gebundene_ufrag) {
      if (!neustart_echt(d.sdp, "Offer")) return;
      antwort_senden(*neustart_antwort);
      zeile("ICE-NEUSTART antwort_erneut");
      return;
    }
    auto ufrag = neustart_pruefen(d.sdp, "Offer");
    if (!ufrag) return;
    if (auto r = pc->set_remote_description(peer::nach_rtc(d)); !r) {
      protokoll::log().warn("[{}] ICE-Neustart: {}", id, r.error().message);
      return;
    }
    auto answer = pc->create_answer();
    if (!answer) {
      protokoll::log().warn("[{}] ICE-Neustart: {}", id, answer.error().message);
      return;
    }
    if (auto r = pc->set_local_description(*answer); !r) {
      protokoll::log().warn("[{}] ICE-Neustart: {}", id, r.error().message);
      return;
    }
    neustart_antwort = pc->local_description();
    if (!neustart_antwort) return;
    antwort_senden(*neustart_antwort);
    generation_binden(std::move(*ufrag));
    zeile("ICE-NEUSTART beantwortet");
  }

  void antwort_senden(const rtc::SessionDescription& antwort) {
    senden(signal::Signal{signal::Signal::Answer{zellen->peer(), id, signal::als_wert(peer::aus_rtc(antwort))}});
  }

  // (viewer) The host's answer to this side's restart offer.
  void neustart_annehmen(signal::Signal::Answer& m) {
    if (!neustart_angebot) return verworfen("Answer");
    auto d = signal::beschreibung_aus_wert(m.payload);
    if (!d) {
      protokoll::log().warn("[{}] Answer-SDP unlesbar: {}", id, d.error().message());
      return;
    }
    auto ufrag = neustart_pruefen(d->sdp, "Answer");
    if (!ufrag) return;
    if (auto r = pc->set_remote_description(peer::nach_rtc(*d)); !r) {
      protokoll::log().warn("[{}] ICE-Neustart: {}", id, r.error().message);
      return;
    }
    neustart_angebot.reset();
    generation_binden(std::move(*ufrag));
    zeile("ICE-NEUSTART angenommen");
    if (neustart_vollzogen) neustart_vollzogen();
    if (std::exchange(neustart_nachholen, false)) neu_starten("nachgeholt");
  }

  void handeln(signal::Signal::Pake& m, const std::string& peer_id) {
    if (stand != Stand::offen) return verworfen("PAKE-Nachricht");
    auto n = pake::aus_wert(m.payload);
    if (!n) {
      protokoll::log().warn("[{}] PAKE-Nachricht unlesbar: {}", id, n.error().message());
      return;
    }
    std::visit([&](auto& schritt) { pake_schritt(schritt, peer_id); }, n->wert);
  }

  void pake_schritt(pake::AnruferHallo& h, const std::string& peer_id) {
    if (anrufer || hallo_da) return verworfen("AnruferHallo");
    if (zulassend) {
      if (auto s = sperre->gesperrt(peer_id)) {
        gesperrt_melden(*senke, id, peer_id, *s);
        abweisung_senden(ausgang, peer_id, id, "gesperrt", s);
        return beenden_verweigert(pake::wort(pake::Grund::FalschesPasswort));
      }
    }
    if (!slot) {
      protokoll::log().warn("[{}] AnruferHallo vor Offer — ignoriert", id);
      return;
    }
    auto fp = pake::sdp_fingerprint(slot->sdp);
    if (!fp) {
      protokoll::log().warn("[{}] Offer ohne Fingerprint-Zeile", id);
      return;
    }
    hallo_da = true;
    zellen->hallo_da = true;
    senke->zustand(Zustand::prueft_zugang);
    const auto art = zugang::art_aus_identitaet(h.parteien[1]).second;
    {
      std::lock_guard lock(zellen->sperre);
      zellen->art = art;
    }
    auto material = geheimnisse ? geheimnisse->pake_material(art) : std::nullopt;
    if (!material || material->empty()) return verweigern(pake::Grund::FalschesPasswort, peer_id);
    // A ringing viewer holds its typed fixed password: the verifier is made with the salt and
    // costs the host names.
    if (!zulassend && art != zugang::ZugangArt::Code && geheimnisse->passwort) {
      auto v = zugang::fester_verifier(*material, h.argon2, zugang_datei);
      if (!v) return selbst_unvollstaendig(v.error(), peer_id);
      material->assign(v->begin(), v->end());
    }
    auto start = pake::PakeGate::angerufener(*material, *fp, h.spake, h.parteien);
    if (!start) return verweigern(start.error(), peer_id);
    gate = std::move(start->gate);
    gebundener_fp = *fp;
    binden(slot->sdp);
    peer::sende_pake(ausgang, peer_id, id, pake::PakeNachricht{start->nachricht});
  }

  void pake_schritt(pake::AngerufenerHallo& h, const std::string& peer_id) {
    if (!anrufer || !gate || hallo_da) return verworfen("AngerufenerHallo");
    hallo_da = true;
    zellen->hallo_da = true;
    auto b = gate->anrufer_hallo_empfangen(h.spake, h.bestaetigung);
    if (!b) return verweigern(b.error(), peer_id);
    peer::sende_pake(ausgang, peer_id, id, pake::PakeNachricht{*b});
  }

  void pake_schritt(pake::AnruferBindung& b, const std::string& peer_id) {
    if (anrufer || !gate || bindung_da) return verworfen("AnruferBindung");
    bindung_da = true;
    if (auto r = gate->angerufener_bindung_empfangen(b.bestaetigung, b.bindung); !r)
      return verweigern(r.error(), peer_id);
    if (!slot) return;
    auto beschreibung = std::move(*slot);
    slot.reset();
    if (pake::sdp_fingerprint(beschreibung.sdp) != gebundener_fp) {
      // Only the offer the exchange was bound to may carry the media connection.
      protokoll::log().warn("[{}] Offer passt nicht zum gebundenen Fingerprint — nicht angewandt", id);
      return;
    }
    peer::set_remote_und_drain(beschreibung, *pc, id, puffer);
    auto answer = pc->create_answer();
    if (!answer) {
      protokoll::log().warn("[{}] create_answer: {}", id, answer.error().message);
      return;
    }
    if (!pc->set_local_description(*answer)) return;
    auto lokal = pc->local_description();
    if (!lokal) return;
    auto eigener_fp = pake::sdp_fingerprint(lokal->sdp);
    if (!eigener_fp) {
      protokoll::log().warn("[{}] Answer ohne Fingerprint", id);
      return;
    }
    auto finale = gate->angerufener_finale(*eigener_fp);
    senden(signal::Signal{signal::Signal::Answer{peer_id, id, signal::als_wert(peer::aus_rtc(*lokal))}});
    protokoll::log().info("[{}] Answer an {} gesendet", id, peer_id);
    melde_nack(id, "Answer", lokal->sdp, *senke);
    peer::sende_pake(ausgang, peer_id, id, pake::PakeNachricht{finale});
    if (zulassend) sperre->erfolg(peer_id);
    zulassung_merken();
  }

  void pake_schritt(pake::AngerufenerBindung& b, const std::string& peer_id) {
    if (!anrufer || !gate || !hallo_da || bindung_da) return verworfen("AngerufenerBindung");
    bindung_da = true;
    auto r = gate->anrufer_bindung_empfangen(b.bindung);
    if (!r) return verweigern(r.error(), peer_id);
    if (*r == pake::Bindung::Geoeffnet) anrufer_fertig();
  }

  // The caller's completion, after the answer and the callee's binding, whichever came last.
  void anrufer_fertig() {
    if (zulassend) sperre->erfolg(zellen->peer());
    zulassung_merken();
    if (!slot) return;
    auto beschreibung = std::move(*slot);
    slot.reset();
    peer::set_remote_und_drain(beschreibung, *pc, id, puffer);
  }

  // Another caller learns at once that this host is busy rather than waiting for its deadline; a
  // waiting host weighs it against its caller (klingel_waehrend_sitzung).
  void handeln(signal::Signal::Klingel& m, const std::string& peer_id) {
    if (gerufen) {
      const Sitzungsblick blick{.gegenueber = *gerufen, .zugelassen = stand == Stand::zugelassen, .hallo_da = hallo_da};
      switch (klingel_waehrend_sitzung(id, m, blick, ausgang)) {
        case Nebenklingel::nichts: return;
        case Nebenklingel::vorrang:
          zellen->vorrang = true;
          zellen->anstoss->wecken();
          return;
        case Nebenklingel::ersetzt: return sitzung_endet(*zellen, *senke, gegenstelle_beendet);
      }
    }
    const auto von = basis::normierung::normiere_sitzungspasswort(m.from);
    if (von.empty() || von == peer_id) {
      protokoll::log().warn("[{}] Klingeln von {} während laufender Sitzung — ignoriert", id, m.from);
      return;
    }
    protokoll::log().warn("[{}] Klingeln von {} während laufender Sitzung — besetzt", id, m.from);
    abweisung_senden(ausgang, von, id, "besetzt", std::nullopt);
  }

  // The host does not share its screen (any more): the reason is shown, and the host's end of the
  // connection that follows does not replace it with one of its own. A refused share is a refusal;
  // a share stopped while the session ran ends it as disconnected, with the reason.
  void ohne_freigabe_enden(std::string_view grund, std::string text, std::optional<Zustand> zustand) {
    zellen->ende_erklaert = true;
    senke->fehler(std::string(grund), std::move(text));
    if (zustand) senke->zustand(*zustand);
  }

  // The peer refused: the exchange ends here without a failure counted against anybody.
  void handeln(signal::Signal::Fehler& m, const std::string& peer_id) {
    if (stand == Stand::zugelassen && m.grund == kFreigabeAbgelehnt) {
      // Admitted, but the host's user did not share the screen: the session ends without a
      // picture, and the viewer says why.
      zeile(fmt::format("ZUGANG verweigert grund={}", kFreigabeAbgelehnt));
      return ohne_freigabe_enden(kFreigabeAbgelehnt,
                                 "Der Host gibt seinen Bildschirm nicht frei — dort wurde der Freigabe-Dialog "
                                 "abgelehnt oder geschlossen.",
                                 Zustand::abgewiesen);
    }
    if (stand == Stand::zugelassen && m.grund == kFreigabeDialog) {
      // Not an end: the picture stays black while the host's user is asked; the viewer is told.
      zeile(fmt::format("FREIGABE-DIALOG am=gegenstelle frist_s={}", m.sekunden.value_or(0)));
      return;
    }
    if (stand == Stand::zugelassen && m.grund == kFreigabeUnbeantwortet) {
      zeile(fmt::format("ZUGANG verweigert grund={}", kFreigabeUnbeantwortet));
      return ohne_freigabe_enden(kFreigabeUnbeantwortet,
                                 "Der Host hat die Freigabe seines Bildschirms nicht bestätigt — der Dialog seines "
                                 "Desktops blieb unbeantwortet, bis seine Frist ablief (niemand am Rechner?).",
                                 Zustand::abgewiesen);
    }
    if (stand == Stand::zugelassen && m.grund == kFreigabeUnmoeglich) {
      zeile(fmt::format("ZUGANG verweigert grund={}", kFreigabeUnmoeglich));
      return ohne_freigabe_enden(kFreigabeUnmoeglich,
                                 "Der Desktop des Hosts lässt sich nicht teilen — Telvarin hat für ihn kein eigenes "
                                 "Back-end, und sein Desktop-Portal bietet keine Fernsteuerung mit Bildschirmfreigabe.",
                                 Zustand::abgewiesen);
    }
    if (stand == Stand::zugelassen && m.grund == kFreigabeKwin) {
      zeile(fmt::format("ZUGANG verweigert grund={}", kFreigabeKwin));
      return ohne_freigabe_enden(kFreigabeKwin,
                                 "Der Host teilt seinen Bildschirm nicht — KWin (KDE Plasma) gibt Telvarin dort "
                                 "seine Bildschirmaufnahme und Eingabe nicht frei: der unbeaufsichtigte Zugang ist in "
                                 "den Einstellungen des Hosts nicht (mehr) eingeschaltet.",
                                 Zustand::abgewiesen);
    }
    if (stand == Stand::zugelassen && m.grund == kBildFehlt) {
      // Not an end: the session stands, the picture stays black; the viewer is told why.
      zeile(bild_fehlt_zeile(false, m.text, m.sekunden.value_or(0)));
      return;
    }
    if (stand == Stand::zugelassen && m.grund == kFreigabeBeendet) {
      // The host's user stopped sharing: the session ends instead of keeping its last picture.
      zeile("FREIGABE beendet von=host");
      return ohne_freigabe_enden(kFreigabeBeendet, "Der Host hat die Bildschirmfreigabe beendet.", std::nullopt);
    }
    if (stand != Stand::offen) return verworfen("Abweisung");
    const auto grund = grundwort(m.grund);
    zeile(fmt::format("ZUGANG abgewiesen_von={} grund={}", peer_id, grund));
    if (grund == "gesperrt" && m.sekunden) {
      gesperrt_melden(*senke, id, peer_id, std::min(*m.sekunden, max_fremde_sperre_s));
    } else {
      zeile(fmt::format("ZUGANG verweigert grund={}", grund));
      // The viewer's window shows this text: say what the user can mend.
      senke->fehler(grund, abweisungstext(grund));
      senke->zustand(Zustand::abgewiesen);
    }
    beenden_verweigert(grund);
  }
};

}  // namespace

signal::Signal anwesenheitsfrage(const std::string& peer_id, const std::string& id) {
  const signal::RTCIceCandidateInit ende{
      .candidate = "", .sdp_mid = "0", .sdp_mline_index = 0, .username_fragment = std::nullopt, .url = std::nullopt};
  return signal::Signal{signal::Signal::Ice{peer_id, id, signal::als_wert(ende)}};
}

bool kandidat_passt(const rtc::CandidateInit& kandidat, const std::optional<std::string>& gebundene_ufrag) {
  const auto k = rtc::Candidate::from_init(kandidat);
  return k && gebundene_ufrag && (k->username_fragment.empty() || k->username_fragment == *gebundene_ufrag);
}

bool vom_gegenueber(std::string_view von, std::string_view peer_id) {
  return basis::normierung::normiere_sitzungspasswort(von) == basis::normierung::normiere_sitzungspasswort(peer_id);
}

void vermittlung_fehler_melden(ereignis::Ereignisse& senke, const signal::Signal::Fehler& f) {
  if (f.grund == "id_belegt" && f.sekunden) return senke.nummer_gebunden(f.text, *f.sekunden);
  senke.fehler(f.grund, f.text);
}

void abweisung_senden(const signalweg::Schlange::Sender& ausgang, const std::string& peer, const std::string& id,
                      std::string_view grund, std::optional<std::uint64_t> sekunden) {
  ausgang.senden(signal::Signal{signal::Signal::Fehler{std::string(grund), "Zugang verweigert", peer, id, sekunden}});
}

void bild_fehlt_senden(const signalweg::Schlange::Sender& ausgang, const std::string& peer, const std::string& id,
                       std::string_view wort, std::uint64_t sekunden) {
  ausgang.senden(
      signal::Signal{signal::Signal::Fehler{std::string(kBildFehlt), std::string(wort), peer, id, sekunden}});
}

asio::awaitable<void> lesen(Leser leser) {
  Austausch l(std::move(leser));
  l.ex = co_await asio::this_coro::executor;
  if (l.klingelt) l.weiter_klingeln = std::make_shared<Nachklingeln>(l.ex);
  if (l.klingelt && l.anmeldung->beweist()) {
    *l.klingel_offen = true;
    l.klingel_uhr = std::make_shared<asio::steady_timer>(l.ex);
    asio::co_spawn(
        l.ex,
        ohne_herausforderung_klingeln(l.klingel_uhr, l.zellen, l.ausgang, l.id, l.klingel_offen, l.weiter_klingeln),
        asio::detached);
  } else if (l.klingelt) {
    // The ring went before the reader started.
    asio::co_spawn(l.ex, nachklingeln(l.weiter_klingeln, l.zellen, l.ausgang, l.id), asio::detached);
  }
  // The session's requests reach this reader while it lives (both run on the session's strand).
  struct Uebernahme {
    std::shared_ptr<Neustartauftrag> auftrag;
    ~Uebernahme() {
      if (auftrag) auftrag->loslassen();
    }
  } uebernahme{l.auftrag};
  if (uebernahme.auftrag)
    uebernahme.auftrag->uebernehmen({.netz_geaendert = [&l] { l.netz_geaendert(); },
                                     .neu_starten = [&l](std::string_view anlass) { l.neu_starten(anlass); }});
  for (;;) {
    auto verbindung = l.leitung->aktuell();
    auto gelesen = co_await verbindung.lesen();
    if (*l.abgebrochen) co_return;
    if (!gelesen) protokoll::log().warn("[{}] WebSocket-Fehler: {}", l.id, gelesen.error().meldung);
    const bool weg =
        !gelesen || gelesen->art == ws::Nachricht::Art::geschlossen || gelesen->art == ws::Nachricht::Art::ende;
    if (weg && !l.zellen->verbunden) {
      l.senke->zustand(Zustand::getrennt);
      co_return;
    }
    // A connected session does not need the relay for its media path: it goes on and connects
    // anew, so that its peer can still reach it.
    if (weg) {
      protokoll::log().warn("[{}] Vermittlung getrennt — die Sitzung läuft weiter und verbindet neu", l.id);
      // Named: GCC 12 destroys a lambda temporary of a co_await expression twice.
      std::function<bool()> aufhoeren = [&l] { return *l.abgebrochen || l.zellen->beendet.load(); };
      auto neu = co_await signalweg::neu_anmelden(l.url, l.optionen, l.anmeldung, std::move(aufhoeren),
                                                  std::exchange(l.netz_neu, false));
      if (!neu) co_return;
      l.leitung->ersetzen(std::move(*neu));
      // The session may have ended during the last try: its end closed only the old connection.
      if (*l.abgebrochen) {
        auto v = l.leitung->aktuell();
        v.abbrechen();
        co_return;
      }
      l.zeile(fmt::format("SIGNALING wieder_angemeldet id={}", l.id));
      l.wieder_angemeldet();
      continue;
    }
    if (gelesen->art == ws::Nachricht::Art::binaer) continue;
    auto s = signal::lesen(gelesen->text);
    if (!s) {
      protokoll::log().warn("[{}] ungültiges Signal: {}", l.id, s.error().message());
      continue;
    }
    l.handeln(std::move(*s));
  }
}

}  // namespace quandel::media_probe
