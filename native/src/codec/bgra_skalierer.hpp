#pragma once
// A decoded I420 picture (limited-range BT.709) scaled bilinearly to another size and converted to
// BGRA in one pass, two rows at a time, so that the rows in between stay in the cache: each output
// row is interpolated from its two source rows (libyuv), then across from its two source columns
// (here: eight columns per step from one 16-byte load, SSSE3, where one step's columns lie within 16
// source bytes: down to about 0.55 of the size), then converted (libyuv). libyuv's own I420Scale
// spends most of its time in its column filter, one pixel at a time: for 1920 x 1080 into
// 1763 x 992 that was three quarters of the viewer's picture work.

#include <cstdint>
#include <vector>

namespace shim {

class BgraSkalierer {
 public:
  // Writes the picture sw x sh (planes ebenen, rows schritte apart; chroma (sw + 1) / 2 x
  // (sh + 1) / 2) scaled to w x h into ziel, rows zeile bytes apart; false when the scale is out of
  // this one's reach (smaller than about 0.55 in one direction across) or memory ran out.
  // Only output rows von to bis (exclusive; von even, bis even or h) are written, the same bytes
  // as a whole picture's there.
  bool skalieren(const std::uint8_t* const ebenen[3], const int schritte[3], int sw, int sh, std::uint8_t* ziel,
                 int zeile, int w, int h, int von = 0, int bis = -1);

  // The source luma rows erste to letzte (inclusive) that output rows y and y + 1 (y even; the
  // picture sh rows high scaled to h) are made from, their chroma's rows counted as the two luma
  // rows each covers.
  struct Quellzeilen {
    int erste, letzte;
  };
  static Quellzeilen quellzeilen(int sh, int h, int y);

  // Whether a picture sw wide is scaled to w by the column filter (the reach of skalieren).
  static bool reicht(int sw, int w);

  // One step's columns: eight output pixels from the 16 source bytes at quelle; the bytes under
  // each as 16-bit lanes (a: left, b: right, by a byte shuffle) and b's weight of 128.
  struct Schritt {
    alignas(16) std::uint8_t a[16];
    alignas(16) std::uint8_t b[16];
    alignas(16) std::int16_t gewicht[8];
    int quelle;
  };

  // The columns of a row sw wide scaled to w; the last step may reach past w (its pixels beyond
  // are not written) and none reads past sw.
  static std::vector<Schritt> spalten(int sw, int w);

  // One row across: quelle (sw bytes) into ziel (w bytes), with the steps of spalten(sw, w).
  static void zeile_skalieren(const std::vector<Schritt>& schritte, const std::uint8_t* quelle, int sw,
                              std::uint8_t* ziel, int w);

 private:
  struct Ebene {
    int sw = 0, w = 0;
    std::vector<Schritt> schritte;
  };
  // The columns of a plane, made anew only when its sizes change.
  static const std::vector<Schritt>& fuer(Ebene& e, int sw, int w);

  Ebene luma_, chroma_;
  std::vector<std::uint8_t> zeilen_;  // the rows in between: one interpolated, two of luma, one of each chroma
};

}  // namespace shim
