#pragma once
// The one session object every screen observes: identity and access settings, the session state
// with its per-session texts and figures, the session log, and the operations that start, follow
// and end sessions of a core. It lives on the main thread; every property tells its observers
// (the <name>Geaendert signal) only about a changed value, except maschine, freigabehinweis,
// protokoll and eingabeZaehler, which report every assignment.

#include "kern/belegzeile.hpp"
#include "kern/einstellungen.hpp"
#include "kern/empfangsliste.hpp"
#include "kern/freigabe.hpp"
#include "kern/geheimnisquelle.hpp"
#include "kern/geraetespeicher.hpp"
#include "kern/protokoll.hpp"
#include "kern/protokollmitschrift.hpp"
#include "kern/wecker.hpp"
#include "kern/werte.hpp"
#include "kern/zustandsmaschine.hpp"

#include <QDateTime>
#include <QObject>
#include <QSettings>
#include <QSizeF>
#include <QString>
#include <QUrl>
#include <QUuid>

#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <vector>

namespace telvarin::kern {

// The last twelve figures of the footer chart; an absent value is a gap.
struct Zahlenverlauf {
  static constexpr std::size_t laenge = 12;
  std::vector<std::optional<double>> werte;
  std::int64_t letzteInjizierte = 0;
  void anhaengen(std::optional<double> wert);
  friend bool operator==(const Zahlenverlauf&, const Zahlenverlauf&) = default;
};

// The viewer's input events of one session, by kind.
struct Eingabezaehler {
  std::int64_t bewegung = 0, tasteAb = 0, tasteAuf = 0, rechtsAb = 0, rechtsAuf = 0, rad = 0, zeichenAb = 0,
               zeichenAuf = 0;
  // Kinds without a counter of their own count as pointer moves.
  void zaehle(std::int32_t kind);
  std::int64_t summe() const;
  QString belegzeile() const;
};

// A notice of a missing desktop permission; every notice is a new one (fresh id).
struct Freigabehinweis {
  QUuid id;
  Freigabeart art = Freigabeart::bedienungshilfen;
  QString hinweis;
};

class Sitzungsmodell final : public QObject {
  Q_OBJECT
  Q_PROPERTY(telvarin::kern::Sitzungszustand zustand READ zustand NOTIFY maschineGeaendert)
  Q_PROPERTY(QString eigeneId READ eigeneId WRITE setzeEigeneId NOTIFY eigeneIdGeaendert)
  Q_PROPERTY(QString geraeteName READ geraeteName WRITE setzeGeraeteName NOTIFY geraeteNameGeaendert)
  Q_PROPERTY(QString zielId READ zielId WRITE setzeZielId NOTIFY zielIdGeaendert)
  Q_PROPERTY(QString geheimnis READ geheimnis WRITE setzeGeheimnis NOTIFY geheimnisGeaendert)
  Q_PROPERTY(Zugangsart zugangsart READ zugangsart NOTIFY zugangsartGeaendert)
  Q_PROPERTY(Zugangsart freigabeart READ freigabeart WRITE setzeFreigabeart NOTIFY freigabeartGeaendert)
  Q_PROPERTY(QString signalingUrl READ signalingUrl WRITE setzeSignalingUrl NOTIFY signalingUrlGeaendert)
  Q_PROPERTY(bool nurRelay READ nurRelay WRITE setzeNurRelay NOTIFY nurRelayGeaendert)
  Q_PROPERTY(Sitzungsrolle rolle READ rolle NOTIFY rolleGeaendert)
  Q_PROPERTY(bool tuerOffen READ tuerOffen WRITE setzeTuerOffen NOTIFY tuerOffenGeaendert)
  Q_PROPERTY(QString sitzungspasswort READ sitzungspasswort NOTIFY sitzungspasswortGeaendert)
  Q_PROPERTY(QString gehaltenesSitzungspasswort READ gehaltenesSitzungspasswort NOTIFY gehaltenesSitzungspasswortGeaendert)
  Q_PROPERTY(bool merkenImSchluesselbund READ merkenImSchluesselbund WRITE setzeMerkenImSchluesselbund NOTIFY merkenImSchluesselbundGeaendert)
  Q_PROPERTY(QString einmalcode READ einmalcode NOTIFY einmalcodeGeaendert)
  Q_PROPERTY(QString weg READ weg NOTIFY wegGeaendert)
  Q_PROPERTY(bool ueberRelay READ ueberRelay NOTIFY ueberRelayGeaendert)
  Q_PROPERTY(QString abweisungsgrund READ abweisungsgrund NOTIFY abweisungsgrundGeaendert)
  Q_PROPERTY(QString fehlertext READ fehlertext NOTIFY fehlertextGeaendert)
  Q_PROPERTY(int sperrRestSekunden READ sperrRestSekunden NOTIFY sperrRestSekundenGeaendert)
  Q_PROPERTY(QString protokollfilter READ protokollfilter WRITE setzeProtokollfilter NOTIFY protokollfilterGeaendert)
  Q_PROPERTY(bool mitschriftAn READ mitschriftAn NOTIFY mitschriftAnGeaendert)
  Q_PROPERTY(bool hostSendetBild READ hostSendetBild NOTIFY hostSendetBildGeaendert)
  Q_PROPERTY(QString hostAnzeige READ hostAnzeige NOTIFY hostAnzeigeGeaendert)
  Q_PROPERTY(bool datenkanalOffen READ datenkanalOffen NOTIFY datenkanalOffenGeaendert)
  Q_PROPERTY(QString hostEingabeBilanz READ hostEingabeBilanz NOTIFY hostEingabeBilanzGeaendert)
  Q_PROPERTY(QString hostTastaturBilanz READ hostTastaturBilanz NOTIFY hostTastaturBilanzGeaendert)
  Q_PROPERTY(QString sitzungsendeArt READ sitzungsendeArt NOTIFY sitzungsendeArtGeaendert)
  Q_PROPERTY(QString zugangsTimeoutGrund READ zugangsTimeoutGrund NOTIFY zugangsTimeoutGrundGeaendert)
  Q_PROPERTY(bool zwischenablageAn READ zwischenablageAn NOTIFY zwischenablageAnGeaendert)
  Q_PROPERTY(QString zwischenablageGrund READ zwischenablageGrund NOTIFY zwischenablageGrundGeaendert)
  Q_PROPERTY(QString letzteZwischenablage READ letzteZwischenablage NOTIFY letzteZwischenablageGeaendert)
  Q_PROPERTY(bool ersteEingabeGemeldet READ ersteEingabeGemeldet WRITE setzeErsteEingabeGemeldet NOTIFY ersteEingabeGemeldetGeaendert)
  Q_PROPERTY(bool anzeigeGeloest READ anzeigeGeloest NOTIFY anzeigeGeloestGeaendert)
  Q_PROPERTY(int sitzungsGeneration READ sitzungsGeneration NOTIFY sitzungsGenerationGeaendert)
  Q_PROPERTY(bool zugangsdateiLiegtVor READ zugangsdateiLiegtVor WRITE setzeZugangsdateiLiegtVor NOTIFY zugangsdateiLiegtVorGeaendert)
  Q_PROPERTY(bool wartenGewollt READ wartenGewollt NOTIFY wartenGewolltGeaendert)
  Q_PROPERTY(QString letzteAbweisung READ letzteAbweisung NOTIFY letzteAbweisungGeaendert)
  Q_PROPERTY(QString klingelArt READ klingelArt NOTIFY klingelArtGeaendert)
  Q_PROPERTY(QString idBelegtText READ idBelegtText NOTIFY idBelegtTextGeaendert)
  Q_PROPERTY(bool kernLaeuft READ kernLaeuft NOTIFY kernLaeuftGeaendert)
  Q_PROPERTY(int abweisungenInFolge READ abweisungenInFolge NOTIFY abweisungenInFolgeGeaendert)
  Q_PROPERTY(int abweisungGezaehltIn READ abweisungGezaehltIn NOTIFY abweisungGezaehltInGeaendert)
 public:
  // What the model is built from. Only ablage is required.
  struct Teile {
    std::unique_ptr<Kernanbindung> kern;               // none: the bridge to libquandel
    std::shared_ptr<Geheimnisquelle> geheimnisquelle;  // none: no stored secrets are used
    Freigabepruefer freigabepruefer = &Freigabepruefung::vorHostSitzung;
    Netzeinstellungen netz;
    std::optional<Geraeteangaben> geraeteangaben;  // none: loaded from ablage
    std::shared_ptr<QSettings> ablage;
    std::unique_ptr<Geraetespeicher> geraete;           // none: the default store
    std::unique_ptr<Protokollmitschrift> mitschrift;    // none: the user's log folder
    std::shared_ptr<Wecker> wecker;                     // none: Qt timers
    std::optional<QString> heimordner;                  // none: the user's home folder, read each time
  };

