/*
 * Carries mouse and keyboard input from a viewer's window to a host, and the host's answers back.
 * On the viewer, the window callback puts messages in a mailbox, a forwarder sends them in batches
 * and a client loop reads the answers. On the host, one loop folds each batch, injects it and
 * acknowledges numbered events, while another only says that it takes no input. The viewer
 * remembers the point behind each number, so an acknowledgement can be turned into a deviation;
 * the helpers at the end rate such answers for tests.
 */
#include "quandel/input.hpp"

#include "quandel/peer/kanal_strom.hpp"
#include "basis/normierung.hpp"
#include "quandel/protokoll.hpp"

#include "basis/eingabecodes.h"
#include "basis/schlafen.hpp"
#include "inp.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <deque>
#include <mutex>

namespace quandel::input::channel {
namespace asio = boost::asio;
using Uhr = std::chrono::steady_clock;

// Host-side counts. spawn_host_loop sets them to 0, so they describe one host loop at a time.
std::atomic<std::uint64_t> INJECTED{0}, UP_NACHGEHOLT{0}, KUERZEL_INJIZIERT{0}, SONDERTASTEN_INJIZIERT{0},
    ZEICHEN_INJIZIERT{0};
// The first and third are copied from the queue's own running totals, the other two are added up
// here.
std::atomic<std::uint64_t> WARTESCHLANGE_HOECHSTENS{0}, ZUSAMMENGEFASST{0}, VERWORFEN{0}, OHNE_FREIGABE{0};
// Viewer-side counts, which spawn_host_loop leaves alone.
std::atomic<std::uint64_t> FWD_KUERZEL{0}, FWD_SONDERTASTEN{0}, FWD_ZEICHEN{0}, FWD_SENT{0}, FWD_COALESCED{0};

namespace {

// Guards fenster_slot, which the installer swaps while the window callback may be using it.
std::mutex fenster_sperre;
FensterEmpfaenger fenster_slot;
// While set, window_input_callback lets only releases and keys through.
std::atomic<bool> pfad_unterbrochen{false};
// The host said it takes no input: nothing of the window goes out.
std::atomic<bool> host_nur_ansicht{false};

// Shared by button events and key presses of the window, so no two of them get the same number.
std::atomic<std::uint64_t> naechste_seq{1'000'000};
std::mutex ring_sperre;
// The latest numbers with the point each was sent for, or none for a key. Written by
// fenster_seq_vergeben and searched by quittungszeile, both under ring_sperre.
std::deque<std::pair<std::uint64_t, std::optional<std::pair<double, double>>>> ring;

std::string_view text_von(const std::vector<std::uint8_t>& b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

// What a keyboard produced for Ctrl+letter, as some viewers send it: one control character
// U+0001–U+001A. No key types that; Ctrl with its letter does. Backspace, Tab, line feed and
// Return are keys of their own and stay as they are.
std::optional<std::string> steuerbuchstabe(std::string_view c) {
  // These control characters take one byte in UTF-8, so a longer text cannot be one.
  if (c.size() != 1) return std::nullopt;
  const auto z = static_cast<unsigned char>(c[0]);
  if (z < 0x01 || z > 0x1a || z == 0x08 || z == 0x09 || z == 0x0a || z == 0x0d) return std::nullopt;
  // U+0003 gives 'a' + 3 - 1 = 'c'.
  return std::string(1, static_cast<char>('a' + z - 1));
}

}  // namespace

// Looks at the start of the message only, so it can be asked for each queued message without
// parsing. Other spacing or another field order just counts as not foldable. spawn_host_loop hands
// this function to the stream.
bool faltbare_eingabe(std::span<const std::uint8_t> nachricht) {
  const std::string_view text(reinterpret_cast<const char*>(nachricht.data()), nachricht.size());
  // As viewers write them: the type first, compact.
  return text.starts_with(R"({"t":"move",)") || text.starts_with(R"({"t":"scroll",)");
}

std::pair<double, double> norm_to_points(const Rechteck& r, double nx, double ny) {
  const auto klemme = [](double v) { return v < 0 ? 0.0 : v > 1 ? 1.0 : v; };
  // 1.0 lands on the last point inside the area, not one past it: with x = 100 and w = 1001, 0.5
  // gives 600 and 1.0 gives 1100. The lower bound on the width keeps an empty area from turning
  // the offset negative.
  return {r.x + klemme(nx) * std::max(r.w - 1, 0.0), r.y + klemme(ny) * std::max(r.h - 1, 0.0)};
}

std::uint64_t fenster_seq_vergeben(std::optional<std::pair<double, double>> punkt) {
  // The number is drawn before the lock is taken, so two callers may enter the ring out of order;
  // the lookup therefore compares numbers and does not rely on position. After 64 newer entries a
  // number has lost its point.
  const auto s = naechste_seq.fetch_add(1);
  std::lock_guard lock(ring_sperre);
  ring.emplace_back(s, punkt);
  while (ring.size() > 64) ring.pop_front();
  return s;
}

FensterEmpfaenger install_window_channel() {
  // A new session's window starts on a standing path to a host that takes input, whatever the
  // last one ended in.
  pfad_unterbrochen.store(false);
  host_nur_ansicht.store(false);
  auto neu = std::make_shared<Postfach<InputMsg>>();
  FensterEmpfaenger alt;
  {
    std::lock_guard lock(fenster_sperre);
    alt = std::exchange(fenster_slot, neu);
  }
  // The forwarder that still reads the former mailbox ends once that is closed and yields nothing
  // more. It is closed outside the lock, so the window callback is not held up.
  if (alt) alt->schliessen();
  return neu;
}

void eingabe_unterbrochen(bool unterbrochen) { pfad_unterbrochen.store(unterbrochen); }

void window_input_callback(std::int32_t kind, std::int32_t i1, std::int32_t i2, std::string text, double nx,
                           double ny) {
  // A release passes even on a quiet path, so that a button pressed before the interruption does
  // not stay down on the host. A host that takes no input gets no releases either.
  const bool loslassen =
      kind == QUANDEL_EINGABE_LINKS_AUF || kind == QUANDEL_EINGABE_RECHTS_AUF || kind == QUANDEL_EINGABE_TASTE_AUF;
  // Keys typed while the path is quiet wait in the ordered channel and arrive as typed when it
  // returns; a point on a frozen picture may no longer be where the user meant it.
  const bool taste = kind == QUANDEL_EINGABE_TASTE_AB || kind == QUANDEL_EINGABE_TASTE_AUF;
  if (host_nur_ansicht.load() || (pfad_unterbrochen.load() && !loslassen && !taste)) return;
  InputMsg m;
  // Whatever is not left comes out as Right; only the button cases below use the value.
  const auto button =
      (kind == QUANDEL_EINGABE_LINKS_AB || kind == QUANDEL_EINGABE_LINKS_AUF) ? Button::Left : Button::Right;
  switch (kind) {
    case QUANDEL_EINGABE_LINKS_AB:
    case QUANDEL_EINGABE_RECHTS_AB: m.wert = Down{nx, ny, button, fenster_seq_vergeben(std::pair{nx, ny})}; break;
    case QUANDEL_EINGABE_LINKS_AUF:
    case QUANDEL_EINGABE_RECHTS_AUF: m.wert = Up{nx, ny, button, fenster_seq_vergeben(std::pair{nx, ny})}; break;
    // Sent without a number, like the moves: the host does not acknowledge it and may fold it with
    // its neighbours.
    case QUANDEL_EINGABE_RAD: m.wert = Scroll{nx, ny, i1, i2, std::nullopt}; break;
    case QUANDEL_EINGABE_TASTE_AB:
    case QUANDEL_EINGABE_TASTE_AUF: {
      Key k;
      k.d = kind == QUANDEL_EINGABE_TASTE_AB;
      // For keys i2 holds the modifier bits, while for the wheel i1 and i2 are both step counts.
      k.m = static_cast<std::uint32_t>(i2);
      std::optional<SpecialKey> sonder;
      // A negative code skips the table, and only the low 16 bits are compared. What the table
      // does not know is sent as text.
      if (i1 >= 0) {
        switch (i1 & 0xFFFF) {
          case QUANDEL_TASTE_ZEILENENDE:
          case QUANDEL_TASTE_ENTER: sonder = SpecialKey::Return; break;
          case QUANDEL_TASTE_RUECKTASTE: sonder = SpecialKey::Backspace; break;
          case QUANDEL_TASTE_TAB: sonder = SpecialKey::Tab; break;
          case QUANDEL_TASTE_ESCAPE: sonder = SpecialKey::Escape; break;
          case QUANDEL_TASTE_LINKS: sonder = SpecialKey::Left; break;
          case QUANDEL_TASTE_RECHTS: sonder = SpecialKey::Right; break;
          case QUANDEL_TASTE_RUNTER: sonder = SpecialKey::Down; break;
          case QUANDEL_TASTE_HOCH: sonder = SpecialKey::Up; break;
          default: break;
        }
      }
      if (sonder) {
        k.k = sonder;
        FWD_SONDERTASTEN.fetch_add(1);
      } else {
        // Neither a known key nor a text: there is nothing the host could type.
        if (text.empty()) return;
        k.c = std::move(text);
        ((k.m & QUANDEL_MOD_KUERZEL) != 0 ? FWD_KUERZEL : FWD_ZEICHEN).fetch_add(1);
      }
      // Only the way down is numbered, so a key press and its release bring one acknowledgement
      // together.
      if (k.d) k.s = fenster_seq_vergeben(std::nullopt);
      m.wert = std::move(k);
      break;
    }
    // Any other kind counts as a pointer move.
    default: m.wert = Move{nx, ny, std::nullopt};
  }
  std::lock_guard lock(fenster_sperre);
  // Without an installed mailbox the event ends here, although its number and its count are
  // already used.
  if (fenster_slot) fenster_slot->legen(std::move(m));
}

namespace {

asio::awaitable<void> weiterleiten(Kanal k, FensterEmpfaenger fenster, std::string label) {
  std::uint64_t gesendet = 0, zusammengefasst = 0, fehler_folge = 0;
  bool ende = false;
  while (!ende) {
    auto g = co_await fenster->nehmen();
    if (!g.wert) break;
    // Waits for one event and then takes along all that piled up while the last batch was being
    // sent. Under light use a batch is a single event; under a fast mouse the surplus moves are
    // thinned out.
    std::vector<InputMsg> stapel{std::move(*g.wert)};
    for (;;) {
      // A deadline in the past makes this a look without waiting.
      auto weiter = co_await fenster->nehmen(Uhr::time_point::min());
      if (!weiter.wert) break;
      stapel.push_back(std::move(*weiter.wert));
    }
    // The batch's size stands for "no move", as no index reaches it.
    std::size_t letzte_bewegung = stapel.size();
    for (std::size_t i = 0; i < stapel.size(); ++i)
      if (std::holds_alternative<Move>(stapel[i].wert)) letzte_bewegung = i;
    for (std::size_t i = 0; i < stapel.size(); ++i) {
      // Move A, Down, Move B goes out as Down, Move B. Dropping A does not shift the press,
      // because Down carries its own point.
      if (std::holds_alternative<Move>(stapel[i].wert) && i != letzte_bewegung) {
        ++zusammengefasst;
        FWD_COALESCED.fetch_add(1);
        continue;
      }
      const auto r = k->send_text(schreiben(stapel[i]));
      if (r) {
        fehler_folge = 0;
        ++gesendet;
        FWD_SENT.fetch_add(1);
        continue;
      }
      // A failed event is not sent again. One success sets the row back to 0; 32 failures in a row
      // are taken for a closed channel and end the loop.
      ++fehler_folge;
      protokoll::log().warn("[{}] Fenster-Ereignis nicht sendbar ({}. Fehler in Folge): {}", label, fehler_folge,
                            r.error().message);
      if (fehler_folge >= 32) {
        protokoll::log().warn("[{}] Eingabekanal offenbar geschlossen — Weiterleitung endet", label);
        ende = true;
        break;
      }
    }
  }
  protokoll::log().info("[{}] Fenster-Weiterleitung beendet ({} gesendet, {} Bewegungen zusammengefasst)", label,
                        gesendet, zusammengefasst);
}

}  // namespace

// Runs detached on a strand of its own and ends when the mailbox closes or sending keeps failing.
void spawn_window_forwarder(asio::any_io_executor ex, Kanal k, FensterEmpfaenger fenster, std::string label) {
  asio::co_spawn(asio::make_strand(ex), weiterleiten(std::move(k), std::move(fenster), std::move(label)),
                 asio::detached);
}

// Entries are joined by " | ". An empty text and key code 0 are left out, while a wheel entry
// prints both step sums even when they are 0.
std::string observed_text(const std::vector<Observed>& o) {
  if (o.empty()) return "nichts beobachtet";
  std::string out;
  for (const auto& b : o) {
    if (!out.empty()) out += " | ";
    out += fmt::format("typ={}", b.ty);
    if (!b.tx.empty()) out += " zeichen=\"" + protokoll::maskiert(b.tx) + "\"";
    if (b.kc != 0) out += fmt::format(" keycode={}", b.kc);
    if (b.ty == INP_TAP_RAD) out += fmt::format(" dy={} dx={}", b.sy, b.sx);
  }
  return out;
}

std::string nicht_tippbar_zeile(std::string_view zeichen) {
  return fmt::format("EINGABE-NICHT-TIPPBAR zeichen=\"{}\" — die Tastaturbelegung des Hosts hat dafür keine Taste",
                     protokoll::maskiert(zeichen));
}

// Puts the sent point next to the one the host reports: 100/100 wanted and 103/104 found print
// abw_pt=5.0. A key, or a number that has left the ring, shows "-" for the wanted point and the
// deviation.
std::string quittungszeile(const Ack& a) {
  std::optional<std::pair<double, double>> punkt;
  {
    // The lock covers the search alone; the point is copied out and the formatting runs without
    // it.
    std::lock_guard lock(ring_sperre);
    for (const auto& [s, p] : ring)
      if (s == a.s) {
        punkt = p;
        break;
      }
  }
  std::optional<std::pair<double, double>> soll;
  // Uses the area from the acknowledgement, so the viewer needs no knowledge of the host's
  // display.
  if (punkt) soll = norm_to_points({a.dx, a.dy, a.dw, a.dh}, punkt->first, punkt->second);
  std::optional<std::pair<double, double>> ist;
  if (a.ax && a.ay) ist = std::pair{*a.ax, *a.ay};
  const auto pt = [](const std::optional<std::pair<double, double>>& p) {
    return p ? fmt::format("{:.1f}/{:.1f}", p->first, p->second) : std::string("-");
  };
  const std::string abw = soll && ist
                              ? fmt::format("{:.1f}", std::hypot(ist->first - soll->first, ist->second - soll->second))
                              : std::string("-");
  const std::string tipp = a.tt ? "\"" + protokoll::maskiert(*a.tt) + "\"" : std::string("-");
  auto z = fmt::format("EINGABE-QUITTUNG seq={} soll_pt={} ist_pt={} abw_pt={} beobachtet={} tippziel={}", a.s,
                       pt(soll), pt(ist), abw, observed_text(a.o), tipp);
  if (!a.nt.empty()) z += " nicht_tippbar=\"" + protokoll::maskiert(a.nt) + "\"";
  return z;
}

namespace {

// k: the loop keeps its channel alive while it reads it.
asio::awaitable<void> client_fuehren([[maybe_unused]] Kanal k, std::string label,
                                     std::shared_ptr<quandel::kanal::Strom> strom, ClientHandle h,
                                     ereignis::EreignissePtr senke, Quittungen quittungen) {
  using A = quandel::kanal::Ereignis::Art;
  // Runs until the stream yields nothing or reports the channel closed. Acknowledgements go to the
  // mailbox that send_and_wait reads; other messages are dealt with here or passed over.
  for (;;) {
    auto e = co_await strom->naechstes();
    if (!e || e->art == A::zu) break;
    if (e->art == A::offen) {
      protokoll::log().info("[{}] Eingabekanal offen — Maus-Ereignisse können fließen", label);
      // Set before the wake-up, so that a waiter in wait_open finds it when it looks again.
      h.zustand->offen.store(true);
      h.zustand->rundruf.wecken();
      continue;
    }
    if (e->art != A::nachricht || !basis::normierung::ist_gueltiges_utf8(text_von(e->bytes))) continue;
    auto m = lesen(text_von(e->bytes));
    // The flag set here makes window_input_callback drop everything until install_window_channel
    // clears it for the next session.
    if (m && std::holds_alternative<NurAnsicht>(m->wert)) {
      // Said once, however often the host repeats it.
      if (!host_nur_ansicht.exchange(true)) {
        protokoll::log().warn("[{}] Der Host nimmt keine Eingaben an — nur Ansicht", label);
        if (senke) protokoll::zeile(*senke, kNurAnsichtViewer);
      }
      continue;
    }
    // No flag is set here: input keeps going out, since the approval may still come.
    if (m && std::holds_alternative<FreigabeAusstehend>(m->wert)) {
      protokoll::log().warn("[{}] Der Host hat Eingaben verworfen: sein Desktop hat die Freigabe noch nicht bestätigt",
                            label);
      if (senke) protokoll::zeile(*senke, kFreigabeAusstehendViewer);
      continue;
    }
    if (!m || !std::holds_alternative<Ack>(m->wert)) continue;
    const Ack& a = std::get<Ack>(m->wert);
    // Printed only on request, unlike the line about characters the host could not type.
    if (senke && quittungen == Quittungen::belegen) protokoll::zeile(*senke, quittungszeile(a));
    if (!a.nt.empty()) {
      protokoll::log().warn("[{}] Der Host konnte {} Zeichen nicht tippen", label,
                            basis::normierung::zeichenzahl(a.nt));
      if (senke) protokoll::zeile(*senke, nicht_tippbar_zeile(a.nt));
    }
    h.acks->legen(a);
  }
  // First the flag, then the wake-up, so that wait_open sees the end. Closing the mailbox then
  // lets a pending send_and_wait fail at once instead of running into its deadline.
  h.zustand->beendet.store(true);
  h.zustand->rundruf.wecken();
  h.acks->schliessen();
}

}  // namespace

ClientHandle spawn_client_loop(asio::any_io_executor ex, Kanal k, std::string label, ereignis::EreignissePtr senke,
                               Quittungen quittungen) {
  // Loop and caller share the state and the mailbox, so either may let go of its copy first.
  ClientHandle h{std::make_shared<ClientHandle::Zustand>(), std::make_shared<Postfach<Ack>>()};
  // Bound here and not in the coroutine, so the stream is attached before this function returns.
  auto strom = quandel::kanal::Strom::binden(k);
  asio::co_spawn(asio::make_strand(ex),
                 client_fuehren(std::move(k), std::move(label), std::move(strom), h, std::move(senke), quittungen),
                 asio::detached);
  return h;
}

namespace {

// Adapts the platform's free functions to the interface the host loop calls. Calls are passed on
// unchanged except in sitzung_beenden, which also releases, and flaeche, which filters.
class PlattformInjektor final : public Injektor {
 public:
  macos::Ergebnis<> move_to(std::optional<Button> g, double x, double y) override { return macos::move_to(g, x, y); }
  macos::Ergebnis<> button_down(Button b, double x, double y) override { return macos::button_down(b, x, y); }
  macos::Ergebnis<> button_up(Button b, double x, double y) override { return macos::button_up(b, x, y); }
  macos::Ergebnis<> scroll(std::int32_t dy, std::int32_t dx, double x, double y) override {
    return macos::scroll(dy, dx, x, y);
  }
  macos::Ergebnis<> key_special(SpecialKey k, bool d, std::uint32_t m) override { return macos::key_special(k, d, m); }
  macos::Ergebnis<> key_text(std::string_view t, bool d, std::uint32_t m) override { return macos::key_text(t, d, m); }
  macos::Ergebnis<> key_shortcut(std::string_view t, bool d, std::uint32_t m) override {
    return macos::key_shortcut(t, d, m);
  }
  std::optional<std::pair<double, double>> cursor_position() override { return macos::cursor_position(); }
  void tap_reset() override { macos::tap_reset(); }
  std::vector<Observed> tap_take() override { return macos::tap_take(); }
  void alles_loesen() override { macos::alles_loesen(); }
  void sitzung_beenden() override {
    // The release comes first, while the session it goes through is still open.
    macos::alles_loesen();
    macos::sitzung_beenden();
  }
  std::optional<Rechteck> flaeche() override {
    const auto r = macos::main_display_bounds();
    // An empty area gives none, and the host loop then keeps the last one it had.
    if (r.w <= 0 || r.h <= 0) return std::nullopt;
    return r;
  }
};

std::string ergebnis_debug(const macos::Ergebnis<>& r) {
  return r ? std::string("Ok(())") : fmt::format("Err({})", r.error().wert);
}

// The state of one host loop, moved into its coroutine. spawn_host_loop fills it by position, so a
// field added or moved here must be matched there.
struct HostSchleife {
  std::string label;
  Rechteck r;
  TippQuelle quelle;
  std::shared_ptr<Injektor> inj;
  // The button taken to be down on the host. Each move passes it on, so that a move with a held
  // button can be posted as a drag.
  std::optional<Button> gehalten;
  // Events not refused for lack of approval; one that failed with another code is counted too.
  std::uint64_t anzahl = 0;
  std::string nicht_tippbar;  // for the next acknowledgement: characters the layout could not type
  // Events the desktop refused since it has not approved the share, in all and since the last
  // one it took; whether the viewer was told of this wait.
  std::uint64_t ohne_freigabe = 0, ohne_freigabe_folge = 0;
  bool ohne_freigabe_gesagt = false;

