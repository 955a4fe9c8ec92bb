#include "media_probe/viewer/dekodierfaden.hpp"

#include "media/decoder.hpp"
#include "quandel/protokoll.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

namespace quandel::media_probe {

namespace {

// Enqueue errors: the first three each, then one line every 300.
void enqueue_fehler(std::uint64_t zahl, std::int32_t code) {
  if (zahl <= 3) {
    protokoll::log().warn("Anzeige: enqueue-Fehler (Code {})", code);
  } else if ((zahl - 3) % 300 == 0) {
    protokoll::log().warn("Anzeige: enqueue-Fehler — inzwischen {}× seit Beginn, zuletzt Code {}", zahl, code);
  }
}

// What the queue held at most: the figures its bounds are chosen by, logged when the thread ends.
struct Stossbilanz {
  std::size_t hoechstens = 0;  // units waiting at once
  AuSchlange::Uhr::duration laengste{};
  std::uint64_t bilder = 0, nur_dekodiert = 0;

  void sehen(const AuSchlange::Genommen& g) {
    hoechstens = std::max(hoechstens, g.dahinter + 1);
    laengste = std::max(laengste, g.gewartet);
  }
  void melden() const {
    protokoll::log().info(
        "Dekodierfaden: {} Bild(er), davon {} nur dekodiert (ein neueres wartete schon); höchstens {} Einheit(en) "
        "zugleich in der Schlange, längste Wartezeit {} ms",
        bilder, nur_dekodiert, hoechstens, std::chrono::duration_cast<std::chrono::milliseconds>(laengste).count());
  }
};

}  // namespace

void dekodieren(DekodierAuftrag a) {
  // Every unit goes to the display, whose decoder is the only one: it decodes and measures also
  // while no surface shows the pictures. A viewer whose display is not fed decodes in one that
  // shows nothing.
  const auto anzeige = a.anzeige ? a.anzeige : media::ohne_anzeige();
  // No wait for a surface: a viewer that attaches none (or attaches it later) gets its pictures
  // decoded meanwhile. A surface that comes later starts from a key frame it asks for.
  bool bereit = a.anzeige && a.anzeige->wait_ready(0);
  const auto bereit_melden = [&] {
    protokoll::log().info("Anzeige bereit ({}, status={})", "AVSampleBufferDisplayLayer", a.anzeige->stats().status);
  };
  if (bereit) bereit_melden();
  // While the connection is made (tens of ms before the first unit), the decoder's first pictures'
  // memory is touched, one picture at a time until a unit waits: in a virtual machine fresh picture
  // memory held the first picture back by 40 to 160 ms.
  const auto anfang = std::chrono::steady_clock::now();
  std::int32_t vorbereitet = 0;
  while (vorbereitet < kVorbereitBilder && !a.au.wartet() &&
         anzeige->vorbereiten(kVorbereitBreite, kVorbereitHoehe, vorbereitet + 1) > vorbereitet)
    ++vorbereitet;
  if (vorbereitet > 0)
    protokoll::log().info(
        "Dekodierfaden: {} Bild(er) bis {}x{} vorbereitet in {} ms", vorbereitet, kVorbereitBreite, kVorbereitHoehe,
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - anfang).count());
  auto& senke = *a.senke;
  std::uint64_t fehler = 0;
  bool bild_laeuft = false;
  std::optional<std::pair<std::int32_t, std::int32_t>> gemeldet;
  Stossbilanz stoss;
  while (auto genommen = a.au.nehmen_mit_rest()) {
    const auto& au = genommen->au;
    stoss.sehen(*genommen);
    // Newer units wait already (a burst that a repaired loss held back): this one is decoded, as
    // they build on it, but only the newest is painted.
    const bool malen = genommen->dahinter == 0;
    if (a.anzeige && !bereit && (bereit = a.anzeige->wait_ready(0))) {
      bereit_melden();
      if (a.keyframe_anfordern) a.keyframe_anfordern();
    }
    std::optional<media::AnzeigeMessung> m;
    const auto r = malen ? anzeige->enqueue_gemessen(au, m) : anzeige->dekodieren_gemessen(au, m);
    if (r < 0 && a.anzeige) enqueue_fehler(++fehler, r);
    if (!m) continue;
    const media::Decodiert d{m->bilder, m->latenz_ns, m->hash};
    std::optional<media::Groesse> groesse;
    if (m->breite >= 1 && m->hoehe >= 1)
      groesse = media::Groesse{static_cast<std::uint32_t>(m->breite), static_cast<std::uint32_t>(m->hoehe)};
    if (d.bilder == 0) continue;
    if (auto g = groesse; g && g->breite >= 1 && g->hoehe >= 1) {
      const std::pair<std::int32_t, std::int32_t> neu{static_cast<std::int32_t>(g->breite),
                                                      static_cast<std::int32_t>(g->hoehe)};
      if (neu != gemeldet) {
        gemeldet = neu;
        const auto text = fmt::format("EMPFANG-GEOMETRIE bild={}x{}", neu.first, neu.second);
        protokoll::zeile(senke, text);
        protokoll::log().info("{}", text);
        if (!bild_laeuft) {
          bild_laeuft = true;
          senke.zustand(ereignis::Zustand::bild_laeuft);
        }
        senke.geometrie(neu.first, neu.second);
        if (a.anzeige) a.anzeige->set_video_size(neu.first, neu.second);
      }
    }
    stoss.bilder += d.bilder;
    if (!malen) stoss.nur_dekodiert += d.bilder;
    const auto jetzt = std::chrono::steady_clock::now();
    std::lock_guard lock(a.rx->sperre);
    auto& s = a.rx->werte;
    s.decoded += d.bilder;
    if (d.hash != 0) s.hashes.aufnehmen(d.hash);  // 0: the picture was not hashed
    if (!s.erstes_bild) s.erstes_bild = jetzt;
    s.letztes_bild = jetzt;
  }
  stoss.melden();
}

std::thread dekodierfaden_starten(DekodierAuftrag a) {
  return std::thread([a = std::move(a)]() mutable { dekodieren(std::move(a)); });
}

}  // namespace quandel::media_probe
