#pragma once
// The one session object every screen observes: the operations that start, follow and end
// sessions of a core, the role and the number called, and its parts: the session's values
// (Sitzungswerte), access (Zugangsteil), the lock clock (Sperruhr) and the log (Protokollbuch). It
// lives on the main thread. Values that change together are kept as one value type
// (sitzungsstaende.hpp) with one signal; a signal tells only about a changed value.

#include "kern/belegzeile.hpp"
#include "kern/einstellungen.hpp"
#include "kern/empfangsliste.hpp"
#include "kern/freigabe.hpp"
#include "kern/geheimnisquelle.hpp"
#include "kern/geraetespeicher.hpp"
#include "kern/nummernbindung.hpp"
#include "kern/protokoll.hpp"
#include "kern/protokollbuch.hpp"
#include "kern/sitzungsstaende.hpp"
#include "kern/sitzungswerte.hpp"
#include "kern/sperruhr.hpp"
#include "kern/wecker.hpp"
#include "kern/werte.hpp"
#include "kern/zugangsteil.hpp"
#include "kern/zustandsmaschine.hpp"

#include <QDateTime>
#include <QObject>
#include <QSettings>
#include <QSizeF>
#include <QString>
#include <QUrl>

#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <variant>
#include <vector>

namespace telvarin::kern {

class Sitzungsmodell final : public QObject {
  Q_OBJECT
  Q_PROPERTY(telvarin::kern::Rollenstand rollenstand READ rollenstand NOTIFY rolleGeaendert)
  Q_PROPERTY(QString zielId READ zielId WRITE setzeZielId NOTIFY zielIdGeaendert)
  Q_PROPERTY(bool zugangsdateiLiegtVor READ zugangsdateiLiegtVor WRITE setzeZugangsdateiLiegtVor NOTIFY
                 zugangsdateiLiegtVorGeaendert)
 public:
  // What the model is built from. Only ablage is required.
  struct Teile {
    std::unique_ptr<Kernanbindung> kern;               // none: the bridge to libquandel
    std::shared_ptr<Geheimnisquelle> geheimnisquelle;  // none: no stored secrets are used
    Freigabepruefer freigabepruefer = &Freigabepruefung::vorHostSitzung;
    Netzeinstellungen netz;
    std::optional<Geraeteangaben> geraeteangaben;  // none: loaded from ablage
    std::shared_ptr<QSettings> ablage;
    std::unique_ptr<Geraetespeicher> geraete;         // none: the default store
    std::unique_ptr<Protokollmitschrift> mitschrift;  // none: the user's log folder
    std::shared_ptr<Wecker> wecker;                   // none: Qt timers
    std::optional<QString> heimordner;                // none: the user's home folder, read each time
  };

  static constexpr std::chrono::milliseconds rollenhinweisDauer{4000};
  // How long "Verbindung wiederhergestellt" stays after the path came back.
  static constexpr std::chrono::milliseconds rueckkehrDauer{4000};
  // How long the viewer's screen says that a typed character did not arrive (the host's layout lacks it).
  static constexpr std::chrono::milliseconds nichtTippbarDauer{6000};
  static QString nichtTippbarText();
  // What the viewer's screen says for as long when the host dropped input because its desktop has
  // not approved the share yet.
  static QString ohneFreigabeText();
  // What the screens say while the host's desktop asks its user (amHost: on the host's own screen).
  static QString freigabeDialogText(bool amHost, std::int64_t sekunden);
  // The line over the session while its path is quiet, and after it came back.
  static QString unterbrochenText();
  static QString wiederhergestelltText();

  explicit Sitzungsmodell(Teile teile, QObject* parent = nullptr);
  ~Sitzungsmodell() override;

