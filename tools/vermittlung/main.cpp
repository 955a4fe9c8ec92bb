// vermittlung: a small signalling relay. Clients register their device number (nine digits) with
// a Register signal; every other signal of a registered client goes to the client registered under
// its "to", with "from" set to the sender's own number whatever the sender wrote there. Problems
// come back to the sender as a Fehler signal with a reason word in "grund". Prints its port when it
// listens, refusals (a few a second per connection, the rest counted) and a line when a connection
// ends (a few a second in all, the rest counted). What waits in a queue is paid for by the receiver and the sender
// alike; connections are bounded in all, per address and in how long they may sit unregistered.
#include "einstellungen.hpp"
#include "vermittlung.hpp"
#include "zeile.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <fmt/format.h>

#include <csignal>
#include <cstdio>
#include <string_view>

namespace asio = boost::asio;

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--help") {
    fmt::print("{}", vermittlung::aufruf);
    return 0;
  }
  const auto einstellungen = vermittlung::einstellungen_lesen(argc, argv);
  if (!einstellungen) {
    fmt::print(stderr, "{}", vermittlung::aufruf);
    return 2;
  }
  asio::io_context io(1);
  auto lauscher = quandel::ws::Lauscher::oeffnen(io.get_executor(), einstellungen->adresse, einstellungen->port,
                                                 einstellungen->tls, einstellungen->optionen);
  if (!lauscher) {
    fmt::print(stderr, "vermittlung: {}\n", lauscher.error().meldung);
    return 1;
  }
  vermittlung::zeile(fmt::format("VERMITTLUNG adresse={} port={} tls={} max_verbindungen={} max_je_adresse={}",
                                 einstellungen->adresse, lauscher->port(), einstellungen->tls ? "ja" : "nein",
                                 einstellungen->optionen.max_verbindungen, einstellungen->optionen.max_je_adresse));
  vermittlung::Vermittlung v(einstellungen->grenzen, einstellungen->schluesselordner);
  asio::co_spawn(
      io, lauscher->bedienen([&v](quandel::Ergebnis<quandel::ws::Verbindung> verbindung, std::string gegenstelle) {
        return v.bedienen(std::move(verbindung), std::move(gegenstelle));
      }),
      asio::detached);
  asio::signal_set signale(io, SIGINT, SIGTERM);
  signale.async_wait([&](auto, int) { io.stop(); });
  io.run();
  return 0;
}
