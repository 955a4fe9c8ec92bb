// The encoder over libx264 with the settings of x264_einstellung.hpp (zero latency, Constrained
// Baseline, a constant QP per frame) and its own rate control (bildregelung.hpp), which also caps
// the size of key frames; no SEI.

#include "vt_encoder.h"

#include <x264.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "basis/griff.hpp"
#include "basis/grossspeicher.hpp"
#include "basis/guard.hpp"
#include "bild/einzelbild.hpp"
#include "codec/bildregelung.hpp"
#include "codec/x264_einstellung.hpp"
#include "pixel.h"

namespace {

constexpr uint8_t kStartcode[4] = {0, 0, 0, 1};
constexpr int kNalSei = 6;

}  // namespace

struct VtEncoder {
  int32_t breite = 0;
  int32_t hoehe = 0;
  int32_t fps = 0;
  x264_param_t param{};
  basis::Griff<x264_t, x264_encoder_close> sitzung;
  std::optional<shim::Bildregelung> regelung;
  shim::Aenderungsmass aenderung;
  int64_t pts = 0;        // x264's own count: a picture encoded twice takes two
  basis::Bildbytes bgra;  // the encoder's own input picture
  basis::Bildbytes nv12;
  std::vector<uint8_t> ausgabe;
  int32_t schluesselbild = 0;
  std::atomic<int32_t> schluesselbild_verlangt{0};
  std::atomic<int32_t> kbps_verlangt{0};
  bool streifen = false;
  // x264 cannot change its key-frame interval once open, so the interval is kept here.
  int32_t schluessel_abstand = 0;
  int32_t seit_schluesselbild = 0;
  // What the NV12 picture shows: a capture's grab (SckFrame), so that a later frame of the same
  // capture converts only the bands changed since; capture 0 after any other picture.
  uint64_t gezeigte_aufnahme = 0;
  uint64_t gezeigter_griff = 0;
  // Per macroblock, whether it is unchanged since the picture encoded last (X264_MBINFO_CONSTANT),
  // from the capture's changed bands (one macroblock row each); given to x264 only when known.
  std::vector<uint8_t> unveraendert;
  bool unveraendert_gilt = false;

  uint32_t schritt() const { return static_cast<uint32_t>(breite) * 4; }

  void stempeln(uint64_t ts) {
    if (streifen && breite >= PX_STRIP_WIDTH && hoehe >= PX_STRIP_BLOCK)
      px_stamp_strip_bgra(bgra.data(), schritt(), ts);
  }

  void anhaengen(const uint8_t* daten, size_t len) { ausgabe.insert(ausgabe.end(), daten, daten + len); }

  // Rows [first, last) (even) of a BGRA picture to the encoder's NV12 input. On the encoding thread
  // alone: x264 keeps the other cores busy, and extra threads for a memory-bound conversion cost
  // more than they save on a loaded machine.
  void wandeln(const uint8_t* quelle, uint32_t quell_schritt, uint32_t erste, uint32_t letzte) {
    const auto w = static_cast<uint32_t>(breite);
    uint8_t* y = nv12.data() + size_t{erste} * w;
    uint8_t* uv = nv12.data() + size_t(breite) * size_t(hoehe) + size_t{erste / 2} * w;
    px_bgra_to_nv12(quelle + size_t{erste} * quell_schritt, w, letzte - erste, quell_schritt, y, w, uv, w, 1);
  }

  // The encoder's own picture (stamped when asked) to NV12.
  void eigenes_wandeln(uint64_t ts) {
    stempeln(ts);
    wandeln(bgra.data(), schritt(), 0, static_cast<uint32_t>(hoehe));
    gezeigte_aufnahme = 0;
    unveraendert_gilt = false;
  }

  // The macroblock rows of the bands a frame of the shown capture did not change (its bands are
  // the macroblock rows), rows from first on (the strip's rows above change with every frame).
  void unveraendert_merken(const SckFrame& quelle, uint32_t erste) {
    static_assert(shim::kBandZeilen == 16, "a band is one macroblock row");
    const size_t mb_breite = (size_t(breite) + 15) / 16;
    unveraendert.resize(mb_breite * quelle.band_griffe.size());
    for (size_t z = 0; z < quelle.band_griffe.size(); ++z) {
      const bool still = z * 16 >= erste && quelle.band_griffe[z] <= gezeigter_griff;
      std::memset(unveraendert.data() + z * mb_breite, still ? X264_MBINFO_CONSTANT : 0, mb_breite);
    }
  }

