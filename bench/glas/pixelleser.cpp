// The viewer side of the glass-to-glass measurement, on DISPLAY:
//   pixelleser fenster|schirm WARTEN MESSEN ANZAHL PIDDATEI [HOST-DISPLAY]
//     "fenster" opens a full-screen window for the viewer to paint into and prints "FENSTER <id>";
//     "schirm" reads the screen as it is (a peer's viewer opens its own window). Until WARTEN
//     seconds are over it waits for PIDDATEI (written when the viewer has been started) and prints
//     "ERSTES ms=..." once the first whole stamp (stempel.hpp) is on the screen: start to first
//     picture. Then it reads the stamp every millisecond for ANZAHL windows of MESSEN seconds and
//     prints for each the glass-to-glass latencies (now minus the stamp, at each new stamp), the
//     stamps seen per second, the CPU share of the processes whose ids PIDDATEI holds and the bytes
//     per second over the loopback interface (the whole network namespace's; the bench script
//     gives each run one of its own), or over the interface NETZ_GERAET names, both ways. With HOST-DISPLAY it then
//     compares this screen with that one outside the stamp, while its window still shows the picture: mean absolute
//     difference per channel and the share of pixels off by more than 24 in some channel.
//     With GUETE_PROBEN=N (the writer in mode "hart") it then grabs the screen N times, reads the
//     stamp in each grab, draws the writer's picture for that stamp again (hartes_bild.hpp) and
//     prints the median PSNR of the screen against it outside the stamp's rows: the quality of the
//     picture as shown, the viewer's scaling included (so 1:1 only: a host as large as this screen).
// A screen wider than 1920 pixels shows the stamp as much larger (the writer's rule), so that a
// host screen scaled to the viewer's and one shown 1:1 are read alike. With STEMPEL_SUCHEN=1 the
// stamp is found wherever and at whatever scale the viewer shows it (stempellage.hpp: a viewer
// that fits the host's screen into part of its window), printed as "LAGE x=.. y=.. block=..".
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "basis/xcb.hpp"
#include "hartes_bild.hpp"
#include "prozesstabelle.hpp"
#include "stempel.hpp"
#include "stempellage.hpp"

namespace {

using glas::gross;
using glas::Lage;
using Verbindung = basis::XcbVerbindung;
template <class T>
using Antwort = basis::XcbAntwort<T>;

double quantil(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size())))];
}

// The stamp on the screen at l, or none while it is not (wholly) there.
bool stempel_lesen(xcb_connection_t* c, const xcb_screen_t* s, const Lage& l, std::uint32_t& wert) {
  const int x0 = l.spalte.front(), y0 = l.oben;
  const auto breite = static_cast<std::uint16_t>(l.spalte.back() - x0 + 1);
  Antwort<xcb_get_image_reply_t> bild(xcb_get_image_reply(
      c,
      xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, s->root, static_cast<std::int16_t>(x0), static_cast<std::int16_t>(y0),
                    breite, static_cast<std::uint16_t>(l.unten - y0 + 1), ~0u),
      nullptr));
  return bild && xcb_get_image_data_length(bild.get()) >= int(breite) * (l.unten - y0 + 1) * 4 &&
         glas::stempel_aus(xcb_get_image_data(bild.get()), breite, l, x0, y0, wert);
}

// The screen in one request (so that the viewer cannot paint in between); null when it failed.
Antwort<xcb_get_image_reply_t> schirm_greifen(xcb_connection_t* c, const xcb_screen_t* s) {
  const int w = s->width_in_pixels, h = s->height_in_pixels;
  Antwort<xcb_get_image_reply_t> bild(
      xcb_get_image_reply(c,
                          xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, s->root, 0, 0, static_cast<std::uint16_t>(w),
                                        static_cast<std::uint16_t>(h), ~0u),
                          nullptr));
  if (bild && xcb_get_image_data_length(bild.get()) < w * h * 4) bild.reset();
  return bild;
}

// Reads the stamp where the writer draws it, or (suchen) wherever the viewer shows it: found in a
// grab of the screen first, and again whenever no stamp was read there for half a second (the
// viewer laid its window out anew).
class Leser {
 public:
  Leser(xcb_connection_t* c, const xcb_screen_t* s, bool suchen) : c_(c), s_(s), suchen_(suchen) {
    if (!suchen_) lage_ = glas::lage_eins_zu_eins(s->width_in_pixels);
  }

  bool lesen(std::uint32_t& wert) {
    const auto jetzt = std::chrono::steady_clock::now();
    if (lage_ && stempel_lesen(c_, s_, *lage_, wert)) {
      gelesen_ = jetzt;
      return true;
    }
    if (!suchen_ || jetzt - std::max(gelesen_, gesucht_) < std::chrono::milliseconds(500)) return false;
    gesucht_ = jetzt;
    const auto bild = schirm_greifen(c_, s_);
    if (!bild) return false;
    const std::uint8_t* px = xcb_get_image_data(bild.get());
    const auto neu = glas::lage_suchen(px, s_->width_in_pixels, s_->height_in_pixels, glas::jetzt_ms());
    if (!neu || !glas::stempel_aus(px, s_->width_in_pixels, *neu, 0, 0, wert)) return false;
    lage_ = neu;
    gelesen_ = std::chrono::steady_clock::now();
    std::printf("LAGE x=%d y=%d block=%d\n", neu->spalte.front(), neu->oben, neu->spalte[1] - neu->spalte[0]);
    std::fflush(stdout);
    return true;
  }

