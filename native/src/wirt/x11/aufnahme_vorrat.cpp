#include "wirt/x11/aufnahme_vorrat.hpp"

#include <xcb/shm.h>

#include <mutex>
#include <utility>

#include "verbindung/xcb_raii.hpp"
#include "wirt/x11/hauptmonitor.hpp"

namespace shim::x11 {

namespace {

// Frames kept: the first grab takes one, the next one while the consumer may still hold the first.
constexpr std::size_t kBilder = 2;

struct Vorrat {
  std::mutex sperre;
  std::shared_ptr<ShmSpeicher> speicher;
  std::vector<std::unique_ptr<SckFrame>> bilder;
};

Vorrat& vorrat() {
  static Vorrat v;
  return v;
}

std::size_t bytes_von(const std::vector<std::unique_ptr<SckFrame>>& bilder) {
  std::size_t n = 0;
  for (const auto& b : bilder) n += b->pixel.size();
  return n;
}

std::size_t bytes_gehalten(const Vorrat& v) { return (v.speicher ? v.speicher->groesse() : 0) + bytes_von(v.bilder); }

}  // namespace

std::shared_ptr<ShmSpeicher> speicher_nehmen(std::size_t bytes) {
  std::shared_ptr<ShmSpeicher> alt;
  {
    auto& v = vorrat();
    std::lock_guard g(v.sperre);
    alt = std::move(v.speicher);
  }
  if (alt && alt->groesse() == bytes) return alt;
  alt.reset();  // freed before the new one is made
  return ShmSpeicher::anlegen(bytes);
}

std::vector<std::unique_ptr<SckFrame>> bilder_nehmen(int32_t w, int32_t h) {
  std::vector<std::unique_ptr<SckFrame>> bilder;
  {
    auto& v = vorrat();
    std::lock_guard g(v.sperre);
    bilder.swap(v.bilder);
  }
  if (!bilder.empty() && (bilder.front()->breite != w || bilder.front()->hoehe != h)) bilder.clear();
  return bilder;
}

void zurueckgeben(std::shared_ptr<ShmSpeicher> speicher, std::vector<std::unique_ptr<SckFrame>> bilder) {
  if (bilder.size() > kBilder) bilder.resize(kBilder);
  auto& v = vorrat();
  std::lock_guard g(v.sperre);
  // What was kept goes at the end of this scope, after the lock.
  if (speicher) std::swap(v.speicher, speicher);
  if (!bilder.empty()) std::swap(v.bilder, bilder);
}

std::size_t vorhalten(int32_t w, int32_t h) {
  if (w <= 0 || h <= 0) return gehalten();
  int nr = 0;
  const auto verbindung = xcb_raii::verbinden(&nr);
  if (!verbindung) return gehalten();
  const xcb_query_extension_reply_t* shm = xcb_get_extension_data(verbindung.get(), &xcb_shm_id);
  const xcb_screen_t* bildschirm = xcb_raii::bildschirm(verbindung.get(), nr);
  if (shm == nullptr || !shm->present || bildschirm == nullptr) return gehalten();
  monitore_beobachten(verbindung.get(), bildschirm->root);
  const auto monitor = hauptmonitor(verbindung.get(), bildschirm);
  if (!monitor) return gehalten();
  auto speicher = speicher_nehmen(std::size_t{monitor->w} * monitor->h * 4);
  auto bilder = bilder_nehmen(w, h);
  while (bilder.size() < kBilder) {
    auto bild = bild_anlegen(w, h, SCK_FORMAT_BGRA);
    if (!bild) break;
    bilder.push_back(std::move(bild));
  }
  zurueckgeben(std::move(speicher), std::move(bilder));
  return gehalten();
}

std::size_t gehalten() {
  auto& v = vorrat();
  std::lock_guard g(v.sperre);
  return bytes_gehalten(v);
}

}  // namespace shim::x11