  // --- session lifecycle
  void verbinden();
  // The user's end of the session; a host's drops its session password with it.
  void trennen();
  void wartenBeginnen();
  void wartenNeuStarten(const QString& grund);
  void rolleWaehlen(Sitzungsrolle neu);
  bool kannVerbinden() const;
  // A peer is admitted: the state is verbunden or bildLaeuft.
  bool sitzungZugelassen() const;
  Zugangsart geltendeZugangsart() const;
  void idsNormieren();
  bool geheimnisNachziehen();
  void probe(Probefall fall);
  std::optional<QString> empfangsordnerBereitstellen();
  void anzeigeLoesen();

  // --- access and settings
  std::optional<QString> freigabeHinweis(Zugangsart art, const QString& festesPasswort) const;
  Zugangsdateiergebnis freigabeSichern(Zugangsart art, const QString& festesPasswort);
  // The settings form's choice of kind: refused, with the reason the user reads, while the kind
  // needs a fixed password this device has not set; otherwise in force as setzeFreigabeart.
  std::optional<QString> freigabeartEinstellen(Zugangsart art);
  void freigabeartVorbelegen(const std::optional<QString>& wert);
  void passwortNeu();
  // The relay refused this device's number: it draws a new one and tries again with it (the host
  // waits, the viewer calls once more).
  void neueNummer();
  void geraeteangabenSichern();
  void netzSichern();
  bool turnPasswortAblegen(const QString& passwort);
  void zugangsartWaehlen(Zugangsart art);
  void zugangsartNachziehen();
  void geraetWaehlen(const Geraeteeintrag& eintrag);
  QString sitzungspasswortWennGueltig() const;
  std::optional<QString> bekannteGegenstelle() const;
  std::optional<QString> geheimnisVorratshinweis() const;
  bool geheimnisIstAusBund() const;

  // --- view operations and texts
  QString zustandstext() const;
  void dateiSenden(const QUrl& datei);
  void zwischenablageSetzen(bool an);
  void eingabeflaecheBereit(bool bereit);
  // Opens the receive folder in the desktop's file manager (made when missing).
  void empfangsordnerZeigen();
  // Shows where a transfer lies: the receive folder.
  void imFinderZeigen(const Uebertragung& uebertragung);
  void eingabeflaecheMasse(QSizeF fenster, QSizeF flaeche, QSizeF bild);
  void eingabezaehlerMelden();

  // --- role hint
  void rollenhinweisZeigen();

  // --- derived values and helpers
  bool merktGeheimnis() const;
  // home/Downloads/Telvarin; computed on every read, not created.
  QString empfangsordner() const;
  // The settings folder, beside the number: the device's certificate (zertifikat.pem) and the peers
  // it recognises (bekannte.json); made by the core.
  QString sicherheitsordner() const;
  const Nummernbindung& nummernbindung() const { return *nummernbindung_; }
  static Zugangsart zuletztGewaehlteZugangsart(const QSettings& ablage);
  static QString eigenerFreigabehinweis(const Freigabepruefung::Stand& stand);
  // One line about a device-list entry: name or number, type, "zuletzt" and the relative date.
  static QString zeileFuer(const Geraeteeintrag& eintrag, const QDateTime& jetzt = QDateTime::currentDateTime());
  // The placeholder secret of scripted runs; never stored.
  static constexpr char ersatzgeheimnis[] = "probenzug-ersatzwerte";

  Kernanbindung& kern() const { return *kern_; }
  Geraetespeicher& geraete() const { return *geraete_; }
  // The parts the model owns; screens connect to the part they show.
  Protokollbuch& protokollbuch() { return protokollbuch_; }
  const Protokollbuch& protokollbuch() const { return protokollbuch_; }
  Sperruhr& sperruhr() { return sperruhr_; }
  const Sperruhr& sperruhr() const { return sperruhr_; }
  Zugangsteil& zugangsteil() { return zugangsteil_; }
  const Zugangsteil& zugangsteil() const { return zugangsteil_; }
  // The session's values, only to be read: the model writes them.
  const Sitzungswerte& werte() const { return werte_; }

