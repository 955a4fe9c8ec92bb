/*
 * Keeps the clipboards of two peers in step. The coroutine aufgabe calls schritt at intervals,
 * which compares the clipboard's change counter with gesehen_ and yields a text to send; texts
 * from the peer are put in place by empfangen_setzen. To keep a text from bouncing back and forth,
 * echo_ holds the counter and hash of what was last exchanged. gesehen_, echo_ and lesefehler_
 * each have their own mutex, and no two of them are held at once. starten decides whether sharing
 * runs at all and tells the peer.
 */
#include "quandel/zwischenablage/sync.hpp"

#include "quandel/daten/daten_msg.hpp"
#include "quandel/daten/kanal.hpp"
#include "quandel/daten/pruefsumme.hpp"
#include "quandel/protokoll.hpp"

#include "basis/drucken.hpp"
#include "basis/schlafen.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <fmt/format.h>

#include <array>

#include <cstdio>

namespace quandel::zwischenablage {
namespace asio = boost::asio;
using basis::drucken;
using basis::schlafen;
using daten::grund_wort;
using daten::zeitfeld;

// The parts are views into text, which must outlive them. Text that fits, even an empty one, comes
// back as a single part.
std::vector<std::string_view> teile(std::string_view text) {
  std::vector<std::string_view> out;
  if (text.size() <= teil_max) return {text};
  while (!text.empty()) {
    // Steps back while the byte after the cut is a UTF-8 continuation byte. If teil_max were 4,
    // "abcéx" would cut at 4, find the second byte of é there and move back to 3, giving "abc" and
    // "éx".
    std::size_t n = std::min(teil_max, text.size());
    while (n < text.size() && n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
    if (n == 0) n = std::min(teil_max, text.size());  // not UTF-8: cut anyway rather than loop
    out.push_back(text.substr(0, n));
    text.remove_prefix(n);
  }
  return out;
}

// quelle_ reads backend_, as the parameter is already moved from; backend_ must therefore be
// declared before quelle_ in the class.
ZbSync::ZbSync(std::shared_ptr<Zwischenablage> backend, ereignis::EreignissePtr senke)
    : backend_(std::move(backend)), quelle_(backend_->name()), senke_(std::move(senke)) {
  // What is on the pasteboard at the start is never sent.
  gesehen_ = backend_->zaehler();
}

std::shared_ptr<ZbSync> ZbSync::neu_mit_senke(std::shared_ptr<Zwischenablage> backend, ereignis::EreignissePtr senke) {
  return std::shared_ptr<ZbSync>(new ZbSync(std::move(backend), std::move(senke)));
}

std::shared_ptr<ZbSync> ZbSync::neu(std::shared_ptr<Zwischenablage> backend) {
  return neu_mit_senke(std::move(backend), ereignis::nur_stdout());
}

// Makes one observation and says what to do about it, without sending or printing itself. An empty
// Schritt means that the counter is unreadable or unchanged.
ZbSync::Schritt ZbSync::schritt() {
  using A = Schritt::Art;
  const auto nur = [](A art) {
    Schritt s;
    s.art = art;
    return s;
  };
  const auto z = backend_->zaehler();
  if (!z) return {};
  {
    std::lock_guard lock(gesehen_sperre_);
    if (gesehen_ == z) return {};
  }
  // A counter produced by our own write is settled before reading, so the text need not be fetched
  // and hashed.
  bool eigen = false;
  {
    std::lock_guard lock(echo_sperre_);
    eigen = echo_.eigener_zaehler == z;
  }
  if (eigen) {
    echo_unterdrueckt_.fetch_add(1);
    std::lock_guard lock(gesehen_sperre_);
    // Without this the same own write would be counted as an echo again on each call.
    gesehen_ = z;
    return nur(A::echo_zaehler);
  }
  const auto gelesen = backend_->lesen();
  if (!gelesen) {
    bool aufgeben = false;
    {
      std::lock_guard lock(fehler_sperre_);
      // gesehen_ stays as it was after a failure, so the next call tries the same change again.
      // Five failures in a row are retried; the sixth marks the change as seen, so that content
      // without text is not read forever.
      if (++lesefehler_ > 5) {
        lesefehler_ = 0;
        aufgeben = true;
      }
    }
    if (aufgeben) {
      std::lock_guard lock(gesehen_sperre_);
      gesehen_ = z;
    }
    return nur(A::lesefehler);
  }
  {
    std::lock_guard lock(fehler_sperre_);
    lesefehler_ = 0;
  }
  {
    std::lock_guard lock(gesehen_sperre_);
    // Takes the counter delivered with the text, not z: the clipboard may have changed between the
    // two calls, and the older value would make this text look new again.
    gesehen_ = gelesen->zaehler;
  }
  const auto hash = daten::sha256_hex(std::string_view(gelesen->text));
  {
    // The own counter is compared again because empfangen_setzen may have written between the
    // first check and the read. Comparing and recording the hash under one lock keeps a received
    // text from slipping in between.
    std::lock_guard lock(echo_sperre_);
    if (echo_.eigener_zaehler == gelesen->zaehler) {
      echo_unterdrueckt_.fetch_add(1);
      return nur(A::echo_zaehler);
    }
    if (echo_.letzter_hash == hash) {
      echo_unterdrueckt_.fetch_add(1);
      return nur(A::echo_inhalt);
    }
    if (gelesen->text.size() > max_text) return {A::uebersprungen, {}, {}, "zu_gross", gelesen->text.size()};
    echo_.nach_eigenem_senden(hash);
  }
  // Only the first eight hex digits of the hash go along, for the log line; the text itself is not
  // printed.
  return {A::senden, gelesen->text, hash.substr(0, 8), {}, gelesen->text.size()};
}

// Returns false only when writing to the clipboard failed. A text that is too large is reported
// and counted as skipped, yet gives true.
bool ZbSync::empfangen_setzen(std::string_view text) {
  if (text.size() > max_text) {
    uebersprungen_.fetch_add(1);
    drucken(
        fmt::format("ZWISCHENABLAGE uebersprungen grund=zu_gross len={} richtung=empfang{}", text.size(), zeitfeld()));
    senke_->zwischenablage(1, static_cast<std::int32_t>(text.size()), "zu_gross");
    return true;
  }
  const auto jetzt = backend_->zaehler();
  std::optional<std::int64_t> gesehen;
  {
    std::lock_guard lock(gesehen_sperre_);
    gesehen = gesehen_;
  }
  // The user copied something that schritt has not picked up yet, for example seen 7 and now 8.
  // The peer's text still replaces it; the case is only counted and logged.
  if (jetzt && gesehen && *jetzt != *gesehen) {
    ueberholt_.fetch_add(1);
    drucken(fmt::format("ZWISCHENABLAGE ueberholt lokaler_stand={} letzter_stand={} richtung=empfang{}", *jetzt,
                        *gesehen, zeitfeld()));
  }
  const auto hash = daten::sha256_hex(text);
  const auto c = backend_->schreiben(text);
  const auto laenge = static_cast<std::int32_t>(text.size());
  if (!c) {
    drucken(fmt::format("ZWISCHENABLAGE gesetzt=nein grund=schreibfehler len={} typ=text{}", text.size(), zeitfeld()));
    senke_->zwischenablage(1, laenge, "schreibfehler");
    return false;
  }
  {
    // echo_ is updated before gesehen_, so a schritt running between the two finds the own counter
    // and does not send the text back.
    std::lock_guard lock(echo_sperre_);
    echo_.nach_eigener_setzung(*c, hash);
  }
  {
    std::lock_guard lock(gesehen_sperre_);
    gesehen_ = *c;
  }
  gesetzt_.fetch_add(1);
  drucken(fmt::format("ZWISCHENABLAGE gesetzt=ja len={} typ=text sha256_8={}{}", text.size(), hash.substr(0, 8),
                      zeitfeld()));
  senke_->zwischenablage(1, laenge, "");
  return true;
}

// Each counter is loaded separately, so the figures need not belong to the same instant while
// other threads are counting.
ZbSync::Zahlen ZbSync::zahlen() const {
  return {gesendet_.load(), gesetzt_.load(), echo_unterdrueckt_.load(), uebersprungen_.load()};
}

void ZbSync::bilanz() const {
  const auto z = zahlen();
  drucken(fmt::format(
      "ZWISCHENABLAGE bilanz gesendet={} gesetzt={} echo_unterdrueckt={} uebersprungen={} quelle={} ueberholt={}{}",
      z.gesendet, z.gesetzt, z.echo_unterdrueckt, z.uebersprungen, quelle(), ueberholt(), zeitfeld()));
}

// Called once all parts are out. In the calls to senke_, 0 stands for sending and 1 for receiving,
// and an empty reason means success.
void ZbSync::gesendet(std::uint64_t laenge, std::string_view kurz, std::size_t n) {
  gesendet_.fetch_add(1);
  drucken(fmt::format("ZWISCHENABLAGE gesendet len={} typ=text sha256_8={} teile={}{}", laenge, kurz, n, zeitfeld()));
  senke_->zwischenablage(0, static_cast<std::int32_t>(laenge), "");
}

void ZbSync::uebersprungen_senden(std::string_view grund, std::uint64_t laenge) {
  uebersprungen_.fetch_add(1);
  drucken(fmt::format("ZWISCHENABLAGE uebersprungen grund={} len={} richtung=senden{}", grund, laenge, zeitfeld()));
  senke_->zwischenablage(0, static_cast<std::int32_t>(laenge), grund);
}

namespace {

// Sends one text in parts; the reason word of the first failure, none when all went out.
asio::awaitable<std::optional<std::string>> text_senden(const daten::kanal::DatenSitzung& s,
                                                        const daten::kanal::Kanal& k, std::string_view text) {
  const auto stuecke = teile(text);
  const auto n = static_cast<std::uint32_t>(stuecke.size());
  for (std::uint32_t i = 0; i < n; ++i) {
    daten::Text t{std::string(stuecke[i]), std::nullopt, std::nullopt, std::nullopt};
    // Index and total are set only when there are several parts: three parts carry p = 0, 1, 2 and
    // g = 3, while a single one carries neither.
    if (n > 1) {
      t.p = i;
      t.g = n;
    }
    const auto json = daten::schreiben(daten::DatenMsg{std::move(t)});
    // Checked on the finished JSON, since escaping quotes or control characters can make it much
    // longer than the part. Parts sent before a failure are not taken back.
    if (json.size() > json_max) {
      protokoll::log().warn("[{}] ZWISCHENABLAGE Teil {}/{} wäre {} Byte groß", s.marke(), i, n, json.size());
      co_return "nachricht_zu_gross";
    }
    auto r = co_await daten::kanal::sende_text(k, json, s.sendelimit());
    if (!r) {
      // The timeout is recognised by the start of the error text, so rewording that message would
      // turn "zeitlimit" into "nicht_sendbar".
      if (r.error().meldung.starts_with("Textsendung kam")) {
        protokoll::log().warn("[{}] ZWISCHENABLAGE Sendung kam {}s lang nicht durch", s.marke(),
                              daten::kanal::sende_frist.count());
        co_return "zeitlimit";
      }
      protokoll::log().warn("[{}] ZWISCHENABLAGE nicht sendbar: {}", s.marke(), r.error().meldung);
      co_return "nicht_sendbar";
    }
  }
  co_return std::nullopt;
}

// The shared pointers are taken by value so that session, ZbSync and stop flag live as long as the
// coroutine. If the channel does not open within 15 seconds, it ends and this side sends no texts.
asio::awaitable<void> aufgabe(std::shared_ptr<daten::kanal::DatenSitzung> s, std::shared_ptr<ZbSync> zb,
                              std::shared_ptr<std::atomic<bool>> stop) {
  using A = ZbSync::Schritt::Art;
  auto k = co_await s->warte_offen("zwischenablage", std::chrono::seconds(15));
  if (!k) {
    protokoll::log().warn("[{}] ZWISCHENABLAGE Kanal kam nicht: {}", s->marke(), k.error().meldung);
    co_return;
  }
  while (!stop->load()) {
    auto schritt = zb->schritt();
    // A change is normally noticed within 300 ms. After a failed read the pause drops to 50 ms, so
    // the retries that schritt allows are used up in about a quarter of a second.
    auto pause = std::chrono::milliseconds(300);
    switch (schritt.art) {
      case A::nichts: break;
      case A::lesefehler:
        protokoll::log().info("[{}] ZWISCHENABLAGE Änderung ohne Text", s->marke());
        pause = std::chrono::milliseconds(50);
        break;
      case A::echo_zaehler:
      case A::echo_inhalt:
        drucken(fmt::format("ZWISCHENABLAGE echo_unterdrueckt={} grund={}{}", zb->zahlen().echo_unterdrueckt,
                            schritt.art == A::echo_zaehler ? "zaehler" : "inhalt", zeitfeld()));
        break;
      case A::uebersprungen: zb->uebersprungen_senden(schritt.grund, schritt.laenge); break;
      case A::senden: {
        // text_senden takes the text as a view; schritt lives in this coroutine's frame until the
        // send has finished.
        auto fehler = co_await text_senden(*s, *k, schritt.text);
        if (fehler)
          zb->uebersprungen_senden(*fehler, schritt.laenge);
        else
          zb->gesendet(schritt.laenge, schritt.kurz, teile(schritt.text).size());
        break;
      }
    }
    co_await schlafen(pause);
  }
}

// The message is written before the first suspension: GCC 12 mishandles braced temporaries in a
// co_await expression.
asio::awaitable<void> modus_senden(std::shared_ptr<daten::kanal::DatenSitzung> s, std::string json,
                                   std::uint64_t nummer) {
  auto k = co_await s->warte_offen("zwischenablage", std::chrono::seconds(15));
  // The wait may last while the mode changes again. Of several announcements waiting for the
  // channel only the newest goes out, so the peer is not left with an outdated mode.
  if (!k || !s->modus_ist_neuester(nummer)) co_return;
  auto r = co_await daten::kanal::sende_text(*k, json, s->sendelimit());
  if (!r) protokoll::log().warn("[{}] ZWISCHENABLAGE Modus nicht gesendet: {}", s->marke(), r.error().meldung);
}

// The peer learns this side's mode, so that both screens can say whether texts get across.
void modus_melden(asio::any_io_executor ex, std::shared_ptr<daten::kanal::DatenSitzung> s, bool an,
                  std::string_view grund) {
  const daten::DatenMsg modus{daten::Modus{an, std::string(grund), std::nullopt}};
  auto json = daten::schreiben(modus);
  // Drawn here and not in the coroutine, so that the numbers follow the order of the calls,
  // whatever order the coroutines run in.
  const auto nummer = s->modus_nummer_ziehen();
  asio::co_spawn(ex, modus_senden(std::move(s), std::move(json), nummer), asio::detached);
}

}  // namespace

// Returns the running sync, or null when nothing is shared. Each outcome prints a mode line and is
// announced to the peer; grund is the caller's reason, while 4 and 5 are the reasons found here.
std::shared_ptr<ZbSync> starten(asio::any_io_executor ex, std::shared_ptr<daten::kanal::DatenSitzung> sitzung, bool an,
                                int grund, std::shared_ptr<std::atomic<bool>> stop,
                                std::shared_ptr<Zwischenablage> backend) {
  // The mode lines are line events too: the application's indicator shows the mode they name.
  auto& senke = sitzung->ereignisse();
  if (!an) {
    protokoll::zeile(senke, fmt::format("ZWISCHENABLAGE modus=aus grund={}{}", grund_wort(grund), zeitfeld()));
    modus_melden(ex, sitzung, false, grund_wort(grund));
    return nullptr;
  }
  // Serving must have been reported by mainqueue_bedient_melden or mainqueue_bedienen before this
  // call, otherwise sharing stays off.
  if (!mainqueue_wird_bedient()) {
    protokoll::zeile(senke, fmt::format("ZWISCHENABLAGE modus=aus grund={}{}", grund_wort(4), zeitfeld()));
    modus_melden(ex, sitzung, false, grund_wort(4));
    return nullptr;
  }
  // A desktop whose clipboard this process cannot reach (GNOME's Wayland without Xwayland): neither
  // way gets a text across, and both screens say so instead of calling the clipboard shared.
  if (backend->name() == ohne_ablage) {
    protokoll::zeile(senke, fmt::format("ZWISCHENABLAGE modus=aus grund={}{}", grund_wort(5), zeitfeld()));
    // Without a receiver but with the reason word, so the session can tell why arriving texts find
    // no clipboard.
    sitzung->text_empfaenger_setzen(nullptr, std::string(grund_wort(5)));
    modus_melden(ex, sitzung, false, grund_wort(5));
    return nullptr;
  }
  auto zb = ZbSync::neu_mit_senke(backend, sitzung->ereignisse_ptr());
  protokoll::zeile(
      senke, fmt::format("ZWISCHENABLAGE modus=an grund={} quelle={}{}", grund_wort(grund), zb->quelle(), zeitfeld()));
  modus_melden(ex, sitzung, true, grund_wort(grund));
  // The session and the polling coroutine share the same object, so texts set by one are
  // recognised as echoes by the other. The caller ends the polling through stop.
  sitzung->text_empfaenger_setzen(zb);
  asio::co_spawn(asio::make_strand(ex), aufgabe(sitzung, zb, std::move(stop)), asio::detached);
  return zb;
}

}  // namespace quandel::zwischenablage
