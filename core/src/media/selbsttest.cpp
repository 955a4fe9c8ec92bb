/*
 * Drives the real encoder and decoder with generated pictures and prints report lines that end in
 * a verdict. The decoder test runs as fast as it can and feeds each encoded unit straight into the
 * decoder, counting pictures, readable capture times and distinct contents. The encoder test paces
 * its frames by a Takt, changes the bit rate halfway and gathers one Sekunde per 30 frames, from
 * which phasen_mittel forms the means before and after. A bad verdict is only printed; the
 * returned result still counts as success.
 */
#include "media/selbsttest.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "media/decoder.hpp"
#include "media/encoder.hpp"
#include "media/zeitmessung.hpp"

namespace quandel::media::selbsttest {
namespace {

constexpr std::int32_t kBreite = 1920;
constexpr std::int32_t kHoehe = 1080;
constexpr std::int32_t kFps = 30;
// Slightly less than a thirtieth of a second: 30 frames take 999,990,000 ns.
constexpr std::uint64_t kNsProFrame = 33'333'000;
constexpr std::uint64_t kSekundeNs = 1'000'000'000;

const char* ja_nein(bool v) { return v ? "ja" : "nein"; }
const char* wahr_falsch(bool v) { return v ? "true" : "false"; }
// "messbalken_aus" says whether the strip is off.
const char* balken_aus(bool messbalken) { return ja_nein(!messbalken); }

template <class... Args>
void zeile(const Ausgabe& aus, fmt::format_string<Args...> form, Args&&... args) {
  aus(fmt::format(form, std::forward<Args>(args)...) + "\n");
}

// Reading also empties the counter, so each report shows only what was added since the one before;
// fractions of a millisecond are dropped.
std::uint64_t ms_nehmen(zeitmessung::Zaehler& z) { return zeitmessung::nehmen(z) / 1'000'000; }

}  // namespace

Ausgabe standardausgabe() {
  return [](std::string_view text) {
    fmt::print("{}", text);
    // Flushed after each text so that lines show up at once even when the output goes to a pipe or
    // file.
    std::fflush(stdout);
  };
}

Takt systemtakt() {
  Takt t;
  // Only the sleeping has to be filled in, since jetzt has a default; a plain Takt has an empty
  // schlafen_bis, and calling that throws.
  t.schlafen_bis = [](std::chrono::steady_clock::time_point bis) { std::this_thread::sleep_until(bis); };
  return t;
}

Ergebnis<void> run_decoder_test(DecoderTestEinstellungen e, const Ausgabe& aus) {
  e.frames = std::max<std::uint64_t>(e.frames, 1);
  e.bitrate_kbps = std::max(e.bitrate_kbps, 1);
  auto enc = Encoder::neu_mit_optionen(kBreite, kHoehe, kFps, e.bitrate_kbps, e.messbalken, BitrateStellweg::mean);
  if (!enc)
    return Fehler{
        fmt::format("{}-Encoder konnte nicht erstellt werden — ohne Encoder gibt es nichts zu decodieren.", kCodecName),
        std::nullopt};
  auto dec = Decoder::neu(kBreite, kHoehe);
  if (!dec)
    return Fehler{fmt::format("{}-Decoder konnte nicht erstellt werden. Auf Windows-N-Ausgaben fehlt dafür das Media "
                              "Feature Pack; sonst steht der Grund als Warnung darüber im Log.",
                              kDecoderName),
                  std::nullopt};
  zeile(aus, "DECODER-TEST-START codec={} breite={} hoehe={} fps={} frames={} bitrate_kbps={} messbalken_aus={}",
        kCodecName, kBreite, kHoehe, kFps, e.frames, e.bitrate_kbps, balken_aus(e.messbalken));

  const auto anfang = std::chrono::steady_clock::now();
  std::uint64_t codiert = 0, decodiert = 0, treffer = 0, latenz_summe = 0;
  std::set<std::uint64_t> hashes;
  for (std::uint64_t n = 0; n < e.frames; ++n) {
    const auto einheit = enc->encode(n);
    // A frame without output still counts in eingegeben, which prints e.frames, but not in
    // codiert, the base of the threshold.
    if (!einheit) continue;
    ++codiert;
    const Decodiert d = dec->decode(einheit->daten);
    decodiert += d.bilder;
    if (d.bilder == 0) continue;
    hashes.insert(d.hash);
    // A latency of a second or more is taken as a capture time that was not read. It would also
    // ruin the mean, so it enters neither treffer nor the sum.
    if (d.latenz_ns < kSekundeNs) {
      ++treffer;
      latenz_summe += d.latenz_ns;
    }
  }
  const double dauer_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - anfang).count();
  const double lat_ms = treffer > 0 ? static_cast<double>(latenz_summe) / static_cast<double>(treffer) / 1e6 : 0.0;
  zeile(aus,
        "DECODER-TEST-ERGEBNIS eingegeben={} codiert={} decodiert={} ts_treffer={} verschiedene_bilder={} "
        "lat_mittel_ms={} hardware={} dauer_s={:.1f} messbalken_aus={}",
        e.frames, codiert, decodiert, treffer, hashes.size(), e.messbalken ? fmt::format("{:.1f}", lat_ms) : "-",
        wahr_falsch(dec->using_hardware()), dauer_s, balken_aus(e.messbalken));

