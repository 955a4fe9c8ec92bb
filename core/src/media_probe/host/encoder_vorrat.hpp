#pragma once
// What a waiting host makes before anyone rings, so that the picture after the ring does not wait
// for it: the encoder for the screen's send size, with two pictures encoded, as x264 allocates its
// pictures at its first encodes, and after it on X11 what the capture's start takes (sck_reserve):
// its memory and a connection to the X server with that memory attached. Fresh memory is dear in a
// virtual machine, every page zeroed at its first touch: a new 1080p encoder's first two pictures
// took 35 ms each, later ones 8-12 ms, and on a loaded machine its making and first picture took
// up to 250 ms after the ring; a capture's start on fresh memory took up to 210 ms there, on kept
// memory 10-15 ms. The process's one-time set-up of the media keys' ciphers is started here too.
// Nothing of the screen is taken: no capture runs and no desktop is asked, so no sharing indicator
// shows while nobody is connected. Held while the host waits at 1080p: about 40 MB for the encoder,
// and on X11 24 MB for the capture (a segment of the monitor's size and two frames of the send
// size) and one connection to the X server; the capture's part is freed when the wait ends without
// a session.

#include "media/encoder.hpp"
#include "quandel/media/helfer.hpp"
#include "quandel/media_probe.hpp"

#include <atomic>
#include <latch>
#include <memory>
#include <optional>
#include <thread>

namespace quandel::media_probe {

class EncoderVorrat {
  struct Schluessel {
    explicit Schluessel() = default;
  };

 public:
  // Starts making the encoder on a thread of its own, for the size the screen sends at when that
  // is known without asking the desktop: the X server's screen, generated pictures, or on another
  // desktop the size this process's last session sent (none is made before the first there).
  static std::unique_ptr<EncoderVorrat> anlegen(const MediaProbeConfig& config);
  explicit EncoderVorrat(Schluessel);  // made by anlegen() alone
  ~EncoderVorrat();                    // waits for the thread; frees the capture's preparation unless
                                       // nehmen() was called
  EncoderVorrat(const EncoderVorrat&) = delete;
  EncoderVorrat& operator=(const EncoderVorrat&) = delete;

  // The encoder made for send size g, once it is made (it waits for the thread); none when it was
  // made for another size or could not be made. Once.
  std::optional<media::Encoder> nehmen(media::Groesse g);

 private:
  media::Groesse groesse_{};
  std::optional<media::Encoder> encoder_;  // written by the thread before bereit_, read after it
  std::latch bereit_{1};                   // the encoder is made (or none can be)
  bool bildschirm_ = false;                // the screen is sent: the capture is prepared too
  std::atomic<bool> abgeholt_{false};      // nehmen() was called: a session took over the wait
  std::jthread faden_;
};

// Keeps the send size of the session that starts now, for the next wait of this process.
void sendegroesse_merken(media::Groesse g);

}  // namespace quandel::media_probe
