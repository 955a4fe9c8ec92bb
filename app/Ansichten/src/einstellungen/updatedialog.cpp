/*
 * Puts the outcome of an update check into message boxes. Each public method has neu create a box,
 * adds its icon and opens it with open(), which returns at once. The user's choice in gefunden
 * therefore arrives later through the callback, and whatever that callback captures must still be
 * alive then.
 */
#include "einstellungen/updatedialog.hpp"

#include "gestaltung/fensterplatz.hpp"

#include <kern/updatetext.hpp>

#include <QMessageBox>
#include <QPushButton>

#include <memory>

namespace telvarin::ansichten {

Updatedialoge::Updatedialoge(std::function<QWidget*()> eltern) : eltern_(std::move(eltern)) {}

// Asks eltern_ anew for each box, so the parent is the window current at that time. The box
// deletes itself on closing; callers must not keep the pointer.
QMessageBox* Updatedialoge::neu(const QString& titel, const QString& text, const QString& zusatz) {
  auto* box = new Eingepasst<QMessageBox>(eltern_());
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setObjectName(QStringLiteral("updatedialog"));
  box->setWindowTitle(titel);
  box->setText(text);
  box->setInformativeText(zusatz);
  return box;
}

void Updatedialoge::nichtsGefunden(const QString& laufend) {
  auto* box =
      neu(QStringLiteral("Aktualisierung"), QStringLiteral("Telvarin ist auf dem neuesten Stand."),
          QStringLiteral("Installiert ist ") + laufend + QStringLiteral(" — eine neuere Fassung gibt es nicht."));
  box->setIcon(QMessageBox::Information);
  box->open();
}

void Updatedialoge::fehlgeschlagen(const QString& grund) {
  auto* box =
      neu(QStringLiteral("Aktualisierung"), QStringLiteral("Die Suche nach Aktualisierungen ist fehlgeschlagen."),
          kern::Updatetext::grundsatz(grund));
  box->setIcon(QMessageBox::Warning);
  box->open();
}

void Updatedialoge::gefunden(const kern::Updateeintrag& eintrag, const QString& laufend,
                             std::function<void(Wahl)> antwort) {
  // The size is left out when it is 0 or above INT64_MAX, where the cast to signed would no longer
  // give the real length.
  const std::optional<std::int64_t> groesse =
      eintrag.laenge > 0 && eintrag.laenge <= static_cast<std::uint64_t>(INT64_MAX)
          ? std::optional(static_cast<std::int64_t>(eintrag.laenge))
          : std::nullopt;
  auto* box = neu(
      QStringLiteral("Aktualisierung"), kern::Updatetext::hinweissatz(eintrag.version) + u'.',
      QStringLiteral("Installiert ist ") + laufend + QStringLiteral(". ") + kern::Updatetext::angebotssatz(groesse));
  box->setIcon(QMessageBox::Question);
  auto* installieren = box->addButton(QString::fromUtf8(installierenText), QMessageBox::AcceptRole);
  auto* spaeter = box->addButton(QString::fromUtf8(spaeterText), QMessageBox::RejectRole);
  auto* ueberspringen = box->addButton(QString::fromUtf8(ueberspringenText), QMessageBox::DestructiveRole);
  box->setDefaultButton(installieren);
  // Named explicitly so that Escape means later, not one of the other two buttons.
  box->setEscapeButton(spaeter);
  // Answered once, however the box goes: a box closed without a choice means later.
  QObject::connect(box, &QMessageBox::finished, box, [box, installieren, ueberspringen, antwort = std::move(antwort)] {
    // Any result other than the install or skip button, a null one included, falls through to
    // spaeter.
    const auto* geklickt = box->clickedButton();
    antwort(geklickt == installieren    ? Wahl::installieren
            : geklickt == ueberspringen ? Wahl::ueberspringen
                                        : Wahl::spaeter);
  });
  box->open();
}

}  // namespace telvarin::ansichten
