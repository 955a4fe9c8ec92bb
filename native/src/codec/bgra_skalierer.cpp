#include "codec/bgra_skalierer.hpp"

#include <libyuv/convert_argb.h>
#include <libyuv/planar_functions.h>
#include <tmmintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "basis/guard.hpp"

namespace shim {

namespace {

// Where output pixel j of n lies in a source of m: as libyuv's bilinear filter places it (pixel
// middles aligned), clamped to the source; the left source pixel and the right one's weight of
// `eins`.
struct Stelle {
  int links;
  int gewicht;
};

Stelle stelle(int j, int n, int m, int eins) {
  const double x = std::clamp((j + 0.5) * m / n - 0.5, 0.0, double(m - 1));
  int links = static_cast<int>(x);
  int gewicht = static_cast<int>(std::lround((x - links) * eins));
  if (gewicht == eins) ++links, gewicht = 0;
  if (links >= m - 1) links = m - 1, gewicht = 0;
  return {links, gewicht};
}

// The left byte plus the weighted difference to the right one, rounded: the lanes' formula.
inline std::uint8_t mischen(int a, int b, int gewicht) {
  return static_cast<std::uint8_t>(a + (((b - a) * gewicht + 64) >> 7));
}

// The steps, eight pixels each, as long as their 16 bytes lie within the row and their pixels
// within the output row; the index of the first step left.
__attribute__((target("ssse3"))) std::size_t zeile_ssse3(const std::vector<BgraSkalierer::Schritt>& schritte,
                                                         const std::uint8_t* quelle, int sw, std::uint8_t* ziel,
                                                         int w) {
  const __m128i rundung = _mm_set1_epi16(64);
  std::size_t k = 0;
  for (; k < schritte.size() && schritte[k].quelle + 16 <= sw && int(k) * 8 + 8 <= w; ++k) {
    const BgraSkalierer::Schritt& s = schritte[k];
    const __m128i px = _mm_loadu_si128(reinterpret_cast<const __m128i*>(quelle + s.quelle));
    const __m128i a = _mm_shuffle_epi8(px, _mm_load_si128(reinterpret_cast<const __m128i*>(s.a)));
    const __m128i b = _mm_shuffle_epi8(px, _mm_load_si128(reinterpret_cast<const __m128i*>(s.b)));
    const __m128i gewicht = _mm_load_si128(reinterpret_cast<const __m128i*>(s.gewicht));
    const __m128i d = _mm_add_epi16(_mm_mullo_epi16(_mm_sub_epi16(b, a), gewicht), rundung);
    const __m128i ergebnis = _mm_add_epi16(a, _mm_srai_epi16(d, 7));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(ziel + k * 8), _mm_packus_epi16(ergebnis, ergebnis));
  }
  return k;
}

bool mit_ssse3() {
  static const bool ja = __builtin_cpu_supports("ssse3") != 0;
  return ja;
}

// What output row `ausgabe` of n shows of a plane of sh rows, sw bytes each: the source row itself
// where it lies on one, else the two around it interpolated into zwischen.
const std::uint8_t* senkrecht(const std::uint8_t* ebene, int schritt, int sw, int sh, int ausgabe, int n,
                              std::uint8_t* zwischen) {
  const Stelle s = stelle(ausgabe, n, sh, 256);
  const std::uint8_t* oben = ebene + std::size_t(s.links) * std::size_t(schritt);
  if (s.gewicht == 0) return oben;
  libyuv::InterpolatePlane(oben, schritt, oben + schritt, schritt, zwischen, sw, sw, 1, s.gewicht);
  return zwischen;
}

}  // namespace

bool BgraSkalierer::reicht(int sw, int w) { return sw >= 1 && w >= 1 && std::int64_t{sw} * 5 <= std::int64_t{w} * 9; }

std::vector<BgraSkalierer::Schritt> BgraSkalierer::spalten(int sw, int w) {
  std::vector<Schritt> schritte(std::size_t(w + 7) / 8);
  for (std::size_t k = 0; k < schritte.size(); ++k) {
    Schritt& s = schritte[k];
    const int erste = static_cast<int>(k) * 8;
    // Sixteen bytes from the first column's left pixel, moved left where they would pass the row's end.
    s.quelle = std::max(0, std::min(stelle(erste, w, sw, 128).links, sw - 16));
    for (int i = 0; i < 8; ++i) {
      const Stelle st = stelle(std::min(erste + i, w - 1), w, sw, 128);
      const int rechts = std::min(st.links + 1, sw - 1);
      s.a[2 * i] = static_cast<std::uint8_t>(st.links - s.quelle);
      s.b[2 * i] = static_cast<std::uint8_t>(rechts - s.quelle);
      s.a[2 * i + 1] = s.b[2 * i + 1] = 0x80;  // a zero high byte: 16-bit lanes
      s.gewicht[i] = static_cast<std::int16_t>(st.gewicht);
    }
  }
  return schritte;
}

