// What a viewer prepares before it rings: held for the process until a session takes it, made once
// however often it is asked for, and let go with everything it holds when no session takes it.
#include "media_probe/viewer/viewer_vorrat.hpp"
#include "quandel/viewer_vorrat.hpp"
#include "zaehlanzeige.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <utility>

using namespace quandel;
using namespace quandel::media_probe;
using namespace std::chrono_literals;
using testempfang::ZaehlAnzeige;

// Asked for twice, the process holds one preparation, of its display, done once; the next session
// takes it and the hold is empty after.
TEST(ViewerVorrat, ProzessHaeltEineBisEineSitzungSieNimmt) {
  auto anzeige = std::make_shared<ZaehlAnzeige>();
  media::prozess_anzeige_setzen(anzeige);
  viewer_vorrat_anlegen();
  viewer_vorrat_anlegen();
  EXPECT_TRUE(viewer_vorrat_fertig(10s));
  viewer_vorrat_anlegen();
  auto vorrat = viewer_vorrat_nehmen();
  ASSERT_TRUE(vorrat);
  EXPECT_FALSE(viewer_vorrat_nehmen());
  EXPECT_FALSE(viewer_vorrat_fertig(0ms));
  EXPECT_EQ(anzeige->vorbereiten_aufrufe.load(), 1);
  EXPECT_EQ(anzeige->decoder_gemacht.load(), 1);
  EXPECT_EQ(anzeige->vorbereitet.load(), 3);
  EXPECT_TRUE(vorrat->uebernehmen(anzeige.get()));
  media::prozess_anzeige_setzen(nullptr);
}

// Unused, the preparation lets its display and the decoder made in it go when it goes; taken for a
// session that decodes elsewhere (another display, or a display of its own), it lets the prepared
// display go and leaves the session's alone.
TEST(ViewerVorrat, UngenutztGibtSieFreiWasSieGemachtHat) {
  auto anzeige = std::make_shared<ZaehlAnzeige>();
  const std::weak_ptr<ZaehlAnzeige> gemacht = anzeige;
  {
    auto vorrat = ViewerVorrat::anlegen(std::exchange(anzeige, nullptr));
    ASSERT_TRUE(vorrat->fertig(10s));
    ASSERT_FALSE(gemacht.expired());
    EXPECT_EQ(gemacht.lock()->decoder_gemacht.load(), 1);
  }
  EXPECT_TRUE(gemacht.expired());

  for (const bool eigene_anzeige : {false, true}) {
    auto vorbereitet = std::make_shared<ZaehlAnzeige>();
    auto andere = std::make_shared<ZaehlAnzeige>();
    auto vorrat = ViewerVorrat::anlegen(vorbereitet);
    EXPECT_FALSE(vorrat->uebernehmen(eigene_anzeige ? nullptr : andere.get()));
    EXPECT_EQ(vorbereitet.use_count(), 1) << eigene_anzeige;
    EXPECT_EQ(vorbereitet->decoder_gemacht.load(), 1);
    EXPECT_EQ(andere->vorbereiten_aufrufe.load(), 0);
  }
}
