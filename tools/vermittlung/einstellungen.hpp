#pragma once
// What the relay is started with: where it listens and the limits that keep one client from
// taking what others need.

#include "kontingent.hpp"
#include "schluesselbuch.hpp"
#include "basis/netzbereich.hpp"
#include "quandel/signalisierung/ws.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace vermittlung {

struct Grenzen {
  std::size_t max_schlange = 256;                    // messages queued for one client
  std::size_t max_puffer = 8 * 1024 * 1024;          // bytes queued for one client
  std::size_t max_puffer_gesamt = 64 * 1024 * 1024;  // bytes queued for all clients together
  // A message that would leave larger than this (clients take what the relay takes) is refused.
  std::size_t max_nachricht = 1024 * 1024;
  // Bytes one client may have in queues (others' and its own replies) before its reading waits.
  std::size_t max_absender = 2 * 1024 * 1024;
  // What one client may send on average, in bytes a second; a burst may reach max_absender.
  std::size_t absender_rate = 64 * 1024;
  // A client held back this long in all is cut off.
  std::chrono::milliseconds drossel_frist{std::chrono::seconds(5)};
  // From the accepted connection to the registration.
  std::chrono::milliseconds anmelde_frist{std::chrono::seconds(5)};
  // A registered client that neither sends nor receives anything this long is let go (0: never): a
  // number nobody uses holds no slot for a day. Its device registers again at once (a waiting
  // host, a session whose media path carries it), and the slot it held meanwhile served another.
  std::chrono::milliseconds leerlauf{std::chrono::minutes(10)};
  // A registration refused because another connection holds the number pings that connection;
  // one that shows no sign of life within this time is let go (its owner's next try gets in).
  std::chrono::milliseconds lebenszeichen_frist{std::chrono::seconds(2)};
  // A number whose proven connection ended this recently is on its way back: a waiting host between
  // two sessions (half a second, seconds on a loaded machine or behind a slow portal), a device
  // restarted or moved. A ring for it gets silence, as for a registered number that does not
  // answer, so that its caller rings again instead of hearing that nobody is there.
  std::chrono::milliseconds rueckkehr_frist{std::chrono::seconds(5)};
  // How often a sender hears that nobody is registered under a number. Told every time, it would
  // name who is online: a message to a registered number that does not answer gets silence, so
  // whoever sends to every number of a range would learn all that are registered. Past the budget
  // the sender hears nothing, as from a registered number that does not answer. A viewer asks once
  // per ring and a host a few times per interrupted session: their answers come within it.
  Kontingentgrenzen auskunft{
      .je_verbindung = 4, .je_verbindung_rate = 1, .je_netz = 32, .je_netz_rate = 8, .netze = 4096};
  // How many proofs of a key the relay verifies for one connection and one network (each costs it
  // about 0.4 ms of its one thread): a device proves once per connection. 50 a second are 2 % of a
  // core, so that one network's proofs leave the others theirs; a proof beyond the budget waits (the
  // connection's reading with it) and is refused when it would wait longer than a sender may be
  // held back.
  Kontingentgrenzen nachweise{
      .je_verbindung = 2, .je_verbindung_rate = 0.5, .je_netz = 50, .je_netz_rate = 50, .netze = 4096};
  // And how many in all, a second and at once (0: no bound): networks enough, each within its
  // share, would otherwise take the whole thread. 500 are a fifth of a core. A proof of the key a
  // number is bound to (a device that comes back) takes from that first and then from a budget of
  // twice as much of its own, so that it never queues behind new keys, whoever sends those.
  double nachweise_gesamt = 500;
  // How many numbers keys may hold, and how long an unused binding lasts.
  Bindungsgrenzen bindungen;
  // What counts as one network for the bounds per network.
  basis::netzbereich::Laengen netz;
};

struct Einstellungen {
  std::string adresse = "127.0.0.1";
  std::uint16_t port = 0;
  std::optional<quandel::ws::TlsDateien> tls;
  quandel::ws::Optionen optionen;
  Grenzen grenzen;
  // Where the numbers' device keys are kept (none: only while the relay runs).
  std::optional<std::filesystem::path> schluesselordner;
};

// Connections one address may hold at once unless --max-je-adresse says otherwise.
constexpr std::size_t standard_je_adresse = 32;

// The command line; none when it is not understood.
std::optional<Einstellungen> einstellungen_lesen(int argc, char** argv);

extern const char* const aufruf;

}  // namespace vermittlung
