#pragma once
// The self-update engine: reads the update feed, checks the publisher's signature over the
// release statement it describes (version, platform, length, SHA-256), reports a newer release
// for this platform, downloads it, checks the package's own length and SHA-256 against that
// signature, puts it in place and relaunches. It decides nothing about when: it asks its
// delegate before a check, before going on with a found release and before the relaunch. A feed
// whose signature does not verify is never reported, and a package the signature does not
// vouch for is never put in place.
//
// Main thread only. Checks run one at a time; automatic checks follow the injected Wecker.

#include "kern/ergebnis.hpp"
#include "kern/fassung.hpp"
#include "kern/updatefeed.hpp"
#include "kern/wecker.hpp"

#include <QByteArray>
#include <QSettings>
#include <QString>
#include <QUrl>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace telvarin::kern {

// What went wrong with a download, in a few words.
struct Abruffehler {
  QString text;
  friend bool operator==(const Abruffehler&, const Abruffehler&) = default;
};

[[noreturn]] inline void throw_exception_from_error(const Abruffehler& f, const boost::source_location&) {
  throw std::runtime_error(f.text.toStdString());
}

// Fetches a URL; answers once, on the main thread. More than hoechstens bytes is a failure. A
// body is made with inhalt(): a QByteArray would also convert to the failure's text.
class Abrufer {
 public:
  using Antwort = boost::system::result<QByteArray, Abruffehler>;
  static Antwort inhalt(QByteArray daten) { return Antwort(boost::system::in_place_value, std::move(daten)); }
  virtual ~Abrufer() = default;
  virtual void holen(const QUrl& adresse, std::uint64_t hoechstens, std::function<void(Antwort)> fertig) = 0;

 protected:
  Abrufer() = default;
  Abrufer(const Abrufer&) = default;
  Abrufer& operator=(const Abrufer&) = default;
};

// Puts a verified package in place and relaunches the program.
class Installation {
 public:
  virtual ~Installation() = default;
  virtual Ergebnis<> einsetzen(const QByteArray& paket, const Updateeintrag& eintrag) = 0;
  virtual void neustarten() = 0;

 protected:
  Installation() = default;
  Installation(const Installation&) = default;
  Installation& operator=(const Installation&) = default;
};

// The program is one executable file: the package replaces it (written beside it, then renamed
// over it), and the relaunch starts the new file and quits.
class DateiInstallation final : public Installation {
 public:
  explicit DateiInstallation(QString ziel = {});
  Ergebnis<> einsetzen(const QByteArray& paket, const Updateeintrag& eintrag) override;
  void neustarten() override;

 private:
  QString ziel_;
};

// A refusal of the delegate: the step stops.
struct Updatefehler {
  QString domaene;
  int code = 0;
  QString beschreibung;
  QString schritt;  // "quandelSchritt"
  QString grund;    // "quandelGrund"
  friend bool operator==(const Updatefehler&, const Updatefehler&) = default;
};

class Updaterdelegat {
 public:
  virtual ~Updaterdelegat() = default;
  virtual std::optional<Updatefehler> darfPruefen(bool vonHand) = 0;
  virtual std::optional<Updatefehler> darfFortfahren(const Updateeintrag& eintrag, bool vonHand) = 0;
  // True: the delegate keeps weiter and runs it later; false: the engine relaunches now.
  virtual bool neustartVerschieben(const Updateeintrag& eintrag, std::function<void()> weiter) = 0;
  virtual void gefunden(const Updateeintrag& eintrag) = 0;
  virtual void nichtsGefunden() = 0;
  virtual void wirdInstalliert(const Updateeintrag& eintrag) = 0;
  // The user chose to skip this release.
  virtual void uebersprungen(const Updateeintrag& eintrag) = 0;
  // A check or download that failed on its own (network, feed, signature, platform, size, hash,
  // disk).
  virtual void abgebrochen(const QString& grund) = 0;

 protected:
  Updaterdelegat() = default;
  Updaterdelegat(const Updaterdelegat&) = default;
  Updaterdelegat& operator=(const Updaterdelegat&) = default;
};

