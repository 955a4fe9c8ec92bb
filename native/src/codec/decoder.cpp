// The measuring decoder over libavcodec's H.264 decoder, with low delay and one thread so that
// every access unit's picture comes out of the same call.

#include "vt_decoder.h"

#include <libyuv/convert_argb.h>
#include <libyuv/scale.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "basis/grossspeicher.hpp"
#include "basis/guard.hpp"
#include "bild/messung.hpp"
#include "codec/aenderungen.hpp"
#include "codec/av_bibliothek.hpp"
#include "codec/av_griffe.hpp"
#include "codec/bgra_skalierer.hpp"
#include "codec/decoder_schluesselbild.hpp"
#include "nal.h"
#include "pixel.h"

namespace {

constexpr uint8_t kStartcode[4] = {0, 0, 0, 1};
constexpr uint8_t kNalSps = 7;
constexpr uint8_t kNalPps = 8;

using Kontext = shim::av::KontextGriff;
using shim::av::av;

void einheit_anhaengen(std::vector<uint8_t>& ausgabe, const uint8_t* einheit, size_t len) {
  ausgabe.insert(ausgabe.end(), kStartcode, kStartcode + 4);
  ausgabe.insert(ausgabe.end(), einheit, einheit + len);
}

bool ist_420(int format) { return format == AV_PIX_FMT_YUV420P || format == AV_PIX_FMT_YUVJ420P; }

// The decoder's picture memory: a pool of its own, whose buffers serve every picture up to their
// size, so that the pictures made ready ahead at the largest size the host sends (vorbereiten) serve
// a smaller stream too. Small pages, not huge ones (basis/grossspeicher.hpp): in this virtual
// machine a fresh huge page often comes from memory the machine's host had taken back and took
// 20-50 ms to touch; three 1080p pictures took 52-158 ms in 4 of 7 viewer starts with huge pages,
// 5-8 ms in all 16 with small pages.
class Bildvorrat {
 public:
  // libavcodec's get_buffer2, with the Bildvorrat as the context's opaque.
  static int holen(AVCodecContext* c, AVFrame* f, int flags) {
    auto* v = static_cast<Bildvorrat*>(c->opaque);
    if (!ist_420(f->format)) return av().avcodec_default_get_buffer2(c, f, flags);
    Masse m;
    if (!messen(c, static_cast<AVPixelFormat>(f->format), f->width, f->height, m)) return AVERROR(EINVAL);
    if (!v->mindestens(m.groesse)) return AVERROR(ENOMEM);
    AVBufferRef* puffer = av().av_buffer_pool_get(v->vorrat_.get());
    if (puffer == nullptr) return AVERROR(ENOMEM);
    f->buf[0] = puffer;
    auto* p = reinterpret_cast<uint8_t*>(FFALIGN(reinterpret_cast<uintptr_t>(puffer->data), kAusrichtung));
    for (int i = 0; i < 3; ++i) {
      f->data[i] = p;
      f->linesize[i] = static_cast<int>(m.schritte[i]);
      p += m.ebenen[i];
    }
    f->extended_data = f->data;
    return 0;
  }

  // Makes n buffers for 4:2:0 pictures up to w x h ready and touches their pages, so that the first
  // pictures do not wait for fresh memory (its first touch held a viewer's first 1080p picture
  // back by 40-160 ms here). c: an H.264 context, for libavcodec's alignment. Returns how many are
  // ready; 0 when none could be made.
  int vorbereiten(AVCodecContext* c, int w, int h, int n) {
    Masse m;
    if (!messen(c, AV_PIX_FMT_YUV420P, w, h, m) || !mindestens(m.groesse)) return 0;
    if (n <= bereit_) return bereit_;
    // The pool gives back the buffers it holds first; the fresh ones after them are touched.
    std::vector<shim::av::PufferGriff> genommen;
    for (int i = 0; i < n; ++i) {
      genommen.emplace_back(av().av_buffer_pool_get(vorrat_.get()));
      if (!genommen.back()) return bereit_;
      if (i < bereit_) continue;
      volatile uint8_t* p = genommen.back()->data;
      for (size_t b = 0; b < groesse_; b += kSeite) p[b] = 0;
      bereit_ = i + 1;
    }
    return bereit_;
  }