  // A frame of the encoder's size to NV12 from row first on (after the strip's rows): only the
  // bands its capture changed since the grab the picture shows, all of them for a frame of another
  // capture or an older grab.
  void geaendertes_wandeln(const SckFrame& quelle, uint32_t erste) {
    const auto w = static_cast<uint32_t>(breite);
    const auto h = static_cast<uint32_t>(hoehe);
    const bool bekannt = quelle.aufnahme_kennung != 0 && quelle.aufnahme_kennung == gezeigte_aufnahme &&
                         quelle.griff_nr >= gezeigter_griff && quelle.band_griffe.size() == shim::band_anzahl(hoehe);
    unveraendert_gilt = bekannt;
    if (bekannt) {
      unveraendert_merken(quelle, erste);
      px_bgra_to_nv12_changed(quelle.daten(), w, h, static_cast<uint32_t>(quelle.schritt), nv12.data(), w,
                              nv12.data() + size_t{w} * h, w, erste, quelle.band_griffe.data(),
                              quelle.band_griffe.size(), shim::kBandZeilen, gezeigter_griff, 1);
    } else {
      wandeln(quelle.daten(), static_cast<uint32_t>(quelle.schritt), erste, h);
    }
    gezeigte_aufnahme = quelle.aufnahme_kennung;
    gezeigter_griff = quelle.griff_nr;
  }

  // One try at the NV12 picture with QP qp: its units, start codes in place of lengths and no SEI,
  // in ausgabe; their size, or -1 when x264 refuses.
  int64_t versuchen(bool schluessel, int qp, x264_picture_t& aus) {
    ausgabe.clear();
    x264_picture_t ein;
    x264_picture_init(&ein);
    ein.img.i_csp = X264_CSP_NV12;
    ein.img.i_plane = 2;
    ein.img.plane[0] = nv12.data();
    ein.img.plane[1] = nv12.data() + size_t(breite) * size_t(hoehe);
    ein.img.i_stride[0] = ein.img.i_stride[1] = breite;
    ein.i_pts = pts++;
    ein.i_qpplus1 = qp + 1;
    if (unveraendert_gilt) ein.prop.mb_info = unveraendert.data();
    if (schluessel) ein.i_type = X264_TYPE_IDR;
    x264_nal_t* nals = nullptr;
    int anzahl = 0;
    if (x264_encoder_encode(sitzung.get(), &nals, &anzahl, &ein, &aus) < 0) return -1;
    for (int i = 0; i < anzahl; ++i) {
      if (nals[i].i_type == kNalSei) continue;
      // Without Annex-B framing every unit starts with a 4-byte length: replace it by a start code.
      anhaengen(kStartcode, sizeof kStartcode);
      anhaengen(nals[i].p_payload + 4, static_cast<size_t>(nals[i].i_payload) - 4);
    }
    return static_cast<int64_t>(ausgabe.size());
  }

  int32_t kodieren(uint8_t** out_data, int32_t* out_len, int32_t* out_key) {
    schluesselbild = 0;
    if (const int32_t kbps = kbps_verlangt.exchange(0); kbps > 0) regelung->rate_setzen(kbps);
    const double mass = aenderung.messen(nv12.data(), breite, breite, hoehe);
    // x264 begins with a key frame by itself; the rate control must know it beforehand.
    const bool verlangt =
        schluesselbild_verlangt.exchange(0) != 0 || seit_schluesselbild >= schluessel_abstand || pts == 0;
    x264_picture_t aus;
    bool schluessel = verlangt;
    int qp = regelung->qp(schluessel, mass);
    int64_t groesse = versuchen(schluessel, qp, aus);
    // A frame too large for the rate goes once more as a key frame, at a higher QP each time.
    while (groesse > 0) {
      const std::optional<int> neu = regelung->nochmal(schluessel, qp, groesse);
      if (!neu) break;
      schluessel = true;
      qp = *neu;
      groesse = versuchen(schluessel, qp, aus);
    }
    if (groesse <= 0) {
      // The picture x264 holds is not the converted one: the next is converted and encoded whole.
      gezeigte_aufnahme = 0;
      return groesse < 0 ? VT_ENC_REFUSED : VT_ENC_NO_OUTPUT;
    }
    schluesselbild = aus.b_keyframe ? 1 : 0;
    regelung->gesendet(schluessel, qp, groesse, mass);
    seit_schluesselbild = schluesselbild ? 1 : seit_schluesselbild + 1;
    if (out_data) *out_data = ausgabe.data();
    if (out_len) *out_len = static_cast<int32_t>(ausgabe.size());
    if (out_key) *out_key = schluesselbild;
    return VT_ENC_OK;
  }
};