// What the engine tells and asks the user after a check the user started: it always answers.
// Each call comes on the main thread; antwort is called once, at any later time.
class Updatedialog {
 public:
  enum class Wahl { installieren, spaeter, ueberspringen };
  virtual ~Updatedialog() = default;
  virtual void nichtsGefunden(const QString& laufend) = 0;
  // grund: a refusal's description or the failure's reason words.
  virtual void fehlgeschlagen(const QString& grund) = 0;
  virtual void gefunden(const Updateeintrag& eintrag, const QString& laufend, std::function<void(Wahl)> antwort) = 0;

 protected:
  Updatedialog() = default;
  Updatedialog(const Updatedialog&) = default;
  Updatedialog& operator=(const Updatedialog&) = default;
};

class Selbstaktualisierer {
 public:
  // Whether the signature fits the release statement (Updatefeed::aussage): 0 valid, -1 does
  // not match, -2 unreadable, as quandel_update_signatur_pruefen answers.
  using Signaturpruefer = std::function<std::int32_t(const QByteArray& aussage, const QString& signatur)>;

  struct Teile {
    QUrl feed;
    std::shared_ptr<Abrufer> abrufer;
    std::shared_ptr<Installation> installation;
    std::shared_ptr<Wecker> wecker;
    Fassung::Teile laufend;           // the running release
    Signaturpruefer signaturpruefer;  // none: the publisher's key through the core
    // None: a check by hand installs what it finds without asking, and says nothing otherwise.
    std::shared_ptr<Updatedialog> dialog;
    // Where the skipped version is kept; none: skipping is not remembered.
    std::shared_ptr<QSettings> ablage;
    std::chrono::milliseconds ersterAbstand{std::chrono::minutes(1)};
    std::chrono::milliseconds abstand{std::chrono::hours(24)};
  };

  static constexpr std::uint64_t feedHoechstens = Updatefeed::hoechstgroesse;
  static constexpr char uebersprungenSchluessel[] = "update.uebersprungen";
  static constexpr std::uint64_t paketHoechstens = 1ULL << 30;

  Selbstaktualisierer(Teile teile, Updaterdelegat& delegat);
  ~Selbstaktualisierer();
  Selbstaktualisierer(const Selbstaktualisierer&) = delete;
  Selbstaktualisierer& operator=(const Selbstaktualisierer&) = delete;

  void starten();
  bool gestartet() const { return gestartet_; }
  // Started and no check running.
  bool kannPruefen() const { return gestartet_ && !laeuft_; }
  // Called with kannPruefen on every change.
  void beobachten(std::function<void(bool)> beobachter) { beobachter_ = std::move(beobachter); }
  void setzeAutomatischPruefen(bool an);
  void setzeAutomatischLaden(bool an);
  bool automatischPruefen() const { return automatischPruefen_; }
  bool automatischLaden() const { return automatischLaden_; }
  // A check the user asked for: its outcome goes to the dialog; a found release is downloaded, put
  // in place and relaunched once the user agrees (or the skip is remembered).
  void pruefenVonHand();
  // A check of its own: a found release is only reported, unless automatic downloads are on;
  // then it is put in place and runs from the next start. A skipped release is passed by.
  void imHintergrundPruefen();

 private:
  void pruefen(bool vonHand);
  void feedErhalten(bool vonHand, Abrufer::Antwort antwort);
  void laden(const Updateeintrag& eintrag, bool vonHand);
  void paketErhalten(const Updateeintrag& eintrag, bool vonHand, Abrufer::Antwort antwort);
  // Why the publisher's signature does not vouch for the entry's statement (passtNicht when it
  // does not fit), or none.
  std::optional<QString> unbestaetigt(const Updateeintrag& eintrag, const QString& passtNicht) const;
  // A failure: to the delegate, and to the user when they started the check.
  void scheitern(bool vonHand, const QString& grund);
  void beenden();
  void planen();
  void setzeLaeuft(bool laeuft);

  Teile teile_;
  Updaterdelegat& delegat_;
  std::function<void(bool)> beobachter_;
  bool gestartet_ = false;
  bool laeuft_ = false;
  bool automatischPruefen_ = true;
  bool automatischLaden_ = false;
  bool bereitsGeprueft_ = false;  // the first automatic check comes sooner
  Wecker::Marke geplant_ = 0;
  // Answers that arrive after the engine is gone are dropped.
  std::shared_ptr<bool> lebt_ = std::make_shared<bool>(true);
};

}  // namespace telvarin::kern
