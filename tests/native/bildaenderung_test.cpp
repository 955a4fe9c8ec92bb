// The decoder converts only the rows that changed into a buffer that shows an earlier picture
// (vt_decoder_update_scaled_bgra): real H.264 of a textured desktop-like picture with random
// changes (blocks within bands, single pixels, the last partial band), converted into buffers taken
// in random turn, some of them skipping pictures, at 1:1 and scaled; every result byte for byte
// as a whole conversion of the same picture, and the rows reported written are all that changed.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <random>
#include <vector>

#include "anzeige/einpassung.hpp"
#include "bild/einzelbild.hpp"
#include "disp.h"
#include "disp_hilfen.hpp"
#include "shim_griffe.hpp"
#include "vt_decoder.h"
#include "vt_encoder.h"
#include "xvfb.hpp"

namespace {

constexpr int kBand = 16;

// The host side: a frame of the capture's kind whose changes are marked per band, so that the
// encoder leaves the unchanged bands skipped, as on a real desktop.
class BandFolge {
 public:
  BandFolge(int w, int h, unsigned saat)
      : w_(w),
        h_(h),
        zufall_(saat),
        enc_(vt_encoder_create(w, h, 30, 4000, 0)),
        frame_(shim::bild_anlegen(w, h, SCK_FORMAT_BGRA)) {
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const bool strich = (y % 7) < 2 && (x % 24) > 3 && (x % 24) < 19;
        const auto wert = static_cast<std::uint8_t>(strich ? 30 : 70 + ((x / 24) * 37 + (y / 20) * 59) % 150);
        setzen(x, y, wert, static_cast<std::uint8_t>(255 - wert), static_cast<std::uint8_t>(wert / 2 + 60));
      }
    frame_->aufnahme_kennung = 1;
    frame_->band_griffe.assign(std::size_t(h + kBand - 1) / kBand, 1);
  }

  bool bereit() const { return enc_ != nullptr; }

  // The next unit: random blocks (one band each, the last partial band among them) and single
  // pixels changed, now and then nothing; every twentieth a key frame.
  std::vector<std::uint8_t> naechste() {
    const std::uint64_t griff = ++griff_;
    auto markieren = [&](int y) { frame_->band_griffe[std::size_t(y / kBand)] = griff; };
    const int bloecke = int(zufall_() % 4), punkte = int(zufall_() % 4);
    for (int i = 0; i < bloecke; ++i) {
      const int band = zufall_() % 3 == 0 ? (h_ - 1) / kBand : int(zufall_() % std::uint32_t((h_ + kBand - 1) / kBand));
      const int y0 = band * kBand, y1 = std::min(h_, y0 + kBand);
      const int x0 = int(zufall_() % std::uint32_t(w_ - 16)), x1 = x0 + 8 + int(zufall_() % 40);
      const auto farbe = static_cast<std::uint8_t>(zufall_());
      for (int y = y0; y < y1; ++y)
        for (int x = x0; x < std::min(x1, w_); ++x) setzen(x, y, farbe, static_cast<std::uint8_t>(x * 3), 200);
      markieren(y0);
    }
    for (int i = 0; i < punkte; ++i) {
      const int x = int(zufall_() % std::uint32_t(w_)), y = int(zufall_() % std::uint32_t(h_));
      setzen(x, y, 255, 255, 255);
      markieren(y);
    }
    frame_->griff_nr = griff;
    if (griff % 20 == 0) vt_encoder_request_keyframe(enc_.get());
    std::uint8_t* data = nullptr;
    std::int32_t len = 0, key = 0;
    std::uint64_t ts = 0;
    EXPECT_EQ(vt_encoder_encode_pixelbuffer(enc_.get(), frame_.get(), griff, &ts, &data, &len, &key), VT_ENC_OK);
    return {data, data + len};
  }

