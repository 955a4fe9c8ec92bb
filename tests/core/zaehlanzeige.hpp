#pragma once
// A display that counts what it is handed, and decodes it as a display does.

#include "media/decoder.hpp"
#include "quandel/anzeige_naht.hpp"

#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>

namespace testempfang {

// Counts every call; answers with the values a test sets.
class ZaehlAnzeige : public quandel::media::Anzeige {
 public:
  std::atomic<int> wait_ready_aufrufe{0}, enqueue_aufrufe{0}, stop_aufrufe{0}, groessen{0};
  std::atomic<int> vorbereitet{0};  // pictures made ready ahead (the last n asked for)
  std::atomic<int> vorbereiten_aufrufe{0}, decoder_gemacht{0};
  std::atomic<int> vorbereitungen_zugleich{0};   // the most preparations that ran at once
  std::chrono::milliseconds vorbereit_dauer{0};  // making the decoder in a preparation takes so long more
  std::atomic<int> vorbereitet_vor{-1};          // units handed in before the first preparation; -1: none came
  std::atomic<std::int32_t> letzte_breite{0}, letzte_hoehe{0};
  quandel::media::EingabeRueckruf rueckruf = nullptr;
  bool bereit = true;
  std::int32_t enqueue_ergebnis = 0;
  quandel::media::AnzeigeStatistik statistik{};
  std::uint64_t eingabe_ereignisse = 0;
  std::pair<std::uint64_t, std::uint64_t> ups{0, 0};
  std::optional<std::string> getippt;
  std::optional<quandel::media::Decoder> decoder;

  bool wait_ready(std::int32_t ms) override {
    ++wait_ready_aufrufe;
    if (!bereit) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    return bereit;
  }
  std::int32_t enqueue(std::span<const std::uint8_t>) override {
    ++enqueue_aufrufe;
    return enqueue_ergebnis;
  }
  // Decodes as a display does, whatever it answers.
  std::int32_t enqueue_gemessen(std::span<const std::uint8_t> annexb,
                                std::optional<quandel::media::AnzeigeMessung>& messung) override {
    messung.reset();
    if (!decoder && !decoder_machen()) return -4;
    messung = decoder->messen(annexb);
    return enqueue(annexb);
  }
  std::int32_t vorbereiten(std::int32_t w, std::int32_t h, std::int32_t n) override {
    ++vorbereiten_aufrufe;
    struct Laufend {
      ZaehlAnzeige& a;
      explicit Laufend(ZaehlAnzeige& z) : a(z) {
        const int jetzt = ++a.laufend_;
        for (int bisher = a.vorbereitungen_zugleich.load(); jetzt > bisher;)
          if (a.vorbereitungen_zugleich.compare_exchange_weak(bisher, jetzt)) break;
      }
      ~Laufend() { --a.laufend_; }
    } laufend(*this);
    if (vorbereitet_vor < 0) vorbereitet_vor = enqueue_aufrufe.load();
    if (w != 1920 || h != 1080) return 0;
    if (!decoder) std::this_thread::sleep_for(vorbereit_dauer);
    if (!decoder && !decoder_machen()) return 0;
    vorbereitet = decoder->vorbereiten(w, h, n);
    return vorbereitet;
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
  std::optional<std::string> typed_text(std::size_t) override { return getippt; }
  void eingabe_gemeldet(std::int32_t, std::int32_t, const std::string&) override { ++eingabe_ereignisse; }

 private:
  std::atomic<int> laufend_{0};
  bool decoder_machen() {
    ++decoder_gemacht;
    return static_cast<bool>(decoder = quandel::media::Decoder::neu(1920, 1080));
  }
};

}  // namespace testempfang
