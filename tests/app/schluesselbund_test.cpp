/*
 * Checks storing, reading, overwriting and listing of secrets against a live Secret Service, first
 * through the plain store and then through the two classes built on it. The fixture skips a test
 * when no service answers, forms service names from the process id and deletes what the test has
 * noted in a shared list. A test that stores something therefore notes the pair of service and
 * account first, so that a failed expectation still leaves nothing behind.
 */
#include "kern/schluesselbund.hpp"

#include "qt_ausgabe.hpp"

#include <QCoreApplication>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>

using namespace telvarin::kern;

namespace {

// Items under a service of this process only, removed again afterwards.
class SchluesselbundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Schluesselbund::erreichbar()) {
      // With this variable set, whatever its value, a silent service is a failure: a skip would
      // let a run that has to cover the keyring end green.
      if (std::getenv("TELVARIN_SECRET_SERVICE_PFLICHT") != nullptr)
        FAIL() << "the private Secret Service did not answer";
      GTEST_SKIP() << "no Secret Service answers on the session bus; run under dbus-run-session with "
                      "gnome-keyring-daemon --unlock --components=secrets (ctest does: app_schluesselbund)";
    }
  }
  void TearDown() override {
    for (const auto& [d, k] : angelegt) Schluesselbund::loeschen(d, k);
  }
  QString dienst(const char* art) {
    // The process id keeps two runs on one session bus from touching each other's items.
    return QStringLiteral("org.telvarin.Test.%1.%2").arg(::getpid()).arg(QLatin1StringView(art));
  }
  void merken(const QString& d, const QString& k) { angelegt.emplace_back(d, k); }
  std::vector<std::pair<QString, QString>> angelegt;
};

TEST_F(SchluesselbundTest, SpeichernLesenUndAktualisieren) {
  const QString d = dienst("zugang");
  const QString konto = QStringLiteral("123456789");
  merken(d, konto);
  EXPECT_EQ(Schluesselbund::lesenMitWeg(d, konto),
            (Geheimnisfund{std::nullopt, Schluesselbund::statusNichtGefunden, Ablageweg::keiner}));
  EXPECT_EQ(Schluesselbund::ablegen(d, konto, QStringLiteral("erstes Passwort ä")),
            (Ablageergebnis{0, Ablageweg::ersterWeg}));
  EXPECT_EQ(Schluesselbund::lesenMitWeg(d, konto),
            (Geheimnisfund{QStringLiteral("erstes Passwort ä"), 0, Ablageweg::ersterWeg}));
  // The pair exists by now, so the same call has to report zweiterWeg where the first one reported
  // ersterWeg.
  EXPECT_EQ(Schluesselbund::ablegen(d, konto, QStringLiteral("zweites")), (Ablageergebnis{0, Ablageweg::zweiterWeg}));
  // An empty value is refused and leaves the stored one alone.
  EXPECT_EQ(Schluesselbund::ablegen(d, konto, QString()),
            (Ablageergebnis{Schluesselbund::statusParameter, Ablageweg::keiner}));
  EXPECT_EQ(Schluesselbund::lesenMitWeg(d, konto).wert, QStringLiteral("zweites"));
}

TEST_F(SchluesselbundTest, LeererDienstOderLeeresKontoIstEinParameterfehler) {
  // In each pair just one half is empty, so neither check can hide behind the other.
  for (const auto& [d, k] : {std::pair{QString(), QStringLiteral("1")}, std::pair{dienst("x"), QString()}}) {
    EXPECT_EQ(Schluesselbund::lesenMitWeg(d, k),
              (Geheimnisfund{std::nullopt, Schluesselbund::statusParameter, Ablageweg::keiner}));
  }
}

TEST_F(SchluesselbundTest, QuelleHaeltZielUndTurnAuseinanderUndListetKonten) {
  const QString zugang = dienst("quelle.zugang");
  const QString turn = dienst("quelle.turn");
  SchluesselbundQuelle quelle(zugang, turn);
  merken(zugang, QStringLiteral("111111111"));
  merken(zugang, QStringLiteral("222222222"));
  merken(turn, QStringLiteral("quandel"));
  EXPECT_EQ(quelle.ablegen(QStringLiteral("a"), QStringLiteral("111111111")).status, 0);
  EXPECT_EQ(quelle.ablegen(QStringLiteral("b"), QStringLiteral("222222222")).status, 0);
  EXPECT_EQ(quelle.turnAblegen(QStringLiteral("t"), QStringLiteral("quandel")).status, 0);
  EXPECT_EQ(quelle.turnLesen(QStringLiteral("quandel")).wert, QStringLiteral("t"));
  // The account exists under the TURN service alone; a source that mixed the two services would
  // return "t" here.
  EXPECT_FALSE(quelle.lesen(QStringLiteral("quandel")).wert.has_value());

  SchluesselbundKonten konten;
  auto antwort = konten.konten(zugang);
  EXPECT_EQ(antwort.status, 0);
  // Sorted before the comparison, so that the test does not depend on the order of the listing.
  antwort.konten.sort();
  EXPECT_EQ(antwort.konten, (QStringList{QStringLiteral("111111111"), QStringLiteral("222222222")}));
  // A service without accounts is reported as not found, not as a success with an empty list.
  EXPECT_EQ(konten.konten(dienst("leer")).status, Schluesselbund::statusNichtGefunden);
}

}  // namespace
