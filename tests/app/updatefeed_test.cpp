#include "kern/httpsabrufer.hpp"
#include "kern/updatefeed.hpp"

#include "qt_ausgabe.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace telvarin::kern {
namespace {

const QByteArray sha = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
const QByteArray gut =
    "telvarin-update 2\r\nversion=1.4.2\nplattform=linux-x86_64\nadresse=https://example.org/T-1.4.2?x=1\n\n"
    "laenge=1234\nunbekannt=egal\nsha256=" +
    sha + "\nsignatur=QUJD+/9=\n";

TEST(Updatefeed, EinGuterFeedGibtSeineFassung) {
  const auto e = Updatefeed::lesen(gut);
  ASSERT_TRUE(e) << wort(e.error()).toStdString();
  EXPECT_EQ(e->version, "1.4.2");
  EXPECT_EQ(e->teile, (Fassung::Teile{1, 4, 2}));
  EXPECT_EQ(e->plattform, "linux-x86_64");
  EXPECT_EQ(e->adresse, QUrl("https://example.org/T-1.4.2?x=1"));
  EXPECT_EQ(e->laenge, 1234u);
  EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(e->sha256.data()), 32).toHex(), sha);
  EXPECT_EQ(e->signatur, "QUJD+/9=");
  // What the publisher writes reads back as the same entry.
  const auto zurueck = Updatefeed::lesen(Updatefeed::schreiben(*e));
  ASSERT_TRUE(zurueck);
  EXPECT_TRUE(*zurueck == *e);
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
      {"telvarin-update 2\n", Feedfehler::fehlt},
      // The first form's signature covered the package alone.
      {mit("telvarin-update 2", "telvarin-update 1"), Feedfehler::keinKopf},
      {mit("version=1.4.2", "version 1.4.2"), Feedfehler::zeileKaputt},
      {mit("laenge=1234", "=1234"), Feedfehler::zeileKaputt},
      {gut + "version=2\n", Feedfehler::doppelt},
      {gut + "plattform=linux-arm64\n", Feedfehler::doppelt},
      {mit("signatur=QUJD+/9=", "signatur="), Feedfehler::fehlt},
      {mit("laenge=1234\n", ""), Feedfehler::fehlt},
      {mit("plattform=linux-x86_64\n", ""), Feedfehler::fehlt},
      {mit("sha256=", "sha512="), Feedfehler::fehlt},
      {mit("1.4.2\n", "1.4.2.7\n"), Feedfehler::versionKaputt},
      {mit("1.4.2\n", "1..2\n"), Feedfehler::versionKaputt},
      {mit("1.4.2\n", "v1\n"), Feedfehler::versionKaputt},
      {mit("1.4.2\n", "1234567890\n"), Feedfehler::versionKaputt},
      {mit("linux-x86_64", ""), Feedfehler::plattformKaputt},
      {mit("linux-x86_64", "Linux-x86_64"), Feedfehler::plattformKaputt},
      {mit("linux-x86_64", "linux x86_64"), Feedfehler::plattformKaputt},
      {mit("linux-x86_64", "linux-x86_64-aaaaaaaaaaaaaaaaaaaa"), Feedfehler::plattformKaputt},
      {mit("https://", "http://"), Feedfehler::adresseKaputt},
      {mit("https://example.org", "https://"), Feedfehler::adresseKaputt},
      // Written anew, the second # would read as %23.
      {mit("?x=1", "?x=1#a#b"), Feedfehler::adresseKaputt},
      {mit("laenge=1234", "laenge=-1"), Feedfehler::laengeKaputt},
      {mit("laenge=1234", "laenge=0"), Feedfehler::laengeKaputt},
      {mit("laenge=1234", "laenge=99999999999999999999"), Feedfehler::laengeKaputt},
      {mit("sha256=00", "sha256="), Feedfehler::pruefsummeKaputt},
      {mit("sha256=00", "sha256=0000"), Feedfehler::pruefsummeKaputt},
      {mit("sha256=00", "sha256=AA"), Feedfehler::pruefsummeKaputt},
      {mit("sha256=00", "sha256=g0"), Feedfehler::pruefsummeKaputt},
      {mit("QUJD+/9=", "QUJD +/9="), Feedfehler::signaturKaputt},
      {mit("QUJD+/9=", "QUJD\r+/9="), Feedfehler::signaturKaputt},
      {gut + QByteArray(Updatefeed::hoechstgroesse, 'x'), Feedfehler::zuGross},
  };
  for (const auto& f : faelle) {
    const auto e = Updatefeed::lesen(f.text);
    ASSERT_FALSE(e) << f.text.left(80).toStdString();
    EXPECT_EQ(e.error(), f.fehler) << f.text.left(80).toStdString();
  }
}