  static constexpr std::size_t protokollHoechstzahl = 2000;
  static constexpr std::chrono::milliseconds rollenhinweisDauer{4000};
  static constexpr int abweisungenBisNeuesPasswort = 3;

  explicit Sitzungsmodell(Teile teile, QObject* parent = nullptr);
  ~Sitzungsmodell() override;

  // --- session lifecycle
  void verbinden();
  void trennen();
  void wartenBeginnen();
  void wartenNeuStarten(const QString& grund);
  void rolleWaehlen(Sitzungsrolle neu);
  bool kannVerbinden() const;
  Zugangsart geltendeZugangsart() const;
  void idsNormieren();
  bool geheimnisNachziehen();
  void probe(Probefall fall);
  std::optional<QString> empfangsordnerBereitstellen();
  void anzeigeLoesen();

  // --- access and settings
  std::optional<QString> freigabeHinweis(Zugangsart art, const QString& festesPasswort) const;
  Zugangsdateiergebnis freigabeSichern(Zugangsart art, const QString& festesPasswort);
  void freigabeartVorbelegen(const std::optional<QString>& wert);
  void passwortNeu();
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
  void mitschriftUmschalten(bool an);
  void protokollLeeren();
  // The filtered log as copied: time, tab, text per line.
  QString protokollKopiertext() const;
  // Puts protokollKopiertext on the clipboard (needs a QGuiApplication).
  void protokollKopieren() const;
  void eingabeflaecheBereit(bool bereit);
  // Opens the receive folder in the desktop's file manager (made when missing).
  void empfangsordnerZeigen();
  // Shows where a transfer lies: the receive folder.
  void imFinderZeigen(const Uebertragung& uebertragung);
  void eingabeflaecheMasse(QSizeF fenster, QSizeF flaeche, QSizeF bild);
  void eingabezaehlerMelden();

