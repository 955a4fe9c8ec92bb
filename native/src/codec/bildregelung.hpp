#pragma once
// The encoder's own rate control: x264 runs at a constant QP that this module chooses per frame
// (x264_picture_t::i_qpplus1). x264's average bit rate with its VBV costs twice the CPU of a
// constant QP (a half-size copy of every picture and its costs, and QP moving frame to frame and
// row to row, which keeps re-refining an unchanged picture); a choice per frame from the sizes of
// the frames sent so far keeps the same promises at the constant QP's cost:
// - the rate follows rate_setzen from the next frame on;
// - no frame takes much longer than two frame times to send at the rate: a leaky bucket counts the
//   bytes sent beyond the budget of kbps*1000/8/fps per frame, a key frame's QP comes from what the
//   last key frame cost and what the bucket leaves, and a frame too large is encoded once more as a
//   key frame at a QP that fits (nochmal);
// - an unchanged picture stops spending bits: its QP steps down to a floor only while the bucket is
//   empty, and a frame that costs more than its share raises the next QP at once.
// Bits roughly halve per +6 QP; a P frame's bits grow with how much of the picture changed.

#include <cstdint>
#include <optional>
#include <vector>

namespace shim {

class Bildregelung {
 public:
  static constexpr int kBoden = 20;  // screen content looks clean from here on (docs/leistung.md)
  static constexpr int kDecke = 51;  // the stream's coarsest
  // x264 takes QPs beyond 51 to mean coarser still (the stream says 51, x264 drops coefficients):
  // a noise-like key frame at a low rate fits two budgets only there. Sizes no longer follow the QP
  // as below, so only a key frame encoded once more, or P frames still over their aim at 51, go
  // there, and step back.
  static constexpr int kNotdecke = 55;  // x264's top for a given QP under these settings

  // pixel: the picture's size, for the first key frame's guess.
  Bildregelung(int32_t kbps, int32_t fps, int64_t pixel);

  void rate_setzen(int32_t kbps);

  // The QP of the next frame. aenderung: how much its picture differs from the previous one (mean
  // squared luma difference per pixel of a sample; 0: unchanged).
  int qp(bool schluesselbild, double aenderung) const;

  // A frame of `bytes` at `qp` that must not be sent: the QP at which to encode its picture again
  // as a key frame (a P frame cannot be encoded twice, its first try became the reference). That is
  // a frame too large for the rate, or a key frame far under its aim (once per frame: the first
  // picture after a start or a loss is then sharp from the start). Learns from the size, so call it
  // before gesendet.
  std::optional<int> nochmal(bool schluesselbild, int qp, int64_t bytes);

  // The frame that was sent.
  void gesendet(bool schluesselbild, int qp, int64_t bytes, double aenderung);

  int64_t budget() const { return budget_; }          // bytes per frame at the rate
  int64_t fuellstand() const { return fuellstand_; }  // bytes sent beyond the budgets so far

 private:
  int64_t ziel_p() const;
  int64_t ziel_schluessel() const;

  int32_t fps_;
  int64_t budget_ = 0;
  int64_t fuellstand_ = 0;
  // Cost at QP 0 (bytes * 2^(qp/6)): of a key frame, and of a P frame per unit of change.
  double schluessel_kosten_;
  std::optional<double> p_kosten_;
  int letzter_qp_ = kDecke;
  bool letztes_schluesselbild_ = false;
  bool verfeinert_ = false;  // this frame went once more at a finer QP
  int64_t letzte_bytes_ = 0;
  double letzte_aenderung_ = 0;
  // The finest QP the unchanged picture has been coded at since it last changed, and what one QP
  // step below it cost the last time (unknown after a change).
  int feinster_qp_ = kDecke;
  std::optional<double> stufe_bytes_;
};

// How much a picture differs from the one before: the mean squared difference of every 8th luma
// row against the same rows of the previous picture (a few dozen microseconds at 1080p).
class Aenderungsmass {
 public:
  double messen(const uint8_t* luma, int32_t schritt, int32_t breite, int32_t hoehe);

 private:
  std::vector<uint8_t> vorher_, jetzt_;
};

}  // namespace shim
