/*
 * Runs the data channels of a session: one loop per channel takes files and clipboard texts in,
 * and sende_datei sends a file and waits for its receipt. DatenSitzung is the state both sides
 * share: channels, abort marks, queues of replies and the flags for end and lost connection, each
 * group under a lock of its own or atomic. The loop puts receipts and aborts into those queues,
 * where a running sending picks them up. A transfer goes header, chunks, end message, receipt, and
 * a refusal may cut it short at any point.
 */
#include "quandel/daten/kanal.hpp"

#include "daten/name.hpp"
#include "daten/quelle.hpp"
#include "basis/normierung.hpp"
#include "quandel/protokoll.hpp"

#include "basis/drucken.hpp"
#include "basis/schlafen.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <limits>

namespace quandel::daten::kanal {
namespace asio = boost::asio;
using Uhr = std::chrono::steady_clock;
using basis::drucken;
using basis::schlafen;

namespace {

// What the peer said about its sharing: its mode as a line event ("ZWISCHENABLAGE gegenstelle
// modus=… grund=…"), or, for a text it did not take, a clipboard event of the sent direction with
// the reason "gegenstelle_aus".
void gegenstelle_melden(DatenSitzung& sitzung, const Modus& modus) {
  // Log and event lines use only this mapped word; the peer's own text is merely compared.
  const auto grund = bekanntes_grundwort(modus.g);
  const bool ohne_ablage = grund == grund_wort(5);
  if (modus.b) {
    // A text this side sent was not taken (sharing off there, its desktop has no clipboard to reach,
    // or it could not be written): the sender's screen says so, not only the peer's log.
    const std::string_view warum = modus.g == "schreibfehler" ? "gegenstelle_schreibfehler"
                                   : ohne_ablage              ? "gegenstelle_desktop_fehlt"
                                                              : "gegenstelle_aus";
    drucken(fmt::format("ZWISCHENABLAGE abgewiesen grund={} len={}{}", warum, *modus.b, zeitfeld()));
    // The event carries a signed 32-bit length, so a larger number from the peer is capped instead
    // of turning negative.
    sitzung.ereignisse().zwischenablage(0, static_cast<std::int32_t>(std::min<std::uint64_t>(*modus.b, INT32_MAX)),
                                        warum);
    return;
  }
  protokoll::zeile(sitzung.ereignisse(), fmt::format("ZWISCHENABLAGE gegenstelle modus={} grund={}{}",
                                                     modus.a ? "an" : "aus", grund, zeitfeld()));
  // Nothing copied there will ever come, and nothing sent will be taken: this side's screen says so
  // before anyone copies in vain.
  if (!modus.a && ohne_ablage) sitzung.ereignisse().zwischenablage(0, 0, "gegenstelle_desktop_fehlt");
}

// Blocking file work (the final check of a received file) stays off the session's workers.
asio::thread_pool& blockierend() {
  // One pool for the whole process: at most two final checks run at a time, others queue behind
  // them.
  static asio::thread_pool pool(2);
  return pool;
}

// Waits while the channel holds limit bytes or more; false when the deadline passed first.
asio::awaitable<bool> platz_abwarten(const Kanal& k, std::size_t limit, Uhr::time_point bis) {
  // Polls every 2 ms. A limit of 0 switches the wait off. The level is tested before a message is
  // added, so one message may still lift it above the limit.
  while (limit != 0 && k->buffered_amount() >= limit) {
    if (Uhr::now() >= bis) co_return false;
    co_await schlafen(std::chrono::milliseconds(2));
  }
  co_return true;
}

}  // namespace

std::shared_ptr<DatenSitzung> DatenSitzung::neu(std::string marke, datei::EmpfangsOrdner ordner,
                                                ereignis::EreignissePtr ereignisse) {
  std::shared_ptr<DatenSitzung> s(new DatenSitzung());
  s->marke_ = std::move(marke);
  s->ordner_ = std::move(ordner);
  // Replaced when null, because ereignisse() is used throughout without a check.
  s->ereignisse_ = ereignisse ? std::move(ereignisse) : ereignis::nur_stdout();
  return s;
}

void DatenSitzung::kanal_aufnehmen(const std::string& label, Kanal k) {
  // Declared before the lock and therefore destroyed after it: the replaced channel is let go only
  // once the mutex is free again.
  Kanal alt;
  std::lock_guard lock(kanaele_sperre_);
  alt = std::exchange(kanaele_[label], std::move(k));
}

std::optional<Kanal> DatenSitzung::kanal(const std::string& label) const {
  std::lock_guard lock(kanaele_sperre_);
  auto it = kanaele_.find(label);
  if (it == kanaele_.end()) return std::nullopt;
  return it->second;
}

void DatenSitzung::melde_offen(const std::string& label) {
  {
    std::lock_guard lock(offen_sperre_);
    offen_.insert(label);
  }
  // Woken after the insert and outside the lock, so a waiter that checks again finds the label and
  // does not run into a held mutex.
  offen_rundruf_.wecken();
}

// Returns the channel once it is open, or an error when the connection is gone or the time is up.
// Being open is learnt in two ways, from the mark set by melde_offen and from the channel's own
// state, as a channel may have opened without its event being handled yet. No lock is held across
// the suspension.
asio::awaitable<Ergebnis<Kanal>> DatenSitzung::warte_offen(std::string label, std::chrono::milliseconds frist) {
  const auto bis = Uhr::now() + frist;
  for (;;) {
    bool ist_offen = false;
    {
      std::lock_guard lock(offen_sperre_);
      ist_offen = offen_.contains(label);
    }
    const auto k = kanal(label);
    if (ist_offen) {
      if (!k) co_return Fehler{fmt::format("[{}] Kanal '{}' offen, aber weg", marke_, label), {}};
      co_return *k;
    }
    if (k && (*k)->ready_state() == rtc::DataChannel::ReadyState::Open) {
      melde_offen(label);
      protokoll::log().info("[{}] DATEN kanal={} offen (ready_state)", marke_, label);
      co_return *k;
    }
    // Gone for good (also at the session's end): no channel opens any more.
    if (ist_weg()) co_return Fehler{fmt::format("[{}] Kanal '{}': Verbindung weg", marke_, label), "verbindung_weg"};
    // Tested after the state checks, so even a deadline of 0 finds a channel that is already open.
    const auto jetzt = Uhr::now();
    if (jetzt >= bis) co_return Fehler{fmt::format("[{}] Kanal '{}' wurde nicht offen", marke_, label), {}};
    const std::function<bool()> schon = [&] {
      std::lock_guard lock(offen_sperre_);
      return offen_.contains(label);
    };
    // Sleeps at most 200 ms at a time: a channel that is open without a mark, or a lost
    // connection, wakes nobody here and is noticed on the next round.
    co_await offen_rundruf_.warten(std::min(bis, jetzt + std::chrono::milliseconds(200)), schon);
  }
}

asio::awaitable<std::optional<DatenMsg>> DatenSitzung::naechste_datei_rueckmeldung(std::chrono::milliseconds frist) {
  auto g = co_await rueck_datei_.nehmen(Uhr::now() + frist);
  co_return std::move(g.wert);
}

void DatenSitzung::text_empfaenger_setzen(std::shared_ptr<TextEmpfaenger> empfaenger, std::string aus_grund) {
  // Outlives the lock, as in kanal_aufnehmen, so the former receiver's destructor does not run
  // under the mutex.
  std::shared_ptr<TextEmpfaenger> alt;
  std::lock_guard lock(text_empfaenger_sperre_);
  alt = std::exchange(text_empfaenger_, std::move(empfaenger));
  text_aus_grund_ = std::move(aus_grund);
}

std::shared_ptr<TextEmpfaenger> DatenSitzung::text_empfaenger() const {
  std::lock_guard lock(text_empfaenger_sperre_);
  return text_empfaenger_;
}

std::string DatenSitzung::text_aus_grund() const {
  std::lock_guard lock(text_empfaenger_sperre_);
  return text_aus_grund_;
}

void DatenSitzung::abgebrochen_merken(std::uint32_t id, std::string grund) {
  std::lock_guard lock(abgebrochen_sperre_);
  // emplace keeps the first reason: when a refusing receipt follows an abort for the same id, the
  // peer's own word stays.
  abgebrochen_.emplace(id, std::move(grund));
}

std::optional<std::string> DatenSitzung::abbruchgrund(std::uint32_t id) const {
  std::lock_guard lock(abgebrochen_sperre_);
  const auto it = abgebrochen_.find(id);
  if (it == abgebrochen_.end()) return std::nullopt;
  return it->second;
}

bool DatenSitzung::ist_abgebrochen(std::uint32_t id) const {
  std::lock_guard lock(abgebrochen_sperre_);
  return abgebrochen_.contains(id);
}

void DatenSitzung::melde_uebertragung(EmpfangErgebnis r) {
  std::lock_guard lock(letzte_sperre_);
  letzte_ = std::move(r);
}

std::optional<EmpfangErgebnis> DatenSitzung::letzte() const {
  std::lock_guard lock(letzte_sperre_);
  return letzte_;
}

void DatenSitzung::melde_ende() {
  // The flag is set before the wake-up, or a woken waiter could test it too early and sleep on.
  ende_.store(true, std::memory_order_release);
  ende_rundruf_.wecken();
}

asio::awaitable<bool> DatenSitzung::warte_ende(std::chrono::milliseconds frist) {
  const auto bis = Uhr::now() + frist;
  const std::function<bool()> schon = [this] { return ist_ende(); };
  while (!ist_ende() && Uhr::now() < bis) co_await ende_rundruf_.warten(bis, schon);
  co_return ist_ende();
}

void DatenSitzung::strom_anmelden(std::weak_ptr<quandel::kanal::Strom> s) {
  std::lock_guard lock(stroeme_sperre_);
  stroeme_.push_back(std::move(s));
}

void DatenSitzung::verbindung_weg() {
  // Only the first call does the work. The flag is raised before the list is copied, while
  // spawn_kanal_loop registers its stream before it tests the flag; so a stream added at the same
  // time is reached from at least one side.
  if (weg_.exchange(true, std::memory_order_acq_rel)) return;
  std::vector<std::weak_ptr<quandel::kanal::Strom>> stroeme;
  {
    std::lock_guard lock(stroeme_sperre_);
    // Copied so that the events are thrown in without holding the list's lock.
    stroeme = stroeme_;
  }
  for (auto& w : stroeme)
    if (auto s = w.lock()) s->einwerfen({quandel::kanal::Ereignis::Art::weg, false, {}});
  weg_rundruf_.wecken();
}

// Waits until the deadline or until the connection is declared lost elsewhere. A connection that
// stands again by then is left alone; otherwise its loss is made final, which ends every loop.
asio::awaitable<void> DatenSitzung::verbindung_weg_nach_frist(std::chrono::milliseconds frist) {
  const auto bis = Uhr::now() + frist;
  const std::function<bool()> schon = [this] { return ist_weg(); };
  while (!ist_weg() && Uhr::now() < bis) co_await weg_rundruf_.warten(bis, schon);
  if (steht() || ist_weg()) co_return;
  protokoll::log().warn("[{}] DATEN Verbindung seit {} s ohne Rückkehr — offene Empfänge werden abgebrochen", marke_,
                        std::chrono::duration_cast<std::chrono::seconds>(frist).count());
  verbindung_weg();
}

asio::awaitable<Ergebnis<>> sende_text(const Kanal& k, std::string_view text, std::size_t limit) {
  // The text is only a view, so the caller has to keep it alive until this coroutine has finished.
  // The same goes for the bytes in sende_binaer.
  if (!co_await platz_abwarten(k, limit, Uhr::now() + sende_frist))
    co_return Fehler{fmt::format("Textsendung kam {}s lang nicht durch — Gegenstelle weg?", sende_frist.count()), {}};
  auto r = k->send_text(text);
  if (!r) co_return Fehler{r.error().message, {}};
  co_return Ergebnis<>{};
}

asio::awaitable<Ergebnis<>> sende_binaer(const Kanal& k, std::span<const std::uint8_t> bytes, std::size_t limit) {
  if (!co_await platz_abwarten(k, limit, Uhr::now() + sende_frist))
    co_return Fehler{fmt::format("Sendung kam {}s lang nicht durch — Gegenstelle weg?", sende_frist.count()), {}};
  auto r = k->send_binary(bytes);
  if (!r) co_return Fehler{r.error().message, {}};
  co_return Ergebnis<>{};
}

// A failure is only logged: the caller learns nothing, and the peer has to rely on its own time
// limit.
asio::awaitable<void> sende_steuer(const DatenSitzung& s, const Kanal& k, const DatenMsg& m) {
  std::string text;
  text.reserve(128);
  schreiben(m, text);
  auto r = co_await sende_text(k, text, s.sendelimit());
  if (!r) protokoll::log().warn("[{}] DATEN Steuernachricht nicht sendbar: {}", s.marke(), r.error().meldung);
}

bool mtu_verdacht(std::string_view fehlertext, int errnum) {
  if (errnum == EMSGSIZE) return true;
  std::string klein(fehlertext);
  // tolower is defined only for values of unsigned char and EOF, so a plain char from a UTF-8 text
  // must not reach it.
  std::transform(klein.begin(), klein.end(), klein.begin(), [](unsigned char c) { return std::tolower(c); });
  return klein.find("message too long") != std::string::npos || klein.find("emsgsize") != std::string::npos ||
         klein.find("larger than maximum message size") != std::string::npos;
}

namespace {

asio::awaitable<EmpfangErgebnis> abschluss_blockierend(std::shared_ptr<Zusammenbau> z, std::string h, std::uint32_t k) {
  // The arguments are held by value in this coroutine's frame, so the reception and its file stay
  // alive on the pool's thread whatever happens to the loop.
  co_return std::move(*z).abschluss(h, k);
}

// Receives everything from one channel and owns the receptions open on it. It is one coroutine
// handling one event at a time, so its members need no lock. A reception leaves the map before its
// end is handled, which keeps it from being ended twice.
class EmpfangsSchleife {
 public:
  EmpfangsSchleife(Kanal k, std::string label, std::shared_ptr<DatenSitzung> s,
                   std::shared_ptr<quandel::kanal::Strom> strom)
      : k_(std::move(k)), label_(std::move(label)), s_(std::move(s)), strom_(std::move(strom)) {}
  // Torn down with its runtime while receptions were open: they end as failed, nothing stays.
  ~EmpfangsSchleife() {
    // Finds an empty map after a regular end, because laufen clears it.
    for (auto& [id, e] : empfaenge_) abbrechen(id, "verbindung_weg", std::move(*e.z));
  }
  EmpfangsSchleife(const EmpfangsSchleife&) = delete;
  EmpfangsSchleife& operator=(const EmpfangsSchleife&) = delete;

