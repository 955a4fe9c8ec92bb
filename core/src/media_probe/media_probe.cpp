#include "quandel/media_probe.hpp"

#include "ice_bilanz.hpp"
#include "media_probe/daten_lauf.hpp"
#include "media_probe/host_zweig.hpp"
#include "media_probe/schlussbericht.hpp"
#include "media_probe/viewer_zweig.hpp"
#include "media_probe/zulassung.hpp"
#include "peer.hpp"
#include "quandel/normierung.hpp"
#include "quandel/pake.hpp"
#include "quandel/protokoll.hpp"
#include "quandel/signal.hpp"
#include "quandel/ws.hpp"
#include "sicherheit.hpp"
#include "signalweg.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/this_coro.hpp>
#include <fmt/format.h>
#include <rtc/certificate.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>

namespace quandel::media_probe {

namespace asio = boost::asio;
using ereignis::Zustand;

namespace {

using SignalSchlange = signalweg::Schlange;

Fehler fehler(std::string meldung) { return Fehler{std::move(meldung), {}}; }

struct Klingeln {
  std::string von;
  zugang::ZugangArt art;
};

// The waiting host reads until a usable ring arrives; every other ending ends the session.
asio::awaitable<Ergebnis<Klingeln>> auf_klingeln_warten(ws::Verbindung& verbindung, const std::string& id,
                                                        ereignis::Ereignisse& senke) {
  for (;;) {
    auto gelesen = co_await verbindung.lesen();
    if (!gelesen) co_return fehler(fmt::format("[{}] WebSocket-Fehler beim Warten: {}", id, gelesen.error().meldung));
    switch (gelesen->art) {
      case ws::Nachricht::Art::geschlossen:
        co_return fehler(fmt::format("[{}] Vermittlung getrennt, kein Klingeln", id));
      case ws::Nachricht::Art::ende:
        co_return fehler(
            fmt::format("[{}] die Vermittlung hat die Verbindung geschlossen, bevor jemand geklingelt hat", id));
      case ws::Nachricht::Art::binaer: continue;
      case ws::Nachricht::Art::text: break;
    }
    auto s = signal::lesen(gelesen->text);
    if (!s) {
      protokoll::log().warn("[{}] ungültiges Signal beim Warten: {}", id, s.error().message());
      continue;
    }
    if (const auto* k = std::get_if<signal::Signal::Klingel>(&s->wert)) {
      auto von = normierung::normiere_sitzungspasswort(k->from);
      if (von.empty()) {
        protokoll::log().warn("[{}] Klingeln ohne Absender — ignoriert", id);
        continue;
      }
      co_return Klingeln{std::move(von), zugang::parse_zugang_art(k->zugang).value_or(zugang::ZugangArt::Unbenannt)};
    }
    if (const auto* f = std::get_if<signal::Signal::Fehler>(&s->wert)) {
      // Only the server's own reports end the wait; a client's refusal belongs to no exchange yet.
      if (!f->from.empty()) {
        protokoll::log().warn("[{}] Abweisung von {} vor dem Klingeln — verworfen", id, f->from);
        continue;
      }
      protokoll::zeile(senke, fmt::format("SIGNALING fehler={}", f->grund));
      senke.fehler(f->grund, f->text);
      co_return fehler(fmt::format("[{}] Vermittlung: {}", id, f->text));
    }
    // Register, Offer, Answer, Ice, Pake before the ring: dropped unread.
  }
}

// Which side admits the other and whether it needs a secret of its own.
struct Seite {
  bool zulassend;
  bool geheimnis_noetig;
};

Seite seite_bestimmen(const MediaProbeConfig& c) {
  if (c.wartet_auf_klingeln) return {true, !c.angebot};
  if (c.klingelt) return {false, true};
  if (c.sender) return {false, true};
  return {true, !c.angebot};
}

// Nudges the run loop from the peer connection's thread and from the reader. What happened is kept
// in flags that the run loop reads before each wait; the wakeup itself only ends a wait. All
// waiting happens on the session's strand, so a wakeup posted there cannot get lost between a
// look at the flags and the wait.
class Anstoss : public std::enable_shared_from_this<Anstoss> {
 public:
  explicit Anstoss(asio::any_io_executor ex) : timer_(std::move(ex)) {}
  void wecken() {
    asio::post(timer_.get_executor(), [selbst = shared_from_this()] { selbst->timer_.cancel(); });
  }
  asio::awaitable<void> warten_bis(std::chrono::steady_clock::time_point bis) {
    timer_.expires_at(bis);
    co_await timer_.async_wait(asio::as_tuple(asio::use_awaitable));
  }

 private:
  asio::steady_timer timer_;
};

// The cells a session's run loop shares with its reader task and the peer connection's handler.
struct Zellen {
  std::mutex sperre;
  std::string grund;                                             // the reason word of a refusal, from either side
  std::optional<std::pair<std::string, std::string>> zulassung;  // short code, peer fingerprint
  zugang::ZugangArt art = zugang::ZugangArt::Unbenannt;
  std::string peer_id;  // empty until known (a direct viewer learns it from the offer)
  // Data channels other than "input" are taken up only after the PAKE admission.
  std::atomic<bool> zugelassen{false};
  std::atomic<bool> verbunden{false};
  std::atomic<bool> beendet{false};
  std::atomic<bool> verweigert{false};
  std::shared_ptr<Anstoss> wecker;

  std::string peer() {
    std::lock_guard lock(sperre);
    return peer_id;
  }
};

// One lockout table per access file, kept by the admitting side: a peer that keeps guessing is
// locked across the sessions a host process runs, and through the file beside the access file
// across restarts of the process.
class ProzessSperre {
 public:
  static ProzessSperre& instanz(const std::optional<std::filesystem::path>& zugang_datei) {
    static std::mutex tabellen_sperre;
    static std::map<std::filesystem::path, std::unique_ptr<ProzessSperre>> tabellen;
    std::lock_guard lock(tabellen_sperre);
    auto& p = tabellen[zugang_datei.value_or("")];
    if (!p)
      p = std::make_unique<ProzessSperre>(zugang_datei ? pake::Sperre(pake::sperr_datei(*zugang_datei))
                                                       : pake::Sperre());
    return *p;
  }
  std::optional<std::uint64_t> fehler(const std::string& peer) {
    std::lock_guard lock(sperre_);
    return tabelle_.fehler(peer);
  }
  std::optional<std::uint64_t> gesperrt(const std::string& peer) {
    std::lock_guard lock(sperre_);
    return tabelle_.gesperrt(peer);
  }
  void erfolg(const std::string& peer) {
    std::lock_guard lock(sperre_);
    tabelle_.erfolg(peer);
  }
  explicit ProzessSperre(pake::Sperre tabelle) : tabelle_(std::move(tabelle)) {}

