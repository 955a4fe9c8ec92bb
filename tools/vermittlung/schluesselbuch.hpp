#pragma once
// Which device key owns which number: the first key that proved itself for a number keeps it while
// it keeps using it. Kept as one file per number in a folder, so that it outlives the relay; without
// a folder only while the relay runs.
//
// A key that proves a number always gets it: a connection registered with that proof holds a claim
// no bound touches, and so does its number for a while after the connection ended (a link that
// drops, a device that restarts or moves comes back to its own number). Bounds per key, per network
// of the address that bound (IPv4 /24; IPv6 /64 and the /56 and /48 around it) and in all make room
// instead: past one, the least recently proven binding of that key or network that nobody claims is
// dropped, past the bound in all one of the network holding the most. Whoever fills a network pushes
// out only bindings nobody uses, first its own, and a newcomer is never refused. One unused for the
// expiry time is dropped as well: a number its owner gave up becomes free again.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace vermittlung {

struct Bindungsgrenzen {
  std::size_t je_schluessel = 4;  // numbers one key may hold (a device has one)
  std::size_t je_netz = 64;       // bindings made from one network (IPv4 /24, IPv6 /64)
  std::size_t je_netz56 = 256;    // from one IPv6 /56 (one site's networks)
  std::size_t je_netz48 = 1024;   // from one IPv6 /48 (one customer's)
  std::size_t gesamt = 100'000;
  std::chrono::seconds verfall{std::chrono::hours(24 * 90)};  // unused this long: the number is free
  // After its connection ended, a binding is this long beyond every bound.
  std::chrono::seconds anspruch{std::chrono::hours(1)};
};

class Schluesselbuch {
 public:
  using Zeit = std::chrono::system_clock::time_point;
  enum class Bindung { gebunden, fremd, nicht_haltbar };
  enum class Grenze { je_schluessel, je_netz, je_netz56, je_netz48, gesamt };
  struct Beweis {
    Bindung bindung = Bindung::gebunden;
    std::optional<Grenze> erreicht;  // the first bound the new binding reached
    std::size_t verdraengt = 0;      // bindings dropped to make room for it
    bool ueber = false;              // claimed bindings keep a bound exceeded
  };

  // Reads the bindings the folder holds; those expired by now are deleted. They count as claimed
  // for the claim time from now: their owners come back after the restart.
  Schluesselbuch(std::optional<std::filesystem::path> ordner, Bindungsgrenzen grenzen, Zeit jetzt);
  // The key the number is bound to; none while it is free (or its binding expired).
  std::optional<std::string> schluessel(const std::string& nummer, Zeit jetzt);
  // How long until the number's binding expires unless its key proves it again: the expiry time
  // from its last use, or the whole of it while a connection holds it, in whole days rounded up.
  // None for a free number.
  std::optional<std::chrono::seconds> frei_in(const std::string& nummer, Zeit jetzt) const;
  // A connection proved the key for the number: a free number is bound to it, made from the network
  // netz, and the binding is held until loslassen; fremd when another key holds the number.
  Beweis beweisen(const std::string& nummer, const std::string& schluessel, const std::string& netz, Zeit jetzt);
  // The connection that proved the number is gone or registered another one: the claim time starts.
  void loslassen(const std::string& nummer, Zeit jetzt);
  // Whether the last connection that proved the number ended less than frist ago.
  bool eben_losgelassen(const std::string& nummer, Zeit jetzt, Zeit::duration frist) const;
  std::size_t anzahl() const { return eintraege_.size(); }

 private:
  struct Eintrag {
    std::string schluessel;
    std::string netz;  // "-": unknown (a file of an older relay), counted in no network
    Zeit zuletzt;      // last proven or let go
    Zeit gespeichert;  // zuletzt as the file has it
    std::size_t gehalten = 0;
  };
  using Eintraege = std::map<std::string, Eintrag>;
  // The bindings counted under one key or network; those nobody holds by age.
  struct Gruppe {
    std::size_t anzahl = 0;
    std::set<std::pair<Zeit, std::string>> frei;
  };
  struct Mitglied {
    std::string gruppe;
    Grenze grenze;
  };

  std::vector<Mitglied> gruppen(const Eintrag& e) const;
  std::size_t grenze(Grenze g) const;
  bool schreiben(const std::string& nummer, Eintrag& e);
  void aufnehmen(const std::string& nummer, Eintrag e);
  Eintraege::iterator entfernen(Eintraege::iterator it);
  void frei_setzen(const std::string& nummer, const Eintrag& e, bool frei);
  // Drops the least recently proven binding of the group that nobody claims; false if none.
  bool verdraengen(const std::string& gruppe, Zeit jetzt);
  bool abgelaufen(const Eintrag& e, Zeit jetzt) const {
    return e.gehalten == 0 && jetzt - e.zuletzt > grenzen_.verfall;
  }
  bool beansprucht(const Eintrag& e, Zeit jetzt) const;

  std::optional<std::filesystem::path> ordner_;
  Bindungsgrenzen grenzen_;
  Zeit beginn_;
  Eintraege eintraege_;
  std::map<std::string, Gruppe> gruppen_;
  std::set<std::pair<std::size_t, std::string>> grosse_netze_;  // the largest networks, by bindings
  Zeit naechste_durchsicht_{};                                  // for expired bindings, when a bound is reached
};

// The name of a bound for the log.
const char* name(Schluesselbuch::Grenze g);

}  // namespace vermittlung