 private:
  void setzen(int x, int y, std::uint8_t b, std::uint8_t g, std::uint8_t r) {
    std::uint8_t* p = frame_->daten() + std::size_t(y) * std::size_t(frame_->schritt) + 4 * std::size_t(x);
    p[0] = b, p[1] = g, p[2] = r, p[3] = 255;
  }

  int w_, h_;
  std::mt19937 zufall_;
  shim::VtEncoderGriff enc_;
  std::unique_ptr<SckFrame> frame_;
  std::uint64_t griff_ = 1;
};

// A buffer of the viewer's: rows with a gap behind them (a canvas wider than the picture), and the
// picture it shows.
struct Puffer {
  std::vector<std::uint8_t> bytes;
  std::uint64_t zeigt = 0;
};

constexpr std::uint8_t kLuecke = 0xab;

// The picture a decoder of its own makes of the same units, converted whole: what the display must
// show.
class Vorbild {
 public:
  Vorbild() : dec_(vt_decoder_create(0, 0)) {}
  void dekodieren(const std::vector<std::uint8_t>& einheit) {
    std::int32_t dekodiert = 0;
    ASSERT_EQ(vt_decoder_decode(dec_.get(), einheit.data(), std::int32_t(einheit.size()), nullptr, &dekodiert, nullptr),
              1);
  }
  std::vector<std::uint8_t> bgra(int w, int h) const {
    std::vector<std::uint8_t> b(std::size_t(w) * std::size_t(h) * 4);
    EXPECT_EQ(vt_decoder_last_picture_scaled_bgra(dec_.get(), b.data(), b.size(), w * 4, w, h), 1);
    return b;
  }

 private:
  shim::VtDecoderGriff dec_;
};

// The first row where a and b differ, -1 when none.
int erste_andere_zeile(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, int zeile) {
  const auto stelle = std::mismatch(a.begin(), a.end(), b.begin());
  return stelle.first == a.end() ? -1 : int((stelle.first - a.begin()) / zeile);
}

struct SkalierFall {
  int sw, sh, w, h;
  bool teilweise;  // whether the scale lets rows be converted alone
};

void PrintTo(const SkalierFall& f, std::ostream* os) { *os << f.sw << "x" << f.sh << " -> " << f.w << "x" << f.h; }

class Bildaenderung : public ::testing::TestWithParam<SkalierFall> {};

