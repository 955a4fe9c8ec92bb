#include "pixel.h"

#include "basis/guard.hpp"
#include "bild/baender.hpp"

#include <libyuv/scale_argb.h>

#include <algorithm>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <cstring>
#include <ctime>
#include <thread>
#include <vector>

#ifdef __SSE2__
#include <immintrin.h>
#endif

namespace {

#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__))
#define PX_AVX2 1
// Kernels for processors with AVX2 are functions with this target (lambdas would not take it).
#define PX_TARGET_AVX2 __attribute__((target("avx2")))

bool hat_avx2() {
  static const bool ja = __builtin_cpu_supports("avx2") != 0;
  return ja;
}
#endif

// Workers made once for the process that run the chunks of one row job at a time, so that no
// picture pays for starting threads. They end with the process (the pool is a function-local
// static, joined by its destructor).
class Zeilenpool {
 public:
  using Rumpf = void (*)(const void* kontext, uint32_t erste, uint32_t letzte);

  static Zeilenpool& instanz() {
    static Zeilenpool vorrat(px_thread_count() > 1 ? px_thread_count() - 1 : 0);
    return vorrat;
  }

  // Runs the chunks on the workers and the caller; false (nothing run) when another job holds the
  // pool, and the caller then does all of it.
  bool ausfuehren(uint32_t einheiten, uint32_t stueck, Rumpf rumpf, const void* kontext) noexcept {
    std::unique_lock auftrag(auftrag_sperre_, std::try_to_lock);
    if (!auftrag.owns_lock() || arbeiter_.empty()) return false;
    {
      std::lock_guard wache(sperre_);
      rumpf_ = rumpf, kontext_ = kontext, einheiten_ = einheiten, stueck_ = stueck, naechstes_ = 0, laufend_ = 0;
      ++durchgang_;
    }
    arbeit_.notify_all();
    abarbeiten();
    std::unique_lock wache(sperre_);
    fertig_.wait(wache, [&] { return naechstes_ >= einheiten_ && laufend_ == 0; });
    return true;
  }

  ~Zeilenpool() {
    {
      std::lock_guard wache(sperre_);
      endet_ = true;
    }
    arbeit_.notify_all();
  }

 private:
  explicit Zeilenpool(uint32_t n) {
    basis::guarded(false, [&] {
      for (uint32_t i = 0; i < n; ++i) arbeiter_.emplace_back([this] { dienen(); });
      return true;
    });
  }

  // Takes chunks until none is left.
  void abarbeiten() {
    std::unique_lock wache(sperre_);
    while (naechstes_ < einheiten_) {
      const uint32_t erste = naechstes_;
      const uint32_t letzte = std::min(einheiten_, erste + stueck_);
      naechstes_ = letzte;
      ++laufend_;
      wache.unlock();
      rumpf_(kontext_, erste, letzte);
      wache.lock();
      if (--laufend_ == 0 && naechstes_ >= einheiten_) fertig_.notify_all();
    }
  }

  void dienen() {
    uint64_t gesehen = 0;
    std::unique_lock wache(sperre_);
    for (;;) {
      arbeit_.wait(wache, [&] { return endet_ || durchgang_ != gesehen; });
      if (endet_) return;
      gesehen = durchgang_;
      wache.unlock();
      abarbeiten();
      wache.lock();
    }
  }

