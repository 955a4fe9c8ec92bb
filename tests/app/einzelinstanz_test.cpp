/*
 * Checks that a program start either claims a socket path or hands over to the instance already
 * holding it. beanspruchen() returns a listening instance or the note that the request was passed
 * on, plus a log line, and the running instance emits nachVorn for a later start. The first
 * instance's events are handled on the test's thread, so the tests must keep processing them while
 * they wait.
 */
#include "ansichten/einzelinstanz.hpp"

#include "qt_anwendung.hpp"

#include <QCoreApplication>
#include <QFile>
#include <QLocalSocket>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <future>

using telvarin::ansichten::Einzelinstanz;
using namespace std::chrono_literals;

namespace {

// A later start runs on its own thread, as it would in its own process; the first instance's
// events are handled meanwhile.
Einzelinstanz::Anspruch zweiterStart(const QString& pfad) {
  // Waiting on the future alone would block the thread that serves the first instance, and the
  // later start would get no answer.
  auto zweiter = std::async(std::launch::async, [pfad] { return Einzelinstanz::beanspruchen(pfad); });
  while (zweiter.wait_for(5ms) != std::future_status::ready) QCoreApplication::processEvents();
  return zweiter.get();
}

TEST(Einzelinstanz, DerErsteStartHoertZuEinSpaetererHoltIhnNachVorneUndEndet) {
  qtAnwendung();
  QTemporaryDir ordner;
  const QString pfad = ordner.filePath(QStringLiteral("instanz"));
  auto erste = Einzelinstanz::beanspruchen(pfad);
  ASSERT_TRUE(erste.instanz) << erste.zeile.toStdString();
  EXPECT_FALSE(erste.weitergereicht);
  EXPECT_EQ(erste.zeile, QStringLiteral("INSTANZ allein=ja pfad=") + pfad);
  int nachVorn = 0;
  QObject::connect(erste.instanz.get(), &Einzelinstanz::nachVorn, [&] { ++nachVorn; });

  for (int i = 1; i <= 2; ++i) {
    const auto zweite = zweiterStart(pfad);
    EXPECT_FALSE(zweite.instanz);
    EXPECT_TRUE(zweite.weitergereicht);
    EXPECT_EQ(zweite.zeile, QStringLiteral("INSTANZ weitergereicht pfad=") + pfad);
    // No events are handled between the return of zweiterStart() and this check, so the signal
    // must have come by then, once per start.
    EXPECT_EQ(nachVorn, i);
  }
}

TEST(Einzelinstanz, EinSockelEinesBeendetenLaufsWirdUebernommen) {
  qtAnwendung();
  QTemporaryDir ordner;
  const QString pfad = ordner.filePath(QStringLiteral("instanz"));
  { auto frueher = Einzelinstanz::beanspruchen(pfad); }
  QFile alt(pfad);
  ASSERT_TRUE(alt.open(QIODevice::WriteOnly));  // a leftover that nobody listens on
  alt.close();
  const auto jetzt = Einzelinstanz::beanspruchen(pfad);
  EXPECT_TRUE(jetzt.instanz) << jetzt.zeile.toStdString();
}

TEST(Einzelinstanz, AllesAusserDerEinenAnfrageWirdVerworfenOhneDasFensterNachVorneZuHolen) {
  qtAnwendung();
  QTemporaryDir ordner;
  const QString pfad = ordner.filePath(QStringLiteral("instanz"));
  auto erste = Einzelinstanz::beanspruchen(pfad);
  ASSERT_TRUE(erste.instanz);
  int nachVorn = 0;
  QObject::connect(erste.instanz.get(), &Einzelinstanz::nachVorn, [&] { ++nachVorn; });
  // Another word, a long run without a line end, and nach_vorn closed by a carriage return.
  for (const QByteArray& fremd : {QByteArray("beenden\n\n\n"), QByteArray(4096, 'x'), QByteArray("nach_vorn\r")}) {
    QLocalSocket s;
    s.connectToServer(pfad);
    ASSERT_TRUE(s.waitForConnected(1000));
    s.write(fremd);
    s.flush();
    // Allows at most 50 rounds of 10 ms for the instance to hang up. Both ends live on this
    // thread, so each round lets the instance read first and then lets the socket notice the
    // close.
    for (int i = 0; i < 50 && s.state() == QLocalSocket::ConnectedState; ++i) {
      QCoreApplication::processEvents();
      s.waitForDisconnected(10);
    }
    EXPECT_EQ(s.state(), QLocalSocket::UnconnectedState);
    EXPECT_EQ(s.readAll(), QByteArray());
  }
  EXPECT_EQ(nachVorn, 0);
  // The instance still serves the real request afterwards.
  EXPECT_TRUE(zweiterStart(pfad).weitergereicht);
  EXPECT_EQ(nachVorn, 1);
}

}  // namespace
