#include "codec/bildregelung.hpp"

#include <algorithm>
#include <cmath>

#include <libyuv/compare.h>

namespace shim {

namespace {

// Below this a picture counts as unchanged (a blinking cursor on 1080p is about 1e-3): its bits are
// the refinement of a lower QP, which the change does not predict.
constexpr double kKaumAenderung = 0.01;
// A text-heavy 1080p key frame took about 1.2 MB at QP 23: half a byte per pixel at QP 24, the
// first key frame's guess, which nochmal corrects when it is wrong.
constexpr double kSchluesselBytesProPixelQp24 = 0.5;

double auf_qp0(int64_t bytes, int qp) { return double(std::max<int64_t>(bytes, 1)) * std::exp2(qp / 6.0); }

// The QP at which something that costs `kosten` at QP 0 takes `ziel` bytes.
double qp_fuer(double kosten, int64_t ziel) { return 6.0 * std::log2(kosten / double(std::max<int64_t>(ziel, 1))); }

int begrenzt(double qp, int decke = Bildregelung::kDecke) {
  return static_cast<int>(std::clamp(qp, double(Bildregelung::kBoden), double(decke)));
}

}  // namespace

Bildregelung::Bildregelung(int32_t kbps, int32_t fps, int64_t pixel)
    : fps_(std::max(1, fps)), schluessel_kosten_(double(pixel) * kSchluesselBytesProPixelQp24 * std::exp2(24 / 6.0)) {
  rate_setzen(kbps);
}

void Bildregelung::rate_setzen(int32_t kbps) {
  budget_ = std::max<int64_t>(1, int64_t{std::max(1, kbps)} * 1000 / 8 / fps_);
}

// A P frame aims at a budget, less half of what the bucket holds beyond a quarter budget: a little
// kept in the bucket, so that frames under the budget do not leave the rate unspent.
int64_t Bildregelung::ziel_p() const {
  return std::clamp(budget_ + (budget_ / 4 - fuellstand_) / 4, budget_ / 4, budget_ * 3 / 2);
}

// A key frame aims at one and a half budgets less what the bucket holds, so that with the model's
// error it stays within two frame times.
int64_t Bildregelung::ziel_schluessel() const { return std::max(budget_ * 3 / 2 - fuellstand_, budget_ / 2); }

int Bildregelung::qp(bool schluesselbild, double aenderung) const {
  if (schluesselbild) return begrenzt(std::ceil(qp_fuer(schluessel_kosten_, ziel_schluessel())));
  const bool schuldenfrei = fuellstand_ <= budget_ / 2;
  // A frame over its aim (at the rate now) raises the next QP at once, by about 6 per doubling.
  const double ueber = 6.0 * std::log2(double(std::max<int64_t>(letzte_bytes_, 1)) / double(ziel_p()));
  const int rauf = ueber > 0 ? static_cast<int>(std::ceil(ueber)) : 0;
  // Beyond the stream's 51, where sizes no longer follow the QP, only while the bucket holds more
  // than two budgets (frames too large at 51 one after another, not one in a few): two steps up
  // while over the aim, one down while not, until back at 51.
  if (letzter_qp_ > kDecke || (letzter_qp_ == kDecke && rauf > 0 && fuellstand_ > 2 * budget_))
    return std::clamp(letzter_qp_ + (rauf > 0 ? 2 : -1), int{kDecke}, int{kNotdecke});
  if (aenderung < kKaumAenderung) {
    // Unchanged (or changed between the sampled rows). A coarser QP over a finer reference codes
    // nothing, so going up is cheap, and coming back down to the finest QP so far is free. Below
    // it, while the bucket is empty, by as many steps (up to three) as the last such step's cost
    // fits into the aim: a still picture gets only a few repeats to be sharpened in
    // (aufnahmeschleife), and one step each left the edges of a change blurred.
    if (rauf > 0 || !schuldenfrei) return begrenzt(letzter_qp_ + (rauf > 0 ? rauf : fuellstand_ > budget_ ? 1 : 0));
    const double stufen = stufe_bytes_ ? double(ziel_p()) / std::max(*stufe_bytes_, 1.0) : 1.0;
    return begrenzt(std::min(letzter_qp_, feinster_qp_) - static_cast<int>(std::clamp(stufen, 1.0, 3.0)));
  }
  // Until a P frame taught the cost of a change: three below the key frame, x264's own offset
  // between I and P frames.
  if (!p_kosten_) return begrenzt(letzter_qp_ - (letztes_schluesselbild_ ? 3 : 0));
  double modell = std::round(qp_fuer(*p_kosten_ * aenderung, ziel_p()));
  // While the picture changes as much as before, up only as far as the last frame's overshoot
  // asks: a frame that refines the picture to a finer QP costs far more than the change, once.
  if (aenderung < 2 * letzte_aenderung_) modell = std::min(modell, double(letzter_qp_ + rauf));
  // Down by two while the last frame took less than a quarter of its aim, else by one.
  const int runter = !schuldenfrei ? 0 : letzte_bytes_ * 4 < ziel_p() ? 2 : 1;
  return begrenzt(std::max(modell, double(letzter_qp_ - runter)));
}

std::optional<int> Bildregelung::nochmal(bool schluesselbild, int qp, int64_t bytes) {
  // A P frame is measured against five budgets alone: were the bucket's bytes counted, every frame
  // after a key frame too large for any QP would go again as a key frame.
  const int64_t grenze = schluesselbild ? 2 * budget_ - fuellstand_ : 5 * budget_;
  const double kosten = auf_qp0(bytes, qp);
  if (schluesselbild && !verfeinert_ && bytes < ziel_schluessel() / 4 && qp > kBoden) {
    schluessel_kosten_ = kosten;
    verfeinert_ = true;
    const int feiner = begrenzt(std::ceil(qp_fuer(kosten, ziel_schluessel())));
    if (feiner < qp) return feiner;
  }
  if (bytes <= grenze + budget_ / 10 || qp >= kNotdecke) return std::nullopt;
  // A key frame of this picture costs at least what it cost as a P frame.
  schluessel_kosten_ = schluesselbild ? kosten : std::max(schluessel_kosten_, kosten);
  return std::max(qp + 1, begrenzt(std::ceil(qp_fuer(schluessel_kosten_, ziel_schluessel())), kNotdecke));
}

void Bildregelung::gesendet(bool schluesselbild, int qp, int64_t bytes, double aenderung) {
  fuellstand_ = std::max<int64_t>(0, fuellstand_ + bytes - budget_);
  if (schluesselbild || aenderung >= kKaumAenderung) {
    stufe_bytes_.reset();
    feinster_qp_ = qp;
  } else if (qp < feinster_qp_) {
    stufe_bytes_ = double(bytes) / double(feinster_qp_ - qp);
    feinster_qp_ = qp;
  }
  letzter_qp_ = schluesselbild ? std::min(qp, int{kDecke}) : qp;
  letztes_schluesselbild_ = schluesselbild;
  verfeinert_ = false;
  letzte_bytes_ = bytes;
  letzte_aenderung_ = aenderung;
  if (schluesselbild) {
    schluessel_kosten_ = auf_qp0(bytes, qp);
  } else if (aenderung >= kKaumAenderung) {
    // Halfway (in the logarithm) against the noise of single frames; at once when the picture
    // turned much harder, so that it overshoots for one frame only.
    const double kosten = auf_qp0(bytes, qp) / aenderung;
    p_kosten_ = !p_kosten_ || kosten > 3 * *p_kosten_ ? kosten : std::sqrt(kosten * *p_kosten_);
  }
}

double Aenderungsmass::messen(const uint8_t* luma, int32_t schritt, int32_t breite, int32_t hoehe) {
  constexpr int32_t kAbstand = 8;
  jetzt_.resize(size_t(breite) * size_t((hoehe + kAbstand - 1) / kAbstand));
  uint8_t* ziel = jetzt_.data();
  for (int32_t y = 0; y < hoehe; y += kAbstand, ziel += breite)
    std::copy_n(luma + size_t(y) * size_t(schritt), breite, ziel);
  // A first picture, or one of another size, is all change.
  const double mass =
      vorher_.size() != jetzt_.size() || jetzt_.empty()
          ? 255.0 * 255.0
          : double(libyuv::ComputeSumSquareError(jetzt_.data(), vorher_.data(), static_cast<int>(jetzt_.size()))) /
                double(jetzt_.size());
  vorher_.swap(jetzt_);
  return mass;
}

}  // namespace shim
