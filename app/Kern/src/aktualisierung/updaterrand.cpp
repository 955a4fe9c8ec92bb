/*
 * Joins the update engine to the rest of the program. UpdaterRand owns the engine and its
 * delegate, Updaternaht, and forwards commands and the chosen channel. The delegate puts the
 * engine's questions to sperre and reports finds and their withdrawal there; without a sperre
 * nothing is refused or put off. A channel set before starten() is only remembered and takes
 * effect there.
 */
#include "kern/updaterrand.hpp"

#include "kern/anwendung.hpp"
#include "kern/einstellungen.hpp"
#include "kern/httpsabrufer.hpp"

#include <cstdio>

namespace telvarin::kern {

// Only the reason "sitzung" gets code 1 and the session text. Any other reason gets code 2 and the
// text about switched-off updates, so a new kind of refusal needs its own case here.
Updatefehler Updaternaht::fehler(const QString& schritt, const QString& grund) {
  const bool sitzung = grund == QStringLiteral("sitzung");
  return Updatefehler{
      QString::fromLatin1(buendelkennung) + QStringLiteral(".update"), sitzung ? 1 : 2,
      sitzung
          ? QStringLiteral("Es läuft gerade eine Fernsitzung. Telvarin aktualisiert sich erst, wenn sie beendet ist.")
          : QStringLiteral("Automatische Aktualisierungen sind ausgeschaltet. „Nach Aktualisierungen suchen …“ im "
                           "Programm-Menü prüft von Hand."),
      schritt, grund};
}

std::optional<Updatefehler> Updaternaht::frage(Aktualisierungsregel::Schritt schritt, bool vonHand) {
  if (!sperre) return std::nullopt;
  const auto grund = sperre->entscheiden(schritt, vonHand);
  if (!grund) return std::nullopt;
  return fehler(Aktualisierungsregel::wort(schritt), *grund);
}

std::optional<Updatefehler> Updaternaht::darfPruefen(bool vonHand) {
  return frage(Aktualisierungsregel::Schritt::pruefen, vonHand);
}

std::optional<Updatefehler> Updaternaht::darfFortfahren(const Updateeintrag&, bool vonHand) {
  return frage(Aktualisierungsregel::Schritt::anbieten, vonHand);
}

// False tells the engine to restart at once; true means weiter has been taken over and will not be
// called by the engine.
bool Updaternaht::neustartVerschieben(const Updateeintrag&, std::function<void()> weiter) {
  if (!sperre) return false;
  return sperre->neustartZurueckstellen(std::move(weiter));
}

void Updaternaht::gefunden(const Updateeintrag& eintrag) {
  if (!sperre) return;
  // A length beyond the signed range is reported as unknown.
  const bool bekannt = eintrag.laenge > 0 && eintrag.laenge <= static_cast<std::uint64_t>(INT64_MAX);
  // The feed reader takes up to nineteen digits, so 9999999999999999999 gets this far although it
  // exceeds INT64_MAX; a plain cast would turn it negative.
  sperre->fundGemeldet(eintrag.version,
                       bekannt ? std::optional(static_cast<std::int64_t>(eintrag.laenge)) : std::nullopt);
}

void Updaternaht::nichtsGefunden() {
  if (sperre) sperre->fundVerworfen(QStringLiteral("keiner"));
}

void Updaternaht::wirdInstalliert(const Updateeintrag&) {
  if (sperre) sperre->fundVerworfen(QStringLiteral("installation"));
}

void Updaternaht::uebersprungen(const Updateeintrag&) {
  if (sperre) sperre->fundVerworfen(QStringLiteral("uebersprungen"));
}

void Updaternaht::abgebrochen(const QString& grund) {
  letzterAbbruch = grund;
  const QByteArray z = (QStringLiteral("APP update abbruch grund=") + grund + u'\n').toUtf8();
  std::fwrite(z.constData(), 1, static_cast<std::size_t>(z.size()), stdout);
  // Output to a pipe is buffered, so without the flush the line could sit there until much later.
  std::fflush(stdout);
}

// Each platform has its own feed, named by the same text the engine later compares with the feed's
// platform entry.
QUrl UpdaterRand::vorgabeFeed() {
  return QUrl(QStringLiteral("https://") + QString::fromLatin1(vorgabeServer) + QStringLiteral("/update/") +
              Updatefeed::eigenePlattform() + QStringLiteral(".feed"));
}

// The engine is given a reference to *naht_, so naht_ has to be built first. Members are
// initialised in the order the class declares them, not in the order written here.
UpdaterRand::UpdaterRand(Selbstaktualisierer::Teile teile)
    : naht_(std::make_unique<Updaternaht>()),
      steuerung_(std::make_unique<Selbstaktualisierer>(std::move(teile), *naht_)) {}

UpdaterRand::~UpdaterRand() = default;

std::unique_ptr<UpdaterRand> UpdaterRand::fuerProgramm(std::shared_ptr<Wecker> wecker,
                                                       std::shared_ptr<Updatedialog> dialog,
                                                       std::shared_ptr<QSettings> ablage) {
  // No signature checker is set, so the engine's constructor puts in its default one.
  Selbstaktualisierer::Teile t;
  t.feed = vorgabeFeed();
  t.abrufer = std::make_shared<HttpsAbrufer>();
  t.installation = std::make_shared<DateiInstallation>();
  t.wecker = std::move(wecker);
  t.laufend = Fassung::teile();
  t.dialog = std::move(dialog);
  t.ablage = std::move(ablage);
  return std::make_unique<UpdaterRand>(std::move(t));
}

void UpdaterRand::anbinden(QPointer<Aktualisierungssperre> sperre) { naht_->sperre = std::move(sperre); }

void UpdaterRand::starten(std::function<void(bool)> aenderung) {
  steuerung_->starten();
  laeuft_ = true;
  kanalAnwenden();
  // Attached only after the start and the channel, so changes up to here do not reach aenderung;
  // the call below hands it the current state.
  steuerung_->beobachten(aenderung);
  aenderung(steuerung_->kannPruefen());
}

// Channel aus stops automatic checks, still checks and installs unasked, and any other channel
// checks and only reports. Manual checks do not depend on either switch.
void UpdaterRand::kanalAnwenden() {
  steuerung_->setzeAutomatischPruefen(kanal_ != Updatekanal::aus);
  steuerung_->setzeAutomatischLaden(kanal_ == Updatekanal::still);
}

void UpdaterRand::kanalSetzen(Updatekanal kanal) {
  kanal_ = kanal;
  if (laeuft_) kanalAnwenden();
}

void UpdaterRand::jetztPruefen() { steuerung_->pruefenVonHand(); }

void UpdaterRand::imHintergrundPruefen() { steuerung_->imHintergrundPruefen(); }

}  // namespace telvarin::kern