extern "C" {

VtEncoder* vt_encoder_create(int32_t w, int32_t h, int32_t fps, int32_t kbps, int32_t strip) {
  return basis::guarded(static_cast<VtEncoder*>(nullptr), [&]() -> VtEncoder* {
    if (w <= 0 || h <= 0 || w % 2 != 0 || h % 2 != 0 || fps <= 0 || kbps <= 0) return nullptr;
    auto enc = std::make_unique<VtEncoder>();
    enc->breite = w;
    enc->hoehe = h;
    enc->fps = fps;
    enc->streifen = strip != 0;
    x264_param_t& p = enc->param;
    if (!shim::x264_parameter(p, w, h, fps, shim::x264_wahl(w, h, px_thread_count()))) return nullptr;
    enc->regelung.emplace(kbps, fps, int64_t{w} * h);
    enc->schluessel_abstand = fps;
    enc->sitzung.reset(x264_encoder_open(&p));
    if (!enc->sitzung) return nullptr;
    x264_encoder_parameters(enc->sitzung.get(), &p);
    enc->bgra.assign(size_t{enc->schritt()} * h, 0);
    enc->nv12.assign(size_t(w) * h * 3 / 2, 0);
    return enc.release();
  });
}

int32_t vt_encoder_encode_pixelbuffer(VtEncoder* enc, const SckFrame* src, uint64_t /*frame_no*/, uint64_t* out_ts_ns,
                                      uint8_t** out_data, int32_t* out_len, int32_t* out_key) {
  if (enc == nullptr) return VT_ENC_REFUSED;
  if (src == nullptr) return VT_ENC_NO_SOURCE;
  if (src->format != SCK_FORMAT_BGRA) return VT_ENC_NOT_BGRA;
  // The capture time is the grab's, so that the strip and the latency it gives start at the screen.
  const uint64_t ts = src->aufnahme_ns != 0 ? src->aufnahme_ns : px_capture_clock_ns();
  if (out_ts_ns) *out_ts_ns = ts;
  if (src->groesse() == 0) return VT_ENC_NO_PIXELS;
  const auto h = static_cast<uint32_t>(enc->hoehe);
  if (src->breite == enc->breite && src->hoehe == enc->hoehe) {
    // Converted straight from the frame; only the strip's rows go through a copy to be stamped.
    const uint32_t gestempelt = enc->streifen ? std::min<uint32_t>(PX_STRIP_BLOCK, h) : 0;
    if (gestempelt > 0) {
      for (uint32_t y = 0; y < gestempelt; ++y)
        std::memcpy(enc->bgra.data() + size_t{y} * enc->schritt(), src->daten() + size_t{y} * size_t(src->schritt),
                    enc->schritt());
      enc->stempeln(ts);
      enc->wandeln(enc->bgra.data(), enc->schritt(), 0, gestempelt);
    }
    enc->geaendertes_wandeln(*src, gestempelt);
  } else {
    const int32_t zeilen = std::min(src->hoehe, enc->hoehe);
    const size_t zeilenbytes = size_t(std::min(src->breite, enc->breite)) * 4;
    for (int32_t y = 0; y < zeilen; ++y)
      std::memcpy(enc->bgra.data() + size_t(y) * enc->schritt(), src->daten() + size_t(y) * src->schritt, zeilenbytes);
    enc->eigenes_wandeln(ts);
  }
  return basis::guarded(VT_ENC_REFUSED, [&] { return enc->kodieren(out_data, out_len, out_key); });
}

int32_t vt_encoder_encode_synthetic(VtEncoder* enc, uint64_t frame_no, uint64_t* out_ts_ns, uint8_t** out_data,
                                    int32_t* out_len, int32_t* out_key) {
  if (enc == nullptr) return VT_ENC_REFUSED;
  const uint64_t ts = px_capture_clock_ns();
  if (out_ts_ns) *out_ts_ns = ts;
  px_synthetic_bgra(enc->bgra.data(), static_cast<uint32_t>(enc->breite), static_cast<uint32_t>(enc->hoehe),
                    enc->schritt(), frame_no);
  enc->eigenes_wandeln(ts);
  return basis::guarded(VT_ENC_REFUSED, [&] { return enc->kodieren(out_data, out_len, out_key); });
}

void vt_encoder_set_bitrate(VtEncoder* enc, int32_t kbps) {
  if (enc != nullptr && kbps > 0) enc->kbps_verlangt.store(kbps);
}

void vt_encoder_request_keyframe(VtEncoder* enc) {
  if (enc != nullptr) enc->schluesselbild_verlangt.store(1);
}

void vt_encoder_set_keyframe_interval(VtEncoder* enc, int32_t bilder) {
  if (enc == nullptr || bilder <= 0 || !enc->sitzung) return;
  enc->schluessel_abstand = bilder;
}

int32_t vt_encoder_using_hw(VtEncoder*) { return 0; }

void vt_encoder_destroy(VtEncoder* enc) { std::unique_ptr<VtEncoder> eigen(enc); }

}  // extern "C"
