#include "gestaltung/mindestgroesse.hpp"

#include "gestaltung/schrift.hpp"

#include <QLayout>
#include <QWidget>

#include <algorithm>

namespace telvarin::ansichten {

QSize mindestgroesse(const QWidget& bildschirm, QSize boden) {
  const QLayout* l = bildschirm.layout();
  if (l == nullptr) return boden;
  const int breite = std::max(boden.width(), l->totalMinimumSize().width());
  // The minimum of a word-wrapped label is a guess at some other width; at this width it needs
  // what its height for width says.
  const int hoehe = l->hasHeightForWidth() ? l->totalHeightForWidth(breite) : l->totalMinimumSize().height();
  return {breite, std::max({boden.height(), hoehe, l->totalMinimumSize().height()})};
}

int breiteNachInhalt(const QWidget& tafel, int entwurf) {
  const QLayout* l = tafel.layout();
  return l == nullptr ? entwurf : std::max(entwurf, l->totalMinimumSize().width());
}

QSize bildschirmboden() {
  return {static_cast<int>(std::max(480.0, skaliert(480))), static_cast<int>(std::max(460.0, skaliert(460)))};
}

}  // namespace telvarin::ansichten
