/*
 * Holds update work back while a session is running and makes up for it afterwards. Session
 * changes arrive through sitzungslage; while the state blocks, checks, offers and restarts are put
 * off by setting nachholenFaellig_ or by keeping the restart callback, and the change back to free
 * runs nachholen. The channel is loaded from the settings in the constructor and handed to the
 * adapter by torOeffnen and kanalWaehlen. Finds reported to the model shape the menu title, and
 * each outcome is logged through melden.
 */
#include "kern/aktualisierung.hpp"

#include "kern/sitzungsmodell.hpp"
#include "kern/updatetext.hpp"

#include <cstdio>

namespace telvarin::kern {

namespace {

QString wahr(bool b) { return b ? QStringLiteral("true") : QStringLiteral("false"); }
QString ja(bool b) { return b ? QStringLiteral("ja") : QStringLiteral("nein"); }

}  // namespace

QString rohwert(Updatekanal k) {
  switch (k) {
    case Updatekanal::fragen: return QStringLiteral("fragen");
    case Updatekanal::still: return QStringLiteral("still");
    case Updatekanal::aus: return QStringLiteral("aus");
  }
  return QStringLiteral("fragen");
}

// The words must match those rohwert writes. A missing or unknown value falls back to fragen, so a
// damaged setting turns into neither silent updates nor none.
Updatekanal updatekanalAus(const std::optional<QString>& gespeichert) {
  if (gespeichert == QStringLiteral("still")) return Updatekanal::still;
  if (gespeichert == QStringLiteral("aus")) return Updatekanal::aus;
  return Updatekanal::fragen;
}

// A waiting host blocks only while someone is ringing; plain waiting leaves updates free. The
// switch has no default, so the compiler can warn when a new state is added without a decision
// here.
bool Sitzungslage::sperrt() const {
  switch (zustand) {
    case Sitzungszustand::signaling:
    case Sitzungszustand::prueftZugang:
    case Sitzungszustand::verbunden:
    case Sitzungszustand::bildLaeuft: return true;
    case Sitzungszustand::wartet: return klingelt;
    case Sitzungszustand::leer:
    case Sitzungszustand::getrennt:
    case Sitzungszustand::abgewiesen:
    case Sitzungszustand::gesperrt: return false;
  }
  return false;
}

Sitzungslage Sitzungslage::von(const Sitzungsmodell& modell) {
  return {modell.werte().zustand(), !modell.werte().texte().klingelArt.isEmpty()};
}

QString Aktualisierungsregel::wort(Schritt s) {
  switch (s) {
    case Schritt::pruefen: return QStringLiteral("pruefen");
    case Schritt::anbieten: return QStringLiteral("anbieten");
    case Schritt::neustart: return QStringLiteral("neustart");
  }
  return {};
}

Aktualisierungsmodell::Aktualisierungsmodell(std::unique_ptr<Aktualisierungsrand> rand,
                                             std::shared_ptr<QSettings> ablage, QObject* parent)
    : Aktualisierungssperre(parent), ablage_(std::move(ablage)), rand_(std::move(rand)) {
  const QVariant gespeichert = ablage_->value(QString::fromLatin1(kanalSchluessel));
  kanal_ = updatekanalAus(gespeichert.isValid() ? std::optional(gespeichert.toString()) : std::nullopt);
  // The adapter gets the model only after kanal_ is set, so a call back from within anbinden
  // already sees the stored channel.
  rand_->anbinden(this);
}

// The adapter goes first, so that no engine callback reaches a half-destroyed model.
Aktualisierungsmodell::~Aktualisierungsmodell() { rand_.reset(); }

// The field is written before the signal goes out, so a connected slot reads the new value. An
// equal value emits nothing.
template <class T, class U>
void Aktualisierungsmodell::setze(T& feld, U&& wert, void (Aktualisierungsmodell::*signal)()) {
  if (feld == wert) return;
  feld = std::forward<U>(wert);
  (this->*signal)();
}

// The flush after each line lets a reader on a pipe see it at once instead of when the buffer
// fills.
void Aktualisierungsmodell::melden(const QString& zeile) {
  meldungen_.append(zeile);
  const QByteArray z = zeile.toUtf8();
  std::fwrite(z.constData(), 1, static_cast<std::size_t>(z.size()), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
  emit meldungenGeaendert();
}

bool Aktualisierungsmodell::kannPruefen() const { return torOffen_ && updaterKannPruefen_ && !lage_.sperrt(); }

// A known find stays in the title during a session; only the suffix tells that the action has to
// wait.
QString Aktualisierungsmodell::menuetitel() const {
  QString basis = gefundeneVersion_ ? Updatetext::aktionssatz(*gefundeneVersion_)
                                    : QStringLiteral("Nach Aktualisierungen suchen …");
  if (lage_.sperrt()) basis += QStringLiteral(" (nach der Sitzung)");
  return basis;
}

void Aktualisierungsmodell::torOeffnen() {
  setze(torOffen_, true, &Aktualisierungsmodell::torOffenGeaendert);
  setze(gestartet_, true, &Aktualisierungsmodell::gestartetGeaendert);
  melden(QStringLiteral("APP update tor=offen updater=start"));
  // The adapter may answer later, so the callback holds a QPointer and does nothing once the model
  // is gone. Until it reports true, kannPruefen keeps manual checks off.
  rand_->starten([selbst = QPointer(this)](bool kann) {
    if (selbst) selbst->setze(selbst->updaterKannPruefen_, kann, &Aktualisierungsmodell::updaterKannPruefenGeaendert);
  });
  kanalAnwenden();
}

// For still the line reads "kanal=still geplant=ja still=ja", for aus "kanal=aus geplant=nein
// still=nein".
void Aktualisierungsmodell::kanalAnwenden() {
  melden(QStringLiteral("APP update kanal=") + rohwert(kanal_) + QStringLiteral(" geplant=") +
         ja(kanal_ != Updatekanal::aus) + QStringLiteral(" still=") + ja(kanal_ == Updatekanal::still));
  rand_->kanalSetzen(kanal_);
}

void Aktualisierungsmodell::kanalWaehlen(Updatekanal kanal) {
  // Choosing the current channel again neither writes the setting nor calls the adapter.
  if (kanal == kanal_) return;
  setze(kanal_, kanal, &Aktualisierungsmodell::kanalGeaendert);
  ablage_->setValue(QString::fromLatin1(kanalSchluessel), rohwert(kanal));
  kanalAnwenden();
}

// A request during a session is remembered, not lost. It returns through nachholen as a background
// check rather than a manual one, and ends without a check if the channel is aus by then.
void Aktualisierungsmodell::jetztPruefen() {
  if (lage_.sperrt()) {
    nachholenFaellig_ = true;
    melden(QStringLiteral("APP update pruefen zurueckgestellt grund=sitzung"));
  } else if (kannPruefen()) {
    melden(QStringLiteral("APP update pruefen von-hand"));
    rand_->jetztPruefen();
  } else {
    melden(QStringLiteral("APP update pruefen abgelehnt tor=") + wahr(torOffen_) + QStringLiteral(" updater=") +
           wahr(updaterKannPruefen_));
  }
}

void Aktualisierungsmodell::sitzungslage(const Sitzungslage& neu) {
  // Must be read before setze overwrites lage_, otherwise the change between blocked and free
  // could not be seen. Going from signaling to verbunden, for example, emits lageGeaendert but
  // logs nothing and catches up on nothing, as both states block.
  const bool warFrei = !lage_.sperrt();
  if (neu == lage_) return;
  setze(lage_, neu, &Aktualisierungsmodell::lageGeaendert);
  const bool frei = !neu.sperrt();
  if (frei == warFrei) return;
  melden(QStringLiteral("APP update sperre=") + (frei ? QStringLiteral("aus") : QStringLiteral("an")) +
         QStringLiteral(" zustand=") + wort(neu.zustand) + QStringLiteral(" klingelt=") + ja(neu.klingelt));
  if (frei) nachholen();
}

// An empty result lets the step go ahead; otherwise the word names the reason. The session is
// tested first and applies to manual checks too, so a step stopped by it is caught up on later,
// while a refusal because of the channel leaves no trace in nachholenFaellig_.
std::optional<QString> Aktualisierungsmodell::entscheiden(Aktualisierungsregel::Schritt schritt, bool vonHand) {
  using Aktualisierungsregel::Schritt;
  if (lage_.sperrt()) {
    nachholenFaellig_ = true;
    melden(QStringLiteral("APP update ") + Aktualisierungsregel::wort(schritt) +
           QStringLiteral(" zurueckgestellt grund=sitzung zustand=") + wort(lage_.zustand));
    return QStringLiteral("sitzung");
  }
  if (schritt == Schritt::pruefen && kanal_ == Updatekanal::aus && !vonHand) {
    melden(QStringLiteral("APP update pruefen abgelehnt grund=kanal_aus"));
    return QStringLiteral("kanal_aus");
  }
  return std::nullopt;
}

// True means the restart is now held here and the caller must not carry it out; false means
// nothing was kept. A second call during the same session replaces the restart held before.
bool Aktualisierungsmodell::neustartZurueckstellen(std::function<void()> neustart) {
  if (!lage_.sperrt()) return false;
  zurueckgehaltenerNeustart_ = std::move(neustart);
  nachholenFaellig_ = true;
  melden(QStringLiteral("APP update neustart zurueckgestellt grund=sitzung zustand=") + wort(lage_.zustand));
  return true;
}

void Aktualisierungsmodell::nachholen() {
  if (zurueckgehaltenerNeustart_) {
    // The member is emptied before the call, so a restart that leads back into this method cannot
    // run twice. A held restart also takes the place of a pending check, whose flag is cleared
    // with it.
    auto neustart = std::exchange(zurueckgehaltenerNeustart_, nullptr);
    nachholenFaellig_ = false;
    melden(QStringLiteral("APP update nachholen art=neustart"));
    neustart();
    return;
  }
  if (!nachholenFaellig_) return;
  nachholenFaellig_ = false;
  if (kanal_ == Updatekanal::aus) {
    melden(QStringLiteral("APP update nachholen art=keine kanal=") + rohwert(kanal_));
  } else if (torOffen_ && gestartet_) {
    melden(QStringLiteral("APP update nachholen art=pruefung kanal=") + rohwert(kanal_));
    rand_->imHintergrundPruefen();
  } else {
    melden(QStringLiteral("APP update nachholen art=keine tor=") + wahr(torOffen_));
  }
}

void Aktualisierungsmodell::fundGemeldet(const QString& version, std::optional<std::int64_t> groesse) {
  const bool neu = gefundeneVersion_ != version;
  // The old size goes before the new version is set, so no slot sees a new version with the size
  // of the previous one.
  if (neu) setze(gefundeneGroesse_, std::nullopt, &Aktualisierungsmodell::gefundeneGroesseGeaendert);
  setze(gefundeneVersion_, version, &Aktualisierungsmodell::gefundeneVersionGeaendert);
  // A missing, zero or negative size leaves a known one standing: a version reported with 5000 and
  // then again without a size keeps 5000. A repeat may also add the size later, without a second
  // log line.
  if (groesse && *groesse > 0) setze(gefundeneGroesse_, groesse, &Aktualisierungsmodell::gefundeneGroesseGeaendert);
  if (!neu) return;
  melden(QStringLiteral("APP update fund version=") + version + QStringLiteral(" sperre=") +
         (lage_.sperrt() ? QStringLiteral("an") : QStringLiteral("aus")) + QStringLiteral(" groesse=") +
         (gefundeneGroesse_ ? QString::number(*gefundeneGroesse_) : QStringLiteral("-")));
}

void Aktualisierungsmodell::fundVerworfen(const QString& grund) {
  // Without a find there is nothing to withdraw, so repeated calls log a single line.
  if (!gefundeneVersion_) return;
  setze(gefundeneVersion_, std::nullopt, &Aktualisierungsmodell::gefundeneVersionGeaendert);
  setze(gefundeneGroesse_, std::nullopt, &Aktualisierungsmodell::gefundeneGroesseGeaendert);
  melden(QStringLiteral("APP update fund weg grund=") + grund);
}

}  // namespace telvarin::kern
