// The X11 capture's memory kept from one capture to the next (wirt/x11/aufnahme_vorrat, made ahead
// by sck_reserve): a capture on kept memory shows what one on fresh memory shows, byte for byte,
// whatever that memory held before; memory of another size is made anew and the old freed, and
// after the monitor's size changed the next capture finds memory of the new size. The connection
// sck_reserve makes carries the next capture, and making it reads nothing of the screen; the frames
// the server grabs into are mapped by the server before the capture starts.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "sck.h"
#include "shim_griffe.hpp"
#include "warten.hpp"
#include "wirt/x11/aufnahme_vorrat.hpp"
#include "xvfb.hpp"
#include "zwei_monitore.hpp"

namespace {

using namespace std::chrono_literals;
using testsupport::MonitorFlaeche;
using testsupport::Quadranten;
using testsupport::ZweiMonitore;
namespace vorrat = shim::x11;

using Capture = shim::SckCaptureGriff;
using Frame = shim::SckFrameGriff;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t bgra(int w, int h) { return std::size_t(w) * h * 4; }

// Drops what the process keeps (taken for sizes nothing has), so that the next capture makes its
// memory anew.
void leeren() {
  vorrat::speicher_nehmen(1);
  vorrat::bilder_nehmen(1, 1);
}

// The first frame of a new capture at w x h, its rows as bytes; empty when none came.
Bytes erstes_bild(int w, int h) {
  int32_t err = -1;
  Capture cap(sck_start(w, h, 30, &err));
  if (!cap) return {};
  Frame f(sck_acquire_latest(cap.get()));
  if (!f) return {};
  const std::uint8_t* p = sck_frame_data(f.get());
  return Bytes(p, p + std::size_t(sck_frame_stride(f.get())) * sck_frame_height(f.get()));
}

// Whether the SysV segment with this id still exists.
bool segment_da(int id) {
  std::ifstream liste("/proc/sysvipc/shm");
  std::string zeile;
  std::getline(liste, zeile);  // the heading
  while (std::getline(liste, zeile)) {
    std::istringstream felder(zeile);
    long key = 0, shmid = -1;
    if (felder >> key >> shmid && shmid == id) return true;
  }
  return false;
}

// Bytes of the SysV segment `id` resident in another process's mapping of it (the X server's, the
// only other process that attaches it); 0 when no other process maps it.
std::size_t anderswo_abgebildet(int id) {
  const std::string eigen = std::to_string(getpid());
  for (const auto& eintrag : std::filesystem::directory_iterator("/proc")) {
    const std::string pid = eintrag.path().filename();
    if (pid == eigen || !std::all_of(pid.begin(), pid.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
    std::ifstream smaps(eintrag.path() / "smaps");
    bool drin = false;
    for (std::string zeile; std::getline(smaps, zeile);) {
      std::istringstream felder(zeile);
      std::string bereich, rechte, versatz, geraet, rss;
      long inode = -1;
      if (zeile.find("SYSV") != std::string::npos && felder >> bereich >> rechte >> versatz >> geraet >> inode) {
        drin = inode == id;
      } else if (drin && zeile.rfind("Rss:", 0) == 0) {
        std::size_t kb = 0;
        felder >> rss >> kb;
        return kb * 1024;
      }
    }
  }
  return 0;
}

// The four quadrants of a monitor in colours of their own for each picture.
std::array<std::uint32_t, 4> farben(std::uint32_t n) {
  return {0x101010u * (n + 1) ^ 0xc02020u, 0x0c0c0cu * (n + 1) ^ 0x20c020u, 0x2020c0u + n, 0xe0e0e0u - n};
}

// A capture at w x h on the kept memory shows the same bytes as one on fresh memory; the kept
// memory held another picture (or nothing) before.
void wie_frisch(const std::string& display, MonitorFlaeche monitor, std::uint32_t n, int w, int h) {
  Quadranten jetzt(display, monitor, farben(n));
  const Bytes wieder = erstes_bild(w, h);
  leeren();
  const Bytes frisch = erstes_bild(w, h);
  ASSERT_EQ(frisch.size(), bgra(w, h));
  EXPECT_TRUE(wieder == frisch) << "the capture on kept memory shows another picture";
  // The first quadrant's middle, so that two black pictures would not pass (the scaler may be off by
  // a step or two).
  const std::size_t mitte = (std::size_t(h / 4) * w + w / 4) * 4;
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(frisch[mitte + c], (farben(n)[0] >> (8 * c)) & 0xff, 3) << "channel " << c;
}

}  // namespace

// The kept segment and frames go to the next taker of their size; another size gets new ones and
// the old are freed.
TEST(AufnahmeVorrat, HaeltEineGroesseFuerDenNaechsten) {
  struct Fall {
    const char* name;
    std::size_t bytes;
    int w, h;
  };
  const Fall faelle[] = {
      {"gleiche Groesse", bgra(1920, 1080), 1920, 1080},
      {"anderer Monitor", bgra(1280, 1024), 1920, 1080},
      {"andere Bildgroesse", bgra(1920, 1080), 1280, 720},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    leeren();
    auto speicher = vorrat::speicher_nehmen(bgra(1920, 1080));
    ASSERT_TRUE(speicher);
    std::vector<std::unique_ptr<SckFrame>> bilder;
    bilder.push_back(shim::bild_anlegen(1920, 1080, SCK_FORMAT_BGRA));
    const std::weak_ptr<shim::ShmSpeicher> alt = speicher;
    const int id = speicher->kennung();
    const SckFrame* altes_bild = bilder.front().get();
    vorrat::zurueckgeben(std::move(speicher), std::move(bilder));
    EXPECT_EQ(vorrat::gehalten(), 2 * bgra(1920, 1080));

    const auto neu = vorrat::speicher_nehmen(f.bytes);
    ASSERT_TRUE(neu);
    EXPECT_EQ(neu->groesse(), f.bytes);
    const bool gleicher_monitor = f.bytes == bgra(1920, 1080);
    EXPECT_EQ(neu == alt.lock(), gleicher_monitor);
    EXPECT_EQ(segment_da(id), gleicher_monitor) << "a segment of another size is freed";
    const auto genommen = vorrat::bilder_nehmen(f.w, f.h);
    EXPECT_EQ(genommen.size() == 1 && genommen.front().get() == altes_bild, f.w == 1920 && f.h == 1080);
    EXPECT_EQ(vorrat::gehalten(), 0u) << "what is taken is no longer kept";
  }
  leeren();
  EXPECT_EQ(vorrat::gehalten(), 0u);
}

// sck_reserve and the captures' memory on the test's X server (1920x1080), a case after the other:
// each leaves the memory it used with another picture in it, which the next capture must not show.
TEST(AufnahmeVorrat, KeptMemoryShowsWhatFreshMemoryShows) {
  REQUIRE_XVFB();
  const std::string& display = testsupport::xvfb_display();
  const MonitorFlaeche schirm{0, 0, 1920, 1080};
  struct Fall {
    const char* name;
    std::function<std::size_t()> vorher;  // what is kept after it
    int vw, vh;                           // the size of the frames it keeps
    int w, h;                             // the capture's frames
  };
  const std::vector<Fall> faelle{
      {"nach einer Aufnahme gleicher Groesse", [] { return erstes_bild(1920, 1080).empty() ? 0 : vorrat::gehalten(); },
       1920, 1080, 1920, 1080},
      {"vorgehalten", [] { return std::size_t(sck_reserve(1920, 1080)); }, 1920, 1080, 1920, 1080},
      {"vorgehalten, verkleinert", [] { return std::size_t(sck_reserve(1280, 720)); }, 1280, 720, 1280, 720},
      {"Bilder anderer Groesse", [] { return erstes_bild(1280, 720).empty() ? 0 : vorrat::gehalten(); }, 1280, 720,
       1920, 1080},
      {"vorgehalten fuer eine andere Groesse", [] { return std::size_t(sck_reserve(640, 360)); }, 640, 360, 1920, 1080},
  };
  std::uint32_t n = 0;
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    std::size_t gehalten = 0;
    {
      // The kept memory holds a picture of other colours.
      Quadranten vorher(display, schirm, farben(++n));
      gehalten = f.vorher();
    }
    // Frames of the monitor's size are the server's grab target themselves: no segment beside them.
    const std::size_t segment = f.vw == 1920 && f.vh == 1080 ? 0 : bgra(1920, 1080);
    EXPECT_GE(gehalten, segment + bgra(f.vw, f.vh)) << "the segment and a frame kept";
    wie_frisch(display, schirm, ++n, f.w, f.h);
  }
  EXPECT_EQ(sck_reserve(1920, 1080), int64_t(2 * bgra(1920, 1080))) << "two frames, no segment";
  EXPECT_EQ(sck_reserve(1280, 720), int64_t(bgra(1920, 1080) + 2 * bgra(1280, 720))) << "the segment and two frames";
  leeren();
}

// A capture whose monitor changed size hands back a segment of the new size, which the next
// capture on that monitor takes.
TEST(AufnahmeVorrat, NachEinemMonitorwechselDieNeueGroesse) {
  ZweiMonitore x;
  if (x.display().empty()) GTEST_SKIP() << "no two-monitor X server: " << x.fehler();
  const std::string vorher = std::getenv("DISPLAY") != nullptr ? std::getenv("DISPLAY") : "";
  setenv("DISPLAY", x.display().c_str(), 1);
  {
    leeren();
    int32_t err = -1;
    Capture cap(sck_start(1280, 1024, 30, &err));
    ASSERT_TRUE(cap) << "code " << err;
    ASSERT_TRUE(x.xrandr({"--output", "DUMMY0", "--primary"}));
    EXPECT_TRUE(
        testsupport::warte_bis([&] { return sck_source_rect(cap.get(), nullptr, nullptr, nullptr, nullptr); }, 3s));
  }
  // The new monitor's segment and one or two frames of the size asked for.
  const auto gehalten = vorrat::gehalten();
  EXPECT_TRUE(gehalten == bgra(1920, 1080) + bgra(1280, 1024) || gehalten == bgra(1920, 1080) + 2 * bgra(1280, 1024))
      << gehalten;
  wie_frisch(x.display(), ZweiMonitore::kLinks, 8, 1920, 1080);
  leeren();
  if (vorher.empty())
    unsetenv("DISPLAY");
  else
    setenv("DISPLAY", vorher.c_str(), 1);
}

namespace {

// What each start of a capture at w x h in turn says of the connection made ahead ("ja" when it
// took it, "nein" when it connected anew); "kein Bild" for a capture without a first frame.
std::vector<std::string> starts(int anzahl, int w, int h) {
  std::vector<std::string> gesagt;
  for (int i = 0; i < anzahl; ++i) {
    testing::internal::CaptureStderr();
    const bool bild = erstes_bild(w, h).size() == bgra(w, h);
    const std::string text = testing::internal::GetCapturedStderr();
    const std::string marke = "[sck] x11: Aufnahme gestartet vorbereitet=";
    const auto stelle = text.find(marke);
    gesagt.push_back(!bild ? "kein Bild"
                     : stelle == std::string::npos
                         ? "?"
                         : text.substr(stelle + marke.size(), text.find('\n', stelle) - stelle - marke.size()));
  }
  return gesagt;
}

}  // namespace

// What sck_reserve prepares carries the next capture (its connection and its memory); the one
// after connects anew. What was freed, or made for another server than DISPLAY names now, is not
// taken, and the capture starts as without it.
TEST(AufnahmeVorrat, DieVorbereiteteVerbindungTraegtDieNaechsteAufnahme) {
  REQUIRE_XVFB();
  const std::string display = std::getenv("DISPLAY") != nullptr ? std::getenv("DISPLAY") : "";
  ASSERT_FALSE(display.empty());
  struct Fall {
    const char* name;
    std::function<void()> vorher;
    std::string anzeige;  // DISPLAY for the captures
    std::vector<std::string> erwartet;
  };
  const std::vector<Fall> faelle{
      {"vorgehalten", [] { sck_reserve(1920, 1080); }, display, {"ja", "nein"}},
      {"vorgehalten, dann freigegeben",
       [] {
         sck_reserve(1920, 1080);
         sck_reserve_free();
         EXPECT_EQ(vorrat::gehalten(), 0u);
       },
       display,
       {"nein"}},
      {"vorgehalten fuer einen anders genannten Server", [] { sck_reserve(1920, 1080); }, display + ".0", {"nein"}},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.name);
    leeren();
    f.vorher();
    setenv("DISPLAY", f.anzeige.c_str(), 1);
    EXPECT_EQ(starts(static_cast<int>(f.erwartet.size()), 1920, 1080), f.erwartet);
    setenv("DISPLAY", display.c_str(), 1);
  }
  sck_reserve_free();
  EXPECT_EQ(vorrat::gehalten(), 0u);
}