 private:
  xcb_connection_t* c_;
  const xcb_screen_t* s_;
  bool suchen_;
  std::optional<Lage> lage_;
  std::chrono::steady_clock::time_point gelesen_{}, gesucht_{};
};

// The quality of the hard picture as shown: `proben` grabs of the whole screen (one request, so
// the viewer cannot paint in between), each against the writer's picture for the stamp it shows.
void guete_messen(xcb_connection_t* c, const xcb_screen_t* s, int proben) {
  const glas::HartesBild hart;
  const int w = s->width_in_pixels, h = s->height_in_pixels;
  const int stempel_von = gross(w, glas::kOben) - 4, stempel_bis = gross(w, glas::kOben + 2 * glas::kBlock) + 4;
  std::vector<std::uint8_t> soll(std::size_t(w) * 4);
  std::vector<double> werte;
  for (int versuch = 0; versuch < 3 * proben && static_cast<int>(werte.size()) < proben; ++versuch) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto bild = schirm_greifen(c, s);
    if (!bild) continue;
    const std::uint8_t* px = xcb_get_image_data(bild.get());
    std::uint32_t wert = 0;
    if (!glas::stempel_aus(px, std::size_t(w), glas::lage_eins_zu_eins(w), 0, 0, wert)) continue;
    double summe = 0;
    std::size_t anzahl = 0;
    for (int y = 0; y < h; ++y) {
      if (y >= stempel_von && y < stempel_bis) continue;
      hart.zeichnen(soll.data(), w, y, y + 1, soll.size(), wert);
      const std::uint8_t* ist = px + std::size_t(y) * std::size_t(w) * 4;
      for (std::size_t i = 0; i < soll.size(); i += 4)
        for (std::size_t k = 0; k < 3; ++k) {
          const double d = double(ist[i + k]) - double(soll[i + k]);
          summe += d * d;
        }
      anzahl += std::size_t(w) * 3;
    }
    const double mse = summe / double(anzahl);
    werte.push_back(mse <= 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse));
  }
  std::printf("GUETE n=%zu psnr_db=%.2f psnr_min_db=%.2f\n", werte.size(), quantil(werte, 0.5),
              werte.empty() ? 0.0 : *std::min_element(werte.begin(), werte.end()));
  std::fflush(stdout);
}

// Bytes over an interface of this process's network namespace so far (/sys shows the namespace
// that mounted it, /proc/net the reader's own): NETZ_GERAET (default lo); on loopback the bytes
// sent (each is received there too), on another interface those received plus those sent.
std::uint64_t netz_bytes() {
  const char* geraet = std::getenv("NETZ_GERAET");
  const std::string name_gesucht = std::string(geraet != nullptr ? geraet : "lo") + ":";
  std::ifstream f("/proc/net/dev");
  for (std::string zeile; std::getline(f, zeile);) {
    std::istringstream felder(zeile);
    std::string name;
    felder >> name;
    if (name != name_gesucht) continue;
    std::uint64_t empfangen = 0, wert = 0;
    felder >> empfangen;
    for (int i = 1; i < 9; ++i) felder >> wert;  // receive: 8 fields, then the bytes sent
    return name == "lo:" ? wert : empfangen + wert;
  }
  return 0;
}

int vergleichen(const char* andere);

