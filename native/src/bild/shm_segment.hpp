#pragma once
// Shared memory between this process and an X server (MIT-SHM): pictures pass through it without
// going over the connection. The memory and its attachment to one connection are apart, so that
// memory can outlive a connection and serve the next one (the X11 capture keeps its own).

#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace shim {

// A shared-memory segment mapped into this process, writable, its pages touched. It is marked for
// removal from the start: it goes with the last detach, even if this process dies. An X server may
// still attach it by its id while it is mapped here (Linux allows that of a marked segment).
class ShmSpeicher {
  struct Schluessel {
    explicit Schluessel() = default;
  };

 public:
  ShmSpeicher(Schluessel, int kennung, std::uint8_t* daten, std::size_t groesse)
      : kennung_(kennung), daten_(daten), groesse_(groesse) {}     // made by anlegen() alone
  static std::shared_ptr<ShmSpeicher> anlegen(std::size_t bytes);  // null when it cannot be had
  ~ShmSpeicher();
  ShmSpeicher(const ShmSpeicher&) = delete;
  ShmSpeicher& operator=(const ShmSpeicher&) = delete;

  int kennung() const { return kennung_; }
  std::uint8_t* daten() const { return daten_; }
  std::size_t groesse() const { return groesse_; }

 private:
  int kennung_;
  std::uint8_t* daten_;
  std::size_t groesse_;
};

// Shared memory attached to one connection's X server; detached when it goes.
class ShmSegment {
  struct Schluessel {
    explicit Schluessel() = default;
  };

 public:
  ShmSegment(Schluessel, xcb_connection_t* verbindung, xcb_shm_seg_t segment, std::shared_ptr<ShmSpeicher> speicher)
      : verbindung_(verbindung), segment_(segment), speicher_(std::move(speicher)) {}  // made by anbinden() alone
  ShmSegment(const ShmSegment&) = delete;
  ShmSegment& operator=(const ShmSegment&) = delete;
  ~ShmSegment();
  // Attaches the memory, for the server to write into (a grab) or only to read (a picture put); one
  // round trip, so only at set-up or a size change. Null without memory or when the server refused.
  static std::unique_ptr<ShmSegment> anbinden(xcb_connection_t* verbindung, std::shared_ptr<ShmSpeicher> speicher,
                                              bool server_schreibt);

  xcb_shm_seg_t kennung() const { return segment_; }
  std::uint8_t* daten() const { return speicher_->daten(); }
  std::size_t groesse() const { return speicher_->groesse(); }
  const std::shared_ptr<ShmSpeicher>& speicher() const { return speicher_; }

 private:
  xcb_connection_t* verbindung_;
  xcb_shm_seg_t segment_;
  std::shared_ptr<ShmSpeicher> speicher_;
};

}  // namespace shim