  std::mutex auftrag_sperre_;  // one job at a time
  std::mutex sperre_;
  std::condition_variable arbeit_, fertig_;
  Rumpf rumpf_ = nullptr;
  const void* kontext_ = nullptr;
  uint32_t einheiten_ = 0, stueck_ = 0, naechstes_ = 0, laufend_ = 0;
  uint64_t durchgang_ = 0;
  bool endet_ = false;
  std::vector<std::jthread> arbeiter_;  // last: they go first and join while the rest still stands
};

// Runs body(first, last) over [0, units) cut into n chunks of ceil(units / n) on the row pool;
// with n below 2, or while the pool serves another job, the caller does all of it.
template <class Rumpf>
void zeilen_teilen(uint32_t einheiten, uint32_t n, const Rumpf& rumpf) noexcept {
  if (n < 2 || !Zeilenpool::instanz().ausfuehren(
                   einheiten, (einheiten + n - 1) / n,
                   [](const void* kontext, uint32_t erste, uint32_t letzte) {
                     (*static_cast<const Rumpf*>(kontext))(erste, letzte);
                   },
                   &rumpf))
    rumpf(0u, einheiten);
}

// n BGRA pixels with the fourth byte set: a loop of its own with the count in a local, so that
// the compiler vectorises it.
void deckend_kopieren(const uint8_t* ein, uint8_t* aus, uint32_t n) {
  for (uint32_t x = 0; x < n; ++x) {
    uint32_t v;
    std::memcpy(&v, ein + size_t{4} * x, 4);
    v |= 0xff000000u;
    std::memcpy(aus + size_t{4} * x, &v, 4);
  }
}

void schwarz_fuellen(uint8_t* zeile, uint32_t pixel) {
  for (uint32_t x = 0; x < pixel; ++x) {
    zeile[4 * x] = zeile[4 * x + 1] = zeile[4 * x + 2] = 0;
    zeile[4 * x + 3] = 255;
  }
}

// Where each destination column (or row) samples the source: two indexes and an 8-bit fraction.
struct Stuetze {
  uint32_t erste;
  uint32_t zweite;
  uint32_t anteil;
};

std::vector<Stuetze> stuetzen(uint32_t quelle, uint32_t eingepasst) {
  std::vector<Stuetze> aus(eingepasst);
  for (uint32_t i = 0; i < eingepasst; ++i) {
    const int64_t p = static_cast<int64_t>(quelle) * 256 * (2 * int64_t{i} + 1) / (2 * int64_t{eingepasst}) - 128;
    uint32_t index = 0, anteil = 0;
    if (p > 0) {
      index = static_cast<uint32_t>(p / 256);
      anteil = static_cast<uint32_t>(p % 256);
      if (index + 1 >= quelle) {
        index = quelle - 1;
        anteil = 0;
      }
    }
    aus[i] = {index, anteil != 0 ? index + 1 : index, anteil};
  }
  return aus;
}

}  // namespace

extern "C" uint32_t px_thread_count(void) {
  static const uint32_t anzahl = std::max(1u, std::thread::hardware_concurrency());
  return anzahl;
}

extern "C" uint64_t px_capture_clock_ns(void) {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
}

extern "C" void px_fit(uint32_t sw, uint32_t sh, uint32_t dw, uint32_t dh, uint32_t* left, uint32_t* top, uint32_t* fw,
                       uint32_t* fh) {
  uint64_t w = dw, h = dh;
  if (sw != 0 && sh != 0) {
    if (uint64_t{sw} * dh < uint64_t{sh} * dw)
      w = uint64_t{sw} * dh / sh;
    else
      h = uint64_t{sh} * dw / sw;
  }
  *fw = static_cast<uint32_t>(std::clamp<uint64_t>(w, std::min(1u, dw), dw));
  *fh = static_cast<uint32_t>(std::clamp<uint64_t>(h, std::min(1u, dh), dh));
  *left = (dw - *fw) / 2;
  *top = (dh - *fh) / 2;
}