  // rolleGeaendert
  const Rollenstand& rollenstand() const { return rollenstand_; }
  const Sitzungsrolle& rolle() const { return rollenstand_.rolle; }
  // zielIdGeaendert
  const QString& zielId() const { return zielId_; }
  // zugangsdateiLiegtVorGeaendert
  bool zugangsdateiLiegtVor() const { return zugangsdateiLiegtVor_; }

  // The settings form's picker: in force at once, stored by geraeteangabenSichern().
  void setzeFreigabeart(Zugangsart wert);
  void setzeZielId(const QString& wert);
  void setzeTuerOffen(bool wert);
  // Direct assignments for scripted runs: no log line, no role hint, nothing stored.
  void setzeRolle(Sitzungsrolle wert);
  void setzeFreigabehinweis(const std::optional<Freigabehinweis>& wert);
  void setzeErsteEingabeGemeldet(bool wert);
  void setzeEingabeZaehler(const Eingabezaehler& wert);
  void setzeZugangsdateiLiegtVor(bool wert);
 signals:
  void rolleGeaendert();
  void zielIdGeaendert();
  void zugangsdateiLiegtVorGeaendert();

 private:
  // A signal of the model or of its values (werte_), emitted by the object it belongs to.
  template <class Q>
  using Signal = void (Q::*)();
  template <class Q>
  void melde(Signal<Q> signal);
  template <class T, class U, class Q>
  void setze(T& feld, U&& wert, Signal<Q> signal);
  // Applies aenderung to a copy of stand; stores and announces it when it compares different.
  template <class T, class Q, class F>
  void aendere(T& stand, Signal<Q> signal, F&& aenderung);
  template <class T, class U, class Q>
  void immerMelden(T& feld, U&& wert, Signal<Q> signal);
  void drucke(const QString& text) const;
  void protokolliereUndDrucke(const QString& text, Protokollzeile::Stufe stufe);
  Kernanbindung::Ereignisziel ereignisziel(int generation);
  // A new host access kind: drops the session password and restarts a running wait with the kind.
  void freigabeartUebernehmen(Zugangsart art);
  void zustandDirekt(Sitzungszustand z);
  // Ends the core's session and the wish to wait; trennen() is this plus the host's new password.
  void beenden();
  // What every new session starts from, a real one and a scripted probe alike; returns the new
  // generation of core events.
  int frischeSitzung();

  void wartenFortsetzen();
  // True unless the host's kind needs the access file and there is none (asks the core).
  bool zugangsdateiFuerFreigabe();
  void laufendesBeenden();
  void zwischenstaendeZuruecksetzen();
  void datenkanalZuruecksetzen();
  void freigabenPruefen();

