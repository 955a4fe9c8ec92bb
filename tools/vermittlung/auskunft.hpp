#pragma once
// Whether the relay may tell a sender that nobody is registered under a number. Told every time, it
// would name who is online: a message to a registered number that does not answer gets silence, so
// whoever sends to every number of a range would learn all that are registered. The answer is
// bounded instead, per connection and per network (as the bounds per network count them); beyond
// that the sender hears nothing, as from a registered number that does not answer. A viewer asks
// once per ring and a host a few times per interrupted session: their answers come within the bounds.

#include "basis/eimer.hpp"

#include <cstddef>
#include <map>
#include <string>

namespace vermittlung {

struct Auskunftsgrenzen {
  double je_verbindung = 4;       // answers one connection gets at once
  double je_verbindung_rate = 1;  // and then a second
  double je_netz = 32;            // answers one network's connections get at once (many devices behind one NAT)
  double je_netz_rate = 8;        // and then a second
  std::size_t netze = 4096;       // networks remembered; past it new ones get silence while all are busy
};

class Auskunft {
 public:
  explicit Auskunft(Auskunftsgrenzen grenzen) : grenzen_(grenzen) {}
  // A fresh connection's budget, kept with the connection.
  basis::Eimer verbindungseimer(basis::Uhr::time_point jetzt) const {
    return basis::Eimer(grenzen_.je_verbindung_rate, grenzen_.je_verbindung, jetzt);
  }
  // Whether one more answer may go to a connection with the budget verbindung, from network netz:
  // takes it from both budgets when both have it.
  bool geben(basis::Eimer& verbindung, const std::string& netz, basis::Uhr::time_point jetzt);

 private:
  struct Netz {
    basis::Eimer eimer;
    basis::Uhr::time_point zuletzt;
  };
  Auskunftsgrenzen grenzen_;
  std::map<std::string, Netz> netze_;
};

}  // namespace vermittlung