extern "C" void px_scale_bgra(const uint8_t* src, uint32_t sw, uint32_t sh, uint32_t sstride, uint8_t* dst, uint32_t dw,
                              uint32_t dh, uint32_t dstride, uint32_t max_threads) {
  if (dw == 0 || dh == 0) return;
  if (sw == 0 || sh == 0) {
    for (uint32_t y = 0; y < dh; ++y) schwarz_fuellen(dst + size_t{y} * dstride, dw);
    return;
  }
  uint32_t links = 0, oben = 0, pw = 0, ph = 0;
  px_fit(sw, sh, dw, dh, &links, &oben, &pw, &ph);
  for (uint32_t y = 0; y < oben; ++y) schwarz_fuellen(dst + size_t{y} * dstride, dw);
  for (uint32_t y = oben + ph; y < dh; ++y) schwarz_fuellen(dst + size_t{y} * dstride, dw);

  const bool gleiche_groesse = pw == sw && ph == sh;
  std::vector<Stuetze> xs, ys;
  if (!gleiche_groesse && !basis::guarded(false, [&] {
        xs = stuetzen(sw, pw);
        ys = stuetzen(sh, ph);
        return true;
      })) {
    for (uint32_t y = oben; y < oben + ph; ++y) schwarz_fuellen(dst + size_t{y} * dstride, dw);
    return;
  }
  zeilen_teilen(ph, std::min(ph / 64, max_threads), [&](uint32_t erste, uint32_t letzte) {
    for (uint32_t y = erste; y < letzte; ++y) {
      uint8_t* zeile = dst + size_t{oben + y} * dstride;
      schwarz_fuellen(zeile, links);
      schwarz_fuellen(zeile + size_t{4} * (links + pw), dw - links - pw);
      uint8_t* aus = zeile + size_t{4} * links;
      if (gleiche_groesse) {
        // Every sample falls on a source pixel: one pass that copies and makes the fourth byte
        // opaque.
        deckend_kopieren(src + size_t{y} * sstride, aus, pw);
        continue;
      }
      const Stuetze ty = ys[y];
      const uint8_t* r0 = src + size_t{ty.erste} * sstride;
      const uint8_t* r1 = src + size_t{ty.zweite} * sstride;
      const uint32_t fy = ty.anteil;
      for (uint32_t x = 0; x < pw; ++x) {
        const Stuetze tx = xs[x];
        const uint32_t fx = tx.anteil;
        const uint32_t w00 = (256 - fx) * (256 - fy), w10 = fx * (256 - fy), w01 = (256 - fx) * fy, w11 = fx * fy;
        const uint8_t* p00 = r0 + size_t{4} * tx.erste;
        const uint8_t* p10 = r0 + size_t{4} * tx.zweite;
        const uint8_t* p01 = r1 + size_t{4} * tx.erste;
        const uint8_t* p11 = r1 + size_t{4} * tx.zweite;
        for (int c = 0; c < 3; ++c)
          aus[4 * x + c] =
              static_cast<uint8_t>((w00 * p00[c] + w10 * p10[c] + w01 * p01[c] + w11 * p11[c] + 32768) >> 16);
        aus[4 * x + 3] = 255;
      }
    }
  });
}

namespace {

// One destination row of an exact 2:1 downscale from pixel x on: each pixel the rounded mean of its
// 2 x 2 source block, the fourth byte opaque.
void halbieren_skalar(const uint8_t* s0, const uint8_t* s1, uint8_t* aus, uint32_t x, uint32_t n) {
  for (; x < n; ++x) {
    const uint8_t* a = s0 + size_t{8} * x;
    const uint8_t* b = s1 + size_t{8} * x;
    for (int c = 0; c < 3; ++c) aus[4 * x + c] = static_cast<uint8_t>((a[c] + a[c + 4] + b[c] + b[c + 4] + 2) >> 2);
    aus[4 * x + 3] = 255;
  }
}

#ifdef PX_AVX2
PX_TARGET_AVX2 __m256i laden32(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }

// 8 source pixels of each row to the 4 sums of their 2 x 2 blocks plus 2, as 16-bit lanes: the
// shuffle puts each channel of a pixel pair side by side, and maddubs adds such neighbours.
PX_TARGET_AVX2 __m256i block_summen(const uint8_t* a, const uint8_t* b) {
  const __m256i paare = _mm256_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15, 0, 4, 1, 5, 2, 6, 3, 7,
                                         8, 12, 9, 13, 10, 14, 11, 15);
  const __m256i eins = _mm256_set1_epi8(1);
  const __m256i oben = _mm256_maddubs_epi16(_mm256_shuffle_epi8(laden32(a), paare), eins);
  const __m256i unten = _mm256_maddubs_epi16(_mm256_shuffle_epi8(laden32(b), paare), eins);
  return _mm256_add_epi16(_mm256_add_epi16(oben, unten), _mm256_set1_epi16(2));
}

// The row up to the last whole 8 destination pixels; returns how far it got.
PX_TARGET_AVX2 uint32_t halbieren_avx2(const uint8_t* s0, const uint8_t* s1, uint8_t* aus, uint32_t n) {
  uint32_t x = 0;
  for (; x + 8 <= n; x += 8) {
    const uint8_t* a = s0 + size_t{8} * x;
    const uint8_t* b = s1 + size_t{8} * x;
    const __m256i vorn = _mm256_srli_epi16(block_summen(a, b), 2);
    const __m256i hinten = _mm256_srli_epi16(block_summen(a + 32, b + 32), 2);
    // packus works within 128-bit halves; the permute puts the 8 pixels back in order.
    const __m256i v = _mm256_permute4x64_epi64(_mm256_packus_epi16(vorn, hinten), 0xD8);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(aus + size_t{4} * x),
                        _mm256_or_si256(v, _mm256_set1_epi32(static_cast<int>(0xff000000u))));
  }
  return x;
}
#endif

