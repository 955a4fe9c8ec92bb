/*
 * Stands in for the real core by playing scripted sessions: log lines, state changes and other
 * events, delivered after set pauses. The helpers at the top build partial scripts, which drehbuch
 * puts together for each Probefall and drehbuchFuer chooses from a session configuration. Playing
 * goes through spiele, which stops the previous run, stores the event target in melden_ and hands
 * the script to a Lauf; that run plans one step at a time on the Wecker. While melden_ is set, the
 * file, clipboard and access-file calls report to the same target, and trennen clears it.
 */
#include "kern/kernattrappe.hpp"

#include "kern/einstellungen.hpp"
#include "kern/kennungen.hpp"

#include <quandel.h>

#include <QCoreApplication>
#include <QFileInfo>

#include <array>
#include <string>
#include <utility>

namespace telvarin::kern {

namespace {

using Drehbuch = KernAttrappe::Drehbuch;
using Schritt = KernAttrappe::Schritt;

Kernereignis zeile(QString text) { return {Kernereignis::Zeile{std::move(text)}}; }
Kernereignis zustand(Sitzungszustand z) { return {Kernereignis::Zustand{z}}; }
Kernereignis fehler(QString grund, QString text) { return {Kernereignis::Fehler{std::move(grund), std::move(text)}}; }
Kernereignis datei(Dateiphase phase, QString name, std::uint64_t bytes, std::uint64_t gesamt) {
  Dateiereignis e;
  e.phase = phase;
  e.name = std::move(name);
  e.bytes = bytes;
  e.gesamt = gesamt;
  return {Kernereignis::Datei{std::move(e)}};
}

void anhaengen(Drehbuch& an, Drehbuch teil) {
  for (auto& s : teil) an.push_back(std::move(s));
}

// Each pause counts from the step before: signaling comes at 150 ms, wartet at 750 ms.
Drehbuch anlauf(const Sitzungskonfiguration& k) {
  return {
      {150,
       {zeile(QStringLiteral("SIGNALING verbinde url=") + k.signalingUrl + QStringLiteral(" id=") + k.eigeneId),
        zustand(Sitzungszustand::signaling)}},
      {600,
       {zeile(QStringLiteral("SIGNALING offen id=") + k.eigeneId + QStringLiteral(" ziel=") + k.zielId),
        zustand(Sitzungszustand::wartet)}},
  };
}

// The waiting side of a session. With a fixed password the script has no code step and reports
// "unbeaufsichtigt"; otherwise a fresh code is announced and the mode is "begleitet".
Drehbuch warten(const Sitzungskonfiguration& k) {
  const QString code = Kennungen::neuesSitzungspasswort();
  const bool fest = k.zugangsart == Zugangsart::festesPasswort;
  Drehbuch d{{150,
              {zeile(QStringLiteral("SIGNALING verbinde url=") + k.signalingUrl + QStringLiteral(" id=") + k.eigeneId),
               zustand(Sitzungszustand::signaling)}}};
  if (!fest) {
    // The event and the log line carry the same code, so a display fed by either shows the same
    // one.
    d.push_back(
        {250, {Kernereignis{Kernereignis::Einmalcode{code}}, zeile(QStringLiteral("ZUGANG einmalcode=") + code)}});
  }
  d.push_back(
      {150,
       {zeile(QStringLiteral("ZUGANG bereit modus=") +
              (fest ? QStringLiteral("unbeaufsichtigt") : QStringLiteral("begleitet")) + QStringLiteral(" annahmen=1")),
        zeile(QStringLiteral("KLINGEL wartet id=") + k.eigeneId), zustand(Sitzungszustand::wartet)}});
  return d;
}

Schritt zugangspruefung() {
  return {500,
          {zeile(QStringLiteral("ZUGANG bereit modus=unbeaufsichtigt annahmen=1")),
           zustand(Sitzungszustand::prueftZugang)}};
}

// Shared by gateBestanden and geraetelauf, so their security event and log line name the same
// fingerprint.
const QString fingerprintNeu =
    QStringLiteral("25:D2:31:2F:92:1C:0D:19:7A:90:29:4E:05:99:C6:42:B2:AB:34:A3:16:18:F0:14:9C:20:07:7E:20:69:0A:CC");

// The number here must match the "sas=417902" written into the log lines of gateBestanden and
// geraetelauf, or event and log would contradict each other.
Kernereignis sicherheit(const QString& fingerprint, Wiedererkennung w) {
  return {Kernereignis::Sicherheit{Sicherheitsangaben{QStringLiteral("417902"), fingerprint, w}}};
}

// The admission step, followed by the connection path. The flag geaendert switches the
// fingerprint, the recognition value and the words in the log line together.
Drehbuch gateBestanden(bool geaendert) {
  const QString f = geaendert ? QStringLiteral(
                                    "9F:3C:A1:04:BE:77:52:D8:11:22:33:44:55:66:77:88:99:AA:BB:CC:DD:EE:FF:00:12:34:"
                                    "56:78:9A:BC:DE:F0")
                              : fingerprintNeu;
  // One word serves both fields: a fingerprint can only have changed for a peer that is already
  // known.
  const QString j = geaendert ? QStringLiteral("ja") : QStringLiteral("nein");
  return {
      {800,
       {zustand(Sitzungszustand::verbunden), zeile(QStringLiteral("ZUGANG verbunden art=fest peer=RAS0241")),
        sicherheit(f, geaendert ? Wiedererkennung::geaendert : Wiedererkennung::neu),
        zeile(QStringLiteral("SICHERHEIT sas=417902 fingerprint=") + f + QStringLiteral(" bekannt=") + j +
              QStringLiteral(" fingerprint_geaendert=") + j)}},
      {400,
       {Kernereignis{Kernereignis::Weg{QStringLiteral("srflx"), false}},
        zeile(QStringLiteral("VERBINDUNGSWEG typ=srflx ueber_relay=nein"))}},
  };
}

// Must agree with the "bild=1920x1080" text that the scripts log beside it.
Kernereignis geometrie() { return {Kernereignis::Geometrie{1920, 1080}}; }

Schritt bildKommt() {
  return {500,
          {geometrie(), zeile(QStringLiteral("EMPFANG-GEOMETRIE bild=1920x1080")), zustand(Sitzungszustand::bildLaeuft),
           zeile(QStringLiteral("ATTRAPPE kein Videostrom — die Anzeigefläche bleibt schwarz"))}};
}

// Host readiness consists of log lines alone, without a state change. Belegzeile::lesen turns them
// into DatenBereit, BildStart, BildHinaus, HostAnzeige, HostEingabeBereit with true, and the
// clipboard mode.
Schritt hostBereit() {
  return {500,
          {zeile(QStringLiteral("DATEN bereit rolle=aktiv")),
           zeile(QStringLiteral("BITRATE-START kbps=4000 rolle=host")), zeile(QStringLiteral("BILD-HINAUS nach_ms=12")),
           zeile(QStringLiteral("HOST-DISPLAY id=1 1920x1080 @ 0,0")), zeile(QStringLiteral("HOST-EVENT-TAP aktiv=ja")),
           zeile(QStringLiteral("ZWISCHENABLAGE modus=an grund=unbeaufsichtigt quelle=x11"))}};
}

// anlauf, access check and admission: the common start of the viewer scenarios.
Drehbuch bisZulassung(const Sitzungskonfiguration& k, bool geaendert) {
  Drehbuch d = anlauf(k);
  d.push_back(zugangspruefung());
  anhaengen(d, gateBestanden(geaendert));
  return d;
}

Drehbuch ablauf(const Sitzungskonfiguration& k, bool geaendert = false) {
  Drehbuch d = bisZulassung(k, geaendert);
  d.push_back(bildKommt());
  return d;
}

// Waits, is called, admits the caller and ends by itself 1200 ms after the connection path is
// reported.
Drehbuch klingeln(const Sitzungskonfiguration& k) {
  // The configured target plays the caller; without one a fixed id takes its place.
  const QString von = k.zielId.isEmpty() ? QStringLiteral("RAS0241") : k.zielId;
  Drehbuch d = warten(k);
  d.push_back(
      {900,
       {zeile(QStringLiteral("KLINGEL von=") + von + QStringLiteral(" art=code")),
        Kernereignis{Kernereignis::Klingel{von, QStringLiteral("code")}}, zustand(Sitzungszustand::prueftZugang)}});
  anhaengen(d, gateBestanden(false));
  d.push_back(
      {1200, {zeile(QStringLiteral("SITZUNGSENDE art=abbau rolle=sender")), zustand(Sitzungszustand::getrennt)}});
  return d;
}

// A fixed recording-like run that takes nothing from a configuration. Its pauses add up to 8050
// ms, and it closes with result lines while the state stays at bildLaeuft.
Drehbuch geraetelauf() {
  return {
      {150, {zustand(Sitzungszustand::signaling)}},
      {600,
       {zustand(Sitzungszustand::wartet),
        zeile(QStringLiteral("MESSBALKEN aus=ja rolle=empfaenger bits=64 block_px=24"))}},
      {500,
       {zustand(Sitzungszustand::prueftZugang), zeile(QStringLiteral("NACK-AUSHANDLUNG rolle=PC sdp=Answer nack=ja"))}},
      {800,
       {zustand(Sitzungszustand::verbunden), zeile(QStringLiteral("ZUGANG verbunden art=unbenannt peer=WIN")),
        sicherheit(fingerprintNeu, Wiedererkennung::neu),
        zeile(QStringLiteral("SICHERHEIT sas=417902 fingerprint=") + fingerprintNeu +
              QStringLiteral(" bekannt=nein fingerprint_geaendert=nein"))}},
      {500,
       {geometrie(), zeile(QStringLiteral("EMPFANG-GEOMETRIE bild=1920x1080")), zustand(Sitzungszustand::bildLaeuft)}},
      {500, {zeile(QStringLiteral("PLI-STARTWAECHTER beendet nach n_plis=1 erste_au_nach_ms=79"))}},
      {5000,
       {zeile(QStringLiteral("EMPFAENGER-ERGEBNIS assembled=1799 decoded=1799 lat_min_ms=- lat_med_ms=- lat_p95_ms=- "
                             "lat_max_ms=- ueber100ms=- fps=30.1 dauer_s=59.7 frames_gehasht=1799 "
                             "verschiedene_bilder=1792")),
        zeile(QStringLiteral("EMPFAENGER-VERLUST nachgeliefert=2398 verworfen=0 unvollstaendige_aus=0 verlust_plis=0")),
        zeile(QStringLiteral("ANZEIGE-ERGEBNIS eingereiht=1799 fehler=0 nicht_bereit=0 layer_status=-1 (kein Layer)")),
        zeile(QStringLiteral("ANZEIGE-EINGABE erfasste_maus_ereignisse=0 up_geklemmt=0 up_nachgeholt=0")),
        zeile(QStringLiteral("ANZEIGE-TASTATUR kuerzel=0 sondertasten=0 zeichen=0"))}},
  };
}

// One file that arrives whole and one that is refused, with clipboard events in between. It is
// meant to follow ablauf, since it brings no connection steps of its own.
Drehbuch datenkanal() {
  const QString n = QStringLiteral("Testdatei-100MB.bin");
  // The progress steps below are quarters of this total: 26214400, 52428800 and 78643200.
  constexpr std::uint64_t t = 104857600;
  // Filled in by hand because the helper datei sets neither a target name nor a checksum or
  // reason.
  Dateiereignis empfangen;
  empfangen.phase = Dateiphase::empfangen;
  empfangen.name = n;
  empfangen.bytes = t;
  empfangen.gesamt = t;
  empfangen.zielName = n;
  empfangen.sha8 = QStringLiteral("3f2a91c7");
  // Carries no name, so Empfangsliste::aufnehmen falls back to the newest open entry. That is
  // Notizen.txt, as the large file has finished by then.
  Dateiereignis abgelehnt;
  abgelehnt.phase = Dateiphase::abgelehnt;
  abgelehnt.grund = QStringLiteral("kein_platz");
  using Za = Kernereignis::Zwischenablage;
  return {
      {400,
       {zeile(QStringLiteral("ZWISCHENABLAGE modus=an grund=unbeaufsichtigt quelle=x11")),
        zeile(QStringLiteral("DATEN kanal=datei offen")), zeile(QStringLiteral("DATEN kanal=zwischenablage offen"))}},
      {500,
       {datei(Dateiphase::beginnt, n, 0, t),
        zeile(QStringLiteral("DATEI-KOPF u=1 name=") + n + QStringLiteral(" bytes=") + QString::number(t) +
              QStringLiteral(" chunk=16384 platte=ja"))}},
      {500, {datei(Dateiphase::fortschritt, n, 26214400, t)}},
      {500,
       {datei(Dateiphase::fortschritt, n, 52428800, t),
        Kernereignis{Za{Zwischenablagerichtung::gesetzt, 42, std::nullopt}}}},
      {500,
       {datei(Dateiphase::fortschritt, n, 78643200, t),
        Kernereignis{Za{Zwischenablagerichtung::gesendet, 128, std::nullopt}}}},
      {500, {Kernereignis{Kernereignis::Datei{empfangen}}}},
      {700, {datei(Dateiphase::beginnt, QStringLiteral("Notizen.txt"), 0, 8192)}},
      {500,
       {Kernereignis{Kernereignis::Datei{abgelehnt}},
        zeile(QStringLiteral("DATEI abgelehnt grund=kein_platz u=2 bytes=8192"))}},
  };
}

Drehbuch empfaengerZahlen() {
  struct Reihe {
    double dauer;
    // Kept as text so that "30.0" appears in the line exactly as written.
    const char* fps;
    int decoded;
  };
  // The duration grows by 5 s per row up to 50.4 and then jumps to 129.4, while the rows are
  // played 500 ms apart. The figures therefore run ahead of the real clock.
  static constexpr std::array<Reihe, 11> reihen{{{5.4, "30.2", 160},
                                                 {10.4, "30.1", 312},
                                                 {15.4, "30.0", 462},
                                                 {20.4, "30.1", 614},
                                                 {25.4, "29.7", 758},
                                                 {30.4, "28.4", 880},
                                                 {35.4, "29.3", 1030},
                                                 {40.4, "30.0", 1190},
                                                 {45.4, "30.1", 1342},
                                                 {50.4, "30.0", 1492},
                                                 {129.4, "30.0", 3870}}};
  // The first line has "-" for the frame rate and latency: Belegzeile accepts it and leaves both
  // figures unset.
  Drehbuch d{{1500, {zeile(QStringLiteral("EMPFAENGER-ZWISCHENSTAND fps=- lat_med_ms=- dauer_s=0.6 decoded=18"))}}};
  for (std::size_t i = 0; i < reihen.size(); ++i) {
    const auto& r = reihen[i];
    d.push_back({i == 0 ? 12000u : 500u,
                 {zeile(QStringLiteral("EMPFAENGER-ZWISCHENSTAND fps=") + QLatin1StringView(r.fps) +
                        QStringLiteral(" lat_med_ms=- dauer_s=") + QString::asprintf("%.1f", r.dauer) +
                        QStringLiteral(" decoded=") + QString::number(r.decoded))}});
  }
  // The end comes as a log line only, without a getrennt state. The whole script lasts 1500 +
  // 12000 + 10 * 500 + 12000 = 30500 ms.
  d.push_back({12000, {zeile(QStringLiteral("SITZUNGSENDE art=abbau rolle=empfaenger"))}});
  return d;
}

// The host's counterpart to empfaengerZahlen: pairs of injected events and typed characters, both
// running totals. It lasts 12000 + 11 * 500 + 12000 = 29500 ms.
Drehbuch hostZahlen() {
  static constexpr std::array<std::pair<int, int>, 12> reihen{{{6, 1},
                                                               {12, 2},
                                                               {40, 5},
                                                               {60, 7},
                                                               {96, 11},
                                                               {141, 14},
                                                               {172, 18},
                                                               {222, 22},
                                                               {261, 26},
                                                               {319, 30},
                                                               {362, 33},
                                                               {412, 37}}};
  Drehbuch d;
  for (std::size_t i = 0; i < reihen.size(); ++i) {
    d.push_back({i == 0 ? 12000u : 500u,
                 {zeile(QStringLiteral("HOST-ZWISCHENSTAND injizierte=") + QString::number(reihen[i].first) +
                        QStringLiteral(" zeichen=") + QString::number(reihen[i].second))}});
  }
  d.push_back({12000, {zeile(QStringLiteral("SITZUNGSENDE art=abbau rolle=host"))}});
  return d;
}

QString aufnahmeFehlt() {
  return QStringLiteral(
      "[PC] X11-Aufnahme: kein X-Server erreichbar — ohne ihn gibt es keine Bildschirmaufnahme. "
      "(Code 1)");
}

}  // namespace

// One playing script. The pending call holds the run; stopping it cancels the call and marks the
// run, so a step already due still delivers all its events but no further step starts.
struct KernAttrappe::Lauf {
  std::shared_ptr<Wecker> wecker;
  Drehbuch drehbuch;
  Ereignisziel ziel;
  // Index of the next step to play; it only moves forward, so a run cannot be played twice.
  std::size_t naechster = 0;
  // Mark of the pending call; 0 means none is waiting.
  Wecker::Marke marke = 0;
  bool aus = false;

