/*
 * Lets one instance run per runtime folder and display. A new start takes a lock file, asks over a
 * local socket whether somebody is there, and then either hands over or clears the old socket and
 * listens itself. The lock covers only this claim; afterwards the listening socket marks the
 * running instance, which answers later starts and emits nachVorn().
 */
#include "ansichten/einzelinstanz.hpp"

#include <kern/laufzeitordner.hpp>

#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>

namespace telvarin::ansichten {

namespace {

// Both texts travel without their terminating zero, hence the sizeof minus 1 below: 10 bytes for
// the request, 3 for the answer.
constexpr char bitte[] = "nach_vorn\n";
constexpr char antwort[] = "ok\n";
constexpr int frist = 1000;  // ms for every step of the exchange

enum class Gegenstelle { keine, antwortet, stumm };

// Asks a running instance to come forward. One that takes the connection but does not answer in
// time still runs (its window may be busy): it is not replaced.
Gegenstelle weiterreichen(const QString& pfad) {
  QLocalSocket s;
  s.connectToServer(pfad);
  if (!s.waitForConnected(frist)) return Gegenstelle::keine;
  s.write(bitte);
  if (!s.waitForBytesWritten(frist)) return Gegenstelle::stumm;
  // The answer may arrive in pieces, so the loop waits until 3 bytes are there. Each wait has the
  // full second again, and a closed connection ends it as stumm.
  while (s.bytesAvailable() < qint64(sizeof antwort - 1)) {
    if (!s.waitForReadyRead(frist)) return Gegenstelle::stumm;
  }
  return s.readAll() == antwort ? Gegenstelle::antwortet : Gegenstelle::stumm;
}

}  // namespace

// Characters unsuited to a file name become underscores: ":0" gives "_0" and "localhost:10.0"
// gives "localhost_10.0". Without a runtime folder the path is empty, which beanspruchen()
// rejects.
QString Einzelinstanz::standardpfad() {
  const QString ordner = kern::Laufzeitordner::pfad();
  if (ordner.isEmpty()) return {};
  QString anzeige = qEnvironmentVariable("DISPLAY");
  for (QChar& c : anzeige) {
    if (!c.isLetterOrNumber() && c != u'.') c = u'_';
  }
  return ordner + QStringLiteral("/telvarin-instanz-") + anzeige;
}

Einzelinstanz::Anspruch Einzelinstanz::beanspruchen(const QString& pfad) {
  if (pfad.isEmpty()) return {nullptr, false, QStringLiteral("INSTANZ allein=nein grund=kein_eigener_ordner")};
  // Held until the function returns, so asking, removing and listening form one step. Otherwise
  // two simultaneous starts could both find nobody, and the second would remove the socket the
  // first had just opened.
  QLockFile sperre(pfad + QStringLiteral(".sperre"));
  if (!sperre.tryLock(5 * frist)) return {nullptr, false, QStringLiteral("INSTANZ allein=nein grund=sperre")};
  switch (weiterreichen(pfad)) {
    case Gegenstelle::antwortet: return {nullptr, true, QStringLiteral("INSTANZ weitergereicht pfad=") + pfad};
    case Gegenstelle::stumm:
      return {nullptr, true, QStringLiteral("INSTANZ weitergereicht antwort=keine pfad=") + pfad};
    case Gegenstelle::keine: break;
  }
  // Nobody answers: a socket left by an ended run goes.
  QLocalServer::removeServer(pfad);
  std::unique_ptr<Einzelinstanz> instanz(new Einzelinstanz(pfad));
  // Has to be set before listen(), which creates the socket with access for this user only.
  instanz->server_->setSocketOptions(QLocalServer::UserAccessOption);
  if (!instanz->server_->listen(pfad)) {
    return {nullptr, false,
            QStringLiteral("INSTANZ allein=nein grund=") + instanz->server_->errorString().replace(u' ', u'_')};
  }
  return {std::move(instanz), false, QStringLiteral("INSTANZ allein=ja pfad=") + pfad};
}

Einzelinstanz::Einzelinstanz(QString pfad) : pfad_(std::move(pfad)), server_(new QLocalServer(this)) {
  connect(server_, &QLocalServer::newConnection, this, &Einzelinstanz::annehmen);
}

Einzelinstanz::~Einzelinstanz() { server_->close(); }

void Einzelinstanz::annehmen() {
  while (QLocalSocket* s = server_->nextPendingConnection()) {
    connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
    connect(s, &QLocalSocket::readyRead, this, [this, s] {
      // One short request; anything longer or different ends the connection.
      if (s->bytesAvailable() < qint64(sizeof bitte - 1)) return;
      const QByteArray anfrage = s->read(sizeof bitte - 1);
      if (anfrage == bitte) {
        s->write(antwort);
        // Sends the answer before nachVorn() runs, so slow window work in a receiver does not use
        // up the asking process's waiting time.
        s->flush();
        emit nachVorn();
      }
      s->disconnectFromServer();
    });
  }
}

}  // namespace telvarin::ansichten
