#pragma once
// A server's connection slots, shared out by network. Each network holds at most its share at each
// of its levels (netzbereich::stufen: an IPv4 /24; an IPv6 /64 and the /56 and /48 around it, which
// hold 4 and 16 times a /64's share: netzbereich::anteil). A
// fixed share alone does not keep anybody in: enough networks each at their share fill every slot.
// So once all are taken, a newcomer whose widest network holds fewer than the one holding most (by
// two or more) takes a slot from that one: whoever holds more than others gives way, and no number
// of networks shuts out one that holds little. Within the network that gives way, its fullest
// narrower network gives way, and there a connection that has not proved a key goes before one
// that has (the reserve of those that did), the newest first. Plain bookkeeping, no clock: the
// caller ends the connection it is told to end.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace basis {

class Plaetze {
 public:
  struct Grenzen {
    std::size_t gesamt = 0;   // slots in all (0: no limit)
    std::size_t je_netz = 0;  // slots one network holds at most, the wider ones more (0: no limit)
  };
  using Platz = std::uint64_t;
  struct Zuteilung {
    std::optional<Platz> platz;    // none: refused
    std::optional<Platz> raeumen;  // a connection whose slot the new one takes: end it (its slot is free already)
    std::string volles_netz;       // refused for a network's share: that network (empty: every slot is taken)
    std::size_t anteil = 0;        // and that share: a /56 or /48 holds more than a /64
  };

  explicit Plaetze(Grenzen grenzen) : grenzen_(grenzen) {}
  // A slot for a connection from the networks stufen (narrowest first; none counts as one network).
  Zuteilung belegen(std::vector<std::string> stufen);
  // The connection proved its key: it gives way after those of its network that did not.
  void bevorzugen(Platz platz);
  // The connection ended; nothing when its slot was taken from it already.
  void freigeben(Platz platz);
  std::size_t belegt() const { return eintraege_.size(); }
  std::size_t zaehler(const std::string& netz) const;

 private:
  struct Eintrag {
    std::vector<std::string> stufen;
    bool bevorzugt = false;
  };
  std::optional<Platz> weichender(const std::string& netz) const;
  void austragen(std::map<Platz, Eintrag>::iterator it);

  Grenzen grenzen_;
  Platz naechster_ = 1;
  std::map<Platz, Eintrag> eintraege_;
  std::map<std::string, std::size_t> je_netz_;  // slots held, by network at every level
  std::map<std::string, std::size_t> oberste_;  // the same for the widest networks alone
};

}  // namespace basis