int lesen(bool eigenes_fenster, double warten, double messen, int anzahl, const char* piddatei, const char* host) {
  Verbindung c(xcb_connect(nullptr, nullptr));
  if (xcb_connection_has_error(c.get())) return 1;
  xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c.get())).data;
  if (eigenes_fenster) {
    const xcb_window_t f = xcb_generate_id(c.get());
    const std::uint32_t werte[] = {0, 1};
    xcb_create_window(c.get(), s->root_depth, f, s->root, 0, 0, s->width_in_pixels, s->height_in_pixels, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, s->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT,
                      werte);
    xcb_map_window(c.get(), f);
    std::free(xcb_get_input_focus_reply(c.get(), xcb_get_input_focus(c.get()), nullptr));
    std::printf("FENSTER %u\n", f);
    std::fflush(stdout);
  }
  const char* suchen = std::getenv("STEMPEL_SUCHEN");
  Leser leser(c.get(), s, suchen != nullptr && std::string_view(suchen) == "1");
  // Waiting: the viewer's start (its pid file), then its first whole stamp.
  const auto bis = std::chrono::steady_clock::now() + std::chrono::duration<double>(warten);
  std::vector<pid_t> pids;
  std::optional<std::chrono::steady_clock::time_point> gestartet;
  bool erstes = false;
  while (std::chrono::steady_clock::now() < bis) {
    if (!gestartet) {
      std::ifstream pd(piddatei);
      for (pid_t p; pd >> p;) pids.push_back(p);
      if (!pids.empty()) gestartet = std::chrono::steady_clock::now();
    } else if (std::uint32_t wert = 0; !erstes && leser.lesen(wert)) {
      erstes = true;
      std::printf("ERSTES ms=%.0f\n",
                  std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - *gestartet).count());
      std::fflush(stdout);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  for (int runde = 0; runde < anzahl; ++runde) {
    std::vector<double> cpu_vorher;
    for (pid_t p : pids) cpu_vorher.push_back(testsupport::cpu_sekunden(p));
    const std::uint64_t netz_vorher = netz_bytes();
    const auto start = std::chrono::steady_clock::now();
    const auto ende = start + std::chrono::duration<double>(messen);
    std::vector<double> latenzen;
    std::uint32_t letzter = 0;
    bool erster = true;
    while (std::chrono::steady_clock::now() < ende) {
      std::uint32_t wert = 0;
      if (leser.lesen(wert)) {
        const std::uint32_t jetzt = glas::jetzt_ms();
        if (!erster && wert != letzter && jetzt - wert < 10'000) latenzen.push_back(jetzt - wert);
        erster = false;
        letzter = wert;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const double dauer = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("ERGEBNIS runde=%d n=%zu p50_ms=%.0f p95_ms=%.0f fps=%.1f netz_kbps=%.0f", runde, latenzen.size(),
                quantil(latenzen, 0.5), quantil(latenzen, 0.95), static_cast<double>(latenzen.size()) / dauer,
                static_cast<double>(netz_bytes() - netz_vorher) * 8.0 / 1000.0 / dauer);
    // A process gone before the end has no figure ("-"), not the difference of a missing count.
    for (std::size_t i = 0; i < pids.size(); ++i) {
      const double nachher = testsupport::cpu_sekunden(pids[i]);
      if (nachher <= 0 || nachher < cpu_vorher[i])
        std::printf(" cpu%zu_prozent=-", i);
      else
        std::printf(" cpu%zu_prozent=%.1f", i, 100.0 * (nachher - cpu_vorher[i]) / dauer);
    }
    std::printf("\n");
    std::fflush(stdout);
  }
  if (const char* proben = std::getenv("GUETE_PROBEN"); proben != nullptr && std::atoi(proben) > 0)
    guete_messen(c.get(), s, std::atoi(proben));
  return host != nullptr ? vergleichen(host) : 0;
}

std::vector<std::uint8_t> bildschirm(const char* anzeige, std::uint16_t& w, std::uint16_t& h) {
  Verbindung c(xcb_connect(anzeige, nullptr));
  if (xcb_connection_has_error(c.get())) return {};
  xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c.get())).data;
  w = s->width_in_pixels, h = s->height_in_pixels;
  std::vector<std::uint8_t> px;
  for (std::uint16_t y = 0; y < h; y += 64) {
    const auto n = static_cast<std::uint16_t>(std::min<int>(64, h - y));
    Antwort<xcb_get_image_reply_t> b(xcb_get_image_reply(
        c.get(), xcb_get_image(c.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, s->root, 0, static_cast<std::int16_t>(y), w, n, ~0u),
        nullptr));
    if (!b) return {};
    px.insert(px.end(), xcb_get_image_data(b.get()), xcb_get_image_data(b.get()) + std::size_t{w} * n * 4);
  }
  return px;
}

int vergleichen(const char* andere) {
  std::uint16_t w1 = 0, h1 = 0, w2 = 0, h2 = 0;
  const auto a = bildschirm(nullptr, w1, h1), b = bildschirm(andere, w2, h2);
  if (a.empty() || a.size() != b.size()) {
    std::printf("VERGLEICH fehlgeschlagen\n");
    return 1;
  }
  double summe = 0;
  std::size_t gezaehlt = 0, ab = 0;
  for (std::uint16_t y = 0; y < h1; ++y) {
    if (y >= glas::kOben - 4 && y < glas::kOben + 2 * glas::kBlock + 4) continue;  // the stamp
    for (std::uint16_t x = 0; x < w1; ++x) {
      const std::size_t i = (std::size_t{y} * w1 + x) * 4;
      int am_meisten = 0;
      for (int k = 0; k < 3; ++k) {
        const int d = std::abs(int(a[i + k]) - int(b[i + k]));
        summe += d;
        am_meisten = std::max(am_meisten, d);
      }
      ab += am_meisten > 24 ? 1 : 0;
      ++gezaehlt;
    }
  }
  std::printf("VERGLEICH mittel_abw=%.2f anteil_ueber_24_prozent=%.3f\n", summe / (3.0 * double(gezaehlt)),
              100.0 * double(ab) / double(gezaehlt));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view was = argc > 1 ? argv[1] : "";
  if ((was == "fenster" || was == "schirm") && (argc == 6 || argc == 7))
    return lesen(was == "fenster", std::atof(argv[2]), std::atof(argv[3]), std::atoi(argv[4]), argv[5],
                 argc == 7 ? argv[6] : nullptr);
  std::fprintf(stderr, "Aufruf: pixelleser fenster|schirm WARTEN MESSEN ANZAHL PIDDATEI [HOST-DISPLAY]\n");
  return 2;
}
