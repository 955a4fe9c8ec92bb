/*
 * Runs the HTTPS fetcher against a local TLS server that plays back canned responses, once through
 * holen with a callback and otherwise through laden, which returns the result directly. A server
 * is built with its responses, and its certificate file is usually handed to the fetcher as trust.
 * The outcome is either the body or an error whose text is a fixed code. The tests compare those
 * codes exactly, so changing one breaks them.
 */
#include "kern/httpsabrufer.hpp"

#include "qt_anwendung.hpp"
#include "qt_ausgabe.hpp"
#include "tlsdiener.hpp"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

namespace telvarin::kern {
namespace {

using namespace std::chrono_literals;

TEST(HttpsAbrufer, HoltFolgtEinerUmleitungUndAntwortetAufDemHauptfaden) {
  QTemporaryDir ordner;
  // The relative Location must be resolved against the first address, so the second request
  // reaches the same server. The chunk length 6 counts the newline after the five characters of
  // feed!.
  Tlsdiener diener({"HTTP/1.1 302 Found\r\nLocation: /ziel?x=1\r\nContent-Length: 0\r\n\r\n",
                    "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n6\r\nfeed!\n\r\n0\r\n\r\n"});
  HttpsAbrufer abrufer(HttpsAbrufer::Optionen{diener.pemDatei(ordner), 5s});
  std::optional<Abrufer::Antwort> antwort;
  std::thread::id faden;
  // The callback notes the thread it runs on; the comparison below requires it to be the test's
  // own, which laufenBis keeps busy meanwhile.
  abrufer.holen(adresse(diener, "/start"), 100, [&](Abrufer::Antwort a) {
    faden = std::this_thread::get_id();
    antwort = std::move(a);
  });
  ASSERT_TRUE(laufenBis([&] { return antwort.has_value(); }, 10s));
  // There are two layers: the optional says whether the callback came, the result inside it
  // whether the fetch succeeded.
  ASSERT_TRUE(*antwort) << antwort->error().text.toStdString();
  EXPECT_EQ(**antwort, "feed!\n");
  EXPECT_EQ(faden, std::this_thread::get_id());
  EXPECT_EQ(diener.anfragen, QList<QByteArray>({"GET /start HTTP/1.1", "GET /ziel?x=1 HTTP/1.1"}));
}

TEST(HttpsAbrufer, LehntUnvertrauteServerReinesHttpUndUebergrosseKoerperAb) {
  QTemporaryDir ordner;
  {
    Tlsdiener diener({"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"});
    // Only the system's roots: the self-signed certificate is not trusted.
    const auto a = HttpsAbrufer::laden(adresse(diener, "/"), 100, HttpsAbrufer::Optionen{std::nullopt, 5s});
    ASSERT_FALSE(a);
    EXPECT_EQ(a.error().text, "tls_handshake");
  }
  {
    // The certificate is trusted here, so the refusal comes from the redirect to plain HTTP.
    Tlsdiener diener({"HTTP/1.1 301 Moved\r\nLocation: http://localhost/\r\n\r\n"});
    const auto a = HttpsAbrufer::laden(adresse(diener, "/"), 100, HttpsAbrufer::Optionen{diener.pemDatei(ordner), 5s});
    ASSERT_FALSE(a);
    EXPECT_EQ(a.error().text, "nur_https");
  }
  {
    // The body has 20 bytes and the limit is 10.
    Tlsdiener diener({"HTTP/1.1 200 OK\r\nContent-Length: 20\r\n\r\n01234567890123456789"});
    const auto a = HttpsAbrufer::laden(adresse(diener, "/"), 10, HttpsAbrufer::Optionen{diener.pemDatei(ordner), 5s});
    ASSERT_FALSE(a);
    EXPECT_EQ(a.error().text, "zu_gross");
  }
  {
    Tlsdiener diener({"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"});
    const auto a = HttpsAbrufer::laden(adresse(diener, "/"), 10, HttpsAbrufer::Optionen{diener.pemDatei(ordner), 5s});
    ASSERT_FALSE(a);
    EXPECT_EQ(a.error().text, "status_404");
  }
  // No Tlsdiener stands behind this address; the scheme alone gives the refusal.
  EXPECT_EQ(HttpsAbrufer::laden(QUrl("http://localhost/"), 10, {}).error().text, "nur_https");
}

// A server that ends without close_notify: a body whose end the response marks is whole; one that
// only the connection's end would mark may have been cut off and is refused.
TEST(HttpsAbrufer, EinEndeOhneCloseNotifyNachMarkiertemKoerperIstKeinFehler) {
  QTemporaryDir ordner;
  struct Fall {
    const char* antwort;
    bool mitAbschluss;
    const char* koerper;  // nullptr: the failure below
    const char* fehler;
  };
  // In the third case 5 of the 9 announced bytes arrive, so the body is short by its own measure.
  // The last two cases send the same bytes and differ only in mitAbschluss, which turns the
  // refusal into a body.
  const Fall faelle[] = {
      {"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nfeed!", false, "feed!", nullptr},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nfeed!\r\n0\r\n\r\n", false, "feed!", nullptr},
      {"HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nfeed!", false, nullptr, "antwort_abgebrochen"},
      {"HTTP/1.1 200 OK\r\n\r\nfeed!", false, nullptr, "tls_abgeschnitten"},
      {"HTTP/1.1 200 OK\r\n\r\nfeed!", true, "feed!", nullptr},
  };
  for (const auto& f : faelle) {
    SCOPED_TRACE(f.antwort);
    Tlsdiener diener({f.antwort}, f.mitAbschluss);
    const auto a = HttpsAbrufer::laden(adresse(diener, "/"), 100, HttpsAbrufer::Optionen{diener.pemDatei(ordner), 5s});
    if (f.koerper) {
      ASSERT_TRUE(a) << a.error().text.toStdString();
      EXPECT_EQ(*a, QByteArray(f.koerper));
    } else {
      ASSERT_FALSE(a);
      EXPECT_EQ(a.error().text, QString::fromLatin1(f.fehler));
    }
  }
}

}  // namespace
}  // namespace telvarin::kern