void halbieren(const uint8_t* s0, const uint8_t* s1, uint8_t* aus, uint32_t n) {
  uint32_t x = 0;
#ifdef PX_AVX2
  if (hat_avx2()) x = halbieren_avx2(s0, s1, aus, n);
#endif
  halbieren_skalar(s0, s1, aus, x, n);
}

}  // namespace

extern "C" void px_scale_bgra_fast(const uint8_t* src, uint32_t sw, uint32_t sh, uint32_t sstride, uint8_t* dst,
                                   uint32_t dw, uint32_t dh, uint32_t dstride, uint32_t first_row, uint32_t last_row,
                                   uint32_t max_threads) {
  uint32_t links = 0, oben = 0, pw = 0, ph = 0;
  px_fit(sw, sh, dw, dh, &links, &oben, &pw, &ph);
  if (dw == 0 || dh == 0 || sw == 0 || sh == 0 || (pw == sw && ph == sh) || sw > INT32_MAX / 4 || sh > INT32_MAX ||
      sstride > INT32_MAX || dstride > INT32_MAX)
    return px_scale_bgra(src, sw, sh, sstride, dst, dw, dh, dstride, max_threads);
  const uint32_t r0 = std::min(first_row, dh), r1 = std::clamp(last_row, r0, dh);
  for (uint32_t y = r0; y < std::min(oben, r1); ++y) schwarz_fuellen(dst + size_t{y} * dstride, dw);
  for (uint32_t y = std::max(oben + ph, r0); y < r1; ++y) schwarz_fuellen(dst + size_t{y} * dstride, dw);
  // The picture's own rows among those asked for.
  const uint32_t p0 = std::clamp(r0, oben, oben + ph) - oben, p1 = std::clamp(r1, oben, oben + ph) - oben;
  if (p0 >= p1) return;
  // At exactly 2:1 (a 4K screen sent at 1080p) our own kernel: one pass that also makes the fourth
  // byte opaque, and rounds once where libyuv's averages of averages round twice.
  const bool halb = uint64_t{sw} == 2 * uint64_t{pw} && uint64_t{sh} == 2 * uint64_t{ph};
  zeilen_teilen(p1 - p0, std::min((p1 - p0) / 64, max_threads), [&](uint32_t erste, uint32_t letzte) {
    erste += p0, letzte += p0;
    // The clip names the fitted picture's rows; libyuv writes them where the whole one puts them.
    uint8_t* bild = dst + size_t{oben} * dstride + size_t{4} * links;
    if (!halb)
      libyuv::ARGBScaleClip(src, static_cast<int>(sstride), static_cast<int>(sw), static_cast<int>(sh), bild,
                            static_cast<int>(dstride), static_cast<int>(pw), static_cast<int>(ph), 0,
                            static_cast<int>(erste), static_cast<int>(pw), static_cast<int>(letzte - erste),
                            libyuv::kFilterBox);
    for (uint32_t y = erste; y < letzte; ++y) {
      uint8_t* zeile = dst + size_t{oben + y} * dstride;
      schwarz_fuellen(zeile, links);
      schwarz_fuellen(zeile + size_t{4} * (links + pw), dw - links - pw);
      uint8_t* aus = zeile + size_t{4} * links;
      if (halb) {
        const uint8_t* s0 = src + size_t{2 * y} * sstride;
        halbieren(s0, s0 + sstride, aus, pw);
      } else {
        deckend_kopieren(aus, aus, pw);
      }
    }
  });
}