  asio::awaitable<void> laufen() {
    using A = quandel::kanal::Ereignis::Art;
    for (;;) {
      // The time passed is the earliest moment at which an open reception counts as idle.
      auto e = co_await strom_->naechstes(naechste_ruhepruefung());
      if (!e || e->art == A::zu || e->art == A::weg) break;
      switch (e->art) {
        case A::offen:
          s_->melde_offen(label_);
          protokoll::log().info("[{}] DATEN kanal={} offen", s_->marke(), label_);
          break;
        case A::puffer_hoch: ++puffer_hoch_; break;
        case A::puffer_niedrig: ++puffer_niedrig_; break;
        case A::nachricht:
          if (e->text)
            co_await text(e->bytes);
          else
            co_await binaer(e->bytes);
          break;
        default: break;
      }
      // Runs after every event, so steady traffic for one reception does not keep a silent one
      // alive.
      co_await ruhende_beenden();
    }
    // The contents are moved out here, so the map must be emptied right after; otherwise the
    // destructor would end the same receptions again.
    for (auto& [id, e] : empfaenge_) abbrechen(id, "verbindung_weg", std::move(*e.z));
    empfaenge_.clear();
    protokoll::log().info("[{}] DATEN kanal={} beendet puffer_hoch={} puffer_niedrig={} verworfen={}", s_->marke(),
                          label_, puffer_hoch_, puffer_niedrig_, s_->verworfen());
  }

