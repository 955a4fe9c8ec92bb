#pragma once
// What the session engine uses of the data channels: the receive settings, the process-wide
// command slot through which the C interface queues data commands, and the main-queue report.
// The channels themselves come with the data-channel work.

#include "quandel/daten/datei.hpp"

#include <filesystem>
#include <functional>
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

// The running data session's command receiver; it answers whether it took the command.
using Empfaenger = std::function<bool(Befehl)>;

// Replaces the process-wide slot (a newer session takes it over).
void install_befehlskanal(Empfaenger empfaenger);
// Empties the slot; later commands are refused.
void schliesse_befehlskanal();

// False when no data session holds the slot or it refused the command.
bool datei_senden(std::string pfad);
bool zwischenablage_setzen(bool an);

}  // namespace befehl

namespace zwischenablage {

// True on the process's main thread, which then counts as serving the main queue (clipboard
// sharing needs that); the flag is never cleared.
bool mainqueue_bedient_melden();
bool mainqueue_bedient();

}  // namespace zwischenablage

}  // namespace quandel::daten
