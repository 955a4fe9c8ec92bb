#pragma once
// What the session engine uses of the data channels: the receive settings, the data session with
// its channel loops and clipboard sync, the process-wide command slot through which the C
// interface queues data commands, the session's data task, and the main-queue report.

#include "quandel/daten/datei.hpp"
#include "quandel/daten/kanal.hpp"
#include "quandel/ereignis.hpp"
#include "quandel/postfach.hpp"
#include "quandel/zwischenablage/plattform.hpp"
#include "quandel/zwischenablage/sync.hpp"

#include <boost/asio/awaitable.hpp>

#include <atomic>
#include <memory>
#include <string>
#include <variant>

namespace quandel::daten {

namespace befehl {

struct DateiSenden {
  std::string pfad;
};
struct ZwischenablageSetzen {
  bool an = false;
};
using Befehl = std::variant<DateiSenden, ZwischenablageSetzen>;

// The receiving end of a session's command queue; the data task reads it.
using Empfaenger = std::shared_ptr<Postfach<Befehl>>;

// A new queue in the process-wide slot; the queue there before is closed (its task ends).
Empfaenger install_befehlskanal();
// Closes and empties the slot; later commands are refused.
void schliesse_befehlskanal();

// True when a queue is installed and still open and took the command.
bool senden(Befehl b);
bool datei_senden(std::string pfad);
bool zwischenablage_setzen(bool an);

}  // namespace befehl

// The data task of a session: sends files one after the other and switches clipboard sharing,
// until the command queue ends; then the clipboard sync gives its final report.
boost::asio::awaitable<void> daten_aufgabe(befehl::Empfaenger befehle, std::shared_ptr<kanal::DatenSitzung> sitzung,
                                           ereignis::EreignissePtr ereignisse,
                                           std::shared_ptr<std::atomic<bool>> zb_stop,
                                           std::shared_ptr<quandel::zwischenablage::ZbSync> zb);

namespace zwischenablage {

using quandel::zwischenablage::starten;
using quandel::zwischenablage::ZbSync;
// True on the process's main thread, which then counts as serving the main queue (clipboard
// sharing needs that); the flag is never cleared.
using quandel::zwischenablage::mainqueue_bedient_melden;
inline bool mainqueue_bedient() { return quandel::zwischenablage::mainqueue_wird_bedient(); }

}  // namespace zwischenablage

}  // namespace quandel::daten