  // How many buffers were made so far, those made ready ahead included.
  uint64_t angelegt() const { return angelegt_; }

 private:
  static constexpr int kAusrichtung = 64;  // libavcodec's widest vector loads
  static constexpr size_t kSeite = 4096;

  // A picture's layout in one buffer: its planes' row strides and sizes, and the buffer's size.
  struct Masse {
    ptrdiff_t schritte[4] = {};
    size_t ebenen[4] = {};
    size_t groesse = 0;
  };

  static bool messen(AVCodecContext* c, AVPixelFormat format, int w, int h, Masse& m) {
    int ausrichtung[AV_NUM_DATA_POINTERS] = {};
    av().avcodec_align_dimensions2(c, &w, &h, ausrichtung);
    int zeilen[4] = {};
    if (av().av_image_fill_linesizes(zeilen, format, w) < 0) return false;
    for (int i = 0; i < 4; ++i) m.schritte[i] = FFALIGN(zeilen[i], std::max(kAusrichtung, ausrichtung[i]));
    if (av().av_image_fill_plane_sizes(m.ebenen, format, h, m.schritte) < 0) return false;
    // Room to align the start, and the 16 bytes past the end that libavcodec's readers may touch.
    m.groesse = m.ebenen[0] + m.ebenen[1] + m.ebenen[2] + kAusrichtung + 16;
    return true;
  }

  // A pool whose buffers hold groesse bytes or more; false without memory.
  bool mindestens(size_t groesse) {
    if (vorrat_ && groesse <= groesse_) return true;
    vorrat_.reset(av().av_buffer_pool_init2(groesse, this, anlegen, nullptr));
    groesse_ = vorrat_ ? groesse : 0;
    bereit_ = 0;
    return static_cast<bool>(vorrat_);
  }

  // The pool's allocator, with the Bildvorrat as the pool's opaque.
  static AVBufferRef* anlegen(void* vorrat, size_t groesse) {
    auto* p = static_cast<uint8_t*>(std::aligned_alloc(kSeite, (groesse + kSeite - 1) / kSeite * kSeite));
    if (p == nullptr) return nullptr;
    AVBufferRef* b = av().av_buffer_create(p, groesse, freigeben, nullptr, 0);
    if (b == nullptr) {
      std::free(p);
      return nullptr;
    }
    ++static_cast<Bildvorrat*>(vorrat)->angelegt_;
    return b;
  }

  static void freigeben(void*, uint8_t* p) { std::free(p); }

  shim::av::VorratGriff vorrat_;
  size_t groesse_ = 0;
  int bereit_ = 0;  // buffers of the pool made ready ahead
  uint64_t angelegt_ = 0;
};

// The decoder, set up with the parameter sets as its stream header, its pictures from `vorrat`.
Kontext decoder_oeffnen(const std::vector<uint8_t>& sps, const std::vector<uint8_t>& pps, Bildvorrat& vorrat) {
  const AVCodec* codec = av().avcodec_find_decoder(AV_CODEC_ID_H264);
  if (codec == nullptr) return nullptr;
  Kontext kontext(av().avcodec_alloc_context3(codec));
  if (!kontext) return nullptr;
  kontext->flags |= AV_CODEC_FLAG_LOW_DELAY;
  kontext->thread_count = 1;
  kontext->thread_type = FF_THREAD_SLICE;  // not frames: those would call holen from other threads
  kontext->opaque = &vorrat;
  kontext->get_buffer2 = Bildvorrat::holen;
  std::vector<uint8_t> kopf;
  einheit_anhaengen(kopf, sps.data(), sps.size());
  einheit_anhaengen(kopf, pps.data(), pps.size());
  kontext->extradata = static_cast<uint8_t*>(av().av_mallocz(kopf.size() + AV_INPUT_BUFFER_PADDING_SIZE));
  if (kontext->extradata == nullptr) return nullptr;
  std::memcpy(kontext->extradata, kopf.data(), kopf.size());
  kontext->extradata_size = static_cast<int>(kopf.size());
  if (av().avcodec_open2(kontext.get(), codec, nullptr) < 0) return nullptr;
  return kontext;
}

// Whether pictures are hashed; read at start from the environment, then switched by the caller.
std::atomic<int32_t>& bildhash_an() {
  static std::atomic<int32_t> an{[] {
    const char* wert = std::getenv("TELVARIN_BILDHASH");
    return wert != nullptr && std::strcmp(wert, "1") == 0 ? 1 : 0;
  }()};
  return an;
}

// The content hash of a decoded picture: its luma bytes of every second row from the strip's end
// on, eight at a time through a multiply-xorshift step. About a hundred times cheaper than hashing
// converted pixels, and any visible change moves the luma of some sampled row.
uint64_t luma_pruefsumme(const AVFrame* f) {
  uint64_t summe = PX_HASH_START;
  auto mischen = [&summe](uint64_t wort) {
    summe = (summe ^ wort) * PX_HASH_PRIME;
    summe ^= summe >> 29;
  };
  for (int32_t y = PX_STRIP_BLOCK; y < f->height; y += 2) {
    const uint8_t* zeile = f->data[0] + size_t(y) * size_t(f->linesize[0]);
    int32_t x = 0;
    for (; x + 8 <= f->width; x += 8) {
      uint64_t wort;
      std::memcpy(&wort, zeile + x, 8);
      mischen(wort);
    }
    for (; x < f->width; ++x) mischen(zeile[x]);
  }
  return summe;
}

// The planes of a decoded 4:2:0 picture.
shim::Aenderungen::Ebenen ebenen_von(const AVFrame* f) {
  return {{f->data[0], f->data[1], f->data[2]}, {f->linesize[0], f->linesize[1], f->linesize[2]}, f->width, f->height};
}

// Every decoder's numbers carry its own mark in the bits above these, so that no number of one
// decoder is ever taken for a picture of another.
constexpr int kNummerBits = 40;
std::atomic<uint64_t> naechste_kennung{1};

}  // namespace