 private:
  std::mutex sperre_;
  pake::Sperre tabelle_;
};

void gesperrt_melden(ereignis::Ereignisse& senke, const std::string& id, const std::string& peer, std::uint64_t s) {
  protokoll::zeile(senke, fmt::format("ZUGANG gesperrt_s={} peer={}", s, peer));
  protokoll::log().warn("[{}] Zugang gesperrt (noch {}s)", id, s);
  senke.gesperrt_fuer(s);
  senke.zustand(Zustand::gesperrt);
}

std::string typ_debug(rtc::CandidateType t) {
  switch (t) {
    case rtc::CandidateType::host: return "Host";
    case rtc::CandidateType::srflx: return "Srflx";
    case rtc::CandidateType::prflx: return "Prflx";
    case rtc::CandidateType::relay: return "Relay";
    case rtc::CandidateType::unspecified: break;
  }
  return "Unspecified";
}

const std::array<std::string_view, 3> kanal_namen{"input", "zwischenablage", "datei"};

// Holds the data session until the grace has run out or the session ended (its end ends the wait).
asio::awaitable<void> weg_nach_frist(std::shared_ptr<daten::kanal::DatenSitzung> daten) {
  co_await daten->verbindung_weg_nach_frist(std::chrono::seconds(30));
}

// The peer connection's one event handler: candidates out, states into the tally and to the run
// loop, incoming data channels through the gate.
class Handler : public std::enable_shared_from_this<Handler> {
 public:
  Handler(std::string id, signalweg::Schlange::Sender ausgang, ereignis::EreignissePtr senke,
          std::shared_ptr<Zellen> zellen, std::shared_ptr<ice_bilanz::IceBilanz> bilanz, asio::any_io_executor ex,
          std::shared_ptr<daten::kanal::DatenSitzung> daten)
      : id_(std::move(id)),
        ausgang_(std::move(ausgang)),
        senke_(std::move(senke)),
        zellen_(std::move(zellen)),
        bilanz_(std::move(bilanz)),
        ex_(std::move(ex)),
        daten_(std::move(daten)) {}

  void installieren(rtc::PeerConnection& pc) {
    auto selbst = shared_from_this();
    pc.on_local_candidate([selbst](const rtc::Candidate& k) { selbst->kandidat(k); });
    pc.on_ice_connection_state([selbst](rtc::IceConnectionState s) {
      protokoll::log().info("[{}] ICE-Verbindungszustand: {}", selbst->id_, rtc::to_string(s));
      selbst->bilanz_->ice_setzen(std::string(rtc::to_string(s)));
    });
    pc.on_gathering_state([selbst](rtc::IceGatheringState s) {
      protokoll::log().info("[{}] ICE-Sammelzustand: {}", selbst->id_, rtc::to_string(s));
      if (selbst->bilanz_->gathering_setzen(std::string(rtc::to_string(s))))
        protokoll::zeile(*selbst->senke_, selbst->bilanz_->zeile("gathering"));
    });
    pc.on_connection_state([selbst](rtc::PeerConnectionState s) { selbst->zustand(s); });
    pc.on_data_channel([selbst](std::shared_ptr<rtc::DataChannel> k) { selbst->kanal(std::move(k)); });
  }

  // A channel of this side, kept for the session's life.
  void eigener_kanal(std::shared_ptr<rtc::DataChannel> k) {
    k->on_open([id = id_, label = k->label()] { protokoll::log().info("[{}] DATEN kanal={} offen", id, label); });
    std::lock_guard lock(sperre_);
    kanaele_.push_back(std::move(k));
  }

  // The viewer's branch takes the "input" channel from here.
  void eingang_weiterleiten(std::shared_ptr<KanalEingang> eingang) {
    std::lock_guard lock(sperre_);
    eingang_ = std::move(eingang);
  }

  // Lets go of the signal queue and the channels; called when the session ends.
  void loesen() {
    std::lock_guard lock(sperre_);
    ausgang_.reset();
    kanaele_.clear();
  }

 private:
  void kandidat(const rtc::Candidate& k) {
    protokoll::log().info("[{}] lokaler ICE-Kandidat: typ={} {}:{}", id_, typ_debug(k.type), k.address, k.port);
    bilanz_->lokal(rtc::to_string(k.type));
    auto wert = signal::als_wert(peer::aus_rtc(k.to_init()));
    std::lock_guard lock(sperre_);
    if (ausgang_) ausgang_->senden(signal::Signal{signal::Signal::Ice{zellen_->peer(), id_, std::move(wert)}});
  }

  void zustand(rtc::PeerConnectionState s) {
    protokoll::log().info("[{}] Verbindungszustand: {}", id_, rtc::to_string(s));
    bilanz_->pc_setzen(std::string(rtc::to_string(s)));
    if (daten_) daten_folgen(s);
    switch (s) {
      case rtc::PeerConnectionState::connected:
        zellen_->verbunden = true;
        zellen_->wecker->wecken();
        break;
      case rtc::PeerConnectionState::disconnected:
      case rtc::PeerConnectionState::failed:
      case rtc::PeerConnectionState::closed:
        senke_->zustand(Zustand::getrennt);
        zellen_->beendet = true;
        zellen_->wecker->wecken();
        break;
      case rtc::PeerConnectionState::new_:
      case rtc::PeerConnectionState::connecting: break;
    }
  }