namespace {

// One row pair of the BGRA to NV12 conversion from pixel x on, one pixel (or 2 x 2 block) at a time.
void nv12_zeilen_skalar(const uint8_t* s0, const uint8_t* s1, uint8_t* y0, uint8_t* y1, uint8_t* c, uint32_t x,
                        uint32_t w) {
  for (uint32_t i = x; i < w; ++i) {
    y0[i] = static_cast<uint8_t>(((16 * s0[4 * i] + 157 * s0[4 * i + 1] + 47 * s0[4 * i + 2] + 128) >> 8) + 16);
    y1[i] = static_cast<uint8_t>(((16 * s1[4 * i] + 157 * s1[4 * i + 1] + 47 * s1[4 * i + 2] + 128) >> 8) + 16);
  }
  for (uint32_t b = x / 2; b < w / 2; ++b) {
    const uint8_t* a = s0 + 8 * b;
    const uint8_t* d = s1 + 8 * b;
    const int32_t sb = a[0] + a[4] + d[0] + d[4];
    const int32_t sg = a[1] + a[5] + d[1] + d[5];
    const int32_t sr = a[2] + a[6] + d[2] + d[6];
    // Arithmetic shifts round towards minus infinity, as the chroma rule wants.
    c[2 * b] = static_cast<uint8_t>(128 + ((-26 * sr - 87 * sg + 112 * sb + 512) >> 10));
    c[2 * b + 1] = static_cast<uint8_t>(128 + ((112 * sr - 102 * sg - 10 * sb + 512) >> 10));
  }
}

#ifdef __SSE2__
// B, G and R of 8 pixels as 16-bit lanes.
struct Kanaele {
  __m128i b, g, r;
};

Kanaele laden8(const uint8_t* p) {
  const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
  const __m128i maske = _mm_set1_epi32(0xff);
  auto kanal = [&](int verschiebung) {
    return _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(lo, verschiebung), maske),
                           _mm_and_si128(_mm_srli_epi32(hi, verschiebung), maske));
  };
  return {kanal(0), kanal(8), kanal(16)};
}

// Luma of 8 pixels: the weighted sum stays below 2^16, so 16-bit lanes with a logical shift hold it.
__m128i luma8(const Kanaele& c) {
  __m128i summe = _mm_add_epi16(_mm_mullo_epi16(c.b, _mm_set1_epi16(16)), _mm_mullo_epi16(c.g, _mm_set1_epi16(157)));
  summe = _mm_add_epi16(summe, _mm_mullo_epi16(c.r, _mm_set1_epi16(47)));
  summe = _mm_srli_epi16(_mm_add_epi16(summe, _mm_set1_epi16(128)), 8);
  return _mm_add_epi16(summe, _mm_set1_epi16(16));
}

// One chroma value for each of 4 blocks: madd adds each horizontal pair of the row sums, weighted.
__m128i chroma4(const __m128i sb, const __m128i sg, const __m128i sr, int16_t kb, int16_t kg, int16_t kr) {
  __m128i v = _mm_add_epi32(_mm_madd_epi16(sb, _mm_set1_epi16(kb)), _mm_madd_epi16(sg, _mm_set1_epi16(kg)));
  v = _mm_add_epi32(v, _mm_madd_epi16(sr, _mm_set1_epi16(kr)));
  v = _mm_srai_epi32(_mm_add_epi32(v, _mm_set1_epi32(512)), 10);
  return _mm_add_epi32(v, _mm_set1_epi32(128));
}

#ifdef PX_AVX2
// The same arithmetic on 16 pixels at a time, for processors with AVX2.

struct Breit {
  __m256i b, g, r;
};

// packs works within 128-bit halves; the permute puts the 16 pixels back in order.
PX_TARGET_AVX2 __m256i kanal16(__m256i lo, __m256i hi, int verschiebung) {
  const __m256i maske = _mm256_set1_epi32(0xff);
  const __m256i v = _mm256_packs_epi32(_mm256_and_si256(_mm256_srli_epi32(lo, verschiebung), maske),
                                       _mm256_and_si256(_mm256_srli_epi32(hi, verschiebung), maske));
  return _mm256_permute4x64_epi64(v, 0xD8);
}

PX_TARGET_AVX2 Breit laden16(const uint8_t* p) {
  const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
  const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
  return {kanal16(lo, hi, 0), kanal16(lo, hi, 8), kanal16(lo, hi, 16)};
}