// The preparation reads nothing of the screen: while the screen shows colours, the segment it
// attached (for scaled frames) and the frames it made (in shared memory at the monitor's size)
// hold what fresh memory holds, zeros.
TEST(AufnahmeVorrat, VorbereitenGreiftNichts) {
  REQUIRE_XVFB();
  const MonitorFlaeche schirm{0, 0, 1920, 1080};
  auto nullen = [](const std::uint8_t* p, std::size_t n) {
    return std::all_of(p, p + n, [](auto b) { return b == 0; });
  };
  for (const auto& [w, h] : {std::pair{1280, 720}, {1920, 1080}}) {
    SCOPED_TRACE(testing::Message() << w << "x" << h);
    const bool gleich = w == 1920 && h == 1080;
    leeren();
    sck_reserve_free();
    Quadranten bunt(testsupport::xvfb_display(), schirm, farben(3));
    ASSERT_EQ(sck_reserve(w, h), int64_t((gleich ? 0 : bgra(1920, 1080)) + 2 * bgra(w, h)));
    auto vorbereitet = vorrat::vorbereitet_nehmen();
    ASSERT_TRUE(vorbereitet);
    EXPECT_EQ(vorbereitet->segment == nullptr, gleich);
    if (vorbereitet->segment) {
      ASSERT_EQ(vorbereitet->segment->groesse(), bgra(1920, 1080));
      EXPECT_TRUE(nullen(vorbereitet->segment->daten(), vorbereitet->segment->groesse()));
    }
    const auto bilder = vorrat::bilder_nehmen(w, h);
    ASSERT_EQ(bilder.size(), 2u);
    // Frames the server grabs into are attached to the connection made ahead, and the server has
    // every page of them mapped already (its first grab into fresh memory would fault on each).
    EXPECT_EQ(vorbereitet->bild_segmente.size(), gleich ? 2u : 0u);
    for (const auto& b : bilder) {
      EXPECT_EQ(b->geteilt(), gleich);
      EXPECT_TRUE(nullen(b->daten(), b->groesse()));
      if (gleich) {
        EXPECT_EQ(anderswo_abgebildet(b->geteilte_pixel()->kennung()), b->groesse()) << "mapped by the server";
      }
    }
    vorbereitet.reset();
    sck_reserve_free();
  }
}