  // The data session follows the connection: up while connected; a drop is given 30 s to come
  // back before open receptions end; failed or closed ends them and wakes waiting senders.
  void daten_folgen(rtc::PeerConnectionState s) {
    switch (s) {
      case rtc::PeerConnectionState::connected: daten_->verbindung_steht(true); break;
      case rtc::PeerConnectionState::disconnected:
        daten_->verbindung_steht(false);
        asio::co_spawn(ex_, weg_nach_frist(daten_), asio::detached);
        break;
      case rtc::PeerConnectionState::failed:
      case rtc::PeerConnectionState::closed:
        daten_->verbindung_steht(false);
        daten_->verbindung_weg();
        break;
      case rtc::PeerConnectionState::new_:
      case rtc::PeerConnectionState::connecting: break;
    }
  }

  void kanal(std::shared_ptr<rtc::DataChannel> k) {
    const auto label = k->label();
    if (label == "input") {
      protokoll::log().info("[{}] Eingabekanal '{}' vom Host empfangen", id_, label);
      std::lock_guard lock(sperre_);
      if (eingang_) eingang_->legen(k);
    } else if (label == "zwischenablage" || label == "datei") {
      if (!zellen_->zugelassen || !daten_) {
        protokoll::log().warn("[{}] DATEN kanal={} vor dem Gate abgewiesen", id_, label);
        return;
      }
      protokoll::log().info("[{}] DATEN kanal={} angenommen", id_, label);
      daten::kanal::spawn_kanal_loop(ex_, k, label, daten_);
    } else {
      protokoll::log().warn("[{}] unerwarteter DataChannel '{}' — ignoriert", id_, label);
      return;
    }
    std::lock_guard lock(sperre_);
    kanaele_.push_back(std::move(k));
  }

  const std::string id_;
  std::mutex sperre_;
  std::optional<signalweg::Schlange::Sender> ausgang_;
  std::vector<std::shared_ptr<rtc::DataChannel>> kanaele_;
  std::shared_ptr<KanalEingang> eingang_;
  ereignis::EreignissePtr senke_;
  std::shared_ptr<Zellen> zellen_;
  std::shared_ptr<ice_bilanz::IceBilanz> bilanz_;
  asio::any_io_executor ex_;
  std::shared_ptr<daten::kanal::DatenSitzung> daten_;  // none without data channels
};

// A reason word from the peer goes into lines and events: only a short lower-case word is taken.
std::string grundwort(std::string_view wort) {
  const bool lesbar = !wort.empty() && wort.size() <= 32 &&
                      std::all_of(wort.begin(), wort.end(), [](char c) { return (c >= 'a' && c <= 'z') || c == '_'; });
  return lesbar ? std::string(wort) : std::string("unbekannt");
}

// A lockout that the peer reports is shown for at most a day.
constexpr std::uint64_t max_fremde_sperre_s = 86'400;

// Tells the peer over signalling that admission was refused, so that it need not wait for its
// deadline: a Fehler addressed to it, with the lockout's seconds when one runs.
void abweisung_senden(const signalweg::Schlange::Sender& ausgang, const std::string& peer, const std::string& id,
                      std::string_view grund, std::optional<std::uint64_t> sekunden) {
  ausgang.senden(signal::Signal{signal::Signal::Fehler{std::string(grund), "Zugang verweigert", peer, id, sekunden}});
}

// The signalling reader: everything the server relays once the peer connection exists.
struct Leser {
  std::optional<pake::PakeGate> gate;
  std::string id;
  std::optional<zugang::HostGeheimnisse> geheimnisse;
  ws::Verbindung verbindung;
  std::shared_ptr<rtc::PeerConnection> pc;
  ereignis::EreignissePtr senke;
  std::shared_ptr<Zellen> zellen;
  signalweg::Schlange::Sender ausgang;
  std::shared_ptr<ice_bilanz::IceBilanz> bilanz;
  bool zulassend = false;
  std::shared_ptr<std::atomic<bool>> abgebrochen;
  // This side made the offer and started the exchange.
  bool anrufer = false;
  // The local access file: a ringing viewer with a fixed password falls back on its salt and costs
  // when the host names none.
  std::filesystem::path zugang_datei;
  ProzessSperre* sperre = nullptr;  // lives as long as the process

  std::optional<rtc::SessionDescription> slot{};
  // The offer fingerprint the callee's gate is bound to; only an offer with it is applied.
  std::optional<std::string> gebundener_fp{};
  // The ICE username fragment of the description the exchange bound: only candidates that name it
  // are taken.
  std::optional<std::string> gebundene_ufrag{};
  peer::Kandidatenpuffer puffer{};

  // Where the exchange stands. Each step is taken once and in its order; once admission has ended
  // either way, nothing of the exchange is taken any more.
  enum class Stand { offen, zugelassen, verweigert };
  Stand stand = Stand::offen;
  bool hallo_da = false;    // the first message of the other side was taken
  bool bindung_da = false;  // the other side's binding message was taken
  bool answer_da = false;   // (caller) the answer was taken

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
    zellen->wecker->wecken();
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

  void zulassung_merken() {
    stand = Stand::zugelassen;
    auto code = gate->kurzcode();
    std::lock_guard lock(zellen->sperre);
    if (code && gebundener_fp) zellen->zulassung = std::pair(*code, *gebundener_fp);
    zellen->zugelassen = true;
  }

  void senden(signal::Signal s) { ausgang.senden(std::move(s)); }