struct VtDecoder {
  int32_t verlangt_w = 0;
  int32_t verlangt_h = 0;
  int32_t dekodiert_w = 0;
  int32_t dekodiert_h = 0;
  Bildvorrat vorrat;  // before the session, which takes its pictures from it
  Kontext sitzung;
  // The session was opened ahead on a key frame made here (vorwaermen) and waits for the stream's
  // own parameter sets, which it takes in band.
  bool vorgewaermt = false;
  std::vector<uint8_t> sps;
  std::vector<uint8_t> pps;
  uint64_t streifen = 0;
  shim::av::PaketGriff paket{av().av_packet_alloc()};
  shim::av::BildGriff bild{av().av_frame_alloc()};
  shim::av::BildGriff letztes{av().av_frame_alloc()};  // the last picture measured, for display
  std::vector<uint8_t> einheiten;
  shim::BgraSkalierer skalierer;  // the last picture for display at another size, in one pass
  basis::Bildbytes skaliert;      // the last picture scaled, I420, where the scaler does not reach
  uint64_t kennung = naechste_kennung.fetch_add(1) << kNummerBits;
  uint64_t nummer = 0;  // the last picture's number (vt_decoder_last_number), 0 before the first
  shim::Aenderungen aenderungen;
  // Pictures are compared with the one before only once someone converts the changed rows alone
  // (vt_decoder_update_scaled_bgra): a decoder that only measures does not pay for it.
  bool vergleichen = false;

  // Numbers the picture in frame, now the last one, and notes which bands of it changed.
  void aufnehmen() {
    nummer = kennung | ((nummer + 1) & ((uint64_t{1} << kNummerBits) - 1));
    const AVFrame* vorher = letztes.get();
    const bool vergleichbar = vergleichen && vorher->data[0] != nullptr && vorher->format == bild->format;
    const shim::Aenderungen::Ebenen alt = vergleichbar ? ebenen_von(vorher) : shim::Aenderungen::Ebenen{};
    aenderungen.aufnehmen(nummer, ebenen_von(bild.get()), vergleichbar ? &alt : nullptr);
  }