  static void weiter(const std::shared_ptr<Lauf>& lauf) {
    // Ends the chain when the script is used up or the run was stopped, also when the stop came
    // from one of the events just delivered.
    if (lauf->aus || lauf->naechster >= lauf->drehbuch.size()) return;
    const auto pause = std::chrono::milliseconds(lauf->drehbuch[lauf->naechster].millisekunden);
    // The closure shares ownership of the run, so a script that nobody else holds stays alive
    // until its last step.
    lauf->marke = lauf->wecker->nach(pause, [lauf] {
      lauf->marke = 0;
      // The target may stop or replace this run while it takes the events.
      const Ereignisziel an = lauf->ziel;
      // Copied, and the index advanced, before the first event goes out, so nothing the target
      // does can disturb the loop.
      const std::vector<Kernereignis> ereignisse = lauf->drehbuch[lauf->naechster++].ereignisse;
      for (const auto& e : ereignisse) {
        if (an) an(e);
      }
      weiter(lauf);
    });
  }

  // If called from inside an event, marke is already 0; nothing is cancelled then, and aus alone
  // prevents the next step.
  void stoppen() {
    aus = true;
    if (marke != 0) wecker->abbrechen(std::exchange(marke, 0));
  }
};

std::vector<Probefall> KernAttrappe::alleProbefaelle() {
  return {Faelle<Probefall>::alle.begin(), Faelle<Probefall>::alle.end()};
}

KernAttrappe::KernAttrappe(std::shared_ptr<Wecker> wecker, QString kennung, bool liefertBild,
                           std::vector<Probefall> probefaelle)
    : wecker_(std::move(wecker)),
      kennung_(std::move(kennung)),
      liefertBild_(liefertBild),
      probefaelle_(std::move(probefaelle)) {}

// Only the main run is stopped. A side run from dateiSenden has its own wecker and target and does
// not refer to this object.
KernAttrappe::~KernAttrappe() {
  if (ablauf_) ablauf_->stoppen();
}

// The session that probe plays under: a viewer with a fixed password and set ids, so the scenarios
// do not depend on the user's settings.
Sitzungskonfiguration KernAttrappe::probekonfiguration() {
  Sitzungskonfiguration k;
  k.eigeneId = QStringLiteral("PC");
  k.zielId = QStringLiteral("RAS0241");
  k.signalingUrl = vorgabeVermittlung();
  k.rolle = Sitzungsrolle::viewer;
  k.zugangsart = Zugangsart::festesPasswort;
  k.protokollAn = true;
  return k;
}

QString KernAttrappe::tccHinweis() {
  // The first call, without a buffer, asks for the length; the second fills the string. The + 1
  // makes room for the terminating zero, which std::string keeps behind its last character.
  std::string hinweis(quandel_bedienungshilfen_hinweis(nullptr, 0), '\0');
  quandel_bedienungshilfen_hinweis(hinweis.data(), hinweis.size() + 1);
  return QString::fromStdString(hinweis);
}

KernAttrappe::Drehbuch KernAttrappe::drehbuch(Probefall fall, const Sitzungskonfiguration& k) {
  switch (fall) {
    case Probefall::ablauf: return ablauf(k);
    case Probefall::einmalcode: {
      Drehbuch d = anlauf(k);
      // A fixed code, unlike the fresh one in warten. The script stops here with the session still
      // waiting.
      const QString code = QStringLiteral("560934");
      d.push_back(
          {600, {Kernereignis{Kernereignis::Einmalcode{code}}, zeile(QStringLiteral("ZUGANG einmalcode=") + code)}});
      return d;
    }
    case Probefall::abgewiesen: {
      Drehbuch d = anlauf(k);
      d.push_back(zugangspruefung());
      d.push_back({700,
                   {zeile(QStringLiteral("ZUGANG verweigert grund=falsches_passwort")),
                    fehler(QStringLiteral("falsches_passwort"),
                           QStringLiteral("Der Zugang wurde verweigert — Passwort oder Code stimmt nicht.")),
                    zustand(Sitzungszustand::abgewiesen)}});
      return d;
    }
    case Probefall::gesperrt: {
      Drehbuch d = anlauf(k);
      d.push_back(zugangspruefung());
      // Belegzeile::gesperrtSekunden reads 30 seconds from this line, since gesperrt_s directly
      // follows the tag.
      d.push_back(
          {700, {zeile(QStringLiteral("ZUGANG gesperrt_s=30 peer=") + k.zielId), zustand(Sitzungszustand::gesperrt)}});
      return d;
    }
    case Probefall::fingerprintGeaendert: return ablauf(k, true);
    case Probefall::getrennt: {
      Drehbuch d = ablauf(k);
      // The picture is already running when the connection breaks, 1200 ms after bildKommt.
      d.push_back({1200,
                   {fehler(QStringLiteral("sitzung"), QStringLiteral("Die Verbindung ist abgerissen.")),
                    zustand(Sitzungszustand::getrennt)}});
      return d;
    }
    case Probefall::freigabeFehlt:
      // A single step without the signaling start: the missing permission is reported before any
      // connection.
      return {{250, {Kernereignis{Kernereignis::FreigabeFehlt{Freigabeart::bedienungshilfen, tccHinweis()}}}}};
    case Probefall::freigabeAufnahme: {
      Drehbuch d = anlauf(k);
      d.push_back({250, {fehler(QStringLiteral("sitzung"), aufnahmeFehlt()), zustand(Sitzungszustand::getrennt)}});
      return d;
    }
    case Probefall::geraetelauf: return geraetelauf();
    case Probefall::datenkanal: {
      Drehbuch d = ablauf(k);
      anhaengen(d, datenkanal());
      return d;
    }
    case Probefall::zahlen: {
      Drehbuch d = ablauf(k);
      anhaengen(d, empfaengerZahlen());
      return d;
    }
    case Probefall::zahlenHost: {
      // Leaves out bildKommt, because the host sends the picture and does not receive it;
      // hostBereit takes its place.
      Drehbuch d = bisZulassung(k, false);
      d.push_back(hostBereit());
      anhaengen(d, hostZahlen());
      return d;
    }
    case Probefall::klingeln: return klingeln(k);
  }
  // An empty script, which Lauf::weiter ends at once.
  return {};
}

KernAttrappe::Drehbuch KernAttrappe::drehbuchFuer(const Sitzungskonfiguration& k) {
  // Tested first: a waiting session uses warten for either kind of access, and warten itself looks
  // at zugangsart.
  if (k.wartetAufKlingeln) return warten(k);
  return drehbuch(k.zugangsart == Zugangsart::einmalcode ? Probefall::einmalcode : Probefall::ablauf, k);
}

void KernAttrappe::spiele(Drehbuch drehbuch, Ereignisziel ereignis) {
  // The old run must stop first, or two scripts would report side by side. When this is called
  // from one of its events, the rest of that step still goes to the old target.
  if (ablauf_) ablauf_->stoppen();
  // Copied, as the target is moved into the run below; the calls outside the script report through
  // this copy.
  melden_ = ereignis;
  auto lauf = std::make_shared<Lauf>();
  lauf->wecker = wecker_;
  lauf->drehbuch = std::move(drehbuch);
  lauf->ziel = std::move(ereignis);
  Lauf::weiter(lauf);
  ablauf_ = std::move(lauf);
}

void KernAttrappe::verbinden(const Sitzungskonfiguration& konfiguration, Ereignisziel ereignis) {
  spiele(drehbuchFuer(konfiguration), std::move(ereignis));
}

void KernAttrappe::probe(Probefall fall, Ereignisziel ereignis) {
  spiele(drehbuch(fall, probekonfiguration()), std::move(ereignis));
}

void KernAttrappe::anzeigeSetzen(Anzeigeflaeche* flaeche) {
  flaeche_ = flaeche;
  // Kept apart from the pointer, so a null surface also counts as attached until anzeigeLoesen.
  anzeigeHaengt_ = true;
}

void KernAttrappe::anzeigeLoesen() {
  flaeche_ = nullptr;
  anzeigeHaengt_ = false;
}

// Ends the session silently: no getrennt event is sent. Clearing melden_ makes dateiSenden return
// false and keeps the clipboard and access-file calls from reporting.
void KernAttrappe::trennen() {
  if (ablauf_) ablauf_->stoppen();
  ablauf_.reset();
  melden_ = nullptr;
}

bool KernAttrappe::dateiSenden(const QUrl& url) {
  // Without a session there is no target to report to, so the send is refused.
  if (!melden_) return false;
  const QString name = url.fileName();
  const QFileInfo info(url.toLocalFile());
  // Anything that is not a regular local file counts as 0 bytes, and the send is still played.
  const std::uint64_t groesse = info.isFile() ? static_cast<std::uint64_t>(info.size()) : 0;
  Dateiereignis fertig;
  fertig.phase = Dateiphase::gesendet;
  fertig.name = name;
  fertig.bytes = groesse;
  fertig.gesamt = groesse;
  fertig.mbitS = 94;
  // A side script: not stored, so trennen does not stop it; it reports to this session's target.
  auto lauf = std::make_shared<Lauf>();
  lauf->wecker = wecker_;
  // Half the size is reported after 400 ms and the finished send at 700 ms. For a file of 8192
  // bytes the first report says 4096.
  lauf->drehbuch = {{400, {datei(Dateiphase::fortschritt, name, groesse / 2, groesse)}},
                    {300, {Kernereignis{Kernereignis::Datei{fertig}}}}};
  lauf->ziel = melden_;
  Lauf::weiter(lauf);
  return true;
}

void KernAttrappe::zwischenablageSetzen(bool an) {
  // Remembered without a session too; only the report needs a target.
  zwischenablageAn_ = an;
  if (!melden_) return;
  // Goes out during the call and not through the Wecker. The text follows the form that
  // Belegzeile::zwischenablageModus reads, with a source named only when switched on.
  melden_(zeile(QStringLiteral("ZWISCHENABLAGE modus=") + (an ? QStringLiteral("an") : QStringLiteral("aus")) +
                QStringLiteral(" grund=flag") + (an ? QStringLiteral(" quelle=x11") : QString())));
}

Zugangsdateiergebnis KernAttrappe::zugangsdateiSchreiben(const QString& festesPasswort) {
  // Decided on the normalised password: if nothing is left after that, nothing is remembered or
  // reported.
  if (Kennungen::festesPasswortNormiert(festesPasswort).isEmpty()) return Zugangsdateiergebnis::leer;
  zugangsdateiGemerkt_ = true;
  if (melden_) melden_(zeile(QStringLiteral("ZUGANGSDATEI gesichert quelle=attrappe")));
  return Zugangsdateiergebnis::gesichert;
}

}  // namespace telvarin::kern
