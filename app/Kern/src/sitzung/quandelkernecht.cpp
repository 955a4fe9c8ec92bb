#include "kern/quandelkernecht.hpp"

#include <quandel.h>

#include <QByteArray>
#include <QFile>
#include <QImage>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <algorithm>
#include <cstdint>
#include <limits>

namespace telvarin::kern {

// The context the core calls back with: the target of one session and where to deliver.
struct QuandelKernEcht::Bruecke {
  Ereignisziel weiterreichen;
  QObject* heimat;

  void zustellen(Kernereignis ereignis) const {
    // Queued even on the main thread: no event re-enters the caller from inside its own call.
    QMetaObject::invokeMethod(
        heimat, [ziel = weiterreichen, e = std::move(ereignis)] { ziel(e); }, Qt::QueuedConnection);
  }
};

namespace {

QString text(const char* t) { return t ? QString::fromUtf8(t) : QString(); }

std::uint64_t nichtNegativ(std::int32_t v) { return v < 0 ? 0 : static_cast<std::uint64_t>(v); }

// The core's state "unterbrochen": not a state of the session's machine but a pause within the
// connected one.
constexpr std::int32_t kZustandUnterbrochen = 9;

void kernRueckruf(void* kontext, const QuandelEreignis* ereignis) {
  if (kontext == nullptr || ereignis == nullptr) return;
  const QuandelEreignis kopie = *ereignis;
  auto e = QuandelKernEcht::umwandeln(kopie);
  if (!e) return;
  static_cast<QuandelKernEcht::Bruecke*>(kontext)->zustellen(std::move(*e));
}

// What the surface is told when the core's display refuses to hand out pictures (its code).
QString bildFehltText(std::int32_t code) {
  const QString grund = code == -3   ? QStringLiteral("die Anzeige läuft schon in einem eigenen Fenster")
                        : code == -5 ? QStringLiteral("es steht kein H.264-Decoder bereit")
                                     : QStringLiteral("die Anzeige ließ sich nicht einrichten (Code %1)").arg(code);
  return QStringLiteral("Das Bild lässt sich hier nicht zeigen: ") + grund + u'.';
}

}  // namespace

std::optional<Kernereignis> QuandelKernEcht::umwandeln(const QuandelEreignis& r) {
  using K = Kernereignis;
  switch (r.art) {
    case QUANDEL_EV_ZUSTAND: {
      if (r.a == kZustandUnterbrochen) return K{K::Unterbrochen{}};
      const auto z = ausRohwert<Sitzungszustand>(r.a);
      if (!z) return std::nullopt;
      return K{K::Zustand{*z}};
    }
    case QUANDEL_EV_EINMALCODE: return K{K::Einmalcode{text(r.text1)}};
    case QUANDEL_EV_SICHERHEIT: {
      const Wiedererkennung w =
          r.b != 0 ? Wiedererkennung::geaendert : (r.a != 0 ? Wiedererkennung::bekannt : Wiedererkennung::neu);
      return K{K::Sicherheit{Sicherheitsangaben{text(r.text1), text(r.text2), w}}};
    }
    case QUANDEL_EV_GEOMETRIE: return K{K::Geometrie{r.a, r.b}};
    case QUANDEL_EV_WEG: return K{K::Weg{text(r.text1), r.a != 0}};
    case QUANDEL_EV_ZWISCHENABLAGE: {
      const auto richtung = ausRohwert<Zwischenablagerichtung>(r.a);
      if (!richtung) return std::nullopt;
      std::optional<QString> grund;
      if (r.text1 != nullptr && r.text1[0] != '\0') grund = text(r.text1);
      return K{K::Zwischenablage{*richtung, static_cast<std::int64_t>(nichtNegativ(r.b)), grund}};
    }
    case QUANDEL_EV_DATEI: {
      const auto phase = ausRohwert<Dateiphase>(r.a);
      if (!phase) return std::nullopt;
      Dateiereignis d;
      d.phase = *phase;
      switch (*phase) {
        case Dateiphase::beginnt:
          d.name = text(r.text1);
          d.gesamt = r.d;
          break;
        case Dateiphase::fortschritt:
          d.name = text(r.text1);
          d.bytes = r.c;
          d.gesamt = r.d;
          break;
        case Dateiphase::empfangen: {
          auto [name, sha] = Dateiereignis::nameUndSha(text(r.text1));
          d.name = name;
          d.sha8 = sha;
          d.bytes = r.c;
          d.gesamt = r.d;
          d.zielName = text(r.text2);
          break;
        }
        case Dateiphase::gesendet:
          d.name = text(r.text1);
          d.bytes = r.c;
          d.gesamt = r.d;
          d.mbitS = static_cast<std::int64_t>(nichtNegativ(r.b));
          break;
        case Dateiphase::abgelehnt:
          d.grund = text(r.text1);
          d.name = text(r.text2);
          break;
      }
      return K{K::Datei{std::move(d)}};
    }
    case QUANDEL_EV_FREIGABE_FEHLT: {
      const auto art = ausRohwert<Freigabeart>(r.a);
      if (!art) return std::nullopt;
      return K{K::FreigabeFehlt{*art, text(r.text1)}};
    }
    case QUANDEL_EV_FEHLER: {
      constexpr auto hoechstens = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
      std::optional<std::int64_t> freiIn;
      if (r.a == 1) freiIn = static_cast<std::int64_t>(std::min(r.c, hoechstens));
      return K{K::Fehler{text(r.text1), text(r.text2), freiIn}};
    }
    case QUANDEL_EV_ZEILE: return K{K::Zeile{text(r.text1)}};
    case QUANDEL_EV_KLINGEL: return K{K::Klingel{text(r.text1), text(r.text2)}};
    default: return std::nullopt;
  }
}

void QuandelKernEcht::kernStarten() { quandel_start(); }

int QuandelKernEcht::wirtWaehlen(const char* name) { return quandel_wirt_waehlen(name); }

void QuandelKernEcht::freigabeFensterSetzen(const QString& fenster) {
  quandel_freigabe_fenster(fenster.toUtf8().constData());
}

QuandelKernEcht::QuandelKernEcht() : heimat_(std::make_unique<QObject>()) {}

QuandelKernEcht::~QuandelKernEcht() {
  anzeigeLoesen();
  beenden();
}

void QuandelKernEcht::beenden() {
  if (sitzung_ != nullptr) quandel_trennen(std::exchange(sitzung_, nullptr));
  // Only now: quandel_trennen still reports the end of the session through the old context.
  bruecke_.reset();
}

// On a thread of the core's own: the form does not wait for it.
void QuandelKernEcht::viewerVorbereiten() { (void)quandel_viewer_vorbereiten(0); }

void QuandelKernEcht::verbinden(const Sitzungskonfiguration& k, Ereignisziel ereignis) {
  beenden();
  bruecke_ = std::make_unique<Bruecke>(Bruecke{std::move(ereignis), heimat_.get()});
  const QByteArray eigeneId = k.eigeneId.toUtf8();
  const QByteArray zielId = k.zielId.toUtf8();
  const QByteArray url = k.signalingUrl.toUtf8();
  const QByteArray geheimnis = k.geheimnis.toUtf8();
  const QByteArray ordner = k.empfangsordner.toUtf8();
  const QByteArray stun = k.stun.toUtf8();
  const QByteArray turn = k.turn.toUtf8();
  const QByteArray turnBenutzer = k.turnBenutzer.toUtf8();
  const QByteArray turnPasswort = k.turnPasswort.toUtf8();
  const QByteArray zertifikat = k.zertifikat.toUtf8();
  const QByteArray bekannte = k.bekannte.toUtf8();
  static const char leer[] = "";
  QuandelKonfig c{};
  c.eigene_id = eigeneId.constData();
  c.ziel_id = zielId.constData();
  c.signaling_url = url.constData();
  c.stun = stun.constData();
  c.turn = turn.constData();
  c.turn_benutzer = turnBenutzer.constData();
  c.turn_passwort = turnPasswort.constData();
  c.rolle = k.rolle == Sitzungsrolle::host ? 1 : 0;
  c.zugangsart = rohwert(k.zugangsart);
  c.geheimnis = geheimnis.constData();
  // No access-file path: the core uses its default one.
  c.zugang_datei = leer;
  c.zertifikat = zertifikat.constData();
  c.bekannte = bekannte.constData();
  c.empfangsordner = ordner.constData();
  c.modus = -1;
  c.nur_relay = k.nurRelay;
  c.zeilen = k.protokollAn;
  c.wartet_auf_klingeln = k.wartetAufKlingeln;
  c.klingelt = k.klingelt;
  sitzung_ = quandel_verbinden(&c, &kernRueckruf, bruecke_.get());
  // A refused configuration has already told why; a ringing viewer also learns that nothing runs,
  // so that the reason shows in its window (a waiting host would only start again).
  if (sitzung_ == nullptr && k.klingelt) {
    bruecke_->zustellen(Kernereignis{Kernereignis::Zustand{Sitzungszustand::signaling}});
    bruecke_->zustellen(Kernereignis{Kernereignis::Zustand{Sitzungszustand::getrennt}});
  }
}

void QuandelKernEcht::bildGemeldet(void* kontext, std::uint64_t folge, std::int32_t breite, std::int32_t hoehe,
                                   const std::uint8_t* pixel, std::int32_t zeile, void* griff, std::uint64_t seit,
                                   const std::int32_t* laeufe, std::int32_t anzahl) {
  auto* kern = static_cast<QuandelKernEcht*>(kontext);
  if (griff == nullptr) return;  // the core had no memory to lend it; the next one comes
  // The newest waits; the one it replaces goes back (the core then writes into it again), its
  // change added to the newest's, which the surface then gets against the picture it shows.
  Leihbild neu{folge, breite, hoehe, zeile, pixel, griff, Bildaenderung{seit, {}}};
  // Nothing may be thrown back into the core: a region that cannot be made is a change unknown.
  try {
    for (std::int32_t i = 0; seit != 0 && i < anzahl; ++i)
      neu.aenderung.zeilen += QRect(0, laeufe[2 * i], 1, laeufe[2 * i + 1]);
  } catch (...) {
    neu.aenderung = {};
  }
  Leihbild alt;
  {
    std::lock_guard lock(kern->wartendMu_);
    if (kern->wartend_.griff != nullptr)
      neu.aenderung = kern->wartend_.aenderung.gefolgtVon(kern->wartend_.folge, neu.aenderung);
    alt = std::exchange(kern->wartend_, neu);
  }
  quandel_bild_zurueckgeben(alt.griff);
  // One call waits in the queue at most; it takes what waits then. Nothing may be thrown back into
  // the core: a call that could not be queued is tried again with the next picture.
  if (kern->bildAngekuendigt_.exchange(true)) return;
  try {
    QMetaObject::invokeMethod(
        kern->heimat_.get(),
        [kern] {
          kern->bildAngekuendigt_ = false;
          Leihbild b;
          {
            std::lock_guard lock(kern->wartendMu_);
            b = std::exchange(kern->wartend_, Leihbild{});
          }
          if (b.griff == nullptr) return;
          if (kern->flaeche_ == nullptr || kern->flaecheLebt_.expired()) {
            quandel_bild_zurueckgeben(b.griff);
            return;
          }
          // The core's own buffer, painted from without a copy; it goes back when the image lets
          // it go (the next picture replaces it).
          QImage bild(b.pixel, b.breite, b.hoehe, b.zeile, QImage::Format_RGB32, &quandel_bild_zurueckgeben, b.griff);
          if (bild.isNull()) {
            quandel_bild_zurueckgeben(b.griff);
            return;
          }
          kern->flaeche_->neuesBild(std::move(bild), b.folge, b.aenderung);
        },
        Qt::QueuedConnection);
  } catch (...) {
    kern->bildAngekuendigt_ = false;
  }
}

void QuandelKernEcht::wartendesZurueckgeben() {
  Leihbild b;
  {
    std::lock_guard lock(wartendMu_);
    b = std::exchange(wartend_, Leihbild{});
  }
  quandel_bild_zurueckgeben(b.griff);
}

void QuandelKernEcht::anzeigeSetzen(Anzeigeflaeche* flaeche) {
  anzeigeLoesen();
  if (flaeche == nullptr) return;
  flaeche_ = flaeche;
  flaecheLebt_ = flaeche->lebenszeichen();
  // The display is the process's, not the session's: it is taken whether a session runs or not.
  const std::int32_t code = quandel_bild_abonnieren(&QuandelKernEcht::bildGemeldet, this);
  if (code == 0) {
    if (bildflaeche_.isValid()) quandel_bild_flaeche(bildflaeche_.width(), bildflaeche_.height());
    return;
  }
  flaeche_ = nullptr;
  const QString text = bildFehltText(code);
  flaeche->bildFehlt(text);
  if (bruecke_) bruecke_->zustellen(Kernereignis{Kernereignis::Fehler{QStringLiteral("anzeige"), text}});
}

void QuandelKernEcht::bildflaecheMelden(QSize pixel) {
  if (pixel == bildflaeche_) return;
  bildflaeche_ = pixel;
  if (flaeche_ != nullptr) quandel_bild_flaeche(pixel.width(), pixel.height());
}

void QuandelKernEcht::anzeigeLoesen() {
  if (flaeche_ == nullptr) return;
  flaeche_ = nullptr;
  quandel_bild_abbestellen();
  // No picture comes after the return: the one still waiting goes back.
  wartendesZurueckgeben();
}

void QuandelKernEcht::trennen() { beenden(); }

void QuandelKernEcht::eingabe(const Eingabe& e) {
  if (sitzung_ == nullptr) return;
  // The text is the surface's UTF-8 as it is: no conversion between the window and the wire.
  quandel_eingabe(sitzung_, static_cast<std::int32_t>(e.art), e.nx, e.ny, e.i1, e.i2, e.text.constData());
}

bool QuandelKernEcht::dateiSenden(const QUrl& datei) {
  if (sitzung_ == nullptr || !datei.isLocalFile()) return false;
  const QByteArray pfad = QFile::encodeName(datei.toLocalFile());
  if (pfad.isEmpty()) return false;
  return quandel_datei_senden(sitzung_, pfad.constData());
}

void QuandelKernEcht::zwischenablageSetzen(bool an) {
  if (sitzung_ != nullptr) quandel_zwischenablage_setzen(sitzung_, an);
}

Zugangsdateiergebnis QuandelKernEcht::zugangsdateiSchreiben(const QString& festesPasswort) {
  const QByteArray p = festesPasswort.toUtf8();
  const auto r = ausRohwert<Zugangsdateiergebnis>(quandel_zugangsdatei_schreiben("", p.constData()));
  return r.value_or(Zugangsdateiergebnis::abbruch);
}

bool QuandelKernEcht::zugangsdateiVorhanden() { return quandel_zugangsdatei_vorhanden(""); }

}  // namespace telvarin::kern
