// Input views on a private X server: pointer, wheel and key events posted with XTEST (through the
// input shim) over a view placed on a test window, and what the view reports.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <tuple>

#include "anzeige/abbildung.hpp"
#include "disp.h"
#include "disp_hilfen.hpp"
#include "inp.h"
#include "warten.hpp"
#include "xvfb.hpp"

namespace {

using namespace disp_hilfen;

constexpr std::uint64_t kShift = 0x20000, kControl = 0x40000, kOption = 0x80000, kCommand = 0x100000;
constexpr int kLinks = 100, kOben = 50;  // where the test windows lie on the screen

struct Ereignis {
  std::int32_t art;
  double nx, ny;
  std::int32_t i1, i2;
  std::optional<std::string> text;
};

struct Protokoll {
  std::vector<Ereignis> ereignisse;
  static void rueckruf(void* ctx, std::int32_t art, double nx, double ny, std::int32_t i1, std::int32_t i2,
                       const char* text) {
    static_cast<Protokoll*>(ctx)->ereignisse.push_back(
        {art, nx, ny, i1, i2, text ? std::optional<std::string>(text) : std::nullopt});
  }
};

// A view over a test window; moves the pointer to the marker point and waits for its report, so
// that what is posted afterwards meets a view that is in place.
class Ansicht {
 public:
  Ansicht(std::uint16_t w, std::uint16_t h, bool eigener_rueckruf = true)
      : fenster_(kLinks, kOben, w, h),
        view_(disp_make_input_view(eigener_rueckruf ? &Protokoll::rueckruf : nullptr, &protokoll)) {}
  ~Ansicht() { disp_free_input_view(view_); }

  bool einsetzen() { return view_ != nullptr && disp_input_view_place(view_, fenster_.id()) == 0; }
  ZelInputView* view() const { return view_; }

  // Moves to (x, y) of the window, then to a marker point, and returns what came before the
  // marker's report.
  std::vector<Ereignis> nach(auto posten, int marke_x, int marke_y) {
    const std::size_t vorher = protokoll.ereignisse.size();
    posten();
    inp_post_mouse(0, 0, 0, kLinks + marke_x, kOben + marke_y);
    const bool da = pumpen_bis([&] {
      for (std::size_t i = vorher; i < protokoll.ereignisse.size(); ++i)
        if (ist_marke(protokoll.ereignisse[i], marke_x, marke_y)) return true;
      return false;
    });
    EXPECT_TRUE(da) << "no report of the marker move";
    std::vector<Ereignis> out;
    for (std::size_t i = vorher; i < protokoll.ereignisse.size(); ++i) {
      if (ist_marke(protokoll.ereignisse[i], marke_x, marke_y)) break;
      out.push_back(protokoll.ereignisse[i]);
    }
    return out;
  }

  Protokoll protokoll;

 private:
  bool ist_marke(const Ereignis& e, int x, int y) const {
    const auto p = shim::disp::abbilden(x, y, fenster_.breite(), fenster_.hoehe(), seitenverhaeltnis(), false);
    return e.art == QUANDEL_EINGABE_BEWEGUNG && p && std::abs(e.nx - p->nx) < 1e-9 && std::abs(e.ny - p->ny) < 1e-9;
  }
  double seitenverhaeltnis() const;

  Fenster fenster_;
  ZelInputView* view_;
};

double g_video = 0;  // the aspect the test set last
double Ansicht::seitenverhaeltnis() const { return g_video; }

void video(int w, int h) {
  disp_set_video_size(w, h);
  g_video = double(w) / h;
}

void ziehen(int x, int y) { inp_post_mouse(0, 0, 0, kLinks + x, kOben + y); }

class DispEingabe : public ::testing::Test {
 protected:
  void SetUp() override {
    REQUIRE_XVFB();
    disp_set_input_callback(nullptr);
  }
};

struct Punktfall {
  std::uint16_t w, h;
  int video_w, video_h;
  int x, y;
  bool innen;
  double nx, ny;
};

void PrintTo(const Punktfall& f, std::ostream* os) {
  *os << f.w << "x" << f.h << " video " << f.video_w << "x" << f.video_h << " at " << f.x << "," << f.y;
}

class DispEingabePunkte : public DispEingabe, public ::testing::WithParamInterface<Punktfall> {};

TEST_P(DispEingabePunkte, MovesMapIntoTheFittedPicture) {
  const Punktfall f = GetParam();
  video(f.video_w, f.video_h);
  Ansicht a(f.w, f.h);
  ASSERT_TRUE(a.einsetzen());
  const int mx = f.w / 2 + 1, my = f.h / 2;
  a.nach([] {}, mx, my);  // the view is in place
  const auto r = a.nach([&] { ziehen(f.x, f.y); }, mx, my);
  if (!f.innen) {
    EXPECT_TRUE(r.empty());
    return;
  }
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].art, QUANDEL_EINGABE_BEWEGUNG);
  EXPECT_NEAR(r[0].nx, f.nx, 1e-4);
  EXPECT_NEAR(r[0].ny, f.ny, 1e-4);
  EXPECT_EQ(r[0].i1, 0);
  EXPECT_EQ(r[0].i2, 0);
  EXPECT_FALSE(r[0].text);
}

