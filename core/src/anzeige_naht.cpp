/*
 * Supplies the process-wide Anzeige through one replaceable shared pointer, in two forms: one
 * forwards to the platform display and its disp_* shim, the other shows nothing but can still run
 * measured units through a decoder. Callers fetch the current object with prozess_anzeige, which
 * makes the forwarding one when none is set, or install another with prozess_anzeige_setzen. The
 * mutex guards only the pointer, not calls on the object. In both forms a measured call first
 * clears the caller's messung, so no earlier unit's result stays there.
 */
#include "quandel/anzeige_naht.hpp"

#include "media/decoder.hpp"
#include "quandel/media/anzeige.hpp"
#include "quandel/media/helfer.hpp"

#include <disp.h>

#include <limits>
#include <mutex>

namespace quandel::media {

namespace {

// Both enqueue calls return -1 here, even after a unit was decoded, so a measurement is read from
// messung and not from the return code.
class OhneAnzeige final : public Anzeige {
 public:
  bool wait_ready(std::int32_t) override { return false; }
  std::int32_t enqueue(std::span<const std::uint8_t>) override { return -1; }
  std::int32_t enqueue_gemessen(std::span<const std::uint8_t> annexb, std::optional<AnzeigeMessung>& messung) override {
    messung.reset();
    if (!decoder_da()) return -1;
    messung = decoder_->messen(annexb);
    return -1;
  }
  std::int32_t vorbereiten(std::int32_t w, std::int32_t h, std::int32_t n) override {
    return decoder_da() ? decoder_->vorbereiten(w, h, n) : 0;
  }
  AnzeigeStatistik stats() override { return {}; }
  void set_video_size(std::int32_t, std::int32_t) override {}
  std::uint64_t input_events() override { return 0; }
  std::pair<std::uint64_t, std::uint64_t> maus_up_zaehler() override { return {0, 0}; }
  void set_input_callback(EingabeRueckruf) override {}
  void stop() override {}
  std::optional<std::string> typed_text(std::size_t) override { return std::nullopt; }
  void eingabe_gemeldet(std::int32_t, std::int32_t, const std::string&) override {}

 private:
  // Made at the first unit or preparation; false when it could not be made.
  bool decoder_da() {
    // A decoder once made is kept; a failed attempt leaves decoder_ empty, so the next call tries
    // again. It is made for the largest frame, not for the size passed to vorbereiten.
    return decoder_ || (decoder_ = Decoder::neu(static_cast<std::int32_t>(kGroessterRahmen.breite),
                                                static_cast<std::int32_t>(kGroessterRahmen.hoehe)));
  }

  std::optional<Decoder> decoder_;  // the one thread that hands units in uses it
};

// The process's display layer (the surface the application attached, or the standalone window).
class ProzessDisplay final : public Anzeige {
  using Display = macos::Display;

 public:
  bool wait_ready(std::int32_t ms) override { return Display::wait_ready(ms); }
  // The shim's own code, which the enqueue-error lines report.
  std::int32_t enqueue(std::span<const std::uint8_t> annexb) override {
    // The shim takes a signed 32-bit length, so a unit above 2147483647 bytes is refused with -4
    // before the cast could change its size.
    if (annexb.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) return -4;
    return disp_enqueue(annexb.data(), static_cast<std::int32_t>(annexb.size()));
  }
  std::int32_t enqueue_gemessen(std::span<const std::uint8_t> annexb, std::optional<AnzeigeMessung>& messung) override {
    return gemessen(disp_enqueue_measured, annexb, messung);
  }
  std::int32_t dekodieren_gemessen(std::span<const std::uint8_t> annexb,
                                   std::optional<AnzeigeMessung>& messung) override {
    return gemessen(disp_decode_measured, annexb, messung);
  }
  std::int32_t vorbereiten(std::int32_t w, std::int32_t h, std::int32_t n) override { return disp_prepare(w, h, n); }
  AnzeigeStatistik stats() override {
    const auto z = Display::stats();
    // Filled by position: the order here must match the field order of AnzeigeStatistik.
    return {z.eingereiht, z.fehler, z.nicht_bereit, z.status};
  }
  void set_video_size(std::int32_t w, std::int32_t h) override { Display::set_video_size(w, h); }
  std::uint64_t input_events() override { return Display::input_events(); }
  std::pair<std::uint64_t, std::uint64_t> maus_up_zaehler() override { return Display::maus_up_zaehler(); }
  void set_input_callback(EingabeRueckruf rueckruf) override { Display::set_input_callback(rueckruf); }
  void stop() override { Display::stop(); }
  std::optional<std::string> typed_text(std::size_t n) override {
    // Clamped before the cast: a request for 3000000000 becomes 2147483647 instead of a negative
    // number.
    return Display::typed_text(
        static_cast<std::int32_t>(std::min<std::size_t>(n, std::numeric_limits<std::int32_t>::max())));
  }
  void eingabe_gemeldet(std::int32_t kind, std::int32_t i1, const std::string& text) override {
    disp_input_reported(kind, i1, text.c_str());
  }

 private:
  // Shared path of the two measured calls, which differ only in the shim function passed as weg.
  static std::int32_t gemessen(std::int32_t (*weg)(const std::uint8_t*, std::int32_t, DispMessung*),
                               std::span<const std::uint8_t> annexb, std::optional<AnzeigeMessung>& messung) {
    messung.reset();
    if (annexb.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) return -4;
    DispMessung m{};
    // Decoded also without a target (-1): the display's decoder sees every unit.
    const std::int32_t rc = weg(annexb.data(), static_cast<std::int32_t>(annexb.size()), &m);
    // Set whatever rc says, so a failed enqueue still delivers its measurement; only the size
    // refusal above leaves messung empty.
    messung = AnzeigeMessung{m.decoded == 1 ? 1u : 0u, m.latency_ns, m.hash, m.w, m.h};
    return rc;
  }
};

}  // namespace

std::shared_ptr<Anzeige> ohne_anzeige() { return std::make_shared<OhneAnzeige>(); }

namespace {
std::mutex prozess_sperre;
// Returns a reference to the shared pointer itself, so callers must hold prozess_sperre for as
// long as they use it.
std::shared_ptr<Anzeige>& prozess_zelle() {
  static std::shared_ptr<Anzeige> zelle;
  return zelle;
}
}  // namespace

std::shared_ptr<Anzeige> prozess_anzeige() {
  std::lock_guard lock(prozess_sperre);
  auto& z = prozess_zelle();
  if (!z) z = std::make_shared<ProzessDisplay>();
  return z;
}

// Setting null makes the next prozess_anzeige create a new ProzessDisplay. Holders of the previous
// object keep it alive, and stop is not called on it here.
void prozess_anzeige_setzen(std::shared_ptr<Anzeige> anzeige) {
  std::lock_guard lock(prozess_sperre);
  prozess_zelle() = std::move(anzeige);
}

}  // namespace quandel::media
