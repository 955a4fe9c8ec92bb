#include "media_probe/host/encoder_vorrat.hpp"

#include "media_probe/host/aufnahme_kodierung.hpp"
#include "media_probe/host/bitrate_regler.hpp"
#include "quandel/input/macos.hpp"
#include "quandel/protokoll.hpp"

#include "sck.h"

#include <rtc/peer_connection.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string_view>

namespace quandel::media_probe {

namespace {

// The send size of the process's last session, width << 32 | height; 0 before the first.
std::atomic<std::uint64_t> g_letzte_sendegroesse{0};

// The size to make the encoder for. On X11 the screen's size is the X server's answer; the Wayland
// desktops would be asked through their compositor or portal, which a waiting host leaves alone.
std::optional<media::Groesse> erwartete_groesse(bool bildschirm) {
  if (!bildschirm) return sendegeometrie_fuer(false, 0, 0).bild;
  if (std::string_view(sck_backend()) == "x11") {
    const auto px = input::macos::main_display_pixels();
    if (px.px_w > 0 && px.px_h > 0) return sendegeometrie_fuer(true, px.px_w, px.px_h).bild;
  }
  const auto letzte = g_letzte_sendegroesse.load();
  if (letzte == 0) return std::nullopt;
  return media::Groesse{static_cast<std::uint32_t>(letzte >> 32), static_cast<std::uint32_t>(letzte)};
}

}  // namespace

void sendegroesse_merken(media::Groesse g) { g_letzte_sendegroesse.store(std::uint64_t{g.breite} << 32 | g.hoehe); }

EncoderVorrat::EncoderVorrat(Schluessel) {}

std::unique_ptr<EncoderVorrat> EncoderVorrat::anlegen(const MediaProbeConfig& config) {
  rtc::PeerConnection::preload();
  auto v = std::make_unique<EncoderVorrat>(Schluessel{});
  // The rate the session starts at on the path it expects, as HostVorstart makes it.
  const auto kbps = startwert_fuer_weg(config.startwert_kbps, config.nur_relay).kbps;
  v->bildschirm_ = config.quelle == FrameSource::Screen;
  v->faden_ = std::jthread([v = v.get(), kbps] {
    const auto g = erwartete_groesse(v->bildschirm_);
    const auto ms = [](std::chrono::steady_clock::time_point seit) {
      return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - seit).count();
    };
    if (g) {
      const auto anfang = std::chrono::steady_clock::now();
      auto e = encoder_machen(*g, kbps);
      const auto gemacht = ms(anfang);
      // x264 allocates its pictures over its first two encodes (a reference and the next input).
      // The session's first picture is a key frame it asks for, as after any earlier picture.
      for (std::uint64_t n = 0; e && n < 2; ++n) (void)e->encode(n);
      if (e)
        protokoll::log().info("Encoder vorgehalten: {}x{} in {} ms (gemacht in {} ms)", g->breite, g->hoehe, ms(anfang),
                              gemacht);
      v->groesse_ = *g;
      v->encoder_ = std::move(e);
    }
    v->bereit_.count_down();
    // The capture's preparation after the encoder, and only while nobody rang: a session waits for a
    // missing encoder longer than for a capture started on fresh memory (170-220 ms against 10-200
    // ms on a loaded machine, the capture's start beside the connection's), and made beside the
    // encoder it delayed the encoder by as much. A session that starts while it is made waits for
    // it and takes it over (sck_reserve).
    if (g && v->bildschirm_ && !v->abgeholt_.load()) {
      const auto anfang = std::chrono::steady_clock::now();
      const auto bytes = sck_reserve(static_cast<std::int32_t>(g->breite), static_cast<std::int32_t>(g->hoehe));
      if (bytes > 0)
        protokoll::log().info("Aufnahmespeicher vorgehalten: {} MB in {} ms", (bytes + (1 << 19)) >> 20, ms(anfang));
    }
  });
  return v;
}

EncoderVorrat::~EncoderVorrat() {
  if (faden_.joinable()) faden_.join();
  // Nobody rang, or the caller was not admitted: the host stops waiting, and what it kept for the
  // capture goes (the next wait makes it again).
  if (bildschirm_ && !abgeholt_.load()) sck_reserve_free();
}

std::optional<media::Encoder> EncoderVorrat::nehmen(media::Groesse g) {
  abgeholt_.store(true);
  bereit_.wait();
  if (!encoder_ || groesse_ != g) {
    encoder_.reset();
    return std::nullopt;
  }
  return std::exchange(encoder_, std::nullopt);
}

}  // namespace quandel::media_probe