INSTANTIATE_TEST_SUITE_P(Seitenverhaeltnisse, DispEingabePunkte,
                         ::testing::Values(
                             // 16:9 in a square view: the picture spans rows 87.5 to 312.5.
                             Punktfall{400, 400, 1600, 900, 200, 200, true, 0.5, 0.5},
                             Punktfall{400, 400, 1600, 900, 200, 320, false, 0, 0},
                             Punktfall{400, 400, 1600, 900, 0, 100, true, 0.0, 12.5 / 225},
                             Punktfall{400, 400, 1600, 900, 399, 312, true, 399.0 / 400, 224.5 / 225},
                             Punktfall{400, 400, 1600, 900, 300, 87, false, 0, 0},
                             // 16:9 in a wide view: the picture spans columns 111.1 to 288.9.
                             Punktfall{400, 100, 1920, 1080, 111, 50, false, 0, 0},
                             Punktfall{400, 100, 1920, 1080, 112, 50, true, (112 - 1000.0 / 9) / (1600.0 / 9), 0.5},
                             Punktfall{400, 100, 1920, 1080, 200, 0, true, (200 - 1000.0 / 9) / (1600.0 / 9), 0.0},
                             Punktfall{400, 100, 1920, 1080, 289, 99, false, 0, 0},
                             // 4:3 in a square view, and a picture as wide as the view.
                             Punktfall{300, 300, 800, 600, 150, 37, false, 0, 0},
                             Punktfall{300, 300, 800, 600, 0, 262, true, 0.0, 224.5 / 225},
                             Punktfall{320, 180, 1280, 720, 319, 179, true, 319.0 / 320, 179.0 / 180}));

// Kind and point of each event. Posting moves the pointer to each point first, so moves to where
// the pointer already was may come as well: they are left out.
using Ereignisfolge = std::vector<std::tuple<std::int32_t, double, double>>;
Ereignisfolge folge(const std::vector<Ereignis>& r) {
  Ereignisfolge out;
  for (const auto& e : r)
    if (e.art != QUANDEL_EINGABE_BEWEGUNG || out.empty() || std::get<1>(out.back()) != e.nx ||
        std::get<2>(out.back()) != e.ny)
      out.emplace_back(e.art, e.nx, e.ny);
  return out;
}

TEST_F(DispEingabe, HeldButtonsFollowTheDragAndEndClamped) {
  video(1600, 900);
  Ansicht a(400, 400);
  ASSERT_TRUE(a.einsetzen());
  a.nach([] {}, 201, 200);
  std::uint64_t geklemmt_vorher = 0, egal = 0;
  disp_maus_up_zaehler(&geklemmt_vorher, &egal);

  // A press outside the picture is not reported, does not hold the button, and its release is
  // not reported either.
  auto r = a.nach(
      [] {
        inp_post_mouse(1, 0, 1, kLinks + 200, kOben + 20);
        inp_post_mouse(2, 0, 1, kLinks + 200, kOben + 20);
      },
      202, 200);
  EXPECT_TRUE(r.empty());

  // Pressed inside, dragged below the picture and out of the view: clamped moves, clamped release.
  const auto ereignisse_vorher = disp_input_events();
  r = a.nach(
      [] {
        inp_post_mouse(1, 0, 1, kLinks + 200, kOben + 200);
        ziehen(200, 380);
        ziehen(-40, 500);
        inp_post_mouse(2, 0, 1, kLinks - 40, kOben + 500);
      },
      203, 200);
  const Ereignisfolge soll{{QUANDEL_EINGABE_BEWEGUNG, 0.5, 0.5},
                           {QUANDEL_EINGABE_LINKS_AB, 0.5, 0.5},
                           {QUANDEL_EINGABE_BEWEGUNG, 0.5, 1.0},
                           {QUANDEL_EINGABE_BEWEGUNG, 0.0, 1.0},
                           {QUANDEL_EINGABE_LINKS_AUF, 0.0, 1.0}};
  EXPECT_EQ(folge(r), soll);
  std::uint64_t geklemmt = 0, nachgeholt = 9;
  disp_maus_up_zaehler(&geklemmt, &nachgeholt);
  EXPECT_EQ(geklemmt, geklemmt_vorher + 1);
  EXPECT_EQ(nachgeholt, 0u);
  EXPECT_EQ(disp_input_events(), ereignisse_vorher + r.size() + 1);  // and the marker's move

  // Once released, moves outside are not reported any more; the right button inside is.
  r = a.nach(
      [] {
        ziehen(200, 390);
        inp_post_mouse(1, 1, 1, kLinks + 100, kOben + 200);
        inp_post_mouse(2, 1, 1, kLinks + 100, kOben + 200);
      },
      204, 200);
  const Ereignisfolge rechts{{QUANDEL_EINGABE_BEWEGUNG, 0.25, 0.5},
                             {QUANDEL_EINGABE_RECHTS_AB, 0.25, 0.5},
                             {QUANDEL_EINGABE_RECHTS_AUF, 0.25, 0.5}};
  EXPECT_EQ(folge(r), rechts);
}

