/*
 * Supplies the screens and the update parts that the shell asks for through plain functions, so
 * callers need not know the concrete classes. Four functions create real views on the session
 * model and two return a labelled blank page. The update connection made here tracks whether a
 * session blocks updates and reports changes of that, while its other answers are constant. Two
 * text helpers word the update for a button and for a tile.
 */
#include "ansichten/naht.hpp"

#include "ansichten/freigebenansicht.hpp"
#include "ansichten/hostansicht.hpp"
#include "ansichten/sitzungsansicht.hpp"
#include "ansichten/verbindenansicht.hpp"

#include "kern/sitzungsmodell.hpp"
#include "texte.hpp"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace telvarin::ansichten::naht {

namespace {

// A screen that is not built yet: its name in the middle, under the name the real one will carry.
QWidget* platzhalter(const char* name, QWidget* eltern) {
  // The name becomes both object name and visible label. It is read as Latin-1, so it has to stay
  // within that character set.
  auto* w = new QWidget(eltern);
  w->setObjectName(QString::fromLatin1(name));
  auto* layout = new QVBoxLayout(w);
  auto* schild = new QLabel(QString::fromLatin1(name), w);
  schild->setAlignment(Qt::AlignCenter);
  layout->addWidget(schild);
  w->setMinimumSize(480, 460);
  return w;
}

// No self-update on this platform: the gate opens, nothing is ever found, the situation is kept
// for the menu title.
class OhneAktualisierung final : public Aktualisierungsanschluss {
 public:
  void torOeffnen() override {}
  void sitzungslage(kern::Sitzungszustand zustand, bool klingelt) override {
    const bool neu = sitzungSperrt(zustand, klingelt);
    // Signals only a real change: the lock starts as false, so a first report of true emits, a
    // second true is silent, and the next false emits again.
    if (neu == sperrt_) return;
    sperrt_ = neu;
    emit geaendert();
  }
  std::optional<QString> gefundeneVersion() const override { return std::nullopt; }
  bool sperrt() const override { return sperrt_; }
  bool kannPruefen() const override { return false; }
  QString menuetitel() const override {
    // Built from the current lock on each call, so a menu has to ask again after geaendert.
    return QStringLiteral("Nach Aktualisierungen suchen …") + (sperrt_ ? QStringLiteral(" (nach der Sitzung)") : QString());
  }
  void jetztPruefen() override {}

 private:
  bool sperrt_ = false;
};


}  // namespace

QWidget* freigebenAnsicht(kern::Sitzungsmodell& modell, QWidget* eltern) { return new FreigebenAnsicht(modell, eltern); }
QWidget* hostAnsicht(kern::Sitzungsmodell& modell, QWidget* eltern) { return new HostAnsicht(modell, eltern); }
QWidget* verbindenAnsicht(kern::Sitzungsmodell& modell, QWidget* eltern) { return new VerbindenAnsicht(modell, eltern); }
QWidget* sitzungsAnsicht(kern::Sitzungsmodell& modell, QWidget* eltern) { return new SitzungsAnsicht(modell, eltern); }
QWidget* protokollAnsicht(kern::Sitzungsmodell&, QWidget* eltern) { return platzhalter("ProtokollAnsicht", eltern); }
QWidget* netzEinstellungenAnsicht(kern::Sitzungsmodell&, Aktualisierungsanschluss&, QWidget* eltern) {
  return platzhalter("NetzEinstellungenAnsicht", eltern);
}

// The caption is fixed when the button is made and does not follow a later version. The connection
// ends as soon as either the button or the update object is destroyed.
QWidget* updatekapsel(Aktualisierungsanschluss& aktualisierung, const QString& version, QWidget* eltern) {
  auto* knopf = new QPushButton(aktionssatz(version), eltern);
  knopf->setObjectName(QStringLiteral("Updatekapsel"));
  QObject::connect(knopf, &QPushButton::clicked, &aktualisierung, &Aktualisierungsanschluss::jetztPruefen);
  return knopf;
}

std::unique_ptr<Aktualisierungsanschluss> aktualisierungsmodell() { return std::make_unique<OhneAktualisierung>(); }

QString aktionssatz(const QString& version) {
  // The test runs on the result of ohneRaender: if that is "2.4", the text reads "Version 2.4
  // installieren …"; if it is empty, a wording without a number avoids a gap.
  const QString v = ohneRaender(version, true);
  return v.isEmpty() ? QStringLiteral("Neue Version installieren …") : QStringLiteral("Version ") + v + QStringLiteral(" installieren …");
}

QString tafelwort(const QString& version) {
  const QString v = ohneRaender(version, true);
  return v.isEmpty() ? QStringLiteral("Neue Version bereit") : QStringLiteral("Version ") + v + QStringLiteral(" bereit");
}

}  // namespace telvarin::ansichten::naht
