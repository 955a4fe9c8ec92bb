#pragma once
// The vocabulary between the application and a core: the enumerations that cross the C interface
// (signed 32-bit raw value = case index, plus the word that logs and stores use), the session
// configuration, the core's events and the interface every core implementation fulfils.

#include "kern/eingabe.hpp"

#include <QImage>
#include <QRegion>
#include <QSize>
#include <QString>
#include <QUrl>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

class QImage;

namespace telvarin::kern {

enum class Sitzungszustand : std::int32_t {
  leer,
  signaling,
  wartet,
  prueftZugang,
  verbunden,
  bildLaeuft,
  getrennt,
  abgewiesen,
  gesperrt,
};

enum class Sitzungsrolle : std::int32_t { viewer, host };

// Which secret admits a viewer. The raw value goes into the C connection record; the word is what
// logs, settings and the device list store.
enum class Zugangsart : std::int32_t { festesPasswort, einmalcode, beides };

// Which system permission is missing.
enum class Freigabeart : std::int32_t { bildschirmaufnahme, bedienungshilfen };

enum class Zwischenablagerichtung : std::int32_t { gesendet, gesetzt };

enum class Dateiphase : std::int32_t { beginnt, fortschritt, empfangen, gesendet, abgelehnt };

enum class Wiedererkennung { neu, bekannt, geaendert };

// Result of writing the host's access file; keinKern (-1) when no real core is present.
enum class Zugangsdateiergebnis : std::int32_t {
  gesichert = 0,
  leer = 1,
  ableitung = 2,
  schreiben = 3,
  abbruch = 4,
  keinKern = -1,
};

enum class Probefall {
  ablauf,
  einmalcode,
  abgewiesen,
  gesperrt,
  fingerprintGeaendert,
  getrennt,
  freigabeFehlt,
  freigabeAufnahme,
  geraetelauf,
  datenkanal,
  zahlen,
  zahlenHost,
  klingeln,
};

// Every case of an enumeration in declaration order, for pickers, loops and the raw-value lookup.
template <class E>
struct Faelle;
template <>
struct Faelle<Sitzungszustand> {
  static constexpr std::array alle{
      Sitzungszustand::leer,         Sitzungszustand::signaling,  Sitzungszustand::wartet,
      Sitzungszustand::prueftZugang, Sitzungszustand::verbunden,  Sitzungszustand::bildLaeuft,
      Sitzungszustand::getrennt,     Sitzungszustand::abgewiesen, Sitzungszustand::gesperrt};
};
template <>
struct Faelle<Sitzungsrolle> {
  static constexpr std::array alle{Sitzungsrolle::viewer, Sitzungsrolle::host};
};
template <>
struct Faelle<Zugangsart> {
  static constexpr std::array alle{Zugangsart::festesPasswort, Zugangsart::einmalcode, Zugangsart::beides};
};
template <>
struct Faelle<Freigabeart> {
  static constexpr std::array alle{Freigabeart::bildschirmaufnahme, Freigabeart::bedienungshilfen};
};
template <>
struct Faelle<Zwischenablagerichtung> {
  static constexpr std::array alle{Zwischenablagerichtung::gesendet, Zwischenablagerichtung::gesetzt};
};
template <>
struct Faelle<Dateiphase> {
  static constexpr std::array alle{Dateiphase::beginnt, Dateiphase::fortschritt, Dateiphase::empfangen,
                                   Dateiphase::gesendet, Dateiphase::abgelehnt};
};
template <>
struct Faelle<Wiedererkennung> {
  static constexpr std::array alle{Wiedererkennung::neu, Wiedererkennung::bekannt, Wiedererkennung::geaendert};
};
template <>
struct Faelle<Zugangsdateiergebnis> {
  static constexpr std::array alle{Zugangsdateiergebnis::gesichert, Zugangsdateiergebnis::leer,
                                   Zugangsdateiergebnis::ableitung, Zugangsdateiergebnis::schreiben,
                                   Zugangsdateiergebnis::abbruch,   Zugangsdateiergebnis::keinKern};
};
template <>
struct Faelle<Probefall> {
  static constexpr std::array alle{Probefall::ablauf,
                                   Probefall::einmalcode,
                                   Probefall::abgewiesen,
                                   Probefall::gesperrt,
                                   Probefall::fingerprintGeaendert,
                                   Probefall::getrennt,
                                   Probefall::freigabeFehlt,
                                   Probefall::freigabeAufnahme,
                                   Probefall::geraetelauf,
                                   Probefall::datenkanal,
                                   Probefall::zahlen,
                                   Probefall::zahlenHost,
                                   Probefall::klingeln};
};

template <class E>
constexpr std::int32_t rohwert(E e) noexcept {
  return static_cast<std::int32_t>(e);
}

// The case with that raw value, or none for a value outside the table.
template <class E>
constexpr std::optional<E> ausRohwert(std::int32_t roh) noexcept {
  for (E e : Faelle<E>::alle) {
    if (static_cast<std::int32_t>(e) == roh) return e;
  }
  return std::nullopt;
}

// The words that logs, settings and files use; where a word differs from the case name, the word
// is what is written and matched.
QString wort(Sitzungszustand z);
QString wort(Sitzungsrolle r);
QString wort(Zugangsart a);
QString wort(Freigabeart a);
// The case whose word is exactly the text, or none.
template <class E>
std::optional<E> ausWort(const QString& text) {
  for (E e : Faelle<E>::alle) {
    if (wort(e) == text) return e;
  }
  return std::nullopt;
}

// The kinds a caller may choose; both-kinds is offered to hosts only.
inline constexpr std::array<Zugangsart, 2> anruferfaelle{Zugangsart::festesPasswort, Zugangsart::einmalcode};

// A scenario's raw value is its case name; the constructor matches the names exactly.
QString rohwert(Probefall p);
std::optional<Probefall> probefallAus(const QString& name);
QString beschriftung(Probefall p);

struct Sitzungskonfiguration {
  QString eigeneId;
  QString zielId;  // empty for a waiting host
  QString signalingUrl;
  Sitzungsrolle rolle = Sitzungsrolle::viewer;
  Zugangsart zugangsart = Zugangsart::festesPasswort;
  QString geheimnis;
  bool protokollAn = false;
  QString stun;  // comma-separated
  QString turn;  // comma-separated; empty when no TURN is used
  QString turnBenutzer;
  QString turnPasswort;
  QString empfangsordner;
  QString zertifikat;  // this device's lasting certificate; empty: a new one per session
  QString bekannte;    // the known-peers file; empty: peers are not recognised
  bool nurRelay = false;
  bool wartetAufKlingeln = false;
  bool klingelt = false;
  friend bool operator==(const Sitzungskonfiguration&, const Sitzungskonfiguration&) = default;
};

struct Sicherheitsangaben {
  QString sas;
  QString fingerprint;
  Wiedererkennung wiedererkennung = Wiedererkennung::neu;
  friend bool operator==(const Sicherheitsangaben&, const Sicherheitsangaben&) = default;

