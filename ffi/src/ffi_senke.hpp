#pragma once
// The C interface's event sink: turns each event into a QuandelEreignis and calls the
// application's callback on the raising thread. Once closed (quandel_trennen), nothing more
// reaches the callback; closing waits for callbacks already running.

#include "quandel.h"
#include "quandel/ereignis.hpp"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace quandel::ffi {

class FfiSenke final : public ereignis::Ereignisse {
 public:
  FfiSenke(QuandelRueckruf rueckruf, void* kontext, bool zeilen);

  void zeile(std::string_view zeile) override;
  void zustand(ereignis::Zustand z) override;
  void sicherheit(std::string_view kurzcode, std::string_view fingerprint, bool bekannt, bool geaendert) override;
  void einmalcode(std::string_view code) override;
  void geometrie(std::int32_t breite, std::int32_t hoehe) override;
  void weg(std::string_view weg, bool relay) override;
  void zwischenablage(std::int32_t richtung, std::int32_t laenge, std::optional<std::string_view> grund) override;
  void datei(ereignis::DateiEreignis e) override;
  void fehler(std::string_view code, std::string_view meldung) override;
  void gesperrt_fuer(std::uint64_t sekunden) override;
  void nummer_gebunden(std::string_view meldung, std::uint64_t frei_in_s) override;
  void freigabe_fehlt(std::int32_t freigabe, std::string_view hinweis) override;
  void klingel(std::string_view von, std::string_view zugang) override;

  // Closes the sink after delivering `letzter` as its final event: lets nothing new in, waits
  // until frist for callbacks other threads are inside (not the calling one's), then delivers it.
  void schliessen_mit(ereignis::Zustand letzter, std::chrono::steady_clock::time_point frist);

 private:
  struct Texte {
    std::optional<std::string> text1, text2;
  };
  void senden(QuandelEreignis e, Texte texte);
  void aufrufen(QuandelEreignis& e, const Texte& texte);

  QuandelRueckruf rueckruf_;
  void* kontext_;
  bool zeilen_;
  std::mutex sperre_;
  std::condition_variable ruhig_;
  int laufend_ = 0;
  bool geschlossen_ = false;
};

// gesendet: the rate rounded half away from zero and clamped to 32 bits; NaN gives 0.
std::int32_t rate_gerundet(double mbit_s);

}  // namespace quandel::ffi
