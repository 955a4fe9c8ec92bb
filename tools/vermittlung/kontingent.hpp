#pragma once
// Budgets of the relay's that one party must not escape by opening more connections or using more
// of its addresses: each connection has its own, and each network its connections come from (every
// level of basis::netzbereich::stufen: so many /64s of one /48 share the /48's budget). The relay
// keeps two: how often a sender hears that nobody is registered under a number, and how many
// proofs of a key it verifies.

#include "basis/eimer.hpp"

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vermittlung {

struct Kontingentgrenzen {
  double je_verbindung = 0;       // units one connection gets at once
  double je_verbindung_rate = 0;  // and then a second
  double je_netz = 0;             // units one network's connections get at once
  double je_netz_rate = 0;        // and then a second
  std::size_t netze = 4096;       // networks remembered; past it a new one gets nothing while all are busy
};

class Kontingent {
 public:
  explicit Kontingent(Kontingentgrenzen grenzen) : grenzen_(grenzen) {}
  // A fresh connection's budget, kept with the connection.
  basis::Eimer verbindungseimer(basis::Uhr::time_point jetzt) const {
    return basis::Eimer(grenzen_.je_verbindung_rate, grenzen_.je_verbindung, jetzt);
  }
  // One unit now, when the connection and each of its networks have one: taken from all, or from none.
  bool geben(basis::Eimer& verbindung, const std::vector<std::string>& netze, basis::Uhr::time_point jetzt);
  // One unit charged to the connection and each of its networks whether they have it or not: how
  // long until all are paid up (the caller waits that long before it spends the unit). None, and
  // nothing charged, when that is longer than hoechstens.
  std::optional<basis::Uhr::duration> vormerken(basis::Eimer& verbindung, const std::vector<std::string>& netze,
                                                basis::Uhr::time_point jetzt, basis::Uhr::duration hoechstens);

 private:
  struct Netz {
    basis::Eimer eimer;
    basis::Uhr::time_point zuletzt;
  };
  // The budgets of netze, found or made; none when past the networks remembered.
  std::optional<std::vector<Netz*>> finden(const std::vector<std::string>& netze, basis::Uhr::time_point jetzt);
  Kontingentgrenzen grenzen_;
  std::map<std::string, Netz> netze_;
};

}  // namespace vermittlung
