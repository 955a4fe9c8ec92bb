#pragma once
// Memory of the X11 capture that the process keeps from one capture to the next: the shared-memory
// segment the server grabs into and a few frames. Fresh memory is dear in a virtual machine (every
// page zeroed at its first touch, by this process or the X server): at 1080p on a loaded machine a
// capture's start on fresh memory took 15-25 ms and up to 140 ms, on kept memory 10-15 ms. A
// waiting host makes it ahead of the ring (sck_reserve); a stopped capture hands back what it used.
// Kept for one monitor size and one frame size: memory of another size is freed, the rest at the
// process's end.

#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "bild/frame.hpp"

namespace shim::x11 {

// A shared-memory segment mapped into this process, writable, its pages touched. It is marked for
// removal from the start: it goes with the last detach, even if this process dies. An X server may
// still attach it by its id while it is mapped here (Linux allows that of a marked segment).
class GrabSpeicher {
  struct Schluessel {
    explicit Schluessel() = default;
  };

 public:
  GrabSpeicher(Schluessel, int kennung, std::uint8_t* daten, std::size_t groesse)
      : kennung_(kennung), daten_(daten), groesse_(groesse) {}      // made by anlegen() alone
  static std::shared_ptr<GrabSpeicher> anlegen(std::size_t bytes);  // null when it cannot be had
  ~GrabSpeicher();
  GrabSpeicher(const GrabSpeicher&) = delete;
  GrabSpeicher& operator=(const GrabSpeicher&) = delete;

  int kennung() const { return kennung_; }
  std::uint8_t* daten() const { return daten_; }
  std::size_t groesse() const { return groesse_; }

 private:
  int kennung_;
  std::uint8_t* daten_;
  std::size_t groesse_;
};

// A GrabSpeicher attached to one connection's X server; detached when it goes.
class GrabSegment {
  struct Schluessel {
    explicit Schluessel() = default;
  };

 public:
  GrabSegment(Schluessel, xcb_connection_t* conn, xcb_shm_seg_t seg, std::shared_ptr<GrabSpeicher> speicher)
      : conn_(conn), seg_(seg), speicher_(std::move(speicher)) {}  // made by anbinden() alone
  GrabSegment(const GrabSegment&) = delete;
  GrabSegment& operator=(const GrabSegment&) = delete;
  ~GrabSegment();
  // Attaches memory for the server to write into; one round trip. Null when the server refused it.
  static std::unique_ptr<GrabSegment> anbinden(xcb_connection_t* conn, std::shared_ptr<GrabSpeicher> speicher);

  xcb_shm_seg_t id() const { return seg_; }
  std::uint8_t* data() const { return speicher_->daten(); }
  const std::shared_ptr<GrabSpeicher>& speicher() const { return speicher_; }

 private:
  xcb_connection_t* conn_;
  xcb_shm_seg_t seg_;
  std::shared_ptr<GrabSpeicher> speicher_;
};

// The kept segment when it has `bytes`, else a new one (the kept one of another size is freed);
// null when none can be had. The kept one is handed to one capture at a time.
std::shared_ptr<GrabSpeicher> speicher_nehmen(std::size_t bytes);
// The kept frames of w x h (none when they have another size), for a new capture's pool.
std::vector<std::unique_ptr<SckFrame>> bilder_nehmen(int32_t w, int32_t h);
// What a stopped capture used, kept for the next one in place of what is kept (at most a few
// frames); frames of a size other than the segment's captures asked for are kept as well.
void zurueckgeben(std::shared_ptr<GrabSpeicher> speicher, std::vector<std::unique_ptr<SckFrame>> bilder);
// Makes what a capture of the X server's main monitor at frame size w x h takes, unless it is kept
// already; connects to the server for the monitor's size, nothing more. Bytes kept now.
std::size_t vorhalten(int32_t w, int32_t h);
// Bytes kept now.
std::size_t gehalten();

}  // namespace shim::x11
