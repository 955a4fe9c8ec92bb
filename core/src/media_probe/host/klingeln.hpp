#pragma once
// The waiting host's wait for a ring: who rang and which kind of access it asks for.

#include "media_probe/host/klingel_buch.hpp"
#include "quandel/ereignis.hpp"
#include "quandel/fehler.hpp"
#include "quandel/signalisierung/signal.hpp"
#include "quandel/signalisierung/ws.hpp"
#include "quandel/zugang/zugang.hpp"
#include "signalisierung/signalweg.hpp"

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>

namespace quandel::media_probe {

struct Klingeln {
  KlingelBuch::Anrufer anrufer;
  zugang::ZugangArt art;
};

// The waiting host reads until a usable ring arrives. Empty when the relay connection closed or
// broke first (the host then connects anew and waits on); the relay's own report ends the session,
// except that on a new connection (wieder) a number still taken by the broken one, or a proof
// that answered the broken one's challenge, is tried again. The relay's challenge is answered
// through ausgang, with a message to the host itself behind the proof: when it comes back, the
// registration stands. Refused for the relay's overload before that, the wait ends empty with
// ueberlastet set (the host tries again later; its screen says it waits for the relay, ueberlastet
// as it comes in), and the registration that stands clears it and says the host waits again. A
// ring from a caller that the ledger does not take now is refused as busy through ausgang. A ring
// that waited in the queue is taken first, once the registration stands.
boost::asio::awaitable<Ergebnis<std::optional<Klingeln>>> auf_klingeln_warten(
    ws::Verbindung& verbindung, const anmeldung::Anmeldung& anmeldung, ereignis::Ereignisse& senke,
    const signalweg::Schlange::Sender& ausgang, bool& ueberlastet, bool wieder = false);

// What the host's session has to do about a ring that came while it runs.
enum class Nebenklingel {
  nichts,   // the ring was refused as busy, ignored, or waits in the queue
  vorrang,  // a proven caller waits: the session's caller, silent so far, is let go now
  ersetzt,  // the session's own peer rang anew under its proven number: it restarted, the session ends
};

// Where the host's session stands when the ring comes.
struct Sitzungsblick {
  const KlingelBuch::Anrufer& gegenueber;  // the session's caller, as its ring named it
  bool zugelassen{};                       // the caller passed the admission
  bool hallo_da{};                         // the caller answered the call back
};

// A ring to the waiting host id while one of its sessions runs. While the session's caller has not
// answered, another ring waits in the queue (or is refused as busy when the ledger or the queue has
// no room for it); once the caller is admitted, the host is busy. Only a ring the relay vouches for
// under the peer's own proven number, after the peer was admitted, ends the running session; the
// new caller still passes the admission of the session that takes it.
Nebenklingel klingel_waehrend_sitzung(const std::string& id, const signal::Signal::Klingel& k,
                                      const Sitzungsblick& sitzung, const signalweg::Schlange::Sender& ausgang);

// The host's caller is admitted: the rings waiting for it hear that it is busy.
void wartende_abweisen(const std::string& id, const signalweg::Schlange::Sender& ausgang);

}  // namespace quandel::media_probe