 private:
  // One file being received. zuletzt moves with each chunk and drives the idle check, gesamt is
  // the size from the header, and gemeldet is the time of the last progress event.
  struct Empfang {
    std::shared_ptr<Zusammenbau> z;
    Uhr::time_point zuletzt;
    std::uint64_t gesamt = 0;
    Uhr::time_point gemeldet{};
  };

  // With an idle bound of 30 s and receptions last seen at 10 s and 14 s the answer is 40 s. With
  // none open it is the maximum, which means no deadline.
  Uhr::time_point naechste_ruhepruefung() const {
    auto bis = Uhr::time_point::max();
    for (const auto& [id, e] : empfaenge_) bis = std::min(bis, e.zuletzt + s_->empfang_ruhe());
    return bis;
  }

  // Receptions that saw nothing for the idle bound end, so that senders that never finish do not
  // hold the channel's reception slots forever.
  asio::awaitable<void> ruhende_beenden() {
    const auto jetzt = Uhr::now();
    // The ids are collected first, as scheitern erases from the map and would invalidate a running
    // iteration.
    std::vector<std::uint32_t> ruhend;
    for (const auto& [id, e] : empfaenge_)
      if (jetzt - e.zuletzt >= s_->empfang_ruhe()) ruhend.push_back(id);
    for (const auto id : ruhend) co_await scheitern(id, "zeitlimit");
  }

