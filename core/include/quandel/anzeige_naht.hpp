#pragma once
// What the viewer's receive path and the end report use of the display layer that the
// application hosts. Behind an interface so that the session engine runs (and is tested) with
// whatever display a process has; without one every call answers as the display service does
// when it has no display state.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>

namespace quandel::media {

struct AnzeigeStatistik {
  std::uint64_t eingereiht = 0;
  std::uint64_t fehler = 0;
  std::uint64_t nicht_bereit = 0;
  std::int32_t status = -1;  // 0 unknown, 1 rendering, 2 failed, -1 no layer
};

// What a display that decodes by itself measured of one unit: as media::Decodiert, with the size.
struct AnzeigeMessung {
  std::uint32_t bilder = 0;  // 0 or 1
  std::uint64_t latenz_ns = 0;
  std::uint64_t hash = 0;
  std::int32_t breite = 0, hoehe = 0;
};

// The shape of input::channel::window_input_callback.
using EingabeRueckruf = void (*)(std::int32_t kind, std::int32_t i1, std::int32_t i2, std::string text, double nx,
                                 double ny);

class Anzeige {
 public:
  virtual ~Anzeige() = default;
  // True when the display signalled ready within the limit.
  virtual bool wait_ready(std::int32_t ms) = 0;
  // 0 shown (or nothing to show), negative when the unit could not be shown.
  virtual std::int32_t enqueue(std::span<const std::uint8_t> annexb) = 0;
  // enqueue that also gives the measurements of the display's decoder, the viewer's only one: every
  // unit is decoded there, also while nothing shows it (then the result is negative); none only
  // when the unit could not be handed over.
  virtual std::int32_t enqueue_gemessen(std::span<const std::uint8_t> annexb,
                                        std::optional<AnzeigeMessung>& messung) = 0;
  // enqueue_gemessen for a unit whose picture a newer one replaces at once: decoded (the pictures
  // after it refer to it), not painted. A display that cannot leave out the paint paints it.
  virtual std::int32_t dekodieren_gemessen(std::span<const std::uint8_t> annexb,
                                           std::optional<AnzeigeMessung>& messung) {
    return enqueue_gemessen(annexb, messung);
  }
  // Makes the display's decoder ready for its first n pictures of up to w x h (their memory touched)
  // before the stream comes; how many are ready. Called by the thread that hands units in.
  virtual std::int32_t vorbereiten(std::int32_t /*w*/, std::int32_t /*h*/, std::int32_t /*n*/) { return 0; }
  virtual AnzeigeStatistik stats() = 0;
  virtual void set_video_size(std::int32_t w, std::int32_t h) = 0;
  virtual std::uint64_t input_events() = 0;
  // Button releases with a clamped point, and those sent late.
  virtual std::pair<std::uint64_t, std::uint64_t> maus_up_zaehler() = 0;
  virtual void set_input_callback(EingabeRueckruf rueckruf) = 0;
  virtual void stop() = 0;
  // The last n characters typed into the display's input view.
  virtual std::optional<std::string> typed_text(std::size_t n) = 0;
  // An event of the application's own input surface (kind, key code or -1, the key's characters),
  // counted with the input view's events, a key down typed into its text.
  virtual void eingabe_gemeldet(std::int32_t kind, std::int32_t i1, const std::string& text) = 0;
};

// A process without a display state: never ready, every unit refused with -1 (no target), but
// decoded and measured (by a decoder of its own, made with the first unit).
std::shared_ptr<Anzeige> ohne_anzeige();

// The display of this process, as the display state is one per process: the display layer of
// the native shim unless another is installed. A session takes it once, when it starts to receive.
std::shared_ptr<Anzeige> prozess_anzeige();
// Installs the process's display; none goes back to the native display layer.
void prozess_anzeige_setzen(std::shared_ptr<Anzeige> anzeige);

}  // namespace quandel::media