PX_TARGET_AVX2 __m128i luma16(const Breit& v) {
  __m256i summe =
      _mm256_add_epi16(_mm256_mullo_epi16(v.b, _mm256_set1_epi16(16)), _mm256_mullo_epi16(v.g, _mm256_set1_epi16(157)));
  summe = _mm256_add_epi16(summe, _mm256_mullo_epi16(v.r, _mm256_set1_epi16(47)));
  summe = _mm256_srli_epi16(_mm256_add_epi16(summe, _mm256_set1_epi16(128)), 8);
  summe = _mm256_add_epi16(summe, _mm256_set1_epi16(16));
  return _mm_packus_epi16(_mm256_castsi256_si128(summe), _mm256_extracti128_si256(summe, 1));
}

// One chroma value for each of 8 blocks as 16-bit lanes.
PX_TARGET_AVX2 __m128i chroma8(const Breit& s, int16_t kb, int16_t kg, int16_t kr) {
  __m256i v =
      _mm256_add_epi32(_mm256_madd_epi16(s.b, _mm256_set1_epi16(kb)), _mm256_madd_epi16(s.g, _mm256_set1_epi16(kg)));
  v = _mm256_add_epi32(v, _mm256_madd_epi16(s.r, _mm256_set1_epi16(kr)));
  v = _mm256_srai_epi32(_mm256_add_epi32(v, _mm256_set1_epi32(512)), 10);
  v = _mm256_add_epi32(v, _mm256_set1_epi32(128));
  return _mm_packs_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
}

// Converts the row pair up to the last whole 16 pixels; returns how far it got.
PX_TARGET_AVX2 uint32_t nv12_zeilen_avx2(const uint8_t* s0, const uint8_t* s1, uint8_t* y0, uint8_t* y1, uint8_t* c,
                                         uint32_t w) {
  uint32_t x = 0;
  for (; x + 16 <= w; x += 16) {
    const Breit a = laden16(s0 + 4 * x), d = laden16(s1 + 4 * x);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(y0 + x), luma16(a));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(y1 + x), luma16(d));
    const Breit summe{_mm256_add_epi16(a.b, d.b), _mm256_add_epi16(a.g, d.g), _mm256_add_epi16(a.r, d.r)};
    const __m128i cb = chroma8(summe, 112, -87, -26), cr = chroma8(summe, -10, -102, 112);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(c + x),
                     _mm_packus_epi16(_mm_unpacklo_epi16(cb, cr), _mm_unpackhi_epi16(cb, cr)));
  }
  return x;
}

#endif

void nv12_zeilen(const uint8_t* s0, const uint8_t* s1, uint8_t* y0, uint8_t* y1, uint8_t* c, uint32_t w) {
  uint32_t x = 0;
#ifdef PX_AVX2
  if (hat_avx2()) x = nv12_zeilen_avx2(s0, s1, y0, y1, c, w);
#endif
  for (; x + 8 <= w; x += 8) {
    const Kanaele a = laden8(s0 + 4 * x), d = laden8(s1 + 4 * x);
    const __m128i la = luma8(a), ld = luma8(d);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(y0 + x), _mm_packus_epi16(la, la));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(y1 + x), _mm_packus_epi16(ld, ld));
    const __m128i sb = _mm_add_epi16(a.b, d.b), sg = _mm_add_epi16(a.g, d.g), sr = _mm_add_epi16(a.r, d.r);
    const __m128i cb = chroma4(sb, sg, sr, 112, -87, -26);
    const __m128i cr = chroma4(sb, sg, sr, -10, -102, 112);
    const __m128i paare = _mm_unpacklo_epi16(_mm_packs_epi32(cb, cb), _mm_packs_epi32(cr, cr));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(c + x), _mm_packus_epi16(paare, paare));
  }
  nv12_zeilen_skalar(s0, s1, y0, y1, c, x, w);
}
#else
void nv12_zeilen(const uint8_t* s0, const uint8_t* s1, uint8_t* y0, uint8_t* y1, uint8_t* c, uint32_t w) {
  nv12_zeilen_skalar(s0, s1, y0, y1, c, 0, w);
}
#endif

}  // namespace

