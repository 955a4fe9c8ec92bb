#include "bild/shm_segment.hpp"

#include <sys/ipc.h>
#include <sys/shm.h>
#include <unistd.h>

#include <utility>

#include "verbindung/xcb_raii.hpp"

namespace shim {

std::shared_ptr<ShmSpeicher> ShmSpeicher::anlegen(std::size_t bytes) {
  const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  if (id < 0) return nullptr;
  void* addr = shmat(id, nullptr, 0);
  shmctl(id, IPC_RMID, nullptr);
  if (addr == reinterpret_cast<void*>(-1)) return nullptr;
  auto* daten = static_cast<std::uint8_t*>(addr);
  // Each page touched here, not at the first grab or paint.
  const auto seite = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  for (std::size_t i = 0; i < bytes; i += seite) daten[i] = 0;
  return std::make_shared<ShmSpeicher>(Schluessel{}, id, daten, bytes);
}

ShmSpeicher::~ShmSpeicher() { shmdt(daten_); }

std::unique_ptr<ShmSegment> ShmSegment::anbinden(xcb_connection_t* conn, std::shared_ptr<ShmSpeicher> speicher,
                                                 bool server_schreibt) {
  if (!speicher) return nullptr;
  const xcb_shm_seg_t seg = xcb_generate_id(conn);
  xcb_raii::Antwort<xcb_generic_error_t> fehler(xcb_request_check(
      conn,
      xcb_shm_attach_checked(conn, seg, static_cast<std::uint32_t>(speicher->kennung()), server_schreibt ? 0 : 1)));
  if (fehler) return nullptr;
  return std::make_unique<ShmSegment>(Schluessel{}, conn, seg, std::move(speicher));
}

ShmSegment::~ShmSegment() {
  xcb_shm_detach(conn_, seg_);
  xcb_flush(conn_);
}

}  // namespace shim