  // Integer arithmetic for floor(codiert x 0.99): the binary 0.99 is a shade below it.
  const std::uint64_t schwelle = codiert * 99 / 100;
  // With 300 units the threshold is 297, so up to three may lack a picture. The test for codiert
  // above 0 matters because the threshold is then 0 as well, and no pictures at all would pass.
  const char* bilder = codiert > 0 && decodiert >= schwelle ? "ok" : "FEHLT";
  // Without the strip the judgement turns round: one believable capture time is already the
  // failure.
  const char* zeitstempel = e.messbalken ? (treffer >= schwelle ? "ok" : "FEHLT")
                                         : (treffer > 0 ? "AUS, ABER GELESEN" : "aus (keiner gelesen, richtig)");
  // Distinct hashes reveal a frozen picture, which would add only one. Half the threshold is
  // enough, 148 for 300 units.
  const char* bewegung = hashes.size() >= schwelle / 2 ? "ok" : "FEHLT";
  zeile(aus, "DECODER-TEST-URTEIL bilder={} zeitstempel={} bewegung={} (Schwelle {} von {} Einheiten)", bilder,
        zeitstempel, bewegung, schwelle, codiert);
  return {};
}

PhasenMittel phasen_mittel(std::span<const Sekunde> sekunden, std::uint64_t phase_s, int phase) {
  // Seconds are numbered from 1; phase 1 is 1..phase_s, phase 2 phase_s+1..2*phase_s.
  std::uint64_t erste = phase == 1 ? 1 : phase_s + 1;
  const std::uint64_t letzte = phase == 1 ? phase_s : 2 * phase_s;
  // With phase_s 10, phase 1 averages seconds 3 to 10 and phase 2 seconds 13 to 20, so the start
  // and the rate change do not colour the means.
  if (phase_s > 2) erste += 2;
  std::uint64_t bytes = 0, frames = 0, zahl = 0;
  // A run shorter than both phases is averaged over the seconds it has; with none in range the
  // result is all zeros.
  for (std::uint64_t s = erste; s <= letzte && s <= sekunden.size(); ++s) {
    bytes += sekunden[s - 1].bytes;
    frames += sekunden[s - 1].frames;
    ++zahl;
  }
  if (zahl == 0) return {};
  // One kbit is 125 bytes, so 1,000,000 bytes per second are 8000 kbit/s. Both divisions round
  // down.
  return {bytes / zahl / 125, frames / zahl};
}