  // Ends reception id as failed: its file removed, the failure reported here and to the sender.
  asio::awaitable<void> scheitern(std::uint32_t id, std::string_view grund) {
    auto it = empfaenge_.find(id);
    if (it == empfaenge_.end()) co_return;
    auto z = std::move(it->second.z);
    empfaenge_.erase(it);
    // Built before abbrechen, which consumes z and with it the counts reported here.
    const DatenMsg absage{Quittung{id, {}, z->bytes(), z->chunks(), z->luecken(), false}};
    abbrechen(id, grund, std::move(*z));
    co_await sende_steuer(*s_, k_, absage);
  }

  asio::awaitable<void> binaer(std::span<const std::uint8_t> bytes) {
    // The frame is a view into the event's bytes, which laufen keeps alive until this coroutine is
    // done.
    auto r = rahmen_lesen(bytes);
    if (!r) {
      protokoll::log().warn("[{}] DATEN kanal={} {}", s_->marke(), label_, r.error().text());
      s_->verworfen_zaehlen();
      co_return;
    }
    // Id 0 belongs to no file: such a frame is answered with its full size, header included, so
    // the sender learns that a message of this length came through. Its payload is dropped.
    if (r->id == 0) {
      const DatenMsg leiter{Leiter{static_cast<std::uint32_t>(bytes.size())}};
      co_await sende_steuer(*s_, k_, leiter);
      co_return;
    }
    auto it = empfaenge_.find(r->id);
    if (it == empfaenge_.end()) {
      protokoll::log().warn("[{}] DATEN kanal={} Chunk u={} seq={} ohne passenden Kopf", s_->marke(), label_, r->id,
                            r->index);
      s_->verworfen_zaehlen();
      co_return;
    }
    // A reference into the map, which scheitern erases; that is why each call to it below is
    // followed at once by a return.
    auto& empfang = it->second;
    empfang.zuletzt = Uhr::now();
    // Bytes beyond the announced size are never written: the reception ends there.
    if (!empfang.z->chunk(r->index, r->nutzdaten)) {
      co_await scheitern(r->id, "ueber_groesse");
      co_return;
    }
    // The first write that fails ends the reception: nothing more of it is taken.
    if (const auto& senke = empfang.z->senke(); senke && senke->fehlgeschlagen()) {
      co_await scheitern(r->id, "schreibfehler");
      co_return;
    }
    // The receiving side follows the transfer as its chunks come, a few times a second.
    if (empfang.zuletzt - empfang.gemeldet >= fortschritt_takt) {
      // gemeldet starts at the header's arrival, so a file finished within the first interval
      // causes no progress event here.
      empfang.gemeldet = empfang.zuletzt;
      s_->ereignisse().datei(ereignis::datei::Fortschritt{empfang.z->name(), empfang.z->bytes(), empfang.gesamt});
    }
  }