TEST_F(DispEingabe, WheelClicksBecomeLines) {
  video(1600, 900);
  Ansicht a(400, 400);
  ASSERT_TRUE(a.einsetzen());
  a.nach([] {}, 201, 200);
  auto r = a.nach(
      [] {
        inp_post_scroll(2, 0, kLinks + 100, kOben + 150);
        inp_post_scroll(0, -1, kLinks + 100, kOben + 150);
        inp_post_scroll(-1, 1, kLinks + 100, kOben + 150);
        inp_post_scroll(1, 0, kLinks + 100, kOben + 20);  // outside the picture
      },
      202, 200);
  std::vector<std::pair<std::int32_t, std::int32_t>> zeilen;
  for (const auto& e : r)
    if (e.art == QUANDEL_EINGABE_RAD) {
      EXPECT_DOUBLE_EQ(e.nx, 0.25);
      EXPECT_NEAR(e.ny, 62.5 / 225, 1e-9);
      EXPECT_FALSE(e.text);
      zeilen.emplace_back(e.i1, e.i2);
    }
  const std::vector<std::pair<std::int32_t, std::int32_t>> soll{{1, 0}, {1, 0}, {0, -1}, {-1, 0}, {0, 1}};
  EXPECT_EQ(zeilen, soll);
}

struct Tastenfall {
  int taste;
  std::u16string text;  // typed by characters when not empty
  std::uint64_t flags;
  std::int32_t code, maske;
  std::string zeichen;
};

void PrintTo(const Tastenfall& f, std::ostream* os) {
  *os << "key " << f.taste << " chars " << f.text.size() << " flags " << std::hex << f.flags;
}

class DispEingabeTasten : public DispEingabe, public ::testing::WithParamInterface<Tastenfall> {};

TEST_P(DispEingabeTasten, KeysBecomeCodesCharactersAndModifiers) {
  const Tastenfall f = GetParam();
  Ansicht a(200, 200);
  ASSERT_TRUE(a.einsetzen());
  a.nach([] {}, 101, 100);
  const auto* text = f.text.empty() ? nullptr : reinterpret_cast<const std::uint16_t*>(f.text.data());
  const int len = static_cast<int>(f.text.size());
  auto r = a.nach(
      [&] {
        inp_post_key(text, len, f.taste, 1, f.flags);
        inp_post_key(text, len, f.taste, 0, f.flags);
      },
      102, 100);
  ASSERT_EQ(r.size(), 2u);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(r[i].art, i == 0 ? QUANDEL_EINGABE_TASTE_AB : QUANDEL_EINGABE_TASTE_AUF);
    EXPECT_EQ(r[i].nx, 0);
    EXPECT_EQ(r[i].ny, 0);
    EXPECT_EQ(r[i].i1, f.code);
    EXPECT_EQ(r[i].i2, f.maske);
    EXPECT_EQ(r[i].text, f.zeichen);
  }
}

