/*
 * Runs the life of one remote session for both roles, host and viewer, and holds the values a user
 * interface observes. User actions reset the state, raise the session generation and hand a
 * configuration to the core; the core answers with events that carry that generation, and stale
 * ones are dropped. State events go through the state machine, whose accepted changes trigger
 * locks, stored secrets and renewed waiting, while text lines from the core are logged and parsed
 * for figures. Field writes end in a change signal, mostly only when the value differs. A host
 * keeps waiting by itself until the wait is ended, its number is taken or the role changes.
 */
#include "kern/sitzungsmodell.hpp"

#include "kern/anwendung.hpp"
#include "kern/kennungen.hpp"
#include "kern/quandelkernecht.hpp"
#include "kern/schluesselbund.hpp"

#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QGuiApplication>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>
#include <limits>
#include <type_traits>
#include <variant>
#include <cstdio>
#include <filesystem>
#include <utility>

namespace telvarin::kern {

namespace {

using Stufe = Protokollzeile::Stufe;

// Tests a closed range of raw enum values, so the answer depends on the order in which
// Sitzungszustand declares its cases. A case moved into or out of the span from signaling to
// bildLaeuft changes who may connect and what a role change aborts.
bool sitzungSteht(Sitzungszustand z) {
  const auto r = rohwert(z);
  return r >= rohwert(Sitzungszustand::signaling) && r <= rohwert(Sitzungszustand::bildLaeuft);
}

// The caller supplies the two words because the same route means different things for reading and
// storing: "secitem" or "werkzeug" for a read, "angelegt" or "aktualisiert" for a write. A missing
// route, or a value outside the enum, gives "keiner".
QString wegwort(Ablageweg w, const char* erster, const char* zweiter) {
  switch (w) {
    case Ablageweg::ersterWeg: return QString::fromLatin1(erster);
    case Ablageweg::zweiterWeg: return QString::fromLatin1(zweiter);
    case Ablageweg::keiner: break;
  }
  return QStringLiteral("keiner");
}

// Whitespace at both ends, line breaks included.
QString getrimmt(const QString& s) {
  return s.trimmed();
}

// Space separators and tabs at both ends, but no line breaks.
QString ohneRandleerzeichen(const QString& s) {
  auto leer = [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; };
  // The half-open range [a, e) shrinks from both ends. For two blanks, "12" and one blank, a stops
  // at 2 and e at 4, so two characters are taken from index 2. A string of blanks alone ends with
  // a equal to e and gives an empty result.
  qsizetype a = 0, e = s.size();
  while (a < e && leer(s[a])) ++a;
  while (e > a && leer(s[e - 1])) --e;
  return s.mid(a, e - a);
}

// Words for the log line in freigabeSichern. The switch has no default, so a compiler can warn
// about a new case; a value outside the enum gives an empty string.
QString ergebniswort(Zugangsdateiergebnis r) {
  switch (r) {
    case Zugangsdateiergebnis::gesichert: return QStringLiteral("gesichert");
    case Zugangsdateiergebnis::leer: return QStringLiteral("leer");
    case Zugangsdateiergebnis::ableitung: return QStringLiteral("ableitung");
    case Zugangsdateiergebnis::schreiben: return QStringLiteral("schreiben");
    case Zugangsdateiergebnis::abbruch: return QStringLiteral("abbruch");
    case Zugangsdateiergebnis::keinKern: return QStringLiteral("kein_kern");
  }
  return {};
}

}  // namespace

// Appends one sample and cuts the oldest from the front, so at most laenge entries remain. An
// empty optional is stored like a number and takes up a place, which keeps a missing measurement
// visible as a gap instead of shifting the samples together.
void Zahlenverlauf::anhaengen(std::optional<double> wert) {
  werte.push_back(wert);
  if (werte.size() > laenge) werte.erase(werte.begin(), werte.end() - static_cast<std::ptrdiff_t>(laenge));
}

// Sorts one input event into its counter. Any kind outside 1 to 7, zero and negative values
// included, counts as movement, so no event is lost and summe() equals the number of calls made on
// a fresh counter.
void Eingabezaehler::zaehle(std::int32_t kind) {
  switch (kind) {
    case 1: ++tasteAb; break;
    case 2: ++tasteAuf; break;
    case 3: ++rechtsAb; break;
    case 4: ++rechtsAuf; break;
    case 5: ++rad; break;
    case 6: ++zeichenAb; break;
    case 7: ++zeichenAuf; break;
    default: ++bewegung; break;
  }
}

std::int64_t Eingabezaehler::summe() const {
  return bewegung + tasteAb + tasteAuf + rechtsAb + rechtsAuf + rad + zeichenAb + zeichenAuf;
}

// The printed labels differ from the field names: tasteAb and tasteAuf are printed as links_ab and
// links_auf, while zeichenAb and zeichenAuf are printed as taste_ab and taste_auf. The order of
// the arg calls must follow the numbered places.
QString Eingabezaehler::belegzeile() const {
  return QStringLiteral("EINGABE zaehler bewegung=%1 links_ab=%2 links_auf=%3 rechts_ab=%4 rechts_auf=%5 rad=%6 "
                        "taste_ab=%7 taste_auf=%8 gesamt=%9")
      .arg(bewegung)
      .arg(tasteAb)
      .arg(tasteAuf)
      .arg(rechtsAb)
      .arg(rechtsAuf)
      .arg(rad)
      .arg(zeichenAb)
      .arg(zeichenAuf)
      .arg(summe());
}

// Standard way to write an observed field. An equal value is dropped without a signal, which stops
// update loops between a bound view and the model. The field is assigned before the signal goes
// out, so a directly connected slot already reads the new value and may call back into the model.
template <class T, class U>
void Sitzungsmodell::setze(T& feld, U&& wert, void (Sitzungsmodell::*signal)()) {
  if (feld == wert) return;
  feld = std::forward<U>(wert);
  emit(this->*signal)();
}

// Writes and signals even when the value is equal, and asks no comparison operator of T. Used
// where a repeated report has to reach observers too, such as a restarted state machine.
template <class T, class U>
void Sitzungsmodell::immerMelden(T& feld, U&& wert, void (Sitzungsmodell::*signal)()) {
  feld = std::forward<U>(wert);
  emit(this->*signal)();
}

void Sitzungsmodell::setzeEigeneId(const QString& wert) {
  setze(eigeneId_, wert, &Sitzungsmodell::eigeneIdGeaendert);
}

void Sitzungsmodell::setzeGeraeteName(const QString& wert) {
  setze(geraeteName_, wert, &Sitzungsmodell::geraeteNameGeaendert);
}

void Sitzungsmodell::setzeFreigabeart(Zugangsart wert) {
  freigabeartUebernehmen(wert);
}

// The held password has to be empty before the restart at the end, because wartenNeuStarten saves
// that field and puts it back after trennen. Cleared later, the old kind's password would travel
// into the new wait. An unchanged kind returns at once and restarts nothing; freigabeSichern
// handles that case itself.
void Sitzungsmodell::freigabeartUebernehmen(Zugangsart art) {
  if (art == freigabeart_) return;
  // The session password shown so far belongs to the old kind: it is dropped at once.
  setze(gehaltenesSitzungspasswort_, QString(), &Sitzungsmodell::gehaltenesSitzungspasswortGeaendert);
  setze(sitzungspasswort_, QString(), &Sitzungsmodell::sitzungspasswortGeaendert);
  setze(freigabeart_, art, &Sitzungsmodell::freigabeartGeaendert);
  // Whichever window changed the kind, visible or not, the core's wait starts again with it.
  if (rolle_ == Sitzungsrolle::host && (wartenGewollt_ || kernLaeuft_)) wartenNeuStarten(QStringLiteral("freigabeart"));
}

void Sitzungsmodell::setzeZielId(const QString& wert) {
  setze(zielId_, wert, &Sitzungsmodell::zielIdGeaendert);
}

void Sitzungsmodell::setzeGeheimnis(const QString& wert) {
  setze(geheimnis_, wert, &Sitzungsmodell::geheimnisGeaendert);
}

void Sitzungsmodell::setzeSignalingUrl(const QString& wert) {
  setze(signalingUrl_, wert, &Sitzungsmodell::signalingUrlGeaendert);
}

void Sitzungsmodell::setzeNurRelay(bool wert) {
  setze(nurRelay_, wert, &Sitzungsmodell::nurRelayGeaendert);
}

void Sitzungsmodell::setzeTuerOffen(bool wert) {
  setze(tuerOffen_, wert, &Sitzungsmodell::tuerOffenGeaendert);
}

// Changes the role alone: no running session is ended and no role hint is shown. A change that
// must respect a running session goes through rolleWaehlen.
void Sitzungsmodell::setzeRolle(Sitzungsrolle wert) {
  setze(rolle_, wert, &Sitzungsmodell::rolleGeaendert);
}

// Sets only the field. Unlike zugangsartWaehlen it neither stores the choice nor clears the secret
// typed for the previous kind.
void Sitzungsmodell::setzeZugangsart(Zugangsart wert) {
  setze(zugangsart_, wert, &Sitzungsmodell::zugangsartGeaendert);
}

void Sitzungsmodell::setzeNetz(const Netzeinstellungen& wert) {
  setze(netz_, wert, &Sitzungsmodell::netzGeaendert);
}

void Sitzungsmodell::setzeMerkenImSchluesselbund(bool wert) {
  setze(merkenImSchluesselbund_, wert, &Sitzungsmodell::merkenImSchluesselbundGeaendert);
}

void Sitzungsmodell::setzeFreigabehinweis(const std::optional<Freigabehinweis>& wert) {
  // Clearing a notice that came from the own check counts as a dismissal: its kind is remembered,
  // and freigabenPruefen stays quiet about it until the permission has been granted once. Notices
  // reported by the core are not remembered this way.
  if (!wert && freigabehinweis_ && hinweisAusEigenerPruefung_) eigeneWeggeklickt_.insert(freigabehinweis_->art);
  if (!wert) hinweisAusEigenerPruefung_ = false;
  immerMelden(freigabehinweis_, wert, &Sitzungsmodell::freigabehinweisGeaendert);
}

void Sitzungsmodell::setzeProtokollfilter(const QString& wert) {
  setze(protokollfilter_, wert, &Sitzungsmodell::protokollfilterGeaendert);
}

void Sitzungsmodell::setzeErsteEingabeGemeldet(bool wert) {
  setze(ersteEingabeGemeldet_, wert, &Sitzungsmodell::ersteEingabeGemeldetGeaendert);
}

// Replaces the counters as a whole and signals each time, so observers hear of it even when the
// totals are equal.
void Sitzungsmodell::setzeEingabeZaehler(const Eingabezaehler& wert) {
  immerMelden(eingabeZaehler_, wert, &Sitzungsmodell::eingabeZaehlerGeaendert);
}

void Sitzungsmodell::setzeZugangsdateiLiegtVor(bool wert) {
  setze(zugangsdateiLiegtVor_, wert, &Sitzungsmodell::zugangsdateiLiegtVorGeaendert);
}
// Takes over the supplied parts and builds defaults for the timer, transcript, device store and
// core when they are absent. The settings store has no default and is dereferenced below, so it
// must be supplied. The secret source and the permission check may stay empty; their users test
// for that.
Sitzungsmodell::Sitzungsmodell(Teile teile, QObject* parent)
    : QObject(parent),
      wecker_(teile.wecker ? std::move(teile.wecker) : std::make_shared<QtWecker>()),
      geheimnisquelle_(std::move(teile.geheimnisquelle)),
      freigabepruefer_(std::move(teile.freigabepruefer)),
      ablage_(std::move(teile.ablage)),
      heimordner_(std::move(teile.heimordner)) {
  // The transcript has to exist before the first protokolliere call at the end, which offers each
  // line to it. The core is needed there as well, for its identifier.
  mitschrift_ = teile.mitschrift ? std::move(teile.mitschrift)
                                 : std::make_unique<Protokollmitschrift>(Protokollmitschrift::vorgabewurzel());
  geraete_ = teile.geraete ? std::move(teile.geraete)
                           : std::make_unique<Geraetespeicher>(Geraetespeicher::vorgabespeicher(std::make_shared<SchluesselbundKonten>()));
  kern_ = teile.kern ? std::move(teile.kern) : std::make_unique<QuandelKernEcht>();
  netz_ = teile.netz;
  // The address is held twice: in netz_ as the saved setting and in signalingUrl_ as the value in
  // use. verbinden reads the second one, and netzSichern carries it back into the first.
  signalingUrl_ = netz_.vermittlung;
  // Reads ablage_ and not teile.ablage, because the initialiser list has already moved the latter
  // away.
  const Geraeteangaben angaben = teile.geraeteangaben ? *teile.geraeteangaben : Geraeteangaben::geladen(*ablage_);
  eigeneId_ = angaben.id;
  geraeteName_ = angaben.name;
  freigabeart_ = angaben.freigabeart;
  zugangsart_ = zuletztGewaehlteZugangsart(*ablage_);
  protokolliere(QStringLiteral("APP bereit anbindung=") + kern_->kennung(), Stufe::hinweis);
  protokolliere(QStringLiteral("APP geraet id=") + eigeneId_ + QStringLiteral(" typ=PC"), Stufe::hinweis);
  for (const QString& m : geraete_->meldungen()) protokolliere(m, Stufe::hinweis);
}

Sitzungsmodell::~Sitzungsmodell() {
  // The timers call into this object; the core's pending events hold it only weakly.
  if (rollenhinweisTakt_ != 0) wecker_->abbrechen(rollenhinweisTakt_);
  if (sperrTakt_ != 0) wecker_->abbrechen(sperrTakt_);
  if (wartenTakt_ != 0) wecker_->abbrechen(wartenTakt_);
}

// Writes the UTF-8 bytes by length and flushes after each line, so a process reading standard
// output through a pipe sees the line at once instead of when the buffer fills.
void Sitzungsmodell::drucke(const QString& text) const {
  const QByteArray z = text.toUtf8();
  std::fwrite(z.constData(), 1, static_cast<std::size_t>(z.size()), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void Sitzungsmodell::protokolliereUndDrucke(const QString& text, Stufe stufe) {
  protokolliere(text, stufe);
  drucke(text);
}

// ---------------------------------------------------------------- log and role hint

void Sitzungsmodell::protokolliere(const QString& text, Stufe stufe) {
  // Kept as a local copy, so the line handed to the transcript stays valid even if trimming, or a
  // slot reacting to the signal, changes the list in between.
  const Protokollzeile zeile = Protokollzeile::neu(stufe, text);
  protokoll_.push_back(zeile);
  emit protokollGeaendert();
  if (protokoll_.size() > protokollHoechstzahl) {
    protokoll_.erase(protokoll_.begin(), protokoll_.end() - static_cast<std::ptrdiff_t>(protokollHoechstzahl));
    emit protokollGeaendert();
  }
  mitschrift_->anbieten(zeile, Protokollfilter{protokollfilter_});
}

// A repeated refusal cancels the running timer first, so the hint stays for the full
// rollenhinweisDauer from the latest attempt. Without that, the first timer would remove it early.
void Sitzungsmodell::rollenhinweisZeigen() {
  if (rollenhinweisTakt_ != 0) wecker_->abbrechen(rollenhinweisTakt_);
  setze(rollenhinweis_, std::optional<QString>(QStringLiteral("Erst trennen, dann Rolle wechseln")),
        &Sitzungsmodell::rollenhinweisGeaendert);
  rollenhinweisTakt_ = wecker_->nach(rollenhinweisDauer, [this] {
    // A fired timer's handle is set back to 0, which means "none" for all timer fields here, so
    // nobody tries to cancel it later.
    rollenhinweisTakt_ = 0;
    setze(rollenhinweis_, std::optional<QString>(), &Sitzungsmodell::rollenhinweisGeaendert);
  });
}

// ---------------------------------------------------------------- derived values

bool Sitzungsmodell::kannVerbinden() const {
  return !ohneRandleerzeichen(zielId_).isEmpty() && !geheimnis_.isEmpty() && !sitzungSteht(maschine_.zustand) &&
         sperrRestSekunden_ == 0;
}

// Two kinds are kept side by side: what this machine offers as host and what the user picked for
// calling others. The role decides which one counts for the configuration, the clipboard default
// and the device entry.
Zugangsart Sitzungsmodell::geltendeZugangsart() const {
  return rolle_ == Sitzungsrolle::host ? freigabeart_ : zugangsart_;
}

// True only for a fixed password that is worth storing: remembering is switched on, the field is
// not empty, it does not hold the placeholder ersatzgeheimnis, and it differs from the value last
// read from or written to the keychain. One-time codes are never kept.
bool Sitzungsmodell::merktGeheimnis() const {
  return merkenImSchluesselbund_ && zugangsart_ == Zugangsart::festesPasswort && !geheimnis_.isEmpty() &&
         geheimnis_ != QLatin1StringView(ersatzgeheimnis) &&
         !(geheimnisAusBund_ && !geheimnisAusBund_->isEmpty() && *geheimnisAusBund_ == geheimnis_);
}

// One source for the path, shared by the configuration sent to the core, the folder creation and
// quarantaeneSetzen. If these differed, received files would be looked for in the wrong place. A
// supplied home folder takes precedence over the user's real one.
QString Sitzungsmodell::empfangsordner() const {
  const QString heim = heimordner_ ? *heimordner_ : QDir::homePath();
  return heim + QStringLiteral("/Downloads/Telvarin");
}

// Compares the stored word only with the kinds a caller may use. A missing, unknown or host-only
// word falls through to the fixed password.
Zugangsart Sitzungsmodell::zuletztGewaehlteZugangsart(const QSettings& ablage) {
  const QString text = ablage.value(QStringLiteral("zugreifen.zugangsart")).toString();
  for (Zugangsart a : anruferfaelle) {
    if (wort(a) == text) return a;
  }
  return Zugangsart::festesPasswort;
}

// The text doubles as the mark of a cause: freigabenPruefen compares it with the notice on display
// and raises a new one only if it reads differently.
QString Sitzungsmodell::eigenerFreigabehinweis(const Freigabepruefung::Stand& stand) {
  return QStringLiteral("Freigabe ") + wort(stand.art) + QStringLiteral(" steht nicht. ") + stand.abhilfe;
}

QString Sitzungsmodell::sitzungspasswortWennGueltig() const {
  // Only while the core waits with it, and never under the fixed password alone, where it admits nobody.
  return maschine_.zustand == Sitzungszustand::wartet && freigabeart_ != Zugangsart::festesPasswort ? sitzungspasswort_
                                                                                                   : QString();
}

// ---------------------------------------------------------------- lifecycle

Kernanbindung::Ereignisziel Sitzungsmodell::ereignisziel(int generation) {
  return [modell = QPointer<Sitzungsmodell>(this), generation](const Kernereignis& e) {
    if (modell) modell->aufnehmen(e, generation);
  };
}

// Starts a fresh machine in the given state instead of asking the old one for a transition. No log
// line is written and none of the side effects in uebernehmen run, which suits a reset.
void Sitzungsmodell::zustandDirekt(Sitzungszustand z) {
  Zustandsmaschine m;
  m.zustand = z;
  immerMelden(maschine_, m, &Sitzungsmodell::maschineGeaendert);
}

// Cleans pasted input before it is compared, stored or sent. The kind of access selects the rule
// for the secret: a one-time code goes through the same blank removal as the numbers, while a
// password has its own normalisation because its characters matter.
void Sitzungsmodell::idsNormieren() {
  setze(zielId_, Kennungen::ohneLeerzeichen(zielId_), &Sitzungsmodell::zielIdGeaendert);
  setze(eigeneId_, Kennungen::ohneLeerzeichen(eigeneId_), &Sitzungsmodell::eigeneIdGeaendert);
  setze(geheimnis_,
        zugangsart_ == Zugangsart::einmalcode ? Kennungen::ohneLeerzeichen(geheimnis_)
                                              : Kennungen::festesPasswortNormiert(geheimnis_),
        &Sitzungsmodell::geheimnisGeaendert);
}

// Fills an empty secret field from the keychain and returns true only if it did. Typed text is
// never overwritten, so callers that want a fresh lookup clear the field first.
bool Sitzungsmodell::geheimnisNachziehen() {
  if (!geheimnis_.isEmpty() || !geheimnisquelle_) return false;
  const QString ziel = Kennungen::ohneLeerzeichen(zielId_);
  if (ziel.isEmpty()) return false;
  const Geheimnisfund fund = geheimnisquelle_->lesen(ziel);
  if (!fund.wert || fund.wert->isEmpty()) return false;
  setze(geheimnis_, *fund.wert, &Sitzungsmodell::geheimnisGeaendert);
  // Remembers what came from the keychain. merktGeheimnis compares against it, so an unchanged
  // password is not written back after a successful session.
  setze(geheimnisAusBund_, fund.wert, &Sitzungsmodell::geheimnisAusBundGeaendert);
  protokolliereUndDrucke(QStringLiteral("APP geheimnis aus schluesselbund ziel=") + ziel + QStringLiteral(" weg=") +
                             wegwort(fund.weg, "secitem", "werkzeug"),
                         Stufe::hinweis);
  return true;
}

// Starts one attempt for either role. The order matters: normalise and test first, then clear what
// the last session left, raise the generation, settle network and folder, and call the core last.
// A return at one of the early tests leaves the shown state as it was, apart from the normalised
// fields and a secret that was fetched.
void Sitzungsmodell::verbinden() {
  idsNormieren();
  const bool host = rolle_ == Sitzungsrolle::host;
  if (!host) {
    // Has to run before the test below, because kannVerbinden refuses an empty secret that the
    // keychain might still supply.
    geheimnisNachziehen();
    if (!kannVerbinden()) return;
  } else if (sitzungSteht(maschine_.zustand)) {
    return;
  }
  setze(fehlertext_, QString(), &Sitzungsmodell::fehlertextGeaendert);
  setze(abweisungsgrund_, QString(), &Sitzungsmodell::abweisungsgrundGeaendert);
  setze(einmalcode_, QString(), &Sitzungsmodell::einmalcodeGeaendert);
  if (host) {
    // On a repeated wait the held password is shown again straight away. It is empty on a first
    // start or after it was dropped; the field is then filled by the core's Einmalcode event.
    setze(sitzungspasswort_, gehaltenesSitzungspasswort_, &Sitzungsmodell::sitzungspasswortGeaendert);
    setze(klingelArt_, QString(), &Sitzungsmodell::klingelArtGeaendert);
  }
  setze(idBelegtText_, QString(), &Sitzungsmodell::idBelegtTextGeaendert);
  setze(weg_, QString(), &Sitzungsmodell::wegGeaendert);
  setze(sicherheit_, std::optional<Sicherheitsangaben>(), &Sitzungsmodell::sicherheitGeaendert);
  setze(bildgroesse_, std::optional<QSizeF>(), &Sitzungsmodell::bildgroesseGeaendert);
  // A notice from the own check survives the reset, because a host repeats this method on every
  // retry and would otherwise flash the same notice each time. freigabenPruefen decides below
  // whether it stays.
  if (!hinweisAusEigenerPruefung_)
    immerMelden(freigabehinweis_, std::optional<Freigabehinweis>(), &Sitzungsmodell::freigabehinweisGeaendert);
  // Permits each kind of missing permission to be shown once more in this attempt. It must be
  // cleared before freigabenPruefen runs, or freigabeMelden would swallow its report.
  setze(freigabeGezeigt_, std::set<Freigabeart>(), &Sitzungsmodell::freigabeGezeigtGeaendert);
  hostZuruecksetzen();
  zwischenstaendeZuruecksetzen();
  sperreBeenden();
  zustandDirekt(Sitzungszustand::leer);
  setze(ersteEingabeGemeldet_, false, &Sitzungsmodell::ersteEingabeGemeldetGeaendert);
  immerMelden(eingabeZaehler_, Eingabezaehler{}, &Sitzungsmodell::eingabeZaehlerGeaendert);
  setze(anzeigeGeloest_, false, &Sitzungsmodell::anzeigeGeloestGeaendert);
  // Becomes true when the core reports wartet. wartenFortsetzen reads it to tell a finished wait
  // from a start that never reached the waiting state.
  warteteSchon_ = false;
  // From here on, events of the previous attempt no longer match and are dropped, so a late
  // getrennt cannot end the new session.
  const int g = sitzungsGeneration_ + 1;
  setze(sitzungsGeneration_, g, &Sitzungsmodell::sitzungsGenerationGeaendert);
  datenkanalZuruecksetzen();
  const Zugangsart art = geltendeZugangsart();
  if (!host) {
    protokolliere(QStringLiteral("APP klingelt ziel=") + zielId_ + QStringLiteral(" art=") + wort(art), Stufe::hinweis);
  } else {
    // A host has no target of its own. The previous caller's number is removed and the field stays
    // empty until a Klingel event names the next one; the configuration below therefore carries an
    // empty target too.
    setze(zielId_, QString(), &Sitzungsmodell::zielIdGeaendert);
    protokolliere(QStringLiteral("APP wartet auf Klingeln art=") + wort(art), Stufe::hinweis);
  }
  protokolliereUndDrucke(QStringLiteral("APP rolle=") + wort(rolle_), Stufe::hinweis);
  if (host) freigabenPruefen();
  // A folder that cannot be created does not stop the attempt. The failure is logged and the core
  // receives an empty path.
  const QString ordner = empfangsordnerBereitstellen().value_or(QString());
  const QString turnBenutzer = getrimmt(netz_.turnBenutzer);
  std::optional<QString> turnPasswort;
  // The TURN password is looked up only when there is a user name to look it up by. Otherwise the
  // optional stays empty, and netz_ judges whether TURN can be used without it.
  if (geheimnisquelle_ && !turnBenutzer.isEmpty()) turnPasswort = geheimnisquelle_->turnLesen(turnBenutzer).wert;
  const bool turnBereit = netz_.turnBereit(turnPasswort);
  protokolliereUndDrucke(netz_.belegzeile(turnBereit), Stufe::hinweis);
  if (const auto grund = netz_.turnAusGrund(turnPasswort)) {
    protokolliereUndDrucke(QStringLiteral("APP turn=aus grund=") + *grund, Stufe::hinweis);
  }
  // Relay only makes sense with a usable TURN server. The wish alone is logged as ignored and
  // k.nurRelay stays false further down, so the attempt proceeds without the restriction instead
  // of having no route at all.
  if (nurRelay_) {
    if (turnBereit) {
      protokolliereUndDrucke(QStringLiteral("APP relay=erzwungen"), Stufe::hinweis);
    } else {
      protokolliereUndDrucke(QStringLiteral("APP relay=erzwungen-ohne-turn ignoriert"), Stufe::fehler);
    }
  }
  Sitzungskonfiguration k;
  k.eigeneId = eigeneId_;
  k.zielId = zielId_;
  k.signalingUrl = signalingUrl_;
  k.rolle = rolle_;
  k.zugangsart = art;
  // The viewer sends the secret it was given. A host passes on its held session password, which
  // may be empty, and with the fixed password alone it sends no secret in the configuration.
  if (!host) {
    k.geheimnis = geheimnis_;
  } else if (freigabeart_ != Zugangsart::festesPasswort) {
    k.geheimnis = gehaltenesSitzungspasswort_;
  }
  k.protokollAn = true;
  k.stun = getrimmt(netz_.stun);
  if (turnBereit) {
    k.turn = getrimmt(netz_.turn);
    k.turnBenutzer = turnBenutzer;
    k.turnPasswort = turnPasswort.value_or(QString());
  }
  k.empfangsordner = ordner;
  k.nurRelay = nurRelay_ && turnBereit;
  k.wartetAufKlingeln = host;
  k.klingelt = !host;
  // Set before the core is called. Should the core report getrennt during that call, the flag it
  // clears would otherwise be set again afterwards, and wartenBeginnen would then refuse to start.
  setze(kernLaeuft_, true, &Sitzungsmodell::kernLaeuftGeaendert);
  kern_->verbinden(k, ereignisziel(g));
}

// Ends the session at the user's wish and stops the automatic waiting. The generation stays the
// same, so closing events from the core are still accepted.
void Sitzungsmodell::trennen() {
  // A retry that is still pending would call wartenBeginnen, which switches the wish to wait back
  // on, so it is cancelled first.
  if (wartenTakt_ != 0) wecker_->abbrechen(std::exchange(wartenTakt_, 0));
  fehlstarts_ = 0;
  // Must be false before the core is told to disconnect. A getrennt arriving in answer leads to
  // wartenFortsetzen, which returns only because of this flag.
  setze(wartenGewollt_, false, &Sitzungsmodell::wartenGewolltGeaendert);
  setze(kernLaeuft_, false, &Sitzungsmodell::kernLaeuftGeaendert);
  setze(gehaltenesSitzungspasswort_, QString(), &Sitzungsmodell::gehaltenesSitzungspasswortGeaendert);
  anzeigeLoesen();
  kern_->trennen();
  // An end the user chose has no fault for its reason; an error told during the session (a
  // refused file, say) must not read as why it ended.
  setze(fehlertext_, QString(), &Sitzungsmodell::fehlertextGeaendert);
  Zustandsmaschine m = maschine_;
  m.melde(Sitzungszustand::getrennt);
  immerMelden(maschine_, m, &Sitzungsmodell::maschineGeaendert);
  protokolliere(QStringLiteral("APP getrennt"), Stufe::hinweis);
}

// Does nothing while the core is running, so a caller that wants a restart must go through trennen
// first. The role test also stops a retry timer that fires after a switch to viewer.
void Sitzungsmodell::wartenBeginnen() {
  if (rolle_ != Sitzungsrolle::host || kernLaeuft_) return;
  setze(wartenGewollt_, true, &Sitzungsmodell::wartenGewolltGeaendert);
  verbinden();
}

// Decides after each end how a host waits again: at once if it had reached the waiting state,
// otherwise after a growing pause.
void Sitzungsmodell::wartenFortsetzen() {
  if (!wartenGewollt_ || rolle_ != Sitzungsrolle::host) return;
  if (!warteteSchon_) {
    ++fehlstarts_;
    // The pause doubles with each failed start: 1, 2, 4, 8 and 16 seconds, then 32 cut to 30. The
    // inner limit holds the shift at 5, so a long outage cannot push it beyond the width of int.
    const int sekunden = std::min(30, 1 << std::min(fehlstarts_ - 1, 5));
    protokolliere(QStringLiteral("APP wartet erneut in_s=") + QString::number(sekunden) +
                      QStringLiteral(" grund=vermittlung_nicht_erreicht"),
                  Stufe::hinweis);
    if (wartenTakt_ != 0) wecker_->abbrechen(wartenTakt_);
    wartenTakt_ = wecker_->nach(std::chrono::seconds(sekunden), [this] {
      // Cleared before the call, because wartenBeginnen starts a new attempt that may fail and set
      // a new timer; clearing it afterwards would lose that handle.
      wartenTakt_ = 0;
      wartenBeginnen();
    });
    return;
  }
  fehlstarts_ = 0;
  protokolliere(QStringLiteral("APP wartet erneut (Sitzung beendet)"), Stufe::hinweis);
  // After the current event has been applied completely; dropped with the model.
  QMetaObject::invokeMethod(this, &Sitzungsmodell::wartenBeginnen, Qt::QueuedConnection);
}

// trennen erases the held session password, so it is saved and restored around the call. The
// password already passed on to someone thus stays good across a restart that was not meant to
// change it.
void Sitzungsmodell::wartenNeuStarten(const QString& grund) {
  if (rolle_ != Sitzungsrolle::host) return;
  protokolliere(QStringLiteral("APP warten neu grund=") + grund, Stufe::hinweis);
  const QString gehalten = gehaltenesSitzungspasswort_;
  trennen();
  setze(gehaltenesSitzungspasswort_, gehalten, &Sitzungsmodell::gehaltenesSitzungspasswortGeaendert);
  wartenBeginnen();
}

// Changes the role only when no caller is being checked or connected; in those three states the
// request is logged and a short hint appears. A mere wait or a call still being set up is ended
// without asking. Choosing the current role again just removes the hint and closes tuerOffen_.
void Sitzungsmodell::rolleWaehlen(Sitzungsrolle neu) {
  if (neu != rolle_) {
    const Sitzungszustand z = maschine_.zustand;
    if (z == Sitzungszustand::prueftZugang || z == Sitzungszustand::verbunden || z == Sitzungszustand::bildLaeuft) {
      protokolliere(QStringLiteral("APP rolle unveraendert wunsch=") + wort(neu) +
                        QStringLiteral(" grund=sitzung_steht zustand=") + wort(z),
                    Stufe::hinweis);
      rollenhinweisZeigen();
      return;
    }
    laufendesBeenden();
  }
  if (rollenhinweisTakt_ != 0) wecker_->abbrechen(std::exchange(rollenhinweisTakt_, 0));
  setze(rollenhinweis_, std::optional<QString>(), &Sitzungsmodell::rollenhinweisGeaendert);
  setze(rolle_, neu, &Sitzungsmodell::rolleGeaendert);
  setze(tuerOffen_, false, &Sitzungsmodell::tuerOffenGeaendert);
  protokolliere(QStringLiteral("APP rolle=") + wort(neu) + QStringLiteral(" weg=tuer"), Stufe::hinweis);
}

void Sitzungsmodell::laufendesBeenden() {
  if (sitzungSteht(maschine_.zustand) || kernLaeuft_) {
    protokolliere(QStringLiteral("APP rollenwechsel bricht ab zustand=") + wort(maschine_.zustand), Stufe::hinweis);
    trennen();
  } else {
    setze(wartenGewollt_, false, &Sitzungsmodell::wartenGewolltGeaendert);
  }
  // Raised after trennen so that closing events of the abandoned session are ignored and cannot
  // change the fresh state set on the next line.
  setze(sitzungsGeneration_, sitzungsGeneration_ + 1, &Sitzungsmodell::sitzungsGenerationGeaendert);
  zustandDirekt(Sitzungszustand::leer);
  // Pairs each text field with its own signal and clears them in one pass. The first element is
  // spelled as std::pair because the loop needs it to deduce the type of the whole list. A new
  // per-session text that must not survive a role change belongs here.
  for (auto [feld, signal] : {std::pair{&sitzungspasswort_, &Sitzungsmodell::sitzungspasswortGeaendert},
                              {&einmalcode_, &Sitzungsmodell::einmalcodeGeaendert},
                              {&klingelArt_, &Sitzungsmodell::klingelArtGeaendert},
                              {&letzteAbweisung_, &Sitzungsmodell::letzteAbweisungGeaendert},
                              {&idBelegtText_, &Sitzungsmodell::idBelegtTextGeaendert},
                              {&abweisungsgrund_, &Sitzungsmodell::abweisungsgrundGeaendert},
                              {&fehlertext_, &Sitzungsmodell::fehlertextGeaendert},
                              {&weg_, &Sitzungsmodell::wegGeaendert}}) {
    setze(*feld, QString(), signal);
  }
  setze(sicherheit_, std::optional<Sicherheitsangaben>(), &Sitzungsmodell::sicherheitGeaendert);
  setze(bildgroesse_, std::optional<QSizeF>(), &Sitzungsmodell::bildgroesseGeaendert);
}

// Plays one of the core's demonstration cases after a reset much like that of verbinden. A case
// the core does not list is ignored before anything is touched. The new generation cuts off events
// of an earlier session, and kernLaeuft_ is left as it is.
void Sitzungsmodell::probe(Probefall fall) {
  const auto faelle = kern_->probefaelle();
  if (std::find(faelle.begin(), faelle.end(), fall) == faelle.end()) return;
  setze(fehlertext_, QString(), &Sitzungsmodell::fehlertextGeaendert);
  setze(abweisungsgrund_, QString(), &Sitzungsmodell::abweisungsgrundGeaendert);
  setze(einmalcode_, QString(), &Sitzungsmodell::einmalcodeGeaendert);
  setze(sicherheit_, std::optional<Sicherheitsangaben>(), &Sitzungsmodell::sicherheitGeaendert);
  immerMelden(freigabehinweis_, std::optional<Freigabehinweis>(), &Sitzungsmodell::freigabehinweisGeaendert);
  sperreBeenden();
  zustandDirekt(Sitzungszustand::leer);
  setze(anzeigeGeloest_, false, &Sitzungsmodell::anzeigeGeloestGeaendert);
  const int g = sitzungsGeneration_ + 1;
  setze(sitzungsGeneration_, g, &Sitzungsmodell::sitzungsGenerationGeaendert);
  datenkanalZuruecksetzen();
  zwischenstaendeZuruecksetzen();
  protokolliere(QStringLiteral("APP probebild=") + rohwert(fall) + QStringLiteral(" (Attrappe)"), Stufe::hinweis);
  kern_->probe(fall, ereignisziel(g));
}

// hostEingabeBereit_ goes back to an empty optional and not to false: empty means no report has
// come yet, false means the core reported that input is not active.
void Sitzungsmodell::hostZuruecksetzen() {
  setze(datenkanalOffen_, false, &Sitzungsmodell::datenkanalOffenGeaendert);
  setze(hostSendetBild_, false, &Sitzungsmodell::hostSendetBildGeaendert);
  setze(hostAnzeige_, QString(), &Sitzungsmodell::hostAnzeigeGeaendert);
  setze(hostEingabeBereit_, std::optional<bool>(), &Sitzungsmodell::hostEingabeBereitGeaendert);
  setze(hostEingabeBilanz_, QString(), &Sitzungsmodell::hostEingabeBilanzGeaendert);
  setze(hostTastaturBilanz_, QString(), &Sitzungsmodell::hostTastaturBilanzGeaendert);
}

void Sitzungsmodell::zwischenstaendeZuruecksetzen() {
  setze(empfaengerZwischenstand_, std::optional<EmpfaengerZwischenstand>(),
        &Sitzungsmodell::empfaengerZwischenstandGeaendert);
  setze(hostZwischenstand_, std::optional<HostZwischenstand>(), &Sitzungsmodell::hostZwischenstandGeaendert);
  // The fresh history also discards the last injected count, so the first difference in the new
  // session is not taken against the old session's total.
  setze(verlauf_, Zahlenverlauf{}, &Sitzungsmodell::verlaufGeaendert);
  // Marks the start of the attempt, not the moment the connection stands.
  setze(sitzungsbeginn_, std::optional<QDateTime>(QDateTime::currentDateTime()), &Sitzungsmodell::sitzungsbeginnGeaendert);
  setze(sitzungsendeArt_, QString(), &Sitzungsmodell::sitzungsendeArtGeaendert);
  setze(zugangsTimeoutGrund_, QString(), &Sitzungsmodell::zugangsTimeoutGrundGeaendert);
}

void Sitzungsmodell::datenkanalZuruecksetzen() {
  setze(uebertragungen_, Empfangsliste{}, &Sitzungsmodell::uebertragungenGeaendert);
  setze(letzteZwischenablage_, QString(), &Sitzungsmodell::letzteZwischenablageGeaendert);
  // Sets the default for sharing the clipboard: on with reason "unbeaufsichtigt" under the fixed
  // password, off with "begleitet" for the other kinds. Role and kind must be settled before this
  // runs. A mode line from the core or the user's switch can replace it later.
  const bool an = geltendeZugangsart() == Zugangsart::festesPasswort;
  setze(zwischenablageAn_, an, &Sitzungsmodell::zwischenablageAnGeaendert);
  setze(zwischenablageGrund_, an ? QStringLiteral("unbeaufsichtigt") : QStringLiteral("begleitet"),
        &Sitzungsmodell::zwischenablageGrundGeaendert);
}

// Goes through the states the check reports and keeps at most one own notice on display. Every
// state is logged; only missing permissions can raise a notice. Without a check function nothing
// happens.
void Sitzungsmodell::freigabenPruefen() {
  if (!freigabepruefer_) return;
  for (const auto& stand : freigabepruefer_()) {
    protokolliereUndDrucke(stand.belegzeile(), stand.erteilt ? Stufe::hinweis : Stufe::fehler);
    // Worked out anew for each entry, because an earlier pass of the loop may have withdrawn or
    // raised a notice.
    const bool eigenerGezeigt = hinweisAusEigenerPruefung_ && freigabehinweis_.has_value();
    if (stand.erteilt) {
      // Withdrawing through the setter marks the kind as dismissed, which the erase on the
      // following line undoes. In the opposite order, a permission that is lost again later would
      // stay unreported.
      if (eigenerGezeigt && freigabehinweis_->art == stand.art) setzeFreigabehinweis(std::nullopt);
      eigeneWeggeklickt_.erase(stand.art);
      continue;
    }
    // A shown own notice stays (no new sheet on every retry) unless its cause reads differently now.
    const QString text = eigenerFreigabehinweis(stand);
    // Skips a kind the user dismissed, a kind other than the one already shown, and the shown kind
    // if its text is unchanged. What remains is a first notice, or the same kind with a new cause,
    // which replaces the old text.
    if (eigeneWeggeklickt_.contains(stand.art) ||
        (eigenerGezeigt && (freigabehinweis_->art != stand.art || freigabehinweis_->hinweis == text)))
      continue;
    freigabeMelden(stand.art, text);
    // freigabeMelden clears this mark and may also decline to show anything, so it is set
    // afterwards and only if the visible notice really has this kind.
    hinweisAusEigenerPruefung_ = freigabehinweis_ && freigabehinweis_->art == stand.art;
  }
}

std::optional<QString> Sitzungsmodell::empfangsordnerBereitstellen() {
  const QString ordner = empfangsordner();
  std::error_code fehler;
  // Uses the error_code form, so a failure comes back as a value instead of an exception. A folder
  // that already exists is no error. encodeName turns the path into the bytes the file system
  // expects.
  std::filesystem::create_directories(std::filesystem::path(QFile::encodeName(ordner).toStdString()), fehler);
  if (!fehler) return ordner;
  protokolliere(QStringLiteral("EMPFANGSORDNER angelegt=nein grund=") + Systemfehler::posix(fehler.value()).grund(),
                Stufe::fehler);
  return std::nullopt;
}

// Runs its work once per session; verbinden and probe reset the flag. A host shows no remote
// picture and only logs that. For the viewer the core releases its display, and the input totals
// of the session are written out.
void Sitzungsmodell::anzeigeLoesen() {
  if (anzeigeGeloest_) return;
  setze(anzeigeGeloest_, true, &Sitzungsmodell::anzeigeGeloestGeaendert);
  if (rolle_ == Sitzungsrolle::host) {
    protokolliere(QStringLiteral("ANZEIGE keine Layer rolle=host"), Stufe::hinweis);
    return;
  }
  kern_->anzeigeLoesen();
  eingabezaehlerMelden();
  protokolliere(QStringLiteral("ANZEIGE Layer geloest"), Stufe::hinweis);
}

// ---------------------------------------------------------------- event intake

void Sitzungsmodell::aufnehmen(const Kernereignis& ereignis, int generation) {
  // An attempt raises the generation before it starts, so a mismatch means the event comes from a
  // session that has been replaced.
  if (generation != sitzungsGeneration_) return;
  using K = Kernereignis;
  // The branch is chosen at compile time for each event type. A type without a branch compiles and
  // is ignored silently, so a new event needs its own branch here.
  std::visit(
      [this](const auto& f) {
        using T = std::decay_t<decltype(f)>;
        if constexpr (std::is_same_v<T, K::Zustand>) {
          uebernehmen(f.zustand);
        } else if constexpr (std::is_same_v<T, K::Einmalcode>) {
          setze(einmalcode_, f.code, &Sitzungsmodell::einmalcodeGeaendert);
          setze(sitzungspasswort_, f.code, &Sitzungsmodell::sitzungspasswortGeaendert);
          // Only a host holds on to the code, so that the next wait can offer the same one. On the
          // viewer's side it is merely displayed.
          if (rolle_ == Sitzungsrolle::host) {
            setze(gehaltenesSitzungspasswort_, f.code, &Sitzungsmodell::gehaltenesSitzungspasswortGeaendert);
          }
        } else if constexpr (std::is_same_v<T, K::Sicherheit>) {
          setze(sicherheit_, std::optional(f.angaben), &Sitzungsmodell::sicherheitGeaendert);
          // A changed fingerprint is logged as an error line; nothing here ends the session.
          if (f.angaben.wiedererkennung == Wiedererkennung::geaendert) {
            protokolliere(QStringLiteral("SICHERHEIT hinweis=fingerprint_geaendert"), Stufe::fehler);
          }
        } else if constexpr (std::is_same_v<T, K::Geometrie>) {
          setze(bildgroesse_, std::optional(QSizeF(f.breite, f.hoehe)), &Sitzungsmodell::bildgroesseGeaendert);
        } else if constexpr (std::is_same_v<T, K::Weg>) {
          setze(weg_, f.typ, &Sitzungsmodell::wegGeaendert);
          setze(ueberRelay_, f.ueberRelay, &Sitzungsmodell::ueberRelayGeaendert);
        } else if constexpr (std::is_same_v<T, K::Fehler>) {
          fehlerAufnehmen(f.grund, f.text);
        } else if constexpr (std::is_same_v<T, K::FreigabeFehlt>) {
          freigabeMelden(f.art, f.hinweis);
        } else if constexpr (std::is_same_v<T, K::Zwischenablage>) {
          zwischenablageAufnehmen(f.richtung, f.laenge, f.grund);
        } else if constexpr (std::is_same_v<T, K::Datei>) {
          dateiAufnehmen(f.ereignis);
        } else if constexpr (std::is_same_v<T, K::Zeile>) {
          zeileAufnehmen(f.text);
        } else if constexpr (std::is_same_v<T, K::Klingel>) {
          // A ring without a number leaves the target and kind as they were. The return only
          // leaves the visitor for this event.
          if (f.von.isEmpty()) return;
          setze(zielId_, f.von, &Sitzungsmodell::zielIdGeaendert);
          setze(klingelArt_, f.art, &Sitzungsmodell::klingelArtGeaendert);
        }
      },
      ereignis.fall);
}

// Applies a state reported by the core. The machine is changed on a copy and published first, and
// the consequences follow only if the machine has a log line for the result; without one, none of
// the steps in the switch run.
void Sitzungsmodell::uebernehmen(Sitzungszustand neu) {
  // The core ends a refused session with "getrennt": for the viewer the refusal stays in view, with
  // its panel and texts, until the next attempt.
  const bool abgewiesen = maschine_.zustand == Sitzungszustand::abgewiesen || maschine_.zustand == Sitzungszustand::gesperrt;
  // Limited to the viewer. A host must take the getrennt through the normal path, because that is
  // what leads to wartenFortsetzen after a refused caller.
  if (neu == Sitzungszustand::getrennt && abgewiesen && rolle_ != Sitzungsrolle::host) {
    setze(kernLaeuft_, false, &Sitzungsmodell::kernLaeuftGeaendert);
    protokolliere(QStringLiteral("APP sitzung beendet zustand=") + wort(maschine_.zustand), Stufe::hinweis);
    return;
  }
  Zustandsmaschine m = maschine_;
  const auto ergebnis = m.melde(neu);
  immerMelden(maschine_, m, &Sitzungsmodell::maschineGeaendert);
  const auto zeile = Zustandsmaschine::belegzeile(ergebnis);
  if (!zeile) return;
  protokolliere(zeile->text, zeile->stufe);
  switch (neu) {
    case Sitzungszustand::signaling: sperreBeenden(); break;
    // Only a completed connection proves the secret right, so storing it and remembering the
    // device wait until here. The run of refusals is also broken at this point.
    case Sitzungszustand::verbunden:
      setze(letzteAbweisung_, QString(), &Sitzungsmodell::letzteAbweisungGeaendert);
      setze(abweisungenInFolge_, 0, &Sitzungsmodell::abweisungenInFolgeGeaendert);
      geheimnisMerken();
      geraetMerken();
      break;
    case Sitzungszustand::getrennt:
      // Has to be false by the time wartenBeginnen runs, or the renewed wait would be turned away
      // as already running.
      setze(kernLaeuft_, false, &Sitzungsmodell::kernLaeuftGeaendert);
      wartenFortsetzen();
      break;
    case Sitzungszustand::abgewiesen: abweisungMerken(); break;
    case Sitzungszustand::gesperrt: {
      // The lock time usually travels in a separate message that was noted earlier. If none has
      // come, 0 starts no countdown; a time that arrives later starts it through sperreVormerken.
      const int s = sperrVorgemerkt_.value_or(0);
      setze(sperrVorgemerkt_, std::optional<int>(), &Sitzungsmodell::sperrVorgemerktGeaendert);
      sperreStarten(s);
      abweisungMerken();
      break;
    }
    // Shows that the start succeeded, so the next end leads to an immediate new wait instead of a
    // growing pause.
    case Sitzungszustand::wartet: warteteSchon_ = true; break;
    case Sitzungszustand::leer:
    case Sitzungszustand::prueftZugang:
    case Sitzungszustand::bildLaeuft: break;
  }
}

// Turns a reason code and its text into the message shown to the user, then handles the reasons
// with further consequences: a taken number, a missing permission, a lock time and a wrong
// password.
void Sitzungsmodell::fehlerAufnehmen(const QString& grund, const QString& text) {
  // The session's closing failure after a refusal only repeats it, with the own number: the
  // refusal's own text stays.
  if (grund == u"sitzung" &&
      (maschine_.zustand == Sitzungszustand::abgewiesen || maschine_.zustand == Sitzungszustand::gesperrt)) {
    protokolliereUndDrucke(QStringLiteral("FEHLER grund=") + grund + u' ' + text, Stufe::fehler);
    return;
  }
  const auto& timeout = Belegzeile::timeoutGrundText();
  // Known timeout reasons get their prepared wording, and the code is kept separately in
  // zugangsTimeoutGrund_. For other reasons the given text is shown, or the bare code if the text
  // is empty.
  if (const auto it = timeout.find(grund); it != timeout.end()) {
    setze(zugangsTimeoutGrund_, grund, &Sitzungsmodell::zugangsTimeoutGrundGeaendert);
    setze(fehlertext_, it.value(), &Sitzungsmodell::fehlertextGeaendert);
  } else {
    setze(fehlertext_, text.isEmpty() ? grund : text, &Sitzungsmodell::fehlertextGeaendert);
  }
  protokolliereUndDrucke(QStringLiteral("FEHLER grund=") + grund + u' ' + text, Stufe::fehler);
  // Retrying cannot help while the number is registered elsewhere, so the wish to wait is
  // withdrawn. wartenFortsetzen then returns when the session's end arrives.
  if (grund == u"id_belegt") {
    setze(wartenGewollt_, false, &Sitzungsmodell::wartenGewolltGeaendert);
    setze(idBelegtText_,
          text.isEmpty() ? QStringLiteral("Diese Nummer ist an der Vermittlung schon angemeldet.") : text,
          &Sitzungsmodell::idBelegtTextGeaendert);
    protokolliere(QStringLiteral("APP wartet NICHT weiter — die Nummer ist an dieser Vermittlung belegt"), Stufe::fehler);
  }
  if (Aufnahmefehler::istFehlendeFreigabe(text)) {
    freigabeMelden(Freigabeart::bildschirmaufnahme, text);
  } else if (grund.startsWith(u"gesperrt")) {
    // The seconds may stand in the reason itself or only in the text, and the reason is tried
    // first. The value is clamped before it is narrowed to int: -5 becomes 0 and 3000000000
    // becomes 2147483647, where a plain cast would give a wrong number.
    auto n = Belegzeile::ersteZahl(grund);
    if (!n) n = Belegzeile::ersteZahl(text);
    if (n) sperreVormerken(static_cast<int>(std::clamp<std::int64_t>(*n, 0, std::numeric_limits<int>::max())));
  } else if (grund == u"falsches_passwort" || grund == u"mac_ungueltig") {
    setze(abweisungsgrund_, grund, &Sitzungsmodell::abweisungsgrundGeaendert);
  }
}

// Shows each kind of missing permission at most once per attempt, so a core that repeats its
// report does not reopen a notice the user has closed. If that kind is on display right now, the
// notice is replaced instead. The log line is written in either case.
void Sitzungsmodell::freigabeMelden(Freigabeart art, const QString& hinweis) {
  protokolliere(QStringLiteral("FREIGABE fehlt was=") + wort(art), Stufe::fehler);
  const bool ersetzt = freigabehinweis_ && freigabehinweis_->art == art;
  if (!ersetzt && freigabeGezeigt_.contains(art)) return;
  // Changed on a copy, because setze compares with the field: edited in place, both sides would be
  // equal and no signal would go out. The transfer list and the history are handled the same way.
  auto gezeigt = freigabeGezeigt_;
  gezeigt.insert(art);
  setze(freigabeGezeigt_, gezeigt, &Sitzungsmodell::freigabeGezeigtGeaendert);
  hinweisAusEigenerPruefung_ = false;
  // A new identifier each time lets observers tell a renewed notice from the previous one even if
  // kind and text agree.
  immerMelden(freigabehinweis_, std::optional(Freigabehinweis{QUuid::createUuid(), art, hinweis}),
              &Sitzungsmodell::freigabehinweisGeaendert);
}

// Records direction and length only; the event handled here brings no clipboard content into the
// log. A reason that is present but empty counts as success.
void Sitzungsmodell::zwischenablageAufnehmen(Zwischenablagerichtung richtung, std::int64_t laenge,
                                             const std::optional<QString>& grund) {
  const QString wortRichtung =
      richtung == Zwischenablagerichtung::gesetzt ? QStringLiteral("gesetzt") : QStringLiteral("gesendet");
  const QString len = QString::number(laenge);
  if (grund && !grund->isEmpty()) {
    setze(letzteZwischenablage_, QStringLiteral("Nicht übertragen (") + *grund + QStringLiteral("), ") + len +
                                     QStringLiteral(" Byte"),
          &Sitzungsmodell::letzteZwischenablageGeaendert);
    protokolliere(QStringLiteral("ZWISCHENABLAGE richtung=") + wortRichtung + QStringLiteral(" len=") + len +
                      QStringLiteral(" grund=") + *grund,
                  Stufe::fehler);
    return;
  }
  setze(letzteZwischenablage_,
        QStringLiteral("Zuletzt ") +
            (richtung == Zwischenablagerichtung::gesetzt ? QStringLiteral("von der Gegenstelle übernommen")
                                                         : QStringLiteral("an die Gegenstelle geschickt")) +
            QStringLiteral(", ") + len + QStringLiteral(" Byte"),
        &Sitzungsmodell::letzteZwischenablageGeaendert);
  protokolliere(QStringLiteral("ZWISCHENABLAGE richtung=") + wortRichtung + QStringLiteral(" len=") + len, Stufe::beleg);
}

// Feeds each phase into the transfer list and logs all but progress, which would flood the log
// during a large file.
void Sitzungsmodell::dateiAufnehmen(const Dateiereignis& e) {
  Empfangsliste liste = uebertragungen_;
  liste.aufnehmen(e);
  setze(uebertragungen_, std::move(liste), &Sitzungsmodell::uebertragungenGeaendert);
  switch (e.phase) {
    case Dateiphase::beginnt:
      protokolliere(QStringLiteral("DATEI beginnt name=") + e.name + QStringLiteral(" bytes=") + QString::number(e.gesamt),
                    Stufe::beleg);
      break;
    case Dateiphase::fortschritt: break;
    case Dateiphase::empfangen:
      protokolliere(QStringLiteral("DATEI empfangen name=") + e.name + QStringLiteral(" bytes=") +
                        QString::number(e.bytes) + QStringLiteral(" sha256_8=") + e.sha8 + QStringLiteral(" ziel=") +
                        e.zielName,
                    Stufe::beleg);
      // The file may have been saved under another name than the one sent, and the quarantine mark
      // must go to the file on disk. The sent name serves only if no target name was given.
      quarantaeneSetzen(e.zielName.isEmpty() ? e.name : e.zielName);
      break;
    case Dateiphase::gesendet:
      protokolliere(QStringLiteral("DATEI gesendet name=") + e.name + QStringLiteral(" bytes=") +
                        QString::number(e.bytes) + QStringLiteral(" mbit_s=") + QString::number(e.mbitS),
                    Stufe::beleg);
      break;
    case Dateiphase::abgelehnt:
      protokolliere(QStringLiteral("DATEI abgelehnt grund=") + e.grund, Stufe::fehler);
      // A refused file puts its reason into the shared error text although the session goes on;
      // trennen clears that text so it is not read as the reason for the end.
      setze(fehlertext_, Uebertragung::grundText(e.grund), &Sitzungsmodell::fehlertextGeaendert);
      break;
  }
}

void Sitzungsmodell::quarantaeneSetzen(const QString& zielName) {
  if (zielName.isEmpty()) {
    protokolliere(QStringLiteral("QUARANTAENE gesetzt=nein grund=kein_zielname"), Stufe::fehler);
    return;
  }
  // The origin is the other side's number, which on a host is the caller set by the Klingel event.
  // The path is built from the same empfangsordner() the core was given.
  const auto ergebnis =
      Quarantaene::setzen(empfangsordner() + u'/' + zielName, Quarantaene::herkunft(Kennungen::ohneLeerzeichen(zielId_)));
  const QString zeile = ergebnis.belegzeile(zielName);
  drucke(zeile);
  protokolliere(zeile, ergebnis.gesetzt() ? Stufe::beleg : Stufe::fehler);
}

// Logs a line from the core and reads state from it. The blocks test independently, so one line
// can update several values. Only the logged form passes through ohneGeheimnis; the parsing works
// on the original line.
void Sitzungsmodell::zeileAufnehmen(const QString& zeile) {
  protokolliere(Belegzeile::ohneGeheimnis(zeile), Stufe::beleg);
  if (const auto s = Belegzeile::gesperrtSekunden(zeile)) {
    sperreVormerken(static_cast<int>(std::clamp<std::int64_t>(*s, 0, std::numeric_limits<int>::max())));
  }
  // The reason read here is usually the one abweisungMerken and zustandstext use once the refused
  // state has been reported.
  if (zeile.startsWith(u"ZUGANG verweigert ")) {
    if (const auto g = Belegzeile::wert(zeile, QStringLiteral("grund"))) {
      setze(abweisungsgrund_, *g, &Sitzungsmodell::abweisungsgrundGeaendert);
    }
  }
  if (zeile.startsWith(u"ZUGANG timeout ")) {
    if (const auto g = Belegzeile::wert(zeile, QStringLiteral("grund"))) {
      setze(zugangsTimeoutGrund_, *g, &Sitzungsmodell::zugangsTimeoutGrundGeaendert);
      const auto& texte = Belegzeile::timeoutGrundText();
      if (const auto it = texte.find(*g); it != texte.end()) {
        setze(fehlertext_, it.value(), &Sitzungsmodell::fehlertextGeaendert);
      }
    }
  }
  if (zeile.startsWith(u"SITZUNGSENDE ")) {
    if (const auto a = Belegzeile::wert(zeile, QStringLiteral("art"))) {
      setze(sitzungsendeArt_, *a, &Sitzungsmodell::sitzungsendeArtGeaendert);
    }
  }
  if (const auto e = Belegzeile::empfaengerZwischenstand(zeile)) {
    setze(empfaengerZwischenstand_, e, &Sitzungsmodell::empfaengerZwischenstandGeaendert);
    Zahlenverlauf v = verlauf_;
    // A report without a frame rate still adds an entry, so the curve keeps one place per report.
    v.anhaengen(e->fps);
    setze(verlauf_, std::move(v), &Sitzungsmodell::verlaufGeaendert);
  }
  if (const auto h = Belegzeile::hostZwischenstand(zeile)) {
    setze(hostZwischenstand_, h, &Sitzungsmodell::hostZwischenstandGeaendert);
    Zahlenverlauf v = verlauf_;
    // The host reports a running total, while the history wants the amount per report. From 120 to
    // 150 gives 30. If the total falls, say from 150 to 10, the difference of -140 is recorded as
    // 0 and the next one is measured from 10.
    const std::int64_t d = h->injizierte - v.letzteInjizierte;
    v.letzteInjizierte = h->injizierte;
    v.anhaengen(d < 0 ? 0.0 : static_cast<double>(d));
    setze(verlauf_, std::move(v), &Sitzungsmodell::verlaufGeaendert);
  }
  if (const auto m = Belegzeile::zwischenablageModus(zeile)) {
    setze(zwischenablageAn_, m->an, &Sitzungsmodell::zwischenablageAnGeaendert);
    setze(zwischenablageGrund_, m->grund, &Sitzungsmodell::zwischenablageGrundGeaendert);
  }
  hostzeileAufnehmen(zeile);
}

// Reads the lines that describe the host's readiness. Each prefix includes its closing blank, so a
// longer keyword with the same beginning does not match, and rest() returns the line without
// prefix and blank.
void Sitzungsmodell::hostzeileAufnehmen(const QString& zeile) {
  auto rest = [&](QStringView praefix) { return zeile.mid(praefix.size()); };
  if (zeile.startsWith(u"DATEN bereit ")) {
    setze(datenkanalOffen_, true, &Sitzungsmodell::datenkanalOffenGeaendert);
  } else if (zeile.startsWith(u"BITRATE-START ")) {
    setze(hostSendetBild_, true, &Sitzungsmodell::hostSendetBildGeaendert);
  } else if (zeile.startsWith(u"HOST-DISPLAY ")) {
    setze(hostAnzeige_, rest(u"HOST-DISPLAY "), &Sitzungsmodell::hostAnzeigeGeaendert);
  } else if (zeile.startsWith(u"HOST-EVENT-TAP ")) {
    const auto aktiv = Belegzeile::wert(zeile, QStringLiteral("aktiv"));
    // Three outcomes: "ja" gives true, any other word gives false, and a line without the field
    // gives an empty optional for unknown.
    setze(hostEingabeBereit_, aktiv ? std::optional<bool>(*aktiv == u"ja") : std::nullopt,
          &Sitzungsmodell::hostEingabeBereitGeaendert);
  } else if (zeile.startsWith(u"HOST-EINGABE ")) {
    setze(hostEingabeBilanz_, rest(u"HOST-EINGABE "), &Sitzungsmodell::hostEingabeBilanzGeaendert);
  } else if (zeile.startsWith(u"HOST-TASTATUR ")) {
    setze(hostTastaturBilanz_, rest(u"HOST-TASTATUR "), &Sitzungsmodell::hostTastaturBilanzGeaendert);
  }
}

// Starts or replaces the countdown. The old timer is cancelled first, since two running side by
// side would count down at double speed. Zero or a negative number leaves the remainder at 0 and
// sets no timer.
void Sitzungsmodell::sperreStarten(int sekunden) {
  if (sperrTakt_ != 0) wecker_->abbrechen(std::exchange(sperrTakt_, 0));
  setze(sperrRestSekunden_, std::max(sekunden, 0), &Sitzungsmodell::sperrRestSekundenGeaendert);
  if (sperrRestSekunden_ <= 0) return;
  protokolliere(QStringLiteral("APP sperre_s=") + QString::number(sperrRestSekunden_) +
                    QStringLiteral(" (Zaehler laeuft)"),
                Stufe::hinweis);
  sperrTakt_ = wecker_->nach(std::chrono::seconds(1), [this] { sperreTakt(); });
}

// One step of a chain of single timers. With 3 seconds it fires three times, showing 2, 1 and 0,
// and only the steps that leave a remainder set the next timer. At 0 kannVerbinden no longer
// blocks on the lock.
void Sitzungsmodell::sperreTakt() {
  sperrTakt_ = 0;
  if (sperrRestSekunden_ < 1) return;
  setze(sperrRestSekunden_, sperrRestSekunden_ - 1, &Sitzungsmodell::sperrRestSekundenGeaendert);
  if (sperrRestSekunden_ != 0) {
    sperrTakt_ = wecker_->nach(std::chrono::seconds(1), [this] { sperreTakt(); });
    return;
  }
  protokolliere(QStringLiteral("APP sperre abgelaufen"), Stufe::hinweis);
}

// Lock time and locked state can arrive in either order. If the state is already there, the
// countdown starts now; otherwise the seconds are kept until uebernehmen sees gesperrt.
void Sitzungsmodell::sperreVormerken(int sekunden) {
  if (maschine_.zustand == Sitzungszustand::gesperrt) {
    sperreStarten(sekunden);
  } else {
    setze(sperrVorgemerkt_, std::optional<int>(sekunden), &Sitzungsmodell::sperrVorgemerktGeaendert);
  }
}

void Sitzungsmodell::sperreBeenden() {
  if (sperrTakt_ != 0) wecker_->abbrechen(std::exchange(sperrTakt_, 0));
  setze(sperrRestSekunden_, 0, &Sitzungsmodell::sperrRestSekundenGeaendert);
  setze(sperrVorgemerkt_, std::optional<int>(), &Sitzungsmodell::sperrVorgemerktGeaendert);
}

// Tells the host's user about a refused caller and counts refusals in a row. Without a recorded
// reason a wrong password is assumed.
void Sitzungsmodell::abweisungMerken() {
  if (rolle_ != Sitzungsrolle::host) return;
  const QString grund = abweisungsgrund_.isEmpty() ? QStringLiteral("falsches_passwort") : abweisungsgrund_;
  setze(letzteAbweisung_,
        grund == u"falsches_passwort"
            ? QStringLiteral("Ein Anruf wurde abgewiesen — das Passwort stimmte nicht.")
            : QStringLiteral("Ein Anruf wurde abgewiesen (") + grund + QStringLiteral(")."),
        &Sitzungsmodell::letzteAbweisungGeaendert);
  // One attempt may report both abgewiesen and gesperrt, and both lead here. The generation makes
  // sure it is counted once, while the text above is still brought up to date.
  if (abweisungGezaehltIn_ == sitzungsGeneration_) return;
  setze(abweisungGezaehltIn_, sitzungsGeneration_, &Sitzungsmodell::abweisungGezaehltInGeaendert);
  setze(abweisungenInFolge_, abweisungenInFolge_ + 1, &Sitzungsmodell::abweisungenInFolgeGeaendert);
  protokolliereUndDrucke(QStringLiteral("APP abweisung zaehler=%1/%2 anlauf=%3 grund=%4")
                             .arg(abweisungenInFolge_)
                             .arg(abweisungenBisNeuesPasswort)
                             .arg(sitzungsGeneration_)
                             .arg(grund),
                         Stufe::fehler);
  // At the threshold the held session password is dropped, so the next wait starts without it and
  // further guessing against the old one ends. The count begins again at 0 for the password that
  // follows.
  if (abweisungenInFolge_ < abweisungenBisNeuesPasswort) return;
  setze(gehaltenesSitzungspasswort_, QString(), &Sitzungsmodell::gehaltenesSitzungspasswortGeaendert);
  setze(sitzungspasswort_, QString(), &Sitzungsmodell::sitzungspasswortGeaendert);
  setze(abweisungenInFolge_, 0, &Sitzungsmodell::abweisungenInFolgeGeaendert);
  protokolliere(QStringLiteral("APP sitzungspasswort neu grund=abweisungen_in_folge=") +
                    QString::number(abweisungenBisNeuesPasswort),
                Stufe::fehler);
}

void Sitzungsmodell::geheimnisMerken() {
  if (!merktGeheimnis() || !geheimnisquelle_) return;
  const QString ziel = Kennungen::ohneLeerzeichen(zielId_);
  if (ziel.isEmpty()) return;
  const Ablageergebnis r = geheimnisquelle_->ablegen(geheimnis_, ziel);
  if (r.status == 0) {
    // The stored value becomes the known one, so merktGeheimnis returns false for it and the next
    // connection does not write it again.
    setze(geheimnisAusBund_, std::optional(geheimnis_), &Sitzungsmodell::geheimnisAusBundGeaendert);
    protokolliereUndDrucke(QStringLiteral("APP geheimnis gespeichert ziel=") + ziel + QStringLiteral(" weg=secitem (") +
                               wegwort(r.weg, "angelegt", "aktualisiert") + u')',
                           Stufe::hinweis);
    return;
  }
  protokolliereUndDrucke(QStringLiteral("APP geheimnis nicht gespeichert ziel=") + ziel + QStringLiteral(" status=") +
                             QString::number(r.status),
                         Stufe::fehler);
}

// Runs for both roles with the kind of access that applies to each. A host whose caller gave no
// number has nothing to remember and returns.
void Sitzungsmodell::geraetMerken() {
  const QString ziel = Kennungen::ohneLeerzeichen(zielId_);
  if (ziel.isEmpty()) return;
  geraete_->verbindungGeglueckt(ziel, rolle_, geltendeZugangsart(), std::chrono::system_clock::now());
  protokolliereUndDrucke(QStringLiteral("APP geraet gemerkt ziel=") + ziel + QStringLiteral(" rolle=") + wort(rolle_) +
                             QStringLiteral(" zugang=") + wort(geltendeZugangsart()),
                         Stufe::hinweis);
}

void Sitzungsmodell::eingabezaehlerMelden() {
  if (eingabeZaehler_.summe() < 1) return;
  const QString zeile = eingabeZaehler_.belegzeile();
  drucke(zeile);
  protokolliere(zeile, Stufe::beleg);
}

// ---------------------------------------------------------------- access and view operations

void Sitzungsmodell::passwortNeu() {
  if (rolle_ != Sitzungsrolle::host) return;
  protokolliere(QStringLiteral("APP sitzungspasswort neu (Klick) — Warten wird neu gestartet"), Stufe::hinweis);
  setze(gehaltenesSitzungspasswort_, QString(), &Sitzungsmodell::gehaltenesSitzungspasswortGeaendert);
  setze(sitzungspasswort_, QString(), &Sitzungsmodell::sitzungspasswortGeaendert);
  trennen();
  wartenBeginnen();
}

void Sitzungsmodell::zugangsartWaehlen(Zugangsart art) {
  if (art == zugangsart_) return;
  setze(zugangsart_, art, &Sitzungsmodell::zugangsartGeaendert);
  ablage_->setValue(QStringLiteral("zugreifen.zugangsart"), wort(art));
  // The typed secret belonged to the other kind, so it is removed. Clearing it is also what allows
  // geheimnisNachziehen to fill in a stored password, since that method leaves a filled field
  // alone.
  setze(geheimnis_, QString(), &Sitzungsmodell::geheimnisGeaendert);
  if (art == Zugangsart::festesPasswort) geheimnisNachziehen();
  protokolliere(QStringLiteral("APP zugangsart gewaehlt art=") + wort(art), Stufe::hinweis);
}

// Returns what is missing for this choice, or nothing if it can be saved. A typed password is
// judged by its length alone: 7 gives the hint, 8 does not. With an empty field, every kind except
// the one-time code needs an access file that already exists.
std::optional<QString> Sitzungsmodell::freigabeHinweis(Zugangsart art, const QString& festesPasswort) const {
  const QString p = Kennungen::festesPasswortNormiert(festesPasswort);
  if (!p.isEmpty()) {
    // Counted in user-perceived characters.
    return p.toUcs4().size() <= 7 ? std::optional(QStringLiteral("Mindestens 8 Zeichen.")) : std::nullopt;
  }
  if (art != Zugangsart::einmalcode && !zugangsdateiLiegtVor_) {
    return QStringLiteral("Für diese Wahl braucht dieser Rechner ein festes Passwort.");
  }
  return std::nullopt;
}

// Saves a new fixed password, if one was typed, and then the kind of access. A failed write
// returns before the kind is changed, so the host never announces a kind whose password could not
// be stored. An empty field keeps the existing file.
Zugangsdateiergebnis Sitzungsmodell::freigabeSichern(Zugangsart art, const QString& festesPasswort) {
  const QString p = Kennungen::festesPasswortNormiert(festesPasswort);
  if (!p.isEmpty()) {
    const Zugangsdateiergebnis r = kern_->zugangsdateiSchreiben(p);
    // Asked again after success and failure alike, so the field reflects what is on disk and not
    // what was attempted.
    setze(zugangsdateiLiegtVor_, kern_->zugangsdateiVorhanden(), &Sitzungsmodell::zugangsdateiLiegtVorGeaendert);
    if (r != Zugangsdateiergebnis::gesichert) {
      protokolliere(QStringLiteral("APP zugangsdatei nicht gesichert grund=") + ergebniswort(r), Stufe::fehler);
      return r;
    }
    protokolliere(QStringLiteral("APP zugangsdatei gesichert"), Stufe::hinweis);
  }
  // Has to be worked out before the next line, which makes both values equal. A changed kind
  // restarts a running wait by itself; for an unchanged kind the restart at the end is needed so
  // that the core starts over with the access file as it now stands.
  const bool unveraendert = art == freigabeart_;
  freigabeartUebernehmen(art);
  geraeteangabenSichern();
  protokolliere(QStringLiteral("APP freigabeart gesichert art=") + wort(art) + QStringLiteral(" zugangsdatei=") +
                    (zugangsdateiLiegtVor_ ? QStringLiteral("liegt") : QStringLiteral("fehlt")),
                Stufe::hinweis);
  if (unveraendert) wartenNeuStarten(QStringLiteral("festes_passwort"));
  return Zugangsdateiergebnis::gesichert;
}

// Presets the kind from outside and ignores upper and lower case, so "Beides" matches "beides". It
// writes the field directly: no password is dropped, no wait restarts and nothing is saved. An
// unknown word is logged and the present kind stays.
void Sitzungsmodell::freigabeartVorbelegen(const std::optional<QString>& wert) {
  if (!wert) return;
  const QString klein = wert->toLower();
  for (Zugangsart a : Faelle<Zugangsart>::alle) {
    if (wort(a) == klein) {
      setze(freigabeart_, a, &Sitzungsmodell::freigabeartGeaendert);
      protokolliere(QStringLiteral("APP freigabeart vorbelegt art=") + wort(a), Stufe::hinweis);
      return;
    }
  }
  protokolliere(QStringLiteral("APP freigabeart verworfen wert=") + *wert + QStringLiteral(" erlaubt=fest,einmalcode,beides"),
                Stufe::fehler);
}

void Sitzungsmodell::geraeteangabenSichern() {
  setze(eigeneId_, Kennungen::ohneLeerzeichen(eigeneId_), &Sitzungsmodell::eigeneIdGeaendert);
  Geraeteangaben{eigeneId_, getrimmt(geraeteName_), freigabeart_}.sichern(*ablage_);
}

// Trims the edited network values, publishes them and saves them together with the device details.
// The address comes from signalingUrl_, where it is edited, and is written back so both copies
// agree again. A running session keeps the configuration it was started with.
void Sitzungsmodell::netzSichern() {
  Netzeinstellungen n = netz_;
  n.vermittlung = getrimmt(signalingUrl_);
  n.stun = getrimmt(n.stun);
  n.turn = getrimmt(n.turn);
  n.turnBenutzer = getrimmt(n.turnBenutzer);
  setze(netz_, n, &Sitzungsmodell::netzGeaendert);
  setze(signalingUrl_, netz_.vermittlung, &Sitzungsmodell::signalingUrlGeaendert);
  netz_.sichern(*ablage_);
  geraeteangabenSichern();
  // An empty value is logged as a dash, so each key in the line still has a visible value.
  auto oderStrich = [](const QString& s) { return s.isEmpty() ? QStringLiteral("-") : s; };
  protokolliere(QStringLiteral("APP netz gesichert stun=") + oderStrich(netz_.stun) + QStringLiteral(" turn=") +
                    oderStrich(netz_.turn) + QStringLiteral(" benutzer=") + oderStrich(netz_.turnBenutzer),
                Stufe::hinweis);
}

bool Sitzungsmodell::turnPasswortAblegen(const QString& passwort) {
  // Trimmed exactly as in verbinden, because the user name is the key for the later lookup. A
  // stray blank on one side only would make the stored password impossible to find.
  const QString benutzer = getrimmt(netz_.turnBenutzer);
  if (benutzer.isEmpty() || passwort.isEmpty() || !geheimnisquelle_) {
    protokolliere(QStringLiteral("APP turn-passwort nicht gespeichert grund=unvollstaendig"), Stufe::fehler);
    return false;
  }
  const Ablageergebnis r = geheimnisquelle_->turnAblegen(passwort, benutzer);
  if (r.status == 0) {
    protokolliere(QStringLiteral("APP turn-passwort gespeichert benutzer=") + benutzer + QStringLiteral(" weg=secitem (") +
                      wegwort(r.weg, "angelegt", "aktualisiert") + u')',
                  Stufe::hinweis);
    return true;
  }
  protokolliere(QStringLiteral("APP turn-passwort nicht gespeichert benutzer=") + benutzer + QStringLiteral(" status=") +
                    QString::number(r.status),
                Stufe::fehler);
  return false;
}

// Adopts the kind of access last used with the entered number. Kinds a caller cannot use are
// skipped, which matters because entries made as host may carry them. The choice is not written to
// the settings, unlike one made through zugangsartWaehlen.
void Sitzungsmodell::zugangsartNachziehen() {
  const QString ziel = Kennungen::ohneLeerzeichen(zielId_);
  if (ziel.isEmpty()) return;
  const auto e = geraete_->eintrag(ziel);
  if (!e || e->zugangsart == zugangsart_) return;
  if (std::find(anruferfaelle.begin(), anruferfaelle.end(), e->zugangsart) == anruferfaelle.end()) return;
  setze(zugangsart_, e->zugangsart, &Sitzungsmodell::zugangsartGeaendert);
  setze(geheimnis_, QString(), &Sitzungsmodell::geheimnisGeaendert);
  if (zugangsart_ == Zugangsart::festesPasswort) geheimnisNachziehen();
}

// Fills the form from a stored device without starting a connection. The secret is emptied so that
// the previous target's password is not used here, and the number is normalised before the
// keychain is asked for it.
void Sitzungsmodell::geraetWaehlen(const Geraeteeintrag& eintrag) {
  setze(zielId_, eintrag.zielId, &Sitzungsmodell::zielIdGeaendert);
  setze(rolle_, eintrag.rolle, &Sitzungsmodell::rolleGeaendert);
  setze(zugangsart_, eintrag.zugangsart, &Sitzungsmodell::zugangsartGeaendert);
  setze(geheimnis_, QString(), &Sitzungsmodell::geheimnisGeaendert);
  idsNormieren();
  geheimnisNachziehen();
}

std::optional<QString> Sitzungsmodell::bekannteGegenstelle() const {
  const QString ziel = Kennungen::ohneLeerzeichen(zielId_);
  if (ziel.isEmpty()) return std::nullopt;
  const auto e = geraete_->eintrag(ziel);
  if (!e) return std::nullopt;
  return zeileFuer(*e);
}

// Only a one-time code is checked for characters that are easily confused; a fixed password may
// contain any of them on purpose.
std::optional<QString> Sitzungsmodell::geheimnisVorratshinweis() const {
  if (zugangsart_ != Zugangsart::einmalcode) return std::nullopt;
  return Kennungen::verwechslungshinweis(geheimnis_);
}

// Compares the values instead of keeping a flag, so the answer turns false as soon as the user
// edits the field and true again if the stored password is retyped.
bool Sitzungsmodell::geheimnisIstAusBund() const {
  return geheimnisAusBund_ && !geheimnisAusBund_->isEmpty() && *geheimnisAusBund_ == geheimnis_;
}

QString Sitzungsmodell::relativesDatum(std::chrono::sys_seconds wann, const QDateTime& jetzt) {
  // Qt has no relative formatter, so days are counted here.
  const QDate tag = QDateTime::fromSecsSinceEpoch(wann.time_since_epoch().count()).date();
  // Counts calendar days in local time, not spans of 24 hours. A session at 23:50 seen at 00:10 is
  // "gestern" after twenty minutes. A moment in the future gives a negative count and reads as
  // "heute".
  const qint64 tage = tag.daysTo(jetzt.date());
  if (tage <= 0) return QStringLiteral("heute");
  if (tage == 1) return QStringLiteral("gestern");
  return QStringLiteral("vor %1 Tagen").arg(tage);
}

// Joins only the parts that exist, so no separator is left dangling. A device without a name is
// shown by its number, and one never connected has no date part.
QString Sitzungsmodell::zeileFuer(const Geraeteeintrag& e, const QDateTime& jetzt) {
  QStringList teile{e.name.isEmpty() ? e.zielId : e.name};
  if (e.typ && !e.typ->isEmpty()) teile.push_back(*e.typ);
  if (e.zuletztVerbunden) teile.push_back(QStringLiteral("zuletzt ") + relativesDatum(*e.zuletztVerbunden, jetzt));
  return teile.join(QStringLiteral(" · "));
}

QString Sitzungsmodell::zustandstext() const {
  switch (maschine_.zustand) {
    case Sitzungszustand::gesperrt:
      return sperrRestSekunden_ >= 1
                 ? QStringLiteral("Gesperrt für ") + QString::number(sperrRestSekunden_) + QStringLiteral(" s")
                 : QStringLiteral("Sperre abgelaufen — ein neuer Versuch ist möglich");
    case Sitzungszustand::abgewiesen:
      return abweisungsgrund_.isEmpty() ? QStringLiteral("Zugang verweigert")
                                        : QStringLiteral("Zugang verweigert (") + abweisungsgrund_ + u')';
    case Sitzungszustand::wartet:
      // The same state means different things per role: the viewer waits for the other side, while
      // the host is ready, in words that depend on what it offers.
      if (rolle_ == Sitzungsrolle::viewer) return QStringLiteral("Wartet auf die Gegenstelle …");
      switch (freigabeart_) {
        case Zugangsart::festesPasswort: return QStringLiteral("Bereit — nimmt Verbindungen an");
        case Zugangsart::einmalcode: return QStringLiteral("Bereit — wartet auf Verbindung");
        case Zugangsart::beides: return QStringLiteral("Bereit — wartet und nimmt Verbindungen an");
      }
      return {};
    case Sitzungszustand::leer: return QStringLiteral("Nicht verbunden");
    case Sitzungszustand::signaling: return QStringLiteral("Vermittlung …");
    case Sitzungszustand::prueftZugang: return QStringLiteral("Zugang wird geprüft …");
    case Sitzungszustand::verbunden: return QStringLiteral("Verbunden");
    case Sitzungszustand::bildLaeuft: return QStringLiteral("Bild läuft");
    case Sitzungszustand::getrennt: return QStringLiteral("Getrennt");
  }
  return {};
}

// The list gains an entry only after the core has accepted the file, so a refused send leaves no
// transfer that can never finish. A path that is no regular file is given size 0, and the core
// still decides about it.
void Sitzungsmodell::dateiSenden(const QUrl& datei) {
  const QString name = datei.fileName();
  const QFileInfo info(datei.toLocalFile());
  const std::uint64_t groesse = info.isFile() ? static_cast<std::uint64_t>(info.size()) : 0;
  if (kern_->dateiSenden(datei)) {
    Empfangsliste liste = uebertragungen_;
    liste.versandBeginnt(name, groesse);
    setze(uebertragungen_, std::move(liste), &Sitzungsmodell::uebertragungenGeaendert);
    protokolliereUndDrucke(QStringLiteral("DATEI senden=ja name=") + name + QStringLiteral(" bytes=") +
                               QString::number(groesse),
                           Stufe::beleg);
    return;
  }
  protokolliereUndDrucke(QStringLiteral("DATEI senden=nein grund=nicht_angenommen name=") + name, Stufe::fehler);
  setze(fehlertext_,
        QStringLiteral("Die Datei konnte nicht abgeschickt werden — es gibt gerade keinen Datenkanal zur Gegenstelle."),
        &Sitzungsmodell::fehlertextGeaendert);
}

void Sitzungsmodell::zwischenablageSetzen(bool an) {
  setze(zwischenablageAn_, an, &Sitzungsmodell::zwischenablageAnGeaendert);
  // The reason "flag" marks the user's own choice. It lasts for the current session, since the
  // next attempt sets the default again.
  setze(zwischenablageGrund_, QStringLiteral("flag"), &Sitzungsmodell::zwischenablageGrundGeaendert);
  kern_->zwischenablageSetzen(an);
  protokolliereUndDrucke(QStringLiteral("ZWISCHENABLAGE umschalten=") + (an ? QStringLiteral("an") : QStringLiteral("aus")) +
                             QStringLiteral(" quelle=schalter"),
                         Stufe::beleg);
}

// Switches the transcript on or off. If the file cannot be started, the flag stays false and the
// reason is logged, so the switch does not claim a recording that is not running.
void Sitzungsmodell::mitschriftUmschalten(bool an) {
  if (an == mitschriftAn_) return;
  if (an) {
    const auto datei = mitschrift_->starten(QDateTime::currentDateTime());
    if (!datei) {
      protokolliere(QStringLiteral("APP mitschrift an=nein grund=") + datei.error().grund(), Stufe::fehler);
      return;
    }
    setze(mitschriftAn_, true, &Sitzungsmodell::mitschriftAnGeaendert);
    // Hands over the earlier log lines before the line about switching on is written. In the
    // opposite order that line would already be in the list and be offered a second time.
    mitschrift_->vorlauf(protokoll_, Protokollfilter{protokollfilter_});
    protokolliere(QStringLiteral("APP mitschrift an"), Stufe::hinweis);
    return;
  }
  // Logged before the transcript is closed, so that it can still take in this last line.
  protokolliere(QStringLiteral("APP mitschrift aus"), Stufe::hinweis);
  mitschrift_->beenden();
  setze(mitschriftAn_, false, &Sitzungsmodell::mitschriftAnGeaendert);
}

// Applies the current filter, so the copied text follows the same selection the filter describes
// and not the whole log.
QString Sitzungsmodell::protokollKopiertext() const {
  const Protokollfilter filter{protokollfilter_};
  return Protokollfilter::kopiertext(filter.anwenden(protokoll_), &Protokollfilter::uhrzeit);
}

void Sitzungsmodell::protokollKopieren() const {
  // The clipboard exists only with a graphical application. Under a plain QCoreApplication, or
  // with none at all, the call does nothing.
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) return;
  QGuiApplication::clipboard()->setText(protokollKopiertext());
}

void Sitzungsmodell::empfangsordnerZeigen() {
  // Creates the folder before opening it, since it may not exist before the first transfer. If
  // that fails, the log has the reason and nothing is opened.
  if (const auto ordner = empfangsordnerBereitstellen()) QDesktopServices::openUrl(QUrl::fromLocalFile(*ordner));
}

void Sitzungsmodell::imFinderZeigen(const Uebertragung&) {
  // File managers offer no portable way to select a file, and every transfer lies in (or is
  // missing from) the receive folder: that folder is shown.
  empfangsordnerZeigen();
}

void Sitzungsmodell::eingabeflaecheBereit(bool bereit) {
  protokolliereUndDrucke(QStringLiteral("EINGABE deckschicht=") + (bereit ? QStringLiteral("aktiv") : QStringLiteral("fehlt")),
                         bereit ? Stufe::hinweis : Stufe::fehler);
}

// Computes how the picture fits into the area with its proportions kept, and logs the bars around
// it. An area of 1600 by 1000 with a picture of 1920 by 1080 would need a width of 1778, so 1600
// is used, the height becomes 900 and the bars are 0 and 50.
void Sitzungsmodell::eingabeflaecheMasse(QSizeF fenster, QSizeF flaeche, QSizeF bild) {
  const double verhaeltnis = bild.height() > 0 ? bild.width() / bild.height() : 0.0;
  const double videobreite = std::min(flaeche.height() * verhaeltnis, flaeche.width());
  // The lower bound prevents a division by zero when no picture size is known. The ratio and the
  // width are then 0, the height is 0 as well, and the bars are half the area each.
  const double videohoehe = videobreite / std::max(verhaeltnis, 0.0001);
  const double balkenX = (flaeche.width() - videobreite) * 0.5;
  const double balkenY = (flaeche.height() - videohoehe) * 0.5;
  // QString::asprintf formats in the C locale whatever Qt set.
  const QString zeile = QString::asprintf(
      "EINGABE fenster=%.0fx%.0f flaeche=%.0fx%.0f bild=%.0fx%.0f videobild=%.0fx%.0f balken_x=%.0f balken_y=%.0f",
      fenster.width(), fenster.height(), flaeche.width(), flaeche.height(), bild.width(), bild.height(), videobreite,
      videohoehe, balkenX, balkenY);
  drucke(zeile);
  protokolliere(zeile, Stufe::beleg);
}

// Empties the list held in memory. The transcript is not touched and goes on receiving new lines.
void Sitzungsmodell::protokollLeeren() {
  immerMelden(protokoll_, std::vector<Protokollzeile>(), &Sitzungsmodell::protokollGeaendert);
}

}  // namespace telvarin::kern