void BgraSkalierer::zeile_skalieren(const std::vector<Schritt>& schritte, const std::uint8_t* quelle, int sw,
                                    std::uint8_t* ziel, int w) {
  // The last steps (near the row's end, or a partial one) one pixel at a time, by the same formula.
  for (std::size_t k = mit_ssse3() ? zeile_ssse3(schritte, quelle, sw, ziel, w) : 0; k < schritte.size(); ++k) {
    const Schritt& s = schritte[k];
    const int erste = static_cast<int>(k) * 8, anzahl = std::min(8, w - erste);
    for (int i = 0; i < anzahl; ++i)
      ziel[erste + i] = mischen(quelle[s.quelle + s.a[2 * i]], quelle[s.quelle + s.b[2 * i]], s.gewicht[i]);
  }
}

const std::vector<BgraSkalierer::Schritt>& BgraSkalierer::fuer(Ebene& e, int sw, int w) {
  if (e.sw != sw || e.w != w) {
    e.schritte = spalten(sw, w);
    e.sw = sw, e.w = w;
  }
  return e.schritte;
}

BgraSkalierer::Quellzeilen BgraSkalierer::quellzeilen(int sh, int h, int y) {
  // A row of n read from one of m: its row, and the next one where it lies between them.
  auto reihen = [](int ausgabe, int n, int m) {
    const Stelle s = stelle(ausgabe, n, m, 256);
    return Quellzeilen{s.links, s.gewicht == 0 ? s.links : s.links + 1};
  };
  const Quellzeilen oben = reihen(y, h, sh), unten = reihen(std::min(y + 1, h - 1), h, sh);
  const Quellzeilen farbe = reihen(y / 2, (h + 1) / 2, (sh + 1) / 2);
  return {std::min(oben.erste, 2 * farbe.erste), std::min(sh - 1, std::max(unten.letzte, 2 * farbe.letzte + 1))};
}

bool BgraSkalierer::skalieren(const std::uint8_t* const ebenen[3], const int schritte[3], int sw, int sh,
                              std::uint8_t* ziel, int zeile, int w, int h, int von, int bis) {
  if (!reicht(sw, w) || !reicht(sh, h)) return false;
  if (bis < 0) bis = h;
  if (von < 0 || von % 2 != 0 || bis > h || von > bis) return false;
  const int csw = (sw + 1) / 2, csh = (sh + 1) / 2, cw = (w + 1) / 2, ch = (h + 1) / 2;
  const bool bereit = basis::guarded(false, [&] {
    fuer(luma_, sw, w);
    fuer(chroma_, csw, cw);
    zeilen_.resize(std::size_t(sw) + 2 * std::size_t(w) + 2 * std::size_t(cw));
    return true;
  });
  if (!bereit) return false;
  std::uint8_t* zwischen = zeilen_.data();
  std::uint8_t* y_zeilen = zwischen + sw;
  std::uint8_t* u = y_zeilen + 2 * std::size_t(w);
  std::uint8_t* v = u + cw;
  for (int y = von; y < bis; y += 2) {
    const int hoch = std::min(2, bis - y);
    for (int r = 0; r < hoch; ++r)
      zeile_skalieren(luma_.schritte, senkrecht(ebenen[0], schritte[0], sw, sh, y + r, h, zwischen), sw,
                      y_zeilen + std::size_t(r) * std::size_t(w), w);
    zeile_skalieren(chroma_.schritte, senkrecht(ebenen[1], schritte[1], csw, csh, y / 2, ch, zwischen), csw, u, cw);
    zeile_skalieren(chroma_.schritte, senkrecht(ebenen[2], schritte[2], csw, csh, y / 2, ch, zwischen), csw, v, cw);
    if (libyuv::H420ToARGB(y_zeilen, w, u, cw, v, cw, ziel + std::size_t(y) * std::size_t(zeile), zeile, w, hoch) != 0)
      return false;
  }
  return true;
}

}  // namespace shim
