#pragma once
// What a viewer makes before it rings, so that its first picture after the ring does not wait for
// it (the waiting host's counterpart: host/encoder_vorrat): the process's one-time set-up of the
// media keys' ciphers (libsrtp, 40-110 ms, which the viewer's connection waited for at its DTLS
// end up to 33 ms), the display's decoder made ready for the largest picture a host sends (the
// memory of its first pictures touched, 55-175 ms on a loaded machine, and its codec run once on a
// key frame of that size, so that the stream's first picture finds libavcodec's tables and
// per-picture buffers made), and OpenSSL's first use. Nothing goes to the network. Held while
// nobody rings: the decoder's four 1080p pictures (one holds the codec's own key frame) and its
// tables, about 15 MB, in the display, which keeps its decoder for the process's life once a
// session ran anyway.

#include "quandel/anzeige_naht.hpp"

#include <chrono>
#include <cstdint>
#include <future>
#include <memory>
#include <thread>

namespace quandel::media_probe {

class ViewerVorrat {
  struct Schluessel {
    explicit Schluessel() = default;
  };

 public:
  // Starts the preparation of display anzeige on a thread of its own.
  static std::shared_ptr<ViewerVorrat> anlegen(std::shared_ptr<media::Anzeige> anzeige);
  explicit ViewerVorrat(Schluessel);  // made by anlegen() alone
  ~ViewerVorrat();                    // waits for the thread, lets the display go
  ViewerVorrat(const ViewerVorrat&) = delete;
  ViewerVorrat& operator=(const ViewerVorrat&) = delete;

  // Whether all of it is done (the display's and the ciphers'), waiting for it up to frist.
  bool fertig(std::chrono::milliseconds frist) const;
  // For a session whose units go to anzeige (none: to a display of their own): waits for the
  // display's preparation and lets the prepared display go. True when it is anzeige: its decoder,
  // made ready here, is the session's; false when the session decodes elsewhere. Once.
  bool uebernehmen(const media::Anzeige* anzeige);

 private:
  std::shared_ptr<media::Anzeige> anzeige_;  // until uebernehmen()
  std::promise<void> bereit_;                // the display is prepared (set by the thread)
  std::shared_future<void> bereit_zukunft_ = bereit_.get_future().share();
  std::jthread faden_;
};

// The process's held preparation, which the next viewer session takes (none when none is held);
// the hold is empty afterwards. Made by viewer_vorrat_anlegen (quandel/viewer_vorrat.hpp).
std::shared_ptr<ViewerVorrat> viewer_vorrat_nehmen();

}  // namespace quandel::media_probe
