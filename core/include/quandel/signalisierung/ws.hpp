#pragma once
// WebSocket connections (ws and wss) for the signalling path, client and server side. The only
// door to Boost.Beast: everything of it stays in ws.cpp.

#include "quandel/fehler.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include "basis/netzbereich.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace quandel::ws {

struct Optionen {
  // TLS and WebSocket handshakes each end with a failure after this long.
  std::chrono::milliseconds handshake_frist{std::chrono::seconds(10)};
  // A peer silent this long counts as gone: a ping goes out after half of it, and the read
  // fails when nothing (not even the pong) arrived by the end. Zero switches pings off.
  std::chrono::milliseconds ruhe_frist{std::chrono::seconds(20)};
  // Larger incoming messages end the connection.
  std::size_t max_nachricht = 1024 * 1024;
  // Server side: connections open at once (0: no limit). Once they are all taken, a connection
  // from a network that holds fewer than another takes one of that one's (basis::Plaetze); any
  // other is closed right after accept.
  std::size_t max_verbindungen = 0;
  // Server side: of those, at most this many from one network (0: no limit of its own): an IPv4
  // /24; an IPv6 /64, and as many from the /56 and the /48 around it, so that a party with many
  // addresses or networks of its own holds no more.
  std::size_t max_je_adresse = 0;
  basis::netzbereich::Laengen netz;
  // Each message leaves at once (TCP_NODELAY) rather than after the acknowledgement of the one
  // before; off only to measure what that saves.
  bool ohne_verzoegerung = true;
};

struct Nachricht {
  enum class Art { text, binaer, geschlossen, ende };
  Art art = Art::text;
  std::string text;  // the payload of a text or binary message
};

class Verbindung {
 public:
  // Client side: resolves the URL's host, tries every address in turn, runs TLS for wss (system
  // root certificates, SNI), then the WebSocket handshake. Runs on the caller's executor.
  static boost::asio::awaitable<Ergebnis<Verbindung>> aufbauen(std::string_view url, Optionen optionen = {});

  // The next message; a close message or the end of the stream is a message, a transport error
  // (including a peer that stopped answering pings) a failure.
  boost::asio::awaitable<Ergebnis<Nachricht>> lesen();
  // One text message.
  boost::asio::awaitable<Ergebnis<>> senden(std::string text);
  // Sends a ping now and waits up to frist for a sign of life: whether anything came from the
  // peer meanwhile (its pong or a message; both are taken in while lesen waits). Asked when a
  // connection's silence matters before its silence limit ends it.
  boost::asio::awaitable<bool> lebt(std::chrono::milliseconds frist);
  // Sends a close message (normal closure).
  boost::asio::awaitable<void> schliessen();
  // Closes the socket at once; pending and later operations fail.
  void abbrechen();
  // Server side: the peer proved who it is (a device key); when slots are short, its network's
  // other connections give way before it.
  void bevorzugen();

  const std::string& gegenstelle() const;

  struct Impl;

 private:
  explicit Verbindung(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
  std::shared_ptr<Impl> impl_;
  friend class Lauscher;
};

struct TlsDateien {
  std::filesystem::path zertifikat;  // PEM chain
  std::filesystem::path schluessel;  // PEM private key
};

// Server side: accepts TCP connections, runs the TLS and WebSocket handshakes of each on a
// strand of its own and hands the result to the handler, with the peer's address. A connection
// beyond max_je_adresse, or beyond max_verbindungen without a slot to take over, and a failed
// accept (out of descriptors, say) reach the handler as a failure; after a failed accept the next
// try waits, from 10 ms growing to 1 s. A connection that gives up its slot ends as if by abbrechen
// (the relay that uses this runs on one thread).
class Lauscher {
 public:
  using Bediener = std::function<boost::asio::awaitable<void>(Ergebnis<Verbindung>, std::string gegenstelle)>;

  static Ergebnis<Lauscher> oeffnen(boost::asio::any_io_executor ex, const std::string& adresse, std::uint16_t port,
                                    std::optional<TlsDateien> tls, Optionen optionen = {});
  std::uint16_t port() const;
  // Accepts until the executor stops; never returns normally otherwise.
  boost::asio::awaitable<void> bedienen(Bediener bediener);

  struct Impl;

 private:
  explicit Lauscher(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}
  std::shared_ptr<Impl> impl_;
};

}  // namespace quandel::ws