  // Measures the picture in frame (size and capture-time strip; the hash only on request); false
  // when it is not in a layout this reads.
  bool messen() {
    const AVFrame* f = bild.get();
    if (!ist_420(f->format) || f->width <= 0 || f->height <= 0) return false;
    auto lesen = [f](int32_t x, int32_t y, uint8_t bgr[3]) {
      const uint8_t luma = f->data[0][size_t(y) * f->linesize[0] + size_t(x)];
      const size_t c = size_t(y / 2) * f->linesize[1] + size_t(x / 2);
      px_yuv_to_bgr(luma, f->data[1][c], f->data[2][size_t(y / 2) * f->linesize[2] + size_t(x / 2)], bgr);
    };
    streifen = shim::streifen_lesen(f->width, f->height, lesen);
    dekodiert_w = f->width;
    dekodiert_h = f->height;
    return true;
  }
};

namespace {

// Everything of vt_decoder_decode after the argument checks.
int32_t einheit_dekodieren(VtDecoder* dec, const uint8_t* annexb, size_t len, uint64_t* out_latency_ns,
                           int32_t* out_decoded, uint64_t* out_hash) {
  bool saetze_geaendert = false;
  dec->einheiten.clear();
  size_t pos = 0;
  NalRange einheit{};
  while (nal_next(annexb, len, &pos, &einheit) != 0) {
    const uint8_t* anfang = annexb + einheit.start;
    const size_t groesse = einheit.end - einheit.start;
    const uint8_t typ = anfang[0] & 0x1f;
    if (typ == kNalSps || typ == kNalPps) {
      std::vector<uint8_t>& gemerkt = typ == kNalSps ? dec->sps : dec->pps;
      if (!std::equal(gemerkt.begin(), gemerkt.end(), anfang, anfang + groesse)) {
        gemerkt.assign(anfang, anfang + groesse);
        saetze_geaendert = true;
      }
    } else if ((typ & 0x1b) == 1) {  // slices: 1 and 5
      einheit_anhaengen(dec->einheiten, anfang, groesse);
    }
  }
  if (saetze_geaendert && !dec->vorgewaermt) dec->sitzung.reset();
  if (dec->einheiten.empty() || dec->sps.empty() || dec->pps.empty()) return 0;
  // A session opened ahead takes the stream's sets in band, before its first slices: opened anew
  // it would make its tables and picture buffers again. Should that give no picture, the next unit
  // opens a session the usual way.
  const bool nach_vorwaermen = std::exchange(dec->vorgewaermt, false);
  if (nach_vorwaermen) {
    std::vector<uint8_t> saetze;
    einheit_anhaengen(saetze, dec->sps.data(), dec->sps.size());
    einheit_anhaengen(saetze, dec->pps.data(), dec->pps.size());
    dec->einheiten.insert(dec->einheiten.begin(), saetze.begin(), saetze.end());
  }
  if (!dec->sitzung) {
    dec->sitzung = decoder_oeffnen(dec->sps, dec->pps, dec->vorrat);
    if (!dec->sitzung) return 0;
  }
  AVPacket* pkt = dec->paket.get();
  if (av().av_new_packet(pkt, static_cast<int>(dec->einheiten.size())) < 0) return 0;
  std::memcpy(pkt->data, dec->einheiten.data(), dec->einheiten.size());
  const int gesendet = av().avcodec_send_packet(dec->sitzung.get(), pkt);
  av().av_packet_unref(pkt);
  if (gesendet < 0) return 0;
  bool dekodiert = false;
  // Drain every picture the call gave; the last one is the one measured.
  while (av().avcodec_receive_frame(dec->sitzung.get(), dec->bild.get()) == 0) {
    if (dec->messen()) {
      dekodiert = true;
      dec->aufnehmen();
      av().av_frame_unref(dec->letztes.get());
      av().av_frame_move_ref(dec->letztes.get(), dec->bild.get());
    }
    av().av_frame_unref(dec->bild.get());
  }
  if (!dekodiert && nach_vorwaermen) dec->sitzung.reset();
  if (!dekodiert) return 0;
  if (out_latency_ns) *out_latency_ns = px_capture_clock_ns() - dec->streifen;
  if (out_hash)
    *out_hash = bildhash_an().load(std::memory_order_relaxed) != 0 ? luma_pruefsumme(dec->letztes.get()) : 0;
  if (out_decoded) *out_decoded = 1;
  return 1;
}

// Opens the session on a key frame of w x h made here and decodes it, without measuring or keeping
// its picture: libavcodec's one-time set-up, its tables for the size and its per-picture buffers
// are then made (and their memory touched) before the stream comes. Its picture stays a reference
// until the stream's key frame replaces it: flushing it would free the tables again. In a fresh
// process a 1080p stream's first two pictures took 22-40 and 15-40 ms in a new decoder, 3.1-3.7
// and 1.1-1.3 ms in one run so ahead (a 720p stream, whose size makes the tables anew: 14-16 and
// 8 against 2-2.6 and 2.4-5.4 ms).
void vorwaermen(VtDecoder* dec, int32_t w, int32_t h) {
  const auto bild = shim::schluesselbild(w, h);
  if (!bild) return;
  Kontext kontext = decoder_oeffnen(bild->sps, bild->pps, dec->vorrat);
  if (!kontext) return;
  std::vector<uint8_t> einheit;
  einheit_anhaengen(einheit, bild->scheibe.data(), bild->scheibe.size());
  AVPacket* pkt = dec->paket.get();
  if (av().av_new_packet(pkt, static_cast<int>(einheit.size())) < 0) return;
  std::memcpy(pkt->data, einheit.data(), einheit.size());
  const int gesendet = av().avcodec_send_packet(kontext.get(), pkt);
  av().av_packet_unref(pkt);
  if (gesendet < 0) return;
  bool dekodiert = false;
  while (av().avcodec_receive_frame(kontext.get(), dec->bild.get()) == 0) {
    dekodiert = true;
    av().av_frame_unref(dec->bild.get());
  }
  if (!dekodiert) return;
  dec->sitzung = std::move(kontext);
  dec->vorgewaermt = true;
}

// Whether the rows of a w x h conversion changed since picture shown can be told: shown is an
// earlier picture of this decoder, still remembered, and the scale lets rows be converted alone.
bool laeufe_bekannt(const VtDecoder* dec, int32_t w, int32_t h, uint64_t shown) {
  const AVFrame* f = dec->letztes.get();
  if (f->data[0] == nullptr || f->width <= 0 || f->height <= 0 || w <= 0 || h <= 0) return false;
  const bool eins_zu_eins = w == f->width && h == f->height;
  const bool reicht = shim::BgraSkalierer::reicht(f->width, w) && shim::BgraSkalierer::reicht(f->height, h);
  return (eins_zu_eins || reicht) && (shown & ~((uint64_t{1} << kNummerBits) - 1)) == dec->kennung &&
         dec->aenderungen.bekannt(shown);
}

// The runs of output rows von to bis of a conversion h rows high made from bands changed since picture
// shown (laeufe_bekannt), in row pairs (a pair shares its chroma row), top to bottom.
template <typename Lauf>
void geaenderte_laeufe(const VtDecoder* dec, int32_t h, uint64_t shown, Lauf&& lauf_fertig) {
  const int sh = dec->letztes->height;
  int lauf = -1;
  for (int y = 0; y < h + 2; y += 2) {  // one step past the last pair ends the last run
    bool neu = false;
    if (y < h) {
      const auto q = shim::BgraSkalierer::quellzeilen(sh, h, y);
      neu = dec->aenderungen.geaendert(shown, q.erste, q.letzte);
    }
    if (neu && lauf < 0) lauf = y;
    if (!neu && lauf >= 0) {
      lauf_fertig(lauf, std::min(y, int(h)));
      lauf = -1;
    }
  }
}

// vt_decoder_update_scaled_bgra without switching the comparison of pictures on.
int32_t bgra_schreiben(VtDecoder* dec, uint8_t* dst, size_t dst_len, int32_t stride, int32_t w, int32_t h,
                       uint64_t shown, int32_t* out_first, int32_t* out_rows) {
  if (out_first) *out_first = 0;
  if (out_rows) *out_rows = 0;
  if (dec == nullptr || dst == nullptr || w <= 0 || h <= 0) return 0;
  const AVFrame* f = dec->letztes.get();
  if (f->data[0] == nullptr || !ist_420(f->format) || f->width <= 0 || f->height <= 0) return 0;
  if (int64_t{stride} < int64_t{w} * 4 || dst_len < size_t(stride) * size_t(h - 1) + size_t(w) * 4) return 0;
  const uint8_t* ebenen[3] = {f->data[0], f->data[1], f->data[2]};
  int schritte[3] = {f->linesize[0], f->linesize[1], f->linesize[2]};
  const bool eins_zu_eins = w == f->width && h == f->height;
  const bool reicht = shim::BgraSkalierer::reicht(f->width, w) && shim::BgraSkalierer::reicht(f->height, h);
  // Output rows von to bis made from the decoded planes (1:1 or by the one-pass scaler).
  auto umwandeln = [&](int von, int bis) {
    if (!eins_zu_eins)
      return dec->skalierer.skalieren(ebenen, schritte, f->width, f->height, dst, stride, w, h, von, bis);
    // Limited-range BT.709, as px_yuv_to_bgr; libyuv's ARGB is B, G, R, A in memory, alpha opaque.
    const size_t c = size_t(von / 2);
    return libyuv::H420ToARGB(ebenen[0] + size_t(von) * size_t(schritte[0]), schritte[0],
                              ebenen[1] + c * size_t(schritte[1]), schritte[1], ebenen[2] + c * size_t(schritte[2]),
                              schritte[2], dst + size_t(von) * size_t(stride), stride, w, bis - von) == 0;
  };
  if (laeufe_bekannt(dec, w, h, shown)) {
    // The buffer shows an earlier picture of this decoder at this size: only the rows made from
    // bands changed since are converted again.
    int erste = h, ende = 0;
    bool gut = true;
    geaenderte_laeufe(dec, h, shown, [&](int von, int bis) {
      gut = gut && umwandeln(von, bis);
      erste = std::min(erste, von), ende = bis;
    });
    if (!gut) return 0;
    if (out_first) *out_first = ende > 0 ? erste : 0;
    if (out_rows) *out_rows = ende > 0 ? ende - erste : 0;
    return 1;
  }
  if (out_rows) *out_rows = h;
  if (eins_zu_eins || reicht) return umwandeln(0, h) ? 1 : 0;
  // Scaled as I420 (a third of the bytes of BGRA), then converted once.
  const int cw = (w + 1) / 2, ch = (h + 1) / 2;
  const bool platz = basis::guarded(false, [&] {
    dec->skaliert.resize(size_t(w) * size_t(h) + 2 * size_t(cw) * size_t(ch));
    return true;
  });
  if (!platz) return 0;
  uint8_t* y = dec->skaliert.data();
  uint8_t* u = y + size_t(w) * size_t(h);
  uint8_t* v = u + size_t(cw) * size_t(ch);
  if (libyuv::I420Scale(ebenen[0], schritte[0], ebenen[1], schritte[1], ebenen[2], schritte[2], f->width, f->height, y,
                        w, u, cw, v, cw, w, h, libyuv::kFilterBilinear) != 0)
    return 0;
  return libyuv::H420ToARGB(y, w, u, cw, v, cw, dst, stride, w, h) == 0 ? 1 : 0;
}

}  // namespace

