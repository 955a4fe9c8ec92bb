#include "kern/httpsabrufer.hpp"
#include "kern/updatefeed.hpp"

#include "qt_ausgabe.hpp"

#include <gtest/gtest.h>

namespace telvarin::kern {
namespace {

const QByteArray gut =
    "telvarin-update 1\r\nversion=1.4.2\nadresse=https://example.org/T-1.4.2?x=1\n\nlaenge=1234\n"
    "unbekannt=egal\nsignatur=QUJD\n";

TEST(Updatefeed, EinGuterFeedGibtSeineFassung) {
  const auto e = Updatefeed::lesen(gut);
  ASSERT_TRUE(e) << wort(e.error()).toStdString();
  EXPECT_EQ(e->version, "1.4.2");
  EXPECT_EQ(e->teile, (Fassung::Teile{1, 4, 2}));
  EXPECT_EQ(e->adresse, QUrl("https://example.org/T-1.4.2?x=1"));
  EXPECT_EQ(e->laenge, 1234u);
  EXPECT_EQ(e->signatur, "QUJD");
}

TEST(Updatefeed, KaputteFeedsSagenWasFalschIst) {
  auto mit = [](const char* alt, const char* neu) {
    QByteArray f = gut;
    return f.replace(alt, neu);
  };
  const struct {
    QByteArray text;
    Feedfehler fehler;
  } faelle[] = {
      {"", Feedfehler::keinKopf},
      {"telvarin-update 2\n", Feedfehler::keinKopf},
      {mit("version=1.4.2", "version 1.4.2"), Feedfehler::zeileKaputt},
      {mit("laenge=1234", "=1234"), Feedfehler::zeileKaputt},
      {gut + "version=2\n", Feedfehler::doppelt},
      {mit("signatur=QUJD", "signatur="), Feedfehler::fehlt},
      {mit("laenge=1234\n", ""), Feedfehler::fehlt},
      {mit("1.4.2\n", "1.4.2.7\n"), Feedfehler::versionKaputt},
      {mit("1.4.2\n", "1..2\n"), Feedfehler::versionKaputt},
      {mit("1.4.2\n", "v1\n"), Feedfehler::versionKaputt},
      {mit("1.4.2\n", "1234567890\n"), Feedfehler::versionKaputt},
      {mit("https://", "http://"), Feedfehler::adresseKaputt},
      {mit("https://example.org", "https://"), Feedfehler::adresseKaputt},
      {mit("laenge=1234", "laenge=-1"), Feedfehler::laengeKaputt},
      {mit("laenge=1234", "laenge=99999999999999999999"), Feedfehler::laengeKaputt},
      {gut + QByteArray(Updatefeed::hoechstgroesse, 'x'), Feedfehler::zuGross},
  };
  for (const auto& f : faelle) {
    const auto e = Updatefeed::lesen(f.text);
    ASSERT_FALSE(e) << f.text.left(80).toStdString();
    EXPECT_EQ(e.error(), f.fehler) << f.text.left(80).toStdString();
  }
}

TEST(Updatefeed, NurEineSpaetereFassungIstNeuer) {
  EXPECT_TRUE(Updatefeed::istNeuer({1, 4, 3}, {1, 4, 2}));
  EXPECT_TRUE(Updatefeed::istNeuer({2, 0, 0}, {1, 9, 9}));
  EXPECT_FALSE(Updatefeed::istNeuer({1, 4, 2}, {1, 4, 2}));
  EXPECT_FALSE(Updatefeed::istNeuer({1, 3, 9}, {1, 4, 0}));
}

TEST(Httpantwort, KoerperNachLaengeNachStueckenUndBisZumEnde) {
  const struct {
    QByteArray roh;
    std::uint64_t hoechstens;
    std::optional<QByteArray> koerper;  // none: a failure
    const char* fehler;
    int status;
  } faelle[] = {
      {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhallo", 100, "hallo", "", 200},
      {"HTTP/1.1 200 OK\r\ncontent-length: 3\r\n\r\nhallo", 100, "hal", "", 200},
      {"HTTP/1.0 200\r\n\r\nbis zum ende", 100, "bis zum ende", "", 200},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhallo\r\n3;x=y\r\n ja\r\n0\r\n\r\n", 100, "hallo ja",
       "", 200},
      {"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n", 100, "", "", 404},
      {"HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nhallo", 100, std::nullopt, "antwort_abgebrochen", 0},
      {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhallo", 4, std::nullopt, "zu_gross", 0},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhallo\r\n5\r\nhallo\r\n0\r\n\r\n", 8, std::nullopt,
       "zu_gross", 0},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhal", 100, std::nullopt, "antwort_abgebrochen", 0},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nffffffffffffffff\r\n", 100, std::nullopt, "antwort_stueck",
       0},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip\r\n\r\n", 100, std::nullopt, "antwort_kodierung", 0},
      {"HTTP/1.1 200 OK\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab", 100, std::nullopt, "antwort_laenge", 0},
      {"HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n", 100, std::nullopt, "antwort_laenge", 0},
      {"HTTP/1.1 200 OK\r\nKaputt\r\n\r\n", 100, std::nullopt, "antwort_kopfzeile", 0},
      {"ICY 200 OK\r\n\r\n", 100, std::nullopt, "antwort_status", 0},
      {"HTTP/1.1 2x0 OK\r\n\r\n", 100, std::nullopt, "antwort_status", 0},
      {"HTTP/1.1 200 OK\r\n", 100, std::nullopt, "antwort_kopf", 0},
  };
  for (const auto& f : faelle) {
    const auto t = Httpantwort::lesen(f.roh, f.hoechstens);
    if (f.koerper) {
      ASSERT_TRUE(t) << f.roh.toStdString() << ": " << t.error().text.toStdString();
      EXPECT_EQ(t->koerper, *f.koerper);
      EXPECT_EQ(t->status, f.status);
    } else {
      ASSERT_FALSE(t) << f.roh.toStdString();
      EXPECT_EQ(t.error().text, f.fehler) << f.roh.toStdString();
    }
  }
  const auto umleitung = Httpantwort::lesen("HTTP/1.1 302 Found\r\nLocation:  /neu \r\n\r\n", 10);
  ASSERT_TRUE(umleitung);
  EXPECT_EQ(umleitung->status, 302);
  EXPECT_EQ(umleitung->ort, QByteArray("/neu"));
}

}  // namespace
}  // namespace telvarin::kern
