/*
 * Turns counters into text: a periodic interim line while a session runs and a block of result
 * lines at its end. The end blocks can be called one by one; an atomic flag lets each be written
 * once, and the first to run stops the interim beat and writes the header. The destructor calls
 * them all again, so whatever was not yet reported still appears, with the ending given as abbau.
 * Figures come from the locked receive record, the atomic input counters and the display. Separate
 * helpers scan an SDP text for plain NACK and for a data channel section and report what they
 * find.
 */
#include "media_probe/schlussbericht.hpp"

#include "quandel/input.hpp"
#include "basis/normierung.hpp"
#include "quandel/protokoll.hpp"

#include "inp.h"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <vector>

namespace quandel::media_probe {

namespace asio = boost::asio;

namespace {

// Lines of an SDP text, split at line feeds with a carriage return before one dropped.
std::vector<std::string_view> sdp_zeilen(std::string_view sdp) {
  // The views point into the caller's text, which must outlive them. Empty text gives no lines,
  // and a final line feed adds no empty one. Without a closing line feed the last line keeps its
  // carriage return: "a\r\nb\r" gives "a" and "b\r".
  std::vector<std::string_view> z;
  while (!sdp.empty()) {
    const auto ende = sdp.find('\n');
    auto zeile = sdp.substr(0, ende);
    if (ende != std::string_view::npos && !zeile.empty() && zeile.back() == '\r') zeile.remove_suffix(1);
    z.push_back(zeile);
    if (ende == std::string_view::npos) break;
    sdp.remove_prefix(ende + 1);
  }
  return z;
}

// Splits at runs of white space, so leading, trailing or doubled blanks yield no empty words. The
// result again holds views into s.
std::vector<std::string_view> woerter(std::string_view s) {
  std::vector<std::string_view> w;
  constexpr std::string_view leer = " \t\r\n\v\f";
  for (;;) {
    const auto a = s.find_first_not_of(leer);
    if (a == std::string_view::npos) return w;
    s.remove_prefix(a);
    const auto e = s.find_first_of(leer);
    w.push_back(s.substr(0, e));
    if (e == std::string_view::npos) return w;
    s.remove_prefix(e);
  }
}

}  // namespace

std::string zwischenstand_zeile(const ZwischenRolle& rolle) {
  if (std::holds_alternative<ZwischenRolle::Host>(rolle.wert))
    return fmt::format("HOST-ZWISCHENSTAND injizierte={} zeichen={}", input::channel::INJECTED.load(),
                       input::channel::ZEICHEN_INJIZIERT.load());
  const auto& e = std::get<ZwischenRolle::Empfaenger>(rolle.wert);
  RxKennzahlen k;
  {
    // The lock covers only the calculation, which requires it; formatting works on the copy in k,
    // so the receive path is not held up by it.
    std::lock_guard lock(e.rx->sperre);
    k = rx_kennzahlen(e.rx->werte);
  }
  // A rate over less than a second says little, so a span of 0.4 s prints fps=- beside
  // dauer_s=0.4.
  const auto fps = k.dauer_s >= 1.0 ? fmt::format("{:.1f}", k.fps) : std::string("-");
  return fmt::format("EMPFAENGER-ZWISCHENSTAND fps={} lat_med_ms=- dauer_s={:.1f} decoded={}", fps, k.dauer_s,
                     k.decoded);
}

// Shared between the running task, which holds it strongly, and the Takt handle, which holds it
// weakly. The flag is atomic because abbrechen may set it from a different thread than the one
// running the task.
struct Takt::Zustand {
  explicit Zustand(asio::any_io_executor ex) : uhr(std::move(ex)) {}
  asio::steady_timer uhr;
  std::atomic<bool> aus{false};
};

void Takt::abbrechen() {
  auto z = z_.lock();
  if (!z) return;
  // The flag must be set before the cancel: the cancel merely wakes the wait, and the task ends
  // only if it then sees the flag. If the timer has already expired, the cancel has no effect and
  // the flag alone ends the task.
  z->aus = true;
  // A timer must not be used from two threads at once, so the cancel goes through its executor.
  // The weak capture keeps a queued handler from prolonging the timer's life.
  asio::post(z->uhr.get_executor(), [w = z_] {
    if (auto noch = w.lock()) noch->uhr.cancel();
  });
}

namespace {
// The task owns its timer, so that no timer outlives the session's runtime.
asio::awaitable<void> takt_laufen(std::shared_ptr<Takt::Zustand> z, ereignis::EreignissePtr senke,
                                  std::chrono::steady_clock::duration periode, ZwischenRolle rolle) {
  // Each deadline is counted from the previous one, not from the current time, so writing a line
  // causes no drift: with a 5 s period the lines fall due at 5, 10 and 15 s. After a delay, missed
  // deadlines fire at once in succession. The period must be above zero.
  for (auto naechster = std::chrono::steady_clock::now() + periode;; naechster += periode) {
    z->uhr.expires_at(naechster);
    // as_tuple hands back a cancelled wait as a value instead of throwing; the flag below decides
    // whether to stop.
    co_await z->uhr.async_wait(asio::as_tuple(asio::use_awaitable));
    if (z->aus) co_return;
    senke->zeile(zwischenstand_zeile(rolle));
  }
}
}  // namespace

Takt zwischenstand_takt(asio::any_io_executor ex, ereignis::EreignissePtr senke,
                        std::chrono::steady_clock::duration periode, ZwischenRolle rolle) {
  auto z = std::make_shared<Takt::Zustand>(ex);
  // The handle must be made before z is moved into the task, which from then on holds the only
  // strong reference.
  Takt t{z};
  asio::co_spawn(ex, takt_laufen(std::move(z), std::move(senke), periode, std::move(rolle)), asio::detached);
  return t;
}

std::unique_ptr<Schlusswaechter> Schlusswaechter::neu(std::string eigene_id, ereignis::EreignissePtr senke,
                                                      Schlussrolle rolle, std::shared_ptr<media::Anzeige> anzeige) {
  return std::unique_ptr<Schlusswaechter>(
      new Schlusswaechter(std::move(eigene_id), std::move(senke), std::move(rolle), std::move(anzeige)));
}

Schlusswaechter::Schlusswaechter(std::string id, ereignis::EreignissePtr senke, Schlussrolle rolle,
                                 std::shared_ptr<media::Anzeige> anzeige)
    : eigene_id_(std::move(id)),
      schlussrolle_(std::move(rolle)),
      senke_(senke ? std::move(senke) : ereignis::nur_stdout()),
      anzeige_(anzeige ? std::move(anzeige) : media::ohne_anzeige()) {}

// Blocks that were already written return at their flag. The last stop catches a beat handed over
// after the header, since kopf stops the beat only on its first call.
Schlusswaechter::~Schlusswaechter() {
  empfaenger_zahlen(true);
  anzeige_zahlen(true);
  sender_zahlen(true);
  host_eingabe(true);
  takt_anhalten();
}

void Schlusswaechter::melden(std::string_view text) { protokoll::zeile(*senke_, text); }

void Schlusswaechter::takt_uebernehmen(Takt t) {
  std::lock_guard lock(sperre_);
  takt_ = std::move(t);
}

// Swapping the handle out under the lock lets a second call find nothing, and the cancel itself
// runs with the lock released.
void Schlusswaechter::takt_anhalten() {
  std::optional<Takt> t;
  {
    std::lock_guard lock(sperre_);
    t.swap(takt_);
  }
  if (t) t->abbrechen();
}

// Only the first call has an effect, so the block that gets here first also fixes the art value
// for the whole report. The beat is told to stop before the header is written, but its end is not
// awaited.
void Schlusswaechter::kopf(bool abbau) {
  if (kopf_erledigt_.exchange(true)) return;
  takt_anhalten();
  const bool host = std::holds_alternative<Schlussrolle::Host>(schlussrolle_.wert);
  melden(fmt::format("SITZUNGSENDE art={} rolle={}", abbau ? "abbau" : "budget", host ? "host" : "empfaenger"));
}

void Schlusswaechter::sender_zahlen(bool abbau) {
  const auto* h = std::get_if<Schlussrolle::Host>(&schlussrolle_.wert);
  // The role is tested before the exchange, so a call for the wrong role leaves the flag
  // untouched. The same order is used in the other blocks.
  if (!h || sender_erledigt_.exchange(true)) return;
  kopf(abbau);
  const auto n = h->frames_gesendet->load();
  protokoll::log().info("[{}] GESENDET: {} Frames", eigene_id_, n);
  melden(fmt::format("SENDER-ERGEBNIS gesendet={}", n));
}

void Schlusswaechter::empfaenger_zahlen(bool abbau) {
  const auto* e = std::get_if<Schlussrolle::Empfaenger>(&schlussrolle_.wert);
  if (!e || empfaenger_erledigt_.exchange(true)) return;
  kopf(abbau);
  // Held until the method returns, because s refers to the shared record itself. Nothing called
  // from here on may take this mutex again; kopf therefore runs before it.
  std::lock_guard lock(e->rx->sperre);
  const auto& s = e->rx->werte;
  const auto k = rx_kennzahlen(s);
  const auto gehasht = s.hashes.gezaehlt();
  const auto verschieden = s.hashes.verschiedene_text();
  protokoll::log().info(
      "EMPFAENGER-ERGEBNIS assembled={} decoded={} lat_ms(min/med/p95/max)=-/-/-/- ueber100ms=- fps={:.1f} "
      "dauer_s={:.1f} frames_gehasht={} verschiedene_bilder={}",
      s.assembled, s.decoded, k.fps, k.dauer_s, gehasht, verschieden);
  // The latency fields and ueber100ms are fixed dashes that keep the line's layout; no latency is
  // read here.
  melden(
      fmt::format("EMPFAENGER-ERGEBNIS assembled={} decoded={} lat_min_ms=- lat_med_ms=- lat_p95_ms=- lat_max_ms=- "
                  "ueber100ms=- fps={:.1f} dauer_s={:.1f} frames_gehasht={} verschiedene_bilder={}",
                  s.assembled, s.decoded, k.fps, k.dauer_s, gehasht, verschieden));
  const auto verlust =
      fmt::format("EMPFAENGER-VERLUST nachgeliefert={} verworfen={} unvollstaendige_aus={} verlust_plis={}",
                  s.nachgeliefert, s.verworfen, s.unvollstaendige_aus, s.verlust_plis);
  melden(verlust);
  protokoll::log().info("{}", verlust);
}

// Negative values and those above 2 also fall to the default text. The views refer to literals and
// stay valid.
std::string_view layer_status_text(std::int32_t status) {
  switch (status) {
    case 0: return "Unknown";
    case 1: return "Rendering";
    case 2: return "Failed";
    default: return "kein Layer";
  }
}

void Schlusswaechter::anzeige_zahlen(bool abbau) {
  const auto* e = std::get_if<Schlussrolle::Empfaenger>(&schlussrolle_.wert);
  // The display block needs the role's anzeige switch as well; with it off, nothing is written and
  // the flag stays unset.
  if (!e || !e->anzeige || anzeige_erledigt_.exchange(true)) return;
  kopf(abbau);
  auto zeile = [&](const std::string& text) {
    melden(text);
    protokoll::log().info("{}", text);
  };
  const auto st = anzeige_->stats();
  zeile(fmt::format("ANZEIGE-ERGEBNIS eingereiht={} fehler={} nicht_bereit={} layer_status={} ({})", st.eingereiht,
                    st.fehler, st.nicht_bereit, st.status, layer_status_text(st.status)));
  const auto [geklemmt, nachgeholt] = anzeige_->maus_up_zaehler();
  zeile(fmt::format("ANZEIGE-EINGABE erfasste_maus_ereignisse={} up_geklemmt={} up_nachgeholt={}",
                    anzeige_->input_events(), geklemmt, nachgeholt));
  namespace k = input::channel;
  zeile(fmt::format("ANZEIGE-TASTATUR kuerzel={} sondertasten={} zeichen={}", k::FWD_KUERZEL.load(),
                    k::FWD_SONDERTASTEN.load(), k::FWD_ZEICHEN.load()));
  // The forwarding line appears only if input was enabled for this role. Its counters live at
  // namespace scope, not in this object.
  if (e->eingabe) {
    const auto gesendet = k::FWD_SENT.load(), zusammen = k::FWD_COALESCED.load();
    protokoll::log().info("[{}] Fenster-Weiterleitung: {} gesendet, {} zusammengefasst", eigene_id_, gesendet,
                          zusammen);
    melden(fmt::format("FENSTER-WEITERLEITUNG gesendet={} zusammengefasst={}", gesendet, zusammen));
  }
}

void Schlusswaechter::host_eingabe(bool abbau) {
  const auto* h = std::get_if<Schlussrolle::Host>(&schlussrolle_.wert);
  if (!h || !h->eingabe || host_eingabe_erledigt_.exchange(true)) return;
  kopf(abbau);
  namespace k = input::channel;
  const auto eingabe = fmt::format(
      "HOST-EINGABE injizierte_maus_ereignisse={} up_nachgeholt={} warteschlange_hoechstens={} zusammengefasst={} "
      "verworfen={}",
      k::INJECTED.load(), k::UP_NACHGEHOLT.load(), k::WARTESCHLANGE_HOECHSTENS.load(), k::ZUSAMMENGEFASST.load(),
      k::VERWORFEN.load());
  melden(eingabe);
  protokoll::log().info("{}", eingabe);
  const auto tastatur =
      fmt::format("HOST-TASTATUR kuerzel_abgebildet={} sondertasten={} zeichen={}", k::KUERZEL_INJIZIERT.load(),
                  k::SONDERTASTEN_INJIZIERT.load(), k::ZEICHEN_INJIZIERT.load());
  melden(tastatur);
  protokoll::log().info("{}", tastatur);
  const std::int32_t tasten = inp_layout_tasten(), nachbau = inp_layout_nachbau();
  // Either sign is enough for the warning: no keys at all, or at least one rebuild attempt. The
  // result line below is written in both cases.
  if (nachbau > 0 || tasten == 0)
    protokoll::log().warn("Host-Tastaturlayout am Laufende: {} Tasten, {} Nachbau-Versuche — Tastenkürzel unsicher",
                          tasten, nachbau);
  melden(fmt::format("HOST-TASTATURLAYOUT-ENDE tasten={} nachbau={}", tasten, nachbau));
  if (h->tippziel) {
    // No typed text is reported as an empty one with a count of its own. The count is taken from
    // the unmasked text, so masking cannot alter it.
    const auto t = anzeige_->typed_text(32).value_or("");
    melden(
        fmt::format("HOST-TIPPZIEL text=\"{}\" zeichen={}", protokoll::maskiert(t), basis::normierung::zeichenzahl(t)));
  }
}

bool nack_ausgehandelt(std::string_view sdp) {
  for (const auto z : sdp_zeilen(sdp)) {
    if (!z.starts_with("a=rtcp-fb:")) continue;
    // 10 is the length of the prefix. Exactly two words are required: "96 nack" matches, while "96
    // nack pli" has three and does not, as it asks for picture-loss feedback and not
    // retransmission. One match for any payload type suffices.
    const auto w = woerter(z.substr(10));
    if (w.size() == 2 && w[1] == "nack") return true;
  }
  return false;
}

// Only the start of a line is compared; the port and protocol after it play no part.
bool sctp_ausgehandelt(std::string_view sdp) {
  const auto z = sdp_zeilen(sdp);
  return std::any_of(z.begin(), z.end(), [](std::string_view l) { return l.starts_with("m=application"); });
}

// The sink gets the line with either outcome; the log gets it as information on success and a
// longer warning otherwise.
void melde_nack(std::string_view label, std::string_view seite, std::string_view sdp, ereignis::Ereignisse& senke) {
  const bool ja = nack_ausgehandelt(sdp);
  const auto zeile = fmt::format("NACK-AUSHANDLUNG rolle={} sdp={} nack={}", label, seite, ja ? "ja" : "NEIN");
  if (ja) {
    protokoll::log().info("{}", zeile);
  } else {
    protokoll::log().warn(
        "[{}] {}-SDP enthält KEIN schlichtes `a=rtcp-fb:<pt> nack` — Paket-Nachlieferung ist damit abgeschaltet, "
        "jeder Verlust kostet wieder ein volles Keyframe",
        label, seite);
  }
  protokoll::zeile(senke, zeile);
}

void melde_sctp(std::string_view label, std::string_view seite, std::string_view sdp, ereignis::Ereignisse& senke) {
  const bool ja = sctp_ausgehandelt(sdp);
  // Unlike with NACK, success leaves no separate log entry here; the sink line is written
  // regardless.
  if (!ja)
    protokoll::log().warn(
        "[{}] {}-SDP trägt KEIN `m=application` — ohne SCTP erreicht kein Datenkanal die Gegenstelle, ganz gleich "
        "wann er angelegt wird",
        label, seite);
  protokoll::zeile(senke, fmt::format("SCTP-AUSHANDLUNG rolle={} sdp={} sctp={}", label, seite, ja ? "ja" : "NEIN"));
}

}  // namespace quandel::media_probe
