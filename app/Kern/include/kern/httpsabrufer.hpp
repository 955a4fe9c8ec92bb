#pragma once
// Downloads over HTTPS with OpenSSL: one blocking HTTP/1.1 GET per request on a worker thread,
// the answer handed back on the thread that made the Abrufer. The server's certificate must
// chain to a trusted root and name the host; up to three redirects to https are followed.

#include "kern/selbstaktualisierer.hpp"

#include <QByteArray>
#include <QObject>

#include <atomic>

#include <chrono>
#include <list>
#include <memory>
#include <optional>
#include <thread>

namespace telvarin::kern {

namespace Httpantwort {

struct Teile {
  int status = 0;
  std::optional<QByteArray> ort;  // the Location header
  QByteArray koerper;             // with chunked transfer decoded
  bool gerahmt = false;           // its end was known (length or chunks), not just the connection's
};

// Reads a whole response as the server sent it up to the closed connection. The body may hold
// at most hoechstens bytes; a body cut short by the connection's end is a failure.
boost::system::result<Teile, Abruffehler> lesen(const QByteArray& roh, std::uint64_t hoechstens);

}  // namespace Httpantwort

class HttpsAbrufer final : public Abrufer {
 public:
  struct Optionen {
    std::optional<QString> vertrauen;    // a PEM file of trusted roots; none: the system's
    std::chrono::seconds zeitlimit{20};  // per connect, read and write
  };
  HttpsAbrufer();
  explicit HttpsAbrufer(Optionen optionen);
  ~HttpsAbrufer() override;  // waits for running downloads; their answers are dropped

  void holen(const QUrl& adresse, std::uint64_t hoechstens, std::function<void(Antwort)> fertig) override;

  // One download with redirects, blocking; what the worker threads run.
  static Antwort laden(const QUrl& adresse, std::uint64_t hoechstens, const Optionen& optionen);

 private:
  Optionen optionen_;
  std::unique_ptr<QObject> kontext_;
  struct Arbeiter {
    std::thread faden;
    std::shared_ptr<std::atomic<bool>> fertig;
  };
  std::list<Arbeiter> arbeiter_;
};

}  // namespace telvarin::kern
