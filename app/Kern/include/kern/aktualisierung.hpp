#pragma once
// When the application may update itself. The self-update engine asks this model before it
// checks, offers, downloads or relaunches; while a remote session runs the answer is no, and what
// was refused or held back is caught up when the session is over. The model also keeps the
// update channel in the settings store and remembers the version the engine found.
//
// Main thread only. Every observable property reports through its <name>Geaendert signal, and
// only when its value changes.

#include "kern/werte.hpp"

#include <QObject>
#include <QPointer>
#include <QSettings>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace telvarin::kern {

class Sitzungsmodell;

// How the engine runs on its own: automatic checks for fragen and still, automatic downloads
// for still only.
enum class Updatekanal { fragen, still, aus };
inline constexpr std::array<Updatekanal, 3> alleUpdatekanaele{Updatekanal::fragen, Updatekanal::still,
                                                              Updatekanal::aus};
// "fragen", "still", "aus": the stored text and the log word.
QString rohwert(Updatekanal k);
// "still" and "aus" give their channel; anything else, and nothing stored, gives fragen.
Updatekanal updatekanalAus(const std::optional<QString>& gespeichert);

// The session as far as updates care.
struct Sitzungslage {
  Sitzungszustand zustand = Sitzungszustand::leer;
  bool klingelt = false;  // a ring is pending
  // A session runs, so updates must wait. A host waiting for viewers does not block, a ring does.
  bool sperrt() const;
  friend bool operator==(const Sitzungslage&, const Sitzungslage&) = default;
  // The situation of a session model: its state, and a ring while its ring text is not empty.
  static Sitzungslage von(const Sitzungsmodell& modell);
};

namespace Aktualisierungsregel {
enum class Schritt { pruefen, anbieten, neustart };
// "pruefen", "anbieten", "neustart".
QString wort(Schritt s);
}  // namespace Aktualisierungsregel

// What the engine reports. A QObject, so that the engine's side can hold it weakly (QPointer).
class Aktualisierungsmeldung : public QObject {
 public:
  using QObject::QObject;
  virtual void fundGemeldet(const QString& version, std::optional<std::int64_t> groesse) = 0;
  // grund: "keiner", "installation" or "uebersprungen".
  virtual void fundVerworfen(const QString& grund) = 0;
};

// What the engine asks.
class Aktualisierungssperre : public Aktualisierungsmeldung {
 public:
  using Aktualisierungsmeldung::Aktualisierungsmeldung;
  // None: allowed; otherwise the reason word "sitzung" or "kanal_aus".
  virtual std::optional<QString> entscheiden(Aktualisierungsregel::Schritt schritt, bool vonHand) = 0;
  // True: the model keeps the relaunch and runs it once the session is over.
  virtual bool neustartZurueckstellen(std::function<void()> neustart) = 0;
};

// The model's side of the engine adapter.
class Aktualisierungsrand {
 public:
  virtual ~Aktualisierungsrand() = default;
  // The rule the engine's questions go to; kept weakly.
  virtual void anbinden(QPointer<Aktualisierungssperre> sperre) = 0;
  // Starts the engine and reports its can-check flag at once and on every change.
  virtual void starten(std::function<void(bool)> aenderung) = 0;
  // Remembered, and applied once started.
  virtual void kanalSetzen(Updatekanal kanal) = 0;
  // A check the user asked for.
  virtual void jetztPruefen() = 0;
  // A silent check.
  virtual void imHintergrundPruefen() = 0;

 protected:
  Aktualisierungsrand() = default;
  Aktualisierungsrand(const Aktualisierungsrand&) = default;
  Aktualisierungsrand& operator=(const Aktualisierungsrand&) = default;
};

// An adapter without an engine: it can never check.
class StummerRand final : public Aktualisierungsrand {
 public:
  void anbinden(QPointer<Aktualisierungssperre>) override {}
  void starten(std::function<void(bool)> aenderung) override { aenderung(false); }
  void kanalSetzen(Updatekanal) override {}
  void jetztPruefen() override {}
  void imHintergrundPruefen() override {}
};

class Aktualisierungsmodell final : public Aktualisierungssperre {
  Q_OBJECT
 public:
  static constexpr char kanalSchluessel[] = "update.kanal";

  Aktualisierungsmodell(std::unique_ptr<Aktualisierungsrand> rand, std::shared_ptr<QSettings> ablage,
                        QObject* parent = nullptr);
  ~Aktualisierungsmodell() override;

  // Opens updates and starts the engine; once per process, at start-up.
  void torOeffnen();
  void kanalWaehlen(Updatekanal kanal);
  void jetztPruefen();
  void sitzungslage(const Sitzungslage& neu);

  bool kannPruefen() const;
  QString menuetitel() const;

  std::optional<QString> entscheiden(Aktualisierungsregel::Schritt schritt, bool vonHand) override;
  bool neustartZurueckstellen(std::function<void()> neustart) override;
  void fundGemeldet(const QString& version, std::optional<std::int64_t> groesse) override;
  void fundVerworfen(const QString& grund) override;

  bool gestartet() const { return gestartet_; }
  bool torOffen() const { return torOffen_; }
  bool updaterKannPruefen() const { return updaterKannPruefen_; }
  Updatekanal kanal() const { return kanal_; }
  const Sitzungslage& lage() const { return lage_; }
  const std::optional<QString>& gefundeneVersion() const { return gefundeneVersion_; }
  const std::optional<std::int64_t>& gefundeneGroesse() const { return gefundeneGroesse_; }
  const QStringList& meldungen() const { return meldungen_; }
  bool nachholenFaellig() const { return nachholenFaellig_; }
  bool haeltNeustart() const { return static_cast<bool>(zurueckgehaltenerNeustart_); }

 signals:
  void gestartetGeaendert();
  void torOffenGeaendert();
  void updaterKannPruefenGeaendert();
  void kanalGeaendert();
  void lageGeaendert();
  void gefundeneVersionGeaendert();
  void gefundeneGroesseGeaendert();
  void meldungenGeaendert();

 private:
  template <class T, class U>
  void setze(T& feld, U&& wert, void (Aktualisierungsmodell::*signal)());
  void kanalAnwenden();
  void nachholen();
  void melden(const QString& zeile);

  bool gestartet_ = false;
  bool torOffen_ = false;
  bool updaterKannPruefen_ = false;
  Updatekanal kanal_ = Updatekanal::fragen;
  Sitzungslage lage_{};
  std::optional<QString> gefundeneVersion_;
  std::optional<std::int64_t> gefundeneGroesse_;
  QStringList meldungen_;
  std::function<void()> zurueckgehaltenerNeustart_;
  bool nachholenFaellig_ = false;
  std::shared_ptr<QSettings> ablage_;
  std::unique_ptr<Aktualisierungsrand> rand_;
};

}  // namespace telvarin::kern
