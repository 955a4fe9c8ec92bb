#pragma once
// Which rows of a decoder's pictures changed, in bands of 16 rows: each band keeps the number of the
// last picture that changed it, found by comparing each picture's bytes with the picture before.
// On a desktop most pictures change a small part only (H.264's skipped macroblocks leave the rest
// bit-identical), so a buffer that shows an earlier picture at the same size needs only the rows
// made from the bands changed since converted again.

#include <cstdint>
#include <vector>

namespace shim {

class Aenderungen {
 public:
  static constexpr int kBand = 16;

  // A 4:2:0 picture's planes: luma w x h, chroma (w + 1) / 2 x (h + 1) / 2.
  struct Ebenen {
    const std::uint8_t* daten[3];
    int schritte[3];
    int w, h;
  };

  // Picture nummer (numbers grow) came after the last one: compared band by band with vorher, the
  // picture before it; without vorher (not compared, or not known) everything changed. Without
  // memory everything counts as changed until the next picture.
  void aufnehmen(std::uint64_t nummer, const Ebenen& neu, const Ebenen* vorher);

  // Whether what changed since picture k is known: k came at or after the last picture that
  // changed everything, and no later than the last one.
  bool bekannt(std::uint64_t k) const { return k != 0 && k >= ganz_ && k <= letzte_; }

  // Whether source luma rows erste to letzte (inclusive) changed after picture k (bekannt(k)).
  bool geaendert(std::uint64_t k, int erste, int letzte) const;

 private:
  std::vector<std::uint64_t> baender_;  // per band: the last picture that changed it
  std::uint64_t ganz_ = 0;              // the last picture that changed everything
  std::uint64_t letzte_ = 0;
};

}  // namespace shim