  // Six digits read as "123 456"; any other text unchanged.
  QString sasLesbar() const;
  // The first and last four groups around " … " once the fingerprint has nine groups or more.
  QString fingerprintKurz() const;
};

struct Dateiereignis {
  Dateiphase phase = Dateiphase::beginnt;
  QString name;
  std::uint64_t bytes = 0;
  std::uint64_t gesamt = 0;
  QString zielName;
  QString sha8;
  QString grund;
  std::int64_t mbitS = 0;  // never negative
  friend bool operator==(const Dateiereignis&, const Dateiereignis&) = default;

  // "name (1a2b3c4d)" splits into the name and the eight hex digits; anything else stays whole.
  static std::pair<QString, QString> nameUndSha(const QString& text);
};

namespace Zwischenablagegrund {
// The user text of a clipboard reason code; unknown codes come back unchanged.
QString text(const QString& code);
// The sentence for a text of laenge bytes that did not get across, by the reason the core gave;
// gesendet: it was this side's own text.
QString nichtUebertragen(const QString& grund, std::int64_t laenge, bool gesendet);
// Shown while this side shares and the peer said it does not.
QString gegenstelleTeiltNicht();
}  // namespace Zwischenablagegrund

// One report of the core: exactly one of the eleven cases below, in this order.
struct Kernereignis {
  struct Zustand {
    Sitzungszustand zustand;
    friend bool operator==(const Zustand&, const Zustand&) = default;
  };
  struct Einmalcode {
    QString code;
    friend bool operator==(const Einmalcode&, const Einmalcode&) = default;
  };
  struct Sicherheit {
    Sicherheitsangaben angaben;
    friend bool operator==(const Sicherheit&, const Sicherheit&) = default;
  };
  struct Geometrie {
    int breite = 0;
    int hoehe = 0;
    friend bool operator==(const Geometrie&, const Geometrie&) = default;
  };
  struct Weg {
    QString typ;
    bool ueberRelay = false;
    friend bool operator==(const Weg&, const Weg&) = default;
  };
  struct Fehler {
    QString grund;
    QString text;
    // "id_belegt" from a relay that says it: seconds until it lets the number go (unless the key it
    // is bound to uses it again).
    std::optional<std::int64_t> freiInS{};
    friend bool operator==(const Fehler&, const Fehler&) = default;
  };
  struct FreigabeFehlt {
    Freigabeart art;
    QString hinweis;
    friend bool operator==(const FreigabeFehlt&, const FreigabeFehlt&) = default;
  };
  struct Zwischenablage {
    Zwischenablagerichtung richtung;
    std::int64_t laenge = 0;  // never negative
    std::optional<QString> grund;
    friend bool operator==(const Zwischenablage&, const Zwischenablage&) = default;
  };
  struct Datei {
    Dateiereignis ereignis;
    friend bool operator==(const Datei&, const Datei&) = default;
  };
  struct Zeile {
    QString text;
    friend bool operator==(const Zeile&, const Zeile&) = default;
  };
  struct Klingel {
    QString von;
    QString art;
    friend bool operator==(const Klingel&, const Klingel&) = default;
  };
  // The path went quiet; the session waits for it (its return is "verbunden" again).
  struct Unterbrochen {
    friend bool operator==(const Unterbrochen&, const Unterbrochen&) = default;
  };
  using Fall = std::variant<Zustand, Einmalcode, Sicherheit, Geometrie, Weg, Fehler, FreigabeFehlt, Zwischenablage,
                            Datei, Zeile, Klingel, Unterbrochen>;
  Fall fall;
  friend bool operator==(const Kernereignis&, const Kernereignis&) = default;
};

// Where a picture differs from an earlier one: it equals picture seit (0: none known, it differs
// everywhere) except in the rows zeilen covers (each a rectangle one wide at x 0; empty: in none).
struct Bildaenderung {
  std::uint64_t seit = 0;
  QRegion zeilen;