extern "C" {

void vt_decoder_set_hashing(int32_t an) { bildhash_an().store(an != 0 ? 1 : 0); }

int32_t vt_decoder_hashing() { return bildhash_an().load(); }

VtDecoder* vt_decoder_create(int32_t w, int32_t h) {
  return basis::guarded(static_cast<VtDecoder*>(nullptr), [&]() -> VtDecoder* {
    if (shim::av::bibliothek() == nullptr) return nullptr;
    auto dec = std::make_unique<VtDecoder>();
    if (!dec->paket || !dec->bild || !dec->letztes) return nullptr;
    dec->verlangt_w = w;
    dec->verlangt_h = h;
    return dec.release();
  });
}

int32_t vt_decoder_decode(VtDecoder* dec, const uint8_t* annexb, int32_t len, uint64_t* out_latency_ns,
                          int32_t* out_decoded, uint64_t* out_hash) {
  if (out_decoded) *out_decoded = 0;
  if (dec == nullptr || annexb == nullptr || len < 4) return 0;
  return basis::guarded(0, [&] {
    return einheit_dekodieren(dec, annexb, static_cast<size_t>(len), out_latency_ns, out_decoded, out_hash);
  });
}

int32_t vt_decoder_last_size(VtDecoder* dec, int32_t* w, int32_t* h) {
  if (dec == nullptr || dec->dekodiert_w <= 0 || dec->dekodiert_h <= 0) return 0;
  if (w) *w = dec->dekodiert_w;
  if (h) *h = dec->dekodiert_h;
  return 1;
}

int32_t vt_decoder_last_picture_bgra(VtDecoder* dec, uint8_t* dst, size_t dst_len, int32_t stride) {
  if (dec == nullptr) return 0;
  return vt_decoder_last_picture_scaled_bgra(dec, dst, dst_len, stride, dec->letztes->width, dec->letztes->height);
}

int32_t vt_decoder_last_picture_scaled_bgra(VtDecoder* dec, uint8_t* dst, size_t dst_len, int32_t stride, int32_t w,
                                            int32_t h) {
  return bgra_schreiben(dec, dst, dst_len, stride, w, h, 0, nullptr, nullptr);
}

int32_t vt_decoder_update_scaled_bgra(VtDecoder* dec, uint8_t* dst, size_t dst_len, int32_t stride, int32_t w,
                                      int32_t h, uint64_t shown, int32_t* out_first, int32_t* out_rows) {
  if (dec != nullptr) dec->vergleichen = true;
  return bgra_schreiben(dec, dst, dst_len, stride, w, h, shown, out_first, out_rows);
}

uint64_t vt_decoder_last_number(VtDecoder* dec) { return dec != nullptr ? dec->nummer : 0; }

int32_t vt_decoder_changed_runs(VtDecoder* dec, int32_t w, int32_t h, uint64_t shown, int32_t* runs, int32_t max_runs) {
  if (dec == nullptr || runs == nullptr || max_runs < 1 || !laeufe_bekannt(dec, w, h, shown)) return -1;
  int32_t n = 0;
  geaenderte_laeufe(dec, h, shown, [&](int von, int bis) {
    // Beyond the last place, the last run reaches over the rest.
    if (n == max_runs) {
      runs[2 * n - 1] = bis - runs[2 * n - 2];
      return;
    }
    runs[2 * n] = von, runs[2 * n + 1] = bis - von;
    ++n;
  });
  return n;
}

int32_t vt_decoder_prepare(VtDecoder* dec, int32_t w, int32_t h, int32_t n) {
  if (dec == nullptr || w <= 0 || h <= 0 || n <= 0) return 0;
  return basis::guarded(0, [&] {
    // Before the stream the codec runs ahead at this size first: its picture takes a buffer of the
    // pool (one more than n, held until the stream's key frame replaces it), and the pictures made
    // ready after it are the stream's.
    if (!dec->sitzung) vorwaermen(dec, w, h);
    // libavcodec's alignment is the H.264 context's: the session's, or one made for the question.
    Kontext frage;
    AVCodecContext* c = dec->sitzung.get();
    if (c == nullptr) {
      const AVCodec* codec = av().avcodec_find_decoder(AV_CODEC_ID_H264);
      if (codec == nullptr || !(frage = Kontext(av().avcodec_alloc_context3(codec)))) return 0;
      frage->pix_fmt = AV_PIX_FMT_YUV420P;
      c = frage.get();
    }
    return dec->vorrat.vorbereiten(c, w, h, n);
  });
}

uint64_t vt_decoder_pictures_made(VtDecoder* dec) { return dec != nullptr ? dec->vorrat.angelegt() : 0; }

int32_t vt_decoder_using_hw(VtDecoder*) { return 0; }

void vt_decoder_destroy(VtDecoder* dec) { std::unique_ptr<VtDecoder> eigen(dec); }

uint64_t vt_content_hash_bgra(const uint8_t* bgra, int32_t w, int32_t h, int32_t stride) {
  if (bgra == nullptr || w <= 0 || h <= 0 || stride < w * 4) return PX_HASH_START;
  return shim::inhalt_pruefsumme(w, h, [&](int32_t x, int32_t y, uint8_t bgr[3]) {
    std::memcpy(bgr, bgra + size_t(y) * size_t(stride) + size_t(x) * 4, 3);
  });
}

uint64_t vt_read_strip_bgra(const uint8_t* bgra, int32_t w, int32_t h, int32_t stride) {
  if (bgra == nullptr || stride < w * 4) return 0;
  return shim::streifen_lesen(w, h, [&](int32_t x, int32_t y, uint8_t bgr[3]) {
    std::memcpy(bgr, bgra + size_t(y) * size_t(stride) + size_t(x) * 4, 3);
  });
}

}  // extern "C"
