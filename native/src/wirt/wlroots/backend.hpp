#pragma once
// The wlroots back-end of the host (sway and other wlroots compositors): the picture through
// wlroots' screencopy protocol into shared-memory buffers, input through the virtual keyboard
// (with a keymap this process uploads and the modifier state it keeps itself) and the virtual
// pointer. The same calls as the capture and input of sck.h and inp.h, for the session's back-end
// choice to hand them to.

#include <cstdint>
#include <memory>

#include "sck.h"
#include "wirt/backend.hpp"

namespace shim::wlr {

// Whether a compositor answers behind WAYLAND_DISPLAY and what it offers of these protocols (one
// connection and two round trips); all false without a compositor.
struct Angebot {
  bool compositor = false;
  bool aufnahme = false;
  bool tastatur = false;
  bool zeiger = false;
};
Angebot angebot();

// A capture of the compositor's first output, scaled to fit w x h (bars keep the aspect), the
// pointer in the picture. After the first frame a frame comes only once the output changed, at
// most fps a second. Frames are SckFrames as sck.h describes them. When the output's size changes
// the capture tells so (quelle) and keeps its frame size until asked for another (bildgroesse).
class Aufnahme final : public wirt::Aufnahme {
 public:
  // The running capture, or null with *fehler set: SCK_ERR_CONTENT no compositor, SCK_ERR_NO_DISPLAY
  // no output, SCK_ERR_OUTPUT no screencopy or shared memory, SCK_ERR_START no first frame in 10 s.
  static std::unique_ptr<Aufnahme> starten(std::int32_t w, std::int32_t h, std::int32_t fps, std::int32_t* fehler);
  ~Aufnahme() override;
  Aufnahme(const Aufnahme&) = delete;
  Aufnahme& operator=(const Aufnahme&) = delete;

  // The newest frame with one reference for the caller, or null.
  SckFrame* neuestes() override;
  std::uint64_t geliefert() override;
  // True once more than gesehen frames were delivered within ms.
  bool warten(std::uint64_t gesehen, std::int32_t ms) override;
  void wecken() override;
  std::uint32_t quelle(std::int32_t* x, std::int32_t* y, std::int32_t* w, std::int32_t* h) override;
  void bildgroesse(std::int32_t w, std::int32_t h) override;

  struct Innen;

 private:
  explicit Aufnahme(std::unique_ptr<Innen> innen);
  std::unique_ptr<Innen> innen_;
};

// Input, process-wide: the virtual keyboard and pointer are made at the first call and kept (the
// first key a new device sends is lost to the receiving client, so each is warmed up once at
// once). Results, key codes, flags and points as inp.h describes them; points are the output's
// pixels.
namespace eingabe {
int vertraut();
bool bildschirm(double* x, double* y, double* w, double* h);
int maus(int art, int knopf, double x, double y);
int rad(std::int32_t senkrecht, std::int32_t waagrecht, double x, double y);
int taste(const std::uint16_t* text, int len, int keycode, int runter, std::uint64_t flags);
int modifier(int keycode, std::uint64_t flags);
void alles_loslassen();
int zeiger(double* x, double* y);
// On the keymap the virtual keyboard types with; none before it stands.
std::optional<int> layout_tasten();
// The output's scale as the compositor tells it; 1 before the devices stand.
double skala();
}  // namespace eingabe
// The same for the session's back-end choice.
wirt::Eingabe& wirt_eingabe();

}  // namespace shim::wlr
