/*
 * Stands in for the event sink and the display, so that a test can check what reached them. The
 * sink appends each kept event under one mutex and then wakes the waiting tests, which check their
 * condition again. The display draws nothing: it counts calls and answers from plain fields, and
 * it shares no state with the sink.
 */
#pragma once
// An event sink that keeps the report lines, states and picture sizes a session raises, with a
// wait for a condition over them; and a display that counts what it is handed.

#include "quandel/anzeige_naht.hpp"
#include "quandel/ereignis.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testempfang {

class Aufzeichnung : public quandel::ereignis::Ereignisse {
 public:
  // Written under m_; while events can still arrive, read these only inside lesen or the condition
  // given to warten.
  std::vector<std::string> zeilen;
  std::vector<quandel::ereignis::Zustand> zustaende;
  std::vector<std::pair<std::int32_t, std::int32_t>> geometrien;

  // The condition runs with m_ held, so it may read the vectors directly but must not call lesen,
  // which would lock m_ a second time. It is checked before the first sleep, so earlier events
  // count; false means it still failed at the deadline.
  bool warten(const std::function<bool()>& fertig, std::chrono::milliseconds frist = std::chrono::seconds(30)) {
    std::unique_lock lock(m_);
    return cv_.wait_for(lock, frist, fertig);
  }
  // The plain auto return type drops references, so the caller gets a copy that stays valid after
  // the lock is gone.
  template <class F>
  auto lesen(F f) {
    std::lock_guard lock(m_);
    return f();
  }
  // Lines that begin with the tag (call under lesen or after the writers are done).
  std::vector<std::string> mit(const std::string& tag) const {
    std::vector<std::string> aus;
    for (const auto& z : zeilen)
      if (z.starts_with(tag + " ")) aus.push_back(z);
    return aus;
  }
  // The tag words of every line, in order.
  std::vector<std::string> tags() const {
    std::vector<std::string> aus;
    // Without a space find gives npos, and substr then keeps the whole line.
    for (const auto& z : zeilen) aus.push_back(z.substr(0, z.find(' ')));
    return aus;
  }

  void zeile(std::string_view z) override { merken([&] { zeilen.emplace_back(z); }); }
  void zustand(quandel::ereignis::Zustand z) override { merken([&] { zustaende.push_back(z); }); }
  void geometrie(std::int32_t b, std::int32_t h) override { merken([&] { geometrien.emplace_back(b, h); }); }
  // The events from here on are dropped and wake no waiter.
  void sicherheit(std::string_view, std::string_view, bool, bool) override {}
  void einmalcode(std::string_view) override {}
  void weg(std::string_view, bool) override {}
  void zwischenablage(std::int32_t, std::int32_t, std::optional<std::string_view>) override {}
  void datei(quandel::ereignis::DateiEreignis) override {}
  void fehler(std::string_view, std::string_view) override {}
  void gesperrt_fuer(std::uint64_t) override {}
  void freigabe_fehlt(std::int32_t, std::string_view) override {}
  void klingel(std::string_view, std::string_view) override {}

 private:
  template <class F>
  void merken(F f) {
    {
      // Changing the vectors under the lock keeps an event from slipping in between a waiter's
      // check and its sleep.
      std::lock_guard lock(m_);
      f();
    }
    cv_.notify_all();
  }
  std::mutex m_;
  std::condition_variable cv_;
};

// Counts every call; answers with the values a test sets.
class ZaehlAnzeige : public quandel::media::Anzeige {
 public:
  std::atomic<int> wait_ready_aufrufe{0}, enqueue_aufrufe{0}, stop_aufrufe{0}, groessen{0};
  std::atomic<std::int32_t> letzte_breite{0}, letzte_hoehe{0};
  // Unlike the counters above, these fields are not atomic, so set them before another thread uses
  // the display.
  quandel::media::EingabeRueckruf rueckruf = nullptr;
  bool bereit = true;
  std::int32_t enqueue_ergebnis = 0;
  quandel::media::AnzeigeStatistik statistik{};
  std::uint64_t eingabe_ereignisse = 0;
  std::pair<std::uint64_t, std::uint64_t> ups{0, 0};
  std::optional<std::string> getippt;

  bool wait_ready(std::int32_t ms) override {
    ++wait_ready_aufrufe;
    // A display that is not ready uses up the full wait, as a real timeout would.
    if (!bereit) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return bereit;
  }
  std::int32_t enqueue(std::span<const std::uint8_t>) override {
    ++enqueue_aufrufe;
    return enqueue_ergebnis;
  }
  quandel::media::AnzeigeStatistik stats() override { return statistik; }
  void set_video_size(std::int32_t w, std::int32_t h) override {
    ++groessen;
    letzte_breite = w;
    letzte_hoehe = h;
  }
  std::uint64_t input_events() override { return eingabe_ereignisse; }
  std::pair<std::uint64_t, std::uint64_t> maus_up_zaehler() override { return ups; }
  void set_input_callback(quandel::media::EingabeRueckruf r) override { rueckruf = r; }
  void stop() override { ++stop_aufrufe; }
  // The size limit is ignored: getippt comes back whole, or nullopt until a test sets it.
  std::optional<std::string> typed_text(std::size_t) override { return getippt; }
  void eingabe_gemeldet(std::int32_t, std::int32_t, const std::string&) override { ++eingabe_ereignisse; }
};

}  // namespace testempfang
