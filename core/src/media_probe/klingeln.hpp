#pragma once
// The waiting host's wait for a ring: who rang and which kind of access it asks for.

#include "quandel/ereignis.hpp"
#include "quandel/fehler.hpp"
#include "quandel/ws.hpp"
#include "quandel/zugang.hpp"
#include "signalweg.hpp"

#include <boost/asio/awaitable.hpp>

#include <string>

namespace quandel::media_probe {

struct Klingeln {
  std::string von;
  zugang::ZugangArt art;
};

// The waiting host reads until a usable ring arrives; every other ending ends the session. A ring
// from a caller that the ledger does not take now is refused as busy through ausgang.
boost::asio::awaitable<Ergebnis<Klingeln>> auf_klingeln_warten(ws::Verbindung& verbindung, const std::string& id,
                                                               ereignis::Ereignisse& senke,
                                                               const signalweg::Schlange::Sender& ausgang);

}  // namespace quandel::media_probe
