#include "media_probe/host/aufnahmeschleife.hpp"

#include "quandel/protokoll.hpp"

#include <algorithm>
#include <limits>
#include <string>
#include <thread>

namespace quandel::media_probe {

namespace {

using namespace std::chrono_literals;

constexpr std::chrono::nanoseconds kBildabstand{33'333'000};
// While the still picture's repeats are pending, the screen loop waits for a frame this long
// before it counts a quiet step; else until something happens.
constexpr std::chrono::milliseconds kWarteschritt{20};
// While it holds the first key frame the loop looks this often whether the screen changed (about
// the capture's period) and whether the session still wants frames; the release ends a wait at once.
constexpr std::chrono::milliseconds kHalteschritt{16};
// After a change, the still picture is encoded again this many times, each after five quiet steps;
// then nothing is sent until the screen changes or a key frame is asked for. The viewer repaints
// from its own last picture, and a lost picture is asked for again (NACK, key-frame request).
constexpr std::uint32_t kNachbesserungen = 6;
constexpr std::uint32_t kRuheschritte = 5;

// Whether frame `nummer` falls on the periodic key frames' grid, for the rate's line.
bool auf_gop_grenze(std::uint64_t nummer, std::optional<std::uint64_t> letztes_keyframe) {
  if (!letztes_keyframe) return nummer % kKeyframeAbstand == 0;
  return nummer > *letztes_keyframe && (nummer - *letztes_keyframe) % kKeyframeAbstand == 0;
}

}  // namespace

Aufnahmeschleife::Takt Aufnahmeschleife::Takt::system() {
  return {[] { return Uhr::now(); }, [](Uhr::time_point bis) { std::this_thread::sleep_until(bis); }};
}

Aufnahmeschleife::Aufnahmeschleife(Auftrag auftrag, Werkzeuge werkzeuge)
    : a_(std::move(auftrag)),
      w_(std::move(werkzeuge)),
      z_(*a_.zaehler),
      groesse_(a_.groesse),
      angewandt_(a_.start_kbps),
      gegeben_(a_.start_kbps) {}

void Aufnahmeschleife::laufen() {
  // A key-frame request and the receiver's leaving end the wait for a changed picture at once.
  const auto wecken = [quelle = w_.quelle.get()] {
    if (quelle) quelle->wecken();
  };
  const auto wecker_keyframe = z_.keyframe.bei_anforderung(wecken);
  const auto wecker_abgang = a_.ausgang.bei_abgang(wecken);
  if (a_.freigabe && !erstes_bild_halten()) return;
  senden_beginnen();
  while (nummer_ < a_.bild_budget) {
    if (!w_.quelle) {
      im_takt_bleiben();
    } else if (const auto schritt = auf_bild_warten(); schritt == Schritt::ende) {
      break;
    } else if (schritt == Schritt::ruhig) {
      continue;
    }
    if (z_.keyframe.nehmen()) w_.kodierer->keyframe_anfordern();
    rate_folgen(nummer_);
    auto bild = naechstes_bild();
    const auto nummer = nummer_++;
    if (!bild) {
      protokoll::log().warn("Encode von Frame {} fehlgeschlagen", nummer);
      continue;
    }
    if (!abgeben(std::move(*bild), nummer)) break;
  }
}

// Until the release, the first key frame waits, made again whenever the screen changed; once the
// path stands, a picture that changed meanwhile or a start rate of another path (the key frame's
// size is held to the rate) makes it once more.
bool Aufnahmeschleife::erstes_bild_halten() {
  for (bool frei = false; !frei;) {
    if (!gehalten_) {
      frisch_kodieren();
      if (gehalten_)
        protokoll::log().info("Erstes Bild kodiert: {} Bytes, wartet auf den Weg", gehalten_->daten.size());
    } else if (neues_bild()) {
      frisch_kodieren();
    }
    if (!a_.ausgang.empfaenger_da()) return false;
    frei = a_.freigabe->warten(kHalteschritt);
  }
  // A request for a key frame that came meanwhile is answered by the held one.
  z_.keyframe.nehmen();
  const auto ziel = z_.soll_kbps.load();
  const bool andere_rate = ziel >= 1 && ziel != angewandt_;
  if (andere_rate) {
    w_.kodierer->rate_setzen(ziel);
    angewandt_ = gegeben_ = ziel;
  }
  const bool neu_gemacht = !gehalten_ || andere_rate || neues_bild();
  if (neu_gemacht) frisch_kodieren();
  protokoll::log().info("Erstes Bild freigegeben: {} Bytes, {}", gehalten_ ? gehalten_->daten.size() : 0,
                        neu_gemacht ? "jetzt kodiert" : "gehalten");
  return true;
}

void Aufnahmeschleife::senden_beginnen() {
  quelle_stand_ = w_.quelle ? w_.quelle->quelle().aenderungen : 0;
  t0_ = w_.takt.jetzt();
  // The screen's time limit: as long as the budget's frames would take at the nominal rate.
  ende_ = a_.bild_budget >= std::numeric_limits<std::uint64_t>::max() / kBildabstand.count()
              ? Uhr::time_point::max()
              : t0_ + kBildabstand * static_cast<std::int64_t>(a_.bild_budget);
  if (gehalten_ && a_.bild_budget > 0) {
    // A still screen then gets its sharpening repeats as after any change.
    zugefuehrt_.push_back(t0_);
    nachbessern_ = kNachbesserungen;
    if (!abgeben(std::move(*gehalten_), nummer_++)) nummer_ = a_.bild_budget;
  }
}

void Aufnahmeschleife::im_takt_bleiben() {
  const auto faellig = t0_ + kBildabstand * static_cast<std::int64_t>(nummer_);
  if (faellig > w_.takt.jetzt()) w_.takt.schlafen_bis(faellig);
}

// Encode as soon as a changed picture comes; while none comes, nothing is sent, except a key frame
// when one is asked for and a few repeats that let the encoder sharpen the still picture (its rate
// control made the last frames of a change, and a key frame held to the buffer's size, coarse).
Aufnahmeschleife::Schritt Aufnahmeschleife::auf_bild_warten() {
  const auto jetzt = w_.takt.jetzt();
  if (jetzt >= ende_ || !a_.ausgang.empfaenger_da()) return Schritt::ende;
  // Without repeats pending it sleeps until a frame, a request, the receiver's leaving, the
  // capture's end or the screen's time limit.
  const auto frist = nachbessern_ > 0 ? kWarteschritt
                                      : std::chrono::ceil<std::chrono::milliseconds>(
                                            std::min<Uhr::duration>(ende_ - jetzt, std::chrono::hours(24)));
  const bool neu = w_.quelle->warte_auf_bild(gesehen_, frist);
  if (!neu && w_.quelle->beendet()) {
    const auto grund = w_.quelle->endgrund();
    protokoll::log().info("{}: die Bildschirmfreigabe wurde am Host beendet (Grund {})", aufnahmedienst(), grund);
    z_.freigabe_endgrund.store(grund);
    z_.freigabe_beendet.store(true);
    return Schritt::ende;
  }
  if (!quelle_folgen()) return Schritt::ende;
  if (neu || z_.keyframe.steht()) {
    if (neu) gesehen_ = w_.quelle->geliefert();
    nachbessern_ = kNachbesserungen;
  } else {
    if (nachbessern_ == 0 || ++ruhe_ < kRuheschritte) return Schritt::ruhig;
    --nachbessern_;
  }
  ruhe_ = 0;
  return Schritt::kodieren;
}

// A new encoder for the new size starts with a key frame the viewer's decoder resizes to.
bool Aufnahmeschleife::quelle_folgen() {
  const auto q = w_.quelle->quelle();
  if (q.aenderungen == quelle_stand_) return true;
  quelle_stand_ = q.aenderungen;
  const auto g = sendegeometrie_fuer(true, static_cast<std::uint32_t>(std::max(0, q.breite)),
                                     static_cast<std::uint32_t>(std::max(0, q.hoehe)));
  protokoll::log().info("{}: Quelle jetzt {}x{}+{}+{}", aufnahmedienst(), q.breite, q.hoehe, q.x, q.y);
  geometrie_melden(g, *a_.senke);
  if (g.bild == groesse_) return true;
  groesse_ = g.bild;
  w_.quelle->bildgroesse_setzen(groesse_);
  w_.kodierer = w_.neuer_kodierer(groesse_, gegeben_);
  return w_.kodierer != nullptr;
}

void Aufnahmeschleife::rate_folgen(std::uint64_t nummer) {
  const auto jetzt = w_.takt.jetzt();
  zugefuehrt_.push_back(jetzt);
  while (jetzt - zugefuehrt_.front() > 1s) zugefuehrt_.pop_front();
  const auto ziel = z_.soll_kbps.load();
  if (const auto fuer_encoder = encoderrate_kbps(ziel, zugefuehrt_.size());
      ziel >= 1 && encoderrate_neu_stellen(gegeben_, fuer_encoder, ziel != angewandt_)) {
    w_.kodierer->rate_setzen(fuer_encoder);
    gegeben_ = fuer_encoder;
  }
  if (ziel == angewandt_) return;
  protokoll::log().info(
      "BITRATE-STELL frame={} von_kbps={} auf_kbps={} weg=mean gop_grenze={} wartezeit_frames={} "
      "erzwingt_keyframe={} letztes_keyframe={} phase=eingabe gestellt={}",
      nummer, angewandt_, ziel, auf_gop_grenze(nummer, letztes_keyframe_) ? "ja" : "nein", 0, "nein",
      letztes_keyframe_ ? std::to_string(*letztes_keyframe_) : std::string("-"), "ja");
  angewandt_ = ziel;
}

bool Aufnahmeschleife::neues_bild() { return w_.quelle && w_.quelle->geliefert() > gesehen_; }

void Aufnahmeschleife::frisch_kodieren() {
  gesehen_ = w_.quelle ? w_.quelle->geliefert() : 0;
  w_.kodierer->keyframe_anfordern();
  gehalten_ = naechstes_bild();
}

std::optional<Einzelbild> Aufnahmeschleife::naechstes_bild() {
  z_.frames_in.fetch_add(1);
  auto geholt = w_.kodierer->kodieren(kodiert_++);
  z_.acquire_ns.fetch_add(geholt.acquire_ns);
  z_.encode_ns.fetch_add(geholt.encode_ns);
  if (geholt.bild) z_.frames_out.fetch_add(1);
  return std::move(geholt.bild);
}

// Frame `nummer` to the sample writer; false once nobody takes frames.
bool Aufnahmeschleife::abgeben(Einzelbild bild, std::uint64_t nummer) {
  if (bild.keyframe) {
    z_.keyframes_bei.anhaengen(nummer);
    z_.keyframe_quellen.anhaengen(nummer);
    letztes_keyframe_ = nummer;
  }
  return a_.ausgang.senden(std::move(bild)) == BildSchlange::Abgabe::angenommen;
}

}  // namespace quandel::media_probe
