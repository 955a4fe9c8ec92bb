/*
 * Keeps two process-wide states: the one receiver that commands are handed to, and a flag saying
 * that the main queue is served. A command sent while no receiver is installed returns false.
 */
#include "quandel/daten.hpp"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <mutex>

namespace quandel::daten {

namespace befehl {
namespace {

std::mutex slot_sperre;
std::shared_ptr<Empfaenger> slot;

bool senden(Befehl b) {
  std::shared_ptr<Empfaenger> empfaenger;
  {
    std::lock_guard lock(slot_sperre);
    empfaenger = slot;
  }
  // Called outside the lock on a reference of its own: the receiver may install or close the
  // channel itself, and closing meanwhile does not destroy it in mid-call.
  return empfaenger && (*empfaenger)(std::move(b));
}

}  // namespace

void install_befehlskanal(Empfaenger empfaenger) {
  std::lock_guard lock(slot_sperre);
  slot = std::make_shared<Empfaenger>(std::move(empfaenger));
}

void schliesse_befehlskanal() {
  std::lock_guard lock(slot_sperre);
  slot.reset();
}

bool datei_senden(std::string pfad) { return senden(DateiSenden{std::move(pfad)}); }
bool zwischenablage_setzen(bool an) { return senden(ZwischenablageSetzen{an}); }

}  // namespace befehl

namespace zwischenablage {
namespace {
std::atomic<bool> bedient{false};
}

bool mainqueue_bedient_melden() {
  // On Linux the two ids are equal only on the process's main thread.
  if (gettid() != getpid()) return false;
  bedient.store(true);
  return true;
}

bool mainqueue_bedient() { return bedient.load(); }

}  // namespace zwischenablage

}  // namespace quandel::daten
