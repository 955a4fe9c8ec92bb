#pragma once
// The host's capture loop in its steps: it holds the first key frame until the path stands, waits
// for a changed picture (or paces generated ones), follows the capture to another monitor with an
// encoder of the new send size, and keeps the encoder's rate on the target. The capture, the
// encoder and the clock are handed in: the product gives the screen, the H.264 encoder and the
// steady clock (aufnahme_laufen), a test its stand-ins.

#include "media_probe/host/aufnahme_kodierung.hpp"
#include "media_probe/host/host_zaehler.hpp"

#include "media/capture.hpp"
#include "quandel/ereignis.hpp"
#include "quandel/media/helfer.hpp"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace quandel::media_probe {

class Aufnahmeschleife {
 public:
  using Uhr = std::chrono::steady_clock;

  // The screen capture as the loop uses it.
  class Bildquelle {
   public:
    virtual ~Bildquelle() = default;
    virtual std::uint64_t geliefert() = 0;
    // True once more than gesehen frames came; false after frist, after wecken() and at the end.
    virtual bool warte_auf_bild(std::uint64_t gesehen, std::chrono::milliseconds frist) = 0;
    // The desktop ended the capture.
    virtual bool beendet() = 0;
    // Why, once beendet: 0 its user stopped sharing, else the SCK_ERR_* of its answer when it asked
    // again after a monitor change.
    virtual std::int32_t endgrund() { return 0; }
    virtual media::ScreenCapture::Quelle quelle() = 0;
    virtual void bildgroesse_setzen(media::Groesse g) = 0;
    // From any thread: ends the current or the next warte_auf_bild at once.
    virtual void wecken() = 0;
  };

  // The encoder together with the picture it takes (the capture's newest or a generated one).
  class Kodierer {
   public:
    virtual ~Kodierer() = default;
    // The picture as encoded frame `nummer`.
    virtual Geholt kodieren(std::uint64_t nummer) = 0;
    virtual void keyframe_anfordern() = 0;
    virtual void rate_setzen(std::uint32_t kbps) = 0;
  };
  // An encoder for another send size at a rate; none when it cannot be made.
  using KodiererBau = std::function<std::unique_ptr<Kodierer>(media::Groesse, std::uint32_t kbps)>;

  // The clock, and a sleep until an instant (the pace of generated pictures).
  struct Takt {
    std::function<Uhr::time_point()> jetzt;
    std::function<void(Uhr::time_point)> schlafen_bis;
    static Takt system();
  };

  struct Werkzeuge {
    std::unique_ptr<Bildquelle> quelle;  // none: generated pictures at kBilderProSekunde
    std::unique_ptr<Kodierer> kodierer;
    KodiererBau neuer_kodierer;
    Takt takt = Takt::system();
  };

  struct Auftrag {
    ereignis::EreignissePtr senke;
    std::shared_ptr<HostZaehler> zaehler;
    BildSchlange::Sender ausgang;
    std::uint64_t bild_budget = 0;
    media::Groesse groesse;  // the send size the encoder was made for
    std::uint32_t start_kbps = 0;
    std::shared_ptr<Sendefreigabe> freigabe{};  // none: every frame goes out as soon as it is encoded
  };

  Aufnahmeschleife(Auftrag auftrag, Werkzeuge werkzeuge);
  // Runs until the budget, the screen's time, the capture's or the receiver's end (see
  // aufnahme_thread_starten), or until an encoder for a new send size cannot be made.
  void laufen();

 private:
  enum class Schritt { kodieren, ruhig, ende };

  // Sendefreigabe: the first key frame, made again while the screen changes, waits for the
  // release; false when the receiver went first.
  bool erstes_bild_halten();
  // From the release on: the budget's time starts, and a held frame goes out first.
  void senden_beginnen();
  // Generated pictures: until the frame's turn at 30 a second.
  void im_takt_bleiben();
  // The screen: until a changed picture, a key-frame request or a repeat of the still picture is
  // due (kodieren), a quiet step passed (ruhig), or the loop ends.
  Schritt auf_bild_warten();
  // Another monitor or mode: its send geometry is reported, and for another size the capture and a
  // new encoder follow; false when that encoder cannot be made.
  bool quelle_folgen();
  // The encoder's rate follows the target and how fast it is fed (encoderrate_kbps).
  void rate_folgen(std::uint64_t nummer);

  bool neues_bild();
  void frisch_kodieren();
  std::optional<Einzelbild> naechstes_bild();
  bool abgeben(Einzelbild bild, std::uint64_t nummer);

  Auftrag a_;
  Werkzeuge w_;
  HostZaehler& z_;
  media::Groesse groesse_;
  std::uint32_t angewandt_;    // the target last taken
  std::uint32_t gegeben_;      // the rate the encoder runs at
  std::uint64_t gesehen_ = 0;  // capture frames taken so far
  std::uint64_t kodiert_ = 0;  // every encoded frame has a number, also one never sent
  std::uint64_t nummer_ = 0;   // frames handed on
  std::optional<std::uint64_t> letztes_keyframe_;
  std::optional<Einzelbild> gehalten_;
  std::uint32_t quelle_stand_ = 0;          // the capture's monitor changes the send size was made for
  std::deque<Uhr::time_point> zugefuehrt_;  // when the frames of the last second were fed
  Uhr::time_point t0_{};
  Uhr::time_point ende_{};         // the screen's time limit
  std::uint32_t nachbessern_ = 0;  // repeats of a still picture left
  std::uint32_t ruhe_ = 0;         // quiet steps since the last frame
};

}  // namespace quandel::media_probe