  asio::awaitable<void> text(std::span<const std::uint8_t> bytes) {
    // Checked before parsing, so names and texts taken from the message are known to be valid
    // UTF-8.
    if (!basis::normierung::ist_gueltiges_utf8({reinterpret_cast<const char*>(bytes.data()), bytes.size()})) {
      protokoll::log().warn("[{}] DATEN kanal={} Textnachricht ist kein UTF-8", s_->marke(), label_);
      s_->verworfen_zaehlen();
      co_return;
    }
    auto m = lesen(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    if (!m) {
      protokoll::log().warn("[{}] DATEN kanal={} unlesbare Steuernachricht: {}", s_->marke(), label_,
                            m.error().message());
      s_->verworfen_zaehlen();
      co_return;
    }
    // GCC 12 mishandles variables declared in conditions across a suspension: the variant is
    // dispatched without suspending, and the one reply is sent afterwards.
    if (std::holds_alternative<Ende>(m->wert)) {
      const Ende ende = std::get<Ende>(m->wert);
      // Awaited inside the loop, so no further event of this channel is handled until the final
      // check is done and the receipt sent.
      co_await ende_nehmen(ende);
      co_return;
    }
    if (std::holds_alternative<Kopf>(m->wert)) {
      const Kopf kopf = std::get<Kopf>(m->wert);
      if (empfaenge_.contains(kopf.u)) {
        // A second header for a running id: that reception can no longer be trusted.
        protokoll::log().warn("[{}] DATEI-KOPF u={} kam doppelt", s_->marke(), kopf.u);
        s_->verworfen_zaehlen();
        co_await scheitern(kopf.u, "doppelter_kopf");
        co_return;
      }
    }
    const auto antwort = steuer(std::move(*m));
    if (antwort) co_await sende_steuer(*s_, k_, *antwort);
  }

  // Everything but Ende; the reply to send, if any.
  std::optional<DatenMsg> steuer(DatenMsg m) {
    if (auto* kopf = std::get_if<Kopf>(&m.wert)) return kopf_nehmen(*kopf);
    if (auto* ab = std::get_if<daten::Abbruch>(&m.wert)) {
      // Marked before the event goes out, so whoever reacts to the event sees the abort.
      s_->abgebrochen_merken(ab->u, ab->g);
      auto it = empfaenge_.find(ab->u);
      if (it != empfaenge_.end()) {
        auto z = std::move(it->second.z);
        empfaenge_.erase(it);
        abbrechen(ab->u, ab->g, std::move(*z));
      } else {
        protokoll::log().warn("[{}] DATEI-ABBRUCH u={} grund={}", s_->marke(), ab->u, ab->g);
      }
      // Passed on even after the mark was set: the mark stops a sending in its chunk loop, while
      // one that already waits for its receipt reads only this queue.
      s_->rueck_datei().legen(std::move(m));
      return std::nullopt;
    }
    if (auto* t = std::get_if<Text>(&m.wert)) return text_nehmen(*t);
    if (const auto* modus = std::get_if<Modus>(&m.wert)) {
      // Needs no answer, so two sides reporting their modes to each other do not start an endless
      // exchange.
      gegenstelle_melden(*s_, *modus);
      return std::nullopt;
    }
    if (std::holds_alternative<Fertig>(m.wert)) {
      protokoll::log().info("[{}] DATEN Gegenstelle meldet fertig", s_->marke());
      s_->melde_ende();
      return std::nullopt;
    }
    // A refusing receipt may come while the file is still being sent: the sender stops.
    if (const auto* q = std::get_if<Quittung>(&m.wert); q && !q->ok) s_->abgebrochen_merken(q->u, "nicht_bestaetigt");
    (label_ == "zwischenablage" ? s_->rueck_zwischenablage() : s_->rueck_datei()).legen(std::move(m));
    return std::nullopt;
  }

  // Opens a reception, or returns the refusal as the abort message to send. In the sender that
  // message sets the abort mark, and its reason word becomes the reason of the failed sending.
  std::optional<DatenMsg> kopf_nehmen(const Kopf& kopf) {
    // A header without the field counts as not meant for the disk.
    const bool platte = kopf.d.value_or(false);
    // The number of open receptions goes in as well, so the limit on them is per channel and not
    // per session.
    auto z = datei::kopf_annehmen(empfaenge_.size(), s_->ordner(), kopf.u, kopf.n, kopf.b, kopf.c, platte);
    if (!z) {
      const auto grund = datei::wort(z.error());
      s_->verworfen_zaehlen();
      drucken(fmt::format("DATEI abgelehnt grund={} u={} bytes={}{}", grund, kopf.u, kopf.b, zeitfeld()));
      s_->ereignisse().datei(ereignis::datei::Abgelehnt{std::string(grund), name::entschaerfen(kopf.n)});
      protokoll::log().warn("[{}] DATEI-KOPF abgelehnt u={} grund={}", s_->marke(), kopf.u, grund);
      return DatenMsg{daten::Abbruch{kopf.u, std::string(grund)}};
    }
    const auto sauber = name::entschaerfen(kopf.n);
    const auto& senke = z->senke();
    protokoll::log().info("[{}] DATEI-KOPF u={} name={} bytes={} chunk={} platte={} ziel={}", s_->marke(), kopf.u,
                          sauber, kopf.b, kopf.c, platte ? "ja" : "nein", senke ? senke->ziel() : std::string("-"));
    s_->ereignisse().datei(ereignis::datei::Beginnt{sauber, kopf.b});
    const auto jetzt = Uhr::now();
    // The raw id from the peer is the key. text() has already turned away a header whose id is in
    // the map, so no running reception is overwritten here.
    empfaenge_[kopf.u] = Empfang{std::make_shared<Zusammenbau>(std::move(*z)), jetzt, kopf.b, jetzt};
    return std::nullopt;
  }

  // Closes a reception: the final check runs on the blocking pool, then come the local lines and
  // events, and the receipt last.
  asio::awaitable<void> ende_nehmen(Ende ende) {
    auto it = empfaenge_.find(ende.u);
    if (it == empfaenge_.end()) {
      protokoll::log().warn("[{}] DATEI-ENDE u={} ohne passenden Kopf", s_->marke(), ende.u);
      s_->verworfen_zaehlen();
      co_return;
    }
    auto z = std::move(it->second.z);
    // Out of the map before the suspension: whatever still comes for this id is treated as a
    // message without a header.
    empfaenge_.erase(it);
    EmpfangErgebnis r;
    try {
      auto arbeit = abschluss_blockierend(std::move(z), ende.h, ende.k);
      // Only the check itself runs on the pool; after it the coroutine goes on with the loop's own
      // executor, so the members are still used by one coroutine alone.
      r = co_await asio::co_spawn(blockierend(), std::move(arbeit), asio::use_awaitable);
    } catch (const std::exception& e) {
      protokoll::log().warn("[{}] DATEI-ENDE u={} Abschluss abgebrochen: {}", s_->marke(), ende.u, e.what());
      co_return;
    }
    drucken(fmt::format("DATEI-EMPFANG u={} name={} bytes={} chunks={} luecken={} sha256={} gleich={}{}", r.id, r.name,
                        r.bytes, r.chunks, r.luecken, r.sha256, r.gleich ? "ja" : "nein", zeitfeld()));
    protokoll::log().info("[{}] DATEI-EMPFANG u={} bytes={} gleich={}", s_->marke(), r.id, r.bytes, r.gleich);
    // An intact transfer that has no file is neither reported as received nor as aborted; the
    // sender still gets its receipt.
    if (r.gleich && r.datei) {
      drucken(fmt::format("DATEI empfangen name={} bytes={} sha256_8={} gleich=ja pfad={}{}", r.name,
                          r.platte_bytes.value_or(0), kurz_hash(r.sha256), *r.datei, zeitfeld()));
      s_->ereignisse().datei(
          ereignis::datei::Empfangen{r.name, kurz_hash(r.sha256), *r.datei, r.platte_bytes.value_or(0)});
    } else if (!r.gleich) {
      drucken(fmt::format("DATEI abgebrochen grund={} u={} name={} bytes={} ziel=entfernt{}", r.grund, r.id, r.name,
                          r.bytes, zeitfeld()));
      protokoll::log().warn("[{}] DATEI-EMPFANG u={} gescheitert grund={}", s_->marke(), r.id, r.grund);
      s_->ereignisse().datei(ereignis::datei::Abgelehnt{r.grund, r.name});
    }
    // The receipt is sent for a failed check too, with ok = false, so the sender need not wait for
    // its time limit.
    const DatenMsg quittung{Quittung{r.id, r.sha256, r.bytes, r.chunks, r.luecken, r.gleich}};
    co_await sende_steuer(*s_, k_, quittung);
    // Last, because it moves r, from which the lines and the receipt above were made.
    s_->melde_uebertragung(std::move(r));
  }

  // Collects the parts and then does one of three things with the whole text: echoes its length,
  // refuses it because sharing is off, or hands it to the clipboard. Except for the echo, a
  // returned message means that the text was not taken.
  std::optional<DatenMsg> text_nehmen(const Text& t) {
    auto e = sammler_.teil(t.x, t.p, t.g);
    if (e.verwurf) {
      s_->verworfen_zaehlen();
      drucken(fmt::format("ZWISCHENABLAGE uebersprungen grund={} richtung=empfang{}", wort(*e.verwurf), zeitfeld()));
      return std::nullopt;
    }
    // Neither text nor drop reason: more parts are due.
    if (!e.text) return std::nullopt;
    const auto& text = *e.text;
    if (text.size() > TextSammler::max_bytes) {
      drucken(fmt::format("ZWISCHENABLAGE uebersprungen grund=zu_gross len={}{}", text.size(), zeitfeld()));
      return std::nullopt;
    }
    // A text with this field is a probe and does not touch the clipboard. For a split text the
    // field of the last part decides, since only that message gets this far.
    if (t.s) {
      drucken(fmt::format("ZWISCHENABLAGE empfangen len={} sha8={} typ=text{}", text.size(),
                          sha8(std::string_view(text)), zeitfeld()));
      return DatenMsg{Echo{*t.s, text.size()}};
    }
    // The own reference keeps the receiver alive during the call, even when another thread
    // replaces it meanwhile.
    auto zb = s_->text_empfaenger();
    if (!zb) {
      // Sharing is off here: the sender learns that its text did not get across, and why.
      auto grund = s_->text_aus_grund();
      drucken(fmt::format("ZWISCHENABLAGE abgelehnt grund={} len={}{}", grund, text.size(), zeitfeld()));
      return DatenMsg{Modus{false, std::move(grund), text.size()}};
    }
    drucken(fmt::format("ZWISCHENABLAGE empfangen len={} sha8={} typ=text{}", text.size(), sha8(std::string_view(text)),
                        zeitfeld()));
    // A clipboard that cannot be written here: the sender learns that its text did not get across.
    if (!zb->empfangen_setzen(text)) return DatenMsg{Modus{true, "schreibfehler", text.size()}};
    return std::nullopt;
  }

  // Takes the reception by value and uses it up: its temporary file is dealt with first, so the
  // line can say what became of it. The reply to the sender is left to the caller.
  void abbrechen(std::uint32_t id, std::string_view grund, Zusammenbau z) {
    auto a = std::move(z).abbrechen();
    const auto verbleib = datei::wort(a.verbleib.verbleib);
    drucken(fmt::format("DATEI abgebrochen grund={} u={} name={} bytes={} ziel={}{}", grund, id, a.name, a.bytes,
                        verbleib, zeitfeld()));
    protokoll::log().warn("[{}] DATEI-ABBRUCH u={} grund={} ziel={}", s_->marke(), id, grund, verbleib);
    s_->ereignisse().datei(ereignis::datei::Abgelehnt{std::string(grund), a.name});
  }

  Kanal k_;
  std::string label_;
  std::shared_ptr<DatenSitzung> s_;
  std::shared_ptr<quandel::kanal::Strom> strom_;
  // Keyed by the id that the peer chose in its header.
  std::map<std::uint32_t, Empfang> empfaenge_;
  // One collector per channel, so parts arriving on different channels do not mix.
  TextSammler sammler_;
  std::uint64_t puffer_hoch_ = 0;
  std::uint64_t puffer_niedrig_ = 0;
};

// Holds the loop object in its own frame: laufen works on a bare this and would otherwise outlive
// it.
asio::awaitable<void> schleife_fuehren(std::shared_ptr<EmpfangsSchleife> s) { co_await s->laufen(); }

}  // namespace

// Starts the receiving loop of one channel. The channel is entered under its label before both are
// moved into the loop.
void spawn_kanal_loop(asio::any_io_executor ex, Kanal k, std::string label, std::shared_ptr<DatenSitzung> sitzung) {
  sitzung->kanal_aufnehmen(label, k);
  auto strom = quandel::kanal::Strom::binden(k);
  sitzung->strom_anmelden(strom);
  // Tested after the registration: a loss declared before it has already gone through the list and
  // would never reach this stream.
  if (sitzung->ist_weg()) strom->einwerfen({quandel::kanal::Ereignis::Art::weg, false, {}});
  auto schleife =
      std::make_shared<EmpfangsSchleife>(std::move(k), std::move(label), std::move(sitzung), std::move(strom));
  // On ex itself, not on a strand made here: this runs on the WebRTC stack's thread, also while the
  // session's runtime is being torn down, and a strand made after the runtime's strands were shut
  // down keeps the queued loop, which keeps the strand: loop, session and channel were never freed.
  asio::co_spawn(ex, schleife_fuehren(std::move(schleife)), asio::detached);
}

namespace {

// The receipt of transfer id, its refusal as an error, or none for any other message.
std::optional<Ergebnis<Quittung>> rueckmeldung_pruefen(const DatenMsg& m, std::uint32_t id) {
  // The id must match, as a late reply to an earlier transfer may still lie in the queue.
  if (const auto* q = std::get_if<Quittung>(&m.wert); q && q->u == id) return Ergebnis<Quittung>(*q);
  if (const auto* a = std::get_if<daten::Abbruch>(&m.wert); a && a->u == id)
    return Ergebnis<Quittung>(
        Fehler{fmt::format("Gegenstelle hat Übertragung {} abgelehnt (grund={})", id, a->g), a->g});
  return std::nullopt;
}

// Bounded, and ended early when the connection is gone for good.
asio::awaitable<Ergebnis<Quittung>> quittung_abwarten(std::shared_ptr<DatenSitzung> s, std::uint32_t id) {
  const auto bis = Uhr::now() + quittung_frist;
  std::optional<Ergebnis<Quittung>> ergebnis;
  // Waits in slices of at most 250 ms, because the queue is not woken by a lost connection. A
  // receipt already taken wins over a loss noticed at the same moment.
  while (!ergebnis && Uhr::now() < bis && !s->ist_weg()) {
    const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(bis - Uhr::now());
    const std::optional<DatenMsg> m =
        co_await s->naechste_datei_rueckmeldung(std::min(rest, std::chrono::milliseconds(250)));
    if (m) ergebnis = rueckmeldung_pruefen(*m, id);
  }
  if (!ergebnis && s->ist_weg())
    co_return Fehler{fmt::format("[{}] Verbindung weg, bevor Übertragung {} quittiert war", s->marke(), id),
                     "verbindung_weg"};
  if (!ergebnis)
    co_return Fehler{
        fmt::format("[{}] keine Quittung für Übertragung {} binnen {} s", s->marke(), id, quittung_frist.count()),
        "keine_quittung"};
  co_return *ergebnis;
}

// Reports the end of a sending as failed unless it was marked done: also when the session's
// runtime tears the sending down, so no transfer stays "running" in the application.
struct SendeAusgang {
  // A plain reference: in sende_datei the shared pointer is a parameter and so outlives this local
  // object.
  DatenSitzung& s;
  std::string name;
  // Stands when the coroutine is destroyed while suspended; every ordinary failure replaces it
  // through scheitern.
  std::string grund = "verbindung_weg";
  bool fertig = false;
  ~SendeAusgang() {
    if (fertig) return;
    drucken(fmt::format("DATEI senden gescheitert grund={} name={}{}", grund, name, zeitfeld()));
    s.ereignisse().datei(ereignis::datei::Abgelehnt{grund, name});
  }
  // Keeps the reason word of the failure for the report.
  Fehler scheitern(Fehler f) {
    // A failure without a reason word keeps the one set before.
    if (f.ursache) grund = *f.ursache;
    return f;
  }
};

}  // namespace

// Sends one file: opens the source, waits for the channel, sends header, chunks and end message,
// and compares the receipt with what was sent. Each failure returns through ausgang.scheitern, so
// the returned error and the reported event carry the same reason.
asio::awaitable<Ergebnis<SendeErgebnis>> sende_datei(std::shared_ptr<DatenSitzung> s, std::uint32_t id,
                                                     std::string pfad, std::uint32_t chunk) {
  // Only the last component goes out, so the peer does not learn the local folders. A name that is
  // empty or not valid UTF-8 is replaced, as it could not be carried in the message.
  std::string name = std::filesystem::path(pfad).filename().string();
  if (name.empty() || !basis::normierung::ist_gueltiges_utf8(name)) name = "empfangen.bin";
  const auto sauber = name::entschaerfen(name);
  SendeAusgang ausgang{*s, sauber};

  auto quelle = Quelle::datei(pfad);
  if (!quelle) co_return ausgang.scheitern({quelle.error().meldung, "nicht_lesbar"});
  const auto groesse = quelle->groesse();

  auto k = co_await s->warte_offen("datei", std::chrono::seconds(15));
  if (!k) co_return ausgang.scheitern({k.error().meldung, "kanal_zu"});
  // Has to precede the subtraction below: a chunk smaller than the frame header would wrap the
  // unsigned payload size to a huge number.
  if (chunk < chunk_min || chunk > chunk_max)
    co_return ausgang.scheitern({fmt::format("unbrauchbare Chunk-Nachrichtengröße {}", chunk), "kopf_unplausibel"});
  const std::uint64_t nutz = chunk - rahmen_kopf;
  const auto anzahl = chunk_anzahl(groesse, nutz);

  // GCC 12 may destroy temporaries of a full expression with co_await twice: named values only.
  const std::string kopf_text = schreiben(DatenMsg{Kopf{id, name, groesse, chunk, true}});
  const auto kopf_gesendet = co_await sende_text(*k, kopf_text, s->sendelimit());
  if (!kopf_gesendet) co_return ausgang.scheitern({kopf_gesendet.error().meldung, "nicht_sendbar"});

  SendeErgebnis e;
  e.bytes = groesse;
  e.chunks = anzahl;
  e.rss_start = rss_spitze_bytes();
  const auto start = Uhr::now();
  Sha256 summe;
  std::vector<std::uint8_t> puffer(nutz);
  std::uint64_t gesendet = 0, gemeldet = 0;
  auto zuletzt = start;
  // Uses the reason stored with the abort mark: the peer's own word, or "nicht_bestaetigt" after a
  // refusing receipt.
  const auto abgelehnt = [&](std::uint32_t nach) {
    return Fehler{fmt::format("Gegenstelle hat Übertragung {} abgelehnt (nach {} von {} Chunks)", id, nach, anzahl),
                  s->abbruchgrund(id).value_or("abgelehnt")};
  };
  for (std::uint32_t i = 0; i < anzahl; ++i) {
    const auto n = static_cast<std::size_t>(chunk_laenge(groesse, nutz, i));
    const std::span bytes(puffer.data(), n);
    if (auto gelesen = quelle->fuellen(bytes); !gelesen)
      co_return ausgang.scheitern(
          {fmt::format("Quelle lieferte Chunk {} nicht: {}", i, gelesen.error().meldung), "nicht_lesbar"});
    // Hashed in the same pass that sends, so the value stands for the bytes that really went out
    // even if the file changes on disk meanwhile.
    summe.dazu(bytes);
    const auto rahmen = rahmen_schreiben(id, i, bytes);
    auto r = co_await sende_binaer(*k, rahmen, s->sendelimit());
    if (!r) {
      if (mtu_verdacht(r.error().meldung))
        co_return ausgang.scheitern(
            {fmt::format("Chunk-Nachricht {} B ist fuer diese Strecke zu gross (MTU)", chunk), "mtu_zu_klein"});
      co_return ausgang.scheitern({r.error().meldung, s->ist_weg() ? "verbindung_weg" : "nicht_sendbar"});
    }
    gesendet += n;
    const auto jetzt = Uhr::now();
    // Reports after the last byte, after each interval, or once a further hundredth is sent: for
    // 5,000,000 bytes that is every 50,000. The first condition makes sure that the final event
    // shows the full size.
    if (gesendet == groesse || jetzt - zuletzt >= fortschritt_takt || (gesendet - gemeldet) * 100 >= groesse) {
      s->ereignisse().datei(ereignis::datei::Fortschritt{sauber, gesendet, groesse});
      zuletzt = jetzt;
      gemeldet = gesendet;
    }
    // Looks at i = 0, 8, 16 and so on, so a refusal is noticed a few chunks late at most.
    if (i % 8 == 0) {
      e.max_ausstehend = std::max<std::uint64_t>(e.max_ausstehend, (*k)->buffered_amount());
      if (s->ist_abgebrochen(id)) co_return ausgang.scheitern(abgelehnt(i));
    }
  }
  // Catches a refusal that came after the last look inside the loop, before an end message is sent
  // in vain.
  if (s->ist_abgebrochen(id)) co_return ausgang.scheitern(abgelehnt(anzahl));
  e.sha256_gesendet = summe.fertig_hex();
  const std::string ende_text = schreiben(DatenMsg{Ende{id, e.sha256_gesendet, anzahl}});
  const auto ende_gesendet = co_await sende_text(*k, ende_text, s->sendelimit());
  if (!ende_gesendet) co_return ausgang.scheitern({ende_gesendet.error().meldung, "nicht_sendbar"});
  e.rss_max = rss_spitze_bytes();

  auto quittung = co_await quittung_abwarten(s, id);
  if (!quittung) co_return ausgang.scheitern(quittung.error());
  // Runs from the first chunk to the receipt, so the peer's final check counts towards the
  // duration and lowers the reported rate.
  e.dauer = Uhr::now() - start;
  e.sha256_empfangen = quittung->h;
  e.luecken = quittung->l;
  // The peer's ok alone is not enough: byte count, chunk count and hash must all equal this side's
  // own.
  e.gleich = quittung->ok && quittung->b == groesse && quittung->k == anzahl && quittung->h == e.sha256_gesendet;
  drucken(fmt::format("DATEI gesendet name={} bytes={} sha256_8={} quittiert={}{}", sauber, groesse,
                      kurz_hash(e.sha256_gesendet), e.gleich ? "ja" : "nein", zeitfeld()));
  // A receipt that does not confirm the file is a failure, never a sent file.
  if (!e.gleich)
    co_return ausgang.scheitern(
        {fmt::format("Gegenstelle bestätigt Übertragung {} nicht (bytes={} chunks={} luecken={})", id, quittung->b,
                     quittung->k, quittung->l),
         "nicht_bestaetigt"});
  // Set only after the confirmed receipt; on every earlier return the destructor reports the
  // sending as failed.
  ausgang.fertig = true;
  const double sekunden = std::chrono::duration<double>(e.dauer).count();
  // Megabits per second: 10,000,000 bytes in 4 s give 20. A duration of 0 gives 0 instead of a
  // division by zero.
  const double mbit = sekunden > 0 ? static_cast<double>(groesse) * 8 / sekunden / 1e6 : 0;
  s->ereignisse().datei(ereignis::datei::Gesendet{sauber, groesse, mbit});
  protokoll::log().info("DATEI gesendet u={} bytes={} chunks={} luecken={} dauer_ms={}", id, groesse, anzahl,
                        quittung->l, std::chrono::duration_cast<std::chrono::milliseconds>(e.dauer).count());
  co_return e;
}

}  // namespace quandel::daten::kanal
