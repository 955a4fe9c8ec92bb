#pragma once
// The waiting host's wait for a ring: who rang and which kind of access it asks for.

#include "media_probe/host/klingel_buch.hpp"
#include "quandel/ereignis.hpp"
#include "quandel/fehler.hpp"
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
// through ausgang, and so is a ring from a caller that the ledger does not take now (as busy).
boost::asio::awaitable<Ergebnis<std::optional<Klingeln>>> auf_klingeln_warten(
    ws::Verbindung& verbindung, const anmeldung::Anmeldung& anmeldung, ereignis::Ereignisse& senke,
    const signalweg::Schlange::Sender& ausgang, bool wieder = false);

}  // namespace quandel::media_probe