  // Injects one event; the settling time before its acknowledgement.
  Uhr::duration injizieren(const InputMsg& m) {
    // A refusal for lack of approval is only counted, not logged for each event. host_fuehren
    // compares this count before and after the call to learn whether the event was refused.
    const auto warn = [&](std::string_view text, const macos::Ergebnis<>& e) {
      if (!e && e.error() == macos::kNichtFreigegeben) {
        ++ohne_freigabe_folge;
        return;
      }
      if (!e) protokoll::log().warn("[{}] {} (Code {})", label, text, e.error().wert);
    };
    // Read anew for each pointer event, so a changed display size applies at once. Keys have no
    // point and skip it.
    if (!std::holds_alternative<Key>(m.wert))
      if (const auto jetzt = inj->flaeche()) r = *jetzt;
    if (const auto* mv = std::get_if<Move>(&m.wert)) {
      const auto [x, y] = norm_to_points(r, mv->x, mv->y);
      warn("Bewegung nicht absetzbar", inj->move_to(gehalten, x, y));
      // The returned time matters only for a numbered event with nothing waiting behind it.
      return std::chrono::milliseconds(20);
    }
    if (const auto* d = std::get_if<Down>(&m.wert)) {
      const auto [x, y] = norm_to_points(r, d->x, d->y);
      // A second press means that the release in between did not arrive. Down Left followed by
      // Down Right first lets Left go at the new point and then presses Right.
      if (gehalten) {
        UP_NACHGEHOLT.fetch_add(1);
        protokoll::log().warn("[{}] Down ({}) bei gehaltener Taste ({}) — Up nachgeholt", label, log_name(d->b),
                              log_name(*gehalten));
        warn("nachgeholtes Tastenlösen nicht absetzbar", inj->button_up(*gehalten, x, y));
      }
      const auto e = inj->button_down(d->b, x, y);
      warn("Tastendruck nicht absetzbar", e);
      // A press the desktop dropped holds nothing that a later press would have to let go.
      if (e || e.error() != macos::kNichtFreigegeben) gehalten = d->b;
      protokoll::log().info("[{}] Down {} bei ({:.1f}, {:.1f})", label, log_name(d->b), x, y);
      return std::chrono::milliseconds(20);
    }
    if (const auto* u = std::get_if<Up>(&m.wert)) {
      const auto [x, y] = norm_to_points(r, u->x, u->y);
      warn("Tastenlösen nicht absetzbar", inj->button_up(u->b, x, y));
      gehalten.reset();
      protokoll::log().info("[{}] Up {} bei ({:.1f}, {:.1f})", label, log_name(u->b), x, y);
      return std::chrono::milliseconds(20);
    }
    if (const auto* s = std::get_if<Scroll>(&m.wert)) {
      const auto [x, y] = norm_to_points(r, s->x, s->y);
      warn("Scrollen nicht absetzbar", inj->scroll(s->dy, s->dx, x, y));
      return std::chrono::milliseconds(400);
    }
    // A copy, because the lines below may rewrite letter and modifiers while the message itself
    // stays as received.
    Key k = std::get<Key>(m.wert);
    if (const auto buchstabe = k.c ? steuerbuchstabe(*k.c) : std::nullopt) {
      // U+0003 turns into "c" with the Control and shortcut marks, and so takes the shortcut path
      // below.
      k.c = *buchstabe;
      // A shortcut with Control, as the viewer's own windows send Ctrl+letter.
      k.m |= std::uint32_t{QUANDEL_MOD_CONTROL | QUANDEL_MOD_KUERZEL};
    }
    // A shortcut is pressed with Command alone for the viewer's Control, Command and mark.
    const bool kuerzel = (k.m & QUANDEL_MOD_KUERZEL) != 0;
    constexpr std::uint32_t kuerzel_bits = QUANDEL_MOD_CONTROL | QUANDEL_MOD_COMMAND | QUANDEL_MOD_KUERZEL;
    // For a shortcut the three bits are cleared, Command is set and the remaining bits stay.
    // Without the shortcut mark the bits pass through as they came.
    const std::uint32_t maske = kuerzel ? ((k.m & ~kuerzel_bits) | QUANDEL_MOD_COMMAND) : k.m;
    // Stays in place when the key carries neither text nor a special key, so that such an event is
    // reported as failed.
    macos::Ergebnis<> e = macos::Code{-4};
    // Text wins when both are present, and an empty text counts as absent.
    if (k.c && !k.c->empty()) {
      (kuerzel ? KUERZEL_INJIZIERT : ZEICHEN_INJIZIERT).fetch_add(1);
      e = kuerzel ? inj->key_shortcut(*k.c, k.d, maske) : inj->key_text(*k.c, k.d, maske);
    } else if (k.k) {
      SONDERTASTEN_INJIZIERT.fetch_add(1);
      e = inj->key_special(*k.k, k.d, maske);
    }
    protokoll::log().debug("[{}] Key c={} k={} d={} m={} kuerzel={} host_maske={} ergebnis={}", label,
                           k.c ? "Some(\"" + protokoll::maskiert(*k.c) + "\")" : std::string("None"), log_name(k.k),
                           k.d, k.m, kuerzel, maske, ergebnis_debug(e));
    warn("Tastatur-Ereignis nicht absetzbar", e);
    // Never dropped in silence: the acknowledgement of the key's way down names it.
    if (!e && e.error() == macos::kNichtTippbar && k.d && k.c) nicht_tippbar += *k.c;
    return std::chrono::milliseconds(60);
  }
};

// Finds the number whatever the message type is. A type without the member s, or one whose s is
// not optional, gives none and is therefore not acknowledged.
std::optional<std::uint64_t> nummer(const InputMsg& m) {
  return std::visit(
      [](const auto& v) -> std::optional<std::uint64_t> {
        if constexpr (requires { v.s; }) {
          if constexpr (std::is_same_v<std::decay_t<decltype(v.s)>, std::optional<std::uint64_t>>) return v.s;
        }
        return std::nullopt;
      },
      m.wert);
}

// A button or key going down: what the user did on purpose.
bool druck(const InputMsg& m) {
  // A key's release does not count, so the viewer is not told twice about one keystroke.
  const auto* k = std::get_if<Key>(&m.wert);
  return std::holds_alternative<Down>(m.wert) || (k != nullptr && k->d);
}

std::pair<double, double> ziel_norm(const InputMsg& m) {
  return std::visit(
      [](const auto& v) -> std::pair<double, double> {
        if constexpr (requires {
                        v.x;
                        v.y;
                      })
          return {v.x, v.y};
        // Not-a-number marks a message that has no point; host_fuehren tests for it before
        // mapping.
        return {NAN, NAN};
      },
      m.wert);
}

// Folds the batch: within each run of unnumbered moves and scroll steps (nothing else between
// them) the moves become their last and the scroll steps one scroll at the last one's point whose
// steps are their sum (clamped to what one injection posts); the two keep the order of their last
// members. Everything else keeps its place. Returns how many messages were folded away.
std::uint64_t zusammenfassen(std::vector<InputMsg>& stapel) {
  constexpr std::int64_t kMax = INP_SCROLL_MAX;
  // A numbered event must stay whole, because the viewer waits for the acknowledgement of exactly
  // that number.
  const auto faltbar = [](const InputMsg& m) {
    if (const auto* mv = std::get_if<Move>(&m.wert)) return !mv->s;
    if (const auto* sc = std::get_if<Scroll>(&m.wert)) return !sc->s;
    return false;
  };
  std::vector<InputMsg> aus;
  aus.reserve(stapel.size());
  std::uint64_t weg = 0;
  for (std::size_t i = 0; i < stapel.size();) {
    if (!faltbar(stapel[i])) {
      aus.push_back(std::move(stapel[i++]));
      continue;
    }
    std::optional<Move> zug;
    std::optional<Scroll> rad;
    bool zug_zuletzt = false;
    std::size_t n = 0;
    for (; i < stapel.size() && faltbar(stapel[i]); ++i, ++n) {
      if (const auto* mv = std::get_if<Move>(&stapel[i].wert)) {
        zug = *mv;
        zug_zuletzt = true;
        continue;
      }
      const auto& sc = std::get<Scroll>(stapel[i].wert);
      const auto summe = [&](std::int32_t a, std::int32_t b) {
        // Added in 64 bits and clamped before narrowing, so two large 32-bit steps cannot
        // overflow.
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(std::int64_t{a} + b, -kMax, kMax));
      };
      if (rad) {
        rad->dy = summe(rad->dy, sc.dy);
        rad->dx = summe(rad->dx, sc.dx);
        rad->x = sc.x;
        rad->y = sc.y;
      } else {
        rad = sc;
      }
      zug_zuletzt = false;
    }
    // Move A, Scroll 2, Move B, Scroll 3 is a run of four. It leaves Move B and then Scroll 5, so
    // two were folded away.
    const std::size_t bleiben = (zug ? 1 : 0) + (rad ? 1 : 0);
    weg += n - bleiben;
    // Of the two places that add the move only one applies, depending on whether the run ended
    // with a move or a scroll step.
    if (zug && !zug_zuletzt) aus.push_back(InputMsg{*zug});
    if (rad) aus.push_back(InputMsg{*rad});
    if (zug && zug_zuletzt) aus.push_back(InputMsg{*zug});
  }
  stapel = std::move(aus);
  return weg;
}

asio::awaitable<void> host_fuehren(Kanal k, std::shared_ptr<quandel::kanal::Strom> strom, HostSchleife h) {
  using A = quandel::kanal::Ereignis::Art;
  // Runs when the frame goes, also when the runtime drops the loop at a suspension point.
  struct Loslassen {
    Injektor& inj;
    // The reference stays valid: this local is destroyed before the parameter h, which owns the
    // injector.
    ~Loslassen() { inj.sitzung_beenden(); }
  } loslassen{*h.inj};
  // The stream counts in running totals. These hold what was already reported, so each warning
  // names only the new losses: 12 now after 5 before gives 7.
  std::uint64_t verworfen_gemeldet = 0, andere_gemeldet = 0;
  bool zu = false;
  bool still = false;  // the path went quiet: the batch ends there, and what is held goes after it
  std::vector<InputMsg> stapel;
  // One event of the channel: a readable message joins the batch.
  const auto aufnehmen = [&](const quandel::kanal::Ereignis& e) {
    if (e.art == A::zu) zu = true;
    if (e.art == A::unterbrochen) still = true;
    if (e.art == A::offen) protokoll::log().info("[{}] Eingabekanal offen — bereit zur Injektion", h.label);
    if (e.art != A::nachricht || !basis::normierung::ist_gueltiges_utf8(text_von(e.bytes))) return;
    auto m = lesen(text_von(e.bytes));
    if (!m) {
      protokoll::log().warn("[{}] unlesbares Eingabe-Ereignis: {}", h.label, m.error().message());
      return;
    }
    // Only the host sends these: from a viewer they are nothing to inject.
    if (std::holds_alternative<Ack>(m->wert) || std::holds_alternative<NurAnsicht>(m->wert) ||
        std::holds_alternative<FreigabeAusstehend>(m->wert))
      return;
    stapel.push_back(std::move(*m));
  };
  // Each round waits for one event, adds what already waits, handles losses, folds, injects,
  // acknowledges and last deals with a quiet path. A close seen while gathering ends the loop only
  // after the batch in hand is injected.
  while (!zu) {
    auto e = co_await strom->naechstes();
    if (!e) break;
    aufnehmen(*e);
    // Everything that waits already joins the batch (the queue's limit bounds it).
    while (!zu && !still) {
      auto weiter = co_await strom->naechstes(Uhr::time_point::min());
      // Here A::still is the answer to the expired deadline, meaning that nothing more waits. The
      // quiet path comes as A::unterbrochen and sets the flag still.
      if (!weiter || weiter->art == A::still) break;
      aufnehmen(*weiter);
    }
    const auto stand = strom->stand();
    WARTESCHLANGE_HOECHSTENS.store(stand.hoechstens);
    if (stand.verworfen > verworfen_gemeldet) {
      // A dropped key or button may have been a release: nothing the viewer held stays down. Moves
      // and scroll steps are dropped first and leave what is held alone.
      const bool andere = stand.andere_verworfen > andere_gemeldet;
      protokoll::log().warn("[{}] Eingabe-Flut: {} Ereignisse über der Grenze von {} verworfen{}", h.label,
                            stand.verworfen - verworfen_gemeldet, kEingabeGrenze,
                            andere ? " — alles losgelassen" : " (Bewegungen und Scrollschritte)");
      verworfen_gemeldet = stand.verworfen;
      andere_gemeldet = stand.andere_verworfen;
      VERWORFEN.store(stand.verworfen);
      if (andere) {
        // Done before the batch is injected, so presses in it act on a clean state instead of
        // being let go right afterwards.
        h.inj->alles_loesen();
        h.gehalten.reset();
      }
    }
    ZUSAMMENGEFASST.fetch_add(zusammenfassen(stapel));
    for (std::size_t i = 0; i < stapel.size(); ++i) {
      const auto& m = stapel[i];
      const auto s = nummer(m);
      // Clears earlier observations, so that tap_take below does not return leftovers of the
      // events before this one.
      if (s) h.inj->tap_reset();
      const auto vorher = h.ohne_freigabe_folge;
      const auto warten = h.injizieren(m);
      const bool ohne_freigabe = h.ohne_freigabe_folge > vorher;
      if (ohne_freigabe) {
        ++h.ohne_freigabe;
        OHNE_FREIGABE.fetch_add(1);
        // Said at the first of a wait and at each press: the viewer's screen tells why nothing happens.
        if (!h.ohne_freigabe_gesagt || druck(m)) {
          if (!h.ohne_freigabe_gesagt)
            protokoll::log().warn("[{}] Eingabe verworfen: der Desktop hat die Freigabe noch nicht bestätigt", h.label);
          h.ohne_freigabe_gesagt = true;
          if (auto r = k->send_text(schreiben(InputMsg{FreigabeAusstehend{}})); !r)
            protokoll::log().warn("[{}] Hinweis auf die fehlende Freigabe nicht sendbar: {}", h.label,
                                  r.error().message);
        }
      } else {
        // An accepted event ends the wait, and a later refusal is announced afresh.
        h.ohne_freigabe_folge = 0;
        h.ohne_freigabe_gesagt = false;
        ++h.anzahl;
        INJECTED.fetch_add(1);
      }
      // Events without a number end here, injected but not acknowledged.
      if (!s) continue;
      // The settling time lets the tap see the event's effect; with more input waiting it would
      // only hold that input up.
      if (i + 1 == stapel.size() && strom->stand().wartend == 0) co_await basis::schlafen(warten);
      Ack a;
      a.s = *s;
      if (const auto c = h.inj->cursor_position()) {
        a.ax = c->first;
        a.ay = c->second;
      }
      // The area goes along because the viewer works out the wanted point from it; a display
      // changed in between would otherwise look like a deviation.
      a.dx = h.r.x;
      a.dy = h.r.y;
      a.dw = h.r.w;
      a.dh = h.r.h;
      a.o = h.inj->tap_take();
      if (h.quelle) a.tt = h.quelle();
      // Emptied as it is read, so each character is reported once. One that came with an
      // unnumbered key waits for the next acknowledgement.
      a.nt = std::exchange(h.nicht_tippbar, {});
      const std::string text = schreiben(InputMsg{a});
      if (auto r = k->send_text(text); !r)
        protokoll::log().warn("[{}] Quittung nicht sendbar: {}", h.label, r.error().message);
      // A key has no point: "-" there, as in the acknowledgement's line.
      const auto [nx, ny] = ziel_norm(m);
      const bool punkt = !std::isnan(nx);
      const auto [sx, sy] = punkt ? norm_to_points(h.r, nx, ny) : std::pair<double, double>{};
      protokoll::log().info("[{}] {} #{}: norm={} soll_pt={} ist_pt={} beobachtet={}", h.label,
                            ohne_freigabe ? "ohne Freigabe verworfen" : "injiziert", *s,
                            punkt ? fmt::format("{:.3f}/{:.3f}", nx, ny) : std::string("-"),
                            punkt ? fmt::format("{:.1f}/{:.1f}", sx, sy) : std::string("-"),
                            a.ax ? fmt::format("{:.1f}/{:.1f}", *a.ax, *a.ay) : std::string("-"), a.o.size());
    }
    stapel.clear();
    // Only after the batch: a press still in it would otherwise be injected after the release and
    // stay down. The exchange readies the flag for the next round.
    if (std::exchange(still, false)) {
      protokoll::log().warn("[{}] Weg still — alles losgelassen, was der Viewer hielt", h.label);
      h.inj->alles_loesen();
      h.gehalten.reset();
    }
  }
  protokoll::log().info("[{}] Eingabekanal beendet ({} Ereignisse injiziert, {} ohne Freigabe des Desktops verworfen)",
                        h.label, h.anzahl, h.ohne_freigabe);
}

}  // namespace

std::shared_ptr<Injektor> plattform_injektor() { return std::make_shared<PlattformInjektor>(); }

WegStill spawn_host_loop(asio::any_io_executor ex, Kanal k, std::string label, Rechteck r, TippQuelle quelle,
                         std::shared_ptr<Injektor> injektor) {
  for (auto* z : {&INJECTED, &UP_NACHGEHOLT, &KUERZEL_INJIZIERT, &SONDERTASTEN_INJIZIERT, &ZEICHEN_INJIZIERT,
                  &WARTESCHLANGE_HOECHSTENS, &ZUSAMMENGEFASST, &VERWORFEN, &OHNE_FREIGABE})
    z->store(0);
  // The stream gets its limits and the test for foldable messages before the loop runs, so a flood
  // is bounded from the start.
  auto strom = quandel::kanal::Strom::binden(k, {kEingabeGrenze, kEingabeBytes, faltbare_eingabe, kEingabeVorrang});
  HostSchleife h{std::move(label), r, std::move(quelle), std::move(injektor), std::nullopt, 0, {}, 0, 0, false};
  // The returned function reports a quiet path into the stream. It holds the stream weakly, so a
  // caller that keeps it does not prolong the stream's life, and a call after the stream is gone
  // does nothing.
  WegStill still = [w = std::weak_ptr(strom)] {
    if (auto s = w.lock()) s->einwerfen({quandel::kanal::Ereignis::Art::unterbrochen, false, {}});
  };
  asio::co_spawn(asio::make_strand(ex), host_fuehren(std::move(k), std::move(strom), std::move(h)), asio::detached);
  return still;
}

namespace {

// k: the loop keeps its channel alive while it reads it.
asio::awaitable<void> nur_ansicht_fuehren(Kanal k, std::shared_ptr<quandel::kanal::Strom> strom, std::string label) {
  using A = quandel::kanal::Ereignis::Art;
  // Said when the channel opens and again a few times, a second apart: the viewer's reader may
  // take the channel over only after the first word came; and again for whatever it still sends.
  const auto sagen = [&] {
    if (auto r = k->send_text(schreiben(InputMsg{NurAnsicht{}})); !r)
      protokoll::log().warn("[{}] \"nur Ansicht\" nicht sendbar: {}", label, r.error().message);
  };
  std::uint64_t verworfen = 0;
  int wiederholungen = 0;
  // The largest time means no deadline: until the channel opens there is nothing to repeat.
  auto naechste = Uhr::time_point::max();
  for (;;) {
    auto e = co_await strom->naechstes(naechste);
    if (!e || e->art == A::zu) break;
    if (e->art == A::offen) {
      sagen();
      protokoll::log().info("[{}] Eingabekanal offen — dem Viewer gesagt: nur Ansicht", label);
      // With the word said at opening that makes six, each a second after the last, if the viewer
      // sends nothing.
      wiederholungen = 5;
    } else if (e->art == A::still) {
      // A::still means that the one-second deadline ran out and a repetition is due.
      sagen();
      --wiederholungen;
    } else if (e->art == A::nachricht) {
      ++verworfen;
      // An answer to input uses up no repetition, but it moves the next one back, since the
      // deadline is set anew below.
      sagen();
    }
    naechste = wiederholungen > 0 ? Uhr::now() + std::chrono::seconds(1) : Uhr::time_point::max();
  }
  protokoll::log().info("[{}] Eingabekanal beendet ({} Eingaben nicht angenommen: nur Ansicht)", label, verworfen);
}

}  // namespace

void spawn_nur_ansicht_loop(asio::any_io_executor ex, Kanal k, std::string label) {
  auto strom = quandel::kanal::Strom::binden(k);
  asio::co_spawn(asio::make_strand(ex), nur_ansicht_fuehren(std::move(k), std::move(strom), std::move(label)),
                 asio::detached);
}

// Returns once the channel is open, the client loop has ended or the time is up. The result is
// offen alone, so a channel that ended before it opened gives false. The handle is taken by
// reference and must outlive the wait.
asio::awaitable<bool> wait_open(const ClientHandle& h, std::chrono::milliseconds frist) {
  const auto bis = Uhr::now() + frist;
  const std::function<bool()> schon = [&] { return h.zustand->offen.load() || h.zustand->beendet.load(); };
  while (!schon() && Uhr::now() < bis) co_await h.zustand->rundruf.warten(bis, schon);
  co_return h.zustand->offen.load();
}

// s must be the number inside msg; otherwise the wait runs into its deadline. Message, channel and
// mailbox are references that the caller keeps alive until the result is there.
asio::awaitable<boost::system::result<Ack, std::string>> send_and_wait(const InputMsg& msg, const Kanal& k,
                                                                       Postfach<Ack>& acks, std::uint64_t s) {
  const std::string text = schreiben(msg);
  const auto r = k->send_text(text);
  if (!r) co_return fmt::format("Eingabe-Ereignis nicht sendbar: {}", r.error().message);
  // One deadline for the whole wait, so acknowledgements of other events do not extend it.
  const auto bis = Uhr::now() + std::chrono::seconds(3);
  for (;;) {
    auto g = co_await acks.nehmen(bis);
    if (g.ende) co_return fmt::format("Eingabekanal geschlossen, bevor #{} quittiert war", s);
    if (!g.wert) co_return fmt::format("keine Quittung für Ereignis #{} binnen 3s", s);
    // An acknowledgement with another number is taken out and dropped, so only one wait at a time
    // may use a mailbox.
    if (g.wert->s == s) co_return std::move(*g.wert);
  }
}

TestRow row(std::uint64_t nr, std::string label, const Ack& a, double nx, double ny) {
  TestRow t;
  t.nr = nr;
  t.label = std::move(label);
  t.nx = nx;
  t.ny = ny;
  std::tie(t.soll_x, t.soll_y) = norm_to_points({a.dx, a.dy, a.dw, a.dh}, nx, ny);
  // Without a full cursor position both values become not-a-number. Every comparison below is then
  // false, and the row counts as failed.
  t.ist_x = a.ax && a.ay ? *a.ax : NAN;
  t.ist_y = a.ax && a.ay ? *a.ay : NAN;
  t.abw_x = t.ist_x - t.soll_x;
  t.abw_y = t.ist_y - t.soll_y;
  // Two points of tolerance on each side: an area from 0 with width 100 accepts x from -2 to 101.
  t.im_bild =
      t.ist_x >= a.dx - 2 && t.ist_x <= a.dx + a.dw - 1 + 2 && t.ist_y >= a.dy - 2 && t.ist_y <= a.dy + a.dh - 1 + 2;
  t.ok = t.im_bild && std::abs(t.abw_x) <= 2 && std::abs(t.abw_y) <= 2;
  return t;
}

// Rows without a cursor position are skipped. A result of 0 can therefore also mean that nothing
// was measured, which all_green tells apart.
double TestReport::max_deviation() const {
  double m = 0;
  for (const auto& r : rows)
    for (double d : {r.abw_x, r.abw_y})
      if (!std::isnan(d)) m = std::max(m, std::abs(d));
  return m;
}
std::size_t TestReport::green() const {
  return static_cast<std::size_t>(std::count_if(rows.begin(), rows.end(), [](const TestRow& r) { return r.ok; }));
}
// A report without rows is not green, so a test that never ran cannot pass.
bool TestReport::all_green() const { return !rows.empty() && green() == rows.size(); }
std::size_t CheckReport::green() const {
  return static_cast<std::size_t>(std::count_if(rows.begin(), rows.end(), [](const CheckRow& r) { return r.ok; }));
}
bool CheckReport::all_green() const { return !rows.empty() && green() == rows.size(); }

void push(std::string name, std::string was, std::string detail, bool ok, CheckReport& report) {
  report.rows.push_back({std::move(name), std::move(was), std::move(detail), ok});
}

// The earliest match in the order of the list, or none.
std::optional<Observed> first_of(const std::vector<Observed>& o, std::int32_t ty) {
  for (const auto& b : o)
    if (b.ty == ty) return b;
  return std::nullopt;
}

std::string tail(std::string_view text, std::size_t n) {
  std::size_t i = text.size();
  std::size_t gezaehlt = 0;
  // Steps back one character per round, passing over UTF-8 continuation bytes so that none is cut
  // in half. The last 2 of "aä€" start at byte 1 and give "ä€"; a larger n than the text has gives
  // all of it.
  while (i > 0 && gezaehlt < n) {
    --i;
    while (i > 0 && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) --i;
    ++gezaehlt;
  }
  return std::string(text.substr(i));
}

std::pair<std::int32_t, std::int32_t> scroll_summen(const std::vector<Observed>& o) {
  // Summed unsigned, where an overflow wraps instead of being undefined. Negative steps still come
  // out right: -3 and 5 give 2.
  std::uint32_t sy = 0, sx = 0;
  for (const auto& b : o)
    if (b.ty == INP_TAP_RAD) {
      sy += static_cast<std::uint32_t>(b.sy);
      sx += static_cast<std::uint32_t>(b.sx);
    }
  return {static_cast<std::int32_t>(sy), static_cast<std::int32_t>(sx)};
}

}  // namespace quandel::input::channel