  // This change of picture `nummer`, followed by `danach`, the change of a later picture: against
  // the same picture before, in the rows of both; none known when danach does not follow nummer.
  Bildaenderung gefolgtVon(std::uint64_t nummer, const Bildaenderung& danach) const {
    if (seit == 0 || danach.seit != nummer) return {};
    return {seit, zeilen.united(danach.zeilen)};
  }
  friend bool operator==(const Bildaenderung& a, const Bildaenderung& b) {
    return a.seit == b.seit && a.zeilen == b.zeilen;
  }
};

// The viewer's video surface as a core sees it: the core hands it the remote picture, which it
// paints itself, on whatever window system the program runs. Called on the main thread only.
class Anzeigeflaeche {
 public:
  // The newest picture and its number (growing, never repeated): 32-bit RGB, read-only, as it may
  // be the core's own buffer, lent until bild lets it go. One call stands for all that came
  // meanwhile; aenderung tells where it differs from the picture before (all of them together),
  // so that a surface showing that one repaints only those rows.
  virtual void neuesBild(QImage bild, std::uint64_t nummer, Bildaenderung aenderung) = 0;
  // No picture can come to this surface: the reason in the user's words.
  virtual void bildFehlt(const QString& grund) = 0;
  // Expires with the surface: a core that was not told to let it go still never calls it once gone.
  std::weak_ptr<const void> lebenszeichen() const { return lebt_; }

 protected:
  Anzeigeflaeche() = default;
  Anzeigeflaeche(const Anzeigeflaeche&) : Anzeigeflaeche() {}
  Anzeigeflaeche& operator=(const Anzeigeflaeche&) { return *this; }
  ~Anzeigeflaeche() = default;

 private:
  std::shared_ptr<const int> lebt_ = std::make_shared<const int>(0);
};

// A core: the real bridge over the C interface or the scripted dummy. Every call comes from the
// main thread, and the event target is only ever called there.
class Kernanbindung {
 public:
  using Ereignisziel = std::function<void(const Kernereignis&)>;

  virtual ~Kernanbindung() = default;

  // A short name of the implementation, for the log window and the start line.
  virtual QString kennung() const = 0;
  // Whether this core delivers a live picture.
  virtual bool liefertBild() const = 0;
  // Prepares what a viewer's first picture would wait for after it connects; called when the connect
  // form shows (again), harmless when repeated. A core without a decoder prepares nothing.
  virtual void viewerVorbereiten() {}
  // Starts a session; a running one is ended first. Reports arrive through ereignis.
  virtual void verbinden(const Sitzungskonfiguration& konfiguration, Ereignisziel ereignis) = 0;
  // The surface is handed from now on every newer picture, or why none can come, until
  // anzeigeLoesen; it must live until then.
  virtual void anzeigeSetzen(Anzeigeflaeche* flaeche) = 0;
  // The surface's size in device pixels: pictures come fitted into it from now on (the last one
  // at once), so that they are painted as they are. A core without a picture ignores it.
  virtual void bildflaecheMelden(QSize /*pixel*/) {}
  virtual void anzeigeLoesen() = 0;
  // Ends the running session; no further events of it arrive.
  virtual void trennen() = 0;
  virtual void eingabe(const Eingabe& e) = 0;
  // The scenarios this core can play; empty hides the scenario menu.
  virtual std::vector<Probefall> probefaelle() const = 0;
  virtual void probe(Probefall fall, Ereignisziel ereignis) = 0;
  // True when the core accepted the job of sending the file at that file URL.
  virtual bool dateiSenden(const QUrl& datei) = 0;
  virtual void zwischenablageSetzen(bool an) = 0;
  virtual Zugangsdateiergebnis zugangsdateiSchreiben(const QString& festesPasswort) = 0;
  virtual bool zugangsdateiVorhanden() = 0;

 protected:
  Kernanbindung() = default;
  Kernanbindung(const Kernanbindung&) = default;
  Kernanbindung& operator=(const Kernanbindung&) = default;
};

}  // namespace telvarin::kern