INSTANTIATE_TEST_SUITE_P(Tasten, DispEingabeTasten,
                         ::testing::Values(Tastenfall{36, u"", 0, 36, 0, "\r"},         // Return
                                           Tastenfall{76, u"", 0, 76, 0, "\r"},         // keypad Enter
                                           Tastenfall{51, u"", 0, 51, 0, "\b"},         // Delete backwards
                                           Tastenfall{53, u"", 0, 53, 0, "\x1b"},       // Escape
                                           Tastenfall{48, u"", kControl, 48, 2, "\t"},  // Control+Tab
                                           Tastenfall{123, u"", 0, 123, 0, ""},         // arrows have no text
                                           Tastenfall{126, u"", kOption, 126, 4, ""},
                                           Tastenfall{8, u"", kCommand, -1, 2, "c"},  // Command+C: Control here
                                           Tastenfall{8, u"", kCommand | kShift, -1, 3, "C"},
                                           Tastenfall{0, u"", kControl, -1, 2, "a"},      // Control+A: its own letter
                                           Tastenfall{0, u"é", 0, -1, 0, "é"},            // by its character
                                           Tastenfall{115, u"", 0, -1, 0, "\uF729"},      // Home, F5, forward Delete:
                                           Tastenfall{96, u"", kShift, -1, 1, "\uF708"},  // the desktop's private-use
                                           Tastenfall{117, u"", 0, -1, 0, "\uF728"},      // characters
                                           Tastenfall{0, u"\U0001F600", 0, -1, 0, "\U0001F600"}));  // beyond 16 bits

std::string getippt(int letzte = 0, int platz = 64) {
  std::string buf(std::size_t(platz), 'x');
  const int n = disp_typed_text(buf.data(), platz, letzte);
  if (n < 0) return "<" + std::to_string(n) + ">";
  EXPECT_EQ(buf[std::size_t(n)], '\0');
  return buf.substr(0, std::size_t(n));
}

TEST_F(DispEingabe, TypedTextFollowsTheKeys) {
  Ansicht a(200, 200);
  ASSERT_TRUE(a.einsetzen());
  a.nach([] {}, 101, 100);
  disp_typed_reset();
  auto tippen = [](int taste, std::u16string text = u"", std::uint64_t flags = 0) {
    const auto* t = text.empty() ? nullptr : reinterpret_cast<const std::uint16_t*>(text.data());
    inp_post_key(t, int(text.size()), taste, 1, flags);
    inp_post_key(t, int(text.size()), taste, 0, flags);
  };
  a.nach(
      [&] {
        tippen(0);                 // a
        tippen(11);                // b
        tippen(51);                // Delete takes the b
        tippen(36);                // Return
        tippen(8, u"", kCommand);  // Command+C still types its character
        tippen(123);               // arrows change nothing
        tippen(0, u"\U0001F600");
      },
      102, 100);
  EXPECT_EQ(getippt(), "a\nc\U0001F600");
  EXPECT_EQ(getippt(3), "c\U0001F600");
  EXPECT_EQ(getippt(1), "");                // half of a character is left out
  EXPECT_EQ(getippt(0, 4), "");             // does not fit: empty
  EXPECT_EQ(getippt(3, 6), "c\U0001F600");  // fits exactly
  a.nach([&] { tippen(51); }, 103, 100);    // Delete takes the whole character
  EXPECT_EQ(getippt(), "a\nc");
  char buf[4];
  EXPECT_EQ(disp_typed_text(nullptr, 4, 0), -1);
  EXPECT_EQ(disp_typed_text(buf, 0, 0), -1);
  disp_typed_reset();
  EXPECT_EQ(getippt(), "");
}

// The application's own input surface reports its events to the display, which counts them and
// types their key downs as it does for its input views.
TEST_F(DispEingabe, EventsOfTheApplicationsSurfaceCount) {
  disp_typed_reset();
  const auto vorher = disp_input_events();
  disp_input_reported(QUANDEL_EINGABE_BEWEGUNG, 0, nullptr);
  disp_input_reported(QUANDEL_EINGABE_TASTE_AB, -1, "p");
  disp_input_reported(QUANDEL_EINGABE_TASTE_AUF, -1, "p");
  disp_input_reported(QUANDEL_EINGABE_TASTE_AB, -1, "w");
  disp_input_reported(QUANDEL_EINGABE_TASTE_AB, QUANDEL_TASTE_RUECKTASTE, "");
  disp_input_reported(QUANDEL_EINGABE_TASTE_AB, QUANDEL_TASTE_ZEILENENDE, nullptr);
  EXPECT_EQ(disp_input_events(), vorher + 6);
  EXPECT_EQ(getippt(), "p\n");
  disp_typed_reset();
}

