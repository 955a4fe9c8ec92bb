#pragma once
// Which device key owns which number: the first key that proved itself for a number keeps it while
// it keeps using it. Kept as one file per number in a folder, so that it outlives the relay; without
// a folder only while the relay runs. Bindings are bounded per key, per network of the address that
// made them and in all, and one unused for the expiry time is dropped: nobody fills the book for
// good, and a number its owner gave up becomes free again.

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace vermittlung {

struct Bindungsgrenzen {
  std::size_t je_schluessel = 4;  // numbers one key may hold (a device has one)
  std::size_t je_netz = 64;       // bindings made from one network (IPv4 /24, IPv6 /64)
  std::size_t gesamt = 100'000;
  std::chrono::seconds verfall{std::chrono::hours(24 * 90)};  // unused this long: the number is free
};

class Schluesselbuch {
 public:
  using Zeit = std::chrono::system_clock::time_point;
  enum class Bindung { gebunden, je_schluessel_voll, je_netz_voll, voll, nicht_haltbar };

  // Reads the bindings the folder holds; those expired by now are deleted.
  Schluesselbuch(std::optional<std::filesystem::path> ordner, Bindungsgrenzen grenzen, Zeit jetzt);
  // The key the number is bound to; none while it is free (or its binding expired).
  std::optional<std::string> schluessel(const std::string& nummer, Zeit jetzt);
  // The owner proved itself again: its binding counts as used now.
  void benutzt(const std::string& nummer, Zeit jetzt);
  // Binds a free number to the key, made from the network netz, unless a bound says no.
  Bindung binden(const std::string& nummer, const std::string& schluessel, const std::string& netz, Zeit jetzt);
  std::size_t anzahl() const { return eintraege_.size(); }

 private:
  struct Eintrag {
    std::string schluessel;
    std::string netz;
    Zeit zuletzt;
  };
  using Eintraege = std::map<std::string, Eintrag>;

  bool schreiben(const std::string& nummer, const Eintrag& e);
  void aufnehmen(const std::string& nummer, Eintrag e);
  Eintraege::iterator entfernen(Eintraege::iterator it);
  bool abgelaufen(const Eintrag& e, Zeit jetzt) const { return jetzt - e.zuletzt > grenzen_.verfall; }

  std::optional<std::filesystem::path> ordner_;
  Bindungsgrenzen grenzen_;
  Eintraege eintraege_;
  std::map<std::string, std::size_t> je_schluessel_, je_netz_;
  Zeit naechste_durchsicht_{};  // for expired bindings, when a bound is reached
};

// The name of a binding's reason for the log and the refusal.
const char* name(Schluesselbuch::Bindung b);

}  // namespace vermittlung
