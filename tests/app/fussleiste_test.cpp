/*
 * Checks the footer in three layers: the pure functions that turn reports into texts, the geometry
 * of the small history chart, and the widget that joins both on a live model. The text and chart
 * tests pass in plain numbers and need no session. The widget tests drive a mock session with the
 * hand-driven clock and set the time of day separately through jetzt, calling aktualisieren()
 * after changing it. Viewer and host share the one widget, which switches with the model's role.
 */
#include "sitzung/fussleiste.hpp"
#include "sitzung/verlaufsbild.hpp"

#include "viewer_umgebung.hpp"

#include <QLabel>

using namespace telvarin::ansichten;
using namespace telvarin::kern;
using namespace viewertest;
using namespace std::chrono_literals;
namespace F = telvarin::ansichten::Fussleistentext;

namespace {

// Stands wherever a figure is not known, and goes with a dimmed value.
const QString strich = QStringLiteral("—");

// Builds an expected entry. Without a symbol the optional stays empty, which is not equal to one
// holding an empty string.
F::Wert wert(const QString& zahl, const char* wort, bool gedimmt, const char* symbol = nullptr) {
  return {zahl, QString::fromUtf8(wort), gedimmt, symbol ? std::optional(QString::fromLatin1(symbol)) : std::nullopt};
}

TEST(Fussleistentext, ViewerVorWaehrendUndNachDerSitzung) {
  // A figure not shown says why: still measuring, or no measuring strip in the picture.
  EXPECT_EQ(F::viewer(std::nullopt, std::nullopt, {}),
            (F::Inhalt{strich,
                       false,
                       {wert(strich, "fps · misst noch", true), wert(strich, "ms · Messbalken aus", true),
                        wert(strich, "Bilder", true)}}));
  // No frame rate yet, 41.25 ms, 12.04 s since the first picture, 361 pictures. 41.25 lies exactly
  // between two tenths and must show as 41,3; rounding halves to even would give 41,2.
  EmpfaengerZwischenstand z{std::nullopt, 41.25, 12.04, 361};
  // The clock counts from the admission (here 14.9 s ago), not from the first picture (12.04 s).
  EXPECT_EQ(F::viewer(z, 14.9, {}),
            (F::Inhalt{QStringLiteral("0:14"),
                       false,
                       {wert(strich, "fps · misst noch", true), wert(QStringLiteral("41,3"), "ms", false),
                        wert(QStringLiteral("361"), "Bilder", false)}}));
  z.fps = 29.97;
  z.dauerS = 59.5;
  // Once an end reason is given, the end words replace the clock, and the length comes from the
  // report: 59.5 is rounded to 60, while the 62.0 s passed in does not appear.
  EXPECT_EQ(F::viewer(z, 62.0, QStringLiteral("abbau")),
            (F::Inhalt{QStringLiteral("beendet · abgebaut"),
                       true,
                       {wert(QStringLiteral("30,0"), "fps im Mittel", false),
                        wert(QStringLiteral("361"), "Bilder", false), wert(QStringLiteral("60"), "s", false)}}));
  EXPECT_EQ(F::viewer(std::nullopt, std::nullopt, QStringLiteral("budget")),
            (F::Inhalt{QStringLiteral("beendet · Budget"),
                       true,
                       {wert(strich, "fps im Mittel", true), wert(strich, "Bilder", true), wert(strich, "s", true)}}));
  // This reason adds nothing after the bare "beendet", unlike "abbau" and "budget".
  EXPECT_EQ(F::viewer(std::nullopt, 3.0, QStringLiteral("fehler")).zeit, QStringLiteral("beendet"));
}

TEST(Fussleistentext, HostZahlenUhrUndEnde) {
  EXPECT_EQ(F::host(std::nullopt, 0, {}), (F::Inhalt{QStringLiteral("0:00"),
                                                     false,
                                                     {wert(QStringLiteral("0"), "Mausereignisse", true, "cursorarrow"),
                                                      wert(QStringLiteral("0"), "Zeichen", true, "keyboard")}}));
  // Zero is dimmed for each figure separately, so the mouse count is dimmed beside a bright 5. The
  // clock cuts off fractions: 61.9 s is 1:01.
  EXPECT_EQ(F::host(HostZwischenstand{0, 5}, 61.9, {}),
            (F::Inhalt{QStringLiteral("1:01"),
                       false,
                       {wert(QStringLiteral("0"), "Mausereignisse", true, "cursorarrow"),
                        wert(QStringLiteral("5"), "Zeichen", false, "keyboard")}}));
  // In the final balance the figures lose their symbols, though the counts stay.
  EXPECT_EQ(
      F::host(HostZwischenstand{7, 5}, 61.9, QStringLiteral("abbau")),
      (F::Inhalt{QStringLiteral("beendet · abgebaut"),
                 true,
                 {wert(QStringLiteral("7"), "Mausereignisse", false), wert(QStringLiteral("5"), "Zeichen", false)}}));
}

TEST(Fussleistentext, UhrUndDezimalformate) {
  struct Fall {
    double sekunden;
    // Minutes do not roll over into hours: 3725 s is 62 * 60 + 5, so 62:05. Negative and NaN input
    // gives 0:00.
    const char* text;
  } faelle[] = {{0, "0:00"}, {-5, "0:00"}, {59.99, "0:59"}, {3725.9, "62:05"}, {std::nan(""), "0:00"}};
  for (const Fall& f : faelle) EXPECT_EQ(F::uhrzeit(f.sekunden), QString::fromLatin1(f.text)) << f.sekunden;
  EXPECT_EQ(F::dezimal(12.04), QStringLiteral("12,0"));
  EXPECT_EQ(F::dezimal(0.05), QStringLiteral("0,1"));
  EXPECT_EQ(F::verlaufVorgelesen({}), QStringLiteral("Verlauf der letzten Minute: noch keine Werte"));
  // Gaps are not counted: two entries, one of them empty, are read out as one.
  EXPECT_EQ(F::verlaufVorgelesen({std::nullopt, 3.0}), QStringLiteral("Verlauf der letzten Minute, 1 Takte"));
}

TEST(VerlaufsbildTest, BalkenStehenRechtsbuendigMitSteigenderDeckkraft) {
  const QSizeF g(120, 17);
  EXPECT_TRUE(Verlaufsbild::balkenfaecher({}, g).empty());
  EXPECT_TRUE(Verlaufsbild::balkenfaecher({std::nullopt, std::nullopt}, g).empty());

  // There are twelve slots of 10, each with a bar 8 wide, and the newest value takes the last
  // slot, at x = 110. Heights run from 2 to 15 by share of the maximum: 4 of 8 gives 2 + 6.5 =
  // 8.5. The gap draws no bar but keeps its slot, so the first bar stands at 90. Opacity drops by
  // 0.05 per slot going left, from 0.90 to 0.80 there.
  const auto drei = Verlaufsbild::balkenfaecher({4.0, std::nullopt, 8.0}, g);
  ASSERT_EQ(drei.size(), 2u);
  EXPECT_EQ(drei[0], (Verlaufsbild::Balkenfach{QRectF(90, 17 - 8.5, 8, 8.5), 0.80}));
  EXPECT_EQ(drei[1], (Verlaufsbild::Balkenfach{QRectF(110, 2, 8, 15), 0.90}));

  // At most one: the divisor stays 1, so a one fills the bar.
  const auto klein = Verlaufsbild::balkenfaecher({0.0, 1.0}, g);
  EXPECT_DOUBLE_EQ(klein[0].feld.height(), 2);
  EXPECT_DOUBLE_EQ(klein[1].feld.height(), 15);

  // A full row reaches the left edge, eleven steps of 0.05 below 0.90, hence 0.35. Zeros still get
  // bars 2 high.
  const auto zwoelf = Verlaufsbild::balkenfaecher(std::vector<std::optional<double>>(12, 0.0), g);
  ASSERT_EQ(zwoelf.size(), 12u);
  EXPECT_DOUBLE_EQ(zwoelf.front().deckung, 0.35);
  EXPECT_DOUBLE_EQ(zwoelf.front().feld.x(), 0);
  EXPECT_NEAR(zwoelf.back().deckung, 0.90, 1e-12);
}

TEST(VerlaufsbildTest, LinienstueckeBrechenAnLueckenUndSkalierenAufDieSpanne) {
  const QSizeF g(110, 17);
  // Equal values have no span to divide by; the line then runs along the top at y = 2.
  const auto gleich = Verlaufsbild::kurvenpunkte({30.0, 30.0}, g);
  ASSERT_EQ(gleich.size(), 1u);
  EXPECT_EQ(gleich[0], (std::vector<QPointF>{QPointF(100, 2), QPointF(110, 2)}));

  // The smallest value lies at y = 15 and the largest at 2, so 25, midway between 20 and 30, lands
  // on 8.5. Points are 10 apart and end at 110. The trailing gap holds that place, which puts 25
  // at 100.
  const auto luecke = Verlaufsbild::kurvenpunkte({20.0, 30.0, std::nullopt, 25.0, std::nullopt}, g);
  ASSERT_EQ(luecke.size(), 2u);
  EXPECT_EQ(luecke[0], (std::vector<QPointF>{QPointF(70, 15), QPointF(80, 2)}));
  // A value with gaps on both sides forms a piece of a single point and is not dropped.
  EXPECT_EQ(luecke[1], (std::vector<QPointF>{QPointF(100, 8.5)}));
}

class FussleisteTest : public ViewerTest {
 protected:
  // The time of day the bar sees through the lambda below. It is separate from wecker: advancing
  // that one delivers reports but does not move this.
  QDateTime jetzt = QDateTime::currentDateTime();
  std::unique_ptr<Fussleiste> leiste;
  void SetUp() override {
    ViewerTest::SetUp();
    leiste = std::make_unique<Fussleiste>(*modell, nullptr, [this] { return jetzt; });
  }
  // The bar was built on *modell, so it goes while the model still stands.
  void TearDown() override { leiste.reset(); }
  QString text(const char* name) { return kind<QLabel>(leiste.get(), QString::fromLatin1(name))->text(); }
  // The accessible name joins figure and word, so one comparison covers both.
  QString feld(int i) { return kind<QWidget>(leiste.get(), QStringLiteral("wert.%1").arg(i))->accessibleName(); }
};

TEST_F(FussleisteTest, ViewerFolgtDenBerichtenUndBehaeltEineMinuteVerlauf) {
  EXPECT_EQ(text("zeit"), strich);
  EXPECT_EQ(feld(0), QStringLiteral("— fps · misst noch"));
  EXPECT_EQ(leiste->verlauf()->accessibleName(), QStringLiteral("Verlauf der letzten Minute: noch keine Werte"));

  modell->probe(Probefall::zahlen);
  ASSERT_TRUE(bisZustand(Sitzungszustand::bildLaeuft));
  wecker->vorruecken(1600ms);
  // The clock counts from the admission, as the host's does, whatever the pictures' reports say.
  ASSERT_TRUE(modell->werte().zwischenstaende().beginn.has_value());
  // 3500 ms after admission shows as 0:03, again cut off and not rounded.
  jetzt = modell->werte().zwischenstaende().beginn->addMSecs(3500);
  leiste->aktualisieren();
  EXPECT_EQ(text("zeit"), QStringLiteral("0:03"));
  EXPECT_EQ(feld(2), QStringLiteral("18 Bilder"));
  // The first report has no frame rate yet, but it still takes a place in the history as a gap.
  EXPECT_EQ(leiste->verlauf()->werte(), (std::vector<std::optional<double>>{std::nullopt}));

  // Twelve reports fill the minute; the newest sits on the right.
  wecker->vorruecken(12s + 10 * 500ms);
  // 75 s by the time of day, though wecker has moved far less: the clock text follows jetzt alone.
  jetzt = modell->werte().zwischenstaende().beginn->addSecs(75);
  leiste->aktualisieren();
  EXPECT_EQ(text("zeit"), QStringLiteral("1:15"));
  EXPECT_EQ(feld(0), QStringLiteral("30,0 fps"));
  const auto& werte = leiste->verlauf()->werte();
  ASSERT_EQ(werte.size(), 12u);
  EXPECT_EQ(werte.front(), std::nullopt);
  EXPECT_EQ(werte[1], 30.2);
  EXPECT_FALSE(leiste->verlauf()->balken());
  // Twelve entries, but the first is the gap, so eleven are read out.
  EXPECT_EQ(leiste->verlauf()->accessibleName(), QStringLiteral("Verlauf der letzten Minute, 11 Takte"));
  EXPECT_TRUE(sichtbar(kind<QLabel>(leiste.get(), QStringLiteral("letzteMinute"))));

  // The end line switches to the balance: checkmark, end words, grey chart, no caption.
  wecker->vorruecken(13s);
  EXPECT_EQ(text("zeit"), QStringLiteral("beendet · abgebaut"));
  // The length comes from the closing report and not from jetzt, which still stands at 75 s.
  EXPECT_EQ(feld(2), QStringLiteral("129 s"));
  EXPECT_TRUE(leiste->verlauf()->grau());
  EXPECT_FALSE(sichtbar(kind<QLabel>(leiste.get(), QStringLiteral("letzteMinute"))));
  EXPECT_TRUE(sichtbar(kind<QWidget>(leiste.get(), QStringLiteral("haken"))));
}

TEST_F(FussleisteTest, HostuhrLaeuftAbSitzungsbeginnAufDerEingesetztenUhr) {
  modell->rolleWaehlen(Sitzungsrolle::host);
  EXPECT_EQ(text("zeit"), QStringLiteral("0:00"));
  EXPECT_EQ(kind<QWidget>(leiste.get(), QStringLiteral("wert.0"))->property("gedimmt"), true);
  modell->probe(Probefall::zahlenHost);
  // The clock starts when the peer is admitted, not when the session began to wait.
  EXPECT_EQ(modell->werte().zwischenstaende().beginn, std::nullopt);
  // Advances until the peer is admitted, with 30 s as the limit; the assertion after it catches
  // the case where that never happens.
  wecker->vorrueckenBis([&] { return modell->werte().zwischenstaende().beginn.has_value(); }, 30s);
  ASSERT_TRUE(modell->werte().zwischenstaende().beginn.has_value());
  EXPECT_EQ(modell->werte().zustand(), Sitzungszustand::verbunden);
  jetzt = modell->werte().zwischenstaende().beginn->addSecs(65);
  leiste->aktualisieren();
  EXPECT_EQ(text("zeit"), QStringLiteral("1:05"));
  EXPECT_EQ(kind<QLabel>(leiste.get(), QStringLiteral("zeit"))->accessibleName(), QStringLiteral("Laufzeit 1:05"));
  // A start in the future (clock change) shows zero.
  jetzt = modell->werte().zwischenstaende().beginn->addSecs(-10);
  leiste->aktualisieren();
  EXPECT_EQ(text("zeit"), QStringLiteral("0:00"));

  wecker->vorrueckenBis([&] { return modell->werte().zwischenstaende().host.has_value(); }, 30s);
  ASSERT_TRUE(modell->werte().zwischenstaende().host);
  EXPECT_EQ(feld(0), QStringLiteral("6 Mausereignisse"));
  EXPECT_EQ(feld(1), QStringLiteral("1 Zeichen"));
  EXPECT_TRUE(leiste->verlauf()->balken());
  // The host's chart plots mouse events alone: the report has 6 of them and 1 character, and the
  // bar's value is 6, not 7.
  EXPECT_EQ(leiste->verlauf()->werte(), (std::vector<std::optional<double>>{6.0}));
}

}  // namespace