// The signed statement: each field on its own line after a fixed first line, the version as its
// numbers, nothing that one field could borrow from the next.
TEST(Updatefeed, DieAussageNenntFassungPlattformLaengeUndPruefsumme) {
  auto e = Updatefeed::lesen(gut).value();
  EXPECT_EQ(Updatefeed::aussage(e).value(),
            "telvarin-update-aussage 1\nversion=1.4.2\nplattform=linux-x86_64\nlaenge=1234\nsha256=" + sha + "\n");
  auto kurz = e;
  kurz.version = "2.0";
  kurz.teile = {2, 0, 0};
  auto lang = kurz;
  lang.version = "2.0.0";
  EXPECT_EQ(Updatefeed::aussage(kurz).value(), Updatefeed::aussage(lang).value());

  const struct {
    const char* name;
    std::function<void(Updateeintrag&)> aendern;
    std::optional<Feedfehler> fehler;  // none: a statement that differs from the first
  } faelle[] = {
      {"version", [](Updateeintrag& x) { x.teile.bau = 3; }, std::nullopt},
      {"platform", [](Updateeintrag& x) { x.plattform = "linux-arm64"; }, std::nullopt},
      {"length", [](Updateeintrag& x) { x.laenge = 1235; }, std::nullopt},
      {"hash", [](Updateeintrag& x) { x.sha256[31] ^= 1; }, std::nullopt},
      {"line in platform", [](Updateeintrag& x) { x.plattform = "linux\nlaenge=1"; }, Feedfehler::plattformKaputt},
      {"no platform", [](Updateeintrag& x) { x.plattform.clear(); }, Feedfehler::plattformKaputt},
      {"non-latin platform", [](Updateeintrag& x) { x.plattform = QStringLiteral("linux-\u20ac"); },
       Feedfehler::plattformKaputt},
      {"length 0", [](Updateeintrag& x) { x.laenge = 0; }, Feedfehler::laengeKaputt},
  };
  const QByteArray erste = Updatefeed::aussage(e).value();
  for (const auto& f : faelle) {
    auto x = e;
    f.aendern(x);
    const auto a = Updatefeed::aussage(x);
    if (f.fehler) {
      ASSERT_FALSE(a) << f.name;
      EXPECT_EQ(a.error(), *f.fehler) << f.name;
    } else {
      ASSERT_TRUE(a) << f.name;
      EXPECT_NE(*a, erste) << f.name;
    }
  }
  // The program's own platform can be stated.
  e.plattform = Updatefeed::eigenePlattform();
  EXPECT_TRUE(Updatefeed::aussage(e)) << e.plattform.toStdString();
}

TEST(Updatefeed, NurEineSpaetereFassungIstNeuer) {
  EXPECT_TRUE(Updatefeed::istNeuer({1, 4, 3}, {1, 4, 2}));
  EXPECT_TRUE(Updatefeed::istNeuer({2, 0, 0}, {1, 9, 9}));
  EXPECT_FALSE(Updatefeed::istNeuer({1, 4, 2}, {1, 4, 2}));
  EXPECT_FALSE(Updatefeed::istNeuer({1, 3, 9}, {1, 4, 0}));
  EXPECT_FALSE(Updatefeed::istNeuer({1, 3, 10}, {1, 4, 0}));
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