  void aufnehmen(const Kernereignis& ereignis, int generation);
  void uebernehmen(Sitzungszustand neu);
  // freiInS: for a refused number, the seconds until the relay lets it go, when it says them.
  void fehlerAufnehmen(const QString& grund, const QString& text, std::optional<std::int64_t> freiInS);
  void unterbrechungAufnehmen();
  void unterbrechungFolgen(Sitzungszustand neu);
  void freigabeMelden(Freigabeart art, const QString& hinweis);
  static QString zwischenablageHinweisFuer(const Zwischenablagestand& z);
  // The host's sentence about a refused call: by its reason, the kind the call came with and the
  // seconds of a lockout it started.
  static QString abweisungstext(const QString& grund, const QString& klingelArt, int sperrSekunden);
  void zwischenablageAufnehmen(Zwischenablagerichtung richtung, std::int64_t laenge,
                               const std::optional<QString>& grund);
  void dateiAufnehmen(const Dateiereignis& e);
  // A transfer failure the last session reported during its teardown, after a new wait began.
  void spaetenAbbruchAufnehmen(const Kernereignis& ereignis, int generation);
  void quarantaeneSetzen(const QString& zielName);
  // A core line: read (Belegzeile::lesen), then taken in by what it tells, one function for each
  // finding, in the file of its concern.
  void zeileAufnehmen(const QString& zeile);
  void befundAufnehmen(std::monostate) {}
  // Access and the connection (sitzungsmodell_zugang.cpp).
  void befundAufnehmen(const Belegzeile::Befund::Gesperrt& b);
  void befundAufnehmen(const Belegzeile::Befund::Verweigert& b);
  void befundAufnehmen(const Belegzeile::Befund::Zeitueberschreitung& b);
  void befundAufnehmen(const Belegzeile::Befund::Sitzungsende& b);
  void befundAufnehmen(const Belegzeile::Befund::DatenBereit& b);
  void befundAufnehmen(const Belegzeile::Befund::NurAnsicht& b);
  // The picture (sitzungsmodell_bild.cpp).
  void befundAufnehmen(const EmpfaengerZwischenstand& b);
  void befundAufnehmen(const Belegzeile::Befund::BildHinaus& b);
  void befundAufnehmen(const Belegzeile::Befund::BildFehlt& b);
  void befundAufnehmen(const Belegzeile::Befund::BildStart& b);
  void befundAufnehmen(const Belegzeile::Befund::HostAnzeige& b);
  void befundAufnehmen(const Belegzeile::Befund::NurBenachrichtigung& b);
  void befundAufnehmen(const Belegzeile::Befund::FreigabeDialog& b);
  // Input (sitzungsmodell_eingabe.cpp).
  void befundAufnehmen(const HostZwischenstand& b);
  void befundAufnehmen(const Belegzeile::Befund::HostEingabeBereit& b);
  void befundAufnehmen(const Belegzeile::Befund::HostEingabe& b);
  void befundAufnehmen(const Belegzeile::Befund::HostTastatur& b);
  void befundAufnehmen(const Belegzeile::Befund::NichtTippbar& b);
  void befundAufnehmen(const Belegzeile::Befund::OhneFreigabe& b);
  // Says text on the viewer's screen for nichtTippbarDauer.
  void eingabehinweisZeigen(const QString& text);
  // The clipboard (sitzungsmodell_zwischenablage.cpp).
  void befundAufnehmen(const Belegzeile::Zwischenablagemodus& b);
  // Starts the lock clock now when locked, else notes the seconds for the lockout to come.
  void sperreVormerken(std::int64_t sekunden);
  void abweisungMerken();
  void geheimnisMerken();
  void geraetMerken();

  std::shared_ptr<Wecker> wecker_;
  Protokollbuch protokollbuch_;
  Sperruhr sperruhr_;
  Zugangsteil zugangsteil_;
  std::unique_ptr<Kernanbindung> kern_;
  std::shared_ptr<Geheimnisquelle> geheimnisquelle_;
  Freigabepruefer freigabepruefer_;
  std::shared_ptr<QSettings> ablage_;
  std::unique_ptr<Geraetespeicher> geraete_;
  std::optional<QString> heimordner_;
  std::unique_ptr<Nummernbindung> nummernbindung_;
  Wecker::Marke rollenhinweisTakt_ = 0;
  // A host whose sessions end before they ever wait (the relay cannot be reached) tries again after
  // a growing pause instead of at once: 1, 2, 4 … 30 s.
  Wecker::Marke wartenTakt_ = 0;
  Wecker::Marke rueckkehrTakt_ = 0;
  Wecker::Marke nichtTippbarTakt_ = 0;
  int fehlstarts_ = 0;
  bool warteteSchon_ = false;

  Rollenstand rollenstand_{};
  QString zielId_{};
  Sitzungswerte werte_;
  // The kinds of notice shown in this session: the core's repeats of one stay quiet.
  std::set<Freigabeart> freigabeGezeigt_{};
  // The own check's notices outlive a session restart (a host retries while its relay is away):
  // the shown one stays as it is, and one the user closed comes back only once the cause was gone.
  bool hinweisAusEigenerPruefung_ = false;
  std::set<Freigabeart> eigeneWeggeklickt_{};
  bool zugangsdateiLiegtVor_{false};
};

}  // namespace telvarin::kern
