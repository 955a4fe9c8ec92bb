/*
 * Creates a System V segment, maps and zeroes it, then attaches it to an X server by its id.
 * anlegen() comes first; anbinden() takes a share of its result, so the mapping here outlasts the
 * attachment. Both report failure as null.
 */
#include "bild/shm_segment.hpp"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <utility>

#include "verbindung/xcb_raii.hpp"

namespace shim {

std::shared_ptr<ShmSpeicher> ShmSpeicher::anlegen(std::size_t bytes) {
  const int kennzahl = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (kennzahl < 0) return nullptr;
  void* adresse = shmat(kennzahl, nullptr, 0);
  // Comes before the check on shmat, so a failed mapping leaves no segment behind either.
  shmctl(kennzahl, IPC_RMID, nullptr);
  if (adresse == reinterpret_cast<void*>(-1)) return nullptr;
  auto* daten = static_cast<std::uint8_t*>(adresse);
  // Each page touched here, not at the first grab or paint.
  const auto seite = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  for (std::size_t i = 0; i < bytes; i += seite) daten[i] = 0;
  return std::make_shared<ShmSpeicher>(Schluessel{}, kennzahl, daten, bytes);
}

ShmSpeicher::~ShmSpeicher() { shmdt(daten_); }

std::unique_ptr<ShmSegment> ShmSegment::anbinden(xcb_connection_t* verbindung, std::shared_ptr<ShmSpeicher> speicher,
                                                 bool server_schreibt) {
  if (!speicher) return nullptr;
  const xcb_shm_seg_t segment = xcb_generate_id(verbindung);
  xcb_raii::Antwort<xcb_generic_error_t> fehler(xcb_request_check(
      verbindung, xcb_shm_attach_checked(verbindung, segment, static_cast<std::uint32_t>(speicher->kennung()),
                                         server_schreibt ? 0 : 1)));
  if (fehler) return nullptr;
  return std::make_unique<ShmSegment>(Schluessel{}, verbindung, segment, std::move(speicher));
}

ShmSegment::~ShmSegment() {
  // The flush sends the detach now, not with some later request; speicher_ is let go only after
  // this body.
  xcb_shm_detach(verbindung_, segment_);
  xcb_flush(verbindung_);
}

}  // namespace shim