  // --- log and role hint
  void protokolliere(const QString& text, Protokollzeile::Stufe stufe);
  void rollenhinweisZeigen();

  // --- derived values and helpers
  bool merktGeheimnis() const;
  // home/Downloads/Telvarin; computed on every read, not created.
  QString empfangsordner() const;
  static Zugangsart zuletztGewaehlteZugangsart(const QSettings& ablage);
  static QString eigenerFreigabehinweis(const Freigabepruefung::Stand& stand);
  // One line about a device-list entry: name or number, type, "zuletzt" and the relative date.
  static QString zeileFuer(const Geraeteeintrag& eintrag, const QDateTime& jetzt = QDateTime::currentDateTime());
  // A past moment in words relative to now: "heute", "gestern", "vor 3 Tagen".
  static QString relativesDatum(std::chrono::sys_seconds wann, const QDateTime& jetzt);
  // The placeholder secret of scripted runs; never stored.
  static constexpr char ersatzgeheimnis[] = "probenzug-ersatzwerte";

  Sitzungszustand zustand() const { return maschine_.zustand; }
  Kernanbindung& kern() const { return *kern_; }
  Geraetespeicher& geraete() const { return *geraete_; }
  Protokollmitschrift& mitschrift() const { return *mitschrift_; }

  const QString& eigeneId() const { return eigeneId_; }
  const QString& geraeteName() const { return geraeteName_; }
  const QString& zielId() const { return zielId_; }
  const QString& geheimnis() const { return geheimnis_; }
  const Zugangsart& zugangsart() const { return zugangsart_; }
  const Zugangsart& freigabeart() const { return freigabeart_; }
  const QString& signalingUrl() const { return signalingUrl_; }
  bool nurRelay() const { return nurRelay_; }
  const Sitzungsrolle& rolle() const { return rolle_; }
  bool tuerOffen() const { return tuerOffen_; }
  const std::optional<QString>& rollenhinweis() const { return rollenhinweis_; }
  const QString& sitzungspasswort() const { return sitzungspasswort_; }
  const QString& gehaltenesSitzungspasswort() const { return gehaltenesSitzungspasswort_; }
  const Netzeinstellungen& netz() const { return netz_; }
  bool merkenImSchluesselbund() const { return merkenImSchluesselbund_; }
  const std::optional<QString>& geheimnisAusBund() const { return geheimnisAusBund_; }
  const Zustandsmaschine& maschine() const { return maschine_; }
  const std::optional<Sicherheitsangaben>& sicherheit() const { return sicherheit_; }
  const QString& einmalcode() const { return einmalcode_; }
  const std::optional<QSizeF>& bildgroesse() const { return bildgroesse_; }
  const QString& weg() const { return weg_; }
  bool ueberRelay() const { return ueberRelay_; }
  const QString& abweisungsgrund() const { return abweisungsgrund_; }
  const QString& fehlertext() const { return fehlertext_; }
  int sperrRestSekunden() const { return sperrRestSekunden_; }
  const std::optional<Freigabehinweis>& freigabehinweis() const { return freigabehinweis_; }
  const std::set<Freigabeart>& freigabeGezeigt() const { return freigabeGezeigt_; }
  const std::vector<Protokollzeile>& protokoll() const { return protokoll_; }
  const QString& protokollfilter() const { return protokollfilter_; }
  bool mitschriftAn() const { return mitschriftAn_; }
  bool hostSendetBild() const { return hostSendetBild_; }
  const QString& hostAnzeige() const { return hostAnzeige_; }
  const std::optional<bool>& hostEingabeBereit() const { return hostEingabeBereit_; }
  bool datenkanalOffen() const { return datenkanalOffen_; }
  const QString& hostEingabeBilanz() const { return hostEingabeBilanz_; }
  const QString& hostTastaturBilanz() const { return hostTastaturBilanz_; }
  const std::optional<EmpfaengerZwischenstand>& empfaengerZwischenstand() const { return empfaengerZwischenstand_; }
  const std::optional<HostZwischenstand>& hostZwischenstand() const { return hostZwischenstand_; }
  const Zahlenverlauf& verlauf() const { return verlauf_; }
  const std::optional<QDateTime>& sitzungsbeginn() const { return sitzungsbeginn_; }
  const QString& sitzungsendeArt() const { return sitzungsendeArt_; }
  const QString& zugangsTimeoutGrund() const { return zugangsTimeoutGrund_; }
  const Empfangsliste& uebertragungen() const { return uebertragungen_; }
  bool zwischenablageAn() const { return zwischenablageAn_; }
  const QString& zwischenablageGrund() const { return zwischenablageGrund_; }
  const QString& letzteZwischenablage() const { return letzteZwischenablage_; }
  const std::optional<int>& sperrVorgemerkt() const { return sperrVorgemerkt_; }
  bool ersteEingabeGemeldet() const { return ersteEingabeGemeldet_; }
  bool anzeigeGeloest() const { return anzeigeGeloest_; }
  int sitzungsGeneration() const { return sitzungsGeneration_; }
  const Eingabezaehler& eingabeZaehler() const { return eingabeZaehler_; }
  bool zugangsdateiLiegtVor() const { return zugangsdateiLiegtVor_; }
  bool wartenGewollt() const { return wartenGewollt_; }
  const QString& letzteAbweisung() const { return letzteAbweisung_; }
  const QString& klingelArt() const { return klingelArt_; }
  const QString& idBelegtText() const { return idBelegtText_; }
  bool kernLaeuft() const { return kernLaeuft_; }
  int abweisungenInFolge() const { return abweisungenInFolge_; }
  int abweisungGezaehltIn() const { return abweisungGezaehltIn_; }
  void setzeEigeneId(const QString& wert);
  void setzeGeraeteName(const QString& wert);
  // The settings form's picker: in force at once, stored by geraeteangabenSichern().
  void setzeFreigabeart(Zugangsart wert);
  void setzeZielId(const QString& wert);
  void setzeGeheimnis(const QString& wert);
  void setzeSignalingUrl(const QString& wert);
  void setzeNurRelay(bool wert);
  void setzeTuerOffen(bool wert);
  // Direct assignments for scripted runs: no log line, no role hint, nothing stored.
  void setzeRolle(Sitzungsrolle wert);
  void setzeZugangsart(Zugangsart wert);
  void setzeNetz(const Netzeinstellungen& wert);
  void setzeMerkenImSchluesselbund(bool wert);
  void setzeFreigabehinweis(const std::optional<Freigabehinweis>& wert);
  void setzeProtokollfilter(const QString& wert);
  void setzeErsteEingabeGemeldet(bool wert);
  void setzeEingabeZaehler(const Eingabezaehler& wert);
  void setzeZugangsdateiLiegtVor(bool wert);
 signals:
  void eigeneIdGeaendert();
  void geraeteNameGeaendert();
  void zielIdGeaendert();
  void geheimnisGeaendert();
  void zugangsartGeaendert();
  void freigabeartGeaendert();
  void signalingUrlGeaendert();
  void nurRelayGeaendert();
  void rolleGeaendert();
  void tuerOffenGeaendert();
  void rollenhinweisGeaendert();
  void sitzungspasswortGeaendert();
  void gehaltenesSitzungspasswortGeaendert();
  void netzGeaendert();
  void merkenImSchluesselbundGeaendert();
  void geheimnisAusBundGeaendert();
  void maschineGeaendert();
  void sicherheitGeaendert();
  void einmalcodeGeaendert();
  void bildgroesseGeaendert();
  void wegGeaendert();
  void ueberRelayGeaendert();
  void abweisungsgrundGeaendert();
  void fehlertextGeaendert();
  void sperrRestSekundenGeaendert();
  void freigabehinweisGeaendert();
  void freigabeGezeigtGeaendert();
  void protokollGeaendert();
  void protokollfilterGeaendert();
  void mitschriftAnGeaendert();
  void hostSendetBildGeaendert();
  void hostAnzeigeGeaendert();
  void hostEingabeBereitGeaendert();
  void datenkanalOffenGeaendert();
  void hostEingabeBilanzGeaendert();
  void hostTastaturBilanzGeaendert();
  void empfaengerZwischenstandGeaendert();
  void hostZwischenstandGeaendert();
  void verlaufGeaendert();
  void sitzungsbeginnGeaendert();
  void sitzungsendeArtGeaendert();
  void zugangsTimeoutGrundGeaendert();
  void uebertragungenGeaendert();
  void zwischenablageAnGeaendert();
  void zwischenablageGrundGeaendert();
  void letzteZwischenablageGeaendert();
  void sperrVorgemerktGeaendert();
  void ersteEingabeGemeldetGeaendert();
  void anzeigeGeloestGeaendert();
  void sitzungsGenerationGeaendert();
  void eingabeZaehlerGeaendert();
  void zugangsdateiLiegtVorGeaendert();
  void wartenGewolltGeaendert();
  void letzteAbweisungGeaendert();
  void klingelArtGeaendert();
  void idBelegtTextGeaendert();
  void kernLaeuftGeaendert();
  void abweisungenInFolgeGeaendert();
  void abweisungGezaehltInGeaendert();

