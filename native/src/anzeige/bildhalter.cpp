#include "anzeige/bildhalter.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "anzeige/einpassung.hpp"
#include "basis/guard.hpp"

namespace shim::disp {

namespace {

// The runs of changed rows a picture names at most; more make the last one reach over the rest.
constexpr std::int32_t kLaeufe = 8;

}  // namespace

Bildhalter::Bildhalter(Dekodierer& dekodierer, std::atomic<std::uint64_t>& folge, DispBildRueckruf rueckruf,
                       void* kontext)
    : dekodierer_(dekodierer), folge_(folge), rueckruf_(rueckruf), kontext_(kontext) {}

Ziel::Ergebnis Bildhalter::zeigen(VtDecoder* dec, std::span<const std::uint8_t> einheit, DispMessung* messung,
                                  bool ausgeben) {
  Ergebnis e;
  std::int32_t w = 0, h = 0;
  if (!dekodieren(dec, einheit, messung, w, h)) {
    e.code = -5;
    return e;
  }
  if (!ausgeben) return e;
  if (!behalten(dec, w, h, e.code)) return e;
  status_ = DISP_STATUS_ZEIGT;
  return e;
}

bool Bildhalter::behalten(VtDecoder* dec, std::int32_t w, std::int32_t h, std::int32_t& code) {
  // Fitted into the application's area, the picture is scaled as it is converted, once, and the
  // application paints it as it is instead of scaling it again on every paint.
  if (flaeche_ != 0) {
    const auto passt = einpassen(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h),
                                 static_cast<std::uint32_t>(flaeche_ >> 32), static_cast<std::uint32_t>(flaeche_));
    w = static_cast<std::int32_t>(passt.w), h = static_cast<std::int32_t>(passt.h);
  }
  // The buffer swapped out last time has the size of the picture before: made anew only when the
  // size changed. One the application still borrows waits for its return, and another is taken.
  if (!basis::guarded(false, [&] {
        if (!hinten_ || hinten_.use_count() > 1) {
          if (hinten_) frei_.push_back(std::move(hinten_));
          const auto zurueck =
              std::find_if(frei_.begin(), frei_.end(), [](const Puffer& p) { return p.use_count() == 1; });
          if (zurueck != frei_.end()) {
            hinten_ = std::move(*zurueck);
            frei_.erase(zurueck);
          } else {
            hinten_ = std::make_shared<Bildpuffer>();
          }
          // More than the application's one at a time are not kept waiting for.
          if (frei_.size() > 2) frei_.erase(frei_.begin());
        }
        hinten_->bytes.resize(std::size_t(w) * std::size_t(h) * 4);
        return true;
      })) {
    code = -4;
    return false;
  }
  // The buffer shows an earlier picture (the one swapped out, or one from before the application
  // borrowed others): at the same size, only what changed since is converted.
  const std::uint64_t zeigt = hinten_->w == w && hinten_->h == h ? hinten_->zeigt : 0;
  hinten_->zeigt = 0, hinten_->w = w, hinten_->h = h;
  if (vt_decoder_update_scaled_bgra(dec, hinten_->bytes.data(), hinten_->bytes.size(), w * 4, w, h, zeigt, nullptr,
                                    nullptr) != 1) {
    status_ = DISP_STATUS_FEHLER;
    code = -6;
    return false;
  }
  // The rows converted are those changed since the buffer's older picture, so also all that differ
  // from the newer picture in front.
  std::array<std::int32_t, 2 * kLaeufe> laeufe{0, h};
  std::int32_t anzahl = vt_decoder_changed_runs(dec, w, h, zeigt, laeufe.data(), kLaeufe);
  if (anzahl < 0) laeufe = {0, h}, anzahl = 1;
  hinten_->zeigt = vt_decoder_last_number(dec);
  DispBild neu;
  std::uint64_t seit = 0;
  const std::uint8_t* pixel = nullptr;
  void* griff = nullptr;
  std::lock_guard ruf(ruf_sperre_);
  {
    std::lock_guard schloss(bild_sperre_);
    if (vorn_ && vorn_->w == w && vorn_->h == h) seit = bild_.folge;
    vorn_.swap(hinten_);
    bild_ = DispBild{++folge_, w, h};
    neu = bild_;
    // The application paints from the picture it is handed, with no call back down for it.
    if (rueckruf_ != nullptr && (griff = verleihen()) != nullptr) pixel = vorn_->bytes.data();
  }
  if (rueckruf_ != nullptr)
    rueckruf_(kontext_, neu.folge, neu.w, neu.h, pixel, neu.w * 4, griff, seit, laeufe.data(), anzahl);
  return true;
}

void* Bildhalter::verleihen() const {
  return basis::guarded<void*>(nullptr, [&] { return std::make_unique<Puffer>(vorn_).release(); });
}

std::int32_t Bildhalter::nehmen(std::uint64_t seit, std::uint8_t* ziel, std::size_t laenge, std::int32_t w,
                                std::int32_t h, std::int32_t zeile, DispBild* bild) const {
  std::lock_guard schloss(bild_sperre_);
  if (bild != nullptr) *bild = bild_;
  if (bild_.folge == 0) return -1;
  if (bild_.folge <= seit) return 0;
  // The kept picture has at least 1 x 1 pixels, so w, h and the row below are positive here.
  if (ziel == nullptr || w != bild_.w || h != bild_.h) return -2;
  const std::size_t reihe = std::size_t(w) * 4;
  if (zeile < 0 || std::size_t(zeile) < reihe || laenge < std::size_t(h - 1) * std::size_t(zeile) + reihe) return -2;
  if (std::size_t(zeile) == reihe) {
    std::memcpy(ziel, vorn_->bytes.data(), reihe * std::size_t(h));
  } else {
    for (std::size_t y = 0; y < std::size_t(h); ++y)
      std::memcpy(ziel + y * std::size_t(zeile), vorn_->bytes.data() + y * reihe, reihe);
  }
  return 1;
}

std::int32_t Bildhalter::leihen(std::uint64_t seit, const std::uint8_t** pixel, std::int32_t* zeile, void** griff,
                                DispBild* bild) const {
  std::lock_guard schloss(bild_sperre_);
  if (bild != nullptr) *bild = bild_;
  if (bild_.folge == 0) return -1;
  if (bild_.folge <= seit) return 0;
  void* geliehen = verleihen();
  if (geliehen == nullptr) return -1;
  if (pixel != nullptr) *pixel = vorn_->bytes.data();
  if (zeile != nullptr) *zeile = bild_.w * 4;
  if (griff != nullptr)
    *griff = geliehen;
  else
    zurueckgeben(geliehen);
  return 1;
}

void Bildhalter::zurueckgeben(void* griff) { std::unique_ptr<Puffer> geliehen(static_cast<Puffer*>(griff)); }

void Bildhalter::flaeche_setzen(std::int32_t w, std::int32_t h) {
  std::lock_guard dec(dekodierer_.sperre);
  const std::uint64_t neu = w >= 1 && h >= 1 ? std::uint64_t(std::uint32_t(w)) << 32 | std::uint32_t(h) : 0;
  if (neu == flaeche_) return;
  flaeche_ = neu;
  std::int32_t bw = 0, bh = 0, code = 0;
  if (VtDecoder* d = dekodierer_.dec.get(); d != nullptr && vt_decoder_last_size(d, &bw, &bh) == 1)
    (void)behalten(d, bw, bh, code);
}

void Bildhalter::verstummen() {
  std::lock_guard ruf(ruf_sperre_);
  rueckruf_ = nullptr;
}

}  // namespace shim::disp
