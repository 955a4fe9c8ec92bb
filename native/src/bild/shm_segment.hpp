#pragma once
// A shared-memory segment attached to this process and to an X server (MIT-SHM): pictures pass
// through it without going over the connection.

#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <cstddef>
#include <cstdint>

#include "verbindung/xcb_raii.hpp"

namespace shim {

class ShmSegment {
 public:
  ShmSegment() = default;
  ShmSegment(const ShmSegment&) = delete;
  ShmSegment& operator=(const ShmSegment&) = delete;
  ~ShmSegment() {
    if (conn_ != nullptr && attached_) xcb_shm_detach(conn_, seg_);
    if (conn_ != nullptr) xcb_flush(conn_);
    if (addr_ != nullptr) shmdt(addr_);
  }

  // Attaches bytes of fresh memory; this process maps it read-only when only the server writes.
  // One round trip, so only at set-up or a size change.
  bool attach(xcb_connection_t* conn, std::size_t bytes, bool read_only) {
    conn_ = conn;
    const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (id < 0) return false;
    void* addr = shmat(id, nullptr, read_only ? SHM_RDONLY : 0);
    if (addr == reinterpret_cast<void*>(-1)) {
      shmctl(id, IPC_RMID, nullptr);
      return false;
    }
    addr_ = static_cast<std::uint8_t*>(addr);
    size_ = bytes;
    seg_ = xcb_generate_id(conn);
    xcb_raii::Antwort<xcb_generic_error_t> error(
        xcb_request_check(conn, xcb_shm_attach_checked(conn, seg_, static_cast<std::uint32_t>(id), read_only ? 0 : 1)));
    // Once both sides are attached the segment can be marked for removal: it goes with the last
    // detach, even if this process dies.
    shmctl(id, IPC_RMID, nullptr);
    attached_ = !error;
    return attached_;
  }

  xcb_shm_seg_t id() const { return seg_; }
  std::uint8_t* data() const { return addr_; }
  std::size_t size() const { return size_; }

 private:
  xcb_connection_t* conn_ = nullptr;
  xcb_shm_seg_t seg_ = 0;
  std::uint8_t* addr_ = nullptr;
  std::size_t size_ = 0;
  bool attached_ = false;
};

}  // namespace shim