extern "C" void px_bgra_to_nv12(const uint8_t* src, uint32_t w, uint32_t h, uint32_t sstride, uint8_t* y,
                                uint32_t ystride, uint8_t* uv, uint32_t uvstride, uint32_t max_threads) {
  if (w == 0 || h == 0) return;
  zeilen_teilen(h / 2, std::min(h / 128, max_threads), [&](uint32_t erste, uint32_t letzte) {
    for (uint32_t p = erste; p < letzte; ++p) {
      const uint8_t* s0 = src + size_t{2 * p} * sstride;
      uint8_t* y0 = y + size_t{2 * p} * ystride;
      nv12_zeilen(s0, s0 + sstride, y0, y0 + ystride, uv + size_t{p} * uvstride, w);
    }
  });
}

extern "C" void px_bgra_to_nv12_changed(const uint8_t* src, uint32_t w, uint32_t h, uint32_t sstride, uint8_t* y,
                                        uint32_t ystride, uint8_t* uv, uint32_t uvstride, uint32_t first,
                                        const uint64_t* changed, size_t bands, uint32_t band_rows, uint64_t since,
                                        uint32_t max_threads) {
  if (band_rows == 0 || band_rows % 2 != 0 || first % 2 != 0 || size_t{h} > bands * band_rows) return;
  shim::geaenderte_laeufe(changed, bands, band_rows, since, first, h, [&](uint32_t y0, uint32_t y1) {
    px_bgra_to_nv12(src + size_t{y0} * sstride, w, y1 - y0, sstride, y + size_t{y0} * ystride, ystride,
                    uv + size_t{y0 / 2} * uvstride, uvstride, max_threads);
  });
}

extern "C" void px_nv12_to_bgra(const uint8_t* src, size_t src_len, uint32_t sw, uint32_t sh, uint32_t ystride,
                                size_t uv_offset, uint8_t* dst, size_t dst_len, uint32_t dw, uint32_t dh,
                                uint32_t dstride) {
  if (sw == 0 || sh == 0 || dw == 0 || dh == 0) return;
  auto byte_bei = [&](size_t stelle, uint8_t ausserhalb) { return stelle < src_len ? src[stelle] : ausserhalb; };
  for (uint32_t i = 0; i < dh; ++i) {
    const uint64_t sy = std::min<uint64_t>(sh - 1, uint64_t{sh} * i / dh);
    for (uint32_t j = 0; j < dw; ++j) {
      const uint64_t sx = std::min<uint64_t>(sw - 1, uint64_t{sw} * j / dw);
      const size_t stelle = size_t{i} * dstride + size_t{4} * j;
      if (stelle + 4 > dst_len) continue;
      const size_t chroma = uv_offset + (sy / 2) * ystride + (sx & ~uint64_t{1});
      uint8_t bgr[3];
      px_yuv_to_bgr(byte_bei(sy * ystride + sx, 16), byte_bei(chroma, 128), byte_bei(chroma + 1, 128), bgr);
      std::memcpy(dst + stelle, bgr, 3);
      dst[stelle + 3] = 255;
    }
  }
}

extern "C" void px_synthetic_bgra(uint8_t* dst, uint32_t w, uint32_t h, uint32_t stride, uint64_t n) {
  const auto n8 = static_cast<uint32_t>(n & 0xff);
  for (uint32_t y = 0; y < h; ++y) {
    uint8_t* zeile = dst + size_t{y} * stride;
    for (uint32_t x = 0; x < w; ++x) {
      zeile[4 * x] = static_cast<uint8_t>(n8 + x);
      zeile[4 * x + 1] = static_cast<uint8_t>(n8 + y);
      zeile[4 * x + 2] = static_cast<uint8_t>(2 * n8 + x + y);
      zeile[4 * x + 3] = 255;
    }
  }
}

extern "C" void px_stamp_strip_bgra(uint8_t* dst, uint32_t stride, uint64_t time) {
  for (uint32_t y = 0; y < PX_STRIP_BLOCK; ++y) {
    uint8_t* zeile = dst + size_t{y} * stride;
    for (uint32_t i = 0; i < PX_STRIP_BITS; ++i) {
      const uint8_t v = ((time >> (PX_STRIP_BITS - 1 - i)) & 1) != 0 ? 255 : 0;
      for (uint32_t x = PX_STRIP_BLOCK * i; x < PX_STRIP_BLOCK * (i + 1); ++x) {
        zeile[4 * x] = zeile[4 * x + 1] = zeile[4 * x + 2] = v;
        zeile[4 * x + 3] = 255;
      }
    }
  }
}
