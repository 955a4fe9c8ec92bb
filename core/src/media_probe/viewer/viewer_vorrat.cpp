#include "media_probe/viewer/viewer_vorrat.hpp"

#include "media_probe/viewer/dekodierfaden.hpp"
#include "quandel/protokoll.hpp"
#include "quandel/viewer_vorrat.hpp"

#include "basis/guard.hpp"

#include <rtc/certificate.hpp>
#include <rtc/peer_connection.hpp>

#include <algorithm>
#include <mutex>
#include <utility>

namespace quandel::media_probe {

ViewerVorrat::ViewerVorrat(Schluessel) {}

std::shared_ptr<ViewerVorrat> ViewerVorrat::anlegen(std::shared_ptr<media::Anzeige> anzeige) {
  auto v = std::make_shared<ViewerVorrat>(Schluessel{});
  v->anzeige_ = std::move(anzeige);
  rtc::PeerConnection::preload();
  // The thread ends before the object (its destructor joins it) and reads the display only before
  // it tells that it is done; uebernehmen() lets the display go only after that.
  v->faden_ = std::jthread([v = v.get()] {
    const auto anfang = std::chrono::steady_clock::now();
    // As many pictures as the decode thread makes ready while the connection is made. A failure
    // leaves the decoder to be made as without a preparation; the session waits for this either way.
    basis::guarded([v, anfang] {
      const auto bilder =
          v->anzeige_ ? v->anzeige_->vorbereiten(kVorbereitBreite, kVorbereitHoehe, kVorbereitBilder) : 0;
      if (bilder > 0)
        protokoll::log().info(
            "Viewer vorbereitet: Decoder mit {} Bild(ern) bis {}x{} in {} ms", bilder, kVorbereitBreite,
            kVorbereitHoehe,
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - anfang).count());
      // OpenSSL's first use (its providers, the EC key and signature code) by one certificate made
      // and thrown away: the connection's own took 5-26 ms right after the ring, beside the offer.
      (void)rtc::Certificate::generate();
    });
    v->bereit_.set_value();
  });
  return v;
}

ViewerVorrat::~ViewerVorrat() {
  if (faden_.joinable()) faden_.join();
}

bool ViewerVorrat::fertig(std::chrono::milliseconds frist) const {
  const auto bis = std::chrono::steady_clock::now() + frist;
  if (bereit_zukunft_.wait_until(bis) != std::future_status::ready) return false;
  const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(bis - std::chrono::steady_clock::now());
  return rtc::PeerConnection::preloaded(std::max(rest, std::chrono::milliseconds(0)));
}

bool ViewerVorrat::uebernehmen(const media::Anzeige* anzeige) {
  bereit_zukunft_.wait();
  const auto vorbereitet = std::exchange(anzeige_, nullptr);
  return vorbereitet && vorbereitet.get() == anzeige;
}

namespace {

// The held preparation; its lock is not held while one is waited for. At exit the holder ends
// before what was made after it, and its end waits for the preparation's thread: so what the
// thread uses is made first (OpenSSL's cleanup at exit, run while the thread still made its
// certificate, crashed or hung the process).
struct Halter {
  Halter() {
    rtc::PeerConnection::preload();
    (void)media::prozess_anzeige();
    (void)protokoll::log();
  }
  std::mutex sperre;
  std::shared_ptr<ViewerVorrat> vorrat;
};

Halter& halter() {
  static Halter h;
  return h;
}

}  // namespace

void viewer_vorrat_anlegen() {
  auto& h = halter();
  std::lock_guard lock(h.sperre);
  if (!h.vorrat) h.vorrat = ViewerVorrat::anlegen(media::prozess_anzeige());
}

bool viewer_vorrat_fertig(std::chrono::milliseconds frist) {
  auto& h = halter();
  std::shared_ptr<ViewerVorrat> v;
  {
    std::lock_guard lock(h.sperre);
    v = h.vorrat;
  }
  return v && v->fertig(frist);
}

std::shared_ptr<ViewerVorrat> viewer_vorrat_nehmen() {
  auto& h = halter();
  std::lock_guard lock(h.sperre);
  return std::exchange(h.vorrat, nullptr);
}

}  // namespace quandel::media_probe
