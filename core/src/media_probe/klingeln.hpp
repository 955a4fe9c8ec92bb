#pragma once
// The waiting host's wait for a ring: who rang and which kind of access it asks for.

#include "quandel/ereignis.hpp"
#include "quandel/fehler.hpp"
#include "quandel/ws.hpp"
#include "quandel/zugang.hpp"

#include <boost/asio/awaitable.hpp>

#include <string>

namespace quandel::media_probe {

struct Klingeln {
  std::string von;
  zugang::ZugangArt art;
};

// The waiting host reads until a usable ring arrives; every other ending ends the session.
boost::asio::awaitable<Ergebnis<Klingeln>> auf_klingeln_warten(ws::Verbindung& verbindung, const std::string& id,
                                                               ereignis::Ereignisse& senke);

}  // namespace quandel::media_probe