// Needs a new state: before any picture size the view's own proportions count; views without a
// callback of their own use the global one; without any sink keys still type; a freed view is
// silent; off the main thread no view is made.
bool ohne_bildgroesse_pruefen() {
  bool ok = disp_input_events() == 0 && disp_typed_text(nullptr, 0, 0) == -1;
  static Protokoll global;
  Ansicht a(400, 100, false);
  ok = ok && a.einsetzen();
  disp_typed_reset();
  // No sink yet: Return types its line feed, nothing is reported or counted.
  inp_post_key(nullptr, 0, 36, 1, 0);
  inp_post_key(nullptr, 0, 36, 0, 0);
  ok = ok && pumpen_bis([] { return getippt() == "\n"; }) && disp_input_events() == 0;
  disp_set_input_callback([](std::int32_t art, double nx, double ny, std::int32_t i1, std::int32_t i2,
                             const char* text) { Protokoll::rueckruf(&global, art, nx, ny, i1, i2, text); });
  ziehen(100, 25);  // the whole view is the picture
  ok = ok && pumpen_bis([] { return !global.ereignisse.empty(); });
  ok = ok && global.ereignisse.size() == 1 && global.ereignisse[0].nx == 0.25 && global.ereignisse[0].ny == 0.25;
  ok = ok && disp_input_events() == 1 && a.protokoll.ereignisse.empty();
  ZelInputView* vom_faden = reinterpret_cast<ZelInputView*>(1);
  std::int32_t einsetzen_vom_faden = 0;
  std::thread([&] {
    vom_faden = disp_make_input_view(&Protokoll::rueckruf, nullptr);
    einsetzen_vom_faden = disp_input_view_place(a.view(), 1);
  }).join();
  return ok && vom_faden == nullptr && einsetzen_vom_faden == -2 && disp_input_view_place(nullptr, 1) == -1;
}

TEST(DispEingabeFrisch, BeforeAnyPictureSize) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  REQUIRE_XVFB();
  EXPECT_EXIT(std::exit(ohne_bildgroesse_pruefen() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

TEST_F(DispEingabe, AFreedViewIsSilent) {
  video(1600, 900);
  Protokoll global;
  static Protokoll* ziel = nullptr;
  ziel = &global;
  disp_set_input_callback([](std::int32_t art, double nx, double ny, std::int32_t i1, std::int32_t i2,
                             const char* text) { Protokoll::rueckruf(ziel, art, nx, ny, i1, i2, text); });
  Ansicht bleibt(400, 400, false);
  ASSERT_TRUE(bleibt.einsetzen());
  {
    Ansicht weg(200, 200);  // lies on top of the other one
    ASSERT_TRUE(weg.einsetzen());
    weg.nach([] {}, 101, 100);
  }
  // The same point now reaches the view below, through the global callback, and only it.
  global.ereignisse.clear();
  ziehen(150, 150);
  ASSERT_TRUE(pumpen_bis([&] { return !global.ereignisse.empty(); }));
  EXPECT_DOUBLE_EQ(global.ereignisse[0].nx, 150.0 / 400);
  disp_set_input_callback(nullptr);
}

// The views share one connection of the process. Once its server went away, views are made and
// placed on the server DISPLAY names then (before, none could be placed for the rest of the
// process), they report what happens there, and a view of the old server is freed without harm.
TEST_F(DispEingabe, AfterItsServerWentAwayViewsWorkOnTheNext) {
  video(1600, 900);
  auto alt = std::make_unique<Ansicht>(400, 400);
  ASSERT_TRUE(alt->einsetzen());
  testsupport::xvfb_neu_starten();
  ASSERT_FALSE(testsupport::xvfb_display().empty()) << testsupport::xvfb_error();
  // The loss of the old connection shows once its reader met the end of it.
  std::optional<Ansicht> neu;
  ASSERT_TRUE(testsupport::warte_bis(
      [&] {
        neu.emplace(400, 400);
        return neu->einsetzen();
      },
      std::chrono::seconds(2), std::chrono::milliseconds(10)));
  // The pointer is posted on the new server too: the first post may still meet the lost one.
  testsupport::warte_bis([] { return inp_post_mouse(0, 0, 0, kLinks + 10, kOben + 10) == 0; }, std::chrono::seconds(2),
                         std::chrono::milliseconds(10));
  const auto r = neu->nach([] { ziehen(200, 100); }, 201, 200);
  ASSERT_FALSE(r.empty());
  EXPECT_EQ(r.back().art, QUANDEL_EINGABE_BEWEGUNG);
  alt.reset();
}

}  // namespace