 private:
  template <class T, class U>
  void setze(T& feld, U&& wert, void (Sitzungsmodell::*signal)());
  template <class T, class U>
  void immerMelden(T& feld, U&& wert, void (Sitzungsmodell::*signal)());
  void drucke(const QString& text) const;
  void protokolliereUndDrucke(const QString& text, Protokollzeile::Stufe stufe);
  Kernanbindung::Ereignisziel ereignisziel(int generation);
  // A new host access kind: drops the session password and restarts a running wait with the kind.
  void freigabeartUebernehmen(Zugangsart art);
  void zustandDirekt(Sitzungszustand z);

  void wartenFortsetzen();
  void laufendesBeenden();
  void hostZuruecksetzen();
  void zwischenstaendeZuruecksetzen();
  void datenkanalZuruecksetzen();
  void freigabenPruefen();

  void aufnehmen(const Kernereignis& ereignis, int generation);
  void uebernehmen(Sitzungszustand neu);
  void fehlerAufnehmen(const QString& grund, const QString& text);
  void freigabeMelden(Freigabeart art, const QString& hinweis);
  void zwischenablageAufnehmen(Zwischenablagerichtung richtung, std::int64_t laenge,
                               const std::optional<QString>& grund);
  void dateiAufnehmen(const Dateiereignis& e);
  void quarantaeneSetzen(const QString& zielName);
  void zeileAufnehmen(const QString& zeile);
  void hostzeileAufnehmen(const QString& zeile);
  void sperreStarten(int sekunden);
  void sperreTakt();
  void sperreVormerken(int sekunden);
  void sperreBeenden();
  void abweisungMerken();
  void geheimnisMerken();
  void geraetMerken();

