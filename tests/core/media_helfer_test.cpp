// The media module's small rules: sending size, fitted pointer, bit-rate step timing, control path
// spellings, report fields and the CPU clock.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <thread>

#include "media/bericht.hpp"
#include "media/cpu.hpp"
#include "media/zeitmessung.hpp"
#include "quandel/media/helfer.hpp"

namespace m = quandel::media;

// The picture is scaled to fit both limits with its shape kept and is never enlarged. Each side is
// then made even and is at least 2, and a source with a zero side takes the limits themselves.
TEST(MediaHelfer, Sendegroesse) {
  struct Case {
    std::uint32_t qb, qh, gb, gh;
    m::Groesse erwartet;
  };
  // Rounding goes to the nearest whole number first and down to even after that. 1081 x 1921 is
  // bound by the height: 1081 * 1080 / 1921 = 607.7, so 608. 3024 x 1964 gives 1662.9, so 1663 and
  // then 1662. The last row uses the largest 32-bit sides, where products and rounding must not
  // overflow.
  const Case cases[] = {
      {2560, 1440, 1920, 1080, {1920, 1080}},
      {3024, 1964, 1920, 1080, {1662, 1080}},
      {0, 0, 1920, 1080, {1920, 1080}},
      {0, 500, 1921, 1081, {1920, 1080}},
      {1000, 1000, 3, 3, {2, 2}},
      {1000, 1000, 1, 0, {2, 2}},
      {1280, 720, 1920, 1080, {1280, 720}},   // smaller than the limits: kept
      {1081, 1921, 1920, 1080, {608, 1080}},  // portrait: height limits
      {4096, 1024, 1920, 1080, {1920, 480}},  // wide: width limits
      {4294967295u, 4294967295u, 4294967295u, 4294967295u, {4294967294u, 4294967294u}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.qb << "x" << c.qh << " in " << c.gb << "x" << c.gh);
    const m::Groesse g = m::sendegroesse(c.qb, c.qh, c.gb, c.gh);
    EXPECT_EQ(g.breite, c.erwartet.breite);
    EXPECT_EQ(g.hoehe, c.erwartet.hoehe);
    EXPECT_EQ(g.breite % 2, 0u);
    EXPECT_EQ(g.hoehe % 2, 0u);
  }
}

// Both functions map a point of the area to 0..1 within the fitted picture. They differ outside
// it: fit_norm gives nothing, fit_norm_geklemmt moves the point to the nearest edge.
TEST(MediaHelfer, FitNorm) {
  // A 16:9 picture in a 1000 x 1000 area: 1000 x 562.5, centred with 218.75 above.
  EXPECT_EQ(m::fit_norm(1000, 1000, 1920, 1080, 500, 500), (m::NormPunkt{0.5, 0.5}));
  EXPECT_EQ(m::fit_norm(1000, 1000, 1920, 1080, 0, 218.75), (m::NormPunkt{0, 0}));  // edges are inside
  EXPECT_EQ(m::fit_norm(1000, 1000, 1920, 1080, 1000, 781.25), (m::NormPunkt{1, 1}));
  EXPECT_EQ(m::fit_norm(1000, 1000, 1920, 1080, 500, 100), std::nullopt);  // in the bar
  // A 4:3 picture in a wide area: bars left and right.
  EXPECT_EQ(m::fit_norm(2000, 900, 400, 300, 1000, 450), (m::NormPunkt{0.5, 0.5}));
  // The picture is 1200 x 900 here, which leaves bars of 400 on each side, so x = 100 lies in the
  // left bar. In the row above, x = 1000 gives (1000 - 400) / 1200 = 0.5.
  EXPECT_EQ(m::fit_norm(2000, 900, 400, 300, 100, 450), std::nullopt);
  // Sides of zero or less have no usable scale. fit_norm answers with nothing, while the clamped
  // form has no empty result and falls back to the origin.
  for (double bad : {0.0, -1.0}) {
    EXPECT_EQ(m::fit_norm(bad, 10, 10, 10, 1, 1), std::nullopt);
    EXPECT_EQ(m::fit_norm(10, 10, 10, bad, 1, 1), std::nullopt);
    EXPECT_EQ(m::fit_norm_geklemmt(10, 10, bad, 10, 1, 1), (m::NormPunkt{0, 0}));
  }
  // Only the coordinate that lies outside is changed: y = 100 is above the picture and becomes 0,
  // x stays at 0.5.
  EXPECT_EQ(m::fit_norm_geklemmt(1000, 1000, 1920, 1080, 500, 100), (m::NormPunkt{0.5, 0}));
  EXPECT_EQ(m::fit_norm_geklemmt(1000, 1000, 1920, 1080, 1200, 900), (m::NormPunkt{1, 1}));
}