  void handeln(signal::Signal s) {
    using S = signal::Signal;
    // The server's own reports carry no "from".
    if (const auto* f = std::get_if<S::Fehler>(&s.wert); f && f->from.empty()) {
      protokoll::log().warn("[{}] Vermittlung meldet {}: {}", id, f->grund, f->text);
      senke->fehler(f->grund, f->text);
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
    if (von != nullptr && !peer_id.empty() && normierung::normiere_sitzungspasswort(*von) != peer_id &&
        !std::holds_alternative<S::Klingel>(s.wert)) {
      protokoll::log().warn("[{}] Nachricht von {} statt {} — verworfen", id, *von, peer_id);
      return;
    }
    std::visit([&](auto& m) { handeln(m, peer_id); }, s.wert);
  }

  void handeln(signal::Signal::Register&, const std::string&) {}

  void handeln(signal::Signal::Offer& m, const std::string& peer_id) {
    auto d = signal::beschreibung_aus_wert(m.payload);
    if (!d) {
      protokoll::log().warn("[{}] Offer-SDP unlesbar: {}", id, d.error().message());
      return;
    }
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

  bool passt(const rtc::CandidateInit& k) const {
    const auto kandidat = rtc::Candidate::from_init(k);
    return kandidat && gebundene_ufrag && kandidat->username_fragment == *gebundene_ufrag;
  }

  void handeln(signal::Signal::Ice& m, const std::string&) {
    // Once the connection stands, no new path is taken: a candidate now can only steer the checks
    // towards an address somebody else chose.
    if (zellen->verbunden) {
      protokoll::log().warn("[{}] ICE-Kandidat nach dem Verbindungsaufbau — verworfen", id);
      return;
    }
    auto k = signal::kandidat_aus_wert(m.payload);
    if (!k) {
      protokoll::log().warn("[{}] ICE-Kandidat unlesbar: {}", id, k.error().message());
      return;
    }
    auto init = peer::nach_rtc(*k);
    if (gebundene_ufrag && !passt(init)) {
      protokoll::log().warn("[{}] ICE-Kandidat mit fremder ufrag — verworfen", id);
      return;
    }
    bilanz->remote_aus_sdp(k->candidate);
    if (!puffer.remote_gesetzt) {
      puffer.kandidaten.push_back(std::move(init));
      return;
    }
    if (auto r = pc->add_ice_candidate(init); !r)
      protokoll::log().warn("[{}] add_ice_candidate: {}", id, r.error().message);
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
    if (!zulassend && art != zugang::ZugangArt::Code && geheimnisse->w) {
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

  void handeln(signal::Signal::Klingel& m, const std::string&) {
    protokoll::log().warn("[{}] Klingeln von {} während laufender Sitzung — ignoriert", id, m.from);
  }

  // The peer refused: the exchange ends here without a failure counted against anybody.
  void handeln(signal::Signal::Fehler& m, const std::string& peer_id) {
    if (stand != Stand::offen) return verworfen("Abweisung");
    const auto grund = grundwort(m.grund);
    zeile(fmt::format("ZUGANG abgewiesen_von={} grund={}", peer_id, grund));
    if (grund == "gesperrt" && m.sekunden) {
      gesperrt_melden(*senke, id, peer_id, std::min(*m.sekunden, max_fremde_sperre_s));
    } else {
      zeile(fmt::format("ZUGANG verweigert grund={}", grund));
      // The viewer's window shows this text: say what the user can mend.
      senke->fehler(grund, grund == pake::wort(pake::Grund::FalschesPasswort)
                               ? "Der Zugang wurde verweigert — Passwort oder Code stimmt nicht."
                               : "Zugang verweigert");
      senke->zustand(Zustand::abgewiesen);
    }
    beenden_verweigert(grund);
  }
};

asio::awaitable<void> lesen(std::shared_ptr<Leser> l) {
  for (;;) {
    auto gelesen = co_await l->verbindung.lesen();
    if (*l->abgebrochen) co_return;
    if (!gelesen) {
      protokoll::log().warn("[{}] WebSocket-Fehler: {}", l->id, gelesen.error().meldung);
      l->senke->zustand(Zustand::getrennt);
      co_return;
    }
    switch (gelesen->art) {
      case ws::Nachricht::Art::geschlossen:
      case ws::Nachricht::Art::ende: l->senke->zustand(Zustand::getrennt); co_return;
      case ws::Nachricht::Art::binaer: continue;
      case ws::Nachricht::Art::text: break;
    }
    auto s = signal::lesen(gelesen->text);
    if (!s) {
      protokoll::log().warn("[{}] ungültiges Signal: {}", l->id, s.error().message());
      continue;
    }
    l->handeln(std::move(*s));
  }
}

std::optional<rtc::CertificatePem> als_pem(const std::optional<sicherheit::Zertifikat>& z) {
  if (!z) return std::nullopt;
  auto c = rtc::Certificate::from_der(z->zertifikat_der(), z->schluessel_pkcs8_der());
  if (!c) return std::nullopt;
  return rtc::CertificatePem{c->to_pem(), {}};
}

// What every phase of one session uses: its id, its event sink and its runtime (a strand).
struct Lauf {
  std::string id;
  ereignis::EreignissePtr senke_ptr;
  ereignis::Ereignisse& senke;
  asio::any_io_executor ex;

  void zeile(std::string_view text) const { protokoll::zeile(senke, text); }
};

// The secrets of this side: which side it is and what it proves or checks admission with.
struct Zugangsstand {
  Seite seite;
  std::optional<zugang::HostGeheimnisse> geheimnisse;
};

// The connection to the signalling server and the queue its writer task sends from.
struct Signalweg {
  ws::Verbindung verbindung;
  SignalSchlange::Sender ausgang;
  std::shared_ptr<signalweg::SendeFehler> sendefehler;

  // A failure after a send error is a consequence of it: report the send error.
  Fehler scheitern(Fehler f) const { return sendefehler->lesen().value_or(std::move(f)); }
  Ergebnis<> einreihen(signal::Signal s) const {
    if (ausgang.senden(std::move(s)) != SignalSchlange::Abgabe::angenommen) return scheitern(fehler("channel closed"));
    return {};
  }
};

// Who the session is with and the kind of access it asks for or was asked for.
struct Gegenueber {
  std::string peer_id;
  zugang::ZugangArt art;
};

// The peer connection and what hangs on it until the session ends.
struct Verbindungsbau {
  std::shared_ptr<Zellen> zellen;
  std::shared_ptr<ice_bilanz::IceBilanz> bilanz;
  std::shared_ptr<verlusttest::VerlustZaehler> verlust;
  std::shared_ptr<rtc::PeerConnection> pc;
  std::shared_ptr<daten::kanal::DatenSitzung> datensitzung;  // none without data channels
  std::shared_ptr<Handler> handler;
  RxStatsPtr rx;
  std::shared_ptr<media::Anzeige> anzeige;
  std::unique_ptr<ViewerVorbau> vorbau;  // the viewer's
};

// What the host's offer leaves for the admission and the media: the caller's gate and the
// prepared video track and input side.
struct Angebot {
  std::optional<pake::PakeGate> gate;
  std::optional<HostVorbereitung> host_teil;
};

// The admitted peer as the exchange left it.
struct Zugelassen {
  std::optional<std::pair<std::string, std::string>> zulassung;  // short code, peer fingerprint
  Gegenueber gegenueber;
};

// However the session ends (also when its runtime is shut down), the reader stops, the handler
// lets go and the peer connection closes: after close() no callback of it runs. Then the data
// side ends: its receive loops and a running grace wait let go of the data session and the
// channels (which keep the connection's context).
struct Ende {
  std::shared_ptr<rtc::PeerConnection> pc;
  std::shared_ptr<Handler> handler;
  std::shared_ptr<std::atomic<bool>> abgebrochen;
  ws::Verbindung verbindung;
  std::shared_ptr<daten::kanal::DatenSitzung> daten;
  ~Ende() {
    *abgebrochen = true;
    verbindung.abbrechen();
    handler->loesen();
    pc->close();
    if (daten) daten->verbindung_weg();
  }
};

// Secrets: which side this is, the secrets it admits or proves with, and their lines.
Ergebnis<Zugangsstand> geheimnisse_vorbereiten(const MediaProbeConfig& config, const Lauf& lauf) {
  Zugangsstand stand{.seite = seite_bestimmen(config), .geheimnisse = std::nullopt};
  if (stand.seite.geheimnis_noetig && config.geheimnis.empty())
    return fehler(fmt::format(
        "[{}] kein Zugangspasswort — es kommt ausschließlich aus der Umgebungsvariablen QUANDEL_ZUGANG_PASS (nie als "
        "Flag). PAKE ist Pflicht.",
        lauf.id));
  bool uebernommen = false;
  if (stand.seite.zulassend && !config.angebot) {
    auto g = zugang::HostGeheimnisse::aus_passwort(config.geheimnis);
    if (!g) return g.error();
    stand.geheimnisse = std::move(*g);
  } else if (stand.seite.zulassend) {
    auto g = zugang::HostGeheimnisse::neu_mit_code(
        *config.angebot, config.zugang_datei.value_or(""),
        config.einmalcode ? std::optional<std::string_view>(*config.einmalcode) : std::nullopt);
    if (!g) return g.error();
    stand.geheimnisse = std::move(g->geheimnisse);
    uebernommen = g->uebernommen;
  } else if (config.klingelt) {
    auto g = zugang::HostGeheimnisse::getippt(config.client_art, config.geheimnis);
    if (!g) return g.error();
    stand.geheimnisse = std::move(*g);
  }
  if (stand.seite.zulassend && stand.geheimnisse && stand.geheimnisse->einmalcode) {
    const auto& code = *stand.geheimnisse->einmalcode;
    lauf.zeile(fmt::format("ZUGANG einmalcode={} laenge={}", zugang::maskiert(code), normierung::zeichenzahl(code)));
    lauf.senke.einmalcode(code);
    lauf.zeile(fmt::format("ZUGANG-KENNUNG sha16={} uebernommen={}",
                           zugang::kennung(std::span(reinterpret_cast<const std::uint8_t*>(code.data()), code.size())),
                           uebernommen ? "ja" : "nein"));
  }
  if (config.angebot) lauf.zeile(fmt::format("ZUGANG bereit modus={} annahmen=1", zugang::wort(*config.angebot)));

  const auto messbalken = fmt::format("MESSBALKEN aus={} rolle={} bits=64 block_px=24",
                                      config.messbalken_aus ? "ja" : "nein", config.sender ? "sender" : "empfaenger");
  lauf.zeile(messbalken);
  protokoll::log().info("{}", messbalken);
  return stand;
}

// Register: the signalling connection, its writer task (handed out through schreiber) and the
// registration under this side's id.
asio::awaitable<Ergebnis<Signalweg>> anmelden(const MediaProbeConfig& config, const Lauf& lauf,
                                              std::shared_ptr<signalweg::Schreiber>& schreiber) {
  protokoll::log().info("[{}] verbinde zum Signaling {}", lauf.id, config.signaling_url);
  lauf.senke.zustand(Zustand::signaling);
  ws::Optionen optionen;
  optionen.ruhe_frist = config.signal_ruhe;
  auto verbunden = co_await ws::Verbindung::aufbauen(config.signaling_url, optionen);
  if (!verbunden) co_return verbunden.error();
  auto schlange = SignalSchlange::neu();
  Signalweg weg{.verbindung = std::move(*verbunden),
                .ausgang = std::move(schlange.first),
                .sendefehler = std::make_shared<signalweg::SendeFehler>()};
  schreiber =
      signalweg::Schreiber::starten(lauf.ex, std::move(schlange.second), weg.verbindung, weg.sendefehler, lauf.id);
  if (auto r = weg.einreihen(signal::Signal{signal::Signal::Register{lauf.id}}); !r) co_return r.error();
  if (!config.sender) lauf.senke.zustand(Zustand::wartet);
  co_return weg;
}

// Ring: the ringing viewer rings, the waiting host waits for a ring and refuses a kind of access
// it does not offer; the admitting host refuses a locked peer. All before anything of the peer
// connection is built.
asio::awaitable<Ergebnis<Gegenueber>> klingeln(const MediaProbeConfig& config, const Lauf& lauf, Signalweg& weg,
                                               const Zugangsstand& stand) {
  const auto& id = lauf.id;
  Gegenueber gegenueber{.peer_id = config.ziel_id, .art = config.client_art};
  auto& peer_id = gegenueber.peer_id;
  if (config.klingelt) {
    const auto art = std::string(zugang::wort(gegenueber.art));
    if (auto r = weg.einreihen(signal::Signal{signal::Signal::Klingel{peer_id, id, art, json::Value()}}); !r)
      co_return r.error();
    lauf.zeile(fmt::format("KLINGEL an={} art={}", peer_id, art));
  }
  if (config.wartet_auf_klingeln) {
    lauf.zeile(fmt::format("KLINGEL wartet id={}", id));
    lauf.senke.zustand(Zustand::wartet);
    auto klingeln = co_await auf_klingeln_warten(weg.verbindung, id, lauf.senke);
    if (!klingeln) co_return weg.scheitern(klingeln.error());
    gegenueber = Gegenueber{.peer_id = std::move(klingeln->von), .art = klingeln->art};
    lauf.zeile(fmt::format("KLINGEL von={} art={}", peer_id, zugang::wort(gegenueber.art)));
    lauf.senke.klingel(peer_id, zugang::wort(gegenueber.art));

    // A ring for a kind of access this host does not offer can only be refused; nothing of the
    // peer connection is needed to know that, so it is refused before one is built.
    if (!stand.geheimnisse) co_return fehler(fmt::format("[{}] wartend ohne eigene Geheimnisse", id));
    if (!stand.geheimnisse->pake_material(gegenueber.art)) {
      lauf.zeile("ZUGANG verweigert grund=falsches_passwort");
      lauf.senke.zustand(Zustand::abgewiesen);
      lauf.senke.fehler("falsches_passwort", "Zugang verweigert");
      abweisung_senden(weg.ausgang, peer_id, id, "falsches_passwort", std::nullopt);
      co_return fehler(
          fmt::format("[{}] Zugang verweigert (grund=falsches_passwort, verlangte Art {} gibt es hier nicht)", id,
                      zugang::wort(gegenueber.art)));
    }
  }

  if (stand.seite.zulassend && !peer_id.empty()) {
    if (auto s = ProzessSperre::instanz(config.zugang_datei).gesperrt(peer_id)) {
      gesperrt_melden(lauf.senke, id, peer_id, *s);
      abweisung_senden(weg.ausgang, peer_id, id, "gesperrt", s);
      co_return fehler(fmt::format("[{}] Zugang verweigert (grund=falsches_passwort)", id));
    }
  }
  co_return gegenueber;
}

// Build the peer: ICE servers and certificate, the connection with its handler and data session,
// and on the viewer the receiving side, ready before the offer is applied.
Ergebnis<Verbindungsbau> peer_bauen(const MediaProbeConfig& config, const Lauf& lauf, const Signalweg& weg,
                                    const Gegenueber& gegenueber) {
  auto server = peer::ice_servers(config.stun, config.turn, config.turn_benutzer, config.turn_passwort);
  if (!server) return server.error();
  auto zertifikat = sicherheit::zertifikat_optional(config.zertifikat);
  if (!zertifikat) return zertifikat.error();
  Verbindungsbau bau;
  bau.zellen = std::make_shared<Zellen>();
  bau.zellen->wecker = std::make_shared<Anstoss>(lauf.ex);
  bau.zellen->art = gegenueber.art;
  bau.zellen->peer_id = gegenueber.peer_id;
  bau.bilanz = std::make_shared<ice_bilanz::IceBilanz>(!config.turn.empty(), config.nur_relay);
  const peer::Aufbau aufbau{.ice_servers = std::move(*server),
                            .nur_relay = config.nur_relay,
                            .zertifikat = als_pem(*zertifikat),
                            .udp_adresse = config.udp_adresse,
                            .verlust_promille = config.verlust_promille};
  bau.verlust = aufbau.verlust;
  auto gebaut = peer::bauen(aufbau);
  if (!gebaut) return gebaut.error();
  bau.pc = std::move(*gebaut);
  bau.datensitzung = daten_sitzung_anlegen(config, lauf.senke_ptr);
  bau.handler = std::make_shared<Handler>(lauf.id, weg.ausgang, lauf.senke_ptr, bau.zellen, bau.bilanz, lauf.ex,
                                          bau.datensitzung);
  bau.handler->installieren(*bau.pc);
  bau.rx = std::make_shared<GeteilteRxStats>();
  bau.anzeige = media::prozess_anzeige();
  if (!config.sender) {
    auto v = viewer_vorbereiten({.id = lauf.id,
                                 .senke = lauf.senke_ptr,
                                 .ex = lauf.ex,
                                 .pc = bau.pc,
                                 .rx = bau.rx,
                                 .anzeige = bau.anzeige,
                                 .anzeige_an = config.anzeige,
                                 .eingabe = config.eingabe,
                                 .messbalken = !config.messbalken_aus,
                                 .pli_probe = config.pli_probe,
                                 .wecken = [w = std::weak_ptr(bau.zellen->wecker)] {
                                   if (auto wecker = w.lock()) wecker->wecken();
                                 }});
    if (!v) return v.error();
    bau.vorbau = std::move(*v);
    bau.handler->eingang_weiterleiten(bau.vorbau->eingang());
  }
  return bau;
}

// Offer (the host): its data channels, the video track and input side, the offer and the caller's
// first PAKE message.
asio::awaitable<Ergebnis<Angebot>> angebot_machen(const MediaProbeConfig& config, const Lauf& lauf,
                                                  const Signalweg& weg, const Gegenueber& gegenueber,
                                                  const Zugangsstand& stand, const Verbindungsbau& bau) {
  const auto& id = lauf.id;
  const auto& peer_id = gegenueber.peer_id;
  auto& pc = *bau.pc;
  std::vector<std::shared_ptr<rtc::DataChannel>> eigene;
  for (const auto label : kanal_namen) {
    auto k = pc.create_data_channel(std::string(label));
    if (!k) co_return fehler(k.error().message);
    eigene.push_back(*k);
    if (bau.datensitzung && label != "input")
      daten::kanal::spawn_kanal_loop(lauf.ex, *k, std::string(label), bau.datensitzung);
    bau.handler->eigener_kanal(std::move(*k));
  }
  auto vorbereitet = co_await host_vorbereiten(config, pc, eigene, lauf.senke_ptr);
  if (!vorbereitet) co_return vorbereitet.error();
  Angebot angebot{.gate = std::nullopt, .host_teil = std::move(*vorbereitet)};
  auto offer = pc.create_offer();
  if (!offer) co_return fehler(offer.error().message);
  if (auto r = pc.set_local_description(*offer); !r) co_return fehler(r.error().message);
  auto lokal = pc.local_description();
  auto eigener_fp = lokal ? pake::sdp_fingerprint(lokal->sdp) : std::nullopt;
  if (!eigener_fp) co_return fehler(fmt::format("[{}] eigenes Offer ohne Fingerprint-Zeile", id));
  const auto identitaet = zugang::identitaet_mit_art(peer_id, gegenueber.art);
  std::vector<std::uint8_t> material = config.geheimnis;
  if (config.wartet_auf_klingeln) {
    material = *stand.geheimnisse->pake_material(gegenueber.art);  // checked at the ring
  } else if (config.client_art == zugang::ZugangArt::Fest) {
    // The caller speaks first and cannot learn the other side's salt: its own file's serves.
    auto v = zugang::fester_verifier(config.geheimnis, std::nullopt, config.zugang_datei.value_or(""));
    if (!v) co_return v.error();
    material.assign(v->begin(), v->end());
  }
  auto start = pake::PakeGate::anrufer(material, id, identitaet, *eigener_fp);
  if (!start) co_return fehler(fmt::format("[{}] PAKE-Start (Anrufer): {}", id, start.error().meldung));
  if (config.wartet_auf_klingeln) start->nachricht.argon2 = stand.geheimnisse->ableitung_fuer(gegenueber.art);
  angebot.gate = std::move(start->gate);
  if (auto r =
          weg.einreihen(signal::Signal{signal::Signal::Offer{peer_id, id, signal::als_wert(peer::aus_rtc(*lokal))}});
      !r)
    co_return r.error();
  protokoll::log().info("[{}] Offer an {} gesendet", id, peer_id);
  melde_nack(id, "Offer", lokal->sdp, lauf.senke);
  if (config.daten) melde_sctp(id, "Offer", lokal->sdp, lauf.senke);
  peer::sende_pake(weg.ausgang, peer_id, id, pake::PakeNachricht{start->nachricht});
  lauf.senke.zustand(Zustand::prueft_zugang);
  co_return angebot;
}

// Admission: the signalling reader runs the exchange; the run loop waits until the peer is refused,
// the admission limit has passed or the connection stands, whichever zulassung_pruefen names.
asio::awaitable<Ergebnis<Zugelassen>> zulassung_abwarten(const MediaProbeConfig& config, const Lauf& lauf,
                                                         const Signalweg& weg, signalweg::Schreiber& schreiber,
                                                         Zugangsstand stand, std::optional<pake::PakeGate> gate,
                                                         const Verbindungsbau& bau,
                                                         const std::shared_ptr<std::atomic<bool>>& abgebrochen) {
  const auto& id = lauf.id;
  auto& zellen = *bau.zellen;
  auto leser = std::make_shared<Leser>(Leser{.gate = std::move(gate),
                                             .id = id,
                                             .geheimnisse = std::move(stand.geheimnisse),
                                             .verbindung = weg.verbindung,
                                             .pc = bau.pc,
                                             .senke = lauf.senke_ptr,
                                             .zellen = bau.zellen,
                                             .ausgang = weg.ausgang,
                                             .bilanz = bau.bilanz,
                                             .zulassend = stand.seite.zulassend,
                                             .abgebrochen = abgebrochen,
                                             .anrufer = config.sender,
                                             .zugang_datei = config.zugang_datei.value_or(""),
                                             .sperre = &ProzessSperre::instanz(config.zugang_datei)});
  asio::co_spawn(lauf.ex, lesen(std::move(leser)), asio::detached);
  const auto frist = std::chrono::steady_clock::now() + zulassung_frist;
  auto ausgang = Zulassungsausgang::offen;
  while ((ausgang = zulassung_pruefen({.verweigert = zellen.verweigert,
                                       .verbunden = zellen.verbunden,
                                       .jetzt = std::chrono::steady_clock::now(),
                                       .frist = frist})) == Zulassungsausgang::offen)
    co_await zellen.wecker->warten_bis(frist);

  std::string grund;
  std::optional<std::pair<std::string, std::string>> zulassung;
  {
    std::lock_guard lock(zellen.sperre);
    if (ausgang == Zulassungsausgang::verbunden)
      co_return Zugelassen{.zulassung = zellen.zulassung, .gegenueber = {.peer_id = zellen.peer_id, .art = zellen.art}};
    grund = zellen.grund;
    zulassung = zellen.zulassung;
  }
  *abgebrochen = true;
  const bool verweigert = ausgang == Zulassungsausgang::verweigert;
  lauf.zeile(bau.bilanz->zeile(verweigert ? "verweigert" : "timeout"));
  bau.pc->close();
  if (verweigert) {
    // The refusal sent to the peer leaves before the connection is let go.
    co_await schreiber.ausgeliefert(weg.ausgang, std::chrono::seconds(1));
    co_return fehler(fmt::format("[{}] Zugang verweigert (grund={})", id, grund.empty() ? "unbekannt" : grund));
  }
  const std::string_view warum = zulassung ? "medien_ausgeblieben" : "zugang_unbestaetigt";
  lauf.zeile(fmt::format("ZUGANG timeout grund={} sekunden={}", warum, zulassung_frist.count()));
  lauf.senke.fehler(warum, "Verbindung kam nicht zustande");
  co_return fehler(fmt::format("[{}] Timeout: Verbindung kam nicht zustande (grund={})", id, warum));
}

// Connected: the lines and events of the admitted connection, the peer's recognition and the
// first look at the connection's path.
asio::awaitable<void> verbunden_melden(const MediaProbeConfig& config, const Lauf& lauf, const Zugelassen& z,
                                       const Verbindungsbau& bau) {
  const auto& [peer_id, art] = z.gegenueber;
  protokoll::log().info("[{}] verbunden — starte Medienpfad", lauf.id);
  lauf.zeile(fmt::format("ZUGANG verbunden art={} peer={}", zugang::wort(art), peer_id));
  lauf.senke.zustand(Zustand::verbunden);
  if (auto erkennung = sicherheit::zeige_sicherheit(lauf.id, peer_id, config.bekannte, z.zulassung);
      erkennung && z.zulassung) {
    const bool geaendert = *erkennung && (*erkennung)->art == sicherheit::Erkennung::Art::Geaendert;
    const bool bekannt = geaendert || (*erkennung && (*erkennung)->art == sicherheit::Erkennung::Art::Bekannt);
    lauf.senke.sicherheit(z.zulassung->first, z.zulassung->second, bekannt, geaendert);
  }
  co_await peer::melde_verbindungsweg_frueh(lauf.id, bau.pc, lauf.senke_ptr);
  lauf.zeile(bau.bilanz->zeile("verbunden"));
}

// Media: the data side, the end reporter with its interim lines and the role's media work, up to
// the final path line.
asio::awaitable<Ergebnis<>> medien_fuehren(const MediaProbeConfig& config, const Lauf& lauf, Verbindungsbau& bau,
                                           std::optional<HostVorbereitung> host_teil) {
  const auto& ex = lauf.ex;
  // Both roles run the data side; the command slot is installed before the line announces it.
  std::unique_ptr<DatenLauf> datenlauf;
  if (bau.datensitzung) {
    datenlauf = DatenLauf::starten(ex, config, bau.datensitzung);
    lauf.zeile(fmt::format("DATEN bereit rolle={}", config.sender ? "aktiv" : "passiv"));
  }

  // The end reporter; for the host it counts the frames written to the video track.
  const auto frames_gesendet = std::make_shared<std::atomic<std::uint64_t>>(0);
  auto rolle = config.sender
                   ? Schlussrolle{Schlussrolle::Host{
                         .eingabe = config.eingabe, .tippziel = config.tippziel, .frames_gesendet = frames_gesendet}}
                   : Schlussrolle{Schlussrolle::Empfaenger{.messbalken = !config.messbalken_aus,
                                                           .anzeige = config.anzeige,
                                                           .eingabe = config.eingabe,
                                                           .rx = bau.rx}};
  const auto schluss = Schlusswaechter::neu(lauf.id, lauf.senke_ptr, std::move(rolle), bau.anzeige);
  if (config.zwischenstand && config.zwischenstand->count() > 0)
    schluss->takt_uebernehmen(zwischenstand_takt(
        ex, lauf.senke_ptr, *config.zwischenstand,
        config.sender ? ZwischenRolle{ZwischenRolle::Host{}}
                      : ZwischenRolle{ZwischenRolle::Empfaenger{.messbalken = !config.messbalken_aus, .rx = bau.rx}}));

  std::optional<Fehler> aufgeschoben;
  if (!config.sender) {
    const auto zellen = bau.zellen;
    // Named: GCC 12 destroys a braced temporary in a co_await expression twice.
    ViewerZweigArgs zweig{
        .id = lauf.id,
        .ex = ex,
        .vorbau = *bau.vorbau,
        .schluss = *schluss,
        .anzeige = bau.anzeige,
        .ende = Endesignal{.beendet = [zellen] { return zellen->beendet.load(); },
                           .warten_bis = [w = zellen->wecker](
                                             std::chrono::steady_clock::time_point bis) { return w->warten_bis(bis); }},
        .anzeige_an = config.anzeige,
        .eingabe = config.eingabe,
        .bild_budget = config.bild_budget};
    auto r = co_await viewer_zweig(std::move(zweig));
    if (!r) co_return r.error();
    aufgeschoben = std::move(r->aufgeschoben);
  } else {
    HostZweig zweig{.pc = bau.pc,
                    .senke = lauf.senke_ptr,
                    .vorbereitung = std::move(*host_teil),
                    .verlust = bau.verlust,
                    .schluss = schluss.get(),
                    .frames_gesendet = frames_gesendet};
    auto r = co_await host_zweig(config, std::move(zweig));
    if (!r) co_return r.error();
  }

  peer::log_verbindungsweg(lauf.id, *bau.pc, lauf.senke);
  bau.pc->close();
  if (aufgeschoben) co_return *aufgeschoben;
  co_return Ergebnis<>{};
}

// The session up to the point this build reaches, phase by phase; hands out its writer task so
// that the caller can let queued signals go out after it returned.
asio::awaitable<Ergebnis<>> sitzung_fuehren(MediaProbeConfig config, std::shared_ptr<signalweg::Schreiber>& schreiber) {
  const auto senke_ptr = config.ereignisse ? config.ereignisse : ereignis::nur_stdout();
  auto ex = co_await asio::this_coro::executor;
  const Lauf lauf{.id = config.eigene_id, .senke_ptr = senke_ptr, .senke = *senke_ptr, .ex = std::move(ex)};
  const auto quittungsbeleg = QuittungsBelegWaechter::neu(config.quittungsbeleg, senke_ptr);

  auto stand = geheimnisse_vorbereiten(config, lauf);
  if (!stand) co_return stand.error();
  auto weg = co_await anmelden(config, lauf, schreiber);
  if (!weg) co_return weg.error();
  auto gegenueber = co_await klingeln(config, lauf, *weg, *stand);
  if (!gegenueber) co_return gegenueber.error();
  auto bau = peer_bauen(config, lauf, *weg, *gegenueber);
  if (!bau) co_return bau.error();
  const auto abgebrochen = std::make_shared<std::atomic<bool>>(false);
  const Ende ende{.pc = bau->pc,
                  .handler = bau->handler,
                  .abgebrochen = abgebrochen,
                  .verbindung = weg->verbindung,
                  .daten = bau->datensitzung};

  Angebot angebot;
  if (config.sender) {
    auto a = co_await angebot_machen(config, lauf, *weg, *gegenueber, *stand, *bau);
    if (!a) co_return a.error();
    angebot = std::move(*a);
  }
  auto zugelassen = co_await zulassung_abwarten(config, lauf, *weg, *schreiber, std::move(*stand),
                                                std::move(angebot.gate), *bau, abgebrochen);
  if (!zugelassen) co_return zugelassen.error();
  co_await verbunden_melden(config, lauf, *zugelassen, *bau);
  co_return co_await medien_fuehren(config, lauf, *bau, std::move(angebot.host_teil));
}

}  // namespace

asio::awaitable<Ergebnis<>> run_media_probe(MediaProbeConfig config) {
  std::shared_ptr<signalweg::Schreiber> schreiber;
  auto ergebnis = co_await sitzung_fuehren(std::move(config), schreiber);
  // The session's own end drops the last sender: what was queued (a ring, say) still goes out
  // before the session reports its end, for at most two seconds.
  if (schreiber) co_await schreiber->abwarten(std::chrono::seconds(2));
  co_return ergebnis;
}

}  // namespace quandel::media_probe
