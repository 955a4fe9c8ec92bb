/*
 * Runs the sessions of one device, either as the host that waits for a ring or as the viewer that
 * calls another number. An attempt starts in verbinden, which takes a new generation from
 * frischeSitzung, fills a Sitzungskonfiguration and hands it to the core with an event target
 * bound to that generation. Events come back through aufnehmen, which sets apart those of another
 * generation; states go on to uebernehmen and errors to fehlerAufnehmen, and both update the
 * shared values in werte_. When a host's session ends, wartenFortsetzen brings the next wait while
 * wartenGewollt is set, so beenden clears that flag before it stops the core.
 */
#include "kern/sitzungsmodell.hpp"

#include "dateisystem.hpp"
#include "kern/anwendung.hpp"
#include "kern/kennungen.hpp"
#include "kern/quandelkernecht.hpp"
#include "kern/relativdatum.hpp"
#include "kern/schluesselbund.hpp"
#include "sitzung/sitzungsmodell_aenderung.hpp"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include <algorithm>
#include <type_traits>
#include <variant>
#include <cstdio>
#include <utility>

namespace telvarin::kern {

namespace {

using Stufe = Protokollzeile::Stufe;

// Compares raw enum values, so it depends on the declared order of Sitzungszustand: whatever lies
// between signaling and bildLaeuft, both included, counts as a standing session. Moving a state or
// inserting one in that range changes when verbinden and kannVerbinden refuse.
bool sitzungSteht(Sitzungszustand z) {
  const auto r = rohwert(z);
  return r >= rohwert(Sitzungszustand::signaling) && r <= rohwert(Sitzungszustand::bildLaeuft);
}

// The caller supplies the two words because the same enum means different things in the log: where
// a secret was read from ("secitem", "werkzeug") or what storing it did ("angelegt",
// "aktualisiert"). The words are read as Latin-1, so they should stay plain ASCII.
QString wegwort(Ablageweg w, const char* erster, const char* zweiter) {
  switch (w) {
    case Ablageweg::ersterWeg: return QString::fromLatin1(erster);
    case Ablageweg::zweiterWeg: return QString::fromLatin1(zweiter);
    case Ablageweg::keiner: break;
  }
  return QStringLiteral("keiner");
}

// Whitespace at both ends, line breaks included.
QString getrimmt(const QString& s) { return s.trimmed(); }

// Space separators and tabs at both ends, but no line breaks.
QString ohneRandleerzeichen(const QString& s) {
  // Separator_Space also covers the no-break space, which pasted numbers often carry. Line breaks
  // belong to other Unicode categories and therefore stay.
  auto leer = [](QChar c) { return c == u'\t' || c.category() == QChar::Separator_Space; };
  // The kept part is the half-open range from a to e. For tab, space, "12", space, line break (6
  // characters) a stops at 2 and e stays 6, because the last character is a line break; the result
  // is "12", space, line break. With nothing but blanks a runs up to e, the second loop does not
  // start and the result is empty.
  qsizetype a = 0, e = s.size();
  while (a < e && leer(s[a])) ++a;
  while (e > a && leer(s[e - 1])) --e;
  return s.mid(a, e - a);
}

// Gives the word for the "APP gegenstelle=" line. The switch has no default, so a compiler that
// checks enum switches can point here when a value is added.
QString wiedererkennungswort(Wiedererkennung w) {
  switch (w) {
    case Wiedererkennung::neu: return QStringLiteral("neu");
    case Wiedererkennung::bekannt: return QStringLiteral("bekannt");
    case Wiedererkennung::geaendert: return QStringLiteral("geaendert");
  }
  return {};
}

// Gives the word after "grund=" when freigabeSichern could not write the access file. It is meant
// for the log; callers get the enum value itself.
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

void Sitzungsmodell::setzeFreigabeart(Zugangsart wert) { freigabeartUebernehmen(wert); }

// Every change of kind while running comes through here, from setzeFreigabeart as well as from
// freigabeSichern. An unchanged kind returns before anything happens: the session password stays
// and no wait is restarted, which is why freigabeSichern restarts the wait itself in that case.
void Sitzungsmodell::freigabeartUebernehmen(Zugangsart art) {
  if (art == zugangsteil_.geraet().freigabeart) return;
  // A new kind is a new sharing: whoever was told the old session password is not let in by it.
  zugangsteil_.setzeSitzungspasswort(QString());
  // Changes the kind in memory; geraeteangabenSichern is what writes it to the store. It has to be
  // set before the restart below, because verbinden reads the kind and the session password afresh
  // from zugangsteil_.
  zugangsteil_.aendereGeraet([&](Geraeteangaben& g) { g.freigabeart = art; });
  // Whichever window changed the kind, visible or not, the core's wait starts again with it.
  if (rolle() == Sitzungsrolle::host && (werte_.lauf_.wartenGewollt || werte_.lauf_.kernLaeuft))
    wartenNeuStarten(QStringLiteral("freigabeart"));
}

void Sitzungsmodell::setzeZielId(const QString& wert) { setze(zielId_, wert, &Sitzungsmodell::zielIdGeaendert); }

void Sitzungsmodell::setzeTuerOffen(bool wert) {
  aendere(rollenstand_, &Sitzungsmodell::rolleGeaendert, [&](Rollenstand& r) { r.tuerOffen = wert; });
}

void Sitzungsmodell::setzeRolle(Sitzungsrolle wert) {
  aendere(rollenstand_, &Sitzungsmodell::rolleGeaendert, [&](Rollenstand& r) { r.rolle = wert; });
}

// Sets or, with an empty value, takes away the notice about a missing grant. Taking away one that
// came from freigabenPruefen also remembers its kind in eigeneWeggeklickt_, so the checks of later
// waits do not bring it back until the grant was seen as given.
void Sitzungsmodell::setzeFreigabehinweis(const std::optional<Freigabehinweis>& wert) {
  // The kind must be read and the flag tested before the lines below clear both; afterwards
  // nothing would tell which notice was dismissed.
  if (!wert && werte_.freigabehinweis_ && hinweisAusEigenerPruefung_)
    eigeneWeggeklickt_.insert(werte_.freigabehinweis_->art);
  if (!wert) hinweisAusEigenerPruefung_ = false;
  immerMelden(werte_.freigabehinweis_, wert, &Sitzungswerte::freigabehinweisGeaendert);
}

void Sitzungsmodell::setzeErsteEingabeGemeldet(bool wert) {
  aendere(werte_.lauf_, &Sitzungswerte::laufGeaendert, [&](Sitzungslauf& l) { l.ersteEingabeGemeldet = wert; });
}

void Sitzungsmodell::setzeEingabeZaehler(const Eingabezaehler& wert) {
  aendere(werte_.lauf_, &Sitzungswerte::laufGeaendert, [&](Sitzungslauf& l) { l.eingabeZaehler = wert; });
}

void Sitzungsmodell::setzeZugangsdateiLiegtVor(bool wert) {
  setze(zugangsdateiLiegtVor_, wert, &Sitzungsmodell::zugangsdateiLiegtVorGeaendert);
}

// Takes over the parts handed in and fills gaps with the real ones: no timer source means
// QtWecker, no core means QuandelKernEcht, no device store means the default one with key ring
// accounts. The settings store has no such substitute and is dereferenced at once, so it must be
// present.
Sitzungsmodell::Sitzungsmodell(Teile teile, QObject* parent)
    : QObject(parent),
      wecker_(teile.wecker ? std::move(teile.wecker) : std::make_shared<QtWecker>()),
      protokollbuch_(std::move(teile.mitschrift)),
      sperruhr_(wecker_, protokollbuch_),
      geheimnisquelle_(std::move(teile.geheimnisquelle)),
      freigabepruefer_(std::move(teile.freigabepruefer)),
      ablage_(std::move(teile.ablage)),
      heimordner_(std::move(teile.heimordner)) {
  geraete_ = teile.geraete ? std::move(teile.geraete)
                           : std::make_unique<Geraetespeicher>(
                                 Geraetespeicher::vorgabespeicher(std::make_shared<SchluesselbundKonten>()));
  kern_ = teile.kern ? std::move(teile.kern) : std::make_unique<QuandelKernEcht>();
  // The relay address is held twice: in the network settings and as signalingUrl. verbinden uses
  // signalingUrl, and netzSichern writes it back into the settings.
  zugangsteil_.aendereNetzwahl([&](Netzwahl& n) {
    n.netz = teile.netz;
    n.signalingUrl = teile.netz.vermittlung;
  });
  // True when the device number was handed in or already had its key in the store. It is
  // determined before the details are loaded, so it describes the store as it was found.
  const bool nummerGelesen = teile.geraeteangaben || ablage_->contains(QStringLiteral("geraet.id"));
  // Details handed in win over stored ones; they are not merged field by field.
  zugangsteil_.aendereGeraet(
      [&](Geraeteangaben& g) { g = teile.geraeteangaben ? *teile.geraeteangaben : Geraeteangaben::geladen(*ablage_); });
  // The certificate lives where the settings file does; a store without a file keeps it in the
  // settings folder of the home folder.
  const QString heim = heimordner_ ? *heimordner_ : QDir::homePath();
  // A store without a file of its own gives no absolute path here, and that is the test that
  // selects the folder below the home folder.
  const QFileInfo ablagedatei(ablage_->fileName());
  // The two folders below the home folder differ only in the capital T; on a case-sensitive file
  // system they are two separate places.
  nummernbindung_ = std::make_unique<Nummernbindung>(
      *ablage_, ablagedatei.isAbsolute() ? ablagedatei.absolutePath() : heim + QStringLiteral("/.config/Telvarin"),
      heim + QStringLiteral("/.config/telvarin"), nummerGelesen);
  zugangsteil_.setzeZugangsart(zuletztGewaehlteZugangsart(*ablage_));
  protokollbuch_.protokolliere(QStringLiteral("APP bereit anbindung=") + kern_->kennung(), Stufe::hinweis);
  protokollbuch_.protokolliere(QStringLiteral("APP geraet id=") + zugangsteil_.geraet().id + QStringLiteral(" typ=PC"),
                               Stufe::hinweis);
  // The device store may have had something to say while it was being set up; its messages are
  // logged here, after the lines that name the core and the device.
  for (const QString& m : geraete_->meldungen()) protokollbuch_.protokolliere(m, Stufe::hinweis);
}

Sitzungsmodell::~Sitzungsmodell() {
  // The timers call into this object; the core's pending events hold it only weakly.
  if (rollenhinweisTakt_ != 0) wecker_->abbrechen(rollenhinweisTakt_);
  // An id of 0 stands for "no timer running". The callbacks set their id back to 0 when they fire,
  // so only pending timers are cancelled here; without this, a timer could call into a destroyed
  // object.
  if (wartenTakt_ != 0) wecker_->abbrechen(wartenTakt_);
  if (rueckkehrTakt_ != 0) wecker_->abbrechen(rueckkehrTakt_);
  if (nichtTippbarTakt_ != 0) wecker_->abbrechen(nichtTippbarTakt_);
}

// Writes one line to standard output as UTF-8. The bytes are kept in a variable so that the
// pointer stays valid during the write, and the flush makes the line visible at once even when the
// output goes to a pipe or file.
void Sitzungsmodell::drucke(const QString& text) const {
  const QByteArray z = text.toUtf8();
  std::fwrite(z.constData(), 1, static_cast<std::size_t>(z.size()), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

// For lines that should reach a reader of standard output as well as the log. Both get the same
// text, so nothing secret may be passed in.
void Sitzungsmodell::protokolliereUndDrucke(const QString& text, Stufe stufe) {
  protokollbuch_.protokolliere(text, stufe);
  drucke(text);
}

// ---------------------------------------------------------------- role hint

void Sitzungsmodell::rollenhinweisZeigen() {
  // A second refused change while the hint is showing starts its time anew. Without the cancel,
  // the first timer would take the renewed hint away too early.
  if (rollenhinweisTakt_ != 0) wecker_->abbrechen(rollenhinweisTakt_);
  aendere(rollenstand_, &Sitzungsmodell::rolleGeaendert,
          [](Rollenstand& r) { r.hinweis = QStringLiteral("Erst trennen, dann Rolle wechseln"); });
  // The id goes back to 0 first, so that nobody later cancels a timer that has already fired. The
  // callback holds a plain this pointer and relies on the destructor's cancel.
  rollenhinweisTakt_ = wecker_->nach(rollenhinweisDauer, [this] {
    rollenhinweisTakt_ = 0;
    aendere(rollenstand_, &Sitzungsmodell::rolleGeaendert, [](Rollenstand& r) { r.hinweis.reset(); });
  });
}

// ---------------------------------------------------------------- derived values

bool Sitzungsmodell::sitzungZugelassen() const {
  // A peer that is still being checked (prueftZugang) does not count as admitted. uebernehmen uses
  // the change from false to true to recognise the moment of admission, and wartenNeuStarten
  // spares the session from then on.
  return werte_.zustand() == Sitzungszustand::verbunden || werte_.zustand() == Sitzungszustand::bildLaeuft;
}

// The viewer's precondition for calling: a number, a secret, no standing session and no lock time
// left. A number made of blanks counts as empty. The host does not go through this test, since it
// needs neither a number nor a typed secret to wait.
bool Sitzungsmodell::kannVerbinden() const {
  return !ohneRandleerzeichen(zielId_).isEmpty() && !zugangsteil_.geheimnis().isEmpty() &&
         !sitzungSteht(werte_.zustand()) && sperruhr_.sperre().restSekunden == 0;
}

// The two roles keep their kind in different places: the host uses the one it shares with, the
// viewer the one it calls with. On the host the result can be beides, which is no kind for a
// caller.
Zugangsart Sitzungsmodell::geltendeZugangsart() const {
  return rolle() == Sitzungsrolle::host ? zugangsteil_.geraet().freigabeart : zugangsteil_.zugang().art;
}

// Decides whether an admitted secret is worth storing: the user wants it, it is a fixed password,
// it is neither empty nor equal to ersatzgeheimnis, and it is not the one just read from the key
// ring. If the user types over a secret that was read, the last test no longer holds it back and
// the new one is stored.
bool Sitzungsmodell::merktGeheimnis() const {
  return zugangsteil_.zugang().merkenImSchluesselbund && zugangsteil_.zugang().art == Zugangsart::festesPasswort &&
         !zugangsteil_.geheimnis().isEmpty() && zugangsteil_.geheimnis() != QLatin1StringView(ersatzgeheimnis) &&
         !geheimnisIstAusBund();
}

// Only works out the path, from the home folder handed in or else the user's own.
// empfangsordnerBereitstellen is what creates the folder.
QString Sitzungsmodell::empfangsordner() const {
  const QString heim = heimordner_ ? *heimordner_ : QDir::homePath();
  return heim + QStringLiteral("/Downloads/Telvarin");
}

// The folder is derived from the certificate's path, so it follows wherever nummernbindung_ keeps
// the certificate.
QString Sitzungsmodell::sicherheitsordner() const { return QFileInfo(nummernbindung_->zertifikat()).absolutePath(); }

// Looks the stored word up among the kinds a caller may choose. A missing entry, an unknown word
// or a kind that is not in anruferfaelle ends at the session password below.
Zugangsart Sitzungsmodell::zuletztGewaehlteZugangsart(const QSettings& ablage) {
  const QString text = ablage.value(QStringLiteral("zugreifen.zugangsart")).toString();
  for (Zugangsart a : anruferfaelle) {
    if (wort(a) == text) return a;
  }
  // A newcomer reaches a host by the password that host shows: its session password.
  return Zugangsart::einmalcode;
}

// The finished text does more than inform: freigabenPruefen compares it with the notice on show to
// see whether the cause has changed. Anything that varies from one check to the next would
// therefore bring up a new notice at every retry.
QString Sitzungsmodell::eigenerFreigabehinweis(const Freigabepruefung::Stand& stand) {
  return QStringLiteral("Freigabe ") + wort(stand.art) + QStringLiteral(" steht nicht. ") + stand.abhilfe;
}

QString Sitzungsmodell::sitzungspasswortWennGueltig() const {
  // Only while the core waits with it, and never under the fixed password alone, where it admits nobody.
  return werte_.zustand() == Sitzungszustand::wartet && zugangsteil_.freigabeart() != Zugangsart::festesPasswort
             ? zugangsteil_.sitzungspasswort()
             : QString();
}

// ---------------------------------------------------------------- lifecycle

Kernanbindung::Ereignisziel Sitzungsmodell::ereignisziel(int generation) {
  // The generation is copied into the callback, so an event keeps the number of the attempt it
  // belongs to, however late it arrives. The QPointer turns null when the model is destroyed, and
  // the event is then dropped.
  return [modell = QPointer<Sitzungsmodell>(this), generation](const Kernereignis& e) {
    if (modell) modell->aufnehmen(e, generation);
  };
}

// Puts a new state machine in place instead of reporting a change to the old one. No log line is
// written and none of the follow-ups in uebernehmen run, which suits a reset to leer but not a
// state the core has reported.
void Sitzungsmodell::zustandDirekt(Sitzungszustand z) {
  Zustandsmaschine m;
  m.zustand = z;
  immerMelden(werte_.maschine_, m, &Sitzungswerte::maschineGeaendert);
}

// Brings number, own number and secret into the form in which they are compared and sent. A
// session password loses its blanks like a number does; a fixed password follows its own
// normalisation, because it is also normalised that way before it is written to the access file.
void Sitzungsmodell::idsNormieren() {
  setze(zielId_, Kennungen::ohneLeerzeichen(zielId_), &Sitzungsmodell::zielIdGeaendert);
  zugangsteil_.setzeEigeneId(Kennungen::ohneLeerzeichen(zugangsteil_.geraet().id));
  zugangsteil_.setzeGeheimnis(zugangsteil_.zugang().art == Zugangsart::einmalcode
                                  ? Kennungen::ohneLeerzeichen(zugangsteil_.geheimnis())
                                  : Kennungen::festesPasswortNormiert(zugangsteil_.geheimnis()));
}

// Fills an empty secret from the key ring and returns true only if one was found. A secret already
// present is never replaced, so callers that switch peer or kind must clear it first. The kind is
// not looked at here: zugangsartWaehlen and zugangsartNachziehen ask only for fixed passwords,
// verbinden and geraetWaehlen in any case.
bool Sitzungsmodell::geheimnisNachziehen() {
  if (!zugangsteil_.geheimnis().isEmpty() || !geheimnisquelle_) return false;
  const QString ziel = Kennungen::ohneLeerzeichen(zielId_);
  if (ziel.isEmpty()) return false;
  const Geheimnisfund fund = geheimnisquelle_->lesen(ziel);
  if (!fund.wert || fund.wert->isEmpty()) return false;
  // Secret and origin are set in one change. With both equal, geheimnisIstAusBund is true and an
  // admission does not store the same secret again.
  zugangsteil_.aendereZugang([&](Zugangsdaten& z) {
    z.geheimnis = *fund.wert;
    z.geheimnisAusBund = fund.wert;
  });
  // The line names the peer and the way the secret was read, never the secret, because it also
  // goes to standard output.
  protokolliereUndDrucke(QStringLiteral("APP geheimnis aus schluesselbund ziel=") + ziel + QStringLiteral(" weg=") +
                             wegwort(fund.weg, "secitem", "werkzeug"),
                         Stufe::hinweis);
  return true;
}

// Starts an attempt for either role: check the preconditions, reset the old session, gather
// network and access details, then hand over to the core. It can return without starting anything,
// and it tells the caller nothing about that; kernLaeuft shows whether the core was started.
void Sitzungsmodell::verbinden() {
  idsNormieren();
  const bool host = rolle() == Sitzungsrolle::host;
  // The key ring has to be asked before kannVerbinden, which refuses an empty secret. The other
  // way round, a peer whose password is stored could not be called without typing it.
  if (!host) {
    geheimnisNachziehen();
    if (!kannVerbinden()) return;
  } else if (sitzungSteht(werte_.zustand())) {
    return;
  }
  if (host && !zugangsdateiFuerFreigabe()) {
    // No retries: nothing changes until the fixed password is set or the kind is changed, and
    // both start the wait again.
    protokolliereUndDrucke(
        QStringLiteral("APP wartet nicht grund=festes_passwort_fehlt art=") + wort(zugangsteil_.freigabeart()),
        Stufe::fehler);
    return;
  }
  if (host) {
    // A ring of the last session is over.
    aendere(werte_.texte_, &Sitzungswerte::sitzungstexteGeaendert, [](Sitzungstexte& t) { t.klingelArt.clear(); });
  }
  // Resets the last session and raises the generation. It stands before the grant checks and the
  // new texts below, as it would otherwise wipe out what they have just set, and before the core's
  // start, since the event target needs the new number.
  const int g = frischeSitzung();
  const Zugangsart art = geltendeZugangsart();
  if (!host) {
    protokollbuch_.protokolliere(QStringLiteral("APP klingelt ziel=") + zielId_ + QStringLiteral(" art=") + wort(art),
                                 Stufe::hinweis);
  } else {
    // The field still holds the number of the last caller. It is emptied for the wait and filled
    // again by the next ring; an admission would otherwise be booked to the wrong peer by
    // geraetMerken.
    setze(zielId_, QString(), &Sitzungsmodell::zielIdGeaendert);
    protokollbuch_.protokolliere(QStringLiteral("APP wartet auf Klingeln art=") + wort(art), Stufe::hinweis);
  }
  protokolliereUndDrucke(QStringLiteral("APP rolle=") + wort(rolle()), Stufe::hinweis);
  // Comes after frischeSitzung, which empties freigabeGezeigt_; a kind already noted there would
  // not be announced again. Only the host shares its screen, so the viewer has nothing to check.
  if (host) freigabenPruefen();
  // A folder that cannot be created does not stop the session: the reason is logged and the core
  // gets an empty path.
  const QString ordner = empfangsordnerBereitstellen().value_or(QString());
  const Netzeinstellungen& eingestellt = zugangsteil_.netzwahl().netz;
  const QString turnBenutzer = getrimmt(eingestellt.turnBenutzer);
  std::optional<QString> turnPasswort;
  // The password is stored under the trimmed user name, the same form turnPasswortAblegen uses.
  // Without a user name there is nothing to look up, and the key ring is left alone.
  if (geheimnisquelle_ && !turnBenutzer.isEmpty()) turnPasswort = geheimnisquelle_->turnLesen(turnBenutzer).wert;
  const bool turnBereit = eingestellt.turnBereit(turnPasswort);
  protokolliereUndDrucke(eingestellt.belegzeile(turnBereit), Stufe::hinweis);
  if (const auto grund = eingestellt.turnAusGrund(turnPasswort)) {
    protokolliereUndDrucke(QStringLiteral("APP turn=aus grund=") + *grund, Stufe::hinweis);
  }
  // Forcing the relay without a usable TURN server would leave no way to connect at all, so the
  // wish is then logged and not passed on: with nurRelay set and turnBereit false, k.nurRelay
  // becomes false further down.
  if (zugangsteil_.netzwahl().nurRelay) {
    if (turnBereit) {
      protokolliereUndDrucke(QStringLiteral("APP relay=erzwungen"), Stufe::hinweis);
    } else {
      protokolliereUndDrucke(QStringLiteral("APP relay=erzwungen-ohne-turn ignoriert"), Stufe::fehler);
    }
  }
  Sitzungskonfiguration k;
  k.eigeneId = zugangsteil_.geraet().id;
  k.zielId = zielId_;
  k.signalingUrl = zugangsteil_.netzwahl().signalingUrl;
  k.rolle = rolle();
  k.zugangsart = art;
  // The viewer sends what was typed or read from the key ring. The host hands over its current
  // session password, so that a renewed wait keeps it; an empty one makes the core issue a new
  // one. Under the fixed password alone the field stays untouched.
  if (!host) {
    k.geheimnis = zugangsteil_.geheimnis();
  } else if (zugangsteil_.geraet().freigabeart != Zugangsart::festesPasswort) {
    k.geheimnis = zugangsteil_.sitzungspasswort();
  }
  k.protokollAn = true;
  k.stun = getrimmt(eingestellt.stun);
  // TURN details go in together or not at all, so the core never gets a server without its
  // credentials.
  if (turnBereit) {
    k.turn = getrimmt(eingestellt.turn);
    k.turnBenutzer = turnBenutzer;
    k.turnPasswort = turnPasswort.value_or(QString());
  }
  k.empfangsordner = ordner;
  // One certificate per device, kept across sessions, so that peers can recognise it.
  k.zertifikat = nummernbindung_->zertifikat();
  k.bekannte = nummernbindung_->bekannte();
  k.nurRelay = zugangsteil_.netzwahl().nurRelay && turnBereit;
  // The role decides who rings: exactly one of these two is true, the host waits and the viewer
  // calls.
  k.wartetAufKlingeln = host;
  k.klingelt = !host;
  // Set before the core is called. If the core reported its end during the call, uebernehmen would
  // clear the flag; setting it afterwards would leave it on for a session that is already over,
  // and wartenBeginnen would refuse from then on.
  aendere(werte_.lauf_, &Sitzungswerte::laufGeaendert, [](Sitzungslauf& l) { l.kernLaeuft = true; });
  kern_->verbinden(k, ereignisziel(g));
}

// The end a user asks for. It differs from beenden only on the host, where the session password is
// given up first; internal restarts that should keep the password call beenden directly.
void Sitzungsmodell::trennen() {
  // The host's own end: the peer it cut off, or anyone who overheard the password, must not be
  // let in again by it; the next wait asks the core for a new one. Dropped first: the waiting
  // screen that the end brings back starts that wait at once.
  if (rolle() == Sitzungsrolle::host) zugangsteil_.setzeSitzungspasswort(QString());
  beenden();
}

// Ends the session without touching the session password, and is also used when a wait is merely
// restarted. It sets the state itself instead of going through uebernehmen, so no new wait follows
// from here; a caller that wants one calls wartenBeginnen afterwards.
void Sitzungsmodell::beenden() {
  // A retry still pending would otherwise start a wait after the user has ended it. exchange
  // clears the id in the same step, so the destructor does not cancel it a second time.
  if (wartenTakt_ != 0) wecker_->abbrechen(std::exchange(wartenTakt_, 0));
  fehlstarts_ = 0;
  // Both flags fall before the core is stopped. If its end is reported through aufnehmen,
  // wartenFortsetzen finds wartenGewollt off and does nothing, and a wartenBeginnen called right
  // afterwards is not held up by kernLaeuft.
  aendere(werte_.lauf_, &Sitzungswerte::laufGeaendert, [](Sitzungslauf& l) {
    l.wartenGewollt = false;
    l.kernLaeuft = false;
  });
  // The picture is released while the core's session still exists; after kern_->trennen there
  // might be nothing left to release it from.
  anzeigeLoesen();
  kern_->trennen();
  // An end the user chose has no fault for its reason; an error told during the session (a
  // refused file, say) must not read as why it ended.
  aendere(werte_.texte_, &Sitzungswerte::sitzungstexteGeaendert, [](Sitzungstexte& t) { t.fehlertext.clear(); });
  // The change is made on a copy and then published whole, so that nobody sees the machine halfway
  // through a change.
  Zustandsmaschine m = werte_.maschine_;
  m.melde(Sitzungszustand::getrennt);
  immerMelden(werte_.maschine_, m, &Sitzungswerte::maschineGeaendert);
  protokollbuch_.protokolliere(QStringLiteral("APP getrennt"), Stufe::hinweis);
}

// Starts a wait unless the core is already running. A queued call, a retry timer and a click can
// all end up here; whichever comes first wins and the others return.
void Sitzungsmodell::wartenBeginnen() {
  if (rolle() != Sitzungsrolle::host || werte_.lauf_.kernLaeuft) return;
  // Stays on even if verbinden gives up because the fixed password is missing.
  // freigabeartUebernehmen relies on this: the flag tells it that a wait is wanted and that a
  // change of kind should start it.
  aendere(werte_.lauf_, &Sitzungswerte::laufGeaendert, [](Sitzungslauf& l) { l.wartenGewollt = true; });
  verbinden();
}

// Decides how a host goes on after an end. If this attempt got as far as waiting, the next wait
// follows at once; if not, the relay was not reached and the pause grows with every failure in a
// row.
void Sitzungsmodell::wartenFortsetzen() {
  if (!werte_.lauf_.wartenGewollt || rolle() != Sitzungsrolle::host) return;
  if (!warteteSchon_) {
    ++fehlstarts_;
    // The pause doubles and stops at 30 seconds: failures 1 to 5 give 1, 2, 4, 8 and 16 s, the
    // sixth gives 32, cut to 30. The inner min keeps the shift at 5, so a long outage cannot
    // overflow it. fehlstarts_ is at least 1 here, so the shift is never negative.
    const int sekunden = std::min(30, 1 << std::min(fehlstarts_ - 1, 5));
    protokollbuch_.protokolliere(QStringLiteral("APP wartet erneut in_s=") + QString::number(sekunden) +
                                     QStringLiteral(" grund=vermittlung_nicht_erreicht"),
                                 Stufe::hinweis);
    if (wartenTakt_ != 0) wecker_->abbrechen(wartenTakt_);
    // wartenBeginnen checks role and core again when the time is up, because both may have changed
    // during the pause.
    wartenTakt_ = wecker_->nach(std::chrono::seconds(sekunden), [this] {
      wartenTakt_ = 0;
      wartenBeginnen();
    });
    return;
  }
  // The relay was reached, so the next failure starts again with a pause of one second.
  fehlstarts_ = 0;
  protokollbuch_.protokolliere(QStringLiteral("APP wartet erneut (Sitzung beendet)"), Stufe::hinweis);
  // After the current event has been applied completely; dropped with the model.
  QMetaObject::invokeMethod(this, &Sitzungsmodell::wartenBeginnen, Qt::QueuedConnection);
}

// Makes a waiting host start again with changed settings. A peer that is already admitted is left
// alone; one that is still ringing or being checked is cut off by beenden.
void Sitzungsmodell::wartenNeuStarten(const QString& grund) {
  if (rolle() != Sitzungsrolle::host) return;
  if (sitzungZugelassen()) {
    // The admitted peer keeps its session; the wait after it starts with what changed.
    protokollbuch_.protokolliere(QStringLiteral("APP warten neu nach der sitzung grund=") + grund, Stufe::hinweis);
    return;
  }
  protokollbuch_.protokolliere(QStringLiteral("APP warten neu grund=") + grund, Stufe::hinweis);
  // beenden switches wartenGewollt off and wartenBeginnen switches it on again, so the pair has to
  // stay together.
  beenden();  // the session password stays
  wartenBeginnen();
}

// Changes the role when no peer is being checked or is in session; otherwise it shows the hint and
// leaves everything as it is. A mere wait or call in progress is ended without asking. Choosing
// the role already held ends nothing, but still closes the door and clears the hint.
void Sitzungsmodell::rolleWaehlen(Sitzungsrolle neu) {
  if (neu != rolle()) {
    const Sitzungszustand z = werte_.zustand();
    if (z == Sitzungszustand::prueftZugang || z == Sitzungszustand::verbunden || z == Sitzungszustand::bildLaeuft) {
      protokollbuch_.protokolliere(QStringLiteral("APP rolle unveraendert wunsch=") + wort(neu) +
                                       QStringLiteral(" grund=sitzung_steht zustand=") + wort(z),
                                   Stufe::hinweis);
      rollenhinweisZeigen();
      return;
    }
    // Runs while the old role is still set: trennen must know whether a host's password has to go,
    // and anzeigeLoesen whether there is a picture to release.
    laufendesBeenden();
  }
  // The role state is replaced as a whole below, hint included, so the timer that would remove the
  // hint has nothing left to do.
  if (rollenhinweisTakt_ != 0) wecker_->abbrechen(std::exchange(rollenhinweisTakt_, 0));
  aendere(rollenstand_, &Sitzungsmodell::rolleGeaendert, [&](Rollenstand& r) { r = {neu, false, std::nullopt}; });
  protokollbuch_.protokolliere(QStringLiteral("APP rolle=") + wort(neu) + QStringLiteral(" weg=tuer"), Stufe::hinweis);
}

// Clears away everything of the old role. Only the first part depends on something running; the
// rest also applies to a host that is pausing between two attempts, with the core stopped but a
// wait still wanted.
void Sitzungsmodell::laufendesBeenden() {
  if (sitzungSteht(werte_.zustand()) || werte_.lauf_.kernLaeuft) {
    protokollbuch_.protokolliere(QStringLiteral("APP rollenwechsel bricht ab zustand=") + wort(werte_.zustand()),
                                 Stufe::hinweis);
    trennen();
  }
  // Raising the generation makes events of the stopped core stale. Without it, a late "getrennt"
  // would overwrite the empty state of the new role.
  aendere(werte_.lauf_, &Sitzungswerte::laufGeaendert, [](Sitzungslauf& l) {
    l.wartenGewollt = false;
    ++l.generation;
  });
  zustandDirekt(Sitzungszustand::leer);
  zugangsteil_.setzeSitzungspasswort(QString());
  // Empties all texts, also netzEnde and letzteAbweisung, which frischeSitzung keeps: they belong
  // to the old role and would mislead in the new one.
  setze(werte_.texte_, Sitzungstexte{}, &Sitzungswerte::sitzungstexteGeaendert);
  setze(werte_.verbindung_, Verbindungsangaben{}, &Sitzungswerte::verbindungGeaendert);
  setze(werte_.bildgroesse_, std::optional<QSizeF>(), &Sitzungswerte::bildgroesseGeaendert);
}

// Plays one of the core's sample cases through the same path as a real session, with its own
// generation. A case the core does not list is ignored before anything is reset.
void Sitzungsmodell::probe(Probefall fall) {
  const auto faelle = kern_->probefaelle();
  if (std::find(faelle.begin(), faelle.end(), fall) == faelle.end()) return;
  const int g = frischeSitzung();
  protokollbuch_.protokolliere(QStringLiteral("APP probebild=") + rohwert(fall) + QStringLiteral(" (Attrappe)"),
                               Stufe::hinweis);
  kern_->probe(fall, ereignisziel(g));
}

// Resets what belongs to one attempt and returns the number its events must carry. Some things
// outlast it on purpose: netzEnde and letzteAbweisung until the next admission, and the transfer
// list.
int Sitzungsmodell::frischeSitzung() {
  const bool host = rolle() == Sitzungsrolle::host;
  aendere(werte_.texte_, &Sitzungswerte::sitzungstexteGeaendert, [host](Sitzungstexte& t) {
    t.fehlertext.clear();
    t.abweisungsgrund.clear();
    t.idBelegt.clear();
    t.idBelegtTitel.clear();
    t.endgrund.clear();
    // A viewer's new attempt may go to another relay; a host trying again keeps the text until it is in.
    if (!host) t.vermittlungWeg.clear();
  });
  setze(werte_.verbindung_, Verbindungsangaben{}, &Sitzungswerte::verbindungGeaendert);
  // Without this, the screens would lay out the next peer's picture with the size of the last one.
  setze(werte_.bildgroesse_, std::optional<QSizeF>(), &Sitzungswerte::bildgroesseGeaendert);
  if (!hinweisAusEigenerPruefung_)
    immerMelden(werte_.freigabehinweis_, std::optional<Freigabehinweis>(), &Sitzungswerte::freigabehinweisGeaendert);
  // Each kind of grant may be announced once more in the new session; freigabeMelden keeps this
  // set to avoid repeats within one.
  freigabeGezeigt_.clear();
  setze(werte_.datenkanalOffen_, false, &Sitzungswerte::datenkanalOffenGeaendert);
  setze(werte_.hostbericht_, Hostbericht{}, &Sitzungswerte::hostberichtGeaendert);
  zwischenstaendeZuruecksetzen();
  sperruhr_.beenden();
  zustandDirekt(Sitzungszustand::leer);
  // The new generation is what cuts off the previous attempt: from here on its events no longer
  // match in aufnehmen. anzeigeGeloest goes back to false so that this session's picture can be
  // released once again.
  aendere(werte_.lauf_, &Sitzungswerte::laufGeaendert, [](Sitzungslauf& l) {
    l.ersteEingabeGemeldet = false;
    l.eingabeZaehler = {};
    l.anzeigeGeloest = false;
    ++l.generation;
  });
  // wartenFortsetzen must judge this attempt alone. Left on from the last one, it would make a
  // host retry an unreachable relay without any pause.
  warteteSchon_ = false;
  datenkanalZuruecksetzen();
  return werte_.lauf_.generation;
}

void Sitzungsmodell::zwischenstaendeZuruecksetzen() {
  // The session's clock starts when a peer is admitted, not while it is waited for.
  setze(werte_.zwischenstaende_, Zwischenstaende{}, &Sitzungswerte::zwischenstaendeGeaendert);
}

void Sitzungsmodell::datenkanalZuruecksetzen() {
  // The transfer list stays until the next peer is admitted: a host waiting again still shows
  // how the last session's transfers ended.
  const bool an = geltendeZugangsart() == Zugangsart::festesPasswort;
  // With the fixed password nobody may be sitting at the host, so the clipboard starts switched on
  // and marked "unbeaufsichtigt". The session password, and beides on a host, start switched off
  // and marked "begleitet".
  setze(werte_.zwischenablage_,
        Zwischenablagestand{an, an ? QStringLiteral("unbeaufsichtigt") : QStringLiteral("begleitet"), {}, {}, {}},
        &Sitzungswerte::zwischenablageGeaendert);
}

// Asks the system which grants stand and keeps at most one notice of its own on show. It runs at
// every start of a wait, retries included, so most of its conditions are there to keep quiet about
// what the user has already seen or dismissed.
void Sitzungsmodell::freigabenPruefen() {
  if (!freigabepruefer_) return;
  for (const auto& stand : freigabepruefer_()) {
    protokolliereUndDrucke(stand.belegzeile(), stand.erteilt ? Stufe::hinweis : Stufe::fehler);
    // Worked out anew for each grant, because the step before may have shown or removed a notice.
    const bool eigenerGezeigt = hinweisAusEigenerPruefung_ && werte_.freigabehinweis_.has_value();
    if (stand.erteilt) {
      // The order matters: removing the notice through setzeFreigabehinweis files its kind as
      // dismissed, and the erase after it takes that back. Swapped, a grant withdrawn later would
      // never be announced again.
      if (eigenerGezeigt && werte_.freigabehinweis_->art == stand.art) setzeFreigabehinweis(std::nullopt);
      eigeneWeggeklickt_.erase(stand.art);
      continue;
    }
    // A shown own notice stays (no new sheet on every retry) unless its cause reads differently now.
    const QString text = eigenerFreigabehinweis(stand);
    // Skips a dismissed kind, and also a missing grant while a notice of another kind from this
    // check is showing. If two grants are missing, the first one listed is shown and the second
    // has to wait until the first is given or dismissed.
    if (eigeneWeggeklickt_.contains(stand.art) ||
        (eigenerGezeigt && (werte_.freigabehinweis_->art != stand.art || werte_.freigabehinweis_->hinweis == text)))
      continue;
    freigabeMelden(stand.art, text);
    // freigabeMelden clears the flag, so it can only be set afterwards. The kind is compared
    // because freigabeMelden may have returned without showing anything, and a notice from
    // elsewhere must not pass for one of this check.
    hinweisAusEigenerPruefung_ = werte_.freigabehinweis_ && werte_.freigabehinweis_->art == stand.art;
  }
}

// Returns the folder, or nothing if it could not be created; the reason then stands in the log.
std::optional<QString> Sitzungsmodell::empfangsordnerBereitstellen() {
  const QString ordner = empfangsordner();
  // Mode 0700 from the first mkdir: the names of received files are the user's alone. A folder
  // that already stands keeps its mode.
  const int fehler = dateisystem::ordnerAnlegen(ordner, 0700);
  if (fehler == 0) return ordner;
  protokollbuch_.protokolliere(
      QStringLiteral("EMPFANGSORDNER angelegt=nein grund=") + Systemfehler::posix(fehler).grund(), Stufe::fehler);
  return std::nullopt;
}

// Releases the picture once per session, however many ends come together; frischeSitzung makes it
// possible again. The flag is set before the core is called, so a call that comes back in here
// finds the work done.
void Sitzungsmodell::anzeigeLoesen() {
  if (werte_.lauf_.anzeigeGeloest) return;
  aendere(werte_.lauf_, &Sitzungswerte::laufGeaendert, [](Sitzungslauf& l) { l.anzeigeGeloest = true; });
  // The host shows no picture of its own, so there is no layer to release and no input count to
  // report.
  if (rolle() == Sitzungsrolle::host) {
    protokollbuch_.protokolliere(QStringLiteral("ANZEIGE keine Layer rolle=host"), Stufe::hinweis);
    return;
  }
  kern_->anzeigeLoesen();
  eingabezaehlerMelden();
  protokollbuch_.protokolliere(QStringLiteral("ANZEIGE Layer geloest"), Stufe::hinweis);
}

// ---------------------------------------------------------------- event intake

void Sitzungsmodell::zeileAufnehmen(const QString& zeile) {
  // The log gets the line with its secret taken out, while the reading below works on the full
  // line. Swapping the two would put the secret into the log.
  protokollbuch_.protokolliere(Belegzeile::ohneGeheimnis(zeile), Stufe::beleg);
  // Picks the befundAufnehmen overload by the type of the finding. A new type needs its own
  // overload, or this line no longer compiles.
  std::visit([this](const auto& befund) { befundAufnehmen(befund); }, Belegzeile::lesen(zeile));
}

// The single entry for what the core reports. Each attempt has its own generation, so a report
// from an attempt already replaced cannot change the present one; spaetenAbbruchAufnehmen gets it
// instead.
void Sitzungsmodell::aufnehmen(const Kernereignis& ereignis, int generation) {
  if (generation != werte_.lauf_.generation) {
    spaetenAbbruchAufnehmen(ereignis, generation);
    return;
  }
  using K = Kernereignis;
  // The branches are chosen at compile time by the type of the event. There is no final else: an
  // event type added without a branch compiles and is silently ignored.
  std::visit(
      [this](const auto& f) {
        using T = std::decay_t<decltype(f)>;
        if constexpr (std::is_same_v<T, K::Zustand>) {
          uebernehmen(f.zustand);
        } else if constexpr (std::is_same_v<T, K::Einmalcode>) {
          // The core reports the session password it issued. It is kept here so that the next wait
          // can hand it back in verbinden and the host goes on showing the same one.
          zugangsteil_.setzeSitzungspasswort(f.code);
        } else if constexpr (std::is_same_v<T, K::Sicherheit>) {
          aendere(werte_.verbindung_, &Sitzungswerte::verbindungGeaendert,
                  [&](Verbindungsangaben& v) { v.sicherheit = f.angaben; });
          // What the security field shows from now on, as a report line for scripted runs.
          const bool geaendert = f.angaben.wiedererkennung == Wiedererkennung::geaendert;
          protokolliereUndDrucke(QStringLiteral("APP gegenstelle=") + wiedererkennungswort(f.angaben.wiedererkennung),
                                 geaendert ? Stufe::fehler : Stufe::hinweis);
          if (geaendert)
            protokollbuch_.protokolliere(QStringLiteral("SICHERHEIT hinweis=fingerprint_geaendert"), Stufe::fehler);
        } else if constexpr (std::is_same_v<T, K::Geometrie>) {
          setze(werte_.bildgroesse_, std::optional(QSizeF(f.breite, f.hoehe)), &Sitzungswerte::bildgroesseGeaendert);
          // A picture of a new size once pictures ran: the desktop asked again after a monitor
          // change and its user said yes.
          const bool liefBereits = werte_.zustand() == Sitzungszustand::bildLaeuft || werte_.hostbericht_.sendetBild;
          if (liefBereits && !werte_.texte_.freigabeDialog.isEmpty())
            aendere(werte_.texte_, &Sitzungswerte::sitzungstexteGeaendert,
                    [](Sitzungstexte& t) { t.freigabeDialog.clear(); });
        } else if constexpr (std::is_same_v<T, K::Weg>) {
          aendere(werte_.verbindung_, &Sitzungswerte::verbindungGeaendert, [&](Verbindungsangaben& v) {
            v.weg = f.typ;
            v.ueberRelay = f.ueberRelay;
          });
        } else if constexpr (std::is_same_v<T, K::Fehler>) {
          fehlerAufnehmen(f.grund, f.text, f.freiInS);
        } else if constexpr (std::is_same_v<T, K::FreigabeFehlt>) {
          freigabeMelden(f.art, f.hinweis);
        } else if constexpr (std::is_same_v<T, K::Zwischenablage>) {
          zwischenablageAufnehmen(f.richtung, f.laenge, f.grund);
        } else if constexpr (std::is_same_v<T, K::Datei>) {
          dateiAufnehmen(f.ereignis);
        } else if constexpr (std::is_same_v<T, K::Zeile>) {
          zeileAufnehmen(f.text);
        } else if constexpr (std::is_same_v<T, K::Unterbrochen>) {
          unterbrechungAufnehmen();
        } else if constexpr (std::is_same_v<T, K::Klingel>) {
          // A ring without a number names no peer. It confirms nothing and leaves the number field
          // alone.
          if (f.von.isEmpty()) return;
          // A ring came through the relay: it has this device's number under this device's key.
          nummernbindung_->bestaetigt(QDateTime::currentDateTimeUtc());
          setze(zielId_, f.von, &Sitzungsmodell::zielIdGeaendert);
          aendere(werte_.texte_, &Sitzungswerte::sitzungstexteGeaendert,
                  [&](Sitzungstexte& t) { t.klingelArt = f.art; });
        }
      },
      ereignis.fall);
}

// Applies a state reported by the core. First come the effects that need the old state, then the
// state machine, and last the follow-ups, which run only if the machine has a log line for the
// change.
void Sitzungsmodell::uebernehmen(Sitzungszustand neu) {
  // The core ends a refused session with "getrennt": for the viewer the refusal stays in view, with
  // its panel and texts, until the next attempt.
  const bool abgewiesen =
      werte_.zustand() == Sitzungszustand::abgewiesen || werte_.zustand() == Sitzungszustand::gesperrt;
  // Leaving here keeps the refused or locked state in the machine. A host must not stop at this
  // point, because the "getrennt" below is what starts its next wait.
  if (neu == Sitzungszustand::getrennt && abgewiesen && rolle() != Sitzungsrolle::host) {
    aendere(werte_.lauf_, &Sitzungswerte::laufGeaendert, [](Sitzungslauf& l) { l.kernLaeuft = false; });
    protokollbuch_.protokolliere(QStringLiteral("APP sitzung beendet zustand=") + wort(werte_.zustand()),
                                 Stufe::hinweis);
    return;
  }
  // Asks for the old state, which is still in place. A step back from bildLaeuft to verbunden is
  // therefore no new admission and neither restarts the clock nor empties the transfer list.
  if (neu == Sitzungszustand::verbunden && !sitzungZugelassen()) {
    // Admission: before the screens follow the new state, they find the session's own clock and list.
    aendere(werte_.zwischenstaende_, &Sitzungswerte::zwischenstaendeGeaendert,
            [](Zwischenstaende& z) { z.beginn = QDateTime::currentDateTime(); });
    setze(werte_.uebertragungen_, Empfangsliste{}, &Sitzungswerte::uebertragungenGeaendert);
  }
  // Stands ahead of the exit for reports without a log line: a connection that comes back reports
  // a state it already had, and its message must still change.
  unterbrechungFolgen(neu);
  // Past signalling the relay was reached.
  if (neu != Sitzungszustand::signaling && neu != Sitzungszustand::getrennt && neu != Sitzungszustand::leer &&
      !werte_.texte_.vermittlungWeg.isEmpty()) {
    aendere(werte_.texte_, &Sitzungswerte::sitzungstexteGeaendert, [](Sitzungstexte& t) { t.vermittlungWeg.clear(); });
    protokolliereUndDrucke(QStringLiteral("APP vermittlung erreicht"), Stufe::hinweis);
  }
  // The dialog's question and the missing picture are over once the session ended.
  if (neu != Sitzungszustand::verbunden &&
      (!werte_.texte_.freigabeDialog.isEmpty() || !werte_.texte_.bildFehlt.isEmpty()))
    aendere(werte_.texte_, &Sitzungswerte::sitzungstexteGeaendert, [](Sitzungstexte& t) {
      t.freigabeDialog.clear();
      t.bildFehlt.clear();
    });
  Zustandsmaschine m = werte_.maschine_;
  const auto ergebnis = m.melde(neu);
  immerMelden(werte_.maschine_, m, &Sitzungswerte::maschineGeaendert);
  const auto zeile = Zustandsmaschine::belegzeile(ergebnis);
  // A report without a log line stops here, so that secret and device are not stored twice and no
  // second wait is started.
  if (!zeile) return;
  protokollbuch_.protokolliere(zeile->text, zeile->stufe);
  switch (neu) {
    case Sitzungszustand::signaling: sperruhr_.beenden(); break;
    case Sitzungszustand::verbunden:
      aendere(werte_.texte_, &Sitzungswerte::sitzungstexteGeaendert, [](Sitzungstexte& t) {
        t.letzteAbweisung.clear();
        t.netzEnde.clear();
      });
      aendere(werte_.lauf_, &Sitzungswerte::laufGeaendert, [](Sitzungslauf& l) { l.abweisungenInFolge = 0; });
      // The secret is stored only now, when the peer has accepted it; a mistyped one never reaches
      // the key ring.
      geheimnisMerken();
      geraetMerken();
      nummernbindung_->bestaetigt(QDateTime::currentDateTimeUtc());
      break;
    case Sitzungszustand::getrennt:
      // While the flag is set, wartenBeginnen returns at once, so the host's next wait depends on
      // it being cleared.
      aendere(werte_.lauf_, &Sitzungswerte::laufGeaendert, [](Sitzungslauf& l) { l.kernLaeuft = false; });
      wartenFortsetzen();
      break;
    case Sitzungszustand::abgewiesen:
      // The peer answered: the relay took this device's number under its key.
      nummernbindung_->bestaetigt(QDateTime::currentDateTimeUtc());
      abweisungMerken();
      break;
    case Sitzungszustand::gesperrt: {
      // The state itself carries no duration. The seconds come from the error event:
      // fehlerAufnehmen looks for them and passes them to sperreVormerken, and the clock picks
      // them up here.
      sperruhr_.starten(sperruhr_.vorgemerktNehmen());
      abweisungMerken();
      break;
    }
    // From here on the relay counts as reached, and an end leads to the next wait without a pause.
    case Sitzungszustand::wartet: warteteSchon_ = true; break;
    case Sitzungszustand::leer:
    case Sitzungszustand::prueftZugang:
    case Sitzungszustand::bildLaeuft: break;
  }
}

// The wording doubles as a marker: unterbrechungFolgen compares the shown text with it to know
// whether an interruption is open. That is why it comes from one function and is not written out
// in several places.
QString Sitzungsmodell::unterbrochenText() {
  return QStringLiteral("Verbindung unterbrochen — wird wiederhergestellt …");
}

QString Sitzungsmodell::wiederhergestelltText() { return QStringLiteral("Verbindung wiederhergestellt"); }

void Sitzungsmodell::unterbrechungAufnehmen() {
  // A second break shortly after a return: the timer that would clear the message of the first
  // return is no longer wanted.
  if (rueckkehrTakt_ != 0) wecker_->abbrechen(std::exchange(rueckkehrTakt_, 0));
  protokollbuch_.protokolliere(QStringLiteral("VERBINDUNG unterbrochen"), Stufe::hinweis);
  aendere(werte_.texte_, &Sitzungswerte::sitzungstexteGeaendert,
          [](Sitzungstexte& t) { t.unterbrechung = unterbrochenText(); });
}

// The connection's return is its state once more; its end or a new session clears the line.
void Sitzungsmodell::unterbrechungFolgen(Sitzungszustand neu) {
  const bool zurueck = neu == Sitzungszustand::verbunden || neu == Sitzungszustand::bildLaeuft;
  // The message must be the one about the break. An ordinary admission, with no break before it,
  // would otherwise be announced as a restored connection.
  if (zurueck && werte_.texte_.unterbrechung == unterbrochenText()) {
    protokollbuch_.protokolliere(QStringLiteral("VERBINDUNG wiederhergestellt"), Stufe::hinweis);
    aendere(werte_.texte_, &Sitzungswerte::sitzungstexteGeaendert,
            [](Sitzungstexte& t) { t.unterbrechung = wiederhergestelltText(); });
    // The return is news for a moment, not for the rest of the session.
    rueckkehrTakt_ = wecker_->nach(rueckkehrDauer, [this] {
      // Checks the text again before clearing it, because a new break or the end of the session
      // may have replaced it in the meantime.
      rueckkehrTakt_ = 0;
      if (werte_.texte_.unterbrechung == wiederhergestelltText())
        aendere(werte_.texte_, &Sitzungswerte::sitzungstexteGeaendert,
                [](Sitzungstexte& t) { t.unterbrechung.clear(); });
    });
  } else if (!zurueck && !werte_.texte_.unterbrechung.isEmpty()) {
    aendere(werte_.texte_, &Sitzungswerte::sitzungstexteGeaendert, [](Sitzungstexte& t) { t.unterbrechung.clear(); });
  }
}

// Turns an error into what the screens say and prepares what follows from it. The first cause
// wins: once a refused number or another reason with its own text is on record, later errors that
// merely result from it are logged and change nothing.
void Sitzungsmodell::fehlerAufnehmen(const QString& grund, const QString& text, std::optional<std::int64_t> freiInS) {
  // The relay refused this device's number: that is why the attempt ended, and what the screens
  // keep saying; whatever the attempt's end reports after it follows from it.
  if (!werte_.texte_.idBelegt.isEmpty()) {
    protokolliereUndDrucke(QStringLiteral("FEHLER grund=") + grund + u' ' + text, Stufe::fehler);
    return;
  }
  // The session's closing failure after a refusal, or after a reason that ended the attempt with
  // a text of its own, only repeats it with the own number: that text stays.
  if (grund == u"sitzung" && (werte_.zustand() == Sitzungszustand::abgewiesen ||
                              werte_.zustand() == Sitzungszustand::gesperrt || !werte_.texte_.endgrund.isEmpty())) {
    protokolliereUndDrucke(QStringLiteral("FEHLER grund=") + grund + u' ' + text, Stufe::fehler);
    return;
  }
  // The relay out of reach: said with what to check, on the host until it is registered again.
  const QString weg = grund == u"sitzung" ? Belegzeile::vermittlungUnerreichbar(text) : QString();
  if (!weg.isEmpty() && weg != werte_.texte_.vermittlungWeg) {
    aendere(werte_.texte_, &Sitzungswerte::sitzungstexteGeaendert, [&](Sitzungstexte& t) { t.vermittlungWeg = weg; });
    protokolliereUndDrucke(QStringLiteral("APP vermittlung unerreichbar text=") + weg, Stufe::fehler);
  }
  const auto& timeout = Belegzeile::timeoutGrundText();
  // These reasons end an attempt with a text of their own. Keeping the code word in endgrund is
  // what lets the check above recognise the closing "sitzung" error as a repeat.
  if (grund == u"ziel_unbekannt" || grund == u"id_belegt" || timeout.contains(grund)) {
    aendere(werte_.texte_, &Sitzungswerte::sitzungstexteGeaendert, [&](Sitzungstexte& t) { t.endgrund = grund; });
  }
  // A time-out gets the fixed text from the table, whatever the core wrote with it.
  if (const auto it = timeout.find(grund); it != timeout.end()) {
    aendere(werte_.zwischenstaende_, &Sitzungswerte::zwischenstaendeGeaendert,
            [&](Zwischenstaende& z) { z.zugangsTimeoutGrund = grund; });
    aendere(werte_.texte_, &Sitzungswerte::sitzungstexteGeaendert,
            [&](Sitzungstexte& t) { t.fehlertext = it.value(); });
  } else {
    aendere(werte_.texte_, &Sitzungswerte::sitzungstexteGeaendert, [&](Sitzungstexte& t) {
      // Takes the most telling text there is: the advice about the relay, else the core's text,
      // else the bare reason. With no relay advice and an empty text, the reason "ziel_unbekannt"
      // is itself what is shown.
      t.fehlertext = !weg.isEmpty() ? weg : text.isEmpty() ? grund : text;
    });
  }
  protokolliereUndDrucke(QStringLiteral("FEHLER grund=") + grund + u' ' + text, Stufe::fehler);
  // The host goes back to waiting at once: the reason must outlast the fresh wait's cleared texts.
  if (rolle() == Sitzungsrolle::host && text.contains(QStringLiteral("Bildschirmfreigabe nicht bestätigt"))) {
    // netzEnde is used because frischeSitzung clears fehlertext but not this field; it stays until
    // the next admission or a change of role.
    aendere(werte_.texte_, &Sitzungswerte::sitzungstexteGeaendert, [](Sitzungstexte& t) {
      t.netzEnde = QStringLiteral(
          "Die letzte Sitzung endete ohne Bild: der Freigabe-Dialog des Desktops blieb unbeantwortet, bis seine Frist "
          "ablief.");
    });
  }
  // KWin refused its own way (no grant, or no stream): the waiting host says why its last session
  // had no picture, instead of a plain "Bereit".
  if (rolle() == Sitzungsrolle::host && text.contains(QStringLiteral("Wayland-Aufnahme: KWin"))) {
    aendere(werte_.texte_, &Sitzungswerte::sitzungstexteGeaendert, [&](Sitzungstexte& t) {
      // Two causes share the same beginning and are told apart by a phrase in the core's text. If
      // the core's wording changes, these tests have to change with it.
      t.netzEnde = text.contains(QStringLiteral("KWin zeigt Telvarin"))
                       ? QStringLiteral(
                             "Die letzte Sitzung endete ohne Bild: KWin (KDE Plasma) gibt Telvarin seine "
                             "Bildschirmaufnahme und Eingabe nicht frei — „Unbeaufsichtigt auf KDE Plasma“ in den "
                             "Einstellungen einschalten; KWin liest die Freigabe binnen einiger Sekunden.")
                       : QStringLiteral("Die letzte Sitzung endete ohne Bild: KWin (KDE Plasma) gab keinen Bildstrom.");
    });
  }
  if (grund == u"verbindung_abgebrochen" && rolle() == Sitzungsrolle::host) {
    aendere(werte_.texte_, &Sitzungswerte::sitzungstexteGeaendert, [](Sitzungstexte& t) {
      t.netzEnde = QStringLiteral("Die letzte Sitzung endete, weil die Verbindung abbrach und nicht zurückkam.");
    });
  }
  if (grund == u"id_belegt") {
    // Trying again with the same number would be refused again, so the host stops waiting.
    // neueNummer takes up the wait with another one.
    aendere(werte_.lauf_, &Sitzungswerte::laufGeaendert, [](Sitzungslauf& l) { l.wartenGewollt = false; });
    // The relay's words ("Nummer … ist schon angemeldet") do not say why or what helps; the text
    // does, with the old binding's end as the relay tells it, else as far as this device knows it.
    const QString titel = nummernbindung_->ablehnungstitel();
    // The relay gives the remaining time in seconds, the text needs a moment: 90 seconds reported
    // at 12:00:00 become 12:01:30. Without a figure it stays empty and nummernbindung_ words the
    // text from what it knows.
    const auto frei = freiInS ? std::optional(QDateTime::currentDateTime().addSecs(*freiInS)) : std::nullopt;
    const QString satz = nummernbindung_->ablehnungstext(rolle(), frei);
    // From now on idBelegt is filled, and the first check of this method lets later errors of this
    // attempt only into the log.
    aendere(werte_.texte_, &Sitzungswerte::sitzungstexteGeaendert, [&](Sitzungstexte& t) {
      t.idBelegtTitel = titel;
      t.idBelegt = satz;
      t.fehlertext = satz;
    });
    protokolliereUndDrucke(QStringLiteral("APP nummer abgelehnt schluessel_neu=") +
                               (nummernbindung_->schluesselNeu() ? QStringLiteral("ja") : QStringLiteral("nein")) +
                               QStringLiteral(" titel=") + titel + QStringLiteral(" text=") + satz,
                           Stufe::fehler);
  }
  // At most one of the three cases applies, and a missing grant comes first, since it is
  // recognised by the text and not by the reason.
  if (Aufnahmefehler::istFehlendeFreigabe(text)) {
    freigabeMelden(Freigabeart::bildschirmaufnahme, text);
  } else if (grund.startsWith(u"gesperrt")) {
    // The lock time may stand in the reason or in the text; the reason is asked first. If neither
    // holds a number, nothing is noted.
    auto n = Belegzeile::ersteZahl(grund);
    if (!n) n = Belegzeile::ersteZahl(text);
    if (n) sperreVormerken(*n);
  } else if (grund == u"falsches_passwort" || grund == u"mac_ungueltig" || grund == u"art_nicht_angeboten") {
    // Only these three code words are kept; zustandstext turns them into words for the user.
    aendere(werte_.texte_, &Sitzungswerte::sitzungstexteGeaendert,
            [&](Sitzungstexte& t) { t.abweisungsgrund = grund; });
  }
}

// Shows a missing grant once per session and kind. A notice of the same kind still on show is
// replaced, so a changed text gets through; one already dismissed does not come back until
// frischeSitzung empties the set.
void Sitzungsmodell::freigabeMelden(Freigabeart art, const QString& hinweis) {
  protokollbuch_.protokolliere(QStringLiteral("FREIGABE fehlt was=") + wort(art), Stufe::fehler);
  const bool ersetzt = werte_.freigabehinweis_ && werte_.freigabehinweis_->art == art;
  if (!ersetzt && freigabeGezeigt_.contains(art)) return;
  freigabeGezeigt_.insert(art);
  // Assumes a report from the core. freigabenPruefen sets the flag again after its own call, and
  // it depends on this order.
  hinweisAusEigenerPruefung_ = false;
  // The new id makes this a different notice even when kind and text are the same as before.
  immerMelden(werte_.freigabehinweis_, std::optional(Freigabehinweis{QUuid::createUuid(), art, hinweis}),
              &Sitzungswerte::freigabehinweisGeaendert);
}

// Called on admission. A failure to store is logged and has no effect on the session.
void Sitzungsmodell::geheimnisMerken() {
  if (!merktGeheimnis() || !geheimnisquelle_) return;
  const QString ziel = Kennungen::ohneLeerzeichen(zielId_);
  if (ziel.isEmpty()) return;
  const Ablageergebnis r = geheimnisquelle_->ablegen(zugangsteil_.geheimnis(), ziel);
  if (r.status == 0) {
    // From now on the secret counts as coming from the key ring, so merktGeheimnis does not ask
    // for it to be stored again at the next admission.
    zugangsteil_.aendereZugang([](Zugangsdaten& z) { z.geheimnisAusBund = z.geheimnis; });
    protokolliereUndDrucke(QStringLiteral("APP geheimnis gespeichert ziel=") + ziel + QStringLiteral(" weg=secitem (") +
                               wegwort(r.weg, "angelegt", "aktualisiert") + u')',
                           Stufe::hinweis);
    return;
  }
  protokolliereUndDrucke(QStringLiteral("APP geheimnis nicht gespeichert ziel=") + ziel + QStringLiteral(" status=") +
                             QString::number(r.status),
                         Stufe::fehler);
}

// On the host the number is that of the peer that rang, on the viewer the one it called. The kind
// stored is the one in force for the role, so a host's entry can hold beides; readers of the entry
// have to filter that out.
void Sitzungsmodell::geraetMerken() {
  const QString ziel = Kennungen::ohneLeerzeichen(zielId_);
  if (ziel.isEmpty()) return;
  geraete_->verbindungGeglueckt(ziel, rolle(), geltendeZugangsart(), std::chrono::system_clock::now());
  protokolliereUndDrucke(QStringLiteral("APP geraet gemerkt ziel=") + ziel + QStringLiteral(" rolle=") + wort(rolle()) +
                             QStringLiteral(" zugang=") + wort(geltendeZugangsart()),
                         Stufe::hinweis);
}

// ---------------------------------------------------------------- access and view operations

void Sitzungsmodell::passwortNeu() {
  // Unlike wartenNeuStarten, this also ends a session with an admitted peer. The password is empty
  // before the wait begins, and that is what makes the core issue a new one.
  if (rolle() != Sitzungsrolle::host) return;
  protokollbuch_.protokolliere(QStringLiteral("APP sitzungspasswort neu (Klick) — Warten wird neu gestartet"),
                               Stufe::hinweis);
  zugangsteil_.setzeSitzungspasswort(QString());
  trennen();
  wartenBeginnen();
}

// Gives the device another number. It is stored before nummernbindung_ starts over and before
// anything connects, so the next attempt registers with the new number.
void Sitzungsmodell::neueNummer() {
  const QString alt = zugangsteil_.geraet().id;
  zugangsteil_.setzeEigeneId(Kennungen::neueGeraeteId());
  geraeteangabenSichern();
  nummernbindung_->neueNummer();
  protokolliereUndDrucke(
      QStringLiteral("APP neue nummer alt=") + alt + QStringLiteral(" neu=") + zugangsteil_.geraet().id,
      Stufe::hinweis);
  // A viewer may have no attempt to make right now, and then no frischeSitzung would clear the
  // refusal; it would stay on screen and keep later errors off it.
  aendere(werte_.texte_, &Sitzungswerte::sitzungstexteGeaendert, [](Sitzungstexte& t) {
    t.idBelegt.clear();
    t.idBelegtTitel.clear();
    t.fehlertext.clear();
  });
  // The host waits again with its old session password, since beenden leaves it alone. A viewer
  // calls again only if number and secret are there and no session stands.
  if (rolle() == Sitzungsrolle::host) {
    beenden();
    wartenBeginnen();
  } else if (kannVerbinden()) {
    verbinden();
  }
}

// The secret is cleared with the kind, because a session password is of no use as a fixed one and
// the other way round. The choice is stored at once; the constructor reads it back at the next
// start.
void Sitzungsmodell::zugangsartWaehlen(Zugangsart art) {
  if (art == zugangsteil_.zugang().art) return;
  zugangsteil_.aendereZugang([&](Zugangsdaten& z) {
    z.art = art;
    z.geheimnis.clear();
  });
  ablage_->setValue(QStringLiteral("zugreifen.zugangsart"), wort(art));
  if (art == Zugangsart::festesPasswort) geheimnisNachziehen();
  protokollbuch_.protokolliere(QStringLiteral("APP zugangsart gewaehlt art=") + wort(art), Stufe::hinweis);
}

// Says what stands against a kind of sharing, or nothing if it can be used. A password typed in is
// judged by its length alone, after normalising: 7 code points are refused, 8 pass. Without one,
// every kind except the session password needs an access file already in place. That is read from
// a remembered value, which the caller must have refreshed.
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

// The core is asked again at each start of a wait, as the file can come or go between two of them.
// A host that shares by session password alone needs no file and skips the question.
bool Sitzungsmodell::zugangsdateiFuerFreigabe() {
  if (zugangsteil_.geraet().freigabeart == Zugangsart::einmalcode) return true;
  setze(zugangsdateiLiegtVor_, kern_->zugangsdateiVorhanden(), &Sitzungsmodell::zugangsdateiLiegtVorGeaendert);
  return zugangsdateiLiegtVor_;
}

// Changes the kind without a new password, so one that needs the fixed password is refused when no
// access file exists. The result is the reason for a refusal; an empty one means the change was
// made. It lasts in memory only, until something stores the device details.
std::optional<QString> Sitzungsmodell::freigabeartEinstellen(Zugangsart art) {
  if (art != Zugangsart::einmalcode) {
    setze(zugangsdateiLiegtVor_, kern_->zugangsdateiVorhanden(), &Sitzungsmodell::zugangsdateiLiegtVorGeaendert);
    if (const auto grund = freigabeHinweis(art, QString())) {
      protokollbuch_.protokolliere(
          QStringLiteral("APP freigabeart abgelehnt art=") + wort(art) + QStringLiteral(" grund=festes_passwort_fehlt"),
          Stufe::fehler);
      return grund;
    }
  }
  setzeFreigabeart(art);
  return std::nullopt;
}

// Stores a new fixed password, if one was given, and then the kind. If the password cannot be
// written it stops there, so the kind is never changed to one whose password is missing because of
// that failure.
Zugangsdateiergebnis Sitzungsmodell::freigabeSichern(Zugangsart art, const QString& festesPasswort) {
  const QString p = Kennungen::festesPasswortNormiert(festesPasswort);
  if (!p.isEmpty()) {
    // Written before the kind is taken over: that step may restart the wait straight away, and
    // verbinden then looks for the file.
    const Zugangsdateiergebnis r = kern_->zugangsdateiSchreiben(p);
    setze(zugangsdateiLiegtVor_, kern_->zugangsdateiVorhanden(), &Sitzungsmodell::zugangsdateiLiegtVorGeaendert);
    if (r != Zugangsdateiergebnis::gesichert) {
      protokollbuch_.protokolliere(QStringLiteral("APP zugangsdatei nicht gesichert grund=") + ergebniswort(r),
                                   Stufe::fehler);
      return r;
    }
    protokollbuch_.protokolliere(QStringLiteral("APP zugangsdatei gesichert"), Stufe::hinweis);
  }
  // Has to be asked before the kind is taken over; afterwards the two would always be equal.
  const bool unveraendert = art == zugangsteil_.geraet().freigabeart;
  freigabeartUebernehmen(art);
  geraeteangabenSichern();
  protokollbuch_.protokolliere(QStringLiteral("APP freigabeart gesichert art=") + wort(art) +
                                   QStringLiteral(" zugangsdatei=") +
                                   (zugangsdateiLiegtVor_ ? QStringLiteral("liegt") : QStringLiteral("fehlt")),
                               Stufe::hinweis);
  // With a changed kind, freigabeartUebernehmen has already seen to the wait. With the same kind
  // it did nothing, and the restart here is what brings the new password into effect.
  if (unveraendert) wartenNeuStarten(QStringLiteral("festes_passwort"));
  return Zugangsdateiergebnis::gesichert;
}

// Presets the kind from a word given at start, in upper or lower case. It goes straight to the
// device details: no session password is dropped, no wait restarted and nothing stored. An unknown
// word is logged and the kind stays as it was.
void Sitzungsmodell::freigabeartVorbelegen(const std::optional<QString>& wert) {
  if (!wert) return;
  const QString klein = wert->toLower();
  for (Zugangsart a : Faelle<Zugangsart>::alle) {
    if (wort(a) == klein) {
      zugangsteil_.aendereGeraet([&](Geraeteangaben& g) { g.freigabeart = a; });
      protokollbuch_.protokolliere(QStringLiteral("APP freigabeart vorbelegt art=") + wort(a), Stufe::hinweis);
      return;
    }
  }
  protokollbuch_.protokolliere(
      QStringLiteral("APP freigabeart verworfen wert=") + *wert + QStringLiteral(" erlaubt=fest,einmalcode,beides"),
      Stufe::fehler);
}

// The cleaned number goes back into memory, but the trimmed name goes only to the store, so a name
// still being typed does not change under the user's hands.
void Sitzungsmodell::geraeteangabenSichern() {
  zugangsteil_.setzeEigeneId(Kennungen::ohneLeerzeichen(zugangsteil_.geraet().id));
  Geraeteangaben{zugangsteil_.geraet().id, getrimmt(zugangsteil_.geraet().name), zugangsteil_.geraet().freigabeart}
      .sichern(*ablage_);
}

// signalingUrl is the value in use, so it is the one trimmed and copied into the settings; writing
// the result back keeps both the same. The TURN password is not part of this and goes to the key
// ring through turnPasswortAblegen.
void Sitzungsmodell::netzSichern() {
  zugangsteil_.aendereNetzwahl([](Netzwahl& w) {
    Netzeinstellungen& n = w.netz;
    n.vermittlung = getrimmt(w.signalingUrl);
    n.stun = getrimmt(n.stun);
    n.turn = getrimmt(n.turn);
    n.turnBenutzer = getrimmt(n.turnBenutzer);
    w.signalingUrl = n.vermittlung;
  });
  const Netzeinstellungen& eingestellt = zugangsteil_.netzwahl().netz;
  eingestellt.sichern(*ablage_);
  geraeteangabenSichern();
  // An empty value would leave the next key of the log line looking like its value; the dash keeps
  // the line readable.
  auto oderStrich = [](const QString& s) { return s.isEmpty() ? QStringLiteral("-") : s; };
  protokollbuch_.protokolliere(QStringLiteral("APP netz gesichert stun=") + oderStrich(eingestellt.stun) +
                                   QStringLiteral(" turn=") + oderStrich(eingestellt.turn) +
                                   QStringLiteral(" benutzer=") + oderStrich(eingestellt.turnBenutzer),
                               Stufe::hinweis);
}

// Stores the password under the trimmed user name, exactly the form verbinden later looks it up
// by. The password itself is left as typed. False means that something was missing or that storing
// failed.
bool Sitzungsmodell::turnPasswortAblegen(const QString& passwort) {
  const QString benutzer = getrimmt(zugangsteil_.netzwahl().netz.turnBenutzer);
  if (benutzer.isEmpty() || passwort.isEmpty() || !geheimnisquelle_) {
    protokollbuch_.protokolliere(QStringLiteral("APP turn-passwort nicht gespeichert grund=unvollstaendig"),
                                 Stufe::fehler);
    return false;
  }
  const Ablageergebnis r = geheimnisquelle_->turnAblegen(passwort, benutzer);
  if (r.status == 0) {
    protokollbuch_.protokolliere(QStringLiteral("APP turn-passwort gespeichert benutzer=") + benutzer +
                                     QStringLiteral(" weg=secitem (") + wegwort(r.weg, "angelegt", "aktualisiert") +
                                     u')',
                                 Stufe::hinweis);
    return true;
  }
  protokollbuch_.protokolliere(QStringLiteral("APP turn-passwort nicht gespeichert benutzer=") + benutzer +
                                   QStringLiteral(" status=") + QString::number(r.status),
                               Stufe::fehler);
  return false;
}

// Takes over the kind that last worked with this peer. Unlike zugangsartWaehlen it does not store
// it as the user's choice, since it follows from the number and was not picked.
void Sitzungsmodell::zugangsartNachziehen() {
  const QString ziel = Kennungen::ohneLeerzeichen(zielId_);
  if (ziel.isEmpty()) return;
  const auto e = geraete_->eintrag(ziel);
  if (!e || e->zugangsart == zugangsteil_.zugang().art) return;
  // An entry from a session in which this machine was the host may hold beides, which a caller
  // cannot use; the present kind then stays.
  if (std::find(anruferfaelle.begin(), anruferfaelle.end(), e->zugangsart) == anruferfaelle.end()) return;
  zugangsteil_.aendereZugang([&](Zugangsdaten& z) {
    z.art = e->zugangsart;
    z.geheimnis.clear();
  });
  if (zugangsteil_.zugang().art == Zugangsart::festesPasswort) geheimnisNachziehen();
}

// Fills the connect form from a stored entry; it does not connect.
void Sitzungsmodell::geraetWaehlen(const Geraeteeintrag& eintrag) {
  // A pick in the connect form calls that peer: the role stays, and of the entry's kind only one a
  // caller can type is taken (an entry where this machine shared may hold "beides").
  setze(zielId_, eintrag.zielId, &Sitzungsmodell::zielIdGeaendert);
  const bool anruferart =
      std::find(anruferfaelle.begin(), anruferfaelle.end(), eintrag.zugangsart) != anruferfaelle.end();
  zugangsteil_.aendereZugang([&](Zugangsdaten& z) {
    if (anruferart) z.art = eintrag.zugangsart;
    // The secret belongs to the peer chosen before and must not be sent to this one. It also has
    // to be empty for geheimnisNachziehen below to look in the key ring at all.
    z.geheimnis.clear();
  });
  idsNormieren();
  geheimnisNachziehen();
}

// Gives the line that describes a known peer while its number is being typed. An empty field and
// an unknown number both give no result.
std::optional<QString> Sitzungsmodell::bekannteGegenstelle() const {
  const QString ziel = Kennungen::ohneLeerzeichen(zielId_);
  if (ziel.isEmpty()) return std::nullopt;
  const auto e = geraete_->eintrag(ziel);
  if (!e) return std::nullopt;
  return zeileFuer(*e);
}

// Hints at characters that are easily mixed up make sense only for a session password, which is
// read off another screen; a fixed password is free in its characters.
std::optional<QString> Sitzungsmodell::geheimnisVorratshinweis() const {
  if (zugangsteil_.zugang().art != Zugangsart::einmalcode) return std::nullopt;
  return Kennungen::verwechslungshinweis(zugangsteil_.geheimnis());
}

// Compares values instead of keeping a flag, so it needs no upkeep while the user types: changing
// one character makes it false, and restoring it makes it true again.
bool Sitzungsmodell::geheimnisIstAusBund() const {
  const auto& ausBund = zugangsteil_.zugang().geheimnisAusBund;
  return ausBund && !ausBund->isEmpty() && *ausBund == zugangsteil_.geheimnis();
}

// Joins what is known and leaves out the rest, so no separator stands alone. A name "Werkstatt" of
// type "PC" without a date gives "Werkstatt · PC"; without a name the number stands in, in its
// readable form.
QString Sitzungsmodell::zeileFuer(const Geraeteeintrag& e, const QDateTime& jetzt) {
  QStringList teile{e.name.isEmpty() ? Kennungen::idLesbar(e.zielId) : e.name};
  if (e.typ && !e.typ->isEmpty()) teile.push_back(*e.typ);
  if (e.zuletztVerbunden) teile.push_back(QStringLiteral("zuletzt ") + relativesDatum(*e.zuletztVerbunden, jetzt));
  return teile.join(QStringLiteral(" · "));
}

// The footer's text for the present state. It reads several values besides the state, so it has to
// be asked again when the lock time, the reason for a refusal, the role or the kind of sharing
// changes.
QString Sitzungsmodell::zustandstext() const {
  switch (werte_.zustand()) {
    case Sitzungszustand::gesperrt:
      // The state stays gesperrt when the time has run out, so the text has to tell the two apart:
      // 12 seconds left give "Gesperrt für 12 s", 0 gives the line that another try is possible.
      // kannVerbinden applies the same limit.
      return sperruhr_.sperre().restSekunden >= 1
                 ? QStringLiteral("Gesperrt für ") + QString::number(sperruhr_.sperre().restSekunden) +
                       QStringLiteral(" s")
                 : QStringLiteral("Sperre abgelaufen — ein neuer Versuch ist möglich");
    case Sitzungszustand::abgewiesen:
      // The reason's code word is for the log; the footer says it in words.
      if (werte_.texte_.abweisungsgrund == u"falsches_passwort")
        return QStringLiteral("Zugang verweigert — Passwort stimmt nicht");
      if (werte_.texte_.abweisungsgrund == u"art_nicht_angeboten")
        return QStringLiteral("Zugang verweigert — andere Passwortart nötig");
      if (werte_.texte_.abweisungsgrund == u"mac_ungueltig")
        return QStringLiteral("Zugang verweigert — Verbindung nicht bestätigt");
      // No code word was recorded, or none of the three known ones: the refusal is still stated,
      // just without a cause.
      return QStringLiteral("Zugang verweigert");
    case Sitzungszustand::wartet:
      if (rolle() == Sitzungsrolle::viewer) return QStringLiteral("Wartet auf die Gegenstelle …");
      // Only the host gets this far, as the viewer has returned above. The wording follows the
      // kind of sharing: with the fixed password nobody needs to be present, with the session
      // password someone has to pass it on.
      switch (zugangsteil_.freigabeart()) {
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
    // Without the peer's security data no connection stood: nothing was disconnected.
    case Sitzungszustand::getrennt:
      return werte_.verbindung_.sicherheit ? QStringLiteral("Getrennt") : QStringLiteral("Nicht verbunden");
  }
  return {};
}

}  // namespace telvarin::kern