  std::shared_ptr<Wecker> wecker_;
  std::unique_ptr<Kernanbindung> kern_;
  std::shared_ptr<Geheimnisquelle> geheimnisquelle_;
  Freigabepruefer freigabepruefer_;
  std::shared_ptr<QSettings> ablage_;
  std::unique_ptr<Geraetespeicher> geraete_;
  std::unique_ptr<Protokollmitschrift> mitschrift_;
  std::optional<QString> heimordner_;
  Wecker::Marke rollenhinweisTakt_ = 0;
  Wecker::Marke sperrTakt_ = 0;
  // A host whose sessions end before they ever wait (the relay cannot be reached) tries again after
  // a growing pause instead of at once: 1, 2, 4 … 30 s.
  Wecker::Marke wartenTakt_ = 0;
  int fehlstarts_ = 0;
  bool warteteSchon_ = false;

  QString eigeneId_{QStringLiteral("PC")};
  QString geraeteName_{};
  QString zielId_{};
  QString geheimnis_{};
  Zugangsart zugangsart_{Zugangsart::festesPasswort};
  Zugangsart freigabeart_{Zugangsart::einmalcode};
  QString signalingUrl_{vorgabeVermittlung()};
  bool nurRelay_{false};
  Sitzungsrolle rolle_{Sitzungsrolle::viewer};
  bool tuerOffen_{true};
  std::optional<QString> rollenhinweis_{};
  QString sitzungspasswort_{};
  QString gehaltenesSitzungspasswort_{};
  Netzeinstellungen netz_{};
  bool merkenImSchluesselbund_{true};
  std::optional<QString> geheimnisAusBund_{};
  Zustandsmaschine maschine_{};
  std::optional<Sicherheitsangaben> sicherheit_{};
  QString einmalcode_{};
  std::optional<QSizeF> bildgroesse_{};
  QString weg_{};
  bool ueberRelay_{false};
  QString abweisungsgrund_{};
  QString fehlertext_{};
  int sperrRestSekunden_{0};
  std::optional<Freigabehinweis> freigabehinweis_{};
  std::set<Freigabeart> freigabeGezeigt_{};
  // The own check's notices outlive a session restart (a host retries while its relay is away):
  // the shown one stays as it is, and one the user closed comes back only once the cause was gone.
  bool hinweisAusEigenerPruefung_ = false;
  std::set<Freigabeart> eigeneWeggeklickt_{};
  std::vector<Protokollzeile> protokoll_{};
  QString protokollfilter_{};
  bool mitschriftAn_{false};
  bool hostSendetBild_{false};
  QString hostAnzeige_{};
  std::optional<bool> hostEingabeBereit_{};
  bool datenkanalOffen_{false};
  QString hostEingabeBilanz_{};
  QString hostTastaturBilanz_{};
  std::optional<EmpfaengerZwischenstand> empfaengerZwischenstand_{};
  std::optional<HostZwischenstand> hostZwischenstand_{};
  Zahlenverlauf verlauf_{};
  std::optional<QDateTime> sitzungsbeginn_{};
  QString sitzungsendeArt_{};
  QString zugangsTimeoutGrund_{};
  Empfangsliste uebertragungen_{};
  bool zwischenablageAn_{false};
  QString zwischenablageGrund_{};
  QString letzteZwischenablage_{};
  std::optional<int> sperrVorgemerkt_{};
  bool ersteEingabeGemeldet_{false};
  bool anzeigeGeloest_{false};
  int sitzungsGeneration_{0};
  Eingabezaehler eingabeZaehler_{};
  bool zugangsdateiLiegtVor_{false};
  bool wartenGewollt_{false};
  QString letzteAbweisung_{};
  QString klingelArt_{};
  QString idBelegtText_{};
  bool kernLaeuft_{false};
  int abweisungenInFolge_{0};
  int abweisungGezaehltIn_{-1};
};

}  // namespace telvarin::kern