TEST_P(Bildaenderung, ConvertsOnlyTheChangedRowsAndEqualsAWholeConversion) {
  const SkalierFall f = GetParam();
  BandFolge folge(f.sw, f.sh, 11u * unsigned(f.w) + unsigned(f.h));
  ASSERT_TRUE(folge.bereit());
  shim::VtDecoderGriff dec(vt_decoder_create(f.sw, f.sh));
  const int zeile = f.w * 4 + 12;
  const std::size_t groesse = std::size_t(zeile) * std::size_t(f.h);
  std::vector<Puffer> puffer(3, Puffer{std::vector<std::uint8_t>(groesse, kLuecke), 0});
  std::mt19937 wahl(3);
  int teilweise = 0, nichts = 0;
  for (int n = 0; n < 60; ++n) {
    SCOPED_TRACE(::testing::Message() << "picture " << n);
    const auto einheit = folge.naechste();
    std::int32_t dekodiert = 0;
    ASSERT_EQ(vt_decoder_decode(dec.get(), einheit.data(), std::int32_t(einheit.size()), nullptr, &dekodiert, nullptr),
              1);
    // A buffer in random turn; about one picture in four goes into none (a buffer lent meanwhile).
    if (wahl() % 4 == 0) continue;
    Puffer& p = puffer[wahl() % puffer.size()];
    const std::vector<std::uint8_t> vorher = p.bytes;
    std::int32_t erste = -1, zeilen = -1;
    ASSERT_EQ(vt_decoder_update_scaled_bgra(dec.get(), p.bytes.data(), p.bytes.size(), zeile, f.w, f.h, p.zeigt, &erste,
                                            &zeilen),
              1);
    p.zeigt = vt_decoder_last_number(dec.get());
    ASSERT_NE(p.zeigt, 0u);
    std::vector<std::uint8_t> ganz(groesse, kLuecke);
    ASSERT_EQ(vt_decoder_last_picture_scaled_bgra(dec.get(), ganz.data(), ganz.size(), zeile, f.w, f.h), 1);
    ASSERT_EQ(erste_andere_zeile(p.bytes, ganz, zeile), -1) << "a stale row; rows written " << erste << "+" << zeilen;
    // Outside the rows reported written the buffer is as it was: a painter may put only those.
    ASSERT_GE(erste, 0);
    ASSERT_LE(erste + zeilen, f.h);
    for (int y = 0; y < f.h; ++y) {
      if (y >= erste && y < erste + zeilen) continue;
      ASSERT_TRUE(std::equal(vorher.begin() + std::ptrdiff_t(y) * zeile, vorher.begin() + std::ptrdiff_t(y + 1) * zeile,
                             p.bytes.begin() + std::ptrdiff_t(y) * zeile))
          << "row " << y << " changed outside the rows reported, " << erste << "+" << zeilen;
    }
    teilweise += zeilen > 0 && zeilen < f.h;
    nichts += zeilen == 0;
  }
  if (f.teilweise) {
    EXPECT_GT(teilweise, 5) << "pictures converted in part";
  } else {
    EXPECT_EQ(teilweise + nichts, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Groessen, Bildaenderung,
                         ::testing::Values(SkalierFall{320, 232, 320, 232, true},    // 1:1, the last band half high
                                           SkalierFall{318, 230, 318, 230, true},    // 1:1, odd chroma sizes
                                           SkalierFall{320, 232, 301, 213, true},    // smaller, odd
                                           SkalierFall{320, 232, 481, 349, true},    // larger, odd
                                           SkalierFall{320, 232, 320, 171, true},    // only the rows scaled
                                           SkalierFall{320, 232, 200, 140, true},    // near the scaler's reach
                                           SkalierFall{320, 232, 150, 100, false}),  // beyond it: always whole
                         [](const auto& i) {
                           return std::to_string(i.param.sw) + "x" + std::to_string(i.param.sh) + "_to_" +
                                  std::to_string(i.param.w) + "x" + std::to_string(i.param.h);
                         });

// A number of another decoder, a number from the future and 0 are no picture this decoder knows:
// whole conversions.
TEST(Bildaenderung, UnknownPicturesConvertWhole) {
  constexpr int w = 320, h = 232;
  BandFolge folge(w, h, 5);
  shim::VtDecoderGriff a(vt_decoder_create(w, h)), b(vt_decoder_create(w, h));
  EXPECT_EQ(vt_decoder_last_number(a.get()), 0u);
  std::vector<std::uint8_t> puffer(std::size_t(w) * h * 4);
  for (int n = 0; n < 3; ++n) {
    const auto einheit = folge.naechste();
    std::int32_t dekodiert = 0;
    for (VtDecoder* d : {a.get(), b.get()})
      ASSERT_EQ(vt_decoder_decode(d, einheit.data(), std::int32_t(einheit.size()), nullptr, &dekodiert, nullptr), 1);
    ASSERT_EQ(vt_decoder_update_scaled_bgra(a.get(), puffer.data(), puffer.size(), w * 4, w, h,
                                            vt_decoder_last_number(a.get()), nullptr, nullptr),
              1);
  }
  const std::uint64_t eigene = vt_decoder_last_number(a.get()), fremde = vt_decoder_last_number(b.get());
  ASSERT_NE(eigene, fremde);
  std::int32_t erste = -1, zeilen = -1;
  ASSERT_EQ(vt_decoder_update_scaled_bgra(a.get(), puffer.data(), puffer.size(), w * 4, w, h, eigene, &erste, &zeilen),
            1);
  EXPECT_EQ(zeilen, 0) << "the buffer shows the last picture";
  for (const std::uint64_t zeigt : {std::uint64_t{0}, fremde, eigene + 1}) {
    ASSERT_EQ(vt_decoder_update_scaled_bgra(a.get(), puffer.data(), puffer.size(), w * 4, w, h, zeigt, &erste, &zeilen),
              1);
    EXPECT_EQ(erste, 0);
    EXPECT_EQ(zeilen, h) << zeigt;
  }
}

class DispBildaenderung : public ::testing::Test {
 protected:
  void TearDown() override { disp_detach_layer(); }
};

// What the callback tells of each picture checked against the picture before: outside the rows it
// names, the picture it says it equals is the same byte for byte (a painter repaints only those).
struct Zeilenpruefer {
  std::vector<std::uint8_t> vorher;
  std::uint64_t folge = 0;
  std::int32_t w = 0, h = 0;
  int fehler = 0, teilweise = 0, mehrere = 0, bezogen = 0;
  static void rueckruf(void* ctx, std::uint64_t folge, std::int32_t w, std::int32_t h, const std::uint8_t* pixel,
                       std::int32_t zeile, void* griff, std::uint64_t seit, const std::int32_t* laeufe,
                       std::int32_t anzahl) {
    auto* z = static_cast<Zeilenpruefer*>(ctx);
    if (pixel == nullptr || zeile != 4 * w || anzahl < 0 || (anzahl > 0 && laeufe == nullptr)) ++z->fehler;
    // Each picture refers to the one before of the same size, and to no other.
    if (seit != (w == z->w && h == z->h ? z->folge : 0)) ++z->fehler;
    std::vector<bool> genannt(std::size_t(h), false);
    int ende = 0, zeilen = 0;
    for (int i = 0; i < anzahl; ++i) {
      const int von = laeufe[2 * i], n = laeufe[2 * i + 1];
      if (von < ende || n <= 0 || von + n > h) ++z->fehler;  // top to bottom, apart, within the picture
      for (int y = std::max(von, 0); y < std::min(von + n, int(h)); ++y) genannt[std::size_t(y)] = true;
      ende = von + n, zeilen += n;
    }
    if (pixel != nullptr && seit != 0 && seit == z->folge) {
      ++z->bezogen;
      z->teilweise += zeilen < h;
      z->mehrere += anzahl > 1;
      for (int y = 0; y < h; ++y)
        if (!genannt[std::size_t(y)] &&
            !std::equal(pixel + std::ptrdiff_t(y) * zeile, pixel + std::ptrdiff_t(y + 1) * zeile,
                        z->vorher.begin() + std::ptrdiff_t(y) * zeile))
          ++z->fehler;
    }
    if (pixel != nullptr) z->vorher.assign(pixel, pixel + std::ptrdiff_t(h) * zeile);
    z->folge = folge, z->w = w, z->h = h;
    disp_return_picture(griff);
  }
};

// The picture way: the application borrows pictures now and then and keeps some a while, so the
// keeper's buffers come round showing pictures of different ages; the area changes in between.
// Every picture the application takes is the whole conversion of its picture, byte for byte, and
// the callback names every row in which it differs from the picture before.
TEST_F(DispBildaenderung, ThePictureWayKeepsEveryPictureWhole) {
  constexpr int w = 320, h = 232;
  BandFolge folge(w, h, 7);
  Vorbild vorbild;
  Zeilenpruefer pruefer;
  ASSERT_EQ(disp_attach_picture(&Zeilenpruefer::rueckruf, &pruefer), 0);
  std::mt19937 wahl(9);
  std::vector<void*> geliehen;
  std::uint64_t seit = 0;
  const std::pair<int, int> flaechen[] = {{301, 213}, {0, 0}, {481, 349}};
  for (int n = 0; n < 90; ++n) {
    SCOPED_TRACE(::testing::Message() << "picture " << n);
    if (n % 30 == 0) {
      ASSERT_EQ(disp_picture_area(flaechen[n / 30].first, flaechen[n / 30].second), 0);
    }
    const auto einheit = folge.naechste();
    vorbild.dekodieren(einheit);
    ASSERT_EQ(disp_enqueue(einheit.data(), std::int32_t(einheit.size())), 0);
    DispBild b{};
    const std::uint8_t* pixel = nullptr;
    std::int32_t zeile = 0;
    void* griff = nullptr;
    ASSERT_EQ(disp_lend_picture(seit, &pixel, &zeile, &griff, &b), 1);
    seit = b.folge;
    ASSERT_EQ(zeile, b.w * 4);
    const auto soll = vorbild.bgra(b.w, b.h);
    const std::vector<std::uint8_t> ist(pixel, pixel + soll.size());
    ASSERT_EQ(erste_andere_zeile(ist, soll, zeile), -1) << "a stale row at " << b.w << "x" << b.h;
    // About one picture in three stays lent for a while: the keeper writes others meanwhile.
    geliehen.push_back(griff);
    if (wahl() % 3 != 0 || geliehen.size() > 3) {
      const std::size_t zurueck = wahl() % geliehen.size();
      disp_return_picture(geliehen[zurueck]);
      geliehen.erase(geliehen.begin() + std::ptrdiff_t(zurueck));
    }
  }
  for (void* g : geliehen) disp_return_picture(g);
  EXPECT_EQ(pruefer.fehler, 0) << "pictures that differ outside the rows named, or name the wrong picture before";
  EXPECT_GT(pruefer.bezogen, 80);
  EXPECT_GT(pruefer.teilweise, 15) << "pictures that name only some rows";
  EXPECT_GT(pruefer.mehrere, 5) << "pictures that name rows apart";
}

// An X window: its canvas shows the picture it painted last and gets only the changed rows again;
// what the window shows is the whole conversion in the fitted rectangle, at 1:1 and scaled, and
// after the window's size changed.
TEST_F(DispBildaenderung, TheWindowShowsEveryPictureWhole) {
  REQUIRE_XVFB();
  constexpr int w = 320, h = 232;
  BandFolge folge(w, h, 13);
  Vorbild vorbild;
  disp_hilfen::Fenster fenster(0, 0, w, h);
  ASSERT_EQ(disp_attach_layer(fenster.als_flaeche()), 0);
  const std::pair<std::uint16_t, std::uint16_t> groessen[] = {{w, h}, {301, 260}, {500, 349}};
  for (int n = 0; n < 45; ++n) {
    SCOPED_TRACE(::testing::Message() << "picture " << n);
    if (n % 15 == 0 && n > 0) fenster.groesse(groessen[n / 15].first, groessen[n / 15].second);
    const auto einheit = folge.naechste();
    vorbild.dekodieren(einheit);
    ASSERT_EQ(disp_enqueue(einheit.data(), std::int32_t(einheit.size())), 0);
    const auto e = shim::disp::einpassen(w, h, fenster.breite(), fenster.hoehe());
    const auto soll = vorbild.bgra(int(e.w), int(e.h));
    const auto px = fenster.pixel();
    ASSERT_EQ(px.size(), std::size_t(fenster.breite()) * fenster.hoehe());
    for (std::uint32_t y = 0; y < e.h; ++y)
      for (std::uint32_t x = 0; x < e.w; ++x) {
        const auto& ist = px[std::size_t(e.y + y) * fenster.breite() + e.x + x];
        const std::uint8_t* s = soll.data() + (std::size_t(y) * e.w + x) * 4;
        ASSERT_TRUE(ist[0] == s[0] && ist[1] == s[1] && ist[2] == s[2])
            << "pixel " << x << "," << y << " of " << e.w << "x" << e.h;
      }
  }
}

}  // namespace
