#pragma once
// The relay's table of registered numbers and its budgets: who may send how much, and who pays for
// what waits in a queue. Runs on one thread: nothing here takes a lock.

#include "einstellungen.hpp"
#include "kontingent.hpp"
#include "schluesselbuch.hpp"
#include "basis/eimer.hpp"
#include "quandel/fehler.hpp"
#include "quandel/signalisierung/signal.hpp"
#include "quandel/warteschlange.hpp"
#include "quandel/signalisierung/ws.hpp"

#include <boost/asio/awaitable.hpp>

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace vermittlung {

using basis::Eimer;
using basis::Uhr;
using basis::Zeilenbremse;

struct Client;

// A message waiting for its receiver, and who pays for it until it is written.
struct Posten {
  std::string text;
  std::weak_ptr<Client> absender;
};
using Schlange = quandel::Warteschlange<Posten>;

class Vermittlung {
 public:
  Vermittlung(Grenzen grenzen, std::optional<std::filesystem::path> schluesselordner);
  // One connection from the accepted socket to its end.
  boost::asio::awaitable<void> bedienen(quandel::Ergebnis<quandel::ws::Verbindung> verbunden, std::string gegenstelle);

 private:
  boost::asio::awaitable<void> schreiber(Schlange::Empfaenger eingang, std::shared_ptr<Client> client);
  boost::asio::awaitable<void> wache(std::shared_ptr<Client> client);
  boost::asio::awaitable<bool> drosseln(const std::shared_ptr<Client>& client);
  // Whether a proof of this connection may be verified now; when it must wait first, it is kept
  // for later (the connection's reading waits with it). Refused (reported) past the longest wait.
  // bekannt: the key is the one the number is bound to.
  bool nachweis_bezahlt(const std::shared_ptr<Client>& client, const quandel::signal::Signal::Register& r,
                        bool bekannt);
  void weiterleiten(const std::shared_ptr<Client>& von, std::string text);
  void zustellen(const std::shared_ptr<Client>& von, Client& empfaenger, std::string text);
  void anmelden(const std::shared_ptr<Client>& client, const quandel::signal::Signal::Register& r);
  void belegen(const std::shared_ptr<Client>& client, const std::string& id, const std::string& schluessel);
  void loslassen(Client& client);
  // Refuses a registration for a number another connection holds, and asks that one for a sign
  // of life: a stale holder (its network went away silently) is let go.
  void belegt_melden(const std::shared_ptr<Client>& client, const std::shared_ptr<Client>& halter);
  boost::asio::awaitable<void> lebenszeichen(std::shared_ptr<Client> halter);
  // A token that tells networks apart without naming them.
  std::string netzmarke(const std::string& netz) const;
  // sekunden: how long the refusal holds (a number bound to another key), for the refused alone.
  void melden(const std::shared_ptr<Client>& an, std::string_view grund, std::string text,
              std::optional<std::uint64_t> sekunden = std::nullopt);
  bool einreihen(const std::shared_ptr<Client>& von, Client& empfaenger, std::string text);
  void ausbuchen(Client& empfaenger, std::size_t n, const std::weak_ptr<Client>& absender);
  void abhaengen(Client& c, std::string_view grund);

  Grenzen grenzen_;
  std::size_t gesamt_ = 0;  // bytes in all queues
  std::map<std::string, std::shared_ptr<Client>> tabelle_;
  Zeilenbremse verbindungszeilen_;  // each connection's end, refused connections, failed handshakes
  Zeilenbremse bindungszeilen_;     // bindings that reached a bound
  Schluesselbuch schluessel_;
  Kontingent auskunft_;                              // answers that a number is not registered
  Kontingent nachweise_;                             // proofs of a key verified
  Eimer nachweise_neu_;                              // the relay's for all proofs
  Eimer nachweise_bekannt_;                          // and its own for known keys beyond that
  std::array<unsigned char, 32> markengeheimnis_{};  // keys the network tokens, new at each start
};

}  // namespace vermittlung
