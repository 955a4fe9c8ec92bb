/*
 * Keeps a margin as a property on a widget: setzen() stores it, and lesen() walks up from a widget
 * to the nearest one carrying a value, or yields 0 if none does.
 */
#include "gestaltung/fusszeilenrand.hpp"

#include <QVariant>
#include <QWidget>

namespace telvarin::ansichten::Fusszeilenrand {

double lesen(const QWidget* widget) {
  for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
    const QVariant wert = w->property(eigenschaft);
    if (wert.isValid()) return wert.toDouble();
  }
  return 0;
}

void setzen(QWidget* bildschirm, double rand) {
  if (bildschirm == nullptr) return;
  const QVariant alt = bildschirm->property(eigenschaft);
  if (alt.isValid() && alt.toDouble() == rand) return;
  bildschirm->setProperty(eigenschaft, rand);
}

}  // namespace telvarin::ansichten::Fusszeilenrand