Ergebnis<void> run_encoder_test(EncoderTestEinstellungen e, const Takt& takt, const Ausgabe& aus) {
  e.phase_s = std::max<std::uint64_t>(e.phase_s, 1);
  e.start_kbps = std::max(e.start_kbps, 1);
  e.ziel_kbps = std::max(e.ziel_kbps, 1);
  auto enc = Encoder::neu_mit_optionen(kBreite, kHoehe, kFps, e.start_kbps, e.messbalken, e.stellweg);
  if (!enc)
    return Fehler{fmt::format("{}-Encoder konnte nicht erstellt werden — ohne Encoder gibt es nichts zu messen (auf "
                              "Windows-N-Ausgaben fehlt das Media Feature Pack).",
                              kCodecName),
                  std::nullopt};
  const std::string_view weg = stellweg_name(e.stellweg);
  zeile(aus,
        "ENCODER-TEST-START codec={} hardware={} breite={} hoehe={} fps={} phase_s={} start_kbps={} ziel_kbps={} "
        "stellweg={} messbalken_aus={}",
        kCodecName, wahr_falsch(enc->using_hardware()), kBreite, kHoehe, kFps, e.phase_s, e.start_kbps, e.ziel_kbps,
        weg, balken_aus(e.messbalken));

  // Two phases of 30 frames per second each: phase_s 10 gives 600 frames with the change at frame
  // 300. The 30 here and in the per-second report must match kFps.
  const std::uint64_t gesamt = 60 * e.phase_s, wechsel = 30 * e.phase_s;
  const auto anfang = takt.jetzt();
  bool gestellt = false;
  std::uint64_t bytes = 0, keys = 0, eingegeben = 0, ausgegeben = 0;
  std::vector<Sekunde> sekunden;
  for (std::uint64_t i = 0; i < gesamt; ++i) {
    // Each due time is reckoned from the start, not from the previous frame, so delays do not add
    // up; a late frame skips the sleep and the test catches up.
    const auto soll = anfang + std::chrono::nanoseconds(i * kNsProFrame);
    if (takt.jetzt() < soll) takt.schlafen_bis(soll);
    // Set before this frame is encoded, so that the new rate covers the second phase from its
    // first frame on.
    if (i == wechsel) {
      gestellt = enc->set_bitrate(e.ziel_kbps);
      zeile(aus, "ENCODER-TEST-STELLUNG frame={} von_kbps={} auf_kbps={} stellweg={} gestellt={} {}", i, e.start_kbps,
            e.ziel_kbps, weg, ja_nein(gestellt), enc->stell_bericht());
    }
    const auto einheit = enc->encode(i);
    ++eingegeben;
    if (einheit) {
      ++ausgegeben;
      bytes += einheit->daten.size();
      keys += einheit->key ? 1 : 0;
    }
    // A second is counted in frames, not by the clock, so a slow encoder stretches it without
    // changing how many frames go in.
    if ((i + 1) % 30 != 0) continue;
    const std::uint64_t t = (i + 1) / 30;
    // The report for frames 270 to 299 still names the starting rate, since i + 1 is then 300 and
    // not above wechsel. The frames that came out serve as fps_aus too, as the line covers one
    // nominal second.
    zeile(aus,
          "ENCODER-TEST t={} soll_kbps={} enc_kbps={} keyframe={} eingegeben={} ausgegeben={} fps_aus={} konvert_ms={} "
          "feed_ms={} pull_ms={} warte_ms={}",
          t, i + 1 > wechsel ? e.ziel_kbps : e.start_kbps, bytes / 125, keys, eingegeben, ausgegeben, ausgegeben,
          ms_nehmen(zeitmessung::KONVERT_NS), ms_nehmen(zeitmessung::FEED_NS), ms_nehmen(zeitmessung::PULL_NS),
          ms_nehmen(zeitmessung::WARTE_NS));
    // These two are not shown, but are emptied together with the others so that no sum builds up
    // in them.
    zeitmessung::nehmen(zeitmessung::AUFNAHME_KOPIE_NS);
    zeitmessung::nehmen(zeitmessung::SAMPLE_NS);
    sekunden.push_back({bytes, ausgegeben});
    bytes = keys = eingegeben = ausgegeben = 0;
  }

  const PhasenMittel vor = phasen_mittel(sekunden, e.phase_s, 1), nach = phasen_mittel(sekunden, e.phase_s, 2);
  zeile(aus,
        "ENCODER-TEST-ERGEBNIS mittel_vor={} mittel_nach={} soll_vor={} soll_nach={} stellweg={} gestellt={} "
        "fps_aus_vor={} fps_aus_nach={} {}",
        vor.kbps, nach.kbps, e.start_kbps, e.ziel_kbps, weg, ja_nein(gestellt), vor.fps, nach.fps,
        enc->stell_bericht());
  // The 80 % limit in whole numbers: from 8000 the second mean must be below 6400. A mean of 0 on
  // either side fails, and so does a target too close to the start, even if the encoder follows
  // it.
  const bool wirkt = vor.kbps > 0 && nach.kbps > 0 && vor.kbps * 8 > nach.kbps * 10;
  zeile(aus, "ENCODER-TEST-URTEIL stellhebel={} (mittel_nach < 80 % von mittel_vor)", wirkt ? "wirkt" : "WIRKUNGSLOS");
  return {};
}

}  // namespace quandel::media::selbsttest