// gop_frames raises anything below 1 to 1. The table then covers when a bit-rate step may be
// applied: at once if the timing rule is disabled or the interval is 0, otherwise only at certain
// frames.
TEST(MediaHelfer, GopAndStepTiming) {
  EXPECT_EQ(m::gop_frames(0), 1);
  EXPECT_EQ(m::gop_frames(-5), 1);
  EXPECT_EQ(m::gop_frames(60), 60);
  struct Case {
    std::uint64_t frame;
    std::optional<std::uint64_t> offset;
    std::uint64_t every;
    bool enabled, erwartet;
  };
  // Without an offset the frame must be a multiple of the interval: 10 passes for 5, 7 does not.
  // With offset 30 and interval 30, frame 60 is a full interval past and passes; 45 is only 15
  // past and must wait. Frame 3 lies before the offset, where a plain unsigned subtraction would
  // wrap to a huge distance and wrongly pass.
  const Case cases[] = {
      {30, 30, 30, true, false},         {60, 30, 30, true, true},
      {7, std::nullopt, 1, true, true},  {7, std::nullopt, 5, true, false},
      {10, std::nullopt, 5, true, true}, {0, std::nullopt, 5, true, true},
      {7, std::nullopt, 5, false, true}, {3, 30, 30, true, false},
      {45, 30, 30, true, false},         {5, 30, 0, true, true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(m::stellung_jetzt_anwenden(c.frame, c.offset, c.every, c.enabled), c.erwartet)
        << c.frame << " " << c.offset.value_or(999) << " " << c.every;
}

TEST(MediaHelfer, StellwegNamen) {
  EXPECT_EQ(m::stellweg_name(m::BitrateStellweg::mean), "mean");
  EXPECT_EQ(m::stellweg_name(m::BitrateStellweg::mean_max), "mean+max");
  EXPECT_EQ(m::stellweg_name(m::BitrateStellweg::outputtype), "outputtype");
}

TEST(MediaHelfer, ReportFields) {
  EXPECT_EQ(m::konvert_feld(12, false), "12");
  EXPECT_EQ(m::konvert_feld(12, true), "-");
  EXPECT_EQ(m::beleg_zusatz_mit(3, 4, 12.345, false), "aufnahme_kopie_ms=3 sample_ms=4 cpu_prozent=12.3");
  // Missing values keep their key and show a dash, so the fields stay in place; the clock field is
  // added at the end only when the flag is set.
  EXPECT_EQ(m::beleg_zusatz_mit(std::nullopt, std::nullopt, std::nullopt, true),
            "aufnahme_kopie_ms=- sample_ms=- cpu_prozent=- aufnahme_uhr=blt");
  // 0.05 as a double is slightly above one twentieth, so one decimal place gives 0.1.
  EXPECT_EQ(m::beleg_zusatz(0, 1, 0.05), "aufnahme_kopie_ms=0 sample_ms=1 cpu_prozent=0.1");

  m::GpuWegProbe probe;
  EXPECT_EQ(probe.belegzeile(),
            "videodevice=nein videocontext1=nein vp_enum=nein vp_in_bgra=nein vp_out_nv12=nein outview=nein "
            "mft_d3d11_aware=- mft_bindflags=- grund=-");
  // The values are assigned by position, so a member added or moved in GpuWegProbe changes what
  // this line means. The flags are written in lower-case hex.
  probe = {"kein Gerät", 0x2A0, true, true, false, true, false, true, true};
  EXPECT_EQ(probe.belegzeile(),
            "videodevice=ja videocontext1=ja vp_enum=nein vp_in_bgra=ja vp_out_nv12=nein outview=ja "
            "mft_d3d11_aware=ja mft_bindflags=0x2a0 grund=kein Gerät");
  // A known false prints "nein", which must stay distinct from the dash of a probe that never set
  // it.
  probe.mft_d3d11_aware = false;
  EXPECT_NE(probe.belegzeile().find("mft_d3d11_aware=nein "), std::string::npos);
}

TEST(MediaHelfer, TimingCountersAreTakenOnce) {
  namespace z = m::zeitmessung;
  // The counter is shared by the whole process, so this first call throws away whatever earlier
  // code has added.
  z::nehmen(z::FEED_NS);
  // Backdating the start by 5 ms gives a known minimum without sleeping.
  const auto start = std::chrono::steady_clock::now() - std::chrono::milliseconds(5);
  const auto dauer = z::addiere(z::FEED_NS, start);
  EXPECT_GE(dauer, std::chrono::milliseconds(5));
  EXPECT_GE(z::nehmen(z::FEED_NS), 5'000'000u);
  // Taking a counter also resets it, so a second reader gets 0 and not the same time again.
  EXPECT_EQ(z::nehmen(z::FEED_NS), 0u);
}

// The load is CPU time over wall time, divided by the cores: 0.5 s of CPU in 1 s on 2 cores is 25
// %. A failed reading also loses the base for the next tick, which is why the second row needs two
// more readings before it reports 100 ms in 1000 ms as 10 %.
TEST(MediaHelfer, CpuUhrWithInjectedReadings) {
  using Zeit = std::chrono::steady_clock::time_point;
  struct Lesung {
    std::optional<std::uint64_t> cpu_ns;
    std::int64_t wand_ms;
  };
  struct Case {
    const char* name;
    std::vector<Lesung> lesungen;  // the first is neu's
    std::size_t kerne;
    std::vector<std::optional<double>> erwartet;
  };
  const Case cases[] = {
      {"first tick already gives a value", {{0, 0}, {500'000'000, 1000}}, 2, {25.0}},
      {"a failed reading gives none, and so does the tick after it",
       {{0, 0}, {std::nullopt, 1000}, {100'000'000, 2000}, {200'000'000, 3000}},
       1,
       {std::nullopt, std::nullopt, 10.0}},
      {"no wall time passed", {{0, 0}, {10, 0}}, 4, {std::nullopt}},
      {"a CPU time going back counts as 0", {{500, 0}, {100, 1000}}, 1, {0.0}},
      {"zero cores count as one", {{0, 0}, {1'000'000'000, 1000}}, 0, {100.0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both sources read this index by reference. It is 0 while neu takes its base and is set
    // before each tick, so each table needs one more reading than expected values, however often a
    // source is called.
    std::size_t i = 0;
    m::cpu::Quellen q;
    q.cpu_ns = [&] { return c.lesungen[i].cpu_ns; };
    q.jetzt = [&] { return Zeit{} + std::chrono::milliseconds(c.lesungen[i].wand_ms); };
    q.kerne = c.kerne;
    auto uhr = m::cpu::CpuUhr::neu(q);
    for (std::size_t k = 0; k < c.erwartet.size(); ++k) {
      i = k + 1;
      const auto p = uhr.takt();
      ASSERT_EQ(p.has_value(), c.erwartet[k].has_value()) << k;
      if (p) {
        EXPECT_DOUBLE_EQ(*p, *c.erwartet[k]);
      }
    }
  }
}

TEST(MediaHelfer, CpuUhrOnThisProcess) {
  EXPECT_GE(m::cpu::kerne(), 1u);
  ASSERT_TRUE(m::cpu::prozess_cpu_ns());
  auto uhr = m::cpu::CpuUhr::neu();
  const auto ende = std::chrono::steady_clock::now() + std::chrono::milliseconds(30);
  // Volatile keeps the compiler from dropping the loop, whose work makes the CPU time grow
  // measurably.
  volatile std::uint64_t x = 0;
  while (std::chrono::steady_clock::now() < ende) x = x + 1;
  const auto p = uhr.takt();
  ASSERT_TRUE(p);
  EXPECT_GT(*p, 0.0);
  // The share is of all cores together, so it stays at 100 at most; the small margin allows for
  // floating-point rounding.
  EXPECT_LE(*p, 100.0 + 1e-9);
}
